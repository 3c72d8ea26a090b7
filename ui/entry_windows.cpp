// windows.h first: the headers after it need its macros.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <wx/app.h>

#include "ui/entry.h"

namespace korvex::ui {

// wx gets the wide command line: the narrow argv is in the ANSI code page,
// which cannot hold every file name.
int enterToolkit(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return wxEntry(argc, argv);
  const int result = wxEntry(count, wide);
  ::LocalFree(wide);
  return result;
}

}  // namespace korvex::ui
