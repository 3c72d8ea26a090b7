// The ELF reader against files the Cortex-M toolchain made
// (tests/data/elf/make-fixtures.sh), with the toolchain's own HEX of each
// as the oracle of what a chip receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "output/block_merge.h"
#include "output/elf_file.h"
#include "output/file_output.h"
#include "output/hex_image.h"
#include "output/option_reader.h"
#include "output/sparse_image.h"
#include "tests/test_util.h"

namespace korvex {
namespace {

using test::elfFixture;

// The model the tests below ask about. Its block is the 16 bytes at 0x1FFF0E80-0x1FFF0E8F, the
// range the expected messages quote.
const McuEntry& b20() { return McuCatalogue::entry(*McuCatalogue::findByName("KVX-B20")); }

// Compares family codes, not model names, so a file passes for a model as soon as that model's
// family is among the fitting ones.
bool fits(const OptionFileContents& contents, const McuEntry& model) {
  const std::vector<FamilyCode> families = fittingFamilies(contents);
  return std::find(families.begin(), families.end(), model.family) != families.end();
}

// Collects the runs of an ELF into one image, below the level of readOptionData. The checks are
// EXPECT because gtest's ASSERT macros need a function returning void; after a failure the caller
// still gets whatever was placed so far.
SparseImage placedBy(const std::string& elf) {
  ElfFirmware firmware;
  SparseImage image;
  EXPECT_TRUE(parseElf(elf, "t.elf", firmware));
  EXPECT_TRUE(
      forEachElfRun(elf, firmware, [&](std::uint32_t a, std::span<const std::uint8_t> d) { return image.add(a, d); }));
  return image;
}

TEST(ElfReader, PlacesWhatTheToolchainsConverterPlaces) {
  // stripped.elf is paired with the HEX of with-options.elf: losing what stripping removes must
  // not change the bytes placed.
  const struct {
    const char* elf;
    const char* hex;
  } kCases[] = {
      {"firmware.elf", "firmware.hex"}, {"with-options.elf", "with-options.hex"}, {"stripped.elf", "with-options.hex"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.elf);
    SparseImage fromHex;
    std::vector<StartRecord> hexStarts;
    ASSERT_TRUE(readHexImageData(elfFixture(c.hex), c.hex, fromHex, hexStarts));
    // Runs are compared after joining, so it does not matter that segments and HEX records cut the
    // same bytes at different points.
    EXPECT_EQ(placedBy(elfFixture(c.elf)).coalescedRuns(), fromHex.coalescedRuns());

    OptionFileContents elf, hex;
    ASSERT_TRUE(readOptionData(elfFixture(c.elf), FileFormat::Elf, c.elf, elf));
    ASSERT_TRUE(readOptionData(elfFixture(c.hex), FileFormat::IntelHex, c.hex, hex));
    EXPECT_EQ(elf.format, FileFormat::Elf);
    EXPECT_EQ(elf.ranges, hex.ranges);
    // hexStarts comes from the HEX reader directly, while the ELF side has to derive its start
    // record from the entry point.
    EXPECT_EQ(elf.starts, hexStarts);
    EXPECT_EQ(fittingFamilies(elf), fittingFamilies(hex));
    EXPECT_EQ(inputFindings(elf, familyOf(b20()), "KVX-B20"), inputFindings(hex, familyOf(b20()), "KVX-B20"));
    EXPECT_EQ(firmwareNote(elf, familyOf(b20())), firmwareNote(hex, familyOf(b20())));
  }
}

TEST(ElfReader, TakesTheBlockTheFirmwareCarries) {
  OptionFileContents contents;
  ASSERT_TRUE(readOptionData(elfFixture("with-options.elf"), FileFormat::Elf, "with-options.elf", contents));
  EXPECT_TRUE(fits(contents, b20()));
  // The first and third bytes are 55 and AA, where a freshly written KVX-B20 block has AA and 55.
  // A default block returned in place of the file's own would therefore fail here.
  EXPECT_EQ(test::hexOf(blockOf(contents, familyOf(b20())).block()), "55 BE AA 41 FF 00 00 FF FF FF FF FF FF FF 00 00");
  EXPECT_TRUE(inputFindings(contents, familyOf(b20()), "KVX-B20").empty());
  EXPECT_EQ(firmwareNote(contents, familyOf(b20())),
            "the file also holds 40 bytes outside the option-byte block at 0x1FFF0E80-0x1FFF0E8F (firmware)");

  // Firmware without a block fits no model, and says where its bytes are.
  ASSERT_TRUE(readOptionData(elfFixture("firmware.elf"), FileFormat::Elf, "firmware.elf", contents));
  // The same contents object was filled from with-options.elf above, so an empty result also shows
  // that a second read replaces the earlier ranges instead of adding to them.
  EXPECT_TRUE(fittingFamilies(contents).empty());
  EXPECT_EQ(misfit(contents, familyOf(b20()), "KVX-B20"),
            "the file holds 32 bytes at 0x08000000-0x0800001F and 8 bytes at 0x08008000-0x08008007; KVX-B20 option "
            "bytes are 16 bytes at 0x1FFF0E80-0x1FFF0E8F");
}

// Little-endian field writes into a fixture.
void put16(std::string& file, std::size_t at, std::uint16_t v) {
  // Low byte first: 99 is stored as 63 00. Both bytes must already lie inside the string, as
  // indexing does not grow it.
  file[at] = static_cast<char>(v & 0xFF);
  file[at + 1] = static_cast<char>(v >> 8);
}
// The low half goes first, so 0x10000 becomes 00 00 01 00.
void put32(std::string& file, std::size_t at, std::uint32_t v) {
  put16(file, at, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(file, at + 2, static_cast<std::uint16_t>(v >> 16));
}
// Reads from the highest byte down, shifting as it goes: 80 0E FF 1F gives 0x1FFF0E80. The cast to
// an unsigned byte matters where char is signed, since a byte of 0x80 or more would otherwise set
// all the higher bits.
std::uint32_t get32(const std::string& file, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(file[at + static_cast<std::size_t>(i)]);
  return v;
}
// The section header of the option-byte section in with-options.elf.
std::size_t optionSectionHeader(const std::string& file) {
  // In the ELF header, offset 32 holds the start of the section header table and offset 50 the
  // index of the section that stores the names. A section header is 40 bytes, with its file offset
  // at 16. Just the low byte of the index is read, enough for these small fixtures.
  const std::size_t table = get32(file, 32), names = get32(file, table + 40 * (file[50] & 0xFF) + 16);
  // Index 0 is the reserved null section, so the search starts at 1. The section must be present,
  // because a match is the loop's sole exit. A header's first word is its name's offset within the
  // name section.
  for (std::size_t i = 1;; ++i)
    if (std::strcmp(file.c_str() + names + get32(file, table + 40 * i), kOptionBytesSection) == 0)
      return table + 40 * i;
}

TEST(ElfReader, RefusesWhatIsNoLinkedLittleEndian32BitFirmware) {
  // Within a program header, offset 12 is the physical address and 16 the size in the file. A size
  // of 0x10000 from byte 148 ends at 148 + 65536 = 65684, past the file's end; at 0xFFFFFFF0 just
  // 16 addresses remain for the segment's 28 bytes.
  const std::size_t firstSegment = 52;  // the program headers follow the ELF header
  const struct {
    const char* what;
    const char* file;
    // Null means the fixture is already bad as built. Otherwise the function damages a good file
    // in one place, so that the message can be traced to that change.
    std::function<void(std::string&)> change;
    std::string says;
  } kCases[] = {
      {"a 64-bit file", "host-64.o", nullptr,
       "'t.elf' is a 64-bit ELF file; firmware for these chips is a 32-bit ELF (is it a program built for this "
       "computer rather than for the chip?)"},
      {"a big-endian file", "big-endian.o", nullptr,
       "'t.elf' is a big-endian ELF file; these chips are little-endian: link the firmware for a little-endian core"},
      {"an object file", "object.o", nullptr,
       "'t.elf' holds no loadable bytes: no segment of type PT_LOAD places any; it is an object file, not the linked "
       "firmware"},
      {"overlapping segments", "overlap.elf", nullptr,
       "'t.elf': segments 0 and 1 overlap where they are placed (8 bytes at 0x08000000-0x08000007 and 8 bytes at "
       "0x08000004-0x0800000B); a chip cannot hold both"},
      {"a block section of 12 bytes", "short-block.elf", nullptr,
       "'t.elf': its section .korvex_option_bytes holds 12 bytes at 0x1FFF0E80-0x1FFF0E8B, which is no model's whole "
       "option-byte block (16 bytes at 0x1FFF0080-0x1FFF008F, 16 bytes at 0x1FFF0E80-0x1FFF0E8F, 32 bytes at "
       "0x1FFF3100-0x1FFF311F or 16 bytes at 0x1FFF5000-0x1FFF500F)"},
      {"no ELF at all", "firmware.hex", nullptr, "'t.elf' is no ELF file: it does not start with 0x7F 'ELF'"},
      {"a header cut short", "firmware.elf", [](std::string& f) { f.resize(40); },
       "'t.elf' is cut short: a 32-bit ELF header is 52 bytes, and the file holds 40 bytes"},
      {"program headers cut short", "firmware.elf", [](std::string& f) { f.resize(100); },
       "'t.elf' is cut short: it holds 100 bytes, and the end of its program headers is at byte 148"},
      {"a segment cut short", "firmware.elf", [&](std::string& f) { put32(f, firstSegment + 16, 0x10000); },
       "'t.elf' is cut short: it holds 984 bytes, and the end of segment 0 (65536 bytes from byte 148) is at byte "
       "65684"},
      {"a segment past 4 GiB", "firmware.elf", [&](std::string& f) { put32(f, firstSegment + 12, 0xFFFFFFF0); },
       "'t.elf': segment 0 (28 bytes from byte 148) placed at 0xFFFFFFF0 runs past address 0xFFFFFFFF"},
      {"an unknown class", "firmware.elf", [](std::string& f) { f[4] = 3; },
       "'t.elf' is no 32-bit ELF file (its class byte is 3)"},
      {"an unknown byte order", "firmware.elf", [](std::string& f) { f[5] = 0; },
       "'t.elf' is an ELF file of no known byte order (its data byte is 0)"},
      {"program headers too small", "firmware.elf", [](std::string& f) { put16(f, 42, 16); },
       "'t.elf': its program headers are 16 bytes each, fewer than a 32-bit ELF's 32"},
      {"a zero-filled block section", "with-options.elf",
       [](std::string& f) { put32(f, optionSectionHeader(f) + 4, 8); },
       "'t.elf': its section .korvex_option_bytes has no bytes in the file (it is zero-filled memory); make it a const "
       "array of the block's bytes"},
      {"an empty block section", "with-options.elf", [](std::string& f) { put32(f, optionSectionHeader(f) + 20, 0); },
       "'t.elf': its section .korvex_option_bytes is empty"},
      {"section names out of range", "with-options.elf", [](std::string& f) { put16(f, 50, 99); },
       "'t.elf': the section of its section names (99) is not among its 10 sections"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string file = elfFixture(c.file);
    // Calling an empty std::function throws, so unchanged fixtures must skip this step.
    if (c.change) c.change(file);
    OptionFileContents contents;
    // The format is forced to ELF, which is how firmware.hex reaches the check of the ELF
    // signature. The name passed is a fixed label, hence 't.elf' in the expected messages
    // whichever fixture was loaded.
    const Status read = readOptionData(file, FileFormat::Elf, "t.elf", contents);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.message(), c.says);
    // A refused read must leave no ranges behind that a caller could take for usable data.
    EXPECT_TRUE(contents.ranges.empty());
  }
}

TEST(ElfReader, ReadsSegmentsAloneWithoutSectionHeaders) {
  std::string file = elfFixture("with-options.elf");
  put32(file, 32, 0);  // no section headers: the block is still placed by its segment
  OptionFileContents contents;
  ASSERT_TRUE(readOptionData(file, FileFormat::Elf, "t.elf", contents));
  EXPECT_TRUE(fits(contents, b20()));
}

TEST(ElfReader, BlockSectionOutsideEverySegmentIsPlacedAtItsAddress) {
  // The segment that places the block dropped: the section alone places it.
  std::string file = elfFixture("with-options.elf");
  // The fourth program header, at 52 + 96 = byte 148.
  const std::size_t last = 52 + 32 * 3;
  // Guards the fixture's layout: if its segments were ordered differently, the next step would
  // disable another one and the test would prove nothing.
  ASSERT_EQ(get32(file, last + 12), 0x1FFF0E80u);
  // The type is the first word of a program header; any value but PT_LOAD keeps the segment from
  // being loaded.
  put32(file, last, 6);  // PT_PHDR, no longer loaded
  OptionFileContents contents;
  ASSERT_TRUE(readOptionData(file, FileFormat::Elf, "t.elf", contents));
  EXPECT_TRUE(fits(contents, b20()));
  EXPECT_EQ(test::hexOf(blockOf(contents, familyOf(b20())).block()).substr(0, 8), "55 BE AA");
}

// Entry 0 gives no record. Up to 0xFFFFF the record is type 03, a segment and an offset: F000:FFFF
// is 0xF0000 + 0xFFFF = 0xFFFFF, the highest entry tested for it. From 0x100000 it is type 05 with
// the whole address. Bytes are stored high first, and the odd address 0x08000009 keeps its low
// bit.
TEST(ElfReader, StartRecordOfTheEntryPoint) {
  const struct {
    std::uint32_t entry;
    std::optional<StartRecord> record;
  } kCases[] = {{0, std::nullopt},
                {0x1008, StartRecord{0x03, {0x00, 0x00, 0x10, 0x08}}},
                {0xFFFFF, StartRecord{0x03, {0xF0, 0x00, 0xFF, 0xFF}}},
                {0x100000, StartRecord{0x05, {0x00, 0x10, 0x00, 0x00}}},
                {0x08000009, StartRecord{0x05, {0x08, 0x00, 0x00, 0x09}}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(elfStartRecord(c.entry), c.record);
  }
}

// A source read once, a byte at a time: the first bytes tell ELF from HEX
// whatever the pieces.
ByteSource byteByByte(const std::string& text) {
  // The lambda holds a reference to the text, so the caller's string must outlive the source; a
  // temporary would dangle.
  return {[&text](const BytePiece& piece) {
            // A consumer may stop early. That status ends the loop and counts as success, while
            // any other failure is passed on unchanged.
            for (std::size_t i = 0; i < text.size(); ++i)
              if (Status s = piece(std::string_view(text).substr(i, 1)); !s) return s.isStopped() ? Status::ok() : s;
            return Status::ok();
          },
          false, std::nullopt};
}

TEST(ElfMerge, GivesTheHexTheToolchainsConverterAndAMergeGive) {
  OptionByteImage block;
  // One block goes into both the ELF and the HEX merge, so any difference in the output comes from
  // how the input was read.
  block.reset(b20().family);
  const struct {
    const char* elf;
    const char* hex;
    BlockMerge mode;
  } kCases[] = {{"firmware.elf", "firmware.hex", BlockMerge::Add},
                {"with-options.elf", "with-options.hex", BlockMerge::Replace},
                {"stripped.elf", "with-options.hex", BlockMerge::ReplaceOrAdd}};
  // The mode suits what the file holds: Add where there is no block yet, Replace where there is
  // one, and ReplaceOrAdd on the stripped file, which already has one.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.elf);
    std::optional<BlockMergeRefusal> refusal;
    StringSink fromElf, fromHex, once;
    ASSERT_TRUE(mergeBlockIntoHexData(elfFixture(c.elf), c.elf, familyOf(b20()), "KVX-B20", block.block(), c.mode,
                                      refusal, fromElf));
    ASSERT_TRUE(mergeBlockIntoHexData(elfFixture(c.hex), c.hex, familyOf(b20()), "KVX-B20", block.block(), c.mode,
                                      refusal, fromHex));
    EXPECT_EQ(fromElf.text, fromHex.text);
    // A named copy, because byteByByte keeps a reference to it until the merge has finished.
    const std::string elf = elfFixture(c.elf);
    ASSERT_TRUE(mergeBlockIntoHex(byteByByte(elf), c.elf, familyOf(b20()), "KVX-B20", block.block(), c.mode, refusal,
                                  [&](const std::function<Status(ByteSink&)>& write) { return write(once); }));
    EXPECT_EQ(once.text, fromHex.text);
  }
}

// Add must not overwrite: with a block already in place the merge fails, reports the reason both
// as a message and through refusal, and writes nothing to the sink.
TEST(ElfMerge, RefusesToAddABlockBesideTheOneTheFirmwareCarries) {
  OptionByteImage block;
  block.reset(b20().family);
  std::optional<BlockMergeRefusal> refusal;
  StringSink out;
  const Status merged = mergeBlockIntoHexData(elfFixture("with-options.elf"), "with-options.elf", familyOf(b20()),
                                              "KVX-B20", block.block(), BlockMerge::Add, refusal, out);
  EXPECT_EQ(merged.message(),
            "with-options.elf already holds 16 bytes inside the option-byte block at "
            "0x1FFF0E80-0x1FFF0E8F");
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(out.text.empty());
}

}  // namespace
}  // namespace korvex
