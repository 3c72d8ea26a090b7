// Windows: the arguments come from the wide command line (the narrow argv is
// in the ANSI code page, which cannot hold every file name), and standard
// output and error are switched to binary and the console to UTF-8.
#include <fcntl.h>
#include <io.h>
// windows.h first: the headers after it need its macros.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "cli/console.h"

namespace korvex::cli {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
    args.push_back(std::move(arg));
  }
  ::LocalFree(wide);
  return args;
}

void prepareStandardStreams() {
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
}

}  // namespace korvex::cli
