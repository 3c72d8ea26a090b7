// The platform differences for GTK (and other POSIX ports): the window
// manager owns the title bar's menu, so About is offered in the dialog's
// context menu only.
#include "ui/platform.h"

namespace korvex::ui {

// Only Windows ships Consolas; asking the font list for it elsewhere costs a
// noticeable part of the start-up for a face that is not there.
wxString fixedPitchFace() { return {}; }

void addToSystemMenu(wxTopLevelWindow*, int, const wxString&) {}

}  // namespace korvex::ui
