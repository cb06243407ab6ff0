// Whether a file may be trusted: loaded as code, or read as a registry that names
// code. Nobody but the file's owner and root may be able to change what the path
// leads to: neither the file itself nor any folder on its way (a sticky folder such
// as /tmp aside, where only a file's owner may rename or remove it).
#pragma once

#include <sys/types.h>

#include <string>

namespace miniwin::reg {

// Empty when path (absolute) is a regular file that only its owner and root can
// change; otherwise why not, as one readable phrase ("it is writable by its group",
// "its folder /x is writable by other users", "it does not exist").
std::string WhyUntrusted(const std::string& path);

// The owner of path, or -1 when it cannot be read.
long OwnerOf(const std::string& path);

}  // namespace miniwin::reg
