// The fixed option texts of every choice field. The index of an entry is
// the field code it stands for. Texts are UTF-8; some hold full-width
// characters (U+FF1A colon, U+FF08/U+FF09 parentheses) and must stay exactly
// as they are: the grid, the write-back rules and the command line all
// compare them byte for byte.
#pragma once

#include <span>
#include <string_view>

namespace korvex {

// A named view of one option list. It owns no text: entries points into an array that must outlive
// it, as the namespace-scope arrays below do.
struct ValueTable {
  std::string_view id;
  std::span<const std::string_view> entries;

  std::size_t size() const { return entries.size(); }
  // i must be below size(), because the span does not check it.
  std::string_view operator[](std::size_t i) const { return entries[i]; }
};

namespace detail {
inline constexpr std::string_view kRdp[] = {"0xAA: level 0, read protection inactive",
                                            "0x55: level 1, read protection active"};
inline constexpr std::string_view kWatchdogMode[] = {"0: hardware watchdog", "1: software watchdog"};
inline constexpr std::string_view kStopReset[] = {"0: reset generated when entering Stop mode",
                                                  "1: no reset generated"};
inline constexpr std::string_view kStandbyReset[] = {"0: reset generated when entering Standby mode",
                                                     "1: no reset generated"};
inline constexpr std::string_view kWrp[] = {"0: Write Protection", "1: No Write Protection"};
inline constexpr std::string_view kNrstMode[] = {"0: RST", "1: GPIO"};
inline constexpr std::string_view kNboot1[] = {"0: boot from SRAM when BOOT0=1", "1: boot from SYSTEM when BOOT0=1"};
inline constexpr std::string_view kIwdgStop[] = {"0: freze TIMER", "1: RUN"};
inline constexpr std::string_view kBorEnable[] = {"0: BOR Disable", "1: BOR Enable"};
inline constexpr std::string_view kBorLevel[] = {"000: rise threshold is 1.8V, descent threshold is 1.7V",
                                                 "001: rise threshold is 2.0V, descent threshold is 1.9V",
                                                 "010 : rise threshold is 2.2V, descent threshold is 2.1V",
                                                 "011 : rise threshold is 2.4V, descent threshold is 2.3V",
                                                 "100 : rise threshold is 2.6V, descent threshold is 2.5V",
                                                 "101 : rise threshold is 2.8V, descent threshold is 2.7V",
                                                 "110 : rise threshold is 3.0V, descent threshold is 2.9V",
                                                 "111 : rise threshold is 3.2V, descent threshold is 3.1V"};
inline constexpr std::string_view kNrstSwdMode[] = {"00：PCO：NRST PB6：SWD", "01：PCO：NRST PB6：SWD",
                                                    "10：PCO：GPIO PB6：SWD", "11：PCO：SWD  PB6：GPIO"};
inline constexpr std::string_view kBootSize[] = {"000：0Kbytes",
                                                 "001：1Kbytes（0x0800 5C00~0x0800 5FFF）",
                                                 "010：2Kbytes（0x0800 5800~0x0800 5FFF）",
                                                 "011：3Kbytes（0x0800 5400~0x0800 5FFF）",
                                                 "100：4Kbytes（0x0800 5000~0x0800 5FFF）",
                                                 "101：4Kbytes（0x0800 5000~0x0800 5FFF）",
                                                 "110：4Kbytes（0x0800 5000~0x0800 5FFF）",
                                                 "111：4Kbytes（0x0800 5000~0x0800 5FFF）"};
inline constexpr std::string_view kBootMode[] = {"00：MainFlash Boot", "01：SRAM Boot", "10：MainFlash Boot",
                                                 "11：Load Flash Boot"};
inline constexpr std::string_view kSwdPin[] = {"00：SWCLK(PF3), SWDIO(PF4)", "01：SWCLK(PA14), SWDIO(PA13)",
                                               "10：SWCLK(PA14), SWDIO(PF4)", "11：SWCLK(PF3), SWDIO(PA13)"};
}  // namespace detail

// Two tables may hold the same texts and are still distinct tables.
inline constexpr ValueTable RdpTable{"RdpTable", detail::kRdp};
inline constexpr ValueTable IwdgModeTable{"IwdgModeTable", detail::kWatchdogMode};
inline constexpr ValueTable WwdgModeTable{"WwdgModeTable", detail::kWatchdogMode};
inline constexpr ValueTable StopResetTable{"StopResetTable", detail::kStopReset};
inline constexpr ValueTable StandbyResetTable{"StandbyResetTable", detail::kStandbyReset};
inline constexpr ValueTable WrpTable{"WrpTable", detail::kWrp};
inline constexpr ValueTable NrstModeTable{"NrstModeTable", detail::kNrstMode};
inline constexpr ValueTable Nboot1Table{"Nboot1Table", detail::kNboot1};
inline constexpr ValueTable IwdgStopTable{"IwdgStopTable", detail::kIwdgStop};
inline constexpr ValueTable BorEnableTable{"BorEnableTable", detail::kBorEnable};
inline constexpr ValueTable BorLevelTable{"BorLevelTable", detail::kBorLevel};
inline constexpr ValueTable NrstSwdModeTable{"NrstSwdModeTable", detail::kNrstSwdMode};
inline constexpr ValueTable BootSizeTable{"BootSizeTable", detail::kBootSize};
inline constexpr ValueTable BootModeTable{"BootModeTable", detail::kBootMode};
inline constexpr ValueTable SwdPinTable{"SwdPinTable", detail::kSwdPin};

inline constexpr const ValueTable* kAllValueTables[] = {
    &RdpTable,      &IwdgModeTable,    &WwdgModeTable, &StopResetTable, &StandbyResetTable,
    &WrpTable,      &NrstModeTable,    &Nboot1Table,   &IwdgStopTable,  &BorEnableTable,
    &BorLevelTable, &NrstSwdModeTable, &BootSizeTable, &BootModeTable,  &SwdPinTable};

}  // namespace korvex
