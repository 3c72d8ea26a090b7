// The six layout families as data. Each table reads, row for row, like the
// family's field list: name, description, kind, values, byte, lowest bit,
// width. The write-protection sectors and their group come last in every
// family and are generated from the WrpSectors row.
#include <algorithm>

#include "model/family.h"

namespace korvex {
namespace {

constexpr FieldSpec rdp() {
  return {"RDP", "[Bits 7...0] RW (@ 0x40022020) desc RDP", FieldKind::Rdp, &RdpTable, {}, 0, 0, 8};
}
constexpr FieldSpec choice(std::string_view name, std::string_view desc, const ValueTable& table, std::uint8_t byte,
                           std::uint8_t lowBit, std::uint8_t width) {
  return {name, desc, FieldKind::Choice, &table, {}, byte, lowBit, width};
}
constexpr FieldSpec address(std::string_view name, std::string_view desc, AddressSequence seq, std::uint8_t byte,
                            std::uint8_t width) {
  return {name, desc, FieldKind::Address, nullptr, seq, byte, 0, width};
}

constexpr std::string_view kUser = "Option byte for Flash User option";
constexpr std::string_view kSdk = "Option byte for Flash SDK area address";
constexpr std::string_view kBoot = "Option byte for boot control";

// ---- 0x440 -----------------------------------------------------------------
constexpr GroupSpec k440Groups[] = {{kUser, 7}, {kSdk, 2}};
// The last three numbers of a row, not the bit numbers in its description, locate the field in the
// image. BOR_LEV is byte 1, lowest bit 1, width 3: with the default 0xBE in byte 1 it reads (0xBE
// & 0x0E) >> 1 = 7.
constexpr FieldSpec k440Fields[] = {
    rdp(),
    choice("BOR_EN", "[Bits 8] RW (@ 0x40022020) desc BOR_EN", BorEnableTable, 1, 0, 1),
    choice("BOR_LEV", "[Bits 11...9] RW (@ 0x40022020) desc BOR_LEV", BorLevelTable, 1, 1, 3),
    choice("IWDG_SW", "[Bits 12] RW (@ 0x40022020) desc IWDG_SW", IwdgModeTable, 1, 4, 1),
    choice("WWDG_SW", "[Bits 13] RW (@ 0x40022020) desc WWDG_SW", WwdgModeTable, 1, 5, 1),
    choice("NRST_MODE", "[Bits 14] RW (@ 0x40022020) desc NRST_MODE", NrstModeTable, 1, 6, 1),
    choice("nBOOT1", "[Bits 15] RW (@ 0x40022020) desc nBOOT1", Nboot1Table, 1, 7, 1),
    address("SDK_STRT", "[Bits 4...0] RW (@ 0x40022024) desc SDK_STRT", {0x000, 0x800, 32}, 4, 5),
    address("SDK_END", "[Bits 12...8] RW (@ 0x40022024) desc SDK_END", {0x7FF, 0x800, 32}, 5, 5),
};
// Word 3 is listed for the write-protection bytes 12 and 13, whose complements are bytes 14 and
// 15. Saving overwrites the upper two bytes of each listed word, so no field may be placed there.
constexpr std::uint8_t k440Complements[] = {0, 1, 3};

// ---- 0x444 -----------------------------------------------------------------
constexpr GroupSpec k444Groups[] = {{kUser, 8}, {kSdk, 2}};
// Bits 16 and up continue in byte 4, not byte 2, because bytes 2 and 3 hold complements: BOR_LEV
// at bits 19...17 becomes byte 4, lowest bit 1. The SDK fields therefore sit in bytes 8 and 9.
constexpr FieldSpec k444Fields[] = {
    rdp(),
    choice("IWDG_STOP", "[Bits 11] RW (@ 0x40022020) desc IWDG_STOP", IwdgStopTable, 1, 3, 1),
    choice("IWDG_SW", "[Bits 12] RW (@ 0x40022020) desc IWDG_SW", IwdgModeTable, 1, 4, 1),
    choice("WWDG_SW", "[Bits 13] RW (@ 0x40022020) desc WWDG_SW", WwdgModeTable, 1, 5, 1),
    choice("NRST_MODE", "[Bits 14] RW (@ 0x40022020) desc NRST_MODE", NrstModeTable, 1, 6, 1),
    choice("nBOOT1", "[Bits 15] RW (@ 0x40022020) desc nBOOT1", Nboot1Table, 1, 7, 1),
    choice("BOR_EN", "[Bits 16] RW (@ 0x40022020) desc BOR_EN", BorEnableTable, 4, 0, 1),
    choice("BOR_LEV", "[Bits 19...17] RW (@ 0x40022020) desc BOR_LEV", BorLevelTable, 4, 1, 3),
    address("SDK_STRT", "[Bits 4...0] RW (@ 0x40022024) desc SDK_STRT", {0x000, 0x800, 32}, 8, 5),
    address("SDK_END", "[Bits 12...8] RW (@ 0x40022024) desc SDK_END", {0x7FF, 0x800, 32}, 9, 5),
};
constexpr std::uint8_t k444Complements[] = {0, 1, 2, 3};

// ---- 0x448 -----------------------------------------------------------------
constexpr GroupSpec k448Groups[] = {{kUser, 6}, {kSdk, 4}};
// Fields share bytes here: SDK_STRT takes bits 0 to 4 of byte 8 and BOR_EN bit 5, while SDK_END
// and BOR_LEV split byte 9. Row order decides the group, so BOR_EN and BOR_LEV come under the SDK
// title.
constexpr FieldSpec k448Fields[] = {
    rdp(),
    choice("IWDG_SW", "[Bits 11] RW (@ 0x40022020) desc IWDG_SW", IwdgModeTable, 1, 3, 1),
    choice("WWDG_SW", "[Bits 12] RW (@ 0x40022020) desc WWDG_SW", WwdgModeTable, 1, 4, 1),
    choice("NRST_MODE", "[Bits 13] RW (@ 0x40022020) desc NRST_MODE", NrstModeTable, 1, 5, 1),
    choice("nBOOT1", "[Bits 14] RW (@ 0x40022020) desc nBOOT1", Nboot1Table, 1, 6, 1),
    choice("IWDG_STOP", "[Bits 15] RW (@ 0x40022020) desc IWDG_STOP", IwdgStopTable, 1, 7, 1),
    choice("BOR_EN", "[Bits 5] RW (@ 0x40022024) desc BOR_EN", BorEnableTable, 8, 5, 1),
    choice("BOR_LEV", "[Bits 15...13] RW (@ 0x40022024) desc BOR_LEV", BorLevelTable, 9, 5, 3),
    address("SDK_STRT", "[Bits 4...0] RW (@ 0x40022024) desc SDK_STRT", {0x000, 0x1000, 32}, 8, 5),
    address("SDK_END", "[Bits 12...8] RW (@ 0x40022024) desc SDK_END", {0xFFF, 0x1000, 32}, 9, 5),
};
constexpr std::uint8_t k448Complements[] = {0, 2, 6};

// ---- 0x413 -----------------------------------------------------------------
constexpr GroupSpec k413Groups[] = {{kUser, 4}};
constexpr FieldSpec k413Fields[] = {
    rdp(),
    choice("IWDG_SW", "[Bits 12] RW (@ 0x40022020) desc IWDG_SW", IwdgModeTable, 1, 4, 1),
    choice("nRST_STOP", "[Bits 13] RW (@ 0x40022020) desc nRST_STOP", StopResetTable, 1, 5, 1),
    choice("nRST_STDBY", "[Bits 14] RW (@ 0x40022020) desc nRST_STDBY", StandbyResetTable, 1, 6, 1),
};
constexpr std::uint8_t k413Complements[] = {0, 3};

// ---- 0x064 (no RDP field: byte 0 keeps its default 0xAA) -------------------
constexpr GroupSpec k064Groups[] = {{kUser, 4}, {kSdk, 2}, {kBoot, 2}};
// No row covers byte 0, so a save leaves it as it is unless neverLevel2 turns 0xCC into 0x55.
constexpr FieldSpec k064Fields[] = {
    choice("BOR_EN", "[Bits 8] RW (@ 0x40022020) desc BOR_EN", BorEnableTable, 1, 0, 1),
    choice("BOR_LEV", "[Bits 11...9] RW (@ 0x40022020) desc BOR_LEV", BorLevelTable, 1, 1, 3),
    choice("IWDG_SW", "[Bits 12] RW (@ 0x40022020) desc IWDG_SW", IwdgModeTable, 1, 4, 1),
    choice("NRST_SWD_MODE", "[Bits 14...13] RW (@ 0x40022020) desc NRST_SWD_MODE", NrstSwdModeTable, 1, 5, 2),
    address("SDK_STRT", "[Bits 3...0] RW (@ 0x40022024) desc SDK_STRT", {0x000, 0x800, 12}, 4, 4),
    address("SDK_END", "[Bits 11...8] RW (@ 0x40022024) desc SDK_END", {0x7FF, 0x800, 12}, 5, 4),
    choice("BOOT_SIZE", "[Bits 2...0] RW (@ 0x40022028) desc BOOT_SIZE", BootSizeTable, 8, 0, 3),
    choice("nBOOT1_BOOT0", "[Bits 15...14] RW (@ 0x40022028) desc nBOOT1_BOOT0", BootModeTable, 9, 6, 2),
};
constexpr std::uint8_t k064Complements[] = {0, 1, 2, 3};

// ---- 0x068 -----------------------------------------------------------------
constexpr GroupSpec k068Groups[] = {{kUser, 6}, {kSdk, 2}, {kBoot, 3}};
// Bit 5 of byte 1 belongs to no field; it is 0 in the default 0x90, and checkImage reports an
// image that has it set.
constexpr FieldSpec k068Fields[] = {
    rdp(),
    choice("BOR_EN", "[Bits 8] RW (@ 0x40022020) desc BOR_EN", BorEnableTable, 1, 0, 1),
    choice("BOR_LEV", "[Bits 11...9] RW (@ 0x40022020) desc BOR_LEV", BorLevelTable, 1, 1, 3),
    choice("IWDG_SW", "[Bits 12] RW (@ 0x40022020) desc IWDG_SW", IwdgModeTable, 1, 4, 1),
    choice("NRST_MODE", "[Bits 14] RW (@ 0x40022020) desc NRST_MODE", NrstModeTable, 1, 6, 1),
    choice("IWDG_STOP", "[Bits 15] RW (@ 0x40022020) desc IWDG_STOP", IwdgStopTable, 1, 7, 1),
    address("SDK_STRT", "[Bits 3...0] RW (@ 0x40022024) desc SDK_STRT", {0x000, 0x800, 16}, 4, 4),
    address("SDK_END", "[Bits 11...8] RW (@ 0x40022024) desc SDK_END", {0x7FF, 0x800, 16}, 5, 4),
    choice("BOOT_SIZE", "[Bits 2...0] RW (@ 0x40022028) desc BOOT_SIZE", BootSizeTable, 8, 0, 3),
    choice("SWD_MODE", "[Bits 9...8] RW (@ 0x40022028) desc SWD_MODE", SwdPinTable, 9, 0, 2),
    choice("nBOOT1_BOOT0", "[Bits 15...14] RW (@ 0x40022028) desc nBOOT1_BOOT0", BootModeTable, 9, 6, 2),
};
constexpr std::uint8_t k068Complements[] = {0, 1, 2, 3};

// A word with matching complements can never have this value, because a data byte of 0xFF goes
// with a complement of 0x00.
constexpr std::uint32_t kErased = 0xFFFFFFFF;

// One row per family, its columns as in family.h.
// clang-format off
constexpr LayoutFamily kFamilies[] = {
    {0x064, 0x1FFF0080, 16,
     {0x4F55B0AA, 0xFFF4000B, 0xFFFF0000, 0xFFC0003F, kErased, kErased, kErased, kErased},
     k064Groups, k064Fields, {6, 0x1000, 12}, k064Complements},
    {0x068, 0x1FFF0080, 16,
     {0x6F5590AA, 0xFFF0000F, 0xFFFF0000, 0xFF0000FF, kErased, kErased, kErased, kErased},
     k068Groups, k068Fields, {8, 0x1000, 12}, k068Complements},
    {0x413, 0x1FFF5000, 16,
     {0x8F5570AA, 0xFFFF0000, kErased, 0xF0000FFF, kErased, kErased, kErased, kErased},
     k413Groups, k413Fields, {12, 0x8000, 12}, k413Complements},
    {0x440, 0x1FFF0E80, 16,
     {0x4155BEAA, 0xFF0000FF, kErased, 0x0000FFFF, kErased, kErased, kErased, kErased},
     k440Groups, k440Fields, {16, 0x1000, 12}, k440Complements},
    {0x444, 0x1FFF0E80, 16,
     {0x4755B8AA, 0xFFF1000E, 0xFFE0001F, 0x0000FFFF, kErased, kErased, kErased, kErased},
     k444Groups, k444Fields, {16, 0x1000, 12}, k444Complements},
    {0x448, 0x1FFF3100, 32,
     {0x2755D8AA, kErased, 0xFFE0001F, kErased, kErased, kErased, 0x0000FFFF, kErased},
     k448Groups, k448Fields, {16, 0x2000, 24}, k448Complements},
};
// clang-format on

// Read protection is byte 0 of every family: its RDP field, where it has
// one, and its default level 0.
constexpr bool readProtectionInByte0(const LayoutFamily& f) {
  for (const auto& field : f.fields)
    if (field.kind == FieldKind::Rdp && field.byte != kReadProtectionByte) return false;
  return (f.words[0] & 0xFF) == 0xAA;
}
static_assert(std::all_of(std::begin(kFamilies), std::end(kFamilies), readProtectionInByte0));

// Every group table must account for exactly the declared fields.
constexpr bool groupsCoverFields(const LayoutFamily& f) {
  std::size_t n = 0;
  for (const auto& g : f.groups) n += g.fieldCount;
  return n == f.fields.size();
}
static_assert(std::all_of(std::begin(kFamilies), std::end(kFamilies), groupsCoverFields));

}  // namespace

std::span<const LayoutFamily> layoutFamilies() { return kFamilies; }

// A linear search, so the order of the table carries no meaning. The pointer refers to static data
// and stays valid for the whole run.
const LayoutFamily* findFamily(FamilyCode code) {
  for (const auto& f : kFamilies)
    if (f.code == code) return &f;
  return nullptr;
}

}  // namespace korvex
