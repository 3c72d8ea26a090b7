// What differs between the platforms' ports of the toolkit, in twin files
// with one interface: platform_posix.cpp and platform_windows.cpp.
#pragma once

#include <wx/string.h>

class wxDialog;
class wxTopLevelWindow;

namespace korvex::ui {

// The face the dialog's fixed-pitch font asks for by name; empty for the
// toolkit's own fixed-pitch face.
wxString fixedPitchFace();

// Adds an entry to the window's system menu where the platform gives the
// program one; choosing it sends the window a wxEVT_MENU with `command`.
void addToSystemMenu(wxTopLevelWindow* window, int command, const wxString& label);

// Keeps a file chooser, shown by the toolkit at a size of its own, on the
// screen: once it is mapped, it is shrunk to the screen's work area where
// it is larger, and moved inside it. (GTK gives its chooser the size it
// remembers, 1096x822 here, and without a window manager nothing else
// moves it: on an 800x600 screen its buttons were off the screen.) Call
// before showing it.
void keepChooserOnScreen(wxDialog& chooser);

// Faults of a toolkit that the dialog and the grid work around; each is
// described, with the versions it was seen on, where the port sets it.
struct ToolkitQuirks {
  // Scrolling moves the grid's hidden row editors, which the toolkit refuses.
  bool hiddenEditorsMustNotScroll = false;
  // Destroying the focused row editor leaves the window with no focus.
  bool focusLostWithRowEditor = false;
  // A description box made while the grid is 0 px wide is refused.
  bool descriptionBoxNeedsSize = false;
  // Tab at either end of the dialog's cycle leaves it with no focus.
  bool tabCycleOpenAtEnds = false;
  // A one-line text field has no undo of its own (Ctrl+Z does nothing).
  bool textFieldWithoutUndo = false;
  // The toolkit paints through a buffer of its own at the screen's scale;
  // the grid's own buffer, at one pixel a point, drew black grid lines and
  // left a strip of old text below the last row at twice the scale.
  bool gridDrawsThroughToolkitBuffer = false;
};
const ToolkitQuirks& toolkitQuirks();

}  // namespace korvex::ui
