#include "ui/app_icon.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

#include "icon_data.h"

namespace korvex::ui {

const wxIconBundle& appIcons() {
  static const wxIconBundle bundle = [] {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxIconBundle icons;
    for (const auto& png : icon_data::kPngs) {
      wxIcon icon;
      icon.CopyFromBitmap(wxBitmap::NewFromPNGData(png.data, png.length));
      icons.AddIcon(icon);
    }
    return icons;
  }();
  return bundle;
}

wxIcon appIcon(int size) { return appIcons().GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NEAREST_LARGER); }

}  // namespace korvex::ui
