// A seeded soak of random real input: clicks on cells and on the chooser,
// typing, wheel turns, navigation keys, lists opened and closed, Escape
// inside editors, model changes and Saves. After every Save the file must
// decode to exactly what the grid shows; the app must never close unless
// Escape was pressed with no edit in progress, and never assert (the test
// main turns a wx assertion into a failure).
//
// KORVEX_SOAK_STEPS (default 1500) and KORVEX_SOAK_SEED steer it: a number,
// or "random" for a new seed each run; by default a fixed seed, so that a
// CI run is repeatable. Each step waits for its input to be handled, never
// for a time, so one seed and one number of steps give the same run however
// loaded the machine is. The seed is printed first and with any failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>

#include "tests/gui_fixture.h"

namespace {

using namespace korvex;
using namespace korvex::test;

unsigned long envNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

class Soak : public Gui {};

TEST_F(Soak, RandomRealInputKeepsTheFileEqualToTheGrid) {
  const char* seedText = std::getenv("KORVEX_SOAK_SEED");
  const unsigned long seed = seedText && std::string(seedText) == "random"
                                 ? std::random_device{}()
                                 : envNumber("KORVEX_SOAK_SEED", 20261217);
  const auto steps = static_cast<int>(envNumber("KORVEX_SOAK_STEPS", 1500));
  std::printf("soak: seed %lu, %d steps (KORVEX_SOAK_SEED=%lu KORVEX_SOAK_STEPS=%d reproduces it)\n", seed, steps,
              seed, steps);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  auto roll = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

  std::deque<std::string> log;  // the last actions, shown with a failure
  auto note = [&](const std::string& action) {
    log.push_back(action);
    if (log.size() > 25) log.pop_front();
  };
  // Where the keyboard is, after an action.
  auto state = [&] {
    const wxWindow* focus = wxWindow::FindFocus();
    std::string where = !focus ? "nowhere"
                        : focus == dialog_->chooser() ? "chooser"
                        : focus == dialog_->saveButton() ? "Save"
                        : grid().contains(focus) ? "grid"
                                                 : wxString(focus->GetClassInfo()->GetClassName()).utf8_string();
    if (grid().isEditing()) where += ", editing";
    if (grid().isListShown()) where += ", list open";
    if (!dialog_->IsActive()) where += ", dialog not active";
    return " [" + where + "]";
  };
  auto trail = [&] {
    std::string text = "seed " + std::to_string(seed) + "; last actions:";
    for (const auto& a : log) text += "\n  " + a;
    return text;
  };

  const char* words[] = {"1: No Write Protection", "1: no write protection", "0: Write Protection", "x",
                         " ", "1", "0x", "WRP", "abc"};
  const char* keys[] = {"Down", "Up", "Return", "Tab", "Page_Down", "Home", "End", "BackSpace", "Delete"};

  focusDialog();
  // The app's rule: the first Escape after a Return that ended an edit only
  // ends it. Any other key clears that; pointer actions leave it.
  bool returnEndedEdit = false;
  int saves = 0, closes = 0, opens = 0;
  std::vector<std::string> saved;
  for (int step = 0; step < steps; ++step) {
    // A key typed on the chooser may open its menu, which holds all input
    // until it closes; a user closes it with Escape, and the app stays.
    if (!dialog_->IsActive() && !grid().isListShown()) {
      note("key Escape (the chooser's menu is open)");
      key("Escape");
      returnEndedEdit = false;
      ASSERT_TRUE(pumpUntil([&] { return dialog_->IsActive(); })) << "the chooser's menu did not close; " << trail();
      ASSERT_TRUE(dialog_->IsShown()) << trail();
    }
    const std::size_t rows = grid().fieldCount();
    const std::string row = grid().item(static_cast<std::size_t>(roll(static_cast<int>(rows))))->GetName().utf8_string();
    const int action = roll(100);
    if (action < 20) {
      note("click value of " + row);
      clickAt(valueCell(row, 10 + roll(200)));
    } else if (action < 28) {
      note("click name of " + row);
      clickAt(nameCell(row));
    } else if (action < 45) {
      const std::string text = words[roll(std::size(words))];
      note("type '" + text + "'");
      if (roll(2)) key("a", {"ctrl"});
      type(text);
      returnEndedEdit = false;
    } else if (action < 65) {
      const std::string k = keys[roll(std::size(keys))];
      note("key " + k);
      const bool editing = grid().isEditing();
      key(k);
      returnEndedEdit = k == "Return" && editing;
    } else if (action < 70) {
      // In the grid these open the row's list. On the chooser they open its
      // menu, which takes all input until it closes: not sent there.
      if (!grid().contains(wxWindow::FindFocus())) continue;
      const bool f4 = roll(2);
      note(f4 ? "key F4" : "key Alt+Down");
      if (f4) key("F4");
      else key("Down", {"alt"});
      returnEndedEdit = false;
    } else if (action < 76) {
      const bool inEdit = grid().isEditing() || grid().isListShown() || returnEndedEdit;
      note(std::string("key Escape ") + (inEdit ? "(editing, or just after a Return that ended an edit)" : "(no edit)"));
      key("Escape");
      returnEndedEdit = false;
      if (!inEdit) {
        // The cancel path: the app closes. Start it again, as a user would.
        ASSERT_TRUE(pumpUntil([&] { return !dialog_->IsShown(); })) << trail();
        ++closes;
        dialog_->Destroy();
        settle();
        openDialog();
        focusDialog();
        continue;
      }
    } else if (action < 82) {
      const int turns = roll(7) - 3;
      const bool overChooser = roll(3) == 0;
      note("wheel " + std::to_string(turns) + (overChooser ? " over the chooser" : " over the grid"));
      const int model = dialog_->chooser()->GetSelection();
      wxWindow* target = overChooser ? static_cast<wxWindow*>(dialog_->chooser()) : inner();
      const wxPoint at = target->GetScreenPosition() + wxPoint(10, 8 + (overChooser ? 0 : 100));
      ASSERT_TRUE(turnWheel(at.x, at.y, turns));
      settle();
      if (overChooser) {
        EXPECT_EQ(dialog_->chooser()->GetSelection(), model) << "the wheel changed the model; " << trail();
      }
    } else if (action < 86) {
      const int model = roll(21);
      note("model " + std::string(McuCatalogue::entry(static_cast<std::size_t>(model)).name));
      chooseModel(static_cast<std::size_t>(model));
      settle();
    } else if (action < 90 && !saved.empty()) {
      // Ctrl+O on a file saved before, perhaps for another model: it opens
      // and the grid shows it, or it is refused and nothing changes.
      const std::string file = saved[static_cast<std::size_t>(roll(static_cast<int>(saved.size())))];
      note("Ctrl+O " + fs::path(file).filename().string());
      openChoice_ = file;
      const std::vector<std::string> before = grid().valueTexts();
      const int model = dialog_->chooser()->GetSelection();
      const std::size_t asked = openFolders_.size();
      key("o", {"ctrl"});
      returnEndedEdit = false;
      if (!pumpUntil([&] { return openFolders_.size() > asked; })) {
        ADD_FAILURE() << "Ctrl+O did not ask for a file; " << trail();
        return;
      }
      settle();
      if (!errors_.empty()) {
        note("  (refused: " + errors_.back().substr(0, errors_.back().find('\n')) + ")");
        EXPECT_EQ(grid().valueTexts(), before) << trail();
        EXPECT_EQ(dialog_->chooser()->GetSelection(), model) << trail();
        errors_.clear();
      } else {
        ++opens;
        SCOPED_TRACE(trail());
        expectFileShowsTheGrid(file);
        EXPECT_FALSE(anyMarked()) << trail();
      }
      notices_.clear();
    } else {
      const std::string name = "soak" + std::to_string(++saves);
      const SaveType typeOfFile = roll(2) ? SaveType::Binary : SaveType::IntelHex;
      const bool byKey = roll(2);
      note(std::string("save ") + (byKey ? "Ctrl+S" : "click") + " as " + name);
      choice_ = COptionBytesDlg::SaveChoice{(dir_ / name).string(), typeOfFile};
      const int before = chooserCalls_;
      if (!byKey && grid().isListShown()) {
        // A click outside an open list closes the list and goes no further.
        const wxButton* save = dialog_->saveButton();
        clickAt(save->GetScreenPosition() + wxPoint(save->GetSize().x / 2, save->GetSize().y / 2));
        EXPECT_TRUE(pumpUntil([&] { return !grid().isListShown(); })) << trail();
        EXPECT_EQ(chooserCalls_, before) << trail();
        note("  (the click closed the open list)");
        continue;
      }
      if (byKey) {
        key("s", {"ctrl"});
        returnEndedEdit = false;
      }
      else clickSave(name, typeOfFile);
      if (!pumpUntil([&] { return chooserCalls_ > before; })) {
        ADD_FAILURE() << "Save did not run; " << trail();
        return;
      }
      const std::string file = (dir_ / name).string() + (typeOfFile == SaveType::Binary ? ".bin" : ".hex");
      EXPECT_TRUE(errors_.empty()) << trail();
      {
        SCOPED_TRACE(trail());
        expectFileShowsTheGrid(file);
      }
      saved.push_back(file);
    }
    if (!log.empty()) log.back() += state();
    ASSERT_TRUE(dialog_->IsShown()) << "the app closed by itself; " << trail();
    if (HasFailure()) {
      ADD_FAILURE() << "stopped at step " << step << "; " << trail();
      return;
    }
  }
  std::printf("soak: %d saves checked, %d files opened, %d closes by Escape\n", saves, opens, closes);
  EXPECT_GT(saves, 0);
}

}  // namespace
