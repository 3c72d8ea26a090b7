// The platform differences for Windows: Consolas for the dialog's font, and
// About in the window's system menu (Alt+Space).
#include <windows.h>
#include <wx/fontenum.h>
#include <wx/toplevel.h>

#include "ui/platform.h"

namespace korvex::ui {
namespace {

int gSystemMenuCommand = 0;

// WM_SYSCOMMAND of the entry added: the window gets it as a menu command.
bool onSystemCommand(wxWindowMSW* window, WXUINT, WXWPARAM wParam, WXLPARAM) {
  if (gSystemMenuCommand == 0 || static_cast<int>(wParam & 0xFFF0) != gSystemMenuCommand) return false;
  wxCommandEvent event(wxEVT_MENU, gSystemMenuCommand);
  event.SetEventObject(window);
  window->HandleWindowEvent(event);
  return true;
}

}  // namespace

wxString fixedPitchFace() { return wxFontEnumerator::IsValidFacename("Consolas") ? "Consolas" : ""; }

void addToSystemMenu(wxTopLevelWindow* window, int command, const wxString& label) {
  HMENU system = ::GetSystemMenu(window->GetHWND(), FALSE);
  if (!system) return;
  ::AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(system, MF_STRING, static_cast<UINT_PTR>(command), label.wc_str());
  if (gSystemMenuCommand == 0) wxWindow::MSWRegisterMessageHandler(WM_SYSCOMMAND, onSystemCommand);
  gSystemMenuCommand = command;
}

// The system places its file dialogs on the screen of their owner.
void keepChooserOnScreen(wxDialog&) {}

// The Windows controls keep the focus and move their children as asked.
const ToolkitQuirks& toolkitQuirks() {
  static const ToolkitQuirks quirks{};
  return quirks;
}

}  // namespace korvex::ui
