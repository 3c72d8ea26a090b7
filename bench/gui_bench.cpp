// The app's two everyday costs, in process on a real display: a model change
// (empty the grid, reset the image, build a 26-row family, lay out) and the
// encoding step of Save. Run under tests/with_display.sh.
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>

#include "model/fields.h"
#include "ui/options_dialog.h"

namespace {

COptionBytesDlg* dialog = nullptr;

void settle() {
  for (int i = 0; i < 5; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

void BM_ModelChange(benchmark::State& state) {
  // KVX-B30 (0x448) and KVX-A30 (0x444): 26 rows each.
  int row = 11;
  for (auto _ : state) {
    dialog->chooser()->SetSelection(row);
    dialog->onModelChanged();
    wxTheApp->ProcessPendingEvents();
    row = row == 11 ? 4 : 11;
  }
  settle();
}

void BM_SaveEncoding(benchmark::State& state) {
  dialog->chooser()->SetSelection(11);
  dialog->onModelChanged();
  settle();
  const korvex::LayoutFamily& family = *korvex::findFamily(dialog->family());
  korvex::OptionByteImage image = dialog->image();
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvex::writeBack(family, image, dialog->grid().valueTexts()));
  }
}

BENCHMARK(BM_ModelChange)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveEncoding)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  setenv("GTK_OVERLAY_SCROLLING", "0", 1);
  benchmark::Initialize(&argc, argv);
  int wxArgc = 1;
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) return 2;
  dialog = new COptionBytesDlg();
  dialog->Show();
  settle();
  benchmark::RunSpecifiedBenchmarks();
  dialog->Destroy();
  settle();
  wxEntryCleanup();
  return 0;
}
