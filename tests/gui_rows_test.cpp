// The rows as the app shows them, written as JSON for the test that asks the
// page for the same (web/tests/agree.test.mjs): per model its group titles
// and rows (name, value text, whether it takes typed text, its list), and
// the bold marks after the same two edits on KVX-B20. Runs only when that
// test asks for it (KORVEX_APP_ROWS_OUT names the file to write).
#include <gtest/gtest.h>
#include <wx/propgrid/props.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "model/catalogue.h"
#include "tests/gui_fixture.h"

namespace korvex {
namespace {

using namespace korvex::test;

class AppRows : public Gui {};

nlohmann::json rowsShown(ui::OptionGrid& grid) {
  nlohmann::json groups = nlohmann::json::array();
  for (std::size_t g = 0; g < grid.groupCount(); ++g)
    groups.push_back({{"title", grid.group(g)->GetLabel().utf8_string()}, {"rows", nlohmann::json::array()}});
  std::size_t g = 0;
  for (std::size_t i = 0; i < grid.fieldCount(); ++i) {
    wxPGProperty* row = grid.item(i);
    while (g + 1 < grid.groupCount() && row->GetParent() != grid.group(g)) ++g;
    std::vector<std::string> options;
    for (const wxString& label : row->GetChoices().GetLabels()) options.push_back(label.utf8_string());
    groups[g]["rows"].push_back({{"name", row->GetName().utf8_string()},
                                 {"value", grid.valueText(i)},
                                 {"typeable", dynamic_cast<wxEditEnumProperty*>(row) != nullptr},
                                 {"options", options}});
  }
  return groups;
}

nlohmann::json marksShown(ui::OptionGrid& grid) {
  std::vector<bool> rows, groups;
  for (std::size_t i = 0; i < grid.fieldCount(); ++i) rows.push_back(grid.isMarked(i));
  for (std::size_t g = 0; g < grid.groupCount(); ++g) groups.push_back(grid.isGroupMarked(g));
  return {{"rows", rows}, {"groups", groups}};
}

TEST_F(AppRows, WrittenForThePage) {
  const char* out = std::getenv("KORVEX_APP_ROWS_OUT");
  if (!out) GTEST_SKIP() << "run by web/tests/agree.test.mjs, which sets KORVEX_APP_ROWS_OUT";
  nlohmann::json models = nlohmann::json::object();
  for (std::size_t row = 0; row < McuCatalogue::size(); ++row) {
    chooseModel(row);
    settle();
    models[std::string(McuCatalogue::entry(row).name)] = rowsShown(grid());
  }
  chooseModel(kDefaultModelRow);
  settle();
  pick("RDP", "0x55: level 1, read protection active");
  pick("WRP[3]", "1: no write protection");
  const nlohmann::json json{{"models", models}, {"marks", marksShown(grid())}};
  std::ofstream file(out);
  file << json.dump(1);
  ASSERT_TRUE(file.flush()) << out;
}

}  // namespace
}  // namespace korvex
