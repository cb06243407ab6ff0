// Where the program's data files are: the paths the programs name the Windows way,
// relative to themselves (".\system\tonalis.ttf"), are looked for beside the
// executable, then in the installed data folder that the build places relative to
// it (share/mini beside lib/mini). Never in the working directory: a program
// started from a file manager, a dock or a terminal elsewhere finds the same files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace miniwin {

// The folders searched, in order: the executable's folder, then the data folder.
std::vector<std::string> DataFolders();

// The absolute path of a data file named with backslashes or slashes. An absolute
// name is kept as it is; a relative one is taken from the first data folder that
// holds it, or names its place beside the executable when none does.
std::string DataFilePath(std::string_view name);

}  // namespace miniwin
