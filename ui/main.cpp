#include <cstdlib>

#include <wx/app.h>

#include "ui/options_dialog.h"

// The application shows its one dialog modally and ends when it closes.
class CKorvexOptionBytesConfigApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppName("KorvexOptionBytesConfig");
    return wxApp::OnInit();
  }
  int OnRun() override {
    COptionBytesDlg dialog;
    SetTopWindow(&dialog);
    dialog.ShowModal();
    return 0;
  }
};

wxIMPLEMENT_APP_NO_MAIN(CKorvexOptionBytesConfigApp);

int main(int argc, char** argv) {
#ifdef __linux__
  // GTK's overlay scroll bars change the grid's row width as they appear;
  // fixed scroll bars keep the name column where the layout put it.
  setenv("GTK_OVERLAY_SCROLLING", "0", 0);
#endif
  return wxEntry(argc, argv);
}
