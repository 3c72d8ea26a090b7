// What differs between the platforms' ports of the toolkit, in twin files
// with one interface: platform_posix.cpp and platform_windows.cpp.
#pragma once

#include <wx/string.h>

class wxTopLevelWindow;

namespace korvex::ui {

// The face the dialog's fixed-pitch font asks for by name; empty for the
// toolkit's own fixed-pitch face.
wxString fixedPitchFace();

// Adds an entry to the window's system menu where the platform gives the
// program one; choosing it sends the window a wxEVT_MENU with `command`.
void addToSystemMenu(wxTopLevelWindow* window, int command, const wxString& label);

}  // namespace korvex::ui
