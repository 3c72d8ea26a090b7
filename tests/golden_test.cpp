// Answer keys written by hand from the layout descriptions of each family,
// not computed by the code under test: a wrong bit position, width, table or
// sector size in a layout row fails here even when it is consistent with
// itself (a round trip through the same table cannot see it). Each row's
// comment names the field and its bits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/fields.h"
#include "model/image.h"
#include "tests/model_util.h"
#include "tests/test_util.h"

namespace korvex {
namespace {

using test::bytesOf;
using test::hexOf;

using test::family;
using test::valuesOf;

// The family's defaults with one field set to `option` as the grid would,
// saved; the whole image as hex.
std::string saveWithOne(FamilyCode code, const std::string& name, const std::string& option) {
  const LayoutFamily& fam = family(code);
  OptionByteImage image = defaultImage(fam);
  const auto groups = build(fam, image);
  auto values = valuesOf(groups);
  std::size_t at = values.size();
  std::size_t i = 0;
  for (const auto& g : groups)
    for (const auto& f : g.fields) {
      if (f.name == name) {
        at = i;
        EXPECT_NE(std::find(f.options.begin(), f.options.end(), option), f.options.end())
            << "'" << option << "' is not an option of " << name;
      }
      ++i;
    }
  if (at == values.size()) {
    ADD_FAILURE() << "no field " << name;
    return "";
  }
  values[at] = option;
  EXPECT_TRUE(writeBack(fam, image, values));
  return hexOf(image.block());
}

struct Golden {
  FamilyCode family;
  const char* field;
  const char* option;
  const char* bytes;  // the whole saved image
};

// One non-default option per field of every family (WRP below), with the
// complement bytes of the family.
const Golden kGolden[] = {
    // 0x440: AA BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00
    {0x440, "RDP", "0x55: level 1, read protection active",  // byte 0
     "55 BE AA 41 FF 00 00 FF FF FF FF FF FF FF 00 00"},
    {0x440, "BOR_EN", "1: BOR Enable",  // byte 1 bit 0
     "AA BF 55 40 FF 00 00 FF FF FF FF FF FF FF 00 00"},
    {0x440, "BOR_LEV", "010 : rise threshold is 2.2V, descent threshold is 2.1V",  // byte 1 bits 3..1
     "AA B4 55 4B FF 00 00 FF FF FF FF FF FF FF 00 00"},
    {0x440, "IWDG_SW", "0: hardware watchdog",  // byte 1 bit 4
     "AA AE 55 51 FF 00 00 FF FF FF FF FF FF FF 00 00"},
    {0x440, "WWDG_SW", "0: hardware watchdog",  // byte 1 bit 5
     "AA 9E 55 61 FF 00 00 FF FF FF FF FF FF FF 00 00"},
    {0x440, "NRST_MODE", "1: GPIO",  // byte 1 bit 6
     "AA FE 55 01 FF 00 00 FF FF FF FF FF FF FF 00 00"},
    {0x440, "nBOOT1", "0: boot from SRAM when BOOT0=1",  // byte 1 bit 7
     "AA 3E 55 C1 FF 00 00 FF FF FF FF FF FF FF 00 00"},
    {0x440, "SDK_STRT", "0x00002800",  // byte 4 bits 4..0, code 5; bits 7..5 kept
     "AA BE 55 41 E5 00 1A FF FF FF FF FF FF FF 00 00"},
    {0x440, "SDK_END", "0x0000A7FF",  // byte 5 bits 4..0, code 20
     "AA BE 55 41 FF 14 00 EB FF FF FF FF FF FF 00 00"},

    // 0x444: AA B8 55 47 0E 00 F1 FF 1F 00 E0 FF FF FF 00 00
    {0x444, "RDP", "0x55: level 1, read protection active",  // byte 0
     "55 B8 AA 47 0E 00 F1 FF 1F 00 E0 FF FF FF 00 00"},
    {0x444, "IWDG_STOP", "0: freze TIMER",  // byte 1 bit 3
     "AA B0 55 4F 0E 00 F1 FF 1F 00 E0 FF FF FF 00 00"},
    {0x444, "IWDG_SW", "0: hardware watchdog",  // byte 1 bit 4
     "AA A8 55 57 0E 00 F1 FF 1F 00 E0 FF FF FF 00 00"},
    {0x444, "WWDG_SW", "0: hardware watchdog",  // byte 1 bit 5
     "AA 98 55 67 0E 00 F1 FF 1F 00 E0 FF FF FF 00 00"},
    {0x444, "NRST_MODE", "1: GPIO",  // byte 1 bit 6
     "AA F8 55 07 0E 00 F1 FF 1F 00 E0 FF FF FF 00 00"},
    {0x444, "nBOOT1", "0: boot from SRAM when BOOT0=1",  // byte 1 bit 7
     "AA 38 55 C7 0E 00 F1 FF 1F 00 E0 FF FF FF 00 00"},
    {0x444, "BOR_EN", "1: BOR Enable",  // byte 4 bit 0
     "AA B8 55 47 0F 00 F0 FF 1F 00 E0 FF FF FF 00 00"},
    {0x444, "BOR_LEV", "001: rise threshold is 2.0V, descent threshold is 1.9V",  // byte 4 bits 3..1
     "AA B8 55 47 02 00 FD FF 1F 00 E0 FF FF FF 00 00"},
    {0x444, "SDK_STRT", "0x00000800",  // byte 8 bits 4..0, code 1
     "AA B8 55 47 0E 00 F1 FF 01 00 FE FF FF FF 00 00"},
    {0x444, "SDK_END", "0x00001FFF",  // byte 9 bits 4..0, code 3
     "AA B8 55 47 0E 00 F1 FF 1F 03 E0 FC FF FF 00 00"},

    // 0x448: AA D8 55 27 FF FF FF FF 1F 00 E0 FF, FF x 12, FF FF 00 00, FF FF FF FF
    {0x448, "RDP", "0x55: level 1, read protection active",  // byte 0
     "55 D8 AA 27 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
    {0x448, "IWDG_SW", "0: hardware watchdog",  // byte 1 bit 3
     "AA D0 55 2F FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
    {0x448, "WWDG_SW", "0: hardware watchdog",  // byte 1 bit 4
     "AA C8 55 37 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
    {0x448, "NRST_MODE", "1: GPIO",  // byte 1 bit 5
     "AA F8 55 07 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
    {0x448, "nBOOT1", "0: boot from SRAM when BOOT0=1",  // byte 1 bit 6
     "AA 98 55 67 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
    {0x448, "IWDG_STOP", "0: freze TIMER",  // byte 1 bit 7
     "AA 58 55 A7 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
    {0x448, "BOR_EN", "1: BOR Enable",  // byte 8 bit 5
     "AA D8 55 27 FF FF FF FF 3F 00 C0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
    {0x448, "BOR_LEV", "110 : rise threshold is 3.0V, descent threshold is 2.9V",  // byte 9 bits 7..5
     "AA D8 55 27 FF FF FF FF 1F C0 E0 3F FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
    {0x448, "SDK_STRT", "0x00003000",  // byte 8 bits 4..0, code 3, step 0x1000
     "AA D8 55 27 FF FF FF FF 03 00 FC FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},
    {0x448, "SDK_END", "0x0001FFFF",  // byte 9 bits 4..0, code 31
     "AA D8 55 27 FF FF FF FF 1F 1F E0 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF"},

    // 0x413: AA 70 55 8F 00 00 FF FF FF FF FF FF FF 0F 00 F0
    {0x413, "RDP", "0x55: level 1, read protection active",  // byte 0
     "55 70 AA 8F 00 00 FF FF FF FF FF FF FF 0F 00 F0"},
    {0x413, "IWDG_SW", "0: hardware watchdog",  // byte 1 bit 4
     "AA 60 55 9F 00 00 FF FF FF FF FF FF FF 0F 00 F0"},
    {0x413, "nRST_STOP", "0: reset generated when entering Stop mode",  // byte 1 bit 5
     "AA 50 55 AF 00 00 FF FF FF FF FF FF FF 0F 00 F0"},
    {0x413, "nRST_STDBY", "0: reset generated when entering Standby mode",  // byte 1 bit 6
     "AA 30 55 CF 00 00 FF FF FF FF FF FF FF 0F 00 F0"},

    // 0x064: AA B0 55 4F 0B 00 F4 FF 00 00 FF FF 3F 00 C0 FF (no RDP field)
    {0x064, "BOR_EN", "1: BOR Enable",  // byte 1 bit 0
     "AA B1 55 4E 0B 00 F4 FF 00 00 FF FF 3F 00 C0 FF"},
    {0x064, "BOR_LEV", "111 : rise threshold is 3.2V, descent threshold is 3.1V",  // byte 1 bits 3..1
     "AA BE 55 41 0B 00 F4 FF 00 00 FF FF 3F 00 C0 FF"},
    {0x064, "IWDG_SW", "0: hardware watchdog",  // byte 1 bit 4
     "AA A0 55 5F 0B 00 F4 FF 00 00 FF FF 3F 00 C0 FF"},
    {0x064, "NRST_SWD_MODE", "10\xEF\xBC\x9APCO\xEF\xBC\x9AGPIO PB6\xEF\xBC\x9ASWD",  // byte 1 bits 6..5
     "AA D0 55 2F 0B 00 F4 FF 00 00 FF FF 3F 00 C0 FF"},
    {0x064, "SDK_STRT", "0x00000000",  // byte 4 bits 3..0, code 0
     "AA B0 55 4F 00 00 FF FF 00 00 FF FF 3F 00 C0 FF"},
    {0x064, "SDK_END", "0x000027FF",  // byte 5 bits 3..0, code 4
     "AA B0 55 4F 0B 04 F4 FB 00 00 FF FF 3F 00 C0 FF"},
    {0x064, "BOOT_SIZE",
     "011\xEF\xBC\x9A"
     "3Kbytes\xEF\xBC\x88"
     "0x0800 5400~0x0800 5FFF\xEF\xBC\x89",  // byte 8 bits 2..0
     "AA B0 55 4F 0B 00 F4 FF 03 00 FC FF 3F 00 C0 FF"},
    {0x064, "nBOOT1_BOOT0", "01\xEF\xBC\x9ASRAM Boot",  // byte 9 bits 7..6
     "AA B0 55 4F 0B 00 F4 FF 00 40 FF BF 3F 00 C0 FF"},

    // 0x068: AA 90 55 6F 0F 00 F0 FF 00 00 FF FF FF 00 00 FF
    {0x068, "RDP", "0x55: level 1, read protection active",  // byte 0
     "55 90 AA 6F 0F 00 F0 FF 00 00 FF FF FF 00 00 FF"},
    {0x068, "BOR_EN", "1: BOR Enable",  // byte 1 bit 0
     "AA 91 55 6E 0F 00 F0 FF 00 00 FF FF FF 00 00 FF"},
    {0x068, "BOR_LEV", "100 : rise threshold is 2.6V, descent threshold is 2.5V",  // byte 1 bits 3..1
     "AA 98 55 67 0F 00 F0 FF 00 00 FF FF FF 00 00 FF"},
    {0x068, "IWDG_SW", "0: hardware watchdog",  // byte 1 bit 4
     "AA 80 55 7F 0F 00 F0 FF 00 00 FF FF FF 00 00 FF"},
    {0x068, "NRST_MODE", "1: GPIO",  // byte 1 bit 6
     "AA D0 55 2F 0F 00 F0 FF 00 00 FF FF FF 00 00 FF"},
    {0x068, "IWDG_STOP", "0: freze TIMER",  // byte 1 bit 7
     "AA 10 55 EF 0F 00 F0 FF 00 00 FF FF FF 00 00 FF"},
    {0x068, "SDK_STRT", "0x00004000",  // byte 4 bits 3..0, code 8
     "AA 90 55 6F 08 00 F7 FF 00 00 FF FF FF 00 00 FF"},
    {0x068, "SDK_END", "0x000037FF",  // byte 5 bits 3..0, code 6
     "AA 90 55 6F 0F 06 F0 F9 00 00 FF FF FF 00 00 FF"},
    {0x068, "BOOT_SIZE",
     "111\xEF\xBC\x9A"
     "4Kbytes\xEF\xBC\x88"
     "0x0800 5000~0x0800 5FFF\xEF\xBC\x89",  // byte 8 bits 2..0
     "AA 90 55 6F 0F 00 F0 FF 07 00 F8 FF FF 00 00 FF"},
    {0x068, "SWD_MODE", "01\xEF\xBC\x9ASWCLK(PA14), SWDIO(PA13)",  // byte 9 bits 1..0
     "AA 90 55 6F 0F 00 F0 FF 00 01 FF FE FF 00 00 FF"},
    {0x068, "nBOOT1_BOOT0", "10\xEF\xBC\x9AMainFlash Boot",  // byte 9 bits 7..6
     "AA 90 55 6F 0F 00 F0 FF 00 80 FF 7F FF 00 00 FF"},
};

TEST(Golden, EveryFieldSavesItsBitsAndComplements) {
  std::vector<std::string> covered;
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(std::to_string(g.family) + " " + g.field);
    EXPECT_EQ(saveWithOne(g.family, g.field, g.option), g.bytes);
    covered.push_back(std::to_string(g.family) + g.field);
  }
  // Every field but the write-protection sectors has a row.
  for (FamilyCode code : {0x064, 0x068, 0x413, 0x440, 0x444, 0x448}) {
    for (const FieldRow& row : familyRows(family(static_cast<FamilyCode>(code))).fields) {
      if (row.kind == FieldKind::Wrp) continue;
      EXPECT_NE(std::find(covered.begin(), covered.end(), std::to_string(code) + row.name), covered.end())
          << "no golden row for " << std::hex << code << " " << row.name;
    }
  }
}

// The first and last sector of each family's write protection: the bit, its
// complement, and the address range the description names.
TEST(Golden, FirstAndLastWriteProtectionSector) {
  struct Sector {
    FamilyCode family;
    const char* field;
    const char* bytes;
    const char* range;
  };
  const Sector sectors[] = {
      {0x440, "WRP[0]", "AA BE 55 41 FF 00 00 FF FF FF FF FF FE FF 01 00", "0x08000000~0x08000FFF"},
      {0x440, "WRP[15]", "AA BE 55 41 FF 00 00 FF FF FF FF FF FF 7F 00 80", "0x0800F000~0x0800FFFF"},
      {0x444, "WRP[0]", "AA B8 55 47 0E 00 F1 FF 1F 00 E0 FF FE FF 01 00", "0x08000000~0x08000FFF"},
      {0x444, "WRP[15]", "AA B8 55 47 0E 00 F1 FF 1F 00 E0 FF FF 7F 00 80", "0x0800F000~0x0800FFFF"},
      {0x448, "WRP[0]",
       "AA D8 55 27 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FE FF 01 00 FF FF FF FF",
       "0x08000000~0x08001FFF"},
      {0x448, "WRP[15]",
       "AA D8 55 27 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF 7F 00 80 FF FF FF FF",
       "0x0801E000~0x0801FFFF"},
      {0x413, "WRP[0]", "AA 70 55 8F 00 00 FF FF FF FF FF FF FE 0F 01 F0", "0x08000000~0x08007FFF"},
      {0x413, "WRP[11]", "AA 70 55 8F 00 00 FF FF FF FF FF FF FF 07 00 F8", "0x08058000~0x0805FFFF"},
      {0x064, "WRP[0]", "AA B0 55 4F 0B 00 F4 FF 00 00 FF FF 3E 00 C1 FF", "0x08000000~0x08000FFF"},
      {0x064, "WRP[5]", "AA B0 55 4F 0B 00 F4 FF 00 00 FF FF 1F 00 E0 FF", "0x08005000~0x08005FFF"},
      {0x068, "WRP[0]", "AA 90 55 6F 0F 00 F0 FF 00 00 FF FF FE 00 01 FF", "0x08000000~0x08000FFF"},
      {0x068, "WRP[7]", "AA 90 55 6F 0F 00 F0 FF 00 00 FF FF 7F 00 80 FF", "0x08007000~0x08007FFF"},
  };
  for (const Sector& s : sectors) {
    SCOPED_TRACE(std::to_string(s.family) + " " + s.field);
    EXPECT_EQ(saveWithOne(s.family, s.field, "0: Write Protection"), s.bytes);
    const LayoutFamily& fam = family(s.family);
    std::string description;
    for (const auto& g : build(fam, defaultImage(fam)))
      for (const auto& f : g.fields)
        if (f.name == s.field) description = f.description;
    const std::string bit = std::string(s.field).substr(4, std::string(s.field).size() - 5);
    EXPECT_EQ(description, "[Bits " + bit + "] RW (@ 0x4002202C) desc WRP\nWRP address: " + s.range);
  }
}

// Each field's list, told by its size and its first and last option: a
// field bound to the wrong table or sequence shows here.
TEST(Golden, OptionListsAreTheRightTables) {
  struct List {
    FamilyCode family;
    const char* field;
    std::size_t count;
    const char* first;
    const char* last;
  };
  const char* const rdp0 = "0xAA: level 0, read protection inactive";
  const char* const rdp1 = "0x55: level 1, read protection active";
  const char* const lev0 = "000: rise threshold is 1.8V, descent threshold is 1.7V";
  const char* const lev7 = "111 : rise threshold is 3.2V, descent threshold is 3.1V";
  const char* const wd0 = "0: hardware watchdog";
  const char* const wd1 = "1: software watchdog";
  const char* const boot0 = "0: boot from SRAM when BOOT0=1";
  const char* const boot1 = "1: boot from SYSTEM when BOOT0=1";
  const char* const size0 =
      "000\xEF\xBC\x9A"
      "0Kbytes";
  const char* const size7 =
      "111\xEF\xBC\x9A"
      "4Kbytes\xEF\xBC\x88"
      "0x0800 5000~0x0800 5FFF\xEF\xBC\x89";
  const char* const mode0 = "00\xEF\xBC\x9AMainFlash Boot";
  const char* const mode3 = "11\xEF\xBC\x9ALoad Flash Boot";
  const List lists[] = {
      {0x440, "RDP", 2, rdp0, rdp1},
      {0x440, "BOR_EN", 2, "0: BOR Disable", "1: BOR Enable"},
      {0x440, "BOR_LEV", 8, lev0, lev7},
      {0x440, "IWDG_SW", 2, wd0, wd1},
      {0x440, "WWDG_SW", 2, wd0, wd1},
      {0x440, "NRST_MODE", 2, "0: RST", "1: GPIO"},
      {0x440, "nBOOT1", 2, boot0, boot1},
      {0x440, "SDK_STRT", 32, "0x00000000", "0x0000F800"},
      {0x440, "SDK_END", 32, "0x000007FF", "0x0000FFFF"},
      {0x444, "RDP", 2, rdp0, rdp1},
      {0x444, "IWDG_STOP", 2, "0: freze TIMER", "1: RUN"},
      {0x444, "IWDG_SW", 2, wd0, wd1},
      {0x444, "WWDG_SW", 2, wd0, wd1},
      {0x444, "NRST_MODE", 2, "0: RST", "1: GPIO"},
      {0x444, "nBOOT1", 2, boot0, boot1},
      {0x444, "BOR_EN", 2, "0: BOR Disable", "1: BOR Enable"},
      {0x444, "BOR_LEV", 8, lev0, lev7},
      {0x444, "SDK_STRT", 32, "0x00000000", "0x0000F800"},
      {0x444, "SDK_END", 32, "0x000007FF", "0x0000FFFF"},
      {0x448, "RDP", 2, rdp0, rdp1},
      {0x448, "IWDG_SW", 2, wd0, wd1},
      {0x448, "WWDG_SW", 2, wd0, wd1},
      {0x448, "NRST_MODE", 2, "0: RST", "1: GPIO"},
      {0x448, "nBOOT1", 2, boot0, boot1},
      {0x448, "IWDG_STOP", 2, "0: freze TIMER", "1: RUN"},
      {0x448, "BOR_EN", 2, "0: BOR Disable", "1: BOR Enable"},
      {0x448, "BOR_LEV", 8, lev0, lev7},
      {0x448, "SDK_STRT", 32, "0x00000000", "0x0001F000"},
      {0x448, "SDK_END", 32, "0x00000FFF", "0x0001FFFF"},
      {0x413, "RDP", 2, rdp0, rdp1},
      {0x413, "IWDG_SW", 2, wd0, wd1},
      {0x413, "nRST_STOP", 2, "0: reset generated when entering Stop mode", "1: no reset generated"},
      {0x413, "nRST_STDBY", 2, "0: reset generated when entering Standby mode", "1: no reset generated"},
      {0x064, "BOR_EN", 2, "0: BOR Disable", "1: BOR Enable"},
      {0x064, "BOR_LEV", 8, lev0, lev7},
      {0x064, "IWDG_SW", 2, wd0, wd1},
      {0x064, "NRST_SWD_MODE", 4, "00\xEF\xBC\x9APCO\xEF\xBC\x9ANRST PB6\xEF\xBC\x9ASWD",
       "11\xEF\xBC\x9APCO\xEF\xBC\x9ASWD  PB6\xEF\xBC\x9AGPIO"},
      {0x064, "SDK_STRT", 12, "0x00000000", "0x00005800"},
      {0x064, "SDK_END", 12, "0x000007FF", "0x00005FFF"},
      {0x064, "BOOT_SIZE", 8, size0, size7},
      {0x064, "nBOOT1_BOOT0", 4, mode0, mode3},
      {0x068, "RDP", 2, rdp0, rdp1},
      {0x068, "BOR_EN", 2, "0: BOR Disable", "1: BOR Enable"},
      {0x068, "BOR_LEV", 8, lev0, lev7},
      {0x068, "IWDG_SW", 2, wd0, wd1},
      {0x068, "NRST_MODE", 2, "0: RST", "1: GPIO"},
      {0x068, "IWDG_STOP", 2, "0: freze TIMER", "1: RUN"},
      {0x068, "SDK_STRT", 16, "0x00000000", "0x00007800"},
      {0x068, "SDK_END", 16, "0x000007FF", "0x00007FFF"},
      {0x068, "BOOT_SIZE", 8, size0, size7},
      {0x068, "SWD_MODE", 4, "00\xEF\xBC\x9ASWCLK(PF3), SWDIO(PF4)", "11\xEF\xBC\x9ASWCLK(PF3), SWDIO(PA13)"},
      {0x068, "nBOOT1_BOOT0", 4, mode0, mode3},
  };
  std::size_t fields = 0;
  for (FamilyCode code : {0x064, 0x068, 0x413, 0x440, 0x444, 0x448})
    for (const FieldRow& row : familyRows(family(static_cast<FamilyCode>(code))).fields)
      fields += row.kind != FieldKind::Wrp;
  EXPECT_EQ(std::size(lists), fields) << "every field but WRP has a row";
  for (const List& l : lists) {
    SCOPED_TRACE(std::to_string(l.family) + " " + l.field);
    const LayoutFamily& fam = family(l.family);
    bool found = false;
    for (const auto& g : build(fam, defaultImage(fam)))
      for (const auto& f : g.fields) {
        if (f.name != l.field) continue;
        found = true;
        ASSERT_EQ(f.options.size(), l.count);
        EXPECT_EQ(f.options.front(), l.first);
        EXPECT_EQ(f.options.back(), l.last);
      }
    EXPECT_TRUE(found);
  }
}

// The bits that some field owns, per family, written out: every other bit
// of a data byte must pass through a save untouched, whatever it holds;
// except level 2 (0xCC) in byte 0 of the family without an RDP field,
// which no save writes: it leaves as 0x55.
TEST(Golden, BitsOfNoFieldPassThroughASave) {
  struct Mask {
    FamilyCode family;
    const char* owned;
  };
  const Mask masks[] = {
      {0x440, "FF FF 00 00 1F 1F 00 00 00 00 00 00 FF FF 00 00"},
      {0x444, "FF F8 00 00 0F 00 00 00 1F 1F 00 00 FF FF 00 00"},
      {0x448, "FF F8 00 00 00 00 00 00 3F FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF 00 00 00 00 00 00"},
      {0x413, "FF 70 00 00 00 00 00 00 00 00 00 00 FF 0F 00 00"},
      {0x064, "00 7F 00 00 0F 0F 00 00 07 C0 00 00 3F 00 00 00"},
      {0x068, "FF DF 00 00 0F 0F 00 00 07 C3 00 00 FF 00 00 00"},
  };
  std::mt19937 random(20261217);
  for (const Mask& m : masks) {
    SCOPED_TRACE(m.family);
    const LayoutFamily& fam = family(m.family);
    const std::vector<std::uint8_t> owned = bytesOf(m.owned);
    const auto computed = fieldBitMask(fam);
    EXPECT_EQ(hexOf(std::span(computed.data(), owned.size())), m.owned);
    const auto complement = complementBytes(fam);
    for (int round = 0; round < 200; ++round) {
      OptionByteImage image = defaultImage(fam);
      for (std::size_t i = 0; i < image.length; ++i) image.bytes[i] = static_cast<std::uint8_t>(random());
      const OptionByteImage before = image;
      // As read, or a random option in every field.
      std::vector<std::string> values = valuesOf(build(fam, image));
      if (round % 2) {
        const auto& rows = familyRows(fam).fields;
        for (std::size_t i = 0; i < rows.size(); ++i) {
          const auto options = optionTexts(rows[i]);
          values[i] = options[random() % options.size()];
        }
      }
      EXPECT_TRUE(writeBack(fam, image, values));
      for (std::size_t i = 0; i < owned.size(); ++i) {
        if (complement[i]) continue;
        const int kept = i == 0 && before.bytes[0] == 0xCC ? 0x55 : before.bytes[i];
        EXPECT_EQ(image.bytes[i] & ~owned[i] & 0xFF, kept & ~owned[i] & 0xFF) << "byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace korvex
