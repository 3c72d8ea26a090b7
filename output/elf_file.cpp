/*
 * Reduces a 32-bit little-endian ELF image to runs of address, file offset and size, then hands
 * each run's bytes to a handler. parseElf goes through identity, program headers and section
 * headers in that order: the field reads check no bounds themselves, and the option-byte section
 * is placed by comparing it with the segments already stored. Bounds checks are summed in 64 bits,
 * so that 32-bit fields cannot wrap past them. The runs hold offsets and no bytes, so
 * forEachElfRun must be given the same file contents that were parsed.
 */
#include "output/elf_file.h"

#include <algorithm>

#include "model/text.h"

namespace korvex {
namespace {

// The fields read, at their offsets in a 32-bit ELF file.
constexpr std::size_t kHeaderSize = 52;
// The least entry sizes accepted. The file's own entry size is the stride through a table, so
// longer entries work too.
constexpr std::size_t kProgramHeaderSize = 32, kSectionHeaderSize = 40;
constexpr std::uint32_t kLoad = 1;                // PT_LOAD
constexpr std::uint32_t kNoBits = 8;              // SHT_NOBITS
constexpr std::uint16_t kRelocatable = 1;         // ET_REL
constexpr std::uint16_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX
// One past the last 32-bit address. A run may end exactly here: 0xFFFFFF00 + 0x100 passes the
// checks, one byte more does not.
constexpr std::uint64_t kAddressSpace = 1ull << 32;

std::uint16_t u16(std::string_view file, std::uint64_t at) {
  // Plain char may be signed, and a byte such as 0x80 would then spread ones over the upper bits;
  // hence the casts. Bytes 34 12 give 0x1234. The caller must know that at + 1 is inside the file.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[at]) | static_cast<std::uint8_t>(file[at + 1]) << 8);
}

std::uint32_t u32(std::string_view file, std::uint64_t at) {
  // Widened before the shift: a 16-bit value would be promoted to int, and its top bit shifted
  // into the sign.
  return std::uint32_t{u16(file, at)} | std::uint32_t{u16(file, at + 2)} << 16;
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

std::string bytesText(std::uint64_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

std::string runText(const ElfRun& run) { return bytesText(run.size) + " at " + addressRange(run.address, run.size); }

// `end` is the offset just past the last byte needed, so it exceeds `size` whenever this is
// called.
Status cutShort(const std::string& name, const std::string& what, std::uint64_t end, std::size_t size) {
  return Status::invalidInput(quoted(name) + " is cut short: it holds " + bytesText(size) + ", and the end of " + what +
                              " is at byte " + std::to_string(end));
}

Status headerCutShort(const std::string& name, std::size_t size) {
  return Status::invalidInput(quoted(name) + " is cut short: a 32-bit ELF header is 52 bytes, and the file holds " +
                              bytesText(size));
}

Status checkIdentity(std::string_view file, const std::string& name) {
  if (!looksLikeElf(file))
    return Status::invalidInput(quoted(name) + " is no ELF file: it does not start with 0x7F 'ELF'");
  // Its class and byte order first: they tell the most.
  if (file.size() < 6) return headerCutShort(name, file.size());
  // The test for 6 bytes above makes indexes 4 and 5 valid.
  if (file[4] == 2)
    return Status::invalidInput(quoted(name) +
                                " is a 64-bit ELF file; firmware for these chips is a 32-bit ELF (is it a program "
                                "built for this computer rather than for the chip?)");
  if (file[4] != 1)
    return Status::invalidInput(quoted(name) + " is no 32-bit ELF file (its class byte is " +
                                std::to_string(static_cast<std::uint8_t>(file[4])) + ")");
  if (file[5] == 2)
    return Status::invalidInput(quoted(name) +
                                " is a big-endian ELF file; these chips are little-endian: link the firmware for "
                                "a little-endian core");
  if (file[5] != 1)
    return Status::invalidInput(quoted(name) + " is an ELF file of no known byte order (its data byte is " +
                                std::to_string(static_cast<std::uint8_t>(file[5])) + ")");
  // Tested last, so that a short 64-bit or big-endian file is still named as such. From here on
  // the fixed header fields can be read unchecked; the last one read ends at byte 52.
  if (file.size() < kHeaderSize) return headerCutShort(name, file.size());
  return Status::ok();
}

// The loadable segments with bytes, in address order, none overlapping.
Status readSegments(std::string_view file, const std::string& name, ElfFirmware& firmware) {
  const std::uint32_t table = u32(file, 28);
  const std::uint16_t entrySize = u16(file, 42), count = u16(file, 44);
  // The entry size counts only when there are entries; a file with none gets the message about
  // loadable bytes below.
  if (count > 0 && entrySize < kProgramHeaderSize)
    return Status::invalidInput(quoted(name) + ": its program headers are " + bytesText(entrySize) +
                                " each, fewer than a 32-bit ELF's 32");
  // The whole table is checked once, so the loop reads entries without further tests. Two entries
  // of 32 bytes at offset 52 end at 116.
  if (const std::uint64_t end = std::uint64_t{table} + std::uint64_t{count} * entrySize; count > 0 && end > file.size())
    return cutShort(name, "its program headers", end, file.size());
  // Sorting loses the table order, and messages number segments by it.
  std::vector<std::pair<ElfRun, std::size_t>> loads;  // with its place in the table
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t at = table + std::uint64_t{i} * entrySize;
    if (u32(file, at) != kLoad) continue;
    // ElfRun wants address, offset, size, which is not the order of the fields in the file.
    const ElfRun run{u32(file, at + 12), u32(file, at + 4), u32(file, at + 16)};
    // Skipped before the range checks, so a segment of zero-filled memory alone is not refused for
    // its offset or address.
    if (run.size == 0) continue;
    const std::string which =
        "segment " + std::to_string(i) + " (" + bytesText(run.size) + " from byte " + std::to_string(run.offset) + ")";
    if (run.offset + run.size > file.size()) return cutShort(name, which, run.offset + run.size, file.size());
    if (run.address + std::uint64_t{run.size} > kAddressSpace)
      return Status::invalidInput(quoted(name) + ": " + which + " placed at " + hex32(run.address) +
                                  " runs past address 0xFFFFFFFF");
    loads.emplace_back(run, i);
  }
  if (loads.empty())
    return Status::invalidInput(
        quoted(name) + " holds no loadable bytes: no segment of type PT_LOAD places any" +
        (u16(file, 16) == kRelocatable ? "; it is an object file, not the linked firmware" : ""));
  // Once sorted by start, comparing neighbours is enough: if each run ends by the start of the
  // next, no two runs overlap.
  std::sort(loads.begin(), loads.end(), [](const auto& a, const auto& b) { return a.first.address < b.first.address; });
  for (std::size_t i = 1; i < loads.size(); ++i) {
    const auto& [low, lowIndex] = loads[i - 1];
    const auto& [high, highIndex] = loads[i];
    // Touching is allowed: 0x200 bytes at 0x08000000 may be followed by a run at 0x08000200, but
    // not by one at 0x08000100. The message puts the lower table index first, whichever way the
    // sort left the pair.
    if (std::uint64_t{low.address} + low.size > high.address)
      return Status::invalidInput(quoted(name) + ": segments " + std::to_string(std::min(lowIndex, highIndex)) +
                                  " and " + std::to_string(std::max(lowIndex, highIndex)) + " overlap where they " +
                                  "are placed (" + runText(lowIndex < highIndex ? low : high) + " and " +
                                  runText(lowIndex < highIndex ? high : low) + "); a chip cannot hold both");
  }
  for (const auto& [run, index] : loads) firmware.segments.push_back(run);
  return Status::ok();
}

// The first seven words of a section header, in file order; sectionAt fills them by position, so
// the order must stay.
struct Section {
  std::uint32_t name, type, flags, address, offset, size, link;
};

Section sectionAt(std::string_view file, std::uint64_t at) {
  return {u32(file, at),      u32(file, at + 4),  u32(file, at + 8), u32(file, at + 12),
          u32(file, at + 16), u32(file, at + 20), u32(file, at + 24)};
}

// Where the option-byte section's bytes go: inside a segment, where that
// segment places them; else at the section's own address.
Status placeOptionBytes(std::string_view file, const std::string& name, const Section& s, ElfFirmware& firmware) {
  const std::string section = std::string("its section ") + kOptionBytesSection;
  // optionBytes doubles as the mark that a section was already placed.
  if (firmware.optionBytes)
    return Status::invalidInput(quoted(name) + " holds two sections named " + kOptionBytesSection);
  if (s.size == 0) return Status::invalidInput(quoted(name) + ": " + section + " is empty");
  // Comes before the bounds check, because such a section's offset and size describe no bytes in
  // the file.
  if (s.type == kNoBits)
    return Status::invalidInput(quoted(name) + ": " + section +
                                " has no bytes in the file (it is zero-filled memory); make it a const array of the "
                                "block's bytes");
  if (std::uint64_t{s.offset} + s.size > file.size())
    return cutShort(name, section, std::uint64_t{s.offset} + s.size, file.size());
  // Matched by file offset, since a section's own address may differ from the place its segment is
  // loaded to. The section must lie wholly inside the segment.
  for (const ElfRun& segment : firmware.segments)
    if (s.offset >= segment.offset && std::uint64_t{s.offset} + s.size <= segment.offset + segment.size) {
      // A segment at 0x08000000 from offset 0x1000 puts a section at offset 0x1200 at 0x08000200.
      // The cast loses nothing, as the segment was checked to end within the address space.
      firmware.optionBytes =
          ElfRun{static_cast<std::uint32_t>(segment.address + (s.offset - segment.offset)), s.offset, s.size};
      // Keeps forEachElfRun from handing out the same bytes twice.
      firmware.optionBytesInSegment = true;
      return Status::ok();
    }
  const ElfRun run{s.address, s.offset, s.size};
  if (std::uint64_t{run.address} + run.size > kAddressSpace)
    return Status::invalidInput(quoted(name) + ": " + section + " at " + hex32(run.address) +
                                " runs past address 0xFFFFFFFF");
  // Two half-open ranges overlap when each starts before the other ends, so a section that merely
  // touches a segment passes.
  for (const ElfRun& segment : firmware.segments)
    if (run.address < std::uint64_t{segment.address} + segment.size &&
        segment.address < std::uint64_t{run.address} + run.size)
      return Status::invalidInput(quoted(name) + ": " + section + " (" + runText(run) +
                                  ") lies where a segment places other bytes (" + runText(segment) + ")");
  firmware.optionBytes = run;
  return Status::ok();
}

// The section headers, read only for the option-byte section. A file
// without them (stripped of them) is read by its segments alone.
Status readSections(std::string_view file, const std::string& name, ElfFirmware& firmware) {
  const std::uint32_t table = u32(file, 32);
  const std::uint16_t entrySize = u16(file, 46);
  if (table == 0) return Status::ok();
  if (entrySize < kSectionHeaderSize)
    return Status::invalidInput(quoted(name) + ": its section headers are " + bytesText(entrySize) +
                                " each, fewer than a 32-bit ELF's 40");
  // Section 0 must be readable before the table's length is known, as it may hold the count.
  if (std::uint64_t{table} + entrySize > file.size())
    return cutShort(name, "its section headers", table + entrySize, file.size());
  // Many sections: the count and the names' index are in section 0.
  const Section first = sectionAt(file, table);
  // With 70000 sections the 16-bit field holds 0 and the size field of section 0 holds 70000.
  const std::uint64_t count = u16(file, 48) != 0 ? u16(file, 48) : first.size;
  const std::uint32_t names = u16(file, 50) == kExtendedIndex ? first.link : u16(file, 50);
  if (const std::uint64_t end = table + count * entrySize; end > file.size())
    return cutShort(name, "its section headers", end, file.size());
  // Index 0 means that there are no section names, so nothing can be looked up.
  if (names == 0) return Status::ok();
  // Keeps the next read inside the table checked above.
  if (names >= count)
    return Status::invalidInput(quoted(name) + ": the section of its section names (" + std::to_string(names) +
                                ") is not among its " + std::to_string(count) + " sections");
  const Section strings = sectionAt(file, table + std::uint64_t{names} * entrySize);
  if (std::uint64_t{strings.offset} + strings.size > file.size())
    return cutShort(name, "the section of its section names", std::uint64_t{strings.offset} + strings.size,
                    file.size());
  const std::string_view text = file.substr(strings.offset, strings.size);
  // Comparing the NUL too makes it a match of the whole name: a longer name that starts the same
  // way differs at that byte.
  const std::string_view wanted(kOptionBytesSection, sizeof kOptionBytesSection);  // with its NUL
  for (std::uint64_t i = 1; i < count; ++i) {
    const Section s = sectionAt(file, table + i * entrySize);
    // The offset is tested first because substr throws for a start past the end.
    if (s.name >= text.size() || text.substr(s.name, wanted.size()) != wanted) continue;
    // The loop goes on after a match, so that a second section of this name is met and refused.
    if (Status placed = placeOptionBytes(file, name, s, firmware); !placed) return placed;
  }
  return Status::ok();
}

}  // namespace

Status elfTooLarge(const std::string& name) {
  return Status::invalidInput(quoted(name) + " holds more than " + std::to_string(kMaxElfFile >> 20) +
                              " MiB, more than any firmware; it is not read");
}

bool looksLikeElf(std::string_view head) {
  // The literal is in two parts because the E would otherwise be read as another hex digit of the
  // escape. A head shorter than 4 bytes compares unequal.
  return head.substr(0, 4) == std::string_view(
                                  "\x7F"
                                  "ELF",
                                  4);
}

Status parseElf(std::string_view file, const std::string& name, ElfFirmware& firmware) {
  // Readers append to `firmware` and test its optionBytes, so leftovers of an earlier parse would
  // mix in. After a failure it may be partly filled.
  firmware = ElfFirmware{};
  if (Status s = checkIdentity(file, name); !s) return s;
  // Follows the identity check, so a huge file of another kind is told what it is.
  if (file.size() > kMaxElfFile) return elfTooLarge(name);
  firmware.entry = u32(file, 24);
  if (Status s = readSegments(file, name, firmware); !s) return s;
  return readSections(file, name, firmware);
}

Status forEachElfRun(std::string_view file, const ElfFirmware& firmware, const HexDataHandler& onData) {
  const auto bytes = [&](const ElfRun& run) {
    return std::span(reinterpret_cast<const std::uint8_t*>(file.data()) + run.offset, run.size);
  };
  // Segments come in ascending order, but the separate option-byte run comes last even when its
  // address is lower. The first status that is not ok ends the walk.
  for (const ElfRun& segment : firmware.segments)
    if (Status s = onData(segment.address, bytes(segment)); !s) return s;
  if (firmware.optionBytes && !firmware.optionBytesInSegment)
    return onData(firmware.optionBytes->address, bytes(*firmware.optionBytes));
  return Status::ok();
}

std::optional<StartRecord> elfStartRecord(std::uint32_t entry) {
  if (entry == 0) return std::nullopt;
  const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  // The top four bits go into CS and the low 16 into IP: 0x12345 gives 10 00 23 45, and 0x1000 *
  // 16 + 0x2345 is the entry again.
  if (entry <= 0xFFFFF) return StartRecord{0x03, {byte((entry & 0xF0000) >> 12), 0, byte(entry >> 8), byte(entry)}};
  // Highest byte first: 0x08000101 gives 08 00 01 01.
  return StartRecord{0x05, {byte(entry >> 24), byte(entry >> 16), byte(entry >> 8), byte(entry)}};
}

}  // namespace korvex
