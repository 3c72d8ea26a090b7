/*
 * Runs korvex-ob commands through the Cli fixture and compares exit codes, stdout, stderr and
 * written files with expected results. A test puts its input files in the fixture's folder, where
 * an argument starting with "@" names a file, then calls run, which returns the exit code and
 * leaves the output in out_ and err_. Each run replaces both texts, so they must be checked or
 * copied before the next one. Several tests chain commands: write makes a file that read, diff,
 * changes, check or merge then judges, and a few ask the library's own functions about the same
 * bytes. Most tables give whole messages, so a changed word in a message fails here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli/app.h"
#include "korvex_version.h"
#include "model/catalogue.h"
#include "model/fields.h"
#include "model/text.h"
#include "ops/schema.h"
#include "ops/values.h"
#include "output/file_output.h"
#include "output/option_reader_file.h"
#include "tests/cli_fixture.h"
#include "tests/refusal_table.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;

using test::rawBytes;

// The shared table (tests/data/family_cases.json): one model per layout
// family, its settings as --set texts, the bytes worked out by hand.
TEST_F(Cli, WriteEncodesEveryFamilyAsTheSharedTableSays) {
  // KORVEX_FAMILY_CASES is the path of the table. The stream is asserted before parsing, so a
  // missing file is reported by its path and not as a JSON error.
  std::ifstream in(KORVEX_FAMILY_CASES);
  ASSERT_TRUE(in) << KORVEX_FAMILY_CASES;
  const nlohmann::json table = nlohmann::json::parse(in);
  // A table that lost its rows would let the loop below pass without testing anything, so a
  // minimum size is required.
  ASSERT_GE(table["cases"].size(), 6u);
  for (const auto& c : table["cases"]) {
    std::vector<std::string> args{"write", c["model"].get<std::string>(), "-o", "@a.bin"};
    // Settings under "set" and under "typed" are passed in the same way, each as its own --set. A
    // row may have either, both or neither.
    for (const char* kind : {"set", "typed"})
      if (c.contains(kind))
        for (const auto& [name, text] : c[kind].items())
          args.insert(args.end(), {"--set", name + "=" + text.get<std::string>()});
    SCOPED_TRACE(c.dump());
    // All rows write to the same name. Without this removal a row that wrote nothing could be
    // compared with the file of the row before, and a refused row would find a file that it did
    // not make.
    fs::remove(dir_ / "a.bin");
    // A row without "korvexOb" gives the empty default here and is expected to succeed. A row
    // marked "refuses" must end with exit code 2, blame the value, and leave no file.
    if (c.value("korvexOb", "") == "refuses") {
      EXPECT_EQ(run(args), 2);
      EXPECT_NE(err_.find("is not a value of"), std::string::npos) << err_;
      EXPECT_FALSE(fs::exists(dir_ / "a.bin"));
      continue;
    }
    ASSERT_EQ(run(args), 0) << err_;
    EXPECT_EQ(err_, "");
    // The expected bytes are turned into a string because the fixture returns file contents as
    // one. Comparing whole strings checks the length too.
    const std::vector<std::uint8_t> want = test::bytesOf(c["bytes"].get<std::string>());
    EXPECT_EQ(file("a.bin"), std::string(want.begin(), want.end()));
  }
}

// The ways of asking that the table does not show: each output's line on
// stdout and the file's exact contents.
TEST_F(Cli, WriteNamesItsOutputAndTakesAnyCaseAndFormat) {
  // args is the command line, out is what stdout says after the file's path, and contents is the
  // whole file. The loop below takes the output name from args[3], so each row must keep "-o" and
  // its file at places 2 and 3.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string contents;
  };
  // The end of the stdout line shared by the rows that write a raw block of 16 bytes. The 32-byte
  // model and the HEX row spell out their own.
  const std::string at = " option bytes, 16 bytes raw\n";
  // Two rows traced. In the HEX row the first record sets the upper address half 0x1FFF and the
  // second starts at 0x0E80, which gives 0x1FFF0E80; the first record's bytes add up to 0x124, so
  // its checksum is 0x100 - 0x24 = 0xDC. In the last row SDK_STRT=0x5000 is step 10 of 0x800, so
  // the low five bits of byte 4 become 01010: 0xFF turns into 0xEA, and its complement 0x15 goes
  // to byte 6.
  const Case cases[] = {
      {{"write", "KVX-B20", "-o", "@a.hex"},
       "KVX-B20 option bytes, 16 bytes as Intel HEX at 0x1FFF0E80\n",
       ":020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n:00000001FF\r\n"},
      {{"write", "kvx-b20", "-o", "@a.bin", "--set", "BOR_EN=1", "--set", "BOR_LEV=000"},
       "KVX-B20" + at,
       rawBytes({0xAA, 0xB1, 0x55, 0x4E, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
      {{"write", "KVX-A30", "-o", "@a.bin", "--set", "IWDG_STOP=0: freze TIMER", "--set", "SDK_STRT=0"},
       "KVX-A30" + at,
       rawBytes({0xAA, 0xB0, 0x55, 0x4F, 0x0E, 0, 0xF1, 0xFF, 0x00, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
      // Short addresses and a field name in lower case.
      {{"write", "KVX-B30", "-o", "@a.bin", "--set", "BOR_EN=1", "--set", "BOR_LEV=011 :", "--set", "SDK_STRT=0x5000",
        "--set", "SDK_END=7fff", "--set", "wrp[9]=0"},
       "KVX-B30 option bytes, 32 bytes raw\n",
       rawBytes({0xAA, 0xD8, 0x55, 0x27, 0xFF, 0xFF, 0xFF, 0xFF, 0x25, 0x67, 0xDA, 0x98, 0xFF, 0xFF, 0xFF, 0xFF,
                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF})},
      {{"write", "KVX-G10", "-o", "@a.dat", "--format", "bin", "--set", "SWD_MODE=11：", "--set", "nBOOT1_BOOT0=11"},
       "KVX-G10" + at,
       rawBytes({0xAA, 0x90, 0x55, 0x6F, 0x0F, 0, 0xF0, 0xFF, 0, 0xC3, 0xFF, 0x3C, 0xFF, 0, 0, 0xFF})},
      // The code shorthand in any case, and an address as show --json prints it.
      {{"write", "KVX-B20", "-o", "@a.bin", "--set", "rdp=0xaa", "--set", "SDK_STRT=0x00005000"},
       "KVX-B20" + at,
       rawBytes({0xAA, 0xBE, 0x55, 0x41, 0xEA, 0, 0x15, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
  };
  for (const auto& c : cases) {
    // The first row has only four arguments, so the sixth is read only where it exists.
    SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 5 ? c.args[5] : ""));
    fs::remove(dir_ / "a.bin");
    ASSERT_EQ(run(c.args), 0) << err_;
    EXPECT_EQ(err_, "");
    // Drops the "@" so that the same name serves path, which gives the full path that stdout must
    // print, and file, which reads the result.
    const std::string name = c.args[3].substr(1);
    EXPECT_EQ(out_, "wrote " + path(name) + ": " + c.out);
    EXPECT_EQ(file(name), c.contents);
  }
}

// Stands for the system's own text of an error ("No such file or directory").
constexpr const char* kSystemReason = "<the system's reason>";

// All the rows share one folder with a fixed set of input files. Nothing is cleaned up between
// rows, so the listing at the end catches a file left behind by any of them.
TEST_F(Cli, ErrorsSayWhatIsWrongAndWriteNothing) {
  // The file that most of the write rows aim at. Its content must still be "old" after every
  // refusal, which shows that an existing output is not emptied or replaced before the checks are
  // done.
  put("keep.bin", "old");
  // The data record is the right one for KVX-B20 except for its checksum, 6D where the bytes give
  // 6C. Rows that name this file for another fault, such as a bad --fill, show that the option is
  // refused before the file's own fault is reported.
  put("bad.hex", ":020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFFFF00006D\r\n:00000001FF\r\n");
  put("short.bin", "\xAA\xBE");
  put("empty.bin", "");
  // The complement of 0xCC is 0x33 and is in its place in byte 2, so no complement error can hide
  // the refusal of level 2.
  put("l2.bin", rawBytes({0xCC, 0xBE, 0x33, 0x41, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
  // Level 2 in the family without an RDP field (KVX-A20's defaults, byte 0 0xCC).
  put("l2-064.bin",
      rawBytes({0xCC, 0xB0, 0x33, 0x4F, 0x0B, 0x00, 0xF4, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x3F, 0x00, 0xC0, 0xFF}));
  // The carriage return follows ":01" and is therefore the fourth character, which is the column
  // that the message must give.
  put("cr.hex", ":01\r00000042BD\r:00000001FF\r");
  // The length 15 is passed because a string built from a plain literal would end at the NUL. The
  // literal is split because "\0" followed directly by "10" would be read as the single octal
  // escape \010.
  put("nulbyte.hex", std::string(":\0"
                                 "100000042BD\r\n",
                                 15));
  // err is the whole of stderr, except where it ends in kSystemReason; then only the part before
  // that marker is compared.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Many rows sit just past a limit. 0x801 is one more than a step of 0x800. From 0xFFFFFFFF there
  // is room for one byte below 4 GiB, and the file has two. 0x100000000 is the first number that
  // no longer fits 32 bits. The long lists of models and fields are part of the messages, so
  // adding a model to the catalogue means changing the first row.
  const Case cases[] = {
      {{"write", "KVX-B99", "-o", "@keep.bin"},
       "korvex-ob: unknown model 'KVX-B99'; models: KVX-A10, KVX-A11, "
       "KVX-A20, KVX-A21, KVX-A30, KVX-B10, KVX-B11, KVX-B12, KVX-B13, KVX-B20, KVX-B21, KVX-B30, KVX-B31, "
       "KVX-B32, KVX-B40, KVX-B41, KVX-D10, KVX-E10, KVX-E11, KVX-E20, KVX-G10\n"},
      {{"write", "KVX-B20", "-o", "@keep.bin", "--set", "WRP[0]=yes"},
       "korvex-ob: 'yes' is not a value of WRP[0]; use one of \"0: Write Protection\" | \"1: No Write Protection\" "
       "(or the code in front of the colon)\n"},
      {{"write", "KVX-B20", "-o", "@keep.bin", "--set", "SDK_STRT=0x801"},
       "korvex-ob: '0x801' is not a value of SDK_STRT; use an address from 0x00000000 to 0x0000F800 in steps of "
       "0x800\n"},
      {{"write", "KVX-B40", "-o", "@keep.bin", "--set", "BOR_EN=1"},
       "korvex-ob: no field 'BOR_EN' in this model; fields: RDP, IWDG_SW, nRST_STOP, nRST_STDBY, WRP[0], WRP[1], "
       "WRP[2], WRP[3], WRP[4], WRP[5], WRP[6], WRP[7], WRP[8], WRP[9], WRP[10], WRP[11]\n"},
      {{"write", "KVX-B20", "-o", "@keep.bin", "--set", "RDP"}, "korvex-ob: --set 'RDP' needs the form FIELD=VALUE\n"},
      {{"write", "KVX-B20", "-o", "@keep.bin", "--in", "@bad.hex"},
       "korvex-ob: " + path("bad.hex") + ":2: checksum mismatch (expected 6C, found 6D)\n"},
      {{"write", "KVX-B20", "-o", "@keep.bin", "--in", "@short.bin"},
       "korvex-ob: " + path("short.bin") +
           ": the file holds 2 bytes; KVX-B20 option bytes are 16 bytes long "
           "(check the file and the model with 'korvex-ob read')\n"},
      {{"write", "KVX-B20", "-o", "@keep.bin", "--in", "@l2.bin"},
       "korvex-ob: " + path("l2.bin") +
           ": byte 0 is 0xCC, read protection level 2, which cannot be undone; "
           "korvex-ob never writes it\n"},
      {{"write", "KVX-A20", "-o", "@keep.bin", "--in", "@l2-064.bin"},
       "korvex-ob: " + path("l2-064.bin") +
           ": byte 0 is 0xCC, read protection level 2, which cannot be undone; "
           "korvex-ob never writes it\n"},
      {{"merge", "@short.bin", "KVX-B20", "-o", "@m.hex"},
       "korvex-ob: merge takes the firmware as Intel HEX or ELF, which carry its addresses; make a HEX file of '" +
           path("short.bin") + "' first: korvex-ob convert " + path("short.bin") +
           " firmware.hex --base ADDRESS (where its first byte goes, such as 0x08000000)\n"},
      {{"convert", "@short.bin", "@x.hex", "--base", "0xFFFFFFFF"},
       "korvex-ob: " + path("short.bin") +
           " holds 2 bytes, which do not fit from 0xFFFFFFFF below 4 GiB (room for "
           "1 byte from there); give a lower --base\n"},
      {{"convert", "@empty.bin", "@e.hex", "--base", "0"},
       "korvex-ob: " + path("empty.bin") + " is empty; there is nothing to convert\n"},
      {{"write", "KVX-B20", "-o", ".", "--format", "bin"},
       "korvex-ob: cannot replace '.': it is a folder; name a file to write (in it, or elsewhere)\n"},
      {{"write", "KVX-B20", "-o", "."},
       "korvex-ob: '.' is a folder; name a file to write, such as " + utf8Of(fs::path(".") / "options.hex") + "\n"},
      {{"write", "KVX-B20", "-o", "@keep.txt"},
       "korvex-ob: cannot tell the format of '" + path("keep.txt") +
           "': name it .bin or .hex, or give --format bin|hex\n"},
      {{"write", "KVX-B20", "-o", "@no/such/dir/x.bin"},
       "korvex-ob: cannot create '" + path("no/such/dir/x.bin") + "': " + kSystemReason},
      {{"convert", "@short.bin", "@x.hex"},
       "korvex-ob: converting binary to HEX needs --base, the address of the first byte (for example --base "
       "0x08000000)\n"},
      {{"convert", "@short.bin", "@x.hex", "--base", "0x1_0000"},
       "korvex-ob: --base must be a 32-bit address such as 0x08000000, not '0x1_0000'\n"},
      {{"diff", "@short.bin", "@bad.hex", "--model", "KVX-B20"},
       "korvex-ob: " + path("short.bin") +
           ": the file holds 2 bytes; KVX-B20 option bytes are 16 bytes long "
           "(check the file and the model with 'korvex-ob read')\n"},
      {{"read", "@bad.hex", "--model", "KVX-B20"},
       "korvex-ob: " + path("bad.hex") + ":2: checksum mismatch (expected 6C, found 6D)\n"},
      // Numbers: 0x hex or plain decimal only; no sign, blank or octal.
      {{"convert", "@short.bin", "@x.hex", "--base", "+0x10"},
       "korvex-ob: --base must be a 32-bit address such as 0x08000000, not '+0x10'\n"},
      {{"convert", "@short.bin", "@x.hex", "--base", " -0xFFFFFFFFFFFFFFF0"},
       "korvex-ob: --base must be a 32-bit address such as 0x08000000, not ' -0xFFFFFFFFFFFFFFF0'\n"},
      {{"convert", "@short.bin", "@x.hex", "--base", "010"},
       "korvex-ob: --base must be a 32-bit address such as 0x08000000, not '010'\n"},
      {{"convert", "@short.bin", "@x.hex", "--base", "0x100000000"},
       "korvex-ob: --base must be a 32-bit address such as 0x08000000, not '0x100000000'\n"},
      {{"convert", "@bad.hex", "@x.bin", "--fill", "010"},
       "korvex-ob: --fill must be a byte value such as 0xFF, not '010'\n"},
      {{"convert", "@bad.hex", "@x.bin", "--fill", "+1"},
       "korvex-ob: --fill must be a byte value such as 0xFF, not '+1'\n"},
      {{"convert", "@short.bin", "@x.hex", "--base", "0", "--fill", "0"},
       "korvex-ob: --fill is for HEX to binary; a binary image has no gaps to fill\n"},
      // Control bytes of the input are shown as escapes, never sent raw.
      {{"read", "@cr.hex", "--model", "KVX-B20"},
       "korvex-ob: " + path("cr.hex") +
           ":1: carriage return inside the line at column 4; lines must end with LF or CR LF\n"},
      {{"read", "@nulbyte.hex", "--model", "KVX-B20"},
       "korvex-ob: " + path("nulbyte.hex") + ":1: invalid hex digit '\\x00' at column 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(run(c.args), 2);
    // Our part of a message exactly; the system's reason is its own text.
    if (const auto at = c.err.find(kSystemReason); at != std::string::npos) {
      // The marker's position in the expected text is also the length of the part that must match.
      // If err_ is shorter, substr returns what there is and the comparison fails without
      // throwing.
      EXPECT_EQ(err_.substr(0, at), c.err.substr(0, at));
      // One character beyond the prefix would be the line feed alone, so at least two are needed
      // for a reason to be there at all.
      EXPECT_GT(err_.size(), at + 1) << "no reason given";
      EXPECT_EQ(err_.back(), '\n');
    } else {
      EXPECT_EQ(err_, c.err);
    }
    // Checked after every row, and not once at the end, so that a failure points to the command
    // that touched the file.
    EXPECT_EQ(file("keep.bin"), "old");
  }
  // The folder must hold just the eight files put there above: no output, no partial file and no
  // folder made for "no/such/dir". Directory iteration has no fixed order, so the names are sorted
  // first. "l2-064.bin" comes before "l2.bin" because '-' sorts before '.'.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(utf8Of(e.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bad.hex", "cr.hex", "empty.bin", "keep.bin", "l2-064.bin", "l2.bin",
                                             "nulbyte.hex", "short.bin"}));
}

// Every command judges an input as `read` does: the same findings for the
// same bytes. A command that builds a file on it refuses (nothing written)
// unless --accept-findings takes it knowingly; level 2 is refused always;
// show and diff only note the findings.
// The same bytes get the same findings from every command and front end:
// `read` lists them; `show --in` and `diff` note them; `write --in` and
// `merge --in` refuse them unless --accept-findings takes them (level 2
// never); a block that does not fit the model is refused by all; and the
// core's answers that the app and the page show at Open (inputFindings,
// openNotice, the refusal) say the same.
TEST_F(Cli, InputsWithFindingsAreJudgedAlikeByEveryCommand) {
  // A minimal firmware for merge: the four bytes 01 02 03 04 at 0x08000000, well away from the
  // option bytes. Its lines end with LF alone, which HEX input may do.
  put("fw.hex", ":020000040800F2\n:0400000001020304F2\n:00000001FF\n");
  // Decides what is expected of a row. Finding can be accepted with --accept-findings; Level2 can
  // be shown but not built on; Misfit is turned down by every command except read, which lists it.
  enum Kind { Finding, Level2, Misfit };
  // madeFor is the model that the input is first written for, and model is the one it is then
  // judged against. They differ only in the misfit row. bytes lists places in the block and the
  // values put there afterwards.
  struct Case {
    const char* name;
    const char* model;
    const char* madeFor;
    std::vector<std::pair<int, char>> bytes;
    Kind kind;
  };
  // In the "stray" row 0x1F and 0xE0 are complements of each other and the low five bits keep
  // their value 31, so the cleared bits 7..5 are the only fault. In the first row byte 12 changes
  // while its complement in byte 14 stays. The last row fails by its size, as a KVX-B30 block has
  // 32 bytes and KVX-B20 expects 16.
  const Case cases[] = {
      {"complement", "KVX-B20", "KVX-B20", {{12, '\xFE'}}, Finding},         // WRP[0] bit, complement left
      {"stray", "KVX-B20", "KVX-B20", {{4, '\x1F'}, {6, '\xE0'}}, Finding},  // bits 7..5 of byte 4 belong to no field
      {"level2", "KVX-B20", "KVX-B20", {{0, '\xCC'}, {2, '\x33'}}, Level2},
      {"level2 without an RDP field", "KVX-A20", "KVX-A20", {{0, '\xCC'}, {2, '\x33'}}, Level2},
      {"another model's block", "KVX-B20", "KVX-B30", {}, Misfit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string model = c.model;
    // Starting from a block that the tool wrote itself means that the changes made below are the
    // only source of findings.
    ASSERT_EQ(run({"write", c.madeFor, "-o", "@made.bin"}), 0);
    std::string bytes = file("made.bin");
    for (const auto& [at, value] : c.bytes) bytes[at] = value;
    const std::string in = "input.bin";
    put(in, bytes);
    // The problems that read lists become the reference for everything else in this loop. Exit
    // code 1 means that read did its work and found something; 2 would mean that it could not.
    ASSERT_EQ(run({"read", "@" + in, "--model", model, "--json"}), 1);
    const auto json = nlohmann::json::parse(out_);
    std::vector<std::string> findings;
    for (const auto& p : json["problems"]) findings.push_back(p.get<std::string>());
    ASSERT_FALSE(findings.empty());
    // Builds the stderr text expected of a command that repeats the findings: one line for each,
    // in the order of read, with the given prefix before the path. It captures findings by
    // reference, so it follows the current row.
    const auto told = [&](const std::string& prefix) {
      std::string lines;
      for (const std::string& f : findings) lines += "korvex-ob: " + prefix + path(in) + ": " + f + "\n";
      return lines;
    };

    // What the app and the page are given for the same bytes.
    OptionFileContents contents;
    ASSERT_TRUE(readOptionFile(path(in), contents));
    // findByName is dereferenced without a check, so the model in each row must be one that the
    // catalogue knows.
    const LayoutFamily& family = *findFamily(McuCatalogue::entry(*McuCatalogue::findByName(model)).family);
    EXPECT_EQ(inputFindings(contents, family, model), findings);
    const OpenDecision open = decideOpen(contents, *McuCatalogue::findByName(model), false);
    // Only a misfit is refused at opening. Level 2 takes the other branch: it can be opened and
    // looked at, with a warning that lists the findings, although no command will write it.
    if (c.kind == Misfit) {
      ASSERT_TRUE(open.refusal);
      EXPECT_NE(open.refusal->find(capitalised(findings.front())), std::string::npos) << *open.refusal;
    } else {
      EXPECT_FALSE(open.refusal);
      const auto notice = openNotice(contents, family, blockOf(contents, family), "'input.bin'", model, true);
      ASSERT_TRUE(notice);
      EXPECT_TRUE(notice->warning);
      for (const std::string& f : findings)
        EXPECT_NE(notice->text.find("- " + capitalised(f) + "\n"), std::string::npos);
    }

    // A misfit is reported as an error with a hint, not as a note. Only the first finding is used,
    // so this text fits as long as the misfit is the first one that read lists.
    const std::string misfitError =
        "korvex-ob: " + path(in) + ": " + findings.front() + " (check the file and the model with 'korvex-ob read')\n";
    for (const auto& args : {std::vector<std::string>{"show", model, "--in", "@" + in},
                             std::vector<std::string>{"diff", "@" + in, "@made.bin", "--model", model}}) {
      SCOPED_TRACE(args[0]);
      if (c.kind == Misfit) {
        EXPECT_EQ(run(args), 2);
        EXPECT_EQ(err_, misfitError);
        continue;
      }
      // The exit code is not checked here, because the two commands need not agree: diff answers 1
      // when its files differ. Only what they say about the input matters.
      run(args);
      // diff may also have notes on its second file, made.bin, so the text is cut where those
      // would begin. If there are none, find returns npos and the whole of err_ is compared.
      EXPECT_EQ(err_.substr(0, err_.find("korvex-ob: note: " + path("made.bin"))), told("note: "));
    }

    // The output must be the last argument in both rows, because the loop takes its name from
    // args.back().
    const std::vector<std::vector<std::string>> builds = {
        {"write", model, "--in", "@" + in, "-o", "@out.bin"},
        {"merge", "@fw.hex", model, "--in", "@" + in, "-o", "@out.hex"}};
    // args is a copy, since the second half of the loop adds --accept-findings to it. The output's
    // name has to be taken before that, while it is still the last element.
    for (auto args : builds) {
      SCOPED_TRACE(args[0]);
      const std::string out = args.back().substr(1);
      // Without the flag all three kinds are refused and no output appears. The exact text is
      // compared here only for Finding; the other two have theirs checked below, where the flag is
      // present and still does not help.
      EXPECT_EQ(run(args), 2);
      EXPECT_EQ(file(out), "<missing>");
      if (c.kind == Finding) {
        EXPECT_EQ(err_, told("") + "korvex-ob: " + path(in) + ": " + std::to_string(findings.size()) +
                            (findings.size() == 1 ? " finding" : " findings") +
                            " above, as 'korvex-ob read' reports; nothing was written. Mend the file, or give "
                            "--accept-findings to build on it as it is\n");
      }
      // The same command once more, now with consent. For Finding the refusal turns into notes and
      // the file is written; for the other two kinds nothing changes.
      args.push_back("--accept-findings");
      if (c.kind == Finding) {
        EXPECT_EQ(run(args), 0);
        EXPECT_EQ(err_, told("note: accepted: "));
        EXPECT_NE(file(out), "<missing>");
        // out.bin and out.hex are used again by the next rows, which expect them to be missing
        // after a refusal. Leaving this file here would make those checks fail.
        fs::remove(path(out));
        continue;
      }
      EXPECT_EQ(run(args), 2);
      EXPECT_EQ(err_, c.kind == Misfit ? misfitError
                                       : "korvex-ob: " + path(in) +
                                             ": byte 0 is 0xCC, read protection level 2, which "
                                             "cannot be undone; korvex-ob never writes it\n");
      EXPECT_EQ(file(out), "<missing>");
    }
  }
}

// Goes from a good block to a damaged one, then to a misplaced one, then to files far too large. A
// file judged as option bytes gives exit code 1 with its problems listed; the oversized JSON at
// the end is refused as input and gives 2.
TEST_F(Cli, ReadChecksWhatAChipShouldNotReceive) {
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@good.bin"}), 0);
  EXPECT_EQ(run({"read", "@good.bin", "--model", "kvx-b20"}), 0);
  EXPECT_NE(out_.find("valid: no problems found"), std::string::npos);

  // Only bytes 0, 3 and 4 are changed. Bytes 2 and 6 keep their old values, 0x55 and 0x00, and so
  // become wrong complements as well: 0xCC now needs 0x33, and 0x1F needs 0xE0. That is why three
  // edits lead to five problems.
  std::string b = file("good.bin");
  b[0] = '\xCC';  // level 2
  b[3] = '\x40';  // complement of byte 1 broken
  b[4] = '\x1F';  // SDK_STRT keeps code 31, bits 7..5 of no field cleared
  put("bad.bin", b);
  EXPECT_EQ(run({"read", "@bad.bin", "--model", "KVX-B20", "--json"}), 1);
  const auto json = nlohmann::json::parse(out_);
  EXPECT_FALSE(json["valid"].get<bool>());
  EXPECT_EQ(json["problems"], nlohmann::json::parse(R"j([
    "byte 2 is 0x55; it must be 0x33, the complement of byte 0",
    "byte 3 is 0x40; it must be 0x41, the complement of byte 1",
    "byte 6 is 0x00; it must be 0xE0, the complement of byte 4",
    "RDP byte is 0xCC: read protection level 2, which disables debugging for good",
    "byte 4 is 0x1F; its bits 0xE0 belong to no field and should be as in the defaults (0xFF)"])j"));

  // diff shows what no field can: bits of no field (byte 4 bits 7..5 here).
  EXPECT_EQ(run({"diff", "@good.bin", "@bad.bin", "--model", "KVX-B20"}), 1);
  // RDP has two options only, so the field shows 0xCC as level 1, although read above names it
  // level 2. SDK_STRT gets no line because its five bits did not change, and the altered
  // complement in byte 3 gets none either.
  EXPECT_EQ(out_,
            "RDP: 0xAA: level 0, read protection inactive -> 0x55: level 1, read protection active\n"
            "byte 4 (no field or complement): 0xFF -> 0x1F\n");

  // A HEX file whose block sits at the wrong place or is cut short.
  put("moved.hex", ":020000041FFFDC\r\n:100E9000AABE5541FF0000FFFFFFFFFFFFFF00005C\r\n:00000001FF\r\n");
  // The record is sound, with its address 0x10 higher and its checksum 0x10 lower than in the good
  // file (5C, not 6C). The place of the block is therefore the only thing left to find fault with.
  EXPECT_EQ(run({"read", "@moved.hex", "--model", "KVX-B20", "--json"}), 1);
  const auto moved = nlohmann::json::parse(out_);
  EXPECT_EQ(moved["problems"][0],
            "the file holds 16 bytes at 0x1FFF0E90-0x1FFF0E9F; KVX-B20 option bytes "
            "are 16 bytes at 0x1FFF0E80-0x1FFF0E8F");
  EXPECT_FALSE(moved.contains("notes")) << "a misplaced block is no firmware";

  // Inputs far too large are judged by their size, not read whole.
  put("huge.bin", "");
  // resize_file sets the length without the test writing a gigabyte. The size is one byte more
  // than 1 GiB, which is the 1073741825 in the expected text.
  fs::resize_file(dir_ / "huge.bin", (std::uintmax_t(1) << 30) + 1);
  EXPECT_EQ(run({"read", "@huge.bin", "--model", "KVX-B20", "--json"}), 1);
  EXPECT_EQ(nlohmann::json::parse(out_)["problems"][0],
            "the file holds 1073741825 bytes; KVX-B20 option bytes are 16 bytes long");
  put("huge.json", "");
  // 2 << 20 is 2097152 bytes, twice the limit of 1 MiB for a configuration. The .json name makes
  // the file a configuration here, so it is refused with exit code 2 and not judged as a block.
  fs::resize_file(dir_ / "huge.json", 2 << 20);
  EXPECT_EQ(run({"read", "@huge.json", "--model", "KVX-B20"}), 2);
  EXPECT_EQ(err_, "korvex-ob: " + path("huge.json") +
                      ": the file holds 2097152 bytes; a configuration from "
                      "'korvex-ob show --json' is a few KiB, and more than 1 MiB is refused\n");
}

// Follows one set of settings round a full circle: write to HEX, show as JSON, write from that
// JSON, and compare with the first file. The order of the keys is checked as well as their values.
TEST_F(Cli, ShowJsonIsStableAndReadsBackExactly) {
  ASSERT_EQ(run({"write", "KVX-B30", "-o", "@a.hex", "--set", "BOR_EN=1", "--set", "WRP[3]=0"}), 0);
  ASSERT_EQ(run({"show", "KVX-B30", "--in", "@a.hex", "--json"}), 0);
  const std::string shown = out_;
  // ordered_json keeps the keys in the order of the text. The plain json type sorts them by name,
  // and the check of the order below would then say nothing about the output.
  const auto json = nlohmann::ordered_json::parse(shown);
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  // "$schema" first: the model's schema beside the preset, on any machine.
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "model", "family", "base", "length", "bytes", "fields"}));
  EXPECT_EQ(json["$schema"], "KVX-B30.schema.json");
  ASSERT_EQ(run({"show", "KVX-B30", "--json", "--schema", "https://example.org/b30.schema.json"}), 0);
  EXPECT_EQ(nlohmann::json::parse(out_)["$schema"], "https://example.org/b30.schema.json");
  ASSERT_EQ(run({"show", "KVX-B30", "--json", "--schema", ""}), 0);
  EXPECT_FALSE(nlohmann::json::parse(out_).contains("$schema"));
  EXPECT_EQ(json["family"], "0x448");
  EXPECT_EQ(json["base"], "0x1FFF3100");
  // BOR_EN=1 shows as bit 5 of byte 8, 0x3F, with the complement 0xC0 in byte 10. WRP[3]=0 clears
  // bit 3 of byte 24, which gives 0xF7, with the complement 0x08 in byte 26.
  EXPECT_EQ(json["bytes"],
            "AA D8 55 27 FF FF FF FF 3F 00 C0 FF FF FF FF FF FF FF FF FF FF FF FF FF F7 FF 08 00 FF FF FF FF");
  EXPECT_EQ(json["fields"].size(), 26u);
  // Parsing and dumping the expected text removes its line breaks but keeps the order of its keys,
  // so the comparison covers order and types and not the layout of the literal.
  EXPECT_EQ(json["fields"][6].dump(), nlohmann::ordered_json::parse(R"j({"name":"BOR_EN",
      "group":"Option byte for Flash SDK area address","value":"1: BOR Enable","code":1,"number":1,
      "options":["0: BOR Disable","1: BOR Enable"],
      "description":"[Bits 5] RW (@ 0x40022024) desc BOR_EN"})j")
                                          .dump());
  put("cfg.json", shown);

  // The JSON reproduces the file exactly; an edited value in it wins.
  ASSERT_EQ(run({"write", "KVX-B31", "-o", "@b.hex", "--in", "@cfg.json"}), 0);
  // The preset was shown for KVX-B30 and is written here for KVX-B31; the diff below reads it as
  // KVX-E20. Models that share a layout accept each other's presets, and the result must equal the
  // first file byte for byte.
  EXPECT_EQ(file("b.hex"), file("a.hex"));
  EXPECT_EQ(run({"diff", "@a.hex", "@cfg.json", "--model", "KVX-E20"}), 0);
  EXPECT_EQ(out_, "no differences\n");
  std::string edited = file("cfg.json");
  // The searched text is 15 characters long with its quotes. The first hit is the field's "value",
  // because that key comes before "options", where the same text appears again. "code" and "bytes"
  // keep the old setting, so the edited value has to win over both.
  edited.replace(edited.find("\"1: BOR Enable\""), 15, "\"0: BOR Disable\"");
  put("edited.json", edited);
  EXPECT_EQ(run({"diff", "@a.hex", "@edited.json", "--model", "KVX-B30"}), 1);
  EXPECT_EQ(out_, "BOR_EN: 1: BOR Enable -> 0: BOR Disable\n");
  // A configuration for another layout is refused.
  EXPECT_EQ(run({"show", "KVX-B20", "--in", "@cfg.json"}), 2);
  EXPECT_EQ(err_, "korvex-ob: " + path("cfg.json") +
                      ": written for KVX-B30, which does not share the option-byte layout of KVX-B20\n");
}

// JSON configurations: an edit is never dropped in silence, and nothing in
// the file is left to guess. One row per file: the text, the exit code of
// 'write', the whole of stderr, the RDP byte written (or none).
TEST_F(Cli, JsonSaysWhatItUsesAndRefusesWhatIsAmbiguous) {
  ASSERT_EQ(run({"show", "KVX-B20", "--json"}), 0);
  const std::string defaults = out_;
  // Parses the untouched defaults on every call, so changes for one row cannot reach another. The
  // text that comes out has the same order of keys as the tool's own.
  auto edited = [&](const std::function<void(nlohmann::ordered_json&)>& change) {
    auto json = nlohmann::ordered_json::parse(defaults);
    change(json);
    return json.dump(2);
  };
  // 0x55 goes with its complement 0xAA in byte 2, so the bytes are sound in themselves and only
  // disagree with the "fields" beside them.
  const std::string bytes55 = edited([](auto& j) { j["bytes"] = "55 BE AA 41 FF 00 00 FF FF FF FF FF FF FF 00 00"; });
  // The second "bytes" key is put in as text, because a parsed JSON object holds a key only once
  // and could not express the duplicate.
  std::string twiceKey = defaults;
  twiceKey.insert(twiceKey.find("\"bytes\""), "\"bytes\": \"AA BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00\",\n  ");
  const std::string twiceField = edited([](auto& j) { j["fields"].push_back(j["fields"][0]); });
  // extra holds options added to the command, rc is the exit code, and err is the whole of stderr.
  // rdp is the first byte of the written file, or -1 when no file may appear.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> extra;
    int rc;
    std::string err;
    int rdp;
  };
  const std::string at = path("c.json") + ": ";
  // The rule behind the rows is that "bytes" is the starting point and whatever differs from it in
  // "fields" counts as an edit. With "code" set to 1 and "value" left alone, only the code
  // differs, so the second option, 0x55, is used. If value and code both differ they must name the
  // same option. --strict-json turns a disagreement into a refusal, but a value that is only spelt
  // differently, such as 0x0000f800, is not one.
  const Case cases[] = {
      {"bytes edited, fields not",
       bytes55,
       {},
       0,
       "korvex-ob: note: " + at +
           "RDP is '0xAA: level 0, read protection inactive' in \"fields\" and "
           "'0x55: level 1, read protection active' in \"bytes\"; using '0xAA: level 0, read protection inactive'\n",
       0xAA},
      {"the same, strict",
       bytes55,
       {"--strict-json"},
       2,
       "korvex-ob: " + at +
           "RDP is '0xAA: level 0, read protection inactive' in \"fields\" but "
           "'0x55: level 1, read protection active' in \"bytes\" (--strict-json)\n",
       -1},
      {"unchanged", defaults, {"--strict-json"}, 0, "", 0xAA},
      {"a key twice", twiceKey, {}, 2, "korvex-ob: " + at + "the key \"bytes\" is given twice in one object\n", -1},
      {"a field twice", twiceField, {}, 2, "korvex-ob: " + at + "the field RDP is listed twice\n", -1},
      {"signed byte",
       edited([](auto& j) { j["bytes"] = "+1 BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00"; }),
       {},
       2,
       "korvex-ob: " + at + "\"bytes\" must be hex pairs separated by blanks (\"AA BE 55 41\")\n",
       -1},
      {"negative byte",
       edited([](auto& j) { j["bytes"] = "-0 BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00"; }),
       {},
       2,
       "korvex-ob: " + at + "\"bytes\" must be hex pairs separated by blanks (\"AA BE 55 41\")\n",
       -1},
      {"three digits",
       edited([](auto& j) { j["bytes"] = "AAB E55 41 FF 00 00 FF FF FF FF FF FF FF 00 00"; }),
       {},
       2,
       "korvex-ob: " + at + "\"bytes\" must be hex pairs separated by blanks (\"AA BE 55 41\")\n",
       -1},
      // A value in another form --set takes, equal to the bytes: no edit.
      {"value as its code, strict",
       edited([](auto& j) { j["fields"][0]["value"] = "0xAA"; }),
       {"--strict-json"},
       0,
       "",
       0xAA},
      {"address in lower case, strict",
       edited([](auto& j) { j["fields"][7]["value"] = "0x0000f800"; }),
       {"--strict-json"},
       0,
       "",
       0xAA},
      // An edited "code" is used like an edited "value"; the two edited
      // differently, or a code that is no option's place, are refused.
      {"code edited",
       edited([](auto& j) { j["fields"][0]["code"] = 1; }),
       {},
       0,
       "korvex-ob: note: " + at +
           "RDP is '0x55: level 1, read protection active' in \"fields\" and "
           "'0xAA: level 0, read protection inactive' in \"bytes\"; using '0x55: level 1, read protection active'\n",
       0x55},
      {"code and value edited alike",
       edited([](auto& j) {
         // Place 1 in the list of RDP and the value 0x55 are the same option, so the two edits
         // agree and one note covers both.
         j["fields"][0]["code"] = 1;
         j["fields"][0]["value"] = "0x55";
       }),
       {},
       0,
       "korvex-ob: note: " + at +
           "RDP is '0x55: level 1, read protection active' in \"fields\" and "
           "'0xAA: level 0, read protection inactive' in \"bytes\"; using '0x55: level 1, read protection active'\n",
       0x55},
      {"code and value edited differently",
       edited([](auto& j) {
         // 011 is the option at place 3, while 5 is the place of 101. Both differ from the bytes
         // and from each other, so neither can be preferred.
         j["fields"][2]["value"] = "011";
         j["fields"][2]["code"] = 5;
       }),
       {},
       2,
       "korvex-ob: " + at +
           "BOR_LEV's \"value\" is '011 : rise threshold is 2.4V, descent threshold is 2.3V' but its "
           "\"code\" is 5 ('101 : rise threshold is 2.8V, descent threshold is 2.7V'); edit one of them, or both "
           "alike\n",
       -1},
      {"code of no option",
       edited([](auto& j) { j["fields"][0]["code"] = 7; }),
       {},
       2,
       "korvex-ob: " + at +
           "RDP's \"code\" must be its option's place in the list, a number from 0 to 1 (or leave "
           "\"code\" out and edit \"value\")\n",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("c.json", c.text);
    // Every row writes to c.bin, and a row that is refused must find it missing afterwards.
    fs::remove(dir_ / "c.bin");
    std::vector<std::string> args{"write", "KVX-B20", "-o", "@c.bin", "--in", "@c.json"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(run(args), c.rc);
    EXPECT_EQ(err_, c.err);
    const std::string written = file("c.bin");
    if (c.rdp < 0) {
      EXPECT_EQ(written, "<missing>");
    } else {
      ASSERT_EQ(written.size(), 16u);
      // char may be signed, and 0xAA would then compare as -86. The cast gives the byte's value
      // from 0 to 255.
      EXPECT_EQ(static_cast<unsigned char>(written[0]), c.rdp);
    }
  }
}

TEST_F(Cli, ModelsListsTheCatalogue) {
  ASSERT_EQ(run({"models", "--json"}), 0);
  const auto json = nlohmann::json::parse(out_);
  // An exact count, because the places used below depend on it: KVX-B20 is the tenth entry and
  // KVX-G10 the last, at place 20.
  ASSERT_EQ(json.size(), 21u);
  // The parsed object sorts its keys by name, so this compares the content of the entry and not
  // the order in which the tool printed it.
  EXPECT_EQ(json[9].dump(), R"({"base":"0x1FFF0E80","family":"0x440","length":16,"name":"KVX-B20"})");
  EXPECT_EQ(json[20]["family"], "0x068");
  ASSERT_EQ(run({"models"}), 0);
  EXPECT_EQ(out_.substr(0, out_.find('\n')), "KVX-A10  0x440  0x1FFF0E80  16 bytes");
}

// Bad usage gives exit code 2 and one line on stderr that points to --help, while questions about
// version and help answer with 0 on stdout.
TEST_F(Cli, HelpTeachesAndVersionAnswers) {
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out_, "korvex-ob " KORVEX_BUILD_VERSION "\n");
  EXPECT_EQ(run({"write", "--help"}), 0);
  EXPECT_NE(out_.find("Example: korvex-ob write KVX-B30"), std::string::npos);
  EXPECT_EQ(run({}), 2);
  EXPECT_EQ(err_, "korvex-ob: A subcommand is required (run 'korvex-ob --help')\n");
  // A misspelt command or option is named, with the nearest one.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A suggestion appears only for a near miss: "wirte" and "shwo" are swapped letters and "--halp"
  // is one letter off. "flash" and "--verbose" resemble nothing on offer, so their messages must
  // not guess. The list of commands is spelt out and has to grow with each new command.
  const Case cases[] = {
      {{"wirte", "KVX-B20", "-o", "x.bin"},
       "korvex-ob: 'wirte' is not a command; did you mean 'write'? The commands "
       "are models, show, write, read, convert, merge, diff, changes, check, schema, header (run 'korvex-ob "
       "--help')\n"},
      {{"shwo"},
       "korvex-ob: 'shwo' is not a command; did you mean 'show'? The commands are models, show, write, "
       "read, convert, merge, diff, changes, check, schema, header (run 'korvex-ob --help')\n"},
      {{"flash", "x.hex"},
       "korvex-ob: 'flash' is not a command. The commands are models, show, write, read, "
       "convert, merge, diff, changes, check, schema, header (run 'korvex-ob --help')\n"},
      {{"--halp"}, "korvex-ob: unknown option '--halp'; did you mean '--help'? (run 'korvex-ob --help')\n"},
      {{"--verbose", "models"}, "korvex-ob: unknown option '--verbose' (run 'korvex-ob --help')\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(run(c.args), 2);
    EXPECT_EQ(err_, c.err);
  }
}

// --set takes one value each time: a model after it is the model, a second
// value without --set is refused.
TEST_F(Cli, SetTakesOneValueEachTime) {
  ASSERT_EQ(run({"write", "--set", "RDP=0x55", "KVX-B20", "-o", "@x.bin"}), 0) << err_;
  // The first four bytes show that the setting was applied (0x55 with the complement 0xAA) and
  // that the next byte pair kept its default, 0xBE and 0x41.
  EXPECT_EQ(file("x.bin").substr(0, 4), rawBytes({0x55, 0xBE, 0xAA, 0x41}));
  // KVX-B20 already fills the place of the model, so BOR_EN=1 has nowhere to go. If --set took
  // several values, this command would succeed.
  EXPECT_EQ(run({"write", "KVX-B20", "--set", "RDP=0x55", "BOR_EN=1", "-o", "@y.bin"}), 2);
  EXPECT_EQ(err_, "korvex-ob: The following argument was not expected: BOR_EN=1 (run 'korvex-ob --help')\n");
  // A field set twice: which was meant? Refused, as a field listed twice in JSON.
  EXPECT_EQ(run({"write", "KVX-B20", "--set", "RDP=0x55", "--set", "rdp=0xAA", "-o", "@z.bin"}), 2);
  // Field names match in any case, so RDP and rdp are one field. The message quotes both settings
  // as they were typed.
  EXPECT_EQ(err_, "korvex-ob: --set gives RDP twice ('RDP=0x55' and 'rdp=0xAA'); give each field once\n");
  EXPECT_EQ(file("z.bin"), "<missing>");
}

// What the app copies of a row (Ctrl+C) is a --set korvex-ob takes and
// writes to the same bits: every option of every field of every layout.
TEST_F(Cli, ARowCopiedIsASettingKorvexObWritesBack) {
  // Takes every row through the whole way: set a code in an image, turn it into the text of a
  // setting, give that text to the command line, and read the code back from the file. Layouts,
  // fields and options come from the library's tables, so a new one is tested without a change
  // here.
  for (const LayoutFamily& family : layoutFamilies()) {
    // The first model found for a family stands for all of them, as the layout is what is tested.
    // A family without a model stops the test at the assertion below.
    const McuEntry* model = nullptr;
    for (const McuEntry& e : McuCatalogue::entries())
      if (!model && e.family == family.code) model = &e;
    ASSERT_NE(model, nullptr);
    for (const FieldRow& row : familyRows(family).fields) {
      // Codes are the places 0 to optionCount - 1, so each option is written once.
      for (std::uint32_t code = 0; code < optionCount(row); ++code) {
        OptionByteImage image;
        image.reset(family.code);
        writeCode(row, image, code);
        const std::string setting = ops::settingOf(row, image);
        SCOPED_TRACE(std::string(model->name) + " " + setting);
        ASSERT_EQ(run({"write", std::string(model->name), "-o", "@copied.bin", "--set", setting}), 0) << err_;
        const std::string written = file("copied.bin");
        // Must stop the test on a mismatch, because std::copy below does not check whether the
        // bytes fit the image.
        ASSERT_EQ(written.size(), family.length);
        OptionByteImage read;
        read.reset(family.code);
        std::copy(written.begin(), written.end(), read.bytes.begin());
        // Only the code of this row is compared, since its text is the only setting that was
        // passed.
        EXPECT_EQ(readCode(row, read), readCode(row, image));
      }
    }
  }
}

// A JSON input that is not JSON says where and why; a key that show --json
// writes must have its type, and still describe the model (a note, an error
// with --strict-json).
TEST_F(Cli, JsonFaultsSayWhereAndKeysAreChecked) {
  // This fragment is 58 characters long, and the columns in the messages rest on that. With the
  // brace in front it ends at column 59, so in the first row the comma is at 60 and the faulty
  // brace at 61.
  const std::string bytes = R"("bytes": "AA BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00")";
  // err leaves out the program's name and the file's path, which the loop adds. A text starting
  // with "note: @" marks a note, where "@" stands for the path; an empty text means that nothing
  // may be printed.
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> extra;
    int rc;
    std::string err;
  };
  // Columns count from 1 and point to where reading stopped. For 1e400 on the second line that is
  // column 16, the last digit and not the first. The row with 70 brackets goes past the limit of
  // 64 levels, and it is refused for its depth before anything is said about "fields".
  const Case cases[] = {
      {"trailing comma",
       "{" + bytes + ",}",
       {},
       2,
       "not valid JSON at line 1, column 61: syntax error while parsing object key - unexpected '}'; expected string "
       "literal"},
      {"NaN",
       R"({"bytes": NaN})",
       {},
       2,
       "not valid JSON at line 1, column 11: NaN is no JSON number; give a number or a text instead"},
      {"overflow",
       "{\n  \"bytes\": 1e400}",
       {},
       2,
       "not valid JSON at line 2, column 16: number overflow parsing '1e400'"},
      {"value null",
       "{" + bytes + R"(, "fields": [{"name": "RDP", "value": null}]})",
       {},
       2,
       "the field RDP needs a \"value\" text, such as \"0xAA\" or an option's text as show lists it; it has null"},
      {"empty",
       "",
       {},
       2,
       "not valid JSON at line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
       "'[', '{', or a literal"},
      {"second line",
       "{\n  \"bytes\": 1,,\n}",
       {},
       2,
       "not valid JSON at line 2, column 14: syntax error while parsing object key - unexpected ','; expected string "
       "literal"},
      {"model a number",
       "{\"model\": 5, " + bytes + "}",
       {},
       2,
       "\"model\" must be a model's name, such as \"KVX-B20\""},
      {"length a text", "{\"length\": \"16\", " + bytes + "}", {}, 2, "\"length\" must be a number such as 16"},
      {"another base",
       "{\"base\": \"0x08000000\", " + bytes + "}",
       {},
       0,
       "note: @: \"base\" is 0x08000000, but KVX-B20's is 0x1FFF0E80; the bytes are read for KVX-B20"},
      {"another base, strict",
       "{\"base\": \"0x08000000\", " + bytes + "}",
       {"--strict-json"},
       2,
       "\"base\" is 0x08000000, but KVX-B20's is 0x1FFF0E80 (--strict-json)"},
      // A misspelt key would be dropped unseen, and the defaults written.
      {"misspelt key",
       "{\n  " + bytes + ",\n  \"feilds\": [{\"name\": \"RDP\", \"value\": \"0x55\"}]}",
       {},
       2,
       "unknown key \"feilds\" (line 3, column 3); a preset holds \"$schema\", \"model\", \"family\", \"base\", "
       "\"length\", \"bytes\" and \"fields\"; did you mean 'fields'?"},
      {"misspelt field key",
       "{" + bytes + ", \"fields\": [{\"name\": \"RDP\", \"value\": \"0xAA\", \"valeu\": \"0x55\"}]}",
       {},
       2,
       "unknown key \"valeu\" (line 1, column 106); a field of \"fields\" holds \"name\", \"group\", \"value\", "
       "\"code\", \"number\", "
       "\"options\" and \"description\"; did you mean 'value'?"},
      {"schema a number",
       "{\"$schema\": 1, " + bytes + "}",
       {},
       2,
       "\"$schema\" must be a text: the URL or path of the preset's schema"},
      {"schema", "{\"$schema\": \"kvx-b20.schema.json\", " + bytes + "}", {}, 0, ""},
      {"text after the value",
       "{" + bytes + "} {}",
       {},
       2,
       "not valid JSON at line 1, column 62: syntax error while parsing value - unexpected '{'; expected end of input"},
      {"a NUL after the value",
       "{" + bytes + "}" + std::string(1, '\0') + "{\"fields\": 1}",
       {},
       2,
       "not valid JSON at line 1, column 61: a NUL byte; JSON is text, and nothing may follow its value"},
      {"nested too deep",
       "{" + bytes + ", \"fields\": " + std::string(70, '[') + std::string(70, ']') + "}",
       {},
       2,
       "it is nested deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("c.json", c.text);
    std::vector<std::string> args = {"write", "KVX-B20", "--in", "@c.json", "-o", "@c.hex"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(run(args), c.rc);
    std::string err = c.err;
    // A silent run has to be told apart before the path is added, or the expected text would never
    // be empty.
    if (err.empty()) {
      EXPECT_EQ(err_, "");
      continue;
    }
    // The marker "note: @" is seven characters long, and substr(7) removes it. The path goes in
    // after "note: " for a note and at the very front for an error, because that is where the tool
    // puts it.
    if (err.rfind("note: @", 0) == 0)
      err = "note: " + path("c.json") + err.substr(7);
    else
      err = path("c.json") + ": " + err;
    EXPECT_EQ(err_, "korvex-ob: " + err + "\n");
  }
}

// `changes`: one model per layout family, the reports written out by hand
// from the value tables: a line per changed field, and under read
// protection, the debug pins, the reset pin and the boot source what
// follows; the read-protection byte of the family without an RDP field
// too.
TEST_F(Cli, ChangesSaysWhatAFileChangesAndWhatCanShutAPersonOut) {
  // Kept apart because two reports need the same sentence: the one for the RDP field, and the one
  // for byte 0 of KVX-A20, which has no such field.
  const std::string rdpOn =
      "  read protection on: a debugger can no longer read the flash, and setting level 0 again erases all of it\n";
  struct Case {
    const char* model;
    std::vector<std::string> set;
    std::string report;
  };
  // Some fields add an indented line on what follows from the change, and others, such as IWDG_SW
  // or SDK_STRT, do not. The last line counts the changed fields, not the indented lines, and says
  // "1 change" or "3 changes". The last row sets nothing and tests the wording for no changes.
  const Case cases[] = {
      {"KVX-B20",
       {"RDP=0x55", "NRST_MODE=1", "nBOOT1=0"},
       "RDP: 0xAA: level 0, read protection inactive -> 0x55: level 1, read protection active\n" + rdpOn +
           "NRST_MODE: 0: RST -> 1: GPIO\n"
           "  the reset pin's use changes to 1: GPIO: a programmer that resets the chip through that pin may no "
           "longer reach it\n"
           "nBOOT1: 1: boot from SYSTEM when BOOT0=1 -> 0: boot from SRAM when BOOT0=1\n"
           "  the boot source changes: after the next reset the chip starts from the memory this selects, and a "
           "wrong choice keeps the firmware from running\n"
           "3 changes against the defaults of KVX-B20\n"},
      {"KVX-A20",
       {"NRST_SWD_MODE=10"},
       "NRST_SWD_MODE: 01：PCO：NRST PB6：SWD -> 10：PCO：GPIO PB6：SWD\n"
       "  the reset and debug pins change to 10：PCO：GPIO PB6：SWD: a debugger or programmer wired to the old "
       "pins may no longer reach the chip\n"
       "1 change against the defaults of KVX-A20\n"},
      {"KVX-G10",
       {"BOR_EN=1", "SWD_MODE=01"},
       "BOR_EN: 0: BOR Disable -> 1: BOR Enable\n"
       "SWD_MODE: 00：SWCLK(PF3), SWDIO(PF4) -> 01：SWCLK(PA14), SWDIO(PA13)\n"
       "  the debug pins move to 01：SWCLK(PA14), SWDIO(PA13): a debugger wired to the old pins no longer "
       "reaches the chip\n"
       "2 changes against the defaults of KVX-G10\n"},
      {"KVX-B30",
       {"IWDG_SW=0"},
       "IWDG_SW: 1: software watchdog -> 0: hardware watchdog\n1 change against the defaults of KVX-B30\n"},
      {"KVX-B40",
       {"nRST_STOP=0"},
       "nRST_STOP: 1: no reset generated -> 0: reset generated when entering Stop mode\n"
       "1 change against the defaults of KVX-B40\n"},
      {"KVX-A30",
       {"SDK_STRT=0x800", "WRP[0]=0"},
       "SDK_STRT: 0x0000F800 -> 0x00000800\nWRP[0]: 1: No Write Protection -> 0: Write Protection\n"
       "2 changes against the defaults of KVX-A30\n"},
      {"KVX-B20", {}, "no changes against the defaults of KVX-B20\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"write", c.model, "-o", "@c.hex"};
    for (const std::string& s : c.set) args.insert(args.end(), {"--set", s});
    ASSERT_EQ(run(args), 0) << err_;
    // Finding changes is a normal result here and gives exit code 0, unlike diff, which answers 1
    // when files differ.
    EXPECT_EQ(run({"changes", "@c.hex", "--model", c.model}), 0) << err_;
    EXPECT_EQ(out_, c.report) << c.model;
  }

  // Against a base file: level 1 back to level 0.
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@base.bin", "--set", "RDP=0x55"}), 0);
  // The defaults have level 0, so this is the new state and base.bin, at level 1, the old one. The
  // report must run from the base to the file and not the other way round.
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@now.bin"}), 0);
  EXPECT_EQ(run({"changes", "@now.bin", "--model", "KVX-B20", "--base", "@base.bin"}), 0);
  EXPECT_EQ(out_,
            "RDP: 0x55: level 1, read protection active -> 0xAA: level 0, read protection inactive\n"
            "  read protection off: a debugger can read the whole flash (written to a chip at level 1, this "
            "erases its flash)\n"
            "1 change against " +
                path("base.bin") + "\n");
  EXPECT_EQ(run({"changes", "@now.bin", "--model", "KVX-B20", "--base", "@base.bin", "--json"}), 0);
  const nlohmann::json json = nlohmann::json::parse(out_);
  // With --base, "against" holds the path of that file, as the last line of the text report does.
  EXPECT_EQ(json["against"], path("base.bin"));
  ASSERT_EQ(json["changes"].size(), 1u);
  EXPECT_EQ(json["changes"][0]["name"], "RDP");
  EXPECT_EQ(json["changes"][0]["to"], "0xAA: level 0, read protection inactive");
  EXPECT_TRUE(json["changes"][0].contains("consequence"));

  // The family without an RDP field: byte 0 is its read-protection byte
  // (KVX-A20's defaults with 0x55 and its complement 0xAA).
  put("a20.bin",
      rawBytes({0x55, 0xB0, 0xAA, 0x4F, 0x0B, 0x00, 0xF4, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x3F, 0x00, 0xC0, 0xFF}));
  EXPECT_EQ(run({"changes", "@a20.bin", "--model", "KVX-A20"}), 0);
  // Byte 2 changed as well, from 0x55 to 0xAA, but as the complement of byte 0 it gets no line of
  // its own and the count stays at one.
  EXPECT_EQ(out_,
            "byte 0 (no field or complement): 0xAA -> 0x55\n" + rdpOn + "1 change against the defaults of KVX-A20\n");
  EXPECT_EQ(run({"changes", "@missing.bin", "--model", "KVX-A20"}), 2);
}

// `check`: files from write, merge and bytes by hand against policies; the
// reports written out by hand. A bad policy is exit 2 and says where.
TEST_F(Cli, CheckHoldsAFileToAProductionPolicy) {
  // This policy has four rules: "valid" and three fields. A list means that any one of its values
  // will do. The fields are given in another order than the reports show them, so the reports must
  // follow the model's own order.
  put("line.json",
      "{\"model\": \"KVX-B20\", \"valid\": true,\n"
      " \"fields\": {\"WRP[0]\": \"0\", \"RDP\": \"0x55\", \"BOR_LEV\": [\"011\", \"100\"]}}");
  ASSERT_EQ(
      run({"write", "KVX-B20", "-o", "@good.hex", "--set", "RDP=0x55", "--set", "WRP[0]=0", "--set", "BOR_LEV=011"}),
      0);
  // Sets RDP alone, so BOR_LEV keeps its default 111 and WRP[0] stays unprotected. Two of the four
  // rules fail, although the block itself is valid.
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@plain.bin", "--set", "RDP=0x55"}), 0);
  put("fw.hex", ":020000040800F2\r\n:0400000001020304F2\r\n:00000001FF\r\n");
  // Puts the block into a file with firmware beside it. check must pick out the block, and the
  // bytes at 0x08000000 must not make it invalid.
  ASSERT_EQ(run({"merge", "@fw.hex", "KVX-B20", "-o", "@prod.hex", "--set", "RDP=0x55", "--set", "WRP[0]=0", "--set",
                 "BOR_LEV=100"}),
            0);
  // The defaults with RDP 0x55 and its complement, WRP[0] protected, BOR_LEV
  // 011, but byte 3 (the user byte's complement) left at 0x41.
  put("hand.bin",
      rawBytes({0x55, 0xB6, 0xAA, 0x41, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x01, 0x00}));
  const std::string rdp = "RDP: ok (0x55: level 1, read protection active)\n";
  struct Case {
    const char* file;
    int exit;
    std::string report;
  };
  // The hand-made file meets all the field rules and still fails: its byte 1 is 0xB6, which needs
  // 0x49 in byte 3, and 0x41 is there. Failing rules are named in brackets at the end, with
  // "valid" counted like a field.
  const Case cases[] = {
      {"good.hex", 0,
       "valid: ok\n" + rdp +
           "BOR_LEV: ok (011 : rise threshold is 2.4V, descent threshold is 2.3V)\n"
           "WRP[0]: ok (0: Write Protection)\nmeets " +
           path("line.json") + ": all 4 rules hold\n"},
      {"prod.hex", 0,
       "valid: ok\n" + rdp +
           "BOR_LEV: ok (100 : rise threshold is 2.6V, descent threshold is 2.5V)\n"
           "WRP[0]: ok (0: Write Protection)\nmeets " +
           path("line.json") + ": all 4 rules hold\n"},
      {"plain.bin", 1,
       "valid: ok\n" + rdp +
           "BOR_LEV: holds '111 : rise threshold is 3.2V, descent threshold is 3.1V'; the policy allows "
           "'011 : rise threshold is 2.4V, descent threshold is 2.3V' or '100 : rise threshold is 2.6V, descent "
           "threshold is 2.5V'\n"
           "WRP[0]: holds '1: No Write Protection'; the policy allows '0: Write Protection'\n"
           "DOES NOT MEET " +
           path("line.json") + ": 2 of 4 rules fail (BOR_LEV, WRP[0])\n"},
      {"hand.bin", 1,
       "valid: no, byte 3 is 0x41; it must be 0x49, the complement of byte 1\n" + rdp +
           "BOR_LEV: ok (011 : rise threshold is 2.4V, descent threshold is 2.3V)\n"
           "WRP[0]: ok (0: Write Protection)\nDOES NOT MEET " +
           path("line.json") + ": 1 of 4 rules fail (valid)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run({"check", "@" + std::string(c.file), "--model", "KVX-B20", "--policy", "@line.json"}), c.exit)
        << err_;
    EXPECT_EQ(out_, c.report) << c.file;
  }

  struct Bad {
    const char* policy;
    const char* says;
  };
  // Each policy has one fault and is used on a file that would pass a proper policy, so the
  // refusal can only come from the policy. Some rows name a line and column: in the row with the
  // trailing comma, the brace that should have been a key is character 27.
  const Bad bad[] = {
      {"{\"fields\": {\n  \"RDP\": \"0x55\",\n  \"WRP[99]\": \"0\"}}",
       "no field 'WRP[99]' in KVX-B20 (line 3, column 3)"},
      {"{\"fields\": {\"RDP\": \"0x66\"}}", "'0x66' is not a value of RDP"},
      {"{\"fields\": {\"RDP\": 85}}", "RDP must be a value text or a list of them (line 1, column 13)"},
      {"{\"fields\": {\"RDP\": []}}", "RDP must be a value text or a list of them"},
      {"{\"feilds\": {\"RDP\": \"0x55\"}}", "unknown key \"feilds\" (line 1, column 2)"},
      {"{\"model\": \"KVX-G10\", \"fields\": {\"RDP\": \"0x55\"}}", "\"model\" must be KVX-B20"},
      {"{\"valid\": false}", "it pins no field and does not ask for \"valid\""},
      {"{\"fields\": {\"RDP\": \"0x55\",}}", "not valid JSON at line 1, column 27"},
      {"[\"RDP\"]", "it must be an object"},
  };
  for (const Bad& b : bad) {
    put("bad.json", b.policy);
    EXPECT_EQ(run({"check", "@good.hex", "--model", "KVX-B20", "--policy", "@bad.json"}), 2) << b.policy;
    EXPECT_NE(err_.find(b.says), std::string::npos) << err_;
    // The policy has to be judged as a whole before any result is printed, so that no part of a
    // report can be taken for a verdict.
    EXPECT_EQ(out_, "") << b.policy;
  }
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// The shared table of refusals, through korvex-ob: exit 2, the table's
// words, and nothing written.
TEST_F(Cli, RefusesWhatTheSharedTableRefuses) {
  // makeFiles must come before the first row is used, as it fills the folder that the rows'
  // commands work on.
  test::RefusalTable table;
  table.makeFiles(dir_);
  for (const auto& c : table.cases()) {
    // Rows without a "korvexOb" part are passed over, and so are rows for which made says no. The
    // check for the key comes first because c is const and must hold the key to be indexed.
    if (!c.contains("korvexOb") || !table.made(c["korvexOb"])) continue;
    SCOPED_TRACE(c["what"].get<std::string>());
    std::vector<std::string> args = c["korvexOb"]["args"].get<std::vector<std::string>>();
    // A copy of the folder, names and contents, taken afresh before each command. The map sorts by
    // name, so the order of directory iteration does not matter.
    std::map<std::string, std::string> held;
    for (const auto& entry : fs::directory_iterator(dir_))
      held[entry.path().filename().string()] = file(entry.path().filename().string());
    EXPECT_EQ(run(args), 2) << out_;
    EXPECT_NE(err_.find(c["korvexOb"]["says"].get<std::string>()), std::string::npos) << err_;
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(dir_))
      after[entry.path().filename().string()] = file(entry.path().filename().string());
    // Comparing the whole folder catches a changed input, a new file and a removed one at once,
    // whatever name the command would have written to.
    EXPECT_EQ(after, held) << "a refused command changed the folder";
  }
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

using test::elfFixture;

// Firmware as the linker wrote it, by its name or its first bytes: read,
// changes and check judge the block it carries; merge makes the HEX that
// the toolchain's converter and a merge of that make.
TEST_F(Cli, TakesElfFirmwareAsTheLinkerWroteIt) {
  for (const char* name : {"firmware.elf", "firmware.hex", "with-options.elf"}) put(name, elfFixture(name));
  // Has the same bytes as with-options.elf, so the read below must give exactly the same output as
  // for the file with an ending.
  put("firmware", elfFixture("with-options.elf"));  // no extension: told by its bytes
  put("line3-policy.json", "{\"fields\": {\"RDP\": \"0x55\"}}");

  ASSERT_EQ(run({"read", "@with-options.elf", "--model", "KVX-B20"}), 0) << err_;
  // Copied because the next run replaces out_, and the two outputs are compared afterwards.
  const std::string read = out_;
  EXPECT_NE(read.find("RDP = 0x55: level 1"), std::string::npos) << read;
  EXPECT_NE(read.find("note: the file also holds 40 bytes outside the option-byte block at 0x1FFF0E80-0x1FFF0E8F "
                      "(firmware); only the block was checked\nvalid: no problems found\n"),
            std::string::npos)
      << read;
  ASSERT_EQ(run({"read", "@firmware", "--model", "KVX-B20"}), 0) << err_;
  EXPECT_EQ(out_, read);
  EXPECT_EQ(run({"check", "@with-options.elf", "--model", "KVX-B20", "--policy", "@line3-policy.json"}), 0) << out_;
  ASSERT_EQ(run({"changes", "@with-options.elf", "--model", "KVX-B20"}), 0) << err_;
  EXPECT_NE(out_.find("RDP"), std::string::npos) << out_;
  // This firmware carries no option bytes, so read finds a problem and returns 1. Its two
  // stretches, 32 and 8 bytes, are the 40 bytes named when a write over it is refused below.
  EXPECT_EQ(run({"read", "@firmware.elf", "--model", "KVX-B20"}), 1);
  EXPECT_NE(out_.find("  - the file holds 32 bytes at 0x08000000-0x0800001F and 8 bytes at 0x08008000-0x08008007; "
                      "KVX-B20 option bytes are 16 bytes at 0x1FFF0E80-0x1FFF0E8F\n"),
            std::string::npos)
      << out_;

  ASSERT_EQ(run({"merge", "@firmware.elf", "KVX-B20", "-o", "@from-elf.hex", "--set", "RDP=0x55"}), 0) << err_;
  ASSERT_EQ(run({"merge", "@firmware.hex", "KVX-B20", "-o", "@from-hex.hex", "--set", "RDP=0x55"}), 0) << err_;
  // Both merges use the same settings, so any difference would come from how the ELF file was
  // read.
  EXPECT_EQ(file("from-elf.hex"), file("from-hex.hex"));
  // A block the firmware carries is replaced only when asked.
  EXPECT_EQ(run({"merge", "@with-options.elf", "KVX-B20", "-o", "@added.hex"}), 2);
  EXPECT_NE(err_.find("already holds 16 bytes inside the option-byte block at 0x1FFF0E80-0x1FFF0E8F; remove them from "
                      "the firmware, or give --replace"),
            std::string::npos)
      << err_;
  EXPECT_EQ(file("added.hex"), "<missing>");
  // An ELF file is firmware that a writer does not replace with option bytes alone.
  EXPECT_EQ(run({"write", "KVX-B20", "-o", "@firmware.elf", "--format", "bin"}), 2);
  // --format bin is given because the ending .elf names no output format. The refusal is then
  // about the firmware in the target file, whose bytes are compared with the fixture on the next
  // line.
  EXPECT_NE(err_.find("firmware.elf holds 40 bytes outside the option-byte block"), std::string::npos) << err_;
  EXPECT_EQ(file("firmware.elf"), elfFixture("firmware.elf"));
  // Sets only BOR_EN, although the defaults have RDP at level 0. RDP still reads 0x55 afterwards,
  // so with --replace the settings are applied to the block that the firmware carries and not to
  // the model's defaults.
  ASSERT_EQ(run({"merge", "@firmware", "KVX-B20", "--replace", "-o", "@replaced.hex", "--set", "BOR_EN=0"}), 0) << err_;
  ASSERT_EQ(run({"read", "@replaced.hex", "--model", "KVX-B20"}), 0) << err_;
  EXPECT_NE(out_.find("RDP = 0x55"), std::string::npos) << out_;  // the firmware's own, kept
  EXPECT_NE(out_.find("BOR_EN = 0"), std::string::npos) << out_;
}

}  // namespace
}  // namespace korvex
