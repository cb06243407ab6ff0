// Opening a compiled help file at a topic. The topic is found in the file's
// context map (context number to page), the file's pages are unpacked into a
// private folder that is removed when the program ends, and the page is shown in
// the user's browser through xdg-open, or the whole file in an installed help
// viewer. When neither exists, one line on standard error says so.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/windef.h"

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_HELP_CONTEXT = 0x000F;
constexpr UINT HH_CLOSE_ALL = 0x0012;

// Returns the viewer's window on Windows; here a non-null value on success.
HWND HtmlHelp(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);

namespace miniwin::help {

// The page a context number leads to, as stored in the file ("tonaro.html"); an
// empty string when the file cannot be read or has no such context.
std::string TopicForContext(const std::string& chmPath, DWORD context);

// Unpacks every page of the help file below `folder`; false on any failure.
bool UnpackTo(const std::string& chmPath, const std::string& folder);

// How a document is shown: a program and its arguments, started without waiting.
// Tests replace it; the default runs the program found on PATH.
using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
void SetLauncher(Launcher launcher);

// Opens the help file at a context number; false (and a line on standard error)
// when nothing could show it.
bool ShowContext(const std::string& chmPath, DWORD context);

}  // namespace miniwin::help
