#pragma once

#include <string>

namespace sonkara::platform {

// The directory query for normal files: true when `pattern` names, or matches as a shell
// pattern in its last component (*, ? and [...]; "\" is an ordinary character), at least
// one regular file whose name does not start with "." (our hidden files). Directories,
// devices, FIFOs, sockets and hidden files count as missing. Nothing is opened.
bool FindNormalFile(const std::string& pattern);

} // namespace sonkara::platform
