#include "ui/layout_report.h"

#include <wx/button.h>
#include <wx/utils.h>

#include <cstdio>
#include <memory>

#include "output/file_output.h"
#include "ui/options_dialog.h"

namespace korvex::ui {
namespace {

// The toolkit's screen coordinates are logical pixels; the report's are the
// display's own (GTK with a scale of 2 halves them; Windows has physical
// pixels already, its factor is 1).
void addLine(std::string& report, double scale, const std::string& what, const wxRect& logical,
             const std::string& label = "") {
  const auto px = [scale](int v) { return static_cast<int>(v * scale); };
  const wxRect r(px(logical.x), px(logical.y), px(logical.width), px(logical.height));
  report += what + ' ' + std::to_string(r.x) + ' ' + std::to_string(r.y) + ' ' + std::to_string(r.width) + ' ' +
            std::to_string(r.height) + (label.empty() ? "" : " " + label) + '\n';
}

std::string focusName(COptionBytesDlg& dialog, const wxWindow* focus) {
  if (focus == dialog.chooser()) return "chooser";
  if (focus == dialog.saveButton()) return "save";
  if (dialog.grid().contains(focus)) return dialog.grid().isEditing() ? "editor" : "grid";
  return "other";
}

}  // namespace

std::string layoutReport(COptionBytesDlg& dialog) {
  std::string report;
  const double scale = dialog.GetContentScaleFactor();
  addLine(report, scale, "window", dialog.GetScreenRect());
  addLine(report, scale, "chooser", dialog.chooser()->GetScreenRect());
  addLine(report, scale, "save", dialog.saveButton()->GetScreenRect());
  for (const OptionGrid::Place& place : dialog.grid().places())
    addLine(report, scale, place.what, place.rect, place.label);
  addLine(report, scale, "model", dialog.chooser()->GetScreenRect(),
          dialog.chooser()->GetStringSelection().utf8_string());
  if (wxWindow* focus = wxWindow::FindFocus())
    addLine(report, scale, "focus", focus->GetScreenRect(), focusName(dialog, focus));
  return report;
}

void reportLayoutWhenAsked(COptionBytesDlg& dialog) {
  wxString target;
  if (!wxGetEnv("KORVEX_LAYOUT_REPORT", &target) || target.empty()) return;
  auto last = std::make_shared<std::string>();
  dialog.Bind(wxEVT_IDLE, [&dialog, path = target.utf8_string(), last](wxIdleEvent& event) {
    event.Skip();
    if (!dialog.IsShownOnScreen()) return;
    std::string report = layoutReport(dialog);
    if (report == *last) return;
    const Status written =
        writeFileAtomically(path, [&report](ByteSink& sink) { return sink.write(report.data(), report.size()); });
    if (written) {
      *last = std::move(report);
    } else if (last->empty()) {
      // Told on standard error until one is written; the test that asked
      // for the report then fails on what it misses.
      std::fprintf(stderr, "korvex-obconfig: layout report: %s\n", written.message().c_str());
    }
  });
}

}  // namespace korvex::ui
