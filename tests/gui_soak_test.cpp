// A seeded soak of random real input: clicks on cells and on the chooser,
// typing, wheel turns, navigation keys, lists opened and closed, Escape
// inside editors, model changes and Saves; the intent soak adds Down right
// after a Return, undo and redo, and Saves over a firmware image. After every Save the file must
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

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <random>

#include "korvex_version.h"
#include "tests/gui_fixture.h"

namespace {

using namespace korvex;
using namespace korvex::test;

unsigned long envNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

class Soak : public Gui {
 protected:
  // The seed and the number of steps from the environment, printed so that
  // the run can be replayed.
  void settings(const char* what) {
    const char* seedText = std::getenv("KORVEX_SOAK_SEED");
    seed_ = seedText && std::string(seedText) == "random" ? std::random_device{}()
                                                          : envNumber("KORVEX_SOAK_SEED", 20261217);
    steps_ = static_cast<int>(envNumber("KORVEX_SOAK_STEPS", 1500));
    std::printf("%s: seed %lu, %d steps (KORVEX_SOAK_SEED=%lu KORVEX_SOAK_STEPS=%d reproduces it)\n", what, seed_,
                steps_, seed_, steps_);
    random_.seed(static_cast<std::mt19937::result_type>(seed_));
  }
  int roll(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  void note(const std::string& action) {
    log_.push_back(action);
    if (log_.size() > 25) log_.pop_front();
  }
  std::string trail() const {
    std::string text = "seed " + std::to_string(seed_) + "; last actions:";
    for (const auto& a : log_) text += "\n  " + a;
    return text;
  }

  unsigned long seed_ = 0;
  int steps_ = 0;
  std::mt19937 random_;
  std::deque<std::string> log_;  // the last actions, shown with a failure
};

TEST_F(Soak, RandomRealInputKeepsTheFileEqualToTheGrid) {
  settings("soak");
  const int steps = steps_;
  auto& log = log_;
  // Where the keyboard is, after an action.
  auto state = [&] {
    const wxWindow* focus = wxWindow::FindFocus();
    std::string where = !focus                           ? "nowhere"
                        : focus == dialog_->chooser()    ? "chooser"
                        : focus == dialog_->saveButton() ? "Save"
                        : grid().contains(focus)         ? "grid"
                                                 : wxString(focus->GetClassInfo()->GetClassName()).utf8_string();
    if (grid().isEditing()) where += ", editing";
    if (grid().isListShown()) where += ", list open";
    if (!dialog_->IsActive()) where += ", dialog not active";
    return " [" + where + "]";
  };
  const char* words[] = {
      "1: No Write Protection", "1: no write protection", "0: Write Protection", "x", " ", "1", "0x", "WRP", "abc"};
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
    const std::string row =
        grid().item(static_cast<std::size_t>(roll(static_cast<int>(rows))))->GetName().utf8_string();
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
      if (f4)
        key("F4");
      else
        key("Down", {"alt"});
      returnEndedEdit = false;
    } else if (action < 76) {
      const bool inEdit = grid().isEditing() || grid().isListShown() || returnEndedEdit;
      note(std::string("key Escape ") +
           (inEdit ? "(editing, or just after a Return that ended an edit)" : "(no edit)"));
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
      } else
        clickSave(name, typeOfFile);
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

// The same kind of run with what the person meant as its oracle: the test
// keeps its own record of each row's intended text, changed only by what
// each action means (a list step picks the next or previous option, typed or
// pasted text with Return or a click away is exactly that text, Escape while
// typing leaves the row as it was, a model change starts from that model's
// defaults, Open loads what the file was saved with). After every Save the
// file must hold that record, and the grid must show it; comparing the file
// with the grid alone cannot see a value the grid silently threw away.
TEST_F(Soak, EverySavedFileHoldsWhatThePersonMeant) {
  settings("intent soak");
  const auto currentModel = [&] {
    return McuCatalogue::entry(static_cast<std::size_t>(dialog_->chooser()->GetSelection()));
  };
  const auto defaults = [&] {
    const LayoutFamily& family = *findFamily(currentModel().family);
    std::vector<std::string> texts;
    for (const auto& g : build(family, defaultImage(family)))
      for (const auto& f : g.fields) texts.push_back(f.value);
    return texts;
  };
  const auto isWrp = [&](std::size_t i) { return grid().item(i)->GetName().StartsWith("WRP["); };
  const auto rowName = [&](std::size_t i) { return grid().item(i)->GetName().utf8_string(); };
  const auto options = [&](std::size_t i) {
    std::vector<std::string> texts;
    for (const wxString& label : grid().item(i)->GetChoices().GetLabels()) texts.push_back(label.utf8_string());
    return texts;
  };
  // A write-protection row protects for every text but the unprotected entry.
  const std::string unprotected(WrpTable[1]);
  const auto canonical = [&](const std::vector<std::string>& texts) {
    std::vector<std::string> out = texts;
    for (std::size_t i = 0; i < out.size(); ++i)
      if (isWrp(i)) out[i] = out[i] == unprotected ? unprotected : std::string(WrpTable[0]);
    return out;
  };

  std::vector<std::string> intended = defaults();
  struct Saved {
    std::string file;
    std::string model;
    std::vector<std::string> texts;
  };
  std::vector<Saved> saved;

  // What the person should see and be offered, kept from what they did:
  // the model, the texts the grid was made with (the marks compare against
  // them), the file the caption names and Save proposes.
  std::size_t model = static_cast<std::size_t>(dialog_->chooser()->GetSelection());
  std::vector<std::string> initial = intended;
  std::string document;  // the file's name; empty: none
  std::string documentFolder;
  const auto documentChanged = [&](const std::string& path) {
    document = path.empty() ? "" : fs::path(path).filename().string();
    documentFolder = path.empty() ? documentFolder : fs::path(path).parent_path().string();
  };
  // Bold as drawn: the ink of a row's name or a group title, measured once
  // while it is plainly drawn (keyed by its text: the same text draws the
  // same wherever it is), against its ink now. Selected lines are coloured
  // otherwise and are left out.
  std::map<std::string, int> plainInk;
  int inkChecks = 0;
  const auto checkBoldAsDrawn = [&] {
    std::vector<bool> groupMarked(grid().groupCount(), false);
    std::map<std::string, bool> marked;  // by the name or title drawn
    for (std::size_t r = 0; r < intended.size(); ++r) {
      const bool m = intended[r] != initial[r];
      marked[rowName(r)] = m;
      for (std::size_t g = 0; g < grid().groupCount(); ++g)
        if (grid().item(r)->GetParent() == grid().group(g) && m) groupMarked[g] = true;
    }
    for (std::size_t g = 0; g < grid().groupCount(); ++g)
      marked["group " + grid().group(g)->GetLabel().utf8_string()] = groupMarked[g];
    std::string selected;
    for (const auto& place : grid().places())
      if (place.what == "selected") selected = place.label;
    for (const auto& place : grid().places()) {
      if ((place.what != "name" && place.what != "group") || place.label == selected) continue;
      const std::string key = (place.what == "group" ? "group " : "") + place.label;
      const bool bold = marked.at(key);
      const wxRect r = place.rect;
      const auto ink = [&] {
        inner()->Refresh();
        inner()->Update();
        return darkPixelsOnScreen(r.x + 2, r.y + 1, r.width - 6, r.height - 2, 3 * 100);
      };
      auto plain = plainInk.find(key);
      if (plain == plainInk.end()) {
        if (!bold) plainInk[key] = ink();
        continue;
      }
      int now = 0;
      const bool asMeant = pumpUntil([&] {
        now = ink();
        return bold ? now > plain->second * 11 / 10 : std::abs(now - plain->second) * 20 <= plain->second;
      });
      EXPECT_TRUE(asMeant) << key << " should be drawn " << (bold ? "bold" : "plain") << ": ink " << now << ", plain "
                           << plain->second << "; " << trail();
      ++inkChecks;
    }
  };
  // The caption, the model shown, the marks drawn.
  const auto checkSeen = [&] {
    const std::string caption = "KorvexOptionBytesConfig V" KORVEX_VERSION;
    EXPECT_EQ(dialog_->GetTitle().utf8_string(), document.empty() ? caption : caption + " - " + document) << trail();
    EXPECT_EQ(dialog_->chooser()->GetSelection(), static_cast<int>(model)) << trail();
    checkBoldAsDrawn();
  };
  // What Save offers: the document's name and type, in its folder.
  const auto checkProposal = [&] {
    ASSERT_FALSE(proposals_.empty());
    const SaveProposal& offered = proposals_.back();
    EXPECT_EQ(offered.name, document) << trail();
    EXPECT_EQ(offered.type, fs::path(document).extension() == ".hex" ? SaveType::IntelHex : SaveType::Binary)
        << trail();
    if (!documentFolder.empty()) {
      EXPECT_EQ(offered.folder, documentFolder) << trail();
    }
  };
  int wheels = 0, keyModels = 0;

  // The words typed or pasted: the same text in a row after another, case,
  // blanks, the unprotected entry and the empty text among them.
  const char* words[] = {
      "0", "0", "x", "1: No Write Protection", "1: no write protection", "0: Write Protection", " ", "", "abc", "1"};
  std::string lastTyped;
  int saves = 0, opens = 0, picks = 0, typed = 0, pasted = 0, escapes = 0;
  int downsAfterReturn = 0, undos = 0, redos = 0, firmwareTargets = 0;
  // The person's changes, newest last, for Ctrl+Z and Ctrl+Y: a value that
  // did not change is no change; a new change drops what could be redone;
  // another model or a file opened starts afresh.
  struct Change {
    std::size_t row;
    std::string before, after;
  };
  std::vector<Change> undoable, redoable;
  const auto change = [&](std::size_t r, const std::string& after) {
    if (intended[r] == after) return;
    undoable.push_back({r, intended[r], after});
    redoable.clear();
    intended[r] = after;
  };
  const auto startAfresh = [&] {
    undoable.clear();
    redoable.clear();
  };

  // Ends an edit left open by clicking another row's name, as a person
  // does before reaching for something else.
  const auto clickAway = [&](std::size_t besides) {
    std::size_t other = static_cast<std::size_t>(roll(static_cast<int>(grid().fieldCount())));
    if (other == besides) other = (other + 1) % grid().fieldCount();
    note("  click name of " + rowName(other));
    clickAt(nameCell(rowName(other)));
  };

  // Selects a row by its name, presses a key and waits for what it opens.
  const auto keyOnRow = [&](const std::string& row, const char* keysym, const auto& opened) {
    clickAt(nameCell(row));
    key(keysym);
    if (pumpUntil(opened)) return true;
    ADD_FAILURE() << keysym << " on " << row << " opened neither its list nor its editor; " << trail();
    return false;
  };

  focusDialog();
  for (int step = 0; step < steps_; ++step) {
    const std::size_t count = grid().fieldCount();
    const std::size_t i = static_cast<std::size_t>(roll(static_cast<int>(count)));
    const std::string row = rowName(i);
    const int action = roll(100);
    if (action < 25) {
      // A list step: the editor's arrows, or the row's open list.
      const std::vector<std::string> list = options(i);
      auto at = std::find(list.begin(), list.end(), intended[i]);
      if (at == list.end()) continue;  // typed text: no place in the list to step from
      int index = static_cast<int>(at - list.begin());
      bool openList = roll(2);
      std::string keys;
      if (openList) {
        note("click name of " + row + ", F4");
        if (!keyOnRow(row, "F4", [&] { return grid().isListShown(); })) return;
      } else {
        note("click value of " + row);
        startEditing(row);
        // A click on the value of the row that already has its editor opens
        // the editor's list, as a click on any drop-down list does: the
        // arrows then move in the list, and only Return takes an option.
        openList = grid().isListShown();
        if (openList) note("  (its list opened)");
      }
      for (int n = roll(4); n >= 0; --n) {
        const bool down = roll(3) != 0;
        keys += down ? " Down" : " Up";
        key(down ? "Down" : "Up");
        index = std::clamp(index + (down ? 1 : -1), 0, static_cast<int>(list.size()) - 1);
        // In the editor (no list open) each step is a change of the value,
        // and one step for undo.
        if (!openList) change(i, list[static_cast<std::size_t>(index)]);
      }
      const bool byReturn = roll(2);
      const bool taken = byReturn || !openList;  // a click away leaves an open list untaken
      note("  keys" + keys + (byReturn ? ", Return" : ", click away") + " -> '" + (taken ? list[index] : intended[i]) +
           "'");
      if (byReturn)
        key("Return");
      else
        clickAway(i);
      if (taken) change(i, list[static_cast<std::size_t>(index)]);
      // Return gave the keys back to the rows: Down goes to the next row and
      // leaves the value just taken as it is.
      if (byReturn && roll(2)) {
        note("  key Down (to the next row)");
        key("Down");
        ++downsAfterReturn;
      }
      ++picks;
    } else if (action < 45 || (action < 55 && !isWrp(i))) {
      // Typed text, with Return, with a click away, or left in the open
      // editor for whatever comes next.
      if (!isWrp(i)) continue;
      std::string text = words[roll(std::size(words))];
      if (roll(3) == 0) text = lastTyped;  // the same text as in the row before
      const bool byKeyboard = roll(3) == 0;
      if (byKeyboard) {
        note("click name of " + row + ", Return, type '" + text + "'");
        if (!keyOnRow(row, "Return", [&] { return grid().isEditing(); })) return;
      } else {
        note("click value of " + row + ", Ctrl+A, type '" + text + "'");
        startEditing(row);
      }
      key("a", {"ctrl"});
      if (text.empty())
        key("BackSpace");
      else
        type(text);
      const int end = roll(3);
      if (end == 0) {
        note("  Return");
        key("Return");
      } else if (end == 1) {
        clickAway(i);
      } else {
        note("  (left open)");
      }
      change(i, text);
      lastTyped = text;
      ++typed;
    } else if (action < 55) {
      // Pasted text.
      std::string text = words[roll(std::size(words))];
      if (text.empty()) text = "0";
      if (roll(3) == 0 && !lastTyped.empty()) text = lastTyped;
      note("clipboard '" + text + "', click value of " + row + ", Ctrl+A, Ctrl+V");
      pasteInto(row, text);
      if (HasFailure()) {
        ADD_FAILURE() << trail();
        return;
      }
      if (roll(2)) {
        note("  Return");
        key("Return");
      } else {
        clickAway(i);
      }
      change(i, text);
      lastTyped = text;
      ++pasted;
    } else if (action < 62) {
      // Typing, then Escape: the row keeps what it had.
      if (!isWrp(i)) continue;
      note("click value of " + row + ", Ctrl+A, type 'zz', Escape");
      startEditing(row);
      key("a", {"ctrl"});
      type("zz");
      key("Escape");
      if (!dialog_->IsShown()) {
        ADD_FAILURE() << "Escape in an edit closed the app; " << trail();
        return;
      }
      ++escapes;
    } else if (action < 64) {
      const std::size_t chosen = static_cast<std::size_t>(roll(static_cast<int>(McuCatalogue::size())));
      note("model " + std::string(McuCatalogue::entry(chosen).name));
      chooseModel(chosen);  // the same model chosen again starts afresh too
      settle();
      model = chosen;
      intended = defaults();
      initial = intended;
      startAfresh();
      documentChanged("");
      checkSeen();
    } else if (action < 67) {
      // Models by the keys: Shift+Tab back to the chooser, then Down or Up,
      // once or twice; the keys stay on the chooser, no line of a new grid
      // is selected, and a model past either end stays as it was.
      note("Shift+Tab to the model chooser");
      for (int n = 0; n < 4 && wxWindow::FindFocus() != dialog_->chooser(); ++n) key("Tab", {"shift"});
      if (wxWindow::FindFocus() != dialog_->chooser()) {
        ADD_FAILURE() << "Shift+Tab did not reach the model chooser; " << trail();
        return;
      }
      const bool down = roll(2);
      const int times = 1 + roll(2);
      note(std::string("  key ") + (down ? "Down" : "Up") + " x" + std::to_string(times));
      for (int n = 0; n < times; ++n) {
        key(down ? "Down" : "Up");
        const std::size_t next = down ? std::min(model + 1, McuCatalogue::size() - 1) : (model == 0 ? 0 : model - 1);
        EXPECT_TRUE(pumpUntil([&] { return dialog_->chooser()->GetSelection() == static_cast<int>(next); }))
            << "the chooser shows " << dialog_->chooser()->GetStringSelection().utf8_string() << "; " << trail();
        settle();
        EXPECT_EQ(wxWindow::FindFocus(), dialog_->chooser()) << "the keys left the chooser; " << trail();
        if (next == model) continue;  // at either end: nothing changes
        model = next;
        intended = defaults();
        initial = intended;
        startAfresh();
        documentChanged("");
        EXPECT_EQ(inner()->GetSelection(), nullptr) << "a line of the new grid was selected by the keys; " << trail();
      }
      ++keyModels;
      checkSeen();
    } else if (action < 72) {
      // Open a file saved for this model.
      std::vector<const Saved*> mine;
      for (const Saved& s : saved)
        if (s.model == currentModel().name) mine.push_back(&s);
      if (mine.empty()) continue;
      const Saved& file = *mine[static_cast<std::size_t>(roll(static_cast<int>(mine.size())))];
      note("Ctrl+O " + fs::path(file.file).filename().string());
      openChoice_ = file.file;
      const std::size_t asked = openFolders_.size();
      key("o", {"ctrl"});
      if (!pumpUntil([&] { return openFolders_.size() > asked; })) {
        ADD_FAILURE() << "Ctrl+O did not ask for a file; " << trail();
        return;
      }
      settle();
      EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.back()) << "; " << trail();
      EXPECT_EQ(currentModel().name, file.model) << trail();
      errors_.clear();
      notices_.clear();
      intended = canonical(file.texts);
      initial = intended;
      startAfresh();
      documentChanged(file.file);
      ++opens;
      checkSeen();
    } else if (action < 82) {
      // Moves that change nothing: a click on a name, the wheel over the
      // grid, over the model chooser or over an open row editor, the arrows
      // between rows.
      const int what = roll(5);
      if (what == 0) {
        note("click name of " + row);
        clickAt(nameCell(row));
      } else if (what == 3) {
        const int turns = roll(2) ? 2 : -2;
        note("wheel " + std::to_string(turns) + " over the model chooser");
        const wxRect r = dialog_->chooser()->GetScreenRect();
        ASSERT_TRUE(turnWheel(r.x + r.width / 2, r.y + r.height / 2, turns));
        settle();
        EXPECT_EQ(dialog_->chooser()->GetSelection(), static_cast<int>(model)) << trail();
        ++wheels;
      } else if (what == 4) {
        if (!grid().isEditing() || grid().isListShown()) continue;
        const int turns = roll(2) ? 1 : -1;
        const std::string edited = inner()->GetSelection()->GetName().utf8_string();
        note("wheel " + std::to_string(turns) + " over the open editor of " + edited);
        const wxRect r = inner()->GetEditorControl()->GetScreenRect();
        ASSERT_TRUE(turnWheel(r.x + r.width / 2, r.y + r.height / 2, turns));
        settle();
        ++wheels;
      } else if (grid().isEditing() || grid().isListShown() || !grid().contains(wxWindow::FindFocus())) {
        continue;
      } else if (what == 1) {
        const int turns = roll(7) - 3;
        note("wheel " + std::to_string(turns) + " over the grid");
        const wxPoint at = inner()->GetScreenPosition() + wxPoint(10, 108);
        ASSERT_TRUE(turnWheel(at.x, at.y, turns));
        settle();
      } else {
        const bool down = roll(2);
        note(down ? "key Down (between rows)" : "key Up (between rows)");
        key(down ? "Down" : "Up");
      }
    } else if (action < 86) {
      // Undo or redo with the keys on the rows (a click on a name first
      // takes them there, ending an edit left open).
      if (grid().isEditing() || grid().isListShown() || !grid().hasKeyboard()) {
        note("click name of " + row);
        clickAt(nameCell(row));
        if (!pumpUntil([&] { return grid().hasKeyboard() && !grid().isEditing(); })) continue;
      }
      const bool redo = roll(3) == 0;
      const bool shifted = redo && roll(2);
      note(redo ? (shifted ? "key Ctrl+Shift+Z (redo)" : "key Ctrl+Y (redo)") : "key Ctrl+Z (undo)");
      if (redo)
        key(shifted ? "z" : "y",
            shifted ? std::initializer_list<const char*>{"ctrl", "shift"} : std::initializer_list<const char*>{"ctrl"});
      else
        key("z", {"ctrl"});
      std::vector<Change>& from = redo ? redoable : undoable;
      std::vector<Change>& to = redo ? undoable : redoable;
      if (!from.empty()) {
        const Change c = from.back();
        from.pop_back();
        intended[c.row] = redo ? c.after : c.before;
        to.push_back(c);
        note("  -> " + rowName(c.row) + " '" + intended[c.row] + "'");
        const std::string wanted = intended[c.row];
        EXPECT_TRUE(pumpUntil([&] { return grid().valueText(c.row) == wanted; }))
            << rowName(c.row) << " shows '" << grid().valueText(c.row) << "', not '" << wanted << "'; " << trail();
      }
      ++(redo ? redos : undos);
    } else {
      const std::string name = "intent" + std::to_string(++saves);
      const SaveType typeOfFile = roll(2) ? SaveType::Binary : SaveType::IntelHex;
      const bool byKey = roll(2);
      note(std::string("save ") + (byKey ? "Ctrl+S" : "click") + " as " + name +
           (grid().isEditing() ? " (an edit open)" : ""));
      // Now and then over a firmware image (a .bin larger than any block):
      // asked first, it is replaced by the option bytes only when the
      // person says so, and Cancel leaves it whole.
      const bool overFirmware = typeOfFile == SaveType::Binary && roll(4) == 0;
      const FirmwareChoice answer = roll(2) ? FirmwareChoice::OptionBytesOnly : FirmwareChoice::Cancel;
      const std::string firmware = std::string(4096, '\x5A') + name;
      const std::size_t askedBefore = firmwareQuestions_.size();
      if (overFirmware) {
        std::ofstream(dir_ / (name + ".bin"), std::ios::binary) << firmware;
        firmwareAnswer_ = answer;
        note(std::string("  over a firmware image, answered ") +
             (answer == FirmwareChoice::Cancel ? "Cancel" : "Option bytes only"));
      }
      const int before = chooserCalls_;
      if (byKey) {
        choice_ = COptionBytesDlg::SaveChoice{(dir_ / name).string(), typeOfFile};
        key("s", {"ctrl"});
        if (!pumpUntil([&] { return chooserCalls_ > before; })) {
          ADD_FAILURE() << "Ctrl+S did not save; " << trail();
          return;
        }
        settle();
      } else {
        clickSave(name, typeOfFile);
      }
      checkProposal();
      ASSERT_TRUE(errors_.empty()) << errors_.front() << "; " << trail();
      const std::string file = (dir_ / name).string() + (typeOfFile == SaveType::Binary ? ".bin" : ".hex");
      if (overFirmware) {
        ++firmwareTargets;
        firmwareAnswer_ = FirmwareChoice::Keep;
        EXPECT_EQ(firmwareQuestions_.size(), askedBefore + 1)
            << "a Save over a firmware image asked nothing; " << trail();
        if (answer == FirmwareChoice::Cancel) {
          EXPECT_EQ(contents(file), firmware) << "Cancel still replaced the firmware image; " << trail();
          checkSeen();
          ASSERT_TRUE(dialog_->IsShown()) << "the app closed; " << trail();
          continue;
        }
      }
      documentChanged(file);
      ops::LoadedImage loaded;
      const Status status = loadSaved(file, currentModel(), loaded);
      ASSERT_TRUE(status) << status.message() << "; " << trail();
      std::vector<std::string> decoded;
      for (const auto& g : build(*findFamily(currentModel().family), loaded.image))
        for (const auto& f : g.fields) decoded.push_back(f.value);
      ASSERT_EQ(decoded.size(), intended.size()) << trail();
      const std::vector<std::string> meant = canonical(intended);
      const std::vector<std::string> shown = grid().valueTexts();
      for (std::size_t r = 0; r < decoded.size(); ++r) {
        EXPECT_EQ(decoded[r], meant[r]) << rowName(r) << " in the file (meant '" << intended[r] << "'); " << trail();
        EXPECT_EQ(shown[r], intended[r]) << rowName(r) << " in the grid; " << trail();
      }
      saved.push_back({file, std::string(currentModel().name), intended});
      checkSeen();
    }
    ASSERT_TRUE(dialog_->IsShown()) << "the app closed; " << trail();
    if (HasFailure()) {
      ADD_FAILURE() << "stopped at step " << step << "; " << trail();
      return;
    }
  }
  std::printf(
      "intent soak: %d saves checked (%d over a firmware image), %d list picks (%d followed by Down), %d typed, "
      "%d pasted, %d escapes, %d undos, %d redos, %d opens, %d models by keys, %d wheel turns over the chooser or "
      "an editor, %d lines' ink compared\n",
      saves, firmwareTargets, picks, downsAfterReturn, typed, pasted, escapes, undos, redos, opens, keyModels, wheels,
      inkChecks);
  EXPECT_GT(saves, 0);
}

}  // namespace
