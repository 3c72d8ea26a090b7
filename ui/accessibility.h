// What assistive technology (a screen reader) is told of the dialog: the
// grid's group titles and rows as its children, each with its name, the
// text it shows as its value, its state (selected, focused, changed: the
// bold mark) and where it is drawn, and the events of their selection and
// their changes; the model chooser named by its label. The toolkit's ports
// differ here, in twin files with one interface: accessibility_windows.cpp
// (the toolkit's accessibility objects) and accessibility_posix.cpp (ATK
// objects under the GTK widgets).
#pragma once

#include <wx/string.h>

#include <memory>

class wxWindow;

namespace korvex::ui {

class OptionGrid;

// Gives the grid's lines to assistive technology until the object returned
// is destroyed, which must happen before the grid is (its windows may
// outlive it).
class GridAccess {
 public:
  virtual ~GridAccess() = default;
};
std::unique_ptr<GridAccess> makeGridAccessible(OptionGrid& grid);

// Names `control` for assistive technology (a row's typed editor by its row).
void nameAs(wxWindow* control, const wxString& name);

// A row's open list editor as a screen reader meets it: named by its row,
// a combo box whose value is the row's value, told again at every new value
// (a step of the arrows) and with the row's changed mark, so that it says
// "BOR_EN combo box, 1: BOR Enable, changed" and then each value stepped to.
void presentEditor(wxWindow* editor, const wxString& row, const wxString& value, bool changed);

// Names `control` by the text of `label`, shown before it (trailing blanks
// dropped), and ties the two together where the platform can.
void labelBy(wxWindow* control, wxWindow* label);

}  // namespace korvex::ui
