// The platform differences for GTK (and other POSIX ports): the window
// manager owns the title bar's menu, so About is offered in the dialog's
// context menu only.
#include <wx/dialog.h>

#include <algorithm>

#include "ui/platform.h"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace korvex::ui {

// Only Windows ships Consolas; asking the font list for it elsewhere costs a
// noticeable part of the start-up for a face that is not there.
wxString fixedPitchFace() { return {}; }

void addToSystemMenu(wxTopLevelWindow*, int, const wxString&) {}

#ifdef __WXGTK__
namespace {

// After GTK's own handlers of "map", which give the chooser its size.
void fitMappedWindow(GtkWidget* widget, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  GdkWindow* drawn = gtk_widget_get_window(widget);
  if (!drawn) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(drawn), drawn), &area);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  const int fittedWidth = std::min(width, area.width);
  const int fittedHeight = std::min(height, area.height);
  const int fittedX = std::clamp(x, area.x, area.x + area.width - fittedWidth);
  const int fittedY = std::clamp(y, area.y, area.y + area.height - fittedHeight);
  if (fittedWidth != width || fittedHeight != height) gtk_window_resize(window, fittedWidth, fittedHeight);
  if (fittedX != x || fittedY != y) gtk_window_move(window, fittedX, fittedY);
}

}  // namespace

void keepChooserOnScreen(wxDialog& chooser) {
  if (GtkWidget* widget = chooser.GetHandle(); widget && GTK_IS_WINDOW(widget))
    g_signal_connect_after(widget, "map", G_CALLBACK(fitMappedWindow), nullptr);
}
#else
void keepChooserOnScreen(wxDialog&) {}
#endif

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
  static const ToolkitQuirks quirks{true, true, true, true, true, true};
#else
  static const ToolkitQuirks quirks{};
#endif
  return quirks;
}

}  // namespace korvex::ui
