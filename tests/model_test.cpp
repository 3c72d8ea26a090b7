/*
 * Checks the model layer without a window: text escaping, the model catalogue, default images,
 * value tables, family layouts, marks and write-back. Most tests follow one path: reset an image
 * for a family, build() decodes it into groups of fields, valuesOf flattens their texts, a test
 * edits some, and writeBack encodes them into the image again. The value list and familyRows must
 * share one order, because an edit is placed by its row index. Byte expectations follow the
 * image's four-byte words, in which many words hold two data bytes followed by their complements.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "model/catalogue.h"
#include "model/check.h"
#include "model/fields.h"
#include "model/image.h"
#include "model/text.h"
#include "tests/model_util.h"
#include "tests/test_util.h"

namespace korvex {
namespace {

using test::bytesOf;
using test::hexOf;

using test::family;
using test::valuesOf;

// Text echoed from a file or an argument: what a terminal would act on, or
// could not show, comes out escaped.
TEST(Text, PrintableEscapesControlsAndBytesThatAreNotUtf8) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The "nul" case passes its length, since a plain literal would end at the zero byte. Malformed
  // UTF-8 is escaped byte by byte: a lone lead byte, a cut sequence, overlong forms, surrogates
  // and values past U+10FFFF. U+009B is well-formed but a control, so both its bytes are escaped,
  // while a no-break space passes through.
  const Case cases[] = {
      {"plain: 0x1F", "plain: 0x1F"},
      {"a\r\n\tb", "a\\r\\n\\tb"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"esc\x1b[2J del\x7f", "esc\\x1B[2J del\\x7F"},
      {"\xef\xbc\x9a full-width colon, \xc3\xa9, \xf0\x9f\x98\x80",
       "\xef\xbc\x9a full-width colon, \xc3\xa9, \xf0\x9f\x98\x80"},
      {"lone \xc3", "lone \\xC3"},
      {"cut \xe2\x82 short", "cut \\xE2\\x82 short"},
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xC0\\xAF \\xE0\\x80\\xAF"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
      {"past U+10FFFF \xf4\x90\x80\x80", "past U+10FFFF \\xF4\\x90\\x80\\x80"},
      {"C1 CSI \xc2\x9b", "C1 CSI \\xC2\\x9B"},
      {"nbsp \xc2\xa0", "nbsp \xc2\xa0"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.out;
}

// Typed text a person could read as something else: each hidden character
// named with its place, counted in characters; visible text passes, the
// full-width colon and plain blanks too.
TEST(Text, HiddenCharactersAreNamedWithTheirPlace) {
  struct Case {
    std::string in;
    std::optional<std::string> found;
  };
  // Places count characters from 1, not bytes: in the case of an accented letter followed by a
  // tab, the letter takes two bytes, yet the tab is character 2. "1: No Write Protection" has 22
  // characters, so the line break after it is number 23. The no-break space that printable() lets
  // through is reported here.
  const Case cases[] = {
      {"1: No Write Protection", std::nullopt},
      {"1: No Write Protection  ", std::nullopt},
      {"1\xef\xbc\x9a No \xc3\xa9 \xf0\x9f\x98\x80", std::nullopt},
      {"1: No Write Protection\n", "a line break (U+000A) at character 23"},
      {"1:\xc2\xa0No", "a no-break space (U+00A0) at character 3"},
      {"\xc3\xa9\tx", "a tab (U+0009) at character 2"},
      {"a\xe2\x80\x8b", "a character of no width (U+200B) at character 2"},
      {"\xef\xbb\xbf"
       "1",
       "a character of no width (U+FEFF) at character 1"},
      {"x\xe3\x80\x80y", "a full-width space (U+3000) at character 2"},
      {"esc\x1b", "a control character (U+001B) at character 4"},
      {"C1 \xc2\x85", "a control character (U+0085) at character 4"},
      {"bad \xff", "a byte that is no character (0xFF) at character 5"},
  };
  // The failure message goes through printable(), since the raw input would not show the very
  // character at issue.
  for (const Case& c : cases) EXPECT_EQ(hiddenCharacter(c.in), c.found) << printable(c.in);
}

// Finds a field's index in the family's flat row order, which is also the index of its text in the
// list from valuesOf. An unknown name fails the test but does not stop it: the caller continues
// with row 0, so later mismatches may only be a result of that.
std::size_t positionOf(const LayoutFamily& fam, const std::string& name) {
  const auto& rows = familyRows(fam).fields;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return i;
  ADD_FAILURE() << "no field " << name;
  return 0;
}

// Builds the family's defaults, applies the edits as the grid would, saves.
std::string saveWith(FamilyCode code, const std::vector<std::pair<std::string, std::string>>& edits) {
  const LayoutFamily& fam = family(code);
  OptionByteImage image;
  image.reset(code);
  // Starting from the full list of default texts matters because writeBack wants a value for every
  // row, not just for the edited ones.
  auto values = valuesOf(build(fam, image));
  // Edits are applied in order, so if a name appears twice the later text wins.
  for (const auto& [name, value] : edits) values[positionOf(fam, name)] = value;
  EXPECT_TRUE(writeBack(fam, image, values));
  return hexOf(image.block());
}

// ---- catalogue and image ---------------------------------------------------

TEST(Catalogue, HoldsTheModelsInChooserOrder) {
  // Codes are printed with "%x", so 0x064 appears as 64 without its leading zero. The blank at the
  // end is needed because the loop adds one after each model. Reordering the entries also moves
  // the row numbers that other tests and kDefaultModelRow use.
  const std::string expected =
      "KVX-A10:440 KVX-A11:440 KVX-A20:64 KVX-A21:64 KVX-A30:444 KVX-B10:64 "
      "KVX-B11:440 KVX-B12:64 KVX-B13:440 KVX-B20:440 KVX-B21:444 KVX-B30:448 "
      "KVX-B31:448 KVX-B32:448 KVX-B40:413 KVX-B41:413 KVX-D10:64 KVX-E10:64 "
      "KVX-E11:440 KVX-E20:448 KVX-G10:68 ";
  std::string actual;
  char code[8];
  for (const auto& e : McuCatalogue::entries()) {
    std::snprintf(code, sizeof code, "%x", e.family);
    actual += std::string(e.name) + ":" + code + " ";
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(McuCatalogue::entry(kDefaultModelRow).family, kDefaultFamily);
  EXPECT_EQ(McuCatalogue::entry(kDefaultModelRow).name, "KVX-B20");
}

TEST(Catalogue, FindsModelsIgnoringAsciiCaseOnly) {
  EXPECT_EQ(McuCatalogue::findByName("kvx-b20"), 9u);
  EXPECT_EQ(McuCatalogue::findByName("KVX-G10"), 20u);
  // A name must match in full: neither a prefix of a model nor a model with a trailing blank is
  // found.
  EXPECT_EQ(McuCatalogue::findByName("KVX-B2"), std::nullopt);
  EXPECT_EQ(McuCatalogue::findByName("KVX-B20 "), std::nullopt);
}

TEST(Image, ResetGivesEachFamilysDefaultBytes) {
  struct Case {
    FamilyCode code;
    std::uint32_t base;
    const char* bytes;
  };
  // In 0x064 the first word AA B0 55 4F holds two data bytes and their complements: AA inverts to
  // 55 and B0 to 4F. Not every word has complements: bytes 8 to 11 of 0x440 and bytes 4 to 7 of
  // 0x448 are plain FF.
  const Case cases[] = {
      {0x064, 0x1FFF0080, "AA B0 55 4F 0B 00 F4 FF 00 00 FF FF 3F 00 C0 FF"},
      {0x068, 0x1FFF0080, "AA 90 55 6F 0F 00 F0 FF 00 00 FF FF FF 00 00 FF"},
      {0x413, 0x1FFF5000, "AA 70 55 8F 00 00 FF FF FF FF FF FF FF 0F 00 F0"},
      {0x440, 0x1FFF0E80, "AA BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00"},
      {0x444, 0x1FFF0E80, "AA B8 55 47 0E 00 F1 FF 1F 00 E0 FF FF FF 00 00"},
      {0x448, 0x1FFF3100,
       "AA D8 55 27 FF FF FF FF 1F 00 E0 FF FF FF FF FF "
       "FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    OptionByteImage image;
    image.bytes.fill(0x12);  // an earlier model's leftovers must go
    ASSERT_TRUE(image.reset(c.code));
    EXPECT_EQ(image.base, c.base);
    EXPECT_EQ(hexOf(image.block()), c.bytes);
    // Bytes past the family's length read as FF, so a 16-byte family shows no trace of a longer
    // one loaded before it.
    for (std::size_t i = image.length; i < kImageCapacity; ++i) ASSERT_EQ(image.bytes[i], 0xFF) << "byte " << i;
  }
}

TEST(Image, UnknownFamilyKeepsBaseAndLength) {
  OptionByteImage image;
  image.reset(0x448);
  // The default for this byte is 0xAA. Setting it to 0x00 first lets the last check tell a refill
  // with FF from a byte that was left alone or reset to its default.
  image.bytes[0] = 0x00;
  // A failed reset still clears the bytes; only base and length stay as the previous family set
  // them. A caller must therefore not treat false as "nothing changed".
  EXPECT_FALSE(image.reset(0x999));
  EXPECT_EQ(image.base, 0x1FFF3100u);
  EXPECT_EQ(image.length, 32u);
  EXPECT_EQ(image.bytes[0], 0xFF);
}

// ---- value tables ----------------------------------------------------------

TEST(ValueTables, KeepTheirExactCharacters) {
  // Full-width colon U+FF1A is EF BC 9A in UTF-8, parentheses EF BC 88 / 89.
  EXPECT_EQ(NrstSwdModeTable[3], "11\xEF\xBC\x9APCO\xEF\xBC\x9ASWD  PB6\xEF\xBC\x9AGPIO");
  // The literal is split after each escape that a digit follows. A hex escape takes in as many hex
  // digits as it finds, so "\x9A1" would be read as one overlong escape.
  EXPECT_EQ(BootSizeTable[1],
            "001\xEF\xBC\x9A"
            "1Kbytes\xEF\xBC\x88"
            "0x0800 5C00~0x0800 5FFF\xEF\xBC\x89");
  // Texts are compared to the character: code 001 has no blank before its colon, code 010 has one.
  // Evening them out would break every place that names an option by its text.
  EXPECT_EQ(BorLevelTable[1], "001: rise threshold is 2.0V, descent threshold is 1.9V");
  EXPECT_EQ(BorLevelTable[2], "010 : rise threshold is 2.2V, descent threshold is 2.1V");
  // WorkedExamples picks this option by the same spelling, so a change to the text must be made
  // there as well.
  EXPECT_EQ(IwdgStopTable[0], "0: freze TIMER");
  EXPECT_EQ(SwdPinTable[0], "00\xEF\xBC\x9ASWCLK(PF3), SWDIO(PF4)");
  // Keyed by id, so two tables with the same id would collapse into one entry and the count below
  // would fall short. The count comes before the lookups because operator[] adds an entry of size
  // 0 for an id it does not find.
  std::map<std::string_view, std::size_t> sizes;
  for (const ValueTable* t : kAllValueTables) sizes[t->id] = t->size();
  EXPECT_EQ(sizes.size(), 15u);
  EXPECT_EQ(sizes["BorLevelTable"], 8u);
  EXPECT_EQ(sizes["BootSizeTable"], 8u);
  EXPECT_EQ(sizes["BootModeTable"], 4u);
  EXPECT_EQ(sizes["SwdPinTable"], 4u);
  EXPECT_EQ(sizes["NrstSwdModeTable"], 4u);
  // Equal texts, distinct tables: each watchdog field is bound to its own.
  const auto& rows = familyRows(family(0x440)).fields;
  EXPECT_EQ(rows[positionOf(family(0x440), "IWDG_SW")].table, &IwdgModeTable);
  EXPECT_EQ(rows[positionOf(family(0x440), "WWDG_SW")].table, &WwdgModeTable);
}

// ---- family layouts --------------------------------------------------------

TEST(Layouts, NoTwoFieldsShareABitAndNoneTouchesAComplement) {
  for (const LayoutFamily& fam : layoutFamilies()) {
    SCOPED_TRACE(fam.code);
    // One mask per image byte collects the bits already claimed by earlier rows of this family.
    std::array<std::uint8_t, kImageCapacity> seen{};
    const auto complement = complementBytes(fam);
    for (const FieldRow& row : familyRows(fam).fields) {
      // RDP takes its whole byte. Other fields get width ones moved up to lowBit: BOR_LEV of
      // 0x440, three bits from bit 1, gives 7 << 1 = 0x0E.
      const std::uint8_t mask =
          row.kind == FieldKind::Rdp ? 0xFF : static_cast<std::uint8_t>(((1u << row.width) - 1) << row.lowBit);
      EXPECT_LT(row.byte, fam.length) << row.name;
      // Complement bytes are derived from the data bytes on write-back, so a field placed on one
      // would lose its value or break the pair.
      EXPECT_FALSE(complement[row.byte]) << row.name;
      EXPECT_EQ(seen[row.byte] & mask, 0) << row.name << " overlaps";
      seen[row.byte] |= mask;
      // every code a field can hold either indexes its table or is an address
      if (row.kind != FieldKind::Address) {
        // A three-bit field needs 8 texts or some code would have none. RDP counts as one bit here
        // because its byte is shown as just two levels. Address fields are left out, since 0x064
        // has four-bit codes but only 12 addresses.
        EXPECT_EQ(optionCount(row), 1u << (row.kind == FieldKind::Rdp ? 1 : row.width)) << row.name;
      }
    }
  }
}

struct FamilyShape {
  FamilyCode code;
  std::vector<std::pair<std::string, std::size_t>> groups;  // title, rows
  std::vector<std::string> initial;                         // non-WRP fields in grid order: "NAME=value"
};

// The last group of each family holds its write-protection rows, whose texts are not listed here
// since they share one default. In 0x448 the SDK group has four rows because it also carries
// BOR_EN and BOR_LEV, which share bytes 8 and 9 with the two addresses.
const FamilyShape kShapes[] = {
    {0x440,
     {{"Option byte for Flash User option", 7},
      {"Option byte for Flash SDK area address", 2},
      {"Option byte for Flash WRP address", 16}},
     {"RDP=0xAA: level 0, read protection inactive", "BOR_EN=0: BOR Disable",
      "BOR_LEV=111 : rise threshold is 3.2V, descent threshold is 3.1V", "IWDG_SW=1: software watchdog",
      "WWDG_SW=1: software watchdog", "NRST_MODE=0: RST", "nBOOT1=1: boot from SYSTEM when BOOT0=1",
      "SDK_STRT=0x0000F800", "SDK_END=0x000007FF"}},
    {0x444,
     {{"Option byte for Flash User option", 8},
      {"Option byte for Flash SDK area address", 2},
      {"Option byte for Flash WRP address", 16}},
     {"RDP=0xAA: level 0, read protection inactive", "IWDG_STOP=1: RUN", "IWDG_SW=1: software watchdog",
      "WWDG_SW=1: software watchdog", "NRST_MODE=0: RST", "nBOOT1=1: boot from SYSTEM when BOOT0=1",
      "BOR_EN=0: BOR Disable", "BOR_LEV=111 : rise threshold is 3.2V, descent threshold is 3.1V", "SDK_STRT=0x0000F800",
      "SDK_END=0x000007FF"}},
    {0x448,
     {{"Option byte for Flash User option", 6},
      {"Option byte for Flash SDK area address", 4},
      {"Option byte for Flash WRP address", 16}},
     {"RDP=0xAA: level 0, read protection inactive", "IWDG_SW=1: software watchdog", "WWDG_SW=1: software watchdog",
      "NRST_MODE=0: RST", "nBOOT1=1: boot from SYSTEM when BOOT0=1", "IWDG_STOP=1: RUN", "BOR_EN=0: BOR Disable",
      "BOR_LEV=000: rise threshold is 1.8V, descent threshold is 1.7V", "SDK_STRT=0x0001F000", "SDK_END=0x00000FFF"}},
    {0x413,
     {{"Option byte for Flash User option", 4}, {"Option byte for Flash WRP address", 12}},
     {"RDP=0xAA: level 0, read protection inactive", "IWDG_SW=1: software watchdog", "nRST_STOP=1: no reset generated",
      "nRST_STDBY=1: no reset generated"}},
    {0x064,
     {{"Option byte for Flash User option", 4},
      {"Option byte for Flash SDK area address", 2},
      {"Option byte for boot control", 2},
      {"Option byte for Flash WRP address", 6}},
     {"BOR_EN=0: BOR Disable", "BOR_LEV=000: rise threshold is 1.8V, descent threshold is 1.7V",
      "IWDG_SW=1: software watchdog", "NRST_SWD_MODE=01：PCO：NRST PB6：SWD", "SDK_STRT=0x00005800",
      "SDK_END=0x000007FF", "BOOT_SIZE=000：0Kbytes", "nBOOT1_BOOT0=00：MainFlash Boot"}},
    {0x068,
     {{"Option byte for Flash User option", 6},
      {"Option byte for Flash SDK area address", 2},
      {"Option byte for boot control", 3},
      {"Option byte for Flash WRP address", 8}},
     {"RDP=0xAA: level 0, read protection inactive", "BOR_EN=0: BOR Disable",
      "BOR_LEV=000: rise threshold is 1.8V, descent threshold is 1.7V", "IWDG_SW=1: software watchdog",
      "NRST_MODE=0: RST", "IWDG_STOP=1: RUN", "SDK_STRT=0x00007800", "SDK_END=0x000007FF", "BOOT_SIZE=000：0Kbytes",
      "SWD_MODE=00：SWCLK(PF3), SWDIO(PF4)", "nBOOT1_BOOT0=00：MainFlash Boot"}},
};

TEST(Layouts, DefaultsShowTheDocumentedGroupsAndValues) {
  for (const FamilyShape& shape : kShapes) {
    SCOPED_TRACE(shape.code);
    const LayoutFamily& fam = family(shape.code);
    const auto groups = build(fam, defaultImage(fam));
    // Has to stop the test on a mismatch, because the loop below uses the same index for both
    // group lists.
    ASSERT_EQ(groups.size(), shape.groups.size());
    std::vector<std::string> shown;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      EXPECT_EQ(groups[g].title, shape.groups[g].first);
      EXPECT_EQ(groups[g].fields.size(), shape.groups[g].second);
      for (const Field& f : groups[g].fields) {
        // Free typing belongs to the last group alone, the write-protection rows.
        EXPECT_EQ(f.freeEdit, g + 1 == groups.size()) << f.name;
        if (g + 1 < groups.size()) {
          shown.push_back(f.name + "=" + f.value);
        } else {
          EXPECT_EQ(f.value, "1: No Write Protection") << f.name;
        }
      }
    }
    EXPECT_EQ(shown, shape.initial);
  }
}

// Every other field's list is checked, whole, by the golden tables; a
// write-protection row lists the two texts of one sector.
TEST(Layouts, WriteProtectionRowsListProtectedThenNot) {
  // The two rows are the last sector of one family and the first of another.
  for (const auto& [code, field] : {std::pair{FamilyCode{0x413}, "WRP[11]"}, {FamilyCode{0x068}, "WRP[0]"}}) {
    SCOPED_TRACE(field);
    const LayoutFamily& fam = family(code);
    EXPECT_EQ(optionTexts(familyRows(fam).fields[positionOf(fam, field)]),
              (std::vector<std::string>{"0: Write Protection", "1: No Write Protection"}));
  }
}

// Bold: a row whose text differs from the one it was built with, in any
// way; a group with any such row. Rows 0-1 in group 0, rows 2-3 in group 1.
TEST(Marks, ARowDifferingInAnyWayAndItsGroupAreMarked) {
  const std::vector<std::string> initial{"0: a", "1: b", "1: No Write Protection", "1: No Write Protection"};
  const std::vector<std::size_t> groupOf{0, 0, 1, 1};
  struct Case {
    std::vector<std::string> current;
    std::vector<bool> rows, groups;
  };
  // The typed texts differ by case, by a trailing blank or by being empty, and each counts as a
  // change. The last case swaps two texts: the set of texts is the same, but rows are compared by
  // position, so both are marked.
  const Case cases[] = {
      {initial, {false, false, false, false}, {false, false}},
      {{"0: a", "1: b", "1: no write protection", "1: No Write Protection"},
       {false, false, true, false},
       {false, true}},
      {{"0: a", "1: b", "1: No Write Protection", "1: No Write Protection "},
       {false, false, false, true},
       {false, true}},
      {{"0: a", "1: b", "1: No Write Protection", ""}, {false, false, false, true}, {false, true}},
      {{"1: b", "0: a", "1: No Write Protection", "1: No Write Protection"}, {true, true, false, false}, {true, false}},
  };
  for (const Case& c : cases) {
    const Marks marks = marksOf(initial, c.current, groupOf, 2);
    // The message shows rows 2 and 3, where most of the cases differ from the initial texts.
    EXPECT_EQ(marks.rows, c.rows) << c.current[2] << "|" << c.current[3];
    EXPECT_EQ(marks.groups, c.groups) << c.current[2] << "|" << c.current[3];
  }
}

TEST(Layouts, WrpRowsNameTheirSectorAndAddressRange) {
  struct Case {
    FamilyCode code;
    const char* name;
    const char* description;
  };
  // A range starts at 0x08000000 plus the sector number times the family's sector size. That is
  // 0x1000 for 0x440, 0x2000 for 0x448 and 0x8000 for 0x413, where 11 * 0x8000 = 0x58000 and the
  // last address is 0x5FFFF. The bit number runs on past 7, although bit 8 and up lie in the next
  // byte.
  const Case cases[] = {
      {0x440, "WRP[1]", "[Bits 1] RW (@ 0x4002202C) desc WRP\nWRP address: 0x08001000~0x08001FFF"},
      {0x440, "WRP[15]", "[Bits 15] RW (@ 0x4002202C) desc WRP\nWRP address: 0x0800F000~0x0800FFFF"},
      {0x448, "WRP[15]", "[Bits 15] RW (@ 0x4002202C) desc WRP\nWRP address: 0x0801E000~0x0801FFFF"},
      {0x413, "WRP[11]", "[Bits 11] RW (@ 0x4002202C) desc WRP\nWRP address: 0x08058000~0x0805FFFF"},
      {0x064, "WRP[0]", "[Bits 0] RW (@ 0x4002202C) desc WRP\nWRP address: 0x08000000~0x08000FFF"},
      {0x068, "WRP[7]", "[Bits 7] RW (@ 0x4002202C) desc WRP\nWRP address: 0x08007000~0x08007FFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutFamily& fam = family(c.code);
    EXPECT_EQ(familyRows(fam).fields[positionOf(fam, c.name)].description, c.description);
  }
}

// ---- write-back ------------------------------------------------------------

TEST(WriteBack, WorkedExamples) {
  using Edits = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    FamilyCode code;
    Edits edits;
    // The whole expected block, so an edit that disturbs a byte outside its own field and
    // complement fails too.
    const char* bytes;
  };
  // With level 000 this turns byte 1 of 0x440 from BE into B1: bit 0 goes on and bits 1 to 3 go
  // off, while the upper four bits stay. Its complement in byte 3 becomes 4E. In 0x444 the same
  // two fields sit in byte 4, which goes from 0E to 01.
  const std::string enBor = "1: BOR Enable";
  const std::string lev0 = "000: rise threshold is 1.8V, descent threshold is 1.7V";
  // Protection clears the sector's bit. WRP[9] of 0x448 is bit 1 of byte 25, so FF becomes FD, and
  // the complement in byte 27 goes from 00 to 02.
  const std::string prot = "0: Write Protection";
  // Byte 0 becomes 55 and its complement in byte 2 becomes AA, so the two swap their default
  // values.
  const std::string rdp1 = "0x55: level 1, read protection active";
  // In the 0x448 case with four edits, start 0x5000 is code 5 and BOR_EN adds bit 5, giving 25.
  // End 0x7FFF is code 7 and BOR_LEV 011 sits in bits 5 to 7, giving 67; the complements are DA
  // and 98. Bits outside all fields keep their defaults: in 0x440 start 0 gives E0, not 00,
  // because only the low five bits belong to the address.
  const Case cases[] = {
      {0x440, {}, "AA BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00"},
      {0x440, {{"BOR_EN", enBor}, {"BOR_LEV", lev0}}, "AA B1 55 4E FF 00 00 FF FF FF FF FF FF FF 00 00"},
      {0x440,
       {{"SDK_STRT", "0x00000000"}, {"SDK_END", "0x0000FFFF"}},
       "AA BE 55 41 E0 1F 1F E0 FF FF FF FF FF FF 00 00"},
      {0x440, {{"WRP[0]", prot}, {"WRP[8]", prot}}, "AA BE 55 41 FF 00 00 FF FF FF FF FF FE FE 01 01"},
      {0x440, {{"RDP", rdp1}}, "55 BE AA 41 FF 00 00 FF FF FF FF FF FF FF 00 00"},
      {0x444, {}, "AA B8 55 47 0E 00 F1 FF 1F 00 E0 FF FF FF 00 00"},
      {0x444, {{"IWDG_STOP", "0: freze TIMER"}}, "AA B0 55 4F 0E 00 F1 FF 1F 00 E0 FF FF FF 00 00"},
      {0x444, {{"BOR_EN", enBor}, {"BOR_LEV", lev0}}, "AA B8 55 47 01 00 FE FF 1F 00 E0 FF FF FF 00 00"},
      {0x444,
       {{"SDK_STRT", "0x00000000"}, {"SDK_END", "0x0000FFFF"}},
       "AA B8 55 47 0E 00 F1 FF 00 1F FF E0 FF FF 00 00"},
      {0x444, {{"WRP[7]", prot}, {"WRP[15]", prot}}, "AA B8 55 47 0E 00 F1 FF 1F 00 E0 FF 7F 7F 80 80"},
      {0x448, {}, "AA D8 55 27 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
      {0x448,
       {{"RDP", rdp1}},
       "55 D8 AA 27 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
      {0x448,
       {{"BOR_EN", enBor},
        {"BOR_LEV", "011 : rise threshold is 2.4V, descent threshold is 2.3V"},
        {"SDK_STRT", "0x00005000"},
        {"SDK_END", "0x00007FFF"}},
       "AA D8 55 27 FF FF FF FF 25 67 DA 98 FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
      {0x448,
       {{"WRP[9]", prot}},
       "AA D8 55 27 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FD 00 02 FF FF FF FF"},
      {0x448,
       {{"NRST_MODE", "1: GPIO"}},
       "AA F8 55 07 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
      {0x413, {}, "AA 70 55 8F 00 00 FF FF FF FF FF FF FF 0F 00 F0"},
      {0x413, {{"RDP", rdp1}}, "55 70 AA 8F 00 00 FF FF FF FF FF FF FF 0F 00 F0"},
      {0x413, {{"IWDG_SW", "0: hardware watchdog"}}, "AA 60 55 9F 00 00 FF FF FF FF FF FF FF 0F 00 F0"},
      {0x413,
       {{"nRST_STOP", "0: reset generated when entering Stop mode"}},
       "AA 50 55 AF 00 00 FF FF FF FF FF FF FF 0F 00 F0"},
      {0x413, {{"WRP[0]", prot}}, "AA 70 55 8F 00 00 FF FF FF FF FF FF FE 0F 01 F0"},
      {0x413, {{"WRP[11]", prot}}, "AA 70 55 8F 00 00 FF FF FF FF FF FF FF 07 00 F8"},
      {0x413,
       {{"WRP[0]", prot},
        {"WRP[1]", prot},
        {"WRP[2]", prot},
        {"WRP[3]", prot},
        {"WRP[4]", prot},
        {"WRP[5]", prot},
        {"WRP[6]", prot},
        {"WRP[7]", prot},
        {"WRP[8]", prot},
        {"WRP[9]", prot},
        {"WRP[10]", prot},
        {"WRP[11]", prot}},
       "AA 70 55 8F 00 00 FF FF FF FF FF FF 00 00 FF FF"},
      {0x064, {}, "AA B0 55 4F 0B 00 F4 FF 00 00 FF FF 3F 00 C0 FF"},
      {0x064, {{"WRP[3]", prot}}, "AA B0 55 4F 0B 00 F4 FF 00 00 FF FF 37 00 C8 FF"},
      {0x064, {{"SDK_END", "0x00005FFF"}}, "AA B0 55 4F 0B 0B F4 F4 00 00 FF FF 3F 00 C0 FF"},
      {0x064, {{"NRST_SWD_MODE", "11：PCO：SWD  PB6：GPIO"}}, "AA F0 55 0F 0B 00 F4 FF 00 00 FF FF 3F 00 C0 FF"},
      {0x068, {}, "AA 90 55 6F 0F 00 F0 FF 00 00 FF FF FF 00 00 FF"},
      {0x068, {{"RDP", rdp1}}, "55 90 AA 6F 0F 00 F0 FF 00 00 FF FF FF 00 00 FF"},
      {0x068,
       {{"SDK_STRT", "0x00004000"}, {"SDK_END", "0x00007FFF"}},
       "AA 90 55 6F 08 0F F7 F0 00 00 FF FF FF 00 00 FF"},
      {0x068, {{"SWD_MODE", "11：SWCLK(PF3), SWDIO(PA13)"}}, "AA 90 55 6F 0F 00 F0 FF 00 03 FF FC FF 00 00 FF"},
      {0x068, {{"nBOOT1_BOOT0", "11：Load Flash Boot"}}, "AA 90 55 6F 0F 00 F0 FF 00 C0 FF 3F FF 00 00 FF"},
      {0x068, {{"IWDG_STOP", "0: freze TIMER"}}, "AA 10 55 EF 0F 00 F0 FF 00 00 FF FF FF 00 00 FF"},
      {0x068, {{"NRST_MODE", "1: GPIO"}}, "AA D0 55 2F 0F 00 F0 FF 00 00 FF FF FF 00 00 FF"},
      {0x068,
       {{"WRP[0]", prot},
        {"WRP[1]", prot},
        {"WRP[2]", prot},
        {"WRP[3]", prot},
        {"WRP[4]", prot},
        {"WRP[5]", prot},
        {"WRP[6]", prot},
        {"WRP[7]", prot}},
       "AA 90 55 6F 0F 00 F0 FF 00 00 FF FF 00 00 FF FF"},
  };
  for (const auto& c : cases) {
    // FamilyCode is shown in hex to match the codes in the table; the number of edits helps to
    // tell cases of one family apart.
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " with " << c.edits.size() << " edits");
    EXPECT_EQ(saveWith(c.code, c.edits), c.bytes);
  }
}

// Every option of every field: set it, save, decode the same image again.
// The field shows that option and no other field changed.
TEST(WriteBack, EveryOptionOfEveryFieldRoundTrips) {
  for (const LayoutFamily& fam : layoutFamilies()) {
    const auto& rows = familyRows(fam).fields;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (const std::string& option : optionTexts(rows[i])) {
        SCOPED_TRACE(testing::Message() << std::hex << fam.code << " " << rows[i].name << " = " << option);
        // A new default image for each option keeps an earlier option from hiding or causing a
        // difference.
        OptionByteImage image = defaultImage(fam);
        auto values = valuesOf(build(fam, image));
        auto expected = values;
        // The same text goes into the input and the expectation, so the comparison of the whole
        // list also catches a change in any other row.
        values[i] = expected[i] = option;
        ASSERT_TRUE(writeBack(fam, image, values));
        EXPECT_EQ(valuesOf(build(fam, image)), expected);
        // Each entry is a word index: w = 3 covers bytes 12 to 15, where 14 must invert 12 and 15
        // must invert 13. The cast is needed because ~ works on int and would otherwise set the
        // higher bits.
        for (std::uint8_t w : fam.complementWords) {
          EXPECT_EQ(image.bytes[4 * w + 2], std::uint8_t(~image.bytes[4 * w]));
          EXPECT_EQ(image.bytes[4 * w + 3], std::uint8_t(~image.bytes[4 * w + 1]));
        }
      }
    }
  }
}

TEST(WriteBack, TypedWrpTextProtectsUnlessExact) {
  // The rule errs towards protection: only the exact unprotected text leaves the bit set. A
  // trailing blank, other case or an empty string clears bit 0, turning FF into FE just as the
  // listed protected text does.
  const struct {
    const char* typed;
    const char* bytes1213;
  } cases[] = {
      {"1: No Write Protection", "FF FF"}, {"1: No Write Protection ", "FE FF"},
      {"1: no write protection", "FE FF"}, {"", "FE FF"},
      {"0: Write Protection", "FE FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string bytes = saveWith(0x440, {{"WRP[0]", c.typed}});
    // hexOf writes two digits and a blank per byte, so byte 12 begins at 12 * 3 = 36 and five
    // characters cover bytes 12 and 13.
    EXPECT_EQ(bytes.substr(36, 5), c.bytes1213);
  }
}

// Every byte but 0xAA shows level 1 and saves as 0x55; where that is not
// the byte held, the row says what is held (its marks count from it), and
// no other row does.
TEST(WriteBack, OddRdpBytesShowLevelOneAndSaveAs55) {
  for (std::uint8_t odd : {0x00, 0xCC, 0x55, 0xAB}) {
    // The cast makes the trace print a number; a std::uint8_t would be printed as a character.
    SCOPED_TRACE(int(odd));
    const LayoutFamily& fam = family(0x440);
    OptionByteImage image = defaultImage(fam);
    image.bytes[0] = odd;
    const std::vector<FieldGroup> groups = build(fam, image);
    const auto values = valuesOf(groups);
    EXPECT_EQ(values[0], "0x55: level 1, read protection active");
    const Field& rdp = groups[0].fields[0];
    ASSERT_EQ(rdp.name, "RDP");
    // For 0x55 the text already tells the truth, so held stays empty. For 0xCC the row shows level
    // 1 while held says "0xCC".
    EXPECT_EQ(rdp.held, odd == 0x55 ? "" : formatText("0x%02X", odd));
    // Marks are measured from held when it is set. A byte of 0xCC is thus marked as soon as it is
    // shown, since the displayed text already differs from "0xCC" and a save would change the
    // byte.
    EXPECT_EQ(markedFrom(rdp), odd == 0x55 ? rdp.value : rdp.held);
    for (const FieldGroup& g : groups)
      for (const Field& f : g.fields)
        if (f.name != "RDP") EXPECT_EQ(f.held, "") << f.name;
    ASSERT_TRUE(writeBack(fam, image, values));
    EXPECT_EQ(image.bytes[0], 0x55);
    // Only byte 0 was altered above, so its complement no longer matched for three of the four
    // values; writing back restores the pair.
    EXPECT_EQ(image.bytes[2], 0xAA);
  }
}

// 0x064 has no RDP field, but its byte 0 is still the chip's read
// protection: 0xCC there is named as level 2 (not as bits of no field), and
// no save writes it.
TEST(WriteBack, Level2InAFamilyWithoutAnRdpFieldIsNamedAndNeverWritten) {
  const LayoutFamily& fam = family(0x064);
  OptionByteImage image = defaultImage(fam);
  image.bytes[0] = 0xCC;
  image.bytes[2] = 0x33;  // its complement, as a chip would hold it
  EXPECT_EQ(checkImage(fam, image),
            std::vector<std::string>{"RDP byte is 0xCC: read protection level 2, which disables debugging for good"});
  // The result is a byte position, so 0 here means "found at byte 0" and must not be mistaken for
  // an empty optional.
  EXPECT_EQ(level2Byte(fam, image), std::optional<std::size_t>(0));
  // Works on a copy so that image still holds 0xCC for resave below. Both ways of saving must turn
  // it into 0x55 and renew the complement, although no row of this family stands for that byte.
  OptionByteImage saved = image;
  ASSERT_TRUE(writeBack(fam, saved, valuesOf(build(fam, image))));
  EXPECT_EQ(saved.bytes[0], 0x55);
  EXPECT_EQ(saved.bytes[2], 0xAA);
  resave(fam, image);
  EXPECT_EQ(image.bytes[0], 0x55);
  EXPECT_EQ(image.bytes[2], 0xAA);
}

TEST(WriteBack, AddressOutsideItsSequenceShowsItsTextAndKeepsItsBits) {
  // 0x064 SDK fields have 4-bit codes but only 12 addresses.
  const LayoutFamily& fam = family(0x064);
  OptionByteImage image = defaultImage(fam);
  image.bytes[4] = 0x0E;  // code 14
  image.bytes[5] = 0x0F;  // code 15
  const auto groups = build(fam, image);
  const Field& start = groups[1].fields[0];
  const Field& end = groups[1].fields[1];
  // The sequence ends at code 11, but the text is still worked out from the code: 14 * 0x800 =
  // 0x7000, and for an end address 15 * 0x800 + 0x7FF = 0x7FFF.
  EXPECT_EQ(start.value, "0x00007000");
  EXPECT_EQ(end.value, "0x00007FFF");
  // Listed first, before the sequence's 12 addresses, so it can be kept.
  ASSERT_EQ(start.options.size(), 13u);
  EXPECT_EQ(start.options[0], "0x00007000");
  EXPECT_EQ(start.options[1], "0x00000000");
  ASSERT_TRUE(writeBack(fam, image, valuesOf(groups)));
  // Codes 14 and 15 survive the round trip, and the complements, still those of the default image
  // until now, become F1 and F0.
  EXPECT_EQ(hexOf(std::span(image.bytes).subspan(4, 4)), "0E 0F F1 F0");
  // A lower-case address is not the same text: the bits stay as well.
  auto values = valuesOf(groups);
  // Index 4 is SDK_STRT, after the four rows of the first group. The text matches none of the
  // field's options, so there is no code to write and 0x0E stays.
  values[4] = "0x0000000a";
  ASSERT_TRUE(writeBack(fam, image, values));
  EXPECT_EQ(image.bytes[4], 0x0E);
}

TEST(WriteBack, RefusesAValueListOfTheWrongLength) {
  const LayoutFamily& fam = family(0x413);
  OptionByteImage image = defaultImage(fam);
  // This family has 16 rows. Three texts that would each be a valid protection value make sure
  // that the length alone causes the refusal.
  std::vector<std::string> tooFew(3, "0: Write Protection");
  EXPECT_FALSE(writeBack(fam, image, tooFew));
  // The check on the length has to come before the first write: a refused call leaves the block
  // exactly as the defaults had it.
  EXPECT_EQ(hexOf(image.block()), hexOf(defaultImage(fam).block()));
}

}  // namespace
}  // namespace korvex
