// The platform's rule for where a file's name starts in a path: after the
// last '/', and on Windows after the last '\\' as well. One file per
// platform implements it (path_rules_posix.cpp, path_rules_windows.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace korvex {

// The index of the first character of the file name in `path` (0 when the
// path has no folder).
std::size_t fileNameStart(std::string_view path);

}  // namespace korvex
