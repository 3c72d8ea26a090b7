/*
 * Takes whichever slash comes last: "C:\a/b.bin" gives 5, "b.bin" gives 0.
 */
#include "output/path_rules.h"

namespace korvex {

std::size_t fileNameStart(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace korvex
