// The app's command line: korvex-obconfig [FILE] [--model NAME].
// Free of wx, so that it can be checked without a display.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace korvex::ui {

struct AppArguments {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  std::string file;                     // empty: start on the defaults
  std::optional<std::size_t> modelRow;  // --model, as a row of the chooser
  std::string error;                    // with Action::Error: what is wrong
  // The error is an option we do not know: it may be the toolkit's, so it
  // is judged again once the toolkit has taken its own.
  bool unknownOption = false;
};

// `args` without the program name. The toolkit has taken its own options
// (--display and the like) out before.
AppArguments parseAppArguments(std::span<const std::string> args);

// What --help prints.
std::string appUsage();

}  // namespace korvex::ui
