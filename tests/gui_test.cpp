/*
 * Drives a live option byte dialog and checks what a user would meet: texts in the grid, marks,
 * questions, error messages, files on disk and pixels on the screen. The tests act through the Gui
 * fixture, where chooseModel, pick and saveAs work the dialog, and then read the outcome from
 * grid(), questions_, errors_ and dir_. choice_ and answer_ stand in for the user's replies, so
 * they must be set before the save that reads them. Input sent through the X server arrives later,
 * so tests that use it pump events until the effect shows.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/propgrid/props.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "korvex_version.h"
#include "model/catalogue.h"
#include "model/fields.h"
#include "output/file_output.h"
#include "tests/gui_fixture.h"
#include "tests/test_util.h"
#include "tests/x11_input.h"
#include "ui/about_dialog.h"
#include "ui/options_dialog.h"

namespace {

using namespace korvex;
namespace fs = std::filesystem;
using test::Gui;
using test::pump;
using test::pumpUntil;

using test::rawBytes;

TEST_F(Gui, StartsOnTheDefaultModelWithItsDefaults) {
  EXPECT_EQ(dialog_->GetTitle(), "KorvexOptionBytesConfig V" KORVEX_VERSION);
  ASSERT_EQ(dialog_->chooser()->GetCount(), 21u);
  for (std::size_t row = 0; row < 21; ++row)
    EXPECT_EQ(dialog_->chooser()->GetString(row).utf8_string(), McuCatalogue::entry(row).name);
  EXPECT_EQ(dialog_->chooser()->GetSelection(), 9);
  EXPECT_EQ(dialog_->family(), 0x440);
  ASSERT_EQ(grid().fieldCount(), 25u);
  // The default SDK area starts above its end: start code 31 times 0x800 gives 0xF800, while end
  // code 0 gives 0x7FF. That is the expected default of this family, not a mix-up of the two rows.
  std::vector<std::string> expected{"0xAA: level 0, read protection inactive",
                                    "0: BOR Disable",
                                    "111 : rise threshold is 3.2V, descent threshold is 3.1V",
                                    "1: software watchdog",
                                    "1: software watchdog",
                                    "0: RST",
                                    "1: boot from SYSTEM when BOOT0=1",
                                    "0x0000F800",
                                    "0x000007FF"};
  // Nine texts are listed above; resize fills entries 9 to 24 with the write-protection text, one
  // for each of the 16 WRP rows.
  expected.resize(25, "1: No Write Protection");
  EXPECT_EQ(grid().valueTexts(), expected);
  EXPECT_FALSE(anyMarked());
  EXPECT_EQ(grid().control()->GetGrid()->GetSelection(), nullptr);
}

TEST_F(Gui, AModelChangeShowsThatFamilysDefaults) {
  struct Case {
    std::size_t row;
    FamilyCode family;
    std::size_t rows;
    std::size_t groups;
    const char* first;
  };
  // Consecutive cases have different families, so every step has to rebuild the rows. Only 0x064
  // starts with BOR_EN, because that family has no RDP field. The last case returns to 0x440,
  // which shows that its layout survives a trip through the others.
  const Case cases[] = {
      {2, 0x064, 14, 4, "0: BOR Disable"},
      {20, 0x068, 19, 4, "0xAA: level 0, read protection inactive"},
      {14, 0x413, 16, 2, "0xAA: level 0, read protection inactive"},
      {10, 0x444, 26, 3, "0xAA: level 0, read protection inactive"},
      {11, 0x448, 26, 3, "0xAA: level 0, read protection inactive"},
      {0, 0x440, 25, 3, "0xAA: level 0, read protection inactive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    chooseModel(c.row);
    EXPECT_EQ(dialog_->family(), c.family);
    ASSERT_EQ(grid().fieldCount(), c.rows);
    EXPECT_EQ(grid().groupCount(), c.groups);
    EXPECT_EQ(grid().valueText(0), c.first);
    EXPECT_EQ(grid().group(c.groups - 1)->GetLabel(), "Option byte for Flash WRP address");
    EXPECT_FALSE(anyMarked());
  }
}

// Rows 9 and 0 share family 0x440, so the layout stays the same and only the values can tell
// whether the grid was reset. A shortcut that skips the rebuild for an unchanged family would
// leave the BOR edit in place and fail here.
TEST_F(Gui, ChoosingAModelOfTheSameFamilyDropsTheEdits) {
  pick("BOR_EN", "1: BOR Enable");
  EXPECT_EQ(grid().valueText(1), "1: BOR Enable");
  chooseModel(0);  // KVX-A10, also 0x440
  EXPECT_EQ(grid().valueText(1), "0: BOR Disable");
  EXPECT_FALSE(anyMarked());
}

TEST_F(Gui, AWheelTurnOverTheChooserChangesNothing) {
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  // One notch is 120 units, and the minus sign turns it towards the user. This first event is
  // handed straight to the window, without the X server.
  wheel.m_wheelRotation = -120;
  wheel.m_wheelDelta = 120;
  wheel.SetEventObject(dialog_->chooser());
  dialog_->chooser()->ProcessWindowEvent(wheel);
  test::settle();
  EXPECT_EQ(dialog_->chooser()->GetSelection(), 9);

  // A real wheel turn from the X server, over the chooser. Counting the
  // turns that reach it proves that they arrived (a later binding runs first).
  int arrived = 0;
  // Skip passes the event on to the handlers bound earlier. Without it this counter would swallow
  // each turn, and the selection would stay put whatever the dialog itself does with the wheel.
  dialog_->chooser()->Bind(wxEVT_MOUSEWHEEL, [&](wxMouseEvent& event) {
    ++arrived;
    event.Skip();
  });
  const wxPoint at = dialog_->chooser()->GetScreenPosition() + wxPoint(10, 8);
  ASSERT_TRUE(test::turnWheel(at.x, at.y, 3));
  EXPECT_TRUE(pumpUntil([&] { return arrived >= 3; })) << arrived << " of 3 turns arrived";
  test::settle();
  EXPECT_EQ(dialog_->chooser()->GetSelection(), 9);
  // The second turn goes the other way. Row 9 has rows on both sides, so a selection that followed
  // the wheel would move in either direction. The counter is not reset, hence 3 + 2 = 5 below.
  ASSERT_TRUE(test::turnWheel(at.x, at.y, -2));
  EXPECT_TRUE(pumpUntil([&] { return arrived >= 5; })) << arrived << " of 5 turns arrived";
  test::settle();
  EXPECT_EQ(dialog_->chooser()->GetSelection(), 9);
  EXPECT_EQ(dialog_->family(), 0x440);
}

// Marks compare the present text with the text the row was built with, so picking the old value
// again clears them. A group stays marked as long as one of its rows differs, which is why two
// rows of group 0 are changed and then restored one by one.
TEST_F(Gui, AChangedRowAndItsGroupAreMarkedUntilTheValueComesBack) {
  pick("BOR_LEV", "000: rise threshold is 1.8V, descent threshold is 1.7V");
  pick("IWDG_SW", "0: hardware watchdog");
  EXPECT_TRUE(grid().isMarked(position("BOR_LEV")));
  EXPECT_TRUE(grid().isGroupMarked(0));
  EXPECT_FALSE(grid().isGroupMarked(1));
  pick("BOR_LEV", "111 : rise threshold is 3.2V, descent threshold is 3.1V");
  EXPECT_FALSE(grid().isMarked(position("BOR_LEV")));
  EXPECT_TRUE(grid().isGroupMarked(0));  // IWDG_SW is still changed
  pick("IWDG_SW", "1: software watchdog");
  EXPECT_FALSE(anyMarked());
}

TEST_F(Gui, OnlyWriteProtectionRowsTakeTypedText) {
  for (std::size_t i = 0; i < grid().fieldCount(); ++i) {
    const std::string name = grid().item(i)->GetName().utf8_string();
    // wxPGComboBoxEditor derives from the plain choice editor, so the cast fails for a row that
    // only offers a drop-down list and succeeds for one that also takes typed text.
    const bool typeable = dynamic_cast<const wxPGComboBoxEditor*>(grid().item(i)->GetEditorClass()) != nullptr;
    EXPECT_EQ(typeable, name.rfind("WRP[", 0) == 0) << name;
  }
  pick("WRP[3]", "1: no write protection");
  EXPECT_EQ(grid().valueText(position("WRP[3]")), "1: no write protection");
  EXPECT_TRUE(grid().isMarked(position("WRP[3]")));
  saveAs("typed", SaveType::Binary);
  // Text that is not exactly "1: No Write Protection" counts as protected. WRP[3] is bit 3 of byte
  // 12, so 0xFF becomes 0xF7, and byte 14 holds the complement 0x08.
  EXPECT_EQ(contents(dir_ / "typed.bin").substr(12, 4), rawBytes({0xF7, 0xFF, 0x08, 0x00}));
}

TEST_F(Gui, SaveWritesTheExactBytesAndKeepsTheGrid) {
  struct Case {
    std::size_t row;
    std::vector<std::pair<std::string, std::string>> picks;
    SaveType type;
    std::string name;
    std::string file;
    std::string contents;
  };
  // The hex case splits base 0x1FFF0E80 into an address record for 0x1FFF and a data record at
  // 0x0E80, with CR LF line ends. The names cover the extension rules: "b20" gains one, "OPT.BIN"
  // ends up in lower case without a second one, and "g10.hex" saved as binary keeps its ending and
  // gains ".bin".
  const Case cases[] = {
      {9,
       {},
       SaveType::IntelHex,
       "b20",
       "b20.hex",
       ":020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n:00000001FF\r\n"},
      {9,
       {{"RDP", "0x55: level 1, read protection active"}, {"WRP[0]", "0: Write Protection"}},
       SaveType::Binary,
       "OPT.BIN",
       "opt.bin",
       rawBytes({0x55, 0xBE, 0xAA, 0x41, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x01, 0})},
      {13,
       {{"NRST_MODE", "1: GPIO"}},
       SaveType::Binary,
       "b32",
       "b32.bin",
       rawBytes({0xAA, 0xF8, 0x55, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0,    0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0xFF, 0xFF, 0xFF, 0xFF})},
      {20,
       {{"SWD_MODE", "11：SWCLK(PF3), SWDIO(PA13)"}},
       SaveType::Binary,
       "g10.hex",
       "g10.hex.bin",
       rawBytes({0xAA, 0x90, 0x55, 0x6F, 0x0F, 0, 0xF0, 0xFF, 0, 0x03, 0xFF, 0xFC, 0xFF, 0, 0, 0xFF})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Row 9 is selected at the start, so the first two cases run without a model change. The
    // second still begins from defaults because the first picks nothing; a case with picks
    // followed by one of the same row would inherit them.
    if (dialog_->chooser()->GetSelection() != static_cast<int>(c.row)) chooseModel(c.row);
    for (const auto& [field, option] : c.picks) pick(field, option);
    const auto before = grid().valueTexts();
    saveAs(c.name, c.type);
    EXPECT_EQ(contents(dir_ / c.file), c.contents);
    EXPECT_EQ(grid().valueTexts(), before);
    // Saving does not make the saved values the new baseline: edited rows stay marked afterwards.
    EXPECT_EQ(anyMarked(), !c.picks.empty());
    EXPECT_TRUE(errors_.empty());
  }
}

TEST_F(Gui, CancelWritesNothing) {
  // An empty choice_ plays the part of a cancelled file chooser. The call count below shows that
  // save() got as far as asking, so the empty directory is not due to an earlier exit.
  choice_.reset();
  dialog_->save();
  EXPECT_EQ(chooserCalls_, 1);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Gui, AsksBeforeReplacingAFileTheDialogDidNotName) {
  std::ofstream(dir_ / "opt.bin") << "keep me";
  answer_ = false;
  saveAs("opt", SaveType::Binary);  // the dialog confirmed "opt", the file is "opt.bin"
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "'" + (dir_ / "opt.bin").string() + "' already exists.\nDo you want to replace it?");
  EXPECT_EQ(contents(dir_ / "opt.bin"), "keep me");
  answer_ = true;
  saveAs("opt", SaveType::Binary);
  EXPECT_EQ(contents(dir_ / "opt.bin").size(), 16u);
  saveAs("opt.bin", SaveType::Binary);  // the name the dialog confirmed: no second question
  // The refused save and the accepted one asked once each. The third adds no question, because the
  // name given already is the name of the file written.
  EXPECT_EQ(questions_.size(), 2u);
}

TEST_F(Gui, AFailedSaveSaysWhyAndKeepsTheOldFile) {
  // The directory "missing" does not exist, so creating the file fails. The message must carry the
  // full path with the added extension and the system's own reason.
  saveAs("missing/opt", SaveType::Binary);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "The option bytes were not saved.\n\ncannot create '" + (dir_ / "missing/opt.bin").string() +
                            "': No such file or directory");

  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  // Mounting needs privileges that an ordinary test run may lack. A skip here comes after the
  // missing-directory half has already been checked.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  mounted_ = small;
  std::ofstream(small / "opt.hex") << "old";
  std::ofstream(small / "filler", std::ios::binary) << std::string(4096 - 3, 'x');  // the disk is now full
  // "opt.hex" exists and was not the name given, so this save also meets the replace question and
  // relies on answer_ being yes. Only then does it reach the full disk.
  saveAs("small/opt", SaveType::IntelHex);
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_NE(errors_[1].find("No space left on device"), std::string::npos) << errors_[1];
  // The old text must survive a write that fails for lack of space, so the target must not be
  // emptied before the new contents are stored.
  EXPECT_EQ(contents(small / "opt.hex"), "old");
}

// Bold must show on screen, not only in a flag: a marked row's name and value
// cells hold more dark pixels than the same texts drawn plain. Typed text
// with a trailing blank marks a write-protection row without changing what
// its value cell shows.
// What is drawn, not what the grid holds: a changed row's name and value,
// and its group's title, take more ink on the screen than they had (bold);
// another group's title does not; the ink goes back once the value does.
TEST_F(Gui, TheMarkIsDrawnBold) {
  wxPropertyGrid* inner = grid().control()->GetGrid();
  const std::size_t row = position("WRP[1]");
  wxPGProperty* title = grid().item(row)->GetParent();
  wxPGProperty* otherTitle = grid().group(0) == title ? grid().group(1) : grid().group(0);
  // Column 0 is a row's name (or a whole group title), 1 its value.
  auto darkPixels = [&](wxPGProperty* p, int column) {
    // Refresh only marks the window for repainting; Update paints it now. Without the pair the
    // pixels read below could still belong to the previous state.
    inner->Refresh();
    inner->Update();
    const wxRect cell = inner->GetPropertyRect(p, p);
    const int split = inner->GetSplitterPosition();
    // A group title spans the whole width, while a row is cut at the splitter. The margins of 2
    // pixels keep the splitter line and the right edge out of the count.
    const wxRect area = p->IsCategory() ? wxRect(cell.x, cell.y, inner->GetClientSize().x - cell.x - 2, cell.height)
                        : column == 0   ? wxRect(cell.x, cell.y, split - cell.x - 2, cell.height)
                                        : wxRect(split + 2, cell.y, inner->GetClientSize().x - split - 4, cell.height);
    const wxPoint origin = inner->ClientToScreen(inner->CalcScrolledPosition(area.GetPosition()));
    return test::darkPixelsOnScreen(origin.x, origin.y, area.width, area.height, 3 * 100);
  };
  inner->EnsureVisible(grid().item(row));
  test::settle();
  const struct {
    const char* what;
    wxPGProperty* p;
    int column;
  } drawn[] = {{"name", grid().item(row), 0}, {"value", grid().item(row), 1}, {"group title", title, 0}};
  std::vector<int> plain;
  for (const auto& d : drawn) {
    plain.push_back(darkPixels(d.p, d.column));
    // A count near zero would make the later comparison meaningless: with 0 plain pixels, a single
    // dark one would pass as bold.
    ASSERT_GT(plain.back(), 10) << "the " << d.what << " was not found on screen";
  }
  const int otherPlain = darkPixels(otherTitle, 0);
  pick("WRP[1]", "1: No Write Protection ");
  ASSERT_TRUE(grid().isMarked(row));
  // A busy machine may take a moment to repaint: wait for the pixels.
  std::vector<int> bold(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // Bold needs over a tenth more ink: 200 plain pixels require at least 221. The lambda also
    // stores its latest count in bold[i], which the message and the check after unmarking use.
    EXPECT_TRUE(pumpUntil([&] { return (bold[i] = darkPixels(drawn[i].p, drawn[i].column)) > plain[i] * 11 / 10; }))
        << drawn[i].what << ": plain " << plain[i] << ", marked " << bold[i];
  }
  EXPECT_EQ(darkPixels(otherTitle, 0), otherPlain) << "another group's title changed";
  pick("WRP[1]", "1: No Write Protection");
  for (std::size_t i = 0; i < plain.size(); i += 2) {  // the name and the title; the value's text changed back too
    int again = 0;
    EXPECT_TRUE(pumpUntil([&] { return (again = darkPixels(drawn[i].p, drawn[i].column)) * 11 / 10 < bold[i]; }))
        << drawn[i].what << ": marked " << bold[i] << ", unmarked " << again;
  }
}

// The texts the description box shows under the grid, as drawn.
std::vector<std::string> descriptionShown(wxWindow* manager) {
  std::vector<std::string> texts;
  // wxPropertyGridManager shows the caption and the text of its description box as static text
  // children of its own, so no access to its internals is needed.
  for (wxWindow* child : manager->GetChildren())
    if (auto* text = dynamic_cast<wxStaticText*>(child); text && text->IsShown())
      texts.push_back(text->GetLabel().utf8_string());
  return texts;
}

TEST_F(Gui, ClickingARowShowsItsDescription) {
  focusDialog();
  clickAt(nameCell("WRP[1]"));
  EXPECT_EQ(grid().control()->GetGrid()->GetSelection(), grid().item(position("WRP[1]")));
  const std::vector<std::string> shown = descriptionShown(grid().control());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "WRP[1]"), shown.end()) << ::testing::PrintToString(shown);
  EXPECT_NE(
      std::find(shown.begin(), shown.end(), "[Bits 1] RW (@ 0x4002202C) desc WRP\nWRP address: 0x08001000~0x08001FFF"),
      shown.end())
      << ::testing::PrintToString(shown);
}

TEST_F(Gui, TheAboutBoxNamesTheAppAndItsVersion) {
  CAboutDlg about(dialog_);
  EXPECT_EQ(about.GetTitle(), "About KorvexOptionBytesConfig");
  std::vector<std::string> texts;
  // Stays false both when there is no bitmap child and when its bitmap failed to load.
  bool hasIcon = false;
  std::vector<std::pair<int, std::string>> buttons;
  for (wxWindow* child : about.GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) texts.push_back(text->GetLabel().utf8_string());
    if (auto* icon = dynamic_cast<wxStaticBitmap*>(child)) hasIcon = icon->GetBitmap().IsOk();
    if (auto* button = dynamic_cast<wxButton*>(child))
      buttons.emplace_back(button->GetId(), button->GetLabel().utf8_string());
  }
  EXPECT_EQ(buttons, (std::vector<std::pair<int, std::string>>{{wxID_OK, "OK"}}));
  EXPECT_EQ(texts, std::vector<std::string>{"KorvexOptionBytesConfig, Version " KORVEX_VERSION});
  EXPECT_TRUE(hasIcon);
}

TEST_F(Gui, TheNameColumnIsThreeTenthsOfTheRowArea) {
  // The layout settles once the grid has its size and its description box.
  ASSERT_TRUE(pumpUntil([&] {
    // Before the layout has run the width may be 0, and a splitter at 0 would then satisfy the
    // ratio; the lower bound rules that out.
    const int w = grid().rowAreaWidth();
    return w > 100 && grid().control()->GetGrid()->GetSplitterPosition() == w * 3 / 10;
  }));
  const int width = grid().rowAreaWidth();
  EXPECT_EQ(grid().control()->GetGrid()->GetSplitterPosition(), width * 3 / 10);
  const wxSize client = dialog_->GetClientSize();
  // The grid keeps 5 pixels free at the left, right and bottom, and 55 at the top: the width loses
  // 5 + 5 and the height 55 + 5.
  EXPECT_EQ(grid().control()->GetRect(), wxRect(5, 55, client.x - 10, client.y - 60));
}

}  // namespace
