#include <wx/app.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "korvex_version.h"
#include "output/file_output.h"
#include "ui/app_arguments.h"
#include "ui/entry.h"
#include "ui/layout_report.h"
#include "ui/options_dialog.h"

namespace {

// Text for a terminal; false when it did not all arrive.
bool print(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

int answer(const std::string& text) {
  if (print(stdout, text)) return 0;
  print(stderr, std::string("korvex-obconfig: cannot write to standard output: ") + std::strerror(errno) + "\n");
  return 2;
}

// --help, --version and faults in our own options are answered without a
// display; -1 when the app is to start.
int answerWithoutDisplay(const korvex::ui::AppArguments& arguments) {
  using Action = korvex::ui::AppArguments::Action;
  if (arguments.action == Action::Help) return answer(korvex::ui::appUsage());
  if (arguments.action == Action::Version) return answer("korvex-obconfig " KORVEX_BUILD_VERSION "\n");
  if (arguments.action == Action::Error && !arguments.unknownOption) {
    print(stderr, "korvex-obconfig: " + arguments.error + " (run 'korvex-obconfig --help')\n");
    return 2;
  }
  return -1;
}

}  // namespace

// The application shows its one dialog modally and ends when it closes.
class CKorvexOptionBytesConfigApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppName("KorvexOptionBytesConfig");
    // The toolkit has taken its own options (--display and the like) out.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i].utf8_string());
    arguments_ = korvex::ui::parseAppArguments(args);
    return true;
  }
  int OnRun() override {
    using Action = korvex::ui::AppArguments::Action;
    if (const int code = answerWithoutDisplay(arguments_); code >= 0) return code;
    if (arguments_.action == Action::Error) {  // an option the toolkit did not take either
      print(stderr, "korvex-obconfig: " + arguments_.error + " (run 'korvex-obconfig --help')\n");
      return 2;
    }
    COptionBytesDlg dialog;
    SetTopWindow(&dialog);
    korvex::ui::reportLayoutWhenAsked(dialog);
    if (arguments_.modelRow) dialog.selectModel(*arguments_.modelRow);
    if (!arguments_.file.empty()) {
      std::error_code error;
      const std::filesystem::path absolute = std::filesystem::absolute(korvex::pathFromUtf8(arguments_.file), error);
      const std::string path = error ? arguments_.file : korvex::utf8Of(absolute);
      // Once the dialog is up, so that a message about the file shows over it.
      dialog.CallAfter([&dialog, path, followFile = !arguments_.modelRow] { dialog.openFile(path, followFile); });
    }
    dialog.ShowModal();
    return 0;
  }

 private:
  korvex::ui::AppArguments arguments_;
};

wxIMPLEMENT_APP_NO_MAIN(CKorvexOptionBytesConfigApp);

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const int code = answerWithoutDisplay(korvex::ui::parseAppArguments(args)); code >= 0) return code;
  return korvex::ui::enterToolkit(argc, argv);
}
