// Start-up to first idle: `gui_startup app` shows the app's dialog,
// `gui_startup bare` a plain dialog holding an empty property grid; both end
// at their first idle event. Timed as whole processes by bench/compare.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/propgrid/manager.h>

#include <cstdlib>
#include <cstring>

#include "ui/options_dialog.h"

class StartupApp : public wxApp {
 public:
  explicit StartupApp(bool bare) : bare_(bare) {}
  bool OnInit() override {
    wxDialog* dialog;
    if (bare_) {
      dialog = new wxDialog(nullptr, wxID_ANY, "bare");
      new wxPropertyGridManager(dialog, wxID_ANY, wxDefaultPosition, wxSize(400, 500), wxPG_DESCRIPTION);
    } else {
      dialog = new COptionBytesDlg();
    }
    dialog->Show();
    Bind(wxEVT_IDLE, [](wxIdleEvent&) { std::_Exit(0); });
    return true;
  }

 private:
  bool bare_;
};

int main(int argc, char** argv) {
  setenv("GTK_OVERLAY_SCROLLING", "0", 1);
  const bool bare = argc > 1 && std::strcmp(argv[1], "bare") == 0;
  wxApp::SetInstance(new StartupApp(bare));
  int wxArgc = 1;
  return wxEntry(wxArgc, argv);
}
