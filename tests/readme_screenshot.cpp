// Draws the dialog as the README shows it (KVX-G10, whose value tables hold
// full-width colons, one row changed and drawn bold, a write-protection row
// selected with its two-line description) and saves a screenshot:
// readme_screenshot OUT.png (needs a display).
#include <wx/app.h>
#include <wx/init.h>
#include <wx/propgrid/props.h>
#include <wx/utils.h>

#include <cstdlib>
#include <string>

#include "ui/options_dialog.h"

int main(int argc, char** argv) {
  setenv("GTK_OVERLAY_SCROLLING", "0", 1);
  wxApp::SetInstance(new wxApp);
  if (argc != 2) return 2;
  const std::string out = argv[1];
  int wxArgc = 1;
  if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) return 2;
  auto pump = [] {
    for (int i = 0; i < 40; ++i) {
      wxTheApp->ProcessPendingEvents();
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
  };
  auto* dialog = new COptionBytesDlg();
  dialog->Show();
  pump();
  dialog->chooser()->SetSelection(20);  // KVX-G10
  dialog->onModelChanged();
  auto& grid = dialog->grid();
  auto row = [&](const char* name) {
    for (std::size_t i = 0; i < grid.fieldCount(); ++i)
      if (grid.item(i)->GetName() == name) return i;
    std::exit(3);
  };
  grid.control()->GetGrid()->ChangePropertyValue(grid.item(row("BOR_EN")), 1L);  // 1: BOR Enable
  grid.select(row("WRP[1]"));
  pump();
  const wxPoint at = dialog->GetScreenPosition();
  const wxSize size = dialog->GetSize();
  const std::string command = "import -window root -crop " + std::to_string(size.x) + "x" + std::to_string(size.y) +
                              "+" + std::to_string(at.x) + "+" + std::to_string(at.y) + " '" + out + "'";
  const int rc = std::system(command.c_str());
  dialog->Destroy();
  wxEntryCleanup();
  return rc == 0 ? 0 : 1;
}
