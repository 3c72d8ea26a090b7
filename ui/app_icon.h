#pragma once

#include <wx/iconbndl.h>

namespace korvex::ui {

// The app icon from the PNGs built into the program: the window sizes
// (up to 48 px) as a bundle, and any shipped size on its own.
const wxIconBundle& appIcons();
wxIcon appIcon(int size);

}  // namespace korvex::ui
