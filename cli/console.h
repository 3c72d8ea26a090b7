// What korvex-ob needs of the process it runs in: its arguments as UTF-8 and
// standard streams that pass bytes unchanged. One file per platform.
#pragma once

#include <string>
#include <vector>

namespace korvex::cli {

// The command line, program name first, each argument as UTF-8.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Standard output and error take bytes as they are (no newline translation)
// and show UTF-8 text as such.
void prepareStandardStreams();

}  // namespace korvex::cli
