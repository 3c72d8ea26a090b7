/*
 * Decodes the PNGs built into the program into wx icons, the bundle once on first use and single
 * icons at each call.
 */
#include "ui/app_icon.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

#include "icon_data.h"

namespace korvex::ui {
namespace {

wxIcon decode(const icon_data::Png& png) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap::NewFromPNGData(png.data, png.length));
  return icon;
}

}  // namespace

const wxIconBundle& appIcons() {
  static const wxIconBundle bundle = [] {
    wxIconBundle icons;
    for (const auto& png : icon_data::kPngs)
      if (png.size <= 48) icons.AddIcon(decode(png));
    return icons;
  }();
  return bundle;
}

wxIcon appIcon(int size) {
  // The first entry large enough wins, so the table's order matters; when none is, the last entry
  // is used.
  for (const auto& png : icon_data::kPngs)
    if (png.size >= size) return decode(png);
  return decode(std::end(icon_data::kPngs)[-1]);
}

}  // namespace korvex::ui
