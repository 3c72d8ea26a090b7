#include "ui/app_arguments.h"

#include "model/catalogue.h"
#include "model/text.h"

namespace korvex::ui {
namespace {

// Lines of at most 79 characters, broken after a comma; the lines after the
// first start with `indent` blanks.
std::string wrapped(const std::string& text, std::size_t indent) {
  std::string out, line;
  std::size_t from = 0;
  while (from < text.size()) {
    // A word keeps its comma and blank: "A, B" splits into "A, " and "B".
    std::size_t to = text.find(", ", from);
    to = to == std::string::npos ? text.size() : to + 2;
    std::string word = text.substr(from, to - from);
    if (!line.empty() && line.size() + word.size() > 80) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
      line.assign(indent, ' ');
    }
    line += word;
    from = to;
  }
  return out + line + "\n";
}

AppArguments failure(std::string error) {
  AppArguments a;
  a.action = AppArguments::Action::Error;
  a.error = std::move(error);
  return a;
}

}  // namespace

AppArguments parseAppArguments(std::span<const std::string> args) {
  AppArguments result;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        optionsEnded = true;
      } else if (arg == "-h" || arg == "--help") {
        result.action = AppArguments::Action::Help;
        return result;
      } else if (arg == "--version") {
        result.action = AppArguments::Action::Version;
        return result;
      } else if (arg == "--model" || arg.rfind("--model=", 0) == 0) {
        std::string name;
        if (arg == "--model") {
          if (i + 1 == args.size()) return failure("--model needs a model name, for example --model KVX-B20");
          name = args[++i];
        } else {
          name = arg.substr(8);
        }
        if (result.modelRow) return failure("--model is given twice");
        result.modelRow = McuCatalogue::findByName(name);
        if (!result.modelRow) return failure(McuCatalogue::unknownModel(name));
      } else {
        AppArguments unknown = failure("unknown option '" + printable(arg) + "'");
        unknown.unknownOption = true;
        return unknown;
      }
    } else if (result.file.empty()) {
      if (arg.empty()) return failure("the file name is empty");
      result.file = arg;
    } else {
      return failure("one file at a time: '" + printable(result.file) + "' and '" + printable(arg) + "'");
    }
  }
  return result;
}

std::string appUsage() {
  return "Usage: korvex-obconfig [FILE] [--model NAME]\n"
         "Set the option bytes of a Korvex microcontroller and save them as a .bin or an\n"
         "Intel .hex file for the programmer.\n"
         "\n"
         "  FILE          open this .bin or .hex option-byte file; a production .hex\n"
         "                with firmware opens too, and only its option bytes are shown\n"
         "  --model NAME  the model the file is for (any case, for example KVX-B20);\n"
         "                without it the model follows the file when only one layout\n"
         "                fits it\n"
         "  -h, --help    show this help\n"
         "  --version     show the version\n"
         "\n" +
         wrapped("Models: " + McuCatalogue::names(), 8) +
         "\n"
         "In the app: Ctrl+O opens a file (or drop one on the window), Ctrl+S saves,\n"
         "F1 shows the About box; the Save button's tooltip lists the bytes it writes.\n"
         "\n"
         "Examples:\n"
         "  korvex-obconfig\n"
         "  korvex-obconfig opt.hex\n"
         "  korvex-obconfig opt.bin --model KVX-B30\n";
}

}  // namespace korvex::ui
