// The platform differences for GTK (and other POSIX ports): the window
// manager owns the title bar's menu, so About is offered in the dialog's
// context menu only.
#include "ui/platform.h"

namespace korvex::ui {

// Only Windows ships Consolas; asking the font list for it elsewhere costs a
// noticeable part of the start-up for a face that is not there.
wxString fixedPitchFace() { return {}; }

void addToSystemMenu(wxTopLevelWindow*, int, const wxString&) {}

// Seen with GTK 3.24.38 and wxWidgets 3.2.2 (Debian 12):
// - scrolling a window moves all of its children, hidden ones too, and GTK
//   refuses (with a critical message) to move a hidden one; keyboard
//   navigation to a row out of view does both in one step;
// - when the focused row editor is destroyed (another row selected) GTK
//   drops the keyboard focus;
// - creating the grid's description box while it is 0 px wide makes GTK
//   log a critical message;
// - Tab on the last control (Shift+Tab on the first) leaves the window with
//   no focus at all;
// - a one-line text field (GtkEntry) has no undo: Ctrl+Z does nothing.
const ToolkitQuirks& toolkitQuirks() {
#ifdef __WXGTK__
  static const ToolkitQuirks quirks{true, true, true, true, true};
#else
  static const ToolkitQuirks quirks{};
#endif
  return quirks;
}

}  // namespace korvex::ui
