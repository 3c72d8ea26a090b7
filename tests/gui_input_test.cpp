// The app under real input: pointer clicks and key presses from the X
// server, through GTK and wx to the grid, then the saved file read back.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dcmemory.h>
#include <wx/eventfilter.h>
#include <wx/filedlg.h>
#include <wx/odcombo.h>

#include <functional>
#include <map>

#include "tests/gui_fixture.h"

namespace {

using namespace korvex;
using namespace korvex::test;

// Bytes 12..15 of a KVX-B20 file: WRP bits 0-7, WRP bits 8-15, complements.
std::string wrpBytes(const std::string& file) { return file.size() >= 16 ? file.substr(12, 4) : "<short>"; }

TEST_F(Gui, TypedTextIsSavedWhileTheEditorIsStillOpen) {
  focusDialog();
  startEditing("WRP[3]");
  typeOver("xyz");
  clickSave("typed", SaveType::Binary);  // no Return: the editor is still open
  EXPECT_EQ(grid().valueText(position("WRP[3]")), "xyz");
  EXPECT_TRUE(grid().isMarked(position("WRP[3]")));
  EXPECT_EQ(wrpBytes(contents(dir_ / "typed.bin")), rawBytes({0xF7, 0xFF, 0x08, 0x00}));
  expectFileShowsTheGrid((dir_ / "typed.bin").string());

  // Ctrl+S with text still in the editor saves it too.
  startEditing("WRP[9]");
  typeOver("abc");
  choice_ = COptionBytesDlg::SaveChoice{(dir_ / "ctrl-s").string(), SaveType::IntelHex};
  key("s", {"ctrl"});
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(dir_ / "ctrl-s.hex"); }));
  EXPECT_EQ(grid().valueText(position("WRP[9]")), "abc");
  // Sectors 3 and 9 protected: bytes 12..15 F7 FD 08 02.
  EXPECT_EQ(contents(dir_ / "ctrl-s.hex"),
            ":020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFF7FD08026C\r\n:00000001FF\r\n");
  expectFileShowsTheGrid((dir_ / "ctrl-s.hex").string());
}

// Only the exact entry text leaves a sector unprotected: typed text that
// differs in case or by a blank protects it, and stays as typed.
TEST_F(Gui, TypedTextIsKeptExactlyAsTyped) {
  struct Case {
    const char* typed;
    bool marked;
    std::string bytes;
  };
  const Case cases[] = {
      {"1: no write protection", true, rawBytes({0xF7, 0xFF, 0x08, 0x00})},
      {"1: No Write Protection ", true, rawBytes({0xF7, 0xFF, 0x08, 0x00})},
      {"0: write protection", true, rawBytes({0xF7, 0xFF, 0x08, 0x00})},
      {"1: No Write Protection", false, rawBytes({0xFF, 0xFF, 0x00, 0x00})},
  };
  focusDialog();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    startEditing("WRP[3]");
    typeOver(c.typed);
    key("Return");
    ASSERT_TRUE(pumpUntil([&] { return !grid().isEditing(); }));
    EXPECT_EQ(grid().valueText(position("WRP[3]")), c.typed);
    EXPECT_EQ(grid().isMarked(position("WRP[3]")), c.marked);
    const std::string name = "case" + std::to_string(n++);
    clickSave(name, SaveType::Binary);
    EXPECT_EQ(wrpBytes(contents(dir_ / (name + ".bin"))), c.bytes);
    expectFileShowsTheGrid((dir_ / (name + ".bin")).string());
  }
}

TEST_F(Gui, EscapeEndsTheEditNotTheApp) {
  focusDialog();
  // An edit that must survive: BOR_EN picked from its list with the keyboard.
  clickAt(nameCell("BOR_EN"));
  key("F4");
  ASSERT_TRUE(pumpUntil([&] { return grid().isListShown(); })) << "F4 opened no list";
  key("Down");
  key("Return");
  ASSERT_TRUE(pumpUntil([&] { return !grid().isListShown(); }));
  ASSERT_EQ(grid().valueText(position("BOR_EN")), "1: BOR Enable");

  // Text typed, then Escape: the typed text is dropped.
  startEditing("WRP[2]");
  typeOver("abc");
  key("Escape");
  EXPECT_TRUE(dialog_->IsShown());
  EXPECT_EQ(grid().valueText(position("WRP[2]")), "1: No Write Protection");
  EXPECT_FALSE(grid().isMarked(position("WRP[2]")));

  // A list open, then Escape: the list closes, the value stays.
  clickAt(nameCell("BOR_LEV"));
  key("Down", {"alt"});
  ASSERT_TRUE(pumpUntil([&] { return grid().isListShown(); })) << "Alt+Down opened no list";
  key("Escape");
  ASSERT_TRUE(pumpUntil([&] { return !grid().isListShown(); }));
  EXPECT_TRUE(dialog_->IsShown());
  EXPECT_EQ(grid().valueText(position("BOR_LEV")), "111 : rise threshold is 3.2V, descent threshold is 3.1V");

  // A write-protection row's list, opened while typing.
  startEditing("WRP[4]");
  type("q");
  key("F4");
  ASSERT_TRUE(pumpUntil([&] { return grid().isListShown(); }));
  key("Escape");
  ASSERT_TRUE(pumpUntil([&] { return !grid().isListShown(); }));
  EXPECT_TRUE(dialog_->IsShown());

  EXPECT_EQ(grid().valueText(position("BOR_EN")), "1: BOR Enable");
  EXPECT_TRUE(grid().isMarked(position("BOR_EN")));

  // No edit in progress: Escape closes the app (the cancel path).
  for (int i = 0; i < 3 && dialog_->IsShown(); ++i) key("Escape");
  EXPECT_TRUE(pumpUntil([&] { return !dialog_->IsShown(); })) << "Escape with no edit left the app open";
}

TEST_F(Gui, TheKeyboardGoesChooserGridSave) {
  focusDialog();
  EXPECT_EQ(wxWindow::FindFocus(), dialog_->chooser());
  key("Return");
  EXPECT_EQ(chooserCalls_, 0) << "Return on the chooser must not save";
  EXPECT_TRUE(dialog_->IsShown());

  // In the grid, the focus is seen: the first line, its group's title, is
  // selected and described; Down goes on to the first row.
  key("Tab");
  EXPECT_TRUE(grid().contains(wxWindow::FindFocus()));
  EXPECT_TRUE(pumpUntil([&] { return inner()->GetSelection() == grid().group(0); }))
      << "the grid took the keyboard with nothing selected";
  EXPECT_EQ(describedRow(), grid().group(0)->GetLabel().utf8_string());
  key("Down");
  EXPECT_EQ(inner()->GetSelection(), grid().item(0));
  EXPECT_EQ(describedRow(), grid().item(0)->GetLabel().utf8_string());
  EXPECT_FALSE(grid().isEditing());
  // Tab goes on into the selected row's editor, as after a click on a row,
  // and from there out of the grid.
  key("Tab");
  EXPECT_TRUE(grid().isEditing());
  key("Tab");
  EXPECT_EQ(wxWindow::FindFocus(), dialog_->saveButton());
  choice_ = COptionBytesDlg::SaveChoice{(dir_ / "by-return").string(), SaveType::Binary};
  key("Return");
  EXPECT_TRUE(pumpUntil([&] { return chooserCalls_ == 1; })) << "Return on Save must save";
  EXPECT_EQ(contents(dir_ / "by-return.bin").size(), 16u);

  // Round again: Save -> chooser, and back with Shift+Tab.
  key("Tab");
  EXPECT_EQ(wxWindow::FindFocus(), dialog_->chooser());
  key("Tab", {"shift"});
  EXPECT_EQ(wxWindow::FindFocus(), dialog_->saveButton());
}

// The choosers as specs: a real GTK chooser made and dropped unshown logs
// criticals when its folder is still loading (the smoke test shows both).
TEST_F(Gui, SaveStartsInTheFolderOfTheLastSave) {
  const std::string sub = (dir_ / "sub").string();
  const std::string types = "Bin File(*.bin)|*.bin|Hex File(*.hex)|*.hex";
  EXPECT_EQ(saveChooserSpec({sub, "opt.hex", SaveType::IntelHex}),
            (FileChooserSpec{"Save As", sub, "opt.hex", types, 1, wxFD_SAVE | wxFD_OVERWRITE_PROMPT}));
  EXPECT_EQ(saveChooserSpec({"", "", SaveType::Binary}).filterIndex, 0);
  EXPECT_EQ(openChooserSpec(sub),
            (FileChooserSpec{"Open", sub, "", "Option-byte files (*.bin;*.hex)|*.bin;*.hex|" + types, 0,
                             wxFD_OPEN | wxFD_FILE_MUST_EXIST}));

  fs::create_directories(dir_ / "sub");
  saveAs("missing/opt", SaveType::Binary);  // fails: the folder stays as it was
  saveAs("sub/one", SaveType::Binary);
  saveAs("two", SaveType::Binary);
  ASSERT_EQ(folders_.size(), 3u);
  EXPECT_EQ(folders_[0], "");
  EXPECT_EQ(folders_[1], "");
  EXPECT_EQ(folders_[2], (dir_ / "sub").string());
  EXPECT_EQ(dialog_->lastSaveFolder(), dir_.string());
}

// The full-width colon and parentheses of the value tables are drawn as
// glyphs in the grid's font. A missing glyph is drawn as a box with the
// character's code inside: far more ink than a colon's two dots.
TEST_F(Gui, FullWidthCharactersHaveGlyphs) {
  const wxFont font = inner()->GetFont();
  auto ink = [&](const wxString& text) {
    wxBitmap bitmap(200, 60);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(font);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(text, 10, 10);
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    int dark = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x)
        dark += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 384;
    return dark;
  };
  const int missing = ink(wxString::FromUTF8("\xF3\xB0\x80\x80"));  // U+F0000, in no font here
  const int asciiColon = ink(":");
  ASSERT_GT(missing, 4 * asciiColon) << "cannot tell a missing glyph from a colon";
  for (const char* text : {"\xEF\xBC\x9A", "\xEF\xBC\x88", "\xEF\xBC\x89"}) {  // U+FF1A U+FF08 U+FF09
    const int drawn = ink(wxString::FromUTF8(text));
    EXPECT_GT(drawn, 0) << text;
    EXPECT_LT(drawn, missing / 2) << text << " is drawn as a missing glyph";
  }
}

using namespace korvex;
using namespace korvex::test;

// After an edit is committed (by selecting another row, or by Save) the
// keyboard stays in the grid: arrows, Escape and Ctrl+S keep working.
TEST_F(Gui, TheKeyboardStaysInTheGridAfterAnEdit) {
  focusDialog();
  startEditing("WRP[6]");
  type("x");
  clickAt(nameCell("IWDG_SW"));
  EXPECT_TRUE(pumpUntil([] { return wxWindow::FindFocus() != nullptr; })) << "the click on a row lost the keyboard";
  EXPECT_TRUE(grid().contains(wxWindow::FindFocus()));
  EXPECT_EQ(grid().valueText(position("WRP[6]")), "x");

  startEditing("WRP[3]");
  type("y");
  choice_ = COptionBytesDlg::SaveChoice{(dir_ / "a").string(), SaveType::Binary};
  key("s", {"ctrl"});
  ASSERT_EQ(chooserCalls_, 1);
  EXPECT_TRUE(pumpUntil([] { return wxWindow::FindFocus() != nullptr; })) << "Save lost the keyboard";
  choice_ = COptionBytesDlg::SaveChoice{(dir_ / "b").string(), SaveType::Binary};
  key("s", {"ctrl"});
  EXPECT_EQ(chooserCalls_, 2) << "a second Ctrl+S did not save";
}

// Each sequence types into WRP[0..3] of KVX-B20 in turn, as a person does,
// then saves; the file must protect exactly the sectors the person typed
// into (an answer worked out from the keys, not read from the grid).
TEST_F(Gui, TheSameTextTypedIntoTheNextRowIsKept) {
  enum class Way {
    Keyboard,  // Return, text, Return, Down
    Mouse,     // click, Ctrl+A, text, click another row's name
    Paste,     // click, Ctrl+A, Ctrl+V of the text, Return
  };
  struct Case {
    const char* what;
    std::vector<std::string> texts;  // into WRP[0], WRP[1], ...
    Way way;
  };
  const Case cases[] = {
      {"the same digit, keyboard", {"0", "0", "0", "0"}, Way::Keyboard},
      {"the same word, keyboard", {"x", "x", "x"}, Way::Keyboard},
      {"the same digit, mouse", {"0", "0", "0"}, Way::Mouse},
      {"different texts, mouse", {"0", "1", "zzz", "zzz"}, Way::Mouse},
      {"the same text, pasted", {"0", "0", "0"}, Way::Paste},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialog_->Destroy();
    settle();
    openDialog();
    focusDialog();
    if (c.way == Way::Keyboard) {
      key("Tab");  // the first group title
      ASSERT_TRUE(pumpUntil([&] { return inner()->GetSelection() == grid().group(0); }));
      for (int i = 0; i < 12; ++i) key("Down");  // down to WRP[0]
      ASSERT_EQ(inner()->GetSelection(), grid().item(position("WRP[0]")));
    }
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      const std::string row = "WRP[" + std::to_string(i) + "]";
      switch (c.way) {
        case Way::Keyboard:
          key("Return");
          type(c.texts[i]);
          key("Return");
          key("Down");
          break;
        case Way::Mouse:
          startEditing(row);
          typeOver(c.texts[i]);
          clickAt(nameCell("WRP[" + std::to_string(i + 4) + "]"));
          break;
        case Way::Paste: {
          pasteInto(row, c.texts[i]);
          key("Return");
          break;
        }
      }
    }
    const std::string name = "same" + std::to_string(++n);
    clickSave(name, SaveType::Binary);
    unsigned protectedBits = (1u << c.texts.size()) - 1;  // every row typed into is protected
    const unsigned low = ~protectedBits & 0xFF;
    EXPECT_EQ(wrpBytes(contents(dir_ / (name + ".bin"))),
              rawBytes({static_cast<std::uint8_t>(low), 0xFF, static_cast<std::uint8_t>(~low & 0xFF), 0x00}));
    for (std::size_t i = 0; i < c.texts.size(); ++i)
      EXPECT_EQ(grid().valueText(position("WRP[" + std::to_string(i) + "]")), c.texts[i]) << i;
  }
}

// An emptied write-protection cell is typed text like any other: it
// protects its sector, and the row is bold.
TEST_F(Gui, AnEmptiedWriteProtectionCellProtects) {
  focusDialog();
  startEditing("WRP[1]");
  key("a", {"ctrl"});
  key("BackSpace");
  key("Return");
  ASSERT_TRUE(pumpUntil([&] { return !grid().isEditing(); }));
  EXPECT_EQ(grid().valueText(position("WRP[1]")), "");
  EXPECT_TRUE(grid().isMarked(position("WRP[1]")));
  clickSave("empty", SaveType::Binary);
  EXPECT_EQ(wrpBytes(contents(dir_ / "empty.bin")), rawBytes({0xFD, 0xFF, 0x02, 0x00}));
}

// Return ends an edit on both kinds of row; the Escape after it never
// closes the app: a second one does.
// Closing with changes not saved asks first, whether Escape or the close
// box closes: Cancel keeps the app and the changes, Save saves them (and a
// Save not made keeps the app), Discard closes. Without changes, or after
// they were saved, nothing is asked.
TEST_F(Gui, ClosingWithChangesNotSavedAsksFirst) {
  focusDialog();
  // Text typed and not yet taken is a change too.
  startEditing("WRP[2]");
  typeOver("0");
  closeAnswer_ = CloseChoice::Cancel;
  dialog_->Close();
  EXPECT_EQ(closeQuestions_.size(), 1u) << "closing with typed text in an editor asked nothing";
  EXPECT_TRUE(dialog_->IsShown());
  key("Escape");
  struct Case {
    const char* what;
    CloseChoice answer;
    bool saveChosen;  // the Save chooser answers with a file
    bool closes;
  };
  const Case cases[] = {
      {"Cancel", CloseChoice::Cancel, false, false},
      {"Save, then no file chosen", CloseChoice::Save, false, false},
      {"Save", CloseChoice::Save, true, true},
      {"Discard", CloseChoice::Discard, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!dialog_) openDialog();
    focusDialog();
    closeQuestions_.clear();
    startEditing("WRP[2]");
    typeOver("0");
    closeAnswer_ = c.answer;
    const std::string name = "closed" + std::to_string(n++);
    choice_ = c.saveChosen ? std::optional(COptionBytesDlg::SaveChoice{(dir_ / name).string(), SaveType::Binary})
                           : std::nullopt;
    key("Escape");  // ends the edit, the text dropped: nothing changed, nothing asked
    EXPECT_TRUE(dialog_->IsShown());
    EXPECT_TRUE(closeQuestions_.empty());
    startEditing("WRP[2]");
    typeOver("0");
    key("Return");
    ASSERT_TRUE(pumpUntil([&] { return !grid().isEditing(); }));
    key("Escape");  // right after the Return: ends nothing more
    key("Escape");
    ASSERT_TRUE(pumpUntil([&] { return !closeQuestions_.empty(); })) << "closing with a change asked nothing";
    const std::string asked =
        "1 row has changed since the option bytes were last opened or saved. Save the changes before closing?\n\n";
    EXPECT_EQ(closeQuestions_.front().substr(0, asked.size()), asked);
    if (!c.closes) {
      settle();
      EXPECT_TRUE(dialog_->IsShown());
      EXPECT_EQ(grid().valueText(position("WRP[2]")), "0");
      // The close box asks the same.
      closeQuestions_.clear();
      dialog_->Close();
      EXPECT_EQ(closeQuestions_.size(), 1u);
      EXPECT_TRUE(dialog_->IsShown());
      continue;
    }
    EXPECT_TRUE(pumpUntil([&] { return !dialog_->IsShown(); }));
    if (c.saveChosen) {
      // Sector 2 protected: bytes 12..15 FB FF 04 00.
      EXPECT_EQ(wrpBytes(contents(dir_ / (name + ".bin"))), rawBytes({0xFB, 0xFF, 0x04, 0x00}));
    }
    dialog_->Destroy();
    dialog_ = nullptr;
    pump(20);
  }
  // Saved, then closed: nothing to ask.
  openDialog();
  focusDialog();
  closeQuestions_.clear();
  startEditing("WRP[5]");
  typeOver("0");
  key("Return");
  clickSave("before-close", SaveType::Binary);
  dialog_->Close();
  EXPECT_TRUE(closeQuestions_.empty());
  EXPECT_TRUE(pumpUntil([&] { return !dialog_->IsShown(); }));
}

// Ctrl+Z undoes the person's changes to the rows one at a time, newest
// first, and Ctrl+Y or Ctrl+Shift+Z redoes them; the saved bytes follow
// what is shown. Ctrl+C copies the selected row as korvex-ob --set takes
// it. In a row's editor these keys are the editor's own.
TEST_F(Gui, UndoRedoAndCopyOnTheRows) {
  focusDialog();
  clickAt(nameCell("BOR_EN"));
  key("F4");
  ASSERT_TRUE(pumpUntil([&] { return grid().isListShown(); }));
  key("Down");
  key("Return");
  ASSERT_TRUE(pumpUntil([&] { return !grid().isEditing() && !grid().isListShown(); }));
  startEditing("WRP[4]");
  typeOver("0");
  key("Return");
  ASSERT_TRUE(pumpUntil([&] { return !grid().isEditing(); }));
  const std::string enabled = "1: BOR Enable", disabled = "0: BOR Disable";
  const std::string wrpDefault = "1: No Write Protection";
  struct Step {
    const char* keys;
    std::initializer_list<const char*> modifiers;
    std::string borEn, wrp4;
  };
  const Step steps[] = {
      {"z", {"ctrl"}, enabled, wrpDefault},    // the typed WRP[4] undone first
      {"z", {"ctrl"}, disabled, wrpDefault},   // then BOR_EN
      {"z", {"ctrl"}, disabled, wrpDefault},   // nothing more to undo
      {"y", {"ctrl"}, enabled, wrpDefault},    // redone in order
      {"z", {"ctrl", "shift"}, enabled, "0"},  // the other redo key
      {"y", {"ctrl"}, enabled, "0"},           // nothing more to redo
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.keys) + " -> " + step.borEn + ", " + step.wrp4);
    key(step.keys, step.modifiers);
    EXPECT_TRUE(pumpUntil([&] {
      return grid().valueText(position("BOR_EN")) == step.borEn && grid().valueText(position("WRP[4]")) == step.wrp4;
    }));
    EXPECT_EQ(grid().isMarked(position("BOR_EN")), step.borEn == enabled);
    EXPECT_EQ(grid().isMarked(position("WRP[4]")), step.wrp4 != wrpDefault);
  }
  key("z", {"ctrl"});  // WRP[4] back to unprotected; BOR_EN stays enabled
  clickSave("undone", SaveType::Binary);
  EXPECT_EQ(wrpBytes(contents(dir_ / "undone.bin")), rawBytes({0xFF, 0xFF, 0x00, 0x00}));
  expectFileShowsTheGrid((dir_ / "undone.bin").string());

  // Ctrl+C on a row: its setting, as the file holds it.
  clickAt(nameCell("BOR_EN"));
  ASSERT_TRUE(pumpUntil([&] { return grid().hasKeyboard() && !grid().isEditing(); }));
  if (wxTheClipboard->Open()) {
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
  }
  key("c", {"ctrl"});
  std::string copied;
  ASSERT_TRUE(pumpUntil([&] {
    if (!wxTheClipboard->Open()) return false;
    wxTextDataObject text;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) wxTheClipboard->GetData(text);
    wxTheClipboard->Close();
    copied = text.GetText().utf8_string();
    return !copied.empty();
  })) << "Ctrl+C put nothing on the clipboard";
  EXPECT_EQ(copied, "BOR_EN=1");
  // korvex-ob takes it back to the same bytes (the saved file differs from
  // the defaults in BOR_EN alone).
  const std::string written = (dir_ / "from-copy.bin").string();
  ASSERT_EQ(
      std::system(("'" KORVEX_OB "' write KVX-B20 -o '" + written + "' --set '" + copied + "' >/dev/null").c_str()), 0);
  EXPECT_EQ(contents(dir_ / "from-copy.bin"), contents(dir_ / "undone.bin"));
}

// Return ends an edit the same way on every kind of row: the value is
// taken and Up and Down move between rows again. (A choice row's editor
// kept the keys, and the next Down, meant for the next row, stepped the
// value just taken.) The saved bytes are worked out from the keys.
TEST_F(Gui, ReturnGivesTheKeysBackToTheRowsOnEveryKindOfRow) {
  focusDialog();
  struct Step {
    const char* what;
    std::function<void()> edit;
  };
  // Each edit ends with Return on its row; Down must then select the row below.
  const Step steps[] = {
      {"BOR_EN picked from its open list",
       [&] {
         clickAt(nameCell("BOR_EN"));
         key("F4");
         ASSERT_TRUE(pumpUntil([&] { return grid().isListShown(); }));
         key("Down");
       }},
      {"BOR_LEV stepped in its editor",
       [&] {
         clickAt(nameCell("BOR_LEV"));
         key("Return");
         ASSERT_TRUE(pumpUntil([&] { return grid().isEditing(); }));
         key("Up");
       }},
      {"WRP[1] typed", [&] { startEditing("WRP[1]"), typeOver("0: write protection"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.edit();
    wxPGProperty* edited = inner()->GetSelection();
    ASSERT_NE(edited, nullptr);
    key("Return");
    ASSERT_TRUE(pumpUntil([&] { return !grid().isEditing() && !grid().isListShown(); }))
        << "Return left the editor with the keys";
    const std::string taken = edited->GetValueAsString().utf8_string();
    key("Down");
    EXPECT_TRUE(pumpUntil([&] { return inner()->GetSelection() != edited; })) << "Down did not move to the next row";
    EXPECT_EQ(edited->GetValueAsString().utf8_string(), taken) << "Down changed the value just taken";
  }
  clickSave("returned", SaveType::Binary);
  // What the keys meant: BOR_EN one down from Disable, BOR_LEV one up from
  // 111, WRP[1] protected; every other field as it was.
  const McuEntry& model = McuCatalogue::entry(kDefaultModelRow);
  ops::LoadedImage saved, defaults;
  ASSERT_TRUE(loadSaved((dir_ / "returned.bin").string(), model, saved));
  defaults.image.reset(model.family);
  const auto fields = [&](const OptionByteImage& image) {
    std::map<std::string, std::string> values;
    for (const auto& g : build(*findFamily(model.family), image))
      for (const auto& f : g.fields) values[f.name] = f.value;
    return values;
  };
  std::map<std::string, std::string> meant = fields(defaults.image);
  meant["BOR_EN"] = "1: BOR Enable";
  meant["BOR_LEV"] = "110 : rise threshold is 3.0V, descent threshold is 2.9V";
  meant["WRP[1]"] = "0: Write Protection";
  EXPECT_EQ(fields(saved.image), meant);
}

TEST_F(Gui, EscapeAfterReturnKeepsTheAppOnEveryKindOfRow) {
  focusDialog();
  startEditing("WRP[0]");
  typeOver("X");
  key("Return");
  key("Escape");
  EXPECT_TRUE(dialog_->IsShown()) << "Escape after a typed value closed the app";
  EXPECT_EQ(grid().valueText(position("WRP[0]")), "X");
  key("Escape");
  EXPECT_TRUE(pumpUntil([&] { return !dialog_->IsShown(); })) << "the second Escape left the app open";
}

using namespace korvex;
using namespace korvex::test;

// The wheel scrolls; it never changes a value. Over an open row editor (a
// list row and a typed row) real wheel turns scroll the rows and leave the
// value as it was, and Save writes the defaults.
TEST_F(Gui, AWheelTurnOverAnOpenRowEditorChangesNoValue) {
  // Counting the turns that reach the editor (before anything else sees
  // them) proves that they arrived.
  struct Count : wxEventFilter {
    wxPropertyGrid* grid;
    int arrived = 0;
    explicit Count(wxPropertyGrid* g) : grid(g) { wxEvtHandler::AddFilter(this); }
    ~Count() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
      const auto* target = wxDynamicCast(event.GetEventObject(), wxWindow);
      const wxWindow* editor = grid->GetEditorControl();
      if (event.GetEventType() == wxEVT_MOUSEWHEEL && editor && target &&
          (target == editor || target->GetParent() == editor))
        ++arrived;
      return Event_Skip;
    }
  } count(inner());
  focusDialog();
  // One notch at a time: the rows move, and the next notch would land on
  // another row. Down from the top for a list row and a typed row, up from
  // the bottom.
  const struct {
    const char* row;
    int notch;
  } turns[] = {{"RDP", 1}, {"BOR_LEV", 1}, {"WRP[3]", 1}, {"WRP[15]", -1}, {"WRP[14]", -1}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.row);
    const std::string before = grid().valueText(position(t.row));
    // GTK moves the editor at its frame clock's ticks: a turn right after a
    // scroll can land on the row about to be drawn there instead. So the
    // outcome is checked and the turn made again, as a person would.
    int top = 0;
    bool reached = false;
    for (int attempt = 0; attempt < 4 && !reached; ++attempt) {
      inner()->Scroll(0, t.notch > 0 ? 0 : inner()->GetVirtualSize().y);
      settle();
      startEditing(t.row);
      ASSERT_FALSE(grid().isListShown());
      top = inner()->GetViewStart().y;
      const int expected = count.arrived + 1;
      const wxPoint at = valueCell(t.row);
      ASSERT_TRUE(turnWheel(at.x, at.y, t.notch));
      reached = pumpUntil([&] { return count.arrived >= expected; }, 1000);
    }
    ASSERT_TRUE(reached) << "no turn reached the editor in four tries";
    // The rows scrolled: down from the top, up from the bottom.
    EXPECT_TRUE(pumpUntil([&] {
      return t.notch > 0 ? inner()->GetViewStart().y > top : inner()->GetViewStart().y < top;
    })) << "the rows did not scroll: view start "
        << inner()->GetViewStart().y << ", was " << top;
    settle();
    EXPECT_EQ(grid().valueText(position(t.row)), before);
    EXPECT_FALSE(grid().isMarked(position(t.row)));
    key("Escape");
  }
  clickSave("wheel", SaveType::Binary);
  OptionByteImage defaults;
  defaults.reset(0x440);
  EXPECT_EQ(contents(dir_ / "wheel.bin"), std::string(defaults.bytes.begin(), defaults.bytes.begin() + 16));
}

using namespace korvex;
using namespace korvex::test;

// A model chosen by the keyboard keeps the keyboard on the chooser: Down,
// then Down again, moves two models on, and the grid gets no key.
TEST_F(Gui, ModelsChosenByKeysKeepTheKeysOnTheChooser) {
  focusDialog();
  ASSERT_EQ(wxWindow::FindFocus(), dialog_->chooser());
  const int first = dialog_->chooser()->GetSelection();
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    key("Down");
    ASSERT_TRUE(pumpUntil([&] { return dialog_->chooser()->GetSelection() == first + step; }))
        << "the model is " << dialog_->chooser()->GetStringSelection().utf8_string();
    settle();
    EXPECT_EQ(dialog_->family(), McuCatalogue::entry(static_cast<std::size_t>(first + step)).family);
    EXPECT_EQ(wxWindow::FindFocus(), dialog_->chooser());
    EXPECT_FALSE(inner()->GetSelection()) << "a grid row was selected by the keys meant for the chooser";
  }
  key("Up");
  EXPECT_TRUE(pumpUntil([&] { return dialog_->chooser()->GetSelection() == first + 2; }));
}

// The grid follows the chooser however its model changed: a change the
// toolkit tells nothing of (wine's closed list box sends no event for
// Down) is taken at the next key let go on the chooser; keys on the
// chooser that change no model keep every edit.
TEST_F(Gui, TheGridFollowsTheChooserHoweverItsModelChanged) {
  focusDialog();
  startEditing("WRP[0]");
  typeOver("0");
  key("Return");
  ASSERT_TRUE(pumpUntil([&] { return !grid().isEditing(); }));
  dialog_->chooser()->SetFocus();
  key("Shift_L");
  key("Tab");
  EXPECT_TRUE(grid().isMarked(position("WRP[0]"))) << "keys over the chooser dropped an edit";
  EXPECT_EQ(dialog_->family(), McuCatalogue::entry(kDefaultModelRow).family);

  // Another model, shown by the chooser without the toolkit's event.
  const std::size_t other = McuCatalogue::findByName("KVX-B30").value();
  dialog_->chooser()->SetFocus();
  dialog_->chooser()->SetSelection(static_cast<int>(other));
  key("Shift_L");
  ASSERT_TRUE(pumpUntil([&] { return dialog_->family() == McuCatalogue::entry(other).family; }))
      << "the grid kept the rows of " << dialog_->family();
  clickSave("followed", SaveType::Binary);
  EXPECT_EQ(contents(dir_ / "followed.bin").size(), familyOf(McuCatalogue::entry(other)).length);
  expectFileShowsTheGrid((dir_ / "followed.bin").string());
}

using namespace korvex;
using namespace korvex::test;

// Typed text with a character the cell would not show (a pasted line
// break, a no-break space) is not taken: the person is told which and
// where, and the row keeps its value; Save with such text still in the
// editor says so and writes nothing.
TEST_F(Gui, TypedTextWithAHiddenCharacterIsRefusedAndSaysWhy) {
  focusDialog();
  struct Case {
    const char* row;
    std::string text;
    std::string hidden;
  };
  const Case cases[] = {
      {"WRP[3]", "1: No Write Protection\n", "a line break (U+000A) at character 23"},
      {"WRP[4]", "1: No\xc2\xa0Write Protection", "a no-break space (U+00A0) at character 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const std::string before = grid().valueText(position(c.row));
    pasteInto(c.row, c.text);
    const std::size_t told = errors_.size();
    key("Return");
    ASSERT_TRUE(pumpUntil([&] { return errors_.size() > told; })) << "nothing was said";
    EXPECT_EQ(errors_.back(), "The text typed for " + std::string(c.row) + " was not taken: it holds " + c.hidden +
                                  ", which the cell would not show.\n\nAny text but \"1: No Write Protection\" "
                                  "protects the sector. Type the text again, or pick an entry from the list.");
    EXPECT_EQ(grid().valueText(position(c.row)), before);
    EXPECT_FALSE(grid().isMarked(position(c.row)));
    // Save with the text still in the editor: told again, nothing written.
    pasteInto(c.row, c.text);
    choice_ = COptionBytesDlg::SaveChoice{(dir_ / "hidden").string(), SaveType::Binary};
    const int calls = chooserCalls_;
    dialog_->save();
    EXPECT_TRUE(pumpUntil([&] { return errors_.size() > told + 1; })) << "Save did not say why it stopped";
    EXPECT_EQ(errors_.back(), errors_[told]);
    EXPECT_EQ(chooserCalls_, calls);
    EXPECT_FALSE(fs::exists(dir_ / "hidden.bin"));
    EXPECT_EQ(grid().valueText(position(c.row)), before);
    key("Escape");
  }
  // Mended, the text is taken and saved.
  pasteInto("WRP[3]", "1: No Write Protection");
  key("Return");
  ASSERT_TRUE(pumpUntil([&] { return !grid().isEditing(); }));
  clickSave("mended", SaveType::Binary);
  EXPECT_EQ(wrpBytes(contents(dir_ / "mended.bin")), rawBytes({0xFF, 0xFF, 0x00, 0x00}));
}

using namespace korvex;
using namespace korvex::test;

// A group folded away by its button takes its rows out of the description
// box too; unfolded, a click describes the row clicked again.
TEST_F(Gui, AFoldedGroupLeavesNoHiddenRowDescribed) {
  focusDialog();
  const std::string row = grid().item(0)->GetLabel().utf8_string();
  clickAt(nameCell(row));
  ASSERT_EQ(describedRow(), row);
  wxPropertyCategory* group = grid().group(0);
  const auto button = [&] {
    const wxRect rect = inner()->GetPropertyRect(group, group);
    return inner()->ClientToScreen(
        inner()->CalcScrolledPosition(wxPoint(inner()->GetMarginWidth() / 2, rect.y + rect.height / 2)));
  };
  clickAt(button());
  ASSERT_TRUE(pumpUntil([&] { return !group->IsExpanded(); })) << "the group's button did not fold it";
  EXPECT_EQ(describedRow(), "") << "a hidden row is still described; selected: "
                                << (inner()->GetSelection() ? inner()->GetSelection()->GetLabel().utf8_string()
                                                            : "none");
  clickAt(button());
  ASSERT_TRUE(pumpUntil([&] { return group->IsExpanded(); }));
  clickAt(nameCell(row));
  EXPECT_EQ(describedRow(), row);
}

using namespace korvex;
using namespace korvex::test;

// Ctrl+Z in a typed row's editor steps back one change at a time, Ctrl+Y
// and Ctrl+Shift+Z forward; undone to its first text, Return leaves the
// row as it was.
TEST_F(Gui, UndoInTheTypedRowEditorStepsBackAndForth) {
  focusDialog();
  const std::string before = grid().valueText(position("WRP[5]"));
  startEditing("WRP[5]");
  type("ab");
  ASSERT_EQ(editorText(), "ab");
  struct Step {
    const char* key;
    std::initializer_list<const char*> modifiers;
    std::string text;
  };
  const Step steps[] = {
      {"z", {"ctrl"}, "a"},           {"z", {"ctrl"}, before}, {"z", {"ctrl"}, before}, {"y", {"ctrl"}, "a"},
      {"z", {"ctrl", "shift"}, "ab"}, {"y", {"ctrl"}, "ab"},   {"z", {"ctrl"}, "a"},    {"z", {"ctrl"}, before},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(++n);
    key(s.key, s.modifiers);
    EXPECT_TRUE(pumpUntil([&] { return editorText() == s.text; }))
        << "the editor shows '" << editorText().value_or("<no editor>") << "'";
  }
  key("Return");
  ASSERT_TRUE(pumpUntil([&] { return !grid().isEditing(); }));
  EXPECT_EQ(grid().valueText(position("WRP[5]")), before);
  EXPECT_FALSE(grid().isMarked(position("WRP[5]")));
  // A change after an undo starts a new history: what was undone is gone.
  startEditing("WRP[5]");
  typeOver("x");
  key("z", {"ctrl"});
  key("y", {"ctrl"});
  EXPECT_TRUE(pumpUntil([&] { return editorText() == "x"; }))
      << "the editor shows '" << editorText().value_or("<no editor>") << "'";
  key("Return");
  EXPECT_TRUE(pumpUntil([&] { return grid().valueText(position("WRP[5]")) == "x"; }));
}

}  // namespace
