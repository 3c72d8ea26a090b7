/*
 * Lays out a row of icon and version text above a right-aligned OK button, sized to fit.
 */
#include "ui/about_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "korvex_version.h"
#include "ui/app_icon.h"

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "About KorvexOptionBytesConfig") {
  SetIcons(korvex::ui::appIcons());
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Dialog units grow with the font: at an average character width of 7 pixels, 20 units make 35
  // and choose 32; at 8 they make 40 and choose 48.
  const int iconSize = ConvertDialogToPixels(wxSize(20, 20)).x >= 40 ? 48 : 32;
  row->Add(new wxStaticBitmap(this, wxID_ANY, korvex::ui::appIcon(iconSize)), 0, wxALL, 12);
  row->Add(new wxStaticText(this, wxID_ANY, "KorvexOptionBytesConfig, Version " KORVEX_VERSION, wxDefaultPosition,
                            wxDefaultSize, wxST_NO_AUTORESIZE),
           1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(row, 1, wxEXPAND);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  column->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
  SetSizerAndFit(column);
  // Comes after the fit, since centring depends on the final size.
  CentreOnParent();
}
