// korvex-ob: the command-line companion of the desktop app.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace korvex::cli {

enum class ExitCode : int {
  Ok = 0,
  Problems = 1,  // read found problems, or diff found differences
  Error = 2,     // usage or input error; nothing was written
};

// args[0] is the program name. A failed write to `out` is an error (exit 2).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `result`, or exit 2 with a message when `out` could not take what was written.
int checkedOutput(std::ostream& out, std::ostream& err, int result);

}  // namespace korvex::cli
