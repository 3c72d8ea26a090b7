#pragma once

#include <wx/iconbndl.h>

namespace korvex::ui {

// The app icon in every size it ships, from the PNGs built into the program.
const wxIconBundle& appIcons();
wxIcon appIcon(int size);

}  // namespace korvex::ui
