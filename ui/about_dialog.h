#pragma once

#include <wx/dialog.h>

// The About box: the app icon, name and version, and OK.
class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(wxWindow* parent);
};
