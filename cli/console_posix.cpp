// POSIX: arguments are bytes, and the streams pass them unchanged.
#include "cli/console.h"

namespace korvex::cli {

std::vector<std::string> utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void prepareStandardStreams() {}

}  // namespace korvex::cli
