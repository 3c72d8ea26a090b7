// Where the dialog draws what a person clicks, for tests that drive the app
// from outside with real input and cannot ask its objects (the Windows build
// under wine, whose row heights follow the fonts that machine has). Only
// when the environment variable KORVEX_LAYOUT_REPORT names a file: the
// dialog then rewrites that file, whole, each time anything in it has moved.
//
// One line per place, in screen pixels: "WHAT X Y WIDTH HEIGHT LABEL", WHAT
// being "window" (the dialog), "chooser", "save", or one of the grid's
// places ("group", "name", "value", "selected", "button", "entry"; see
// OptionGrid). Two more say what a person sees of the state: "model" (the
// chooser again, labelled with the model it shows) and "focus" (the window
// with the keyboard, labelled "chooser", "grid", "editor", "save" or
// "other"; no line when the dialog has no focus).
#pragma once

#include <string>

class COptionBytesDlg;

namespace korvex::ui {

std::string layoutReport(COptionBytesDlg& dialog);
void reportLayoutWhenAsked(COptionBytesDlg& dialog);

}  // namespace korvex::ui
