#include <wx/app.h>

#include <cstdlib>

#include "ui/entry.h"

namespace korvex::ui {

int enterToolkit(int argc, char** argv) {
  // GTK's overlay scroll bars change the grid's row width as they appear;
  // fixed scroll bars keep the name column where the layout put it (seen
  // with GTK 3.24.38 and wxWidgets 3.2.2).
  ::setenv("GTK_OVERLAY_SCROLLING", "0", 0);
  return wxEntry(argc, argv);
}

}  // namespace korvex::ui
