// Opening option-byte files in the app: the grid shows what `korvex-ob show`
// shows, a file that does not fit changes nothing, and Save writes the
// opened bytes with the edits only.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/tooltip.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "korvex_version.h"
#include "model/text.h"
#include "tests/gui_fixture.h"
#include "ui/app_arguments.h"

namespace {

using namespace korvex;
using namespace korvex::test;

const std::string kCaption = "KorvexOptionBytesConfig V" KORVEX_VERSION;

// korvex-ob, the program built beside the app: its standard output; a
// failure fails the test.
std::string ob(const std::vector<std::string>& args) {
  std::string command = "'" KORVEX_OB "'";
  for (const std::string& a : args) {
    command += " '";
    for (const char c : a) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
  }
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// What `korvex-ob show MODEL --in FILE --json` says of a file.
nlohmann::json shown(const std::string& model, const std::string& path) {
  return nlohmann::json::parse(ob({"show", model, "--in", path, "--json"}));
}

std::vector<std::string> fieldValues(const nlohmann::json& json) {
  std::vector<std::string> values;
  for (const auto& f : json["fields"]) values.push_back(f["value"].get<std::string>());
  return values;
}

// The tooltip's lines as `show --json` gives base and bytes: 16 bytes a line,
// each after its address.
std::string tipFromJson(const nlohmann::json& json) {
  const std::string bytes = json["bytes"].get<std::string>();
  const auto base = static_cast<std::uint32_t>(std::stoul(json["base"].get<std::string>(), nullptr, 16));
  std::string tip;
  for (std::size_t at = 0; at * 3 < bytes.size(); at += 16) {
    if (at) tip += "\n";
    tip += formatText("0x%08X: ", unsigned(base + at)) + bytes.substr(at * 3, 16 * 3 - 1);
  }
  return tip;
}

std::size_t firstRowOf(FamilyCode family) {
  for (std::size_t r = 0; r < McuCatalogue::size(); ++r)
    if (McuCatalogue::entry(r).family == family) return r;
  ADD_FAILURE() << "no model of family " << family;
  return 0;
}

void putFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::size_t rowOf(const std::string& name) { return *McuCatalogue::findByName(name); }

class GuiOpen : public Gui {
 protected:
  std::size_t chosenRow() { return static_cast<std::size_t>(dialog_->chooser()->GetSelection()); }
  std::string title() { return dialog_->GetTitle().utf8_string(); }
  std::string tip() { return dialog_->saveButton()->GetToolTipText().utf8_string(); }
  // The tooltip's bytes, before the summary of what they change.
  std::string tipBytes() { return tip().substr(0, tip().find("\n\n")); }
  // The tooltip's summary: what `korvex-ob changes` says of the file, less
  // its count line, after "Changed from the defaults:"; empty for none.
  std::string tipSummary() {
    const std::size_t gap = tip().find("\n\n");
    return gap == std::string::npos ? "" : tip().substr(gap + 2);
  }
  std::string path(const std::string& name) { return (dir_ / name).string(); }
};

TEST_F(GuiOpen, EveryFamilysFilesShowAsTheCommandLineShowsThem) {
  for (const LayoutFamily& family : layoutFamilies()) {
    const std::size_t row = firstRowOf(family.code);
    const std::string model(McuCatalogue::entry(row).name);
    for (const bool changed : {false, true}) {
      for (const std::string ext : {".bin", ".hex"}) {
        const std::string name = model + (changed ? "-changed" : "-default") + ext;
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"write", model, "-o", path(name)};
        if (changed) args.insert(args.end(), {"--set", "WRP[0]=0", "--set", "WRP[2]=0"});
        ob(args);
        // Only a 32-byte layout and the layouts alone at their address are
        // told by the file itself; for the others the model is chosen first.
        const bool fileTells = family.code == 0x448 || (ext == ".hex" && family.code == 0x413);
        chooseModel(fileTells ? kDefaultModelRow : row);
        ASSERT_TRUE(dialog_->openFile(path(name))) << (errors_.empty() ? "" : errors_.back());
        EXPECT_EQ(chosenRow(), row);
        const nlohmann::json json = shown(model, path(name));
        EXPECT_EQ(grid().valueTexts(), fieldValues(json));
        EXPECT_FALSE(anyMarked()) << "nothing differs from the file just opened";
        EXPECT_EQ(title(), kCaption + " - " + name);
        EXPECT_EQ(tipBytes(), tipFromJson(json));
        // The same findings as korvex-ob's: its report, less the count line.
        std::string said = ob({"changes", path(name), "--model", model});
        said.resize(said.rfind('\n', said.size() - 2) + 1);  // the count line dropped (npos + 1 is 0)
        if (!said.empty()) said.pop_back();
        EXPECT_EQ(tipSummary(), changed ? "Changed from the defaults:\n" + said : "");
        EXPECT_EQ(dialog_->openedPath(), path(name));
      }
    }
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_TRUE(notices_.empty()) << notices_.front();

  // A model change goes back to the defaults and the plain caption.
  chooseModel(rowOf("KVX-B20"));
  EXPECT_EQ(title(), kCaption);
  EXPECT_EQ(dialog_->openedPath(), "");
}

TEST_F(GuiOpen, AFileThatDoesNotFitIsRefusedAndChangesNothing) {
  ob({"write", "KVX-B30", "-o", path("b30.hex")});
  ob({"write", "KVX-B20", "-o", path("b20.bin")});
  ob({"write", "KVX-A20", "-o", path("a20.hex")});
  putFile(dir_ / "odd.bin", std::string(24, '\xFF'));
  putFile(dir_ / "bad.hex", ":10000000\r\n");
  putFile(dir_ / "conf.json", "{}");
  putFile(dir_ / "fw.elf",
          "\x7F"
          "ELF firmware");
  const std::string sixteen =
      "KVX-A10, KVX-A11, KVX-A20, KVX-A21, KVX-A30, KVX-B10, KVX-B11, KVX-B12, KVX-B13, KVX-B20, KVX-B21, "
      "KVX-B40, KVX-B41, KVX-D10, KVX-E10, KVX-E11, KVX-G10";
  struct Case {
    std::string file, model;
    bool followFile;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"b30.hex", "KVX-B20", false,
       "'" + path("b30.hex") +
           "' was not opened: it does not fit KVX-B20.\n\n"
           "The file holds 32 bytes at 0x1FFF3100-0x1FFF311F; KVX-B20 option bytes are 16 bytes at "
           "0x1FFF0E80-0x1FFF0E8F.\n\n"
           "It fits KVX-B30, KVX-B31, KVX-B32, KVX-E20: choose the model, then open the file again."},
      {"b20.bin", "KVX-B30", true,
       "'" + path("b20.bin") +
           "' was not opened: it does not fit KVX-B30.\n\n"
           "The file holds 16 bytes; KVX-B30 option bytes are 32 bytes long.\n\n"
           "It fits " +
           sixteen + ": choose the model, then open the file again."},
      {"a20.hex", "KVX-B20", true,
       "'" + path("a20.hex") +
           "' was not opened: it does not fit KVX-B20.\n\n"
           "The file holds 16 bytes at 0x1FFF0080-0x1FFF008F; KVX-B20 option bytes are 16 bytes at "
           "0x1FFF0E80-0x1FFF0E8F.\n\n"
           "It fits KVX-A20, KVX-A21, KVX-B10, KVX-B12, KVX-D10, KVX-E10, KVX-G10: choose the model, then open "
           "the file again."},
      {"odd.bin", "KVX-B20", true,
       "'" + path("odd.bin") +
           "' was not opened: it does not fit KVX-B20.\n\n"
           "The file holds 24 bytes; KVX-B20 option bytes are 16 bytes long.\n\n"
           "It fits no model's option bytes."},
      {"conf.json", "KVX-B20", true,
       "The file was not opened.\n\ncannot tell the format of '" + path("conf.json") + "': name it .bin or .hex"},
      {"fw.elf", "KVX-B20", true,
       "The file was not opened.\n\n'" + path("fw.elf") +
           "' is ELF firmware; only .bin and .hex files open here. korvex-ob reads ELF firmware, and korvex-ob merge "
           "makes a production HEX of it that opens here"},
      {"missing.bin", "KVX-B20", true, ""},  // the reader's own message, checked below
      {"bad.hex", "KVX-B20", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    chooseModel(rowOf(c.model));
    pick("WRP[1]", std::string(WrpTable[0]));  // an edit that a refused file must not drop
    const std::vector<std::string> before = grid().valueTexts();
    const std::string tipBefore = tip();
    errors_.clear();
    EXPECT_FALSE(dialog_->openFile(path(c.file), c.followFile));
    ASSERT_EQ(errors_.size(), 1u);
    if (!c.message.empty()) {
      EXPECT_EQ(errors_[0], c.message);
    } else {
      EXPECT_EQ(errors_[0].rfind("The file was not opened.\n\n", 0), 0u) << errors_[0];
    }
    if (c.file == "bad.hex") {
      EXPECT_NE(errors_[0].find(path("bad.hex") + ":1: "), std::string::npos) << errors_[0];
    }
    EXPECT_EQ(chosenRow(), rowOf(c.model));
    EXPECT_EQ(grid().valueTexts(), before);
    EXPECT_TRUE(grid().isMarked(position("WRP[1]")));
    EXPECT_EQ(title(), kCaption);
    EXPECT_EQ(tip(), tipBefore);
    EXPECT_TRUE(notices_.empty());
  }
}

TEST_F(GuiOpen, AProductionFileOpensItsOptionBytesWithANotice) {
  putFile(dir_ / "fw.hex", ":0400000001020304F2\r\n:00000001FF\r\n");  // 4 bytes at 0x00000000
  ob({"merge", path("fw.hex"), "KVX-B20", "-o", path("production.hex"), "--set", "RDP=0x55"});
  ASSERT_TRUE(dialog_->openFile(path("production.hex")));
  EXPECT_EQ(grid().valueTexts(), fieldValues(shown("KVX-B20", path("production.hex"))));
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], "Opened '" + path("production.hex") +
                             "' for KVX-B20.\n\n"
                             "The file also holds 4 bytes outside the option-byte block at 0x1FFF0E80-0x1FFF0E8F "
                             "(firmware); it is not shown. Save into this file keeps it unless you choose "
                             "otherwise; Save to another file writes the option bytes alone.");
  EXPECT_FALSE(warnings_[0]);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(title(), kCaption + " - production.hex");
}

TEST_F(GuiOpen, ProblemsAreListedInOneMessageAndTheFileStillOpens) {
  // The defaults of KVX-B20 with level 2, a complement of byte 1 broken, and
  // bits of no field cleared in byte 4 (its complement byte 6 left as it was).
  putFile(dir_ / "bad.bin",
          rawBytes({0xCC, 0xBE, 0x55, 0x40, 0x1F, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  ASSERT_TRUE(dialog_->openFile(path("bad.bin")));
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0],
            "Opened '" + path("bad.bin") +
                "' for KVX-B20.\n\n"
                "The option bytes have problems:\n"
                "- Byte 2 is 0x55; it must be 0x33, the complement of byte 0\n"
                "- Byte 3 is 0x40; it must be 0x41, the complement of byte 1\n"
                "- Byte 6 is 0x00; it must be 0xE0, the complement of byte 4\n"
                "- RDP byte is 0xCC: read protection level 2, which disables debugging for good\n"
                "- Byte 4 is 0x1F; its bits 0xE0 belong to no field and should be as in the defaults (0xFF)\n\n"
                "The grid shows the file's values. RDP is shown as Save will write it, 0x55: level 1, read "
                "protection active (the file holds 0xCC), and marked as changed. Save writes the values shown, "
                "with the complement bytes computed anew.");
  EXPECT_TRUE(warnings_[0]);
  EXPECT_EQ(grid().valueText(position("RDP")), "0x55: level 1, read protection active");
  // Save writes other bits than the file holds there: the row is bold, as
  // any change is, and the other rows are not.
  for (std::size_t i = 0; i < grid().fieldCount(); ++i)
    EXPECT_EQ(grid().isMarked(i), i == position("RDP")) << grid().item(i)->GetName().utf8_string();
  EXPECT_EQ(grid().valueTexts(), fieldValues(shown("KVX-B20", path("bad.bin"))));
  // What Save would write: level 1, the bits of no field kept, complements right.
  EXPECT_EQ(tipBytes(), "0x1FFF0E80: 55 BE AA 41 1F 00 E0 FF FF FF FF FF FF FF 00 00");
}

// The family without an RDP field keeps its read protection in byte 0 too:
// level 2 there is told at Open, and a Save by a real click on the button
// writes level 1 (0x55, complement 0xAA), never 0xCC.
TEST_F(GuiOpen, Level2WithoutAnRdpFieldIsToldAndNeverSaved) {
  // KVX-A20's defaults with byte 0 0xCC and its complement 0x33.
  const std::string defaults =
      rawBytes({0xAA, 0xB0, 0x55, 0x4F, 0x0B, 0x00, 0xF4, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x3F, 0x00, 0xC0, 0xFF});
  std::string level2 = defaults;
  level2[0] = '\xCC';
  level2[2] = '\x33';
  putFile(dir_ / "l2.bin", level2);
  chooseModel(rowOf("KVX-A20"));
  ASSERT_TRUE(dialog_->openFile(path("l2.bin"), false));
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_NE(notices_[0].find("- RDP byte is 0xCC: read protection level 2, which disables debugging for good"),
            std::string::npos)
      << notices_[0];
  EXPECT_NE(notices_[0].find("The grid shows the file's values. Save writes byte 0 as 0x55 (read protection "
                             "level 1), never 0xCC. Save writes"),
            std::string::npos)
      << notices_[0];
  focusDialog();
  clickSave("saved", SaveType::Binary);
  std::string meant = defaults;
  meant[0] = '\x55';
  meant[2] = '\xAA';
  EXPECT_EQ(contents(dir_ / "saved.bin"), meant);
}

TEST_F(GuiOpen, SaveAfterOpenWritesTheOpenedBytesWithTheEditsOnly) {
  // KVX-B20 with bits of no field cleared in byte 4 (complement 0xE0) and
  // sector 0 protected (byte 12 0xFE, complement byte 14 0x01).
  putFile(dir_ / "opened.bin",
          rawBytes({0xAA, 0xBE, 0x55, 0x41, 0x1F, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x01, 0x00}));
  chooseModel(rowOf("KVX-B21"));  // 0x444 shares the address and length, so the file does not tell
  chooseModel(rowOf("KVX-B20"));
  ASSERT_TRUE(dialog_->openFile(path("opened.bin")));
  EXPECT_EQ(tipBytes(), "0x1FFF0E80: AA BE 55 41 1F 00 E0 FF FF FF FF FF FE FF 01 00");

  pick("WRP[1]", std::string(WrpTable[0]));
  EXPECT_TRUE(grid().isMarked(position("WRP[1]")));
  EXPECT_FALSE(grid().isMarked(position("WRP[0]"))) << "bold means: differs from the opened file";
  const std::string expected = "0x1FFF0E80: AA BE 55 41 1F 00 E0 FF FF FF FF FF FC FF 03 00";
  EXPECT_EQ(tipBytes(), expected);

  saveAs("saved.hex", SaveType::IntelHex);
  ASSERT_EQ(proposals_.size(), 1u);
  EXPECT_EQ(proposals_[0].folder, dir_.string());
  EXPECT_EQ(proposals_[0].name, "opened.bin");
  EXPECT_EQ(proposals_[0].type, SaveType::Binary);
  EXPECT_EQ(contents(dir_ / "saved.hex"),
            ":020000041FFFDC\r\n:100E8000AABE55411F00E0FFFFFFFFFFFCFF03006C\r\n:00000001FF\r\n");
  EXPECT_EQ(tipBytes(), expected) << "the tooltip lists what was saved";
  EXPECT_EQ(tipFromJson(shown("KVX-B20", path("saved.hex"))), expected);
  expectFileShowsTheGrid(path("saved.hex"));
  // The next Save proposes the file just saved.
  saveAs("again.hex", SaveType::IntelHex);
  EXPECT_EQ(proposals_[1].name, "saved.hex");
  EXPECT_EQ(proposals_[1].type, SaveType::IntelHex);
}

// --- Real input ---------------------------------------------------------------

TEST_F(GuiOpen, CtrlOAndTheContextMenuOpenAFile) {
  ob({"write", "KVX-B30", "-o", path("b30.hex"), "--set", "BOR_EN=1"});
  ob({"write", "KVX-B40", "-o", path("b40.hex")});
  focusDialog();
  openChoice_ = path("b30.hex");
  key("o", {"ctrl"});
  ASSERT_TRUE(pumpUntil([&] { return title() == kCaption + " - b30.hex"; })) << title();
  ASSERT_EQ(openFolders_.size(), 1u);
  EXPECT_EQ(openFolders_[0], "");
  EXPECT_EQ(chosenRow(), rowOf("KVX-B30"));
  EXPECT_EQ(grid().valueTexts(), fieldValues(shown("KVX-B30", path("b30.hex"))));

  // The context menu: "Open..." is its first entry, above About. The menu
  // runs its own loop, so the keys that pick the entry come from a timer.
  bool menuShown = false, keysSent = false;
  std::vector<std::string> entries;
  dialog_->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
    menuShown = true;
    if (wxMenu* menu = event.GetMenu())
      for (const wxMenuItem* item : menu->GetMenuItems()) entries.push_back(item->GetItemLabelText().utf8_string());
    event.Skip();
  });
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!menuShown || keysSent) return;
    keysSent = true;
    wxMilliSleep(100);
    pressKey("Down");
    pressKey("Return");
  });
  timer.Start(50);
  openChoice_ = path("b40.hex");
  const wxRect chooser = dialog_->chooser()->GetScreenRect();
  clickAt({chooser.GetRight() + 30, chooser.y + chooser.height / 2}, 3);
  ASSERT_TRUE(pumpUntil([&] { return title() == kCaption + " - b40.hex"; })) << title();
  timer.Stop();
  EXPECT_EQ(entries, (std::vector<std::string>{"Open...", "About KorvexOptionBytesConfig..."}));
  EXPECT_EQ(openFolders_.back(), dir_.string()) << "Open starts in the folder of the file opened before";
  EXPECT_EQ(chosenRow(), rowOf("KVX-B40"));
}

TEST_F(GuiOpen, AFileDroppedOnTheWindowOpens) {
  ob({"write", "KVX-B30", "-o", path("b30.bin"), "--set", "BOR_EN=1"});
  ob({"write", "KVX-B40", "-o", path("b40.hex")});
  const auto pumpOnce = [] { pump(10); };
  // On the grid, where a person lets go of it.
  const wxRect area = grid().control()->GetScreenRect();
  ASSERT_TRUE(dropFiles(area.x + area.width / 2, area.y + area.height / 3, {path("b30.bin")}, pumpOnce));
  ASSERT_TRUE(pumpUntil([&] { return title() == kCaption + " - b30.bin"; })) << title();
  EXPECT_EQ(chosenRow(), rowOf("KVX-B30"));
  EXPECT_EQ(grid().valueTexts(), fieldValues(shown("KVX-B30", path("b30.bin"))));

  // Two files at once: which one? Neither opens.
  dropFiles(area.x + area.width / 2, area.y + area.height / 3, {path("b40.hex"), path("b30.bin")}, pumpOnce);
  ASSERT_TRUE(pumpUntil([&] { return !errors_.empty(); }));
  EXPECT_EQ(errors_[0], "Nothing was opened: drop one file at a time. These 2 were dropped:\nb40.hex\nb30.bin");
  EXPECT_EQ(title(), kCaption + " - b30.bin");
  errors_.clear();

  // On the model chooser too.
  const wxRect chooser = dialog_->chooser()->GetScreenRect();
  ASSERT_TRUE(dropFiles(chooser.x + 10, chooser.y + chooser.height / 2, {path("b40.hex")}, pumpOnce));
  ASSERT_TRUE(pumpUntil([&] { return title() == kCaption + " - b40.hex"; })) << title();
  EXPECT_EQ(chosenRow(), rowOf("KVX-B40"));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A production file (firmware and KVX-B20 option bytes, from `korvex-ob
// merge`) opened, one row changed, then saved over with Ctrl+S: each answer
// to the firmware question gives the file worked out here by hand.
TEST_F(GuiOpen, SavingOverAProductionFileAsksBeforeItDropsTheFirmware) {
  const std::string firmware = ":020000040800F2\r\n:0400000001020304F2\r\n:0400000508000101ED\r\n:00000001FF\r\n";
  putFile(dir_ / "fw.hex", firmware);
  ob({"merge", path("fw.hex"), "KVX-B20", "-o", path("prod.hex")});
  std::string production;
  ASSERT_TRUE(readWholeFile(path("prod.hex"), production));
  // The block with WRP[1] protected: byte 12 0xFD, its complement 0x02.
  const std::string block = ":020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFDFF02006C\r\n";
  struct Case {
    FirmwareChoice answer;
    std::string file;
  };
  const Case cases[] = {
      {FirmwareChoice::Keep,
       ":020000040800F2\r\n:0400000001020304F2\r\n" + block + ":0400000508000101ED\r\n:00000001FF\r\n"},
      {FirmwareChoice::OptionBytesOnly, block + ":00000001FF\r\n"},
      {FirmwareChoice::Cancel, production},
  };
  focusDialog();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    putFile(dir_ / "prod.hex", production);
    ASSERT_TRUE(dialog_->openFile(path("prod.hex")));
    pick("WRP[1]", std::string(WrpTable[0]));
    firmwareAnswer_ = c.answer;
    firmwareQuestions_.clear();
    choice_ = COptionBytesDlg::SaveChoice{path("prod"), SaveType::IntelHex};
    const int before = chooserCalls_;
    key("s", {"ctrl"});
    ASSERT_TRUE(pumpUntil([&] { return chooserCalls_ > before; }));
    settle();
    ASSERT_EQ(firmwareQuestions_.size(), 1u);
    EXPECT_EQ(firmwareQuestions_[0].substr(0, firmwareQuestions_[0].find('\n')),
              "'prod.hex' holds 4 bytes of firmware beside the option bytes.");
    EXPECT_EQ(contents(dir_ / "prod.hex"), c.file);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }
  // A firmware .bin: the question, without keeping (a .bin has no addresses).
  const std::string firmwareBin(300000, '\x5A');
  const std::string blockBin("\xAA\xBE\x55\x41\xFF\x00\x00\xFF\xFF\xFF\xFF\xFF\xFD\xFF\x02\x00", 16);
  for (const FirmwareChoice answer : {FirmwareChoice::Cancel, FirmwareChoice::OptionBytesOnly}) {
    SCOPED_TRACE(static_cast<int>(answer));
    putFile(dir_ / "app.bin", firmwareBin);
    firmwareAnswer_ = answer;
    firmwareQuestions_.clear();
    saveAs("app", SaveType::Binary);
    ASSERT_EQ(firmwareQuestions_.size(), 1u);
    EXPECT_EQ(firmwareQuestions_[0].substr(0, firmwareQuestions_[0].find('\n')),
              "'app.bin' holds 300000 bytes, more than the option bytes: it may be firmware.");
    EXPECT_EQ(contents(dir_ / "app.bin"), answer == FirmwareChoice::Cancel ? firmwareBin : blockBin);
  }
  // A file of the option bytes alone is replaced without the question.
  firmwareQuestions_.clear();
  saveAs("plain", SaveType::IntelHex);
  saveAs("plain", SaveType::IntelHex);
  EXPECT_TRUE(firmwareQuestions_.empty());
  EXPECT_EQ(contents(dir_ / "plain.hex"), block + ":00000001FF\r\n");
}

// A KVX-? 0x064 file whose SDK codes lie past the address sequence (bytes 4
// and 5: codes 14 and 15, with their complements): the rows show the values
// read, take no typed text, and a Save keeps the bits.
TEST_F(GuiOpen, AnAddressPastItsSequenceIsShownInItsListAndKept) {
  const LayoutFamily& family = *findFamily(0x064);
  OptionByteImage image;
  image.reset(0x064);
  image.bytes[4] = 0x0E;
  image.bytes[5] = 0x0F;
  image.bytes[6] = 0xF1;
  image.bytes[7] = 0xF0;
  putFile(dir_ / "past.bin", std::string(image.bytes.begin(), image.bytes.begin() + family.length));
  chooseModel(firstRowOf(0x064));
  ASSERT_TRUE(dialog_->openFile(path("past.bin"))) << (errors_.empty() ? "" : errors_.back());
  for (const char* name : {"SDK_STRT", "SDK_END"}) {
    wxPGProperty* row = grid().item(position(name));
    EXPECT_EQ(dynamic_cast<const wxPGComboBoxEditor*>(row->GetEditorClass()), nullptr) << name << " takes typed text";
    EXPECT_EQ(row->GetChoices().GetLabel(0), row->GetValueAsString()) << name;
  }
  EXPECT_EQ(grid().valueText(position("SDK_STRT")), "0x00007000");
  EXPECT_EQ(grid().valueText(position("SDK_END")), "0x00007FFF");
  EXPECT_FALSE(anyMarked());
  saveAs("kept", SaveType::Binary);
  EXPECT_EQ(contents(dir_ / "kept.bin").substr(4, 4), rawBytes({0x0E, 0x0F, 0xF1, 0xF0}));
  // Another option picked, then the value read picked again.
  pick("SDK_STRT", "0x00000000");
  EXPECT_TRUE(grid().isMarked(position("SDK_STRT")));
  pick("SDK_STRT", "0x00007000");
  EXPECT_FALSE(anyMarked());
}

// After a Save (As), the caption names the file saved, as after Open, and
// the next Save proposes it; a model change goes back to the plain caption.
TEST_F(GuiOpen, SaveAsNamesTheSavedFileInTheCaption) {
  ob({"write", "KVX-B20", "-o", path("opened.bin")});
  ASSERT_TRUE(dialog_->openFile(path("opened.bin")));
  EXPECT_EQ(title(), kCaption + " - opened.bin");
  pick("BOR_EN", "1: BOR Enable");
  choice_ = COptionBytesDlg::SaveChoice{path("renamed"), SaveType::IntelHex};
  dialog_->save();
  ASSERT_TRUE(fs::exists(dir_ / "renamed.hex"));
  EXPECT_EQ(title(), kCaption + " - renamed.hex");
  choice_.reset();  // the next Save is cancelled: only its proposal is looked at
  dialog_->save();
  ASSERT_FALSE(proposals_.empty());
  EXPECT_EQ(proposals_.back().name, "renamed.hex");
  EXPECT_EQ(proposals_.back().type, SaveType::IntelHex);
  EXPECT_EQ(title(), kCaption + " - renamed.hex");
  chooseModel(rowOf("KVX-B30"));
  EXPECT_EQ(title(), kCaption);
  // The other model's file is not proposed: Return would replace it.
  dialog_->save();
  EXPECT_EQ(proposals_.back().name, "");
}

// The steps of the table the page's tests take too (tests/data/
// document_cases.json): after each, the model, the caption, and the name and
// type a Save proposes (seen by a Save whose dialog is cancelled).
TEST_F(GuiOpen, ModelChangesOpensAndSavesShowWhatTheSharedTableSays) {
  std::ifstream in(KORVEX_DOCUMENT_CASES);
  ASSERT_TRUE(in) << KORVEX_DOCUMENT_CASES;
  const nlohmann::json table = nlohmann::json::parse(in);
  ASSERT_FALSE(table["steps"].empty());
  for (const nlohmann::json& step : table["steps"]) {
    SCOPED_TRACE(step.dump());
    const std::string does = step["do"];
    if (does == "open") {
      ob({"write", step["writtenFor"], "-o", path(step["file"])});
      ASSERT_TRUE(dialog_->openFile(path(step["file"])));
    } else if (does == "model") {
      chooseModel(rowOf(step["model"]));
    } else if (does == "save") {
      saveAs(step["as"], step["type"] == "hex" ? SaveType::IntelHex : SaveType::Binary);
    }
    const nlohmann::json& shows = step["shows"];
    EXPECT_EQ(McuCatalogue::entry(chosenRow()).name, shows["model"].get<std::string>());
    EXPECT_EQ(title(), shows["file"].is_null() ? kCaption : kCaption + " - " + shows["file"].get<std::string>());
    choice_.reset();
    const std::size_t asked = proposals_.size();
    dialog_->save();
    ASSERT_EQ(proposals_.size(), asked + 1);
    EXPECT_EQ(proposals_.back().name, shows["name"].get<std::string>());
    EXPECT_EQ(proposals_.back().type, shows["type"] == "hex" ? SaveType::IntelHex : SaveType::Binary);
  }
}

// A name Save changes is said with the name written, which the caption and
// the next proposal then show; a name that only gains its extension, loses
// one given twice (as a file dialog gives it), or is kept, is not remarked on.
TEST_F(GuiOpen, SaveSaysTheNameWrittenWhenItIsNotTheOneGiven) {
  struct Case {
    const char* given;
    SaveType type;
    const char* written;
    bool told;
  };
  const Case cases[] = {
      {"trim.bin-old", SaveType::Binary, "trim-old.bin", true},  {"OPT.HEX", SaveType::IntelHex, "opt.hex", true},
      {"plain", SaveType::Binary, "plain.bin", false},           {"kept.hex", SaveType::IntelHex, "kept.hex", false},
      {"twice.hex.hex", SaveType::IntelHex, "twice.hex", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    notices_.clear();
    choice_ = COptionBytesDlg::SaveChoice{path(c.given), c.type};
    dialog_->save();
    ASSERT_TRUE(fs::exists(dir_ / c.written));
    EXPECT_EQ(title(), kCaption + " - " + c.written);
    if (!c.told) {
      EXPECT_TRUE(notices_.empty()) << notices_.front();
      continue;
    }
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0], std::string("The option bytes were saved as '") + c.written + "', not as '" + c.given +
                               "': a saved file's name is in lower case and ends in ." +
                               (c.type == SaveType::Binary ? "bin" : "hex") +
                               ", which is taken out of the rest of the name.");
    EXPECT_FALSE(warnings_.back());
  }
  // Asked before replacing the file of that name: the question named it.
  std::ofstream(dir_ / "again-old.bin") << "old";
  notices_.clear();
  answer_ = true;
  choice_ = COptionBytesDlg::SaveChoice{path("again.bin-old"), SaveType::Binary};
  dialog_->save();
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(fs::file_size(dir_ / "again-old.bin"), 16u);
  EXPECT_TRUE(notices_.empty()) << notices_.front();

  // The dialog confirmed replacing prod.hex, and the .bin type writes
  // prod.hex.bin: the name written is said before writing; No writes
  // nothing, Yes writes prod.hex.bin and leaves prod.hex as it was.
  std::ofstream(dir_ / "prod.hex") << "kept";
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    questions_.clear();
    notices_.clear();
    answer_ = yes;
    choice_ = COptionBytesDlg::SaveChoice{path("prod.hex"), SaveType::Binary};
    EXPECT_EQ(dialog_->save(), yes);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0],
              "'prod.hex' is not replaced: with the type chosen, Save writes 'prod.hex.bin' beside "
              "it.\nSave as 'prod.hex.bin'?");
    EXPECT_EQ(fs::exists(dir_ / "prod.hex.bin"), yes);
    EXPECT_EQ(contents(dir_ / "prod.hex"), "kept");
    EXPECT_TRUE(notices_.empty()) << notices_.front();
  }
}

}  // namespace
