/*
 * Drives the code that writes, reads and merges option-byte files, from Intel HEX text up to a
 * whole Save, and checks exact bytes, file names and messages. Most tests walk a table of cases:
 * each case goes through the real call, and a trace names it when a check fails. HEX text is built
 * three ways, by the encoder, by a small writer here that does not use it, and as literal records,
 * so a shared mistake in writer and reader cannot hide. The tests that need files work in a
 * scratch folder or in the fixture's folder, and often check that a refused call left the file as
 * it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>

#include "model/catalogue.h"
#include "model/text.h"
#include "output/app_texts.h"
#include "output/block_merge.h"
#include "output/digest.h"
#include "output/file_output.h"
#include "output/intel_hex.h"
#include "output/option_reader_file.h"
#include "output/save_file.h"
#include "output/sparse_image.h"
#include "tests/output_fixture.h"
#include "tests/refusal_table.h"
#include "tests/test_util.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::rawBytes;

// Byte i is i modulo 256, so the pattern starts over every 256 bytes: byte 255 is 0xFF and byte
// 256 is 0x00. A record written at the wrong place within such a stretch therefore shows in its
// data digits.
std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

// Splits at CR LF and drops the line ends. Text after the last CR LF is not returned as a line but
// fails the expectation below, so a file whose end record lacks its line end is caught by each
// test that uses this. Empty text gives no lines and passes.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  EXPECT_EQ(from, text.size()) << "text after the last CR LF";
  return lines;
}

// A refused encoding records a failure and yields an empty string instead of reading an absent
// value, so the calling test goes on and reports its own comparison too. Use it only where the
// encoding is meant to succeed.
std::string hexText(std::span<const std::uint8_t> data, std::uint32_t base) {
  auto text = encodeIntelHex(data, base);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// ---- writer ----------------------------------------------------------------

TEST(IntelHexWriter, WorkedExamples) {
  struct Case {
    const char* bytes;
    std::uint32_t base;
    std::vector<std::string> lines;
  };
  // The expected checksums are the two's complement of the sum of the record's bytes. For the
  // first address record, 02 + 00 + 00 + 04 + 1F + FF = 0x124, and 0x100 - 0x24 = DC. The empty
  // input expects the end record alone: with no data there is no address record either, although
  // the base is 0x08000000.
  const Case cases[] = {
      {"AA BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00",
       0x1FFF0E80,
       {":020000041FFFDC", ":100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C", ":00000001FF"}},
      {"AA D8 55 27 FF FF FF FF 1F 00 E0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF FF FF",
       0x1FFF3100,
       {":020000041FFFDC", ":20310000AAD85527FFFFFFFF1F00E0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0000FFFFFFFFC9",
        ":00000001FF"}},
      {"", 0x08000000, {":00000001FF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(linesOf(hexText(bytesOf(c.bytes), c.base)), c.lines);
  }
  // The row starts with count 20 (32 bytes), offset 0000 and type 00. Bytes are added one at a
  // time because hexOf puts a blank between bytes, which a record must not hold. The sum is 0x20 +
  // (0 + 1 + ... + 31 = 0x1F0) = 0x210, hence the checksum F0 below.
  std::string row32 = ":20000000";
  for (int b = 0; b < 32; ++b) row32 += test::hexOf(std::vector<std::uint8_t>{std::uint8_t(b)});
  // 40 bytes make one full row of 32 and a rest of 8. The rest is written as a short record at
  // offset 0020, not padded to a full row.
  EXPECT_EQ(linesOf(hexText(counting(40), 0x08000000)),
            (std::vector<std::string>{":020000040800F2", row32 + "F0", ":080020002021222324252627BC", ":00000001FF"}));
}

TEST(IntelHexWriter, FullSegmentsAndTheRunAfterThem) {
  const auto lines64k = linesOf(hexText(counting(65536), 0x08000000));
  // One address record, 65536 / 32 = 2048 data records and the end record.
  ASSERT_EQ(lines64k.size(), 1u + 2048u + 1u);
  // Characters 7 and 8 of a line are its record type, after the colon, two count digits and four
  // offset digits. Data that ends exactly at the 64 KiB boundary must not bring a second address
  // record, since no byte follows in the next segment.
  EXPECT_EQ(
      std::count_if(lines64k.begin(), lines64k.end(), [](const std::string& l) { return l.substr(7, 2) == "04"; }), 1);
  // Index 0 is the address record, so index 2048 is the last data record. Its offset is 65536 - 32
  // = 0xFFE0.
  EXPECT_EQ(lines64k[2048].substr(0, 9), ":20FFE000");

  const auto lines = linesOf(hexText(counting(65536 + 40), 0x08000000));
  // The 40 bytes past the boundary add an address record, a row of 32 and a row of 8 in front of
  // the end record. Offsets start again at 0000 after the new address record.
  ASSERT_EQ(lines.size(), 1u + 2048u + 1u + 2u + 1u);
  EXPECT_EQ(lines[2049], ":020000040801F1");
  EXPECT_EQ(lines[2050].substr(0, 9), ":20000000");
  EXPECT_EQ(lines[2051].substr(0, 9), ":08002000");
  EXPECT_EQ(lines.back(), ":00000001FF");
}

TEST(IntelHexWriter, NeverLetsARecordStraddleA64KiBBoundary) {
  // 40 bytes from 0x0800FFF0: 16 bytes end the first segment, 24 open the next.
  EXPECT_EQ(
      linesOf(hexText(counting(40), 0x0800FFF0)),
      (std::vector<std::string>{":020000040800F2", ":10FFF000000102030405060708090A0B0C0D0E0F89", ":020000040801F1",
                                ":18000000101112131415161718191A1B1C1D1E1F202122232425262754", ":00000001FF"}));
}

// The last address is 0xFFFFFFFF. From 0xFFFFFFF0, 16 bytes end exactly there and are accepted,
// while the 17th would need address 0x100000000, which 32 bits cannot hold.
TEST(IntelHexWriter, RefusesDataPastTheAddressSpace) {
  EXPECT_FALSE(encodeIntelHex(counting(17), 0xFFFFFFF0).has_value());
  EXPECT_TRUE(encodeIntelHex(counting(16), 0xFFFFFFF0).has_value());
}

// Chunks of 7 bytes do not divide a row of 32, so the encoder has to carry a part row from one add
// to the next. The data runs from 0x0800FF00 to 0x0802859F and so crosses two 64 KiB boundaries,
// the first after 256 bytes, in the middle of a chunk (256 = 36 * 7 + 4).
TEST(IntelHexWriter, StreamedChunksGiveTheSameFileAsOneCall) {
  const auto data = counting(100000);
  StringSink sink;
  IntelHexEncoder encoder(sink, 0x0800FF00);
  // The last chunk is shorter: 100000 = 14285 * 7 + 5. Without the minimum, subspan would be asked
  // for bytes past the end of the data, which is undefined.
  for (std::size_t at = 0; at < data.size(); at += 7)
    ASSERT_TRUE(encoder.add(std::span(data).subspan(at, std::min<std::size_t>(7, data.size() - at))));
  // finish has to come after the last add and before the text is compared, because the last part
  // row and the end record can only be written once no more data is to come.
  ASSERT_TRUE(encoder.finish());
  EXPECT_EQ(sink.text, hexText(data, 0x0800FF00));
}

// ---- reader ----------------------------------------------------------------

TEST(IntelHexReader, RoundTripsWhatWeWrite) {
  std::mt19937 random(1);
  // The bases put the data at a segment's start, one byte before a boundary (0x0800FFFF), 31 bytes
  // before one (0x0800FFE1), inside a segment, at address 0 and in the last 64 KiB. The sizes
  // below lie around a row of 32 bytes, around 256 and around a whole segment, so that rows and
  // boundaries meet in many ways.
  const std::uint32_t bases[] = {0x08000000, 0x0800FFFF, 0x0800FFE1, 0x1FFF0E80, 0x00000000, 0xFFFF0000};
  const std::size_t sizes[] = {0, 1, 31, 32, 33, 0xFF, 0x100, 0xFFFF, 0x10000, 0x10001};
  for (std::uint32_t base : bases) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << std::hex << base << " + " << size);
      // The sum is taken in 64 bits, since in 32 bits 0xFFFF0000 + 0x10000 would wrap to 0. That
      // pair ends exactly at the limit and is still tested; only 0x10001 bytes from 0xFFFF0000 are
      // skipped.
      if (std::uint64_t(base) + size > 0x100000000ull) continue;  // refused, tested above
      std::vector<std::uint8_t> data(size);
      // The generator starts from a fixed seed and is not restarted between cases, so a failing
      // case gets the same bytes again only when the cases before it run too.
      for (auto& b : data) b = std::uint8_t(random());
      SparseImage image;
      ASSERT_TRUE(readInto(hexText(data, base), image));
      // The count is checked beside the content because a slice tells only about the addresses it
      // asks for. A stray byte read to some other address shows only here.
      EXPECT_EQ(image.byteCount(), size);
      if (size) {
        EXPECT_EQ(image.slice(base, size, 0), data);
      }
    }
  }
}

// Every byte value at every digit of a record (one long enough to be read
// eight bytes at a time, and its last bytes one at a time) is taken as a hex
// digit exactly when it is one: 0-9, A-F, a-f. A digit changed to another
// digit reads and fails its checksum; anything else is refused as no digit.
TEST(IntelHexReader, TakesExactlyTheHexDigitsAtEveryColumn) {
  // 16 data bytes with each nibble value in both cases, and its checksum.
  const std::string good =
      ":10000000"
      "0123456789abcdefFEDCBA9876543210"
      "F8";
  // The unchanged record has to be read first, with both cases of the letters decoded. Otherwise
  // the refusals below could come from a bad record and not from the changed character.
  ASSERT_TRUE(parseIntelHex(good + "\n:00000001FF\n", "t.hex", [](std::uint32_t, std::span<const std::uint8_t> d) {
    return d.size() == 16 && d[0] == 0x01 && d[7] == 0xEF && d[8] == 0xFE && d[15] == 0x10
               ? Status::ok()
               : Status::invalidInput("decoded wrong");
  }));
  const auto isDigit = [](int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
  // Column 0 is the colon and stays as it is. The other columns cover count, offset, type, data
  // and checksum, and each is tried with the byte values 0 to 255.
  for (std::size_t col = 1; col < good.size(); ++col)
    for (int c = 0; c < 256; ++c) {
      // Skips the character already there and those that change how the line is split up: line
      // ends, a second colon and blanks. These have messages of their own, checked in
      // NamesTheLineAndTheFault.
      if (c == good[col] || c == '\n' || c == '\r' || c == ':' || c == ' ' || c == '\t') continue;
      std::string line = good;
      line[col] = static_cast<char>(c);
      const Status s =
          parseIntelHex(line + "\n:00000001FF\n", "t.hex", [](std::uint32_t, auto) { return Status::ok(); });
      const bool digit = isDigit(c);
      // Two spellings of one digit value (a and A) read the same bytes.
      if (digit && std::tolower(c) == std::tolower(good[col])) {
        // At column 19, for example, the record has 'a', and 'A' there still means the value 10,
        // so the same checksum holds and the line must be accepted.
        EXPECT_TRUE(s) << "column " << col << " char " << c << ": " << s.message();
        continue;
      }
      // Any other digit must make the record fail. One changed digit shifts the sum by 1 to 15 or
      // by 16 to 240, up or down, which is no multiple of 256, so the checksum cannot match by
      // chance. A changed count digit is found earlier, as a count that does not match the data on
      // the line.
      ASSERT_FALSE(s) << "column " << col << " char " << c;
      // The count is checked first, then the sum, before the record's type.
      const bool checksum = s.message().find("checksum mismatch") != std::string::npos ||
                            s.message().find("does not match the") != std::string::npos;
      const bool noDigit = s.message().find("invalid hex digit") != std::string::npos;
      // Checks both directions: a character that is no digit must be named as such, and a real
      // digit must not be.
      EXPECT_EQ(noDigit, !digit) << "column " << col << " char " << c << ": " << s.message();
      if (digit) EXPECT_TRUE(checksum) << "column " << col << " char " << c << ": " << s.message();
    }
}

// The quick pass by addresses alone places data exactly where the full
// parse does (records joined, segments wrapped, 64 KiB crossed); it does not
// look at data digits or checksums, which the full parse refuses.
TEST(IntelHexReader, AddressesOnlyPlacesDataAsTheFullParse) {
  using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // Collects one range per callback, with the end exclusive. The end is computed in 64 bits so
  // that data up to 0xFFFFFFFF ends at 0x100000000 instead of wrapping to 0. Ranges gathered
  // before a failure stay in out, and the status tells whether the whole text was taken.
  const auto ranges = [](const std::string& text, bool quick, Ranges& out) {
    SparseImage image;
    IntelHexParser parser("t.hex", [&](std::uint32_t a, std::span<const std::uint8_t> d) {
      out.emplace_back(a, std::uint64_t{a} + d.size());
      return Status::ok();
    });
    // The mode is chosen before the first feed, so that the whole text is read the same way.
    if (quick) parser.addressesOnly();
    if (Status s = parser.feed(text); !s) return s;
    return parser.finish();
  };
  // Sorts the ranges and joins those that touch or overlap, so that two parses compare by the
  // addresses they cover and not by how they cut the data into callbacks. {0,2} and {2,4} become
  // {0,4}, while {16,17} stays apart. The larger end is kept because a later range can lie wholly
  // inside an earlier one.
  const auto merged = [](Ranges r) {
    std::sort(r.begin(), r.end());
    Ranges m;
    for (const auto& x : r)
      if (!m.empty() && x.first <= m.back().second)
        m.back().second = std::max(m.back().second, x.second);
      else
        m.push_back(x);
    return m;
  };
  const std::string eof = ":00000001FF\n";
  // The wrapping case works out like this: segment 1000 gives base 0x10000, so the two bytes at
  // offset FFFF land at 0x1FFFF and, wrapped, at 0x10000. In the linear case the same offset under
  // address record 0000 gives 0xFFFF and 0x10000, because there the address runs on.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"joined, then a gap", ":020000000102FB\n:020002000304F5\n:01001000AA45\n" + eof},
      {"a new 04 segment", ":0100000041BE\n:020000040800F2\n:0100000042BD\n" + eof},
      {"linear across 64 KiB", ":020000040000FA\n:02FFFF00AABB9B\n:0100010042BC\n" + eof},
      {"segment wraps", ":020000021000EC\n:02FFFF00AABB9B\n" + eof},
      {"out of order", ":0100100042AD\n:0100000041BE\n" + eof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ranges full, quick;
    ASSERT_TRUE(ranges(c.text, false, full));
    ASSERT_TRUE(ranges(c.text, true, quick));
    EXPECT_EQ(merged(quick), merged(full));
    // Two empty lists would compare equal, so the full parse must have found some data for the
    // comparison to mean anything.
    EXPECT_FALSE(full.empty());
  }
  Ranges full, quick;
  // The record sums to 01 + 41 = 0x42, so its checksum would be BE, not BF. The full parse refuses
  // it, while the quick pass accepts it and reports the one byte at address 0.
  const std::string badDigits = ":0100000041BF\n" + eof;  // a wrong checksum
  EXPECT_FALSE(ranges(badDigits, false, full));
  EXPECT_TRUE(ranges(badDigits, true, quick));
  EXPECT_EQ(quick, (Ranges{{0, 1}}));
}

TEST(IntelHexReader, AcceptsTheFormatsVariants) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t at;
    const char* bytes;
  };
  // The two boundary cases differ only in the record that sets the base. After a type 04 record,
  // four bytes from offset FFFE go on to 0x08010000 and 0x08010001. After a type 02 record with
  // segment 1000, the first two lie at 0x1FFFE and 0x1FFFF and the other two go back to 0x10000
  // and 0x10001.
  const Case cases[] = {
      {"LF line ends, lower case", ":020000041fffdc\n:020e8000aabe08\n:00000001ff\n", 0x1FFF0E80, "AA BE"},
      {"no line end after the last record", ":0100000042BD\r\n:00000001FF", 0x0, "42"},
      {"start address records are ignored",
       ":0400000300001000E9\r\n:0400000508000000EF\r\n:0100000042BD\r\n:00000001FF\r\n", 0, "42"},
      {"linear records continue into the next segment", ":020000040800F2\r\n:04FFFE0001020304F5\r\n:00000001FF\r\n",
       0x0800FFFE, "01 02 03 04"},
      {"segment records wrap within their segment", ":020000021000EC\r\n:04FFFE0001020304F5\r\n:00000001FF\r\n",
       0x0001FFFE, "01 02"},
      {"a repeated record with equal bytes", ":0100000042BD\r\n:0100000042BD\r\n:00000001FF\r\n", 0, "42"},
      {"blank lines after the end", ":00000001FF\r\n\r\n\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SparseImage image;
    // The second reading runs only when the first one failed, to fetch its message for the report.
    ASSERT_TRUE(readInto(c.text, image)) << readInto(c.text, image).message();
    const auto want = bytesOf(c.bytes);
    if (!want.empty()) {
      EXPECT_EQ(image.slice(c.at, want.size(), 0), want);
    }
  }
  // The table above checks only the two bytes in front of the wrap. The entry is picked by its
  // position, so a case added before it shifts the index 4 and this check would look at another
  // text.
  SparseImage wrapped;
  ASSERT_TRUE(readInto(cases[4].text, wrapped));
  EXPECT_EQ(wrapped.slice(0x00010000, 2, 0), bytesOf("03 04"));
}

TEST(IntelHexReader, NamesTheLineAndTheFault) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const std::string end = ":00000001FF\r\n";
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF:00000001FF\r\n",
       "t.hex:1: file starts with a byte-order mark; a record must start with ':'"},
      {"stray text", ":0100000042BD\r\nhello\r\n" + end, "t.hex:2: line does not start with ':'"},
      {"odd digits", ":0100000042B\r\n" + end, "t.hex:1: odd number of hex digits"},
      {"non-hex digit", ":01000000G2BD\r\n" + end, "t.hex:1: invalid hex digit 'G' at column 10"},
      {"count too large", ":0200000042BC\r\n" + end,
       "t.hex:1: byte count 2 does not match the 1 data bytes on the line"},
      {"short record", ":0000\r\n" + end, "t.hex:1: record too short (2 bytes, at least 5 needed)"},
      {"checksum", ":0100000042BE\r\n" + end, "t.hex:1: checksum mismatch (expected BD, found BE)"},
      {"extended address count", ":03000004080000F1\r\n" + end,
       "t.hex:1: extended address record (type 04) must hold 2 bytes, not 3"},
      {"extended address offset", ":020010040800E2\r\n" + end,
       "t.hex:1: extended address record with offset 0010 (must be 0000)"},
      {"end record with data", ":01000001FFFF\r\n", "t.hex:1: end-of-file record with data"},
      {"end record offset", ":00001001EF\r\n", "t.hex:1: end-of-file record with offset 0010 (must be 0000)"},
      {"start address offset", ":0400200508000121AD\r\n" + end,
       "t.hex:1: start address record (type 05) with offset 0020 (must be 0000)"},
      {"start address of 3 bytes", ":03000005080001EF\r\n" + end,
       "t.hex:1: start address record (type 05) must hold 4 bytes, not 3"},
      {"two records on one line", ":0100000042BD:00000001FF\r\n",
       "t.hex:1: two records on one line (a second ':' at column 14); put each record on a line of its own"},
      {"trailing blank", ":0100000042BD \r\n" + end, "t.hex:1: blank after the record at column 14; remove it"},
      {"blank inside", ":01000000 42BD\r\n" + end, "t.hex:1: blank inside the record at column 10"},
      {"data after the end", end + ":0100000042BD\r\n", "t.hex:2: data after the end-of-file record"},
      {"missing end", ":0100000042BD\r\n", "t.hex:2: missing end-of-file record (:00000001FF)"},
      {"empty", "",
       "t.hex: the file is empty; an Intel HEX file holds records, and at least its end-of-file record "
       "(:00000001FF)"},
      {"unknown type", ":00000006FA\r\n" + end, "t.hex:1: unknown record type 06"},
      {"empty line", ":0100000042BD\r\n\r\n" + end,
       "t.hex:2: empty line; records follow one another, one per line: remove it"},
      {"conflicting bytes", ":0100000042BD\r\n:0100000043BC\r\n" + end,
       "t.hex:2: address 0x00000000 already holds 0x42; this record gives it 0x43"},
      {"past the address space", ":02000004FFFFFC\r\n:02FFFF000102FD\r\n" + end,
       "t.hex:2: data runs past address 0xFFFFFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SparseImage image;
    // Compares the whole message, line number included. Changing a word in the reader's messages
    // means changing it here as well.
    EXPECT_EQ(readInto(c.text, image).message(), c.message);
  }
}

// ---- save naming -----------------------------------------------------------

TEST(SaveNaming, AppendsLowerCasesAndCollapsesExtensions) {
  struct Case {
    const char* chosen;
    SaveType type;
    SaveWriter writer;
    const char* path;
  };
  // Only the file name is changed; the folders keep their case and their '.bin' or '.hex'. The
  // extension of the chosen type is taken out wherever it stands in the name and then put at the
  // end: 'cfg.binary' loses '.bin', leaving 'cfgary', and becomes 'cfgary.bin'. The other type's
  // extension counts as part of the name, so 'opt.bin' saved as HEX is 'opt.bin.hex'.
  const Case cases[] = {
      {"/d/opt", SaveType::Binary, SaveWriter::Binary, "/d/opt.bin"},
      {"/d/opt.bin", SaveType::Binary, SaveWriter::Binary, "/d/opt.bin"},
      {"/d/OPT.BIN", SaveType::Binary, SaveWriter::Binary, "/d/opt.bin"},
      {"/d/opt.bin.bin", SaveType::Binary, SaveWriter::Binary, "/d/opt.bin"},
      {"/d/cfg.binary", SaveType::Binary, SaveWriter::Binary, "/d/cfgary.bin"},
      {"/d/opt.bin", SaveType::IntelHex, SaveWriter::IntelHex, "/d/opt.bin.hex"},
      {"/d/opt.hex", SaveType::Binary, SaveWriter::Binary, "/d/opt.hex.bin"},
      {"/d/Opt.HEX", SaveType::IntelHex, SaveWriter::IntelHex, "/d/opt.hex"},
      {"/My.bin.Folder/x.hex.d/Name", SaveType::IntelHex, SaveWriter::IntelHex, "/My.bin.Folder/x.hex.d/name.hex"},
      {"relative", SaveType::Binary, SaveWriter::Binary, "relative.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    const SaveTarget target = saveTarget(c.chosen, c.type);
    EXPECT_EQ(target.writer, c.writer);
    EXPECT_EQ(target.path, c.path);
  }
}

// A download: no folder, and only names a browser keeps as they are.
TEST(SaveNaming, ADownloadIsNamedAsTheBrowserKeepsIt) {
  struct Case {
    std::string chosen;
    SaveType type;
    std::string name;
    bool tooLong;
  };
  // When nothing usable is left of the name, the model's name in lower case takes its place. The
  // limit of 244 counts bytes with the extension: 240 + 4 fits, 241 + 4 does not, and the name is
  // still returned in full beside the flag. The literal with 'break' is split because a hex escape
  // takes in all hex digits that follow, so '\xA0' and the b must not stand together.
  const Case cases[] = {
      {"OPT.BIN", SaveType::Binary, "opt.bin", false},
      {"", SaveType::Binary, "kvx-b20.bin", false},
      {".bin", SaveType::Binary, "kvx-b20.bin", false},
      {"   ", SaveType::IntelHex, "kvx-b20.hex", false},
      {" x  ", SaveType::Binary, "x.bin", false},
      {"..cfg", SaveType::Binary, "cfg.bin", false},
      {"a/b", SaveType::Binary, "a_b.bin", false},
      {"a\\b", SaveType::Binary, "a_b.bin", false},
      {"a:b*c?", SaveType::IntelHex, "a_b_c_.hex", false},
      {"<q>\"|", SaveType::IntelHex, "_q___.hex", false},
      {"tab\there\x7F", SaveType::Binary, "tab_here_.bin", false},
      {"Z\xC3\xA4hler", SaveType::Binary, "z\xC3\xA4hler.bin", false},
      // What one engine or another would change, as every engine keeps it.
      {"50%~off", SaveType::Binary, "50__off.bin", false},
      {"two  blanks", SaveType::Binary, "two blanks.bin", false},
      {"no\xC2\xA0"
       "break\xE3\x80\x80wide",
       SaveType::Binary, "no break wide.bin", false},
      {"zero\xE2\x80\x8Bwidth", SaveType::IntelHex, "zero_width.hex", false},
      {"rtl\xE2\x80\xAE"
       "nib.exe",
       SaveType::Binary, "rtl_nib.exe.bin", false},
      {"line\xE2\x80\xA8sep", SaveType::Binary, "line_sep.bin", false},
      {"\xE5\x85\xA8\xEF\xBC\x9A", SaveType::Binary, "\xE5\x85\xA8\xEF\xBC\x9A.bin", false},
      {std::string(240, 'a'), SaveType::Binary, std::string(240, 'a') + ".bin", false},
      {std::string(241, 'a'), SaveType::Binary, std::string(241, 'a') + ".bin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    const DownloadName name = downloadName(c.chosen, c.type, "KVX-B20");
    EXPECT_EQ(name.name, c.name);
    EXPECT_EQ(name.tooLong, c.tooLong);
  }
  // 300 letters and '.bin' make the 304 bytes named. The message quotes only the first 40
  // characters, so a very long name cannot swamp it.
  EXPECT_EQ(downloadNameRefusal(downloadName(std::string(300, 'b'), SaveType::Binary, "KVX-B20")),
            "The name '" + std::string(40, 'b') +
                "...' is 304 bytes long; browsers cancel a download whose name "
                "is longer than 244 bytes. Choose a shorter name.");
}

// ---- files -----------------------------------------------------------------

// ---- option-byte files -------------------------------------------------------

// A HEX file written independently of our encoder: an 04 record before each
// piece, one data record per piece (up to 255 bytes), the end record.
std::string handHex(std::initializer_list<std::pair<std::uint32_t, std::vector<std::uint8_t>>> pieces) {
  std::string text;
  // Lays out count, offset with the high byte first, type and data, and then adds the checksum
  // over all of them. The count is a single byte, which is why a piece may hold at most 255 bytes.
  const auto record = [&](std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> r{std::uint8_t(data.size()), std::uint8_t(offset >> 8), std::uint8_t(offset), type};
    r.insert(r.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : r) sum += b;
    // When the low byte of the sum is 0 the difference is 0x100, and the cast to 8 bits turns it
    // into the 00 that is needed.
    r.push_back(std::uint8_t(0x100 - (sum & 0xFF)));
    text += ":";
    for (auto b : r) text += formatText("%02X", b);
    text += "\r\n";
  };
  // An address is split into its upper half for the type 04 record and its lower half for the data
  // record: 0x1FFF0E80 gives 1F FF and offset 0E80. The address record is written for each piece,
  // even if the upper half stays the same, so pieces can be given in any order.
  for (const auto& [address, data] : pieces) {
    record(0x04, 0, {std::uint8_t(address >> 24), std::uint8_t(address >> 16)});
    record(0x00, std::uint16_t(address), data);
  }
  // Written even when there are no pieces, so an empty list gives exactly the end record.
  // TellsProgressAndStopsWhenAsked uses that to learn how much to cut off.
  record(0x01, 0, {});
  return text;
}

// The values rise from first and wrap after 0xFF. filled(8) is 10 to 17 and filled(8, 0x18) is 18
// to 1F, so the two halves together equal filled(16).
std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t first = 0x10) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(OptionFileReader, TellsWhichFamiliesAFileFitsAndWhyNotTheChosenOne) {
  test::ScratchDir scratch("korvex-reader-");
  const LayoutFamily& b20 = *findFamily(0x440);  // KVX-B20: 16 bytes at 0x1FFF0E80
  struct Case {
    const char* what;
    std::string name, text;
    std::vector<FamilyCode> fitting;
    std::string misfitForB20;  // empty: fits
  };
  // A .bin carries no addresses, so it fits every family whose block has its length, while a HEX
  // file must hold the block at the family's address. The block must also stand alone: one byte
  // directly before it joins both into one range of 17 bytes and no family fits, but firmware
  // elsewhere does no harm. A message names at most three ranges and counts the rest.
  const std::vector<Case> cases = {
      {"16-byte bin", "a.bin", std::string(16, '\xAA'), {0x064, 0x068, 0x413, 0x440, 0x444}, ""},
      {"32-byte bin",
       "b.bin",
       std::string(32, '\xAA'),
       {0x448},
       "the file holds 32 bytes; KVX-B20 option bytes are 16 bytes long"},
      {"empty bin", "c.bin", "", {}, "the file holds 0 bytes; KVX-B20 option bytes are 16 bytes long"},
      {"block at 0x1FFF0E80", "d.hex", handHex({{0x1FFF0E80, filled(16)}}), {0x440, 0x444}, ""},
      {"block at 0x1FFF0080",
       "e.hex",
       handHex({{0x1FFF0080, filled(16)}}),
       {0x064, 0x068},
       "the file holds 16 bytes at 0x1FFF0080-0x1FFF008F; KVX-B20 option bytes are 16 bytes at "
       "0x1FFF0E80-0x1FFF0E8F"},
      {"32 bytes at 0x1FFF3100",
       "f.hex",
       handHex({{0x1FFF3100, filled(32)}}),
       {0x448},
       "the file holds 32 bytes at 0x1FFF3100-0x1FFF311F; KVX-B20 option bytes are 16 bytes at "
       "0x1FFF0E80-0x1FFF0E8F"},
      {"block at 0x1FFF5000",
       "g.hex",
       handHex({{0x1FFF5000, filled(16)}}),
       {0x413},
       "the file holds 16 bytes at 0x1FFF5000-0x1FFF500F; KVX-B20 option bytes are 16 bytes at "
       "0x1FFF0E80-0x1FFF0E8F"},
      {"cut short",
       "h.hex",
       handHex({{0x1FFF0E80, filled(8)}}),
       {},
       "the file holds 8 bytes at 0x1FFF0E80-0x1FFF0E87; KVX-B20 option bytes are 16 bytes at "
       "0x1FFF0E80-0x1FFF0E8F"},
      {"runs on past the block",
       "i.hex",
       handHex({{0x1FFF0E80, filled(32)}}),
       {},
       "the file holds 32 bytes at 0x1FFF0E80-0x1FFF0E9F; KVX-B20 option bytes are 16 bytes at "
       "0x1FFF0E80-0x1FFF0E8F"},
      {"a byte right before it",
       "j.hex",
       handHex({{0x1FFF0E7F, {0x00}}, {0x1FFF0E80, filled(16)}}),
       {},
       "the file holds 17 bytes at 0x1FFF0E7F-0x1FFF0E8F; KVX-B20 option bytes are 16 bytes at "
       "0x1FFF0E80-0x1FFF0E8F"},
      {"halves out of order",
       "k.hex",
       handHex({{0x1FFF0E88, filled(8, 0x18)}, {0x1FFF0E80, filled(8)}}),
       {0x440, 0x444},
       ""},
      {"a gap in it",
       "l.hex",
       handHex({{0x1FFF0E80, filled(7)}, {0x1FFF0E88, filled(8, 0x18)}}),
       {},
       "the file holds 7 bytes at 0x1FFF0E80-0x1FFF0E86 and 8 bytes at 0x1FFF0E88-0x1FFF0E8F; KVX-B20 option "
       "bytes are 16 bytes at 0x1FFF0E80-0x1FFF0E8F"},
      {"firmware and the block",
       "m.hex",
       handHex({{0x08000000, filled(64)}, {0x1FFF0E80, filled(16)}}),
       {0x440, 0x444},
       ""},
      {"firmware only",
       "n.hex",
       handHex({{0x08000000, filled(64)}, {0x08000100, filled(16)}, {0x08000200, filled(4)}, {0x08000300, filled(2)}}),
       {},
       "the file holds 64 bytes at 0x08000000-0x0800003F, 16 bytes at 0x08000100-0x0800010F, 4 bytes at "
       "0x08000200-0x08000203 and 1 more range; KVX-B20 option bytes are 16 bytes at 0x1FFF0E80-0x1FFF0E8F"},
      {"no data",
       "o.hex",
       ":00000001FF\r\n",
       {},
       "the file holds no data; KVX-B20 option bytes are 16 bytes at 0x1FFF0E80-0x1FFF0E8F"},
      // A data record of no bytes holds nothing: it is no range of its own.
      {"a record of no bytes",
       "p.hex",
       ":00F00F0001\n:0100050042B8\n:00000001FF\n",
       {},
       "the file holds 1 byte at 0x00000005-0x00000005; KVX-B20 option bytes are 16 bytes at "
       "0x1FFF0E80-0x1FFF0E8F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = scratch.path() / c.name;
    // The stream is a temporary that is destroyed at the end of the statement, which writes out
    // and closes the file before it is read below.
    std::ofstream(path, std::ios::binary) << c.text;
    OptionFileContents contents, inMemory;
    ASSERT_TRUE(readOptionFile(utf8Of(path), contents));
    EXPECT_EQ(fittingFamilies(contents), c.fitting);
    // An empty string stands for 'fits', matching the empty misfitForB20 in the table.
    EXPECT_EQ(misfit(contents, b20, "KVX-B20").value_or(""), c.misfitForB20);
    // The same bytes handed over in memory read the same.
    ASSERT_TRUE(readOptionData(c.text, formatOf(c.name), c.name, inMemory));
    EXPECT_EQ(fittingFamilies(inMemory), c.fitting);
    EXPECT_EQ(misfit(inMemory, b20, "KVX-B20").value_or(""), c.misfitForB20);
    // The blocks are compared for the files that do not fit as well, so the file path and the
    // memory path have to agree there too.
    EXPECT_EQ(test::hexOf(blockOf(inMemory, b20).block()), test::hexOf(blockOf(contents, b20).block()));
  }
}

// Records in any order give the same sorted, merged ranges: 5,000 lone
// bytes two apart and 10,000 bytes in one run, every record shuffled.
TEST(OptionFileReader, RecordsInAnyOrderGiveTheSameRanges) {
  // Works only for addresses up to 0xFFFF, as it writes no address record; the highest one used is
  // 29999 (0x752F). The outer mask matters when the low byte of the sum is 0: without it the
  // checksum would be printed as 100, three digits.
  auto record = [](std::uint32_t address, std::uint8_t byte) {
    const unsigned sum = 1 + (address >> 8) + (address & 0xFF) + byte;
    char line[32];
    std::snprintf(line, sizeof line, ":01%04X00%02X%02X\n", address, byte, (0x100 - (sum & 0xFF)) & 0xFF);
    return std::string(line);
  };
  std::vector<std::uint32_t> addresses;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  // Each lone byte covers [2i, 2i + 1), so the next one starts one address after this one ends and
  // the two must not be joined. The last of them ends at 9999, well before the run at 20000.
  // Together that makes 5001 expected ranges, already in rising order.
  for (std::uint32_t i = 0; i < 5000; ++i) {
    addresses.push_back(2 * i);
    expected.emplace_back(2 * i, 2 * i + 1);
  }
  for (std::uint32_t a = 20000; a < 30000; ++a) addresses.push_back(a);
  expected.emplace_back(20000, 30000);
  // The fixed seed gives the same shuffle on every run with the same library, so a failure can be
  // repeated.
  std::shuffle(addresses.begin(), addresses.end(), std::mt19937(11));
  std::string text;
  for (std::uint32_t a : addresses) text += record(a, static_cast<std::uint8_t>(a));
  text += ":00000001FF\n";
  OptionFileContents contents;
  const Status status = readOptionData(text, FileFormat::IntelHex, "shuffled.hex", contents);
  ASSERT_TRUE(status) << status.message();
  EXPECT_EQ(contents.ranges, expected);
}

// However many separate ranges a file holds, the reader keeps a bounded
// number: 300,000 lone bytes below the KVX-B20 block (more than twice the
// ranges kept, in each sweep below too) are counted, and the block is still found alone. Records in
// rising or falling order give exact counts; records that come back among
// folded ranges (here every other one, in a second sweep) may repeat bytes
// already counted, so the counts are the most there can be, and say so.
TEST(OptionFileReader, ManySeparateRangesAreCountedInBoundedMemory) {
  constexpr std::uint32_t kLone = 300000, kFrom = 0x08000000;
  // The end record is 11 characters and CR LF, 13 in all. This length is cut off wherever encoded
  // pieces are joined, as data after an end record would be refused.
  const std::size_t kEnd = std::strlen(":00000001FF\r\n");
  std::vector<std::string> records;  // at kFrom, kFrom + 2, kFrom + 4, ...
  for (std::uint32_t i = 0; i < kLone; ++i) {
    const std::uint8_t byte = static_cast<std::uint8_t>(i);
    // Encoding each byte by itself gives it its own address record, which is what lets the pieces
    // be put in any order below. The highest address is 0x08000000 + 599998, far below the
    // option-byte block, so no lone byte touches it.
    records.push_back(*encodeIntelHex(std::span(&byte, 1), kFrom + 2 * i));
    records.back().erase(records.back().size() - kEnd);  // each its own end record
  }
  // Goes from a model's name to its catalogue row, from there to its family code and then to the
  // layout. Each step is used without a check, so the name must be one the catalogue has.
  const auto family = [](const char* model) -> const LayoutFamily& {
    return *findFamily(McuCatalogue::entry(*McuCatalogue::findByName(model)).family);
  };
  const LayoutFamily &b20 = family("KVX-B20"), &b30 = family("KVX-B30");
  OptionByteImage b20image;
  b20image.reset(b20.code);
  std::string block = *encodeIntelHex(b20image.block(), b20image.base);
  OptionFileContents blockAlone;
  // Records which families fit the block by itself, as the measure for the big files below. It is
  // read while its end record is still there; the erase further down has to come after it, so that
  // the block can go in front of another end record.
  ASSERT_TRUE(readOptionData(block, FileFormat::IntelHex, "block.hex", blockAlone));
  ASSERT_FALSE(fittingFamilies(blockAlone).empty());
  block.erase(block.size() - kEnd);
  enum Order { Rising, Falling, TwoSweeps };
  for (const Order order : {Rising, Falling, TwoSweeps}) {
    SCOPED_TRACE(order);
    std::string text;
    // First the even entries, four addresses apart, then the odd ones, which fall between ranges
    // already read. In the other two orders each record lies beyond the ones before it, which is
    // what allows an exact count.
    if (order == TwoSweeps) {
      for (std::size_t i = 0; i < records.size(); i += 2) text += records[i];
      for (std::size_t i = 1; i < records.size(); i += 2) text += records[i];
    } else if (order == Falling) {
      for (auto r = records.rbegin(); r != records.rend(); ++r) text += *r;
    } else {
      for (const std::string& r : records) text += r;
    }
    // The block comes last in all three orders, after the reader has long had more ranges than it
    // keeps, and it must still be found whole.
    text += block + ":00000001FF\r\n";
    OptionFileContents contents;
    ASSERT_TRUE(readOptionData(text, FileFormat::IntelHex, "many.hex", contents));
    EXPECT_LT(contents.ranges.size(), 2 * kKeptRanges);
    // The lone bytes and the block. rangeCount covers the ranges that were folded as well, while
    // contents.ranges holds only a bounded number of them.
    EXPECT_EQ(contents.rangeCount(), kLone + 1);
    EXPECT_EQ(fittingFamilies(contents), fittingFamilies(blockAlone));
    const std::string atMost = order == TwoSweeps ? "at most " : "";
    EXPECT_EQ(firmwareNote(contents, b20).value_or(""),
              "the file also holds " + atMost + std::to_string(kLone) +
                  " bytes outside the option-byte block at 0x1FFF0E80-0x1FFF0E8F (firmware)");
    // The three ranges named are the lowest addresses, in falling order too, although those come
    // last among the lone bytes there. Of 300,001 ranges three are named, so 299,998 remain, which
    // is kLone - 2.
    EXPECT_EQ(misfit(contents, b30, "KVX-B30").value_or(""),
              "the file holds 1 byte at 0x08000000-0x08000000, 1 byte at 0x08000002-0x08000002, 1 byte at "
              "0x08000004-0x08000004 and " +
                  atMost + std::to_string(kLone - 2) +
                  " more ranges; KVX-B30 option bytes are 32 bytes at 0x1FFF3100-0x1FFF311F");
  }
}

TEST(OptionFileReader, DecidesTheModelAFileOpensAs) {
  const auto row = [](const char* name) { return *McuCatalogue::findByName(name); };
  OptionFileContents b30, b20;
  ASSERT_TRUE(readOptionData(std::string(32, '\xFF'), FileFormat::Binary, "b30.bin", b30));
  ASSERT_TRUE(readOptionData(std::string(16, '\xFF'), FileFormat::Binary, "b20.bin", b20));
  struct Case {
    const OptionFileContents* file;
    const char* chosen;
    bool follow;
    const char* opensAs;
    bool refused;
  };
  const Case cases[] = {
      {&b30, "KVX-B20", true, "KVX-B30", false},  // one family fits: its first model
      {&b30, "KVX-B32", true, "KVX-B32", false},  // the chosen model fits: kept
      {&b30, "KVX-B20", false, "KVX-B20", true},  // --model: never switched
      {&b20, "KVX-B30", true, "KVX-B30", true},   // five families fit: no guess
      {&b20, "KVX-B40", true, "KVX-B40", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chosen) + (c.follow ? " following the file" : ""));
    // With following allowed, the model changes only if the chosen one does not fit and a single
    // family does. A refusal leaves the row at the chosen model, which is why opensAs repeats
    // chosen in the refused cases.
    const OpenDecision d = decideOpen(*c.file, row(c.chosen), c.follow);
    EXPECT_EQ(d.row, row(c.opensAs));
    EXPECT_EQ(d.refusal.has_value(), c.refused);
  }
  // The refusal begins in lower case because it continues a sentence. It lists the models that
  // would fit, so the user can choose even where the program must not switch by itself.
  EXPECT_EQ(decideOpen(b30, row("KVX-B20"), false).refusal.value_or(""),
            "it does not fit KVX-B20.\n\nThe file holds 32 bytes; KVX-B20 option bytes are 16 bytes long.\n\n"
            "It fits KVX-B30, KVX-B31, KVX-B32, KVX-E20: choose the model, then open the file again.");
}

TEST(OptionFileReader, DecodesTheBlockAndNotesTheFirmwareBesideIt) {
  test::ScratchDir scratch("korvex-reader-");
  const LayoutFamily& b20 = *findFamily(0x440);
  const fs::path merged = scratch.path() / "production.hex", bin = scratch.path() / "opt.bin";
  std::ofstream(merged, std::ios::binary)
      << handHex({{0x08000000, filled(200)}, {0x1FFF0E80, bytesOf("AA BE 55 41 FF 00 00 FF 12 34 ED CB 56 78 A9 87")}});
  std::ofstream(bin, std::ios::binary) << rawBytes({0x55, 0x00, 0xAA, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // The same object serves for all the readings below. Each one must replace what the last one
  // left, or the .bin would still show the block and the firmware of the HEX file.
  OptionFileContents contents;
  ASSERT_TRUE(readOptionFile(utf8Of(merged), contents));
  EXPECT_EQ(test::hexOf(blockOf(contents, b20).block()), "AA BE 55 41 FF 00 00 FF 12 34 ED CB 56 78 A9 87");
  EXPECT_EQ(blockOf(contents, b20).base, 0x1FFF0E80u);
  EXPECT_EQ(firmwareNote(contents, b20).value_or(""),
            "the file also holds 200 bytes outside the option-byte block at 0x1FFF0E80-0x1FFF0E8F (firmware)");
  ASSERT_TRUE(readOptionFile(utf8Of(bin), contents));
  EXPECT_EQ(test::hexOf(blockOf(contents, b20).block()), "55 00 AA FF 01 02 03 04 05 06 07 08 09 0A 0B 0C");
  // A .bin is the block and nothing else, so there is no note, not a note about 0 bytes.
  EXPECT_FALSE(firmwareNote(contents, b20));

  // Faults are errors that name the file; a name without a known extension says what to do.
  const fs::path bad = scratch.path() / "bad.hex", odd = scratch.path() / "opt.txt";
  // The record announces 16 bytes but holds only four bytes in all, fewer than the shortest record
  // of five, so the reader has to refuse it and name the file.
  std::ofstream(bad, std::ios::binary) << ":10000000\r\n";
  std::ofstream(odd, std::ios::binary) << "x";
  const Status badStatus = readOptionFile(utf8Of(bad), contents);
  EXPECT_FALSE(badStatus);
  EXPECT_NE(badStatus.message().find(bad.string()), std::string::npos) << badStatus.message();
  EXPECT_EQ(readOptionFile(utf8Of(odd), contents).message(),
            "cannot tell the format of '" + odd.string() + "': name it .bin or .hex");
  EXPECT_FALSE(readOptionFile(utf8Of(scratch.path() / "none.bin"), contents));
  // What the app and the page open: .bin and .hex; ELF firmware is read by
  // korvex-ob, which says so.
  for (const char* name : {"a.bin", "a.HEX", "a.ihex"}) EXPECT_TRUE(openableHere(name)) << name;
  EXPECT_EQ(openableHere("fw.elf").message(),
            "'fw.elf' is ELF firmware; only .bin and .hex files open here. korvex-ob reads ELF firmware, and korvex-ob "
            "merge makes a production HEX of it that opens here");
  EXPECT_EQ(openableHere("conf.json").message(), "cannot tell the format of 'conf.json': name it .bin or .hex");
}

// A large file tells its progress piece by piece, up to its size; a false
// answer stops the reading with nothing kept.
TEST(OptionFileReader, TellsProgressAndStopsWhenAsked) {
  test::ScratchDir scratch("korvex-reader-");
  const fs::path merged = scratch.path() / "production.hex";
  // 800 records of firmware, then the block: about 0.5 MB of text.
  std::string text;
  const std::string end = handHex({});
  // The pieces follow one another without a gap and form one run of 160,000 bytes. Piece 327
  // starts at 0x0800FF78 and passes the 64 KiB boundary inside a single record, which relies on
  // the reader carrying linear addresses over it. The end record is cut from each piece so that
  // only the last text added has one.
  for (std::uint32_t r = 0; r < 800; ++r) {
    const std::string one = handHex({{0x08000000 + r * 200, filled(200)}});
    text += one.substr(0, one.size() - end.size());
  }
  text += handHex({{0x1FFF0E80, bytesOf("AA BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00")}});
  std::ofstream(merged, std::ios::binary) << text;
  const std::uint64_t size = fs::file_size(merged);
  ASSERT_GT(size, 3u << 16) << "the file must come in several pieces";

  OptionFileContents contents;
  std::vector<std::uint64_t> seen;
  // Returning true lets the reading go on. The total has to be the same in every call, and the
  // values of done must not go back and must finish at the file's size.
  ASSERT_TRUE(readOptionFile(utf8Of(merged), contents, [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, size);
    seen.push_back(done);
    return true;
  }));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), size);
  EXPECT_EQ(test::hexOf(blockOf(contents, *findFamily(0x440)).block()),
            "AA BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00");

  int calls = 0;
  // The first call answers true and the second false, so exactly two calls are expected. The
  // object still holds the result of the successful reading above; that its ranges and blocks are
  // empty afterwards shows that a cancelled reading clears old contents too.
  const Status stopped =
      readOptionFile(utf8Of(merged), contents, [&](std::uint64_t, std::uint64_t) { return ++calls < 2; });
  EXPECT_EQ(stopped.code(), Status::Code::Cancelled);
  EXPECT_EQ(calls, 2) << "the reading went on after it was told to stop";
  EXPECT_TRUE(contents.ranges.empty());
  EXPECT_TRUE(contents.blocks.empty());
}

// ---- files ------------------------------------------------------------------

TEST_F(FileOutput, WritesExactBytesAndReplacesALongerFile) {
  const auto bytes = bytesOf("AA BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00");
  // The old file is much longer than the 16 new bytes, so writing over it without cutting it off
  // would leave a tail of x that the comparison finds.
  put(dir_ / "opt.bin", std::string(1000, 'x'));
  ASSERT_TRUE(writeBinaryFile(path("opt.bin"), bytes));
  EXPECT_EQ(contents(dir_ / "opt.bin"), std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(writeIntelHexFile(path("opt.hex"), bytes, 0x1FFF0E80));
  EXPECT_EQ(contents(dir_ / "opt.hex"),
            ":020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n:00000001FF\r\n");
  // Also shows that writing leaves no other file behind in the folder, such as a temporary one.
  EXPECT_EQ(entries(), (std::vector<std::string>{"opt.bin", "opt.hex"}));
}

// A chunk's reader ends the reading by failing (its status is the answer)
// or by stopping (ok: it has what it wants); readAtMost stops one byte past
// its limit and says there is more.
TEST_F(FileOutput, AChunkReaderStopsOrFailsTheReading) {
  put(dir_ / "three.txt", "abcdefghi");
  std::vector<std::string> seen;
  // Reads the nine bytes in chunks of three and gives the same answer to every chunk. seen is
  // cleared first, so it shows how many chunks this reading handed over: one if the answer ends
  // it, three if it is ok.
  const auto readerThat = [&](Status answer) {
    seen.clear();
    return readFileChunks(path("three.txt"), 3, [&, answer](std::string_view chunk) {
      seen.emplace_back(chunk);
      return answer;
    });
  };
  EXPECT_TRUE(readerThat(Status::stopped()));
  EXPECT_EQ(seen, std::vector<std::string>{"abc"});
  const Status failed = readerThat(Status::invalidInput("bad chunk"));
  EXPECT_EQ(failed.code(), Status::Code::InvalidInput);
  EXPECT_EQ(failed.message(), "bad chunk");
  EXPECT_EQ(seen, std::vector<std::string>{"abc"});
  EXPECT_TRUE(readerThat(Status::ok()));
  EXPECT_EQ(seen, (std::vector<std::string>{"abc", "def", "ghi"}));

  struct Case {
    std::size_t limit;
    const char* read;
    bool more;
  };
  // The limit of 9 is the edge: it equals the file's length, so everything is read and nothing
  // more is reported. With 4, 'abcd' comes back and more is set; the extra byte that was looked at
  // is not in the output.
  for (const Case& c : {Case{4, "abcd", true}, Case{9, "abcdefghi", false}, Case{20, "abcdefghi", false}}) {
    std::string out;
    bool more = false;
    ASSERT_TRUE(readAtMost(path("three.txt"), c.limit, out, more)) << c.limit;
    EXPECT_EQ(out, c.read) << c.limit;
    EXPECT_EQ(more, c.more) << c.limit;
  }
}

// Both extensions collapse into one and the name is in lower case on disk, not only in the target.
// The base of 0 has no effect on the result, as a .bin stores no addresses.
TEST_F(FileOutput, SaveWritesOneFileUnderTheNormalisedName) {
  const auto bytes = bytesOf("01 02");
  const SaveTarget target = saveTarget(path("OPT.BIN.BIN"), SaveType::Binary);
  ASSERT_TRUE(saveImage(target, bytes, 0));
  EXPECT_EQ(entries(), std::vector<std::string>{"opt.bin"});
}

// A production file of KVX-B20: 4 bytes of firmware at 0x08000000, a start
// record, and its 16-byte block at 0x1FFF0E80 (records and checksums worked
// out by hand), and what Keep the firmware makes of it with a new block.
const char* const kProduction =
    ":020000040800F2\r\n:0400000001020304F2\r\n:020000041FFFDC\r\n"
    ":100E8000AABBCCDDAABBCCDDAABBCCDDAABBCCDD2A\r\n:0400000508000101ED\r\n:00000001FF\r\n";
// Differs from kProduction only in the block's record. Its bytes now sum to 0x9E for count and
// offset and 4 * 0xAA = 0x2A8 for data, 0x346 in all, so the checksum is 0x100 - 0x46 = BA. The
// start address record has to come through the merge unchanged.
const char* const kProductionKept =
    ":020000040800F2\r\n:0400000001020304F2\r\n:020000041FFFDC\r\n"
    ":100E800011223344112233441122334411223344BA\r\n:0400000508000101ED\r\n:00000001FF\r\n";
const McuEntry& b20() { return McuCatalogue::entry(*McuCatalogue::findByName("KVX-B20")); }
std::vector<std::uint8_t> newBlock() { return bytesOf("11 22 33 44 11 22 33 44 11 22 33 44 11 22 33 44"); }

TEST_F(FileOutput, SavingIntoAProductionFileKeepsItsFirmware) {
  put(dir_ / "prod.hex", kProduction);
  const SaveTarget target = saveTarget(path("prod"), SaveType::IntelHex);
  // Counts the data bytes outside the given 16. The start address record holds four bytes as well,
  // but they are no data at an address and do not count.
  EXPECT_EQ(firmwareBesideBlock(target, 0x1FFF0E80, 16), 4u);
  const Status saved = saveIntoHexFile(target, b20(), newBlock());
  ASSERT_TRUE(saved) << saved.message();
  EXPECT_EQ(contents(dir_ / "prod.hex"), kProductionKept);
  EXPECT_EQ(entries(), std::vector<std::string>{"prod.hex"});

  // Firmware alone, with room around the block: the block is added.
  put(dir_ / "fw.hex", ":020000040800F2\r\n:0400000001020304F2\r\n:00000001FF\r\n");
  ASSERT_TRUE(saveIntoHexFile(saveTarget(path("fw"), SaveType::IntelHex), b20(), newBlock()));
  SparseImage added;
  ASSERT_TRUE(readInto(contents(dir_ / "fw.hex"), added));
  // 4 bytes of firmware and the 16 of the block. The file had none of the block's addresses, so
  // this is an addition and not a replacement.
  EXPECT_EQ(added.byteCount(), 20u);
  EXPECT_EQ(added.slice(0x1FFF0E80, 16, 0x00), newBlock());

  // Firmware that runs into the block, or half a block: no reader could tell
  // the block apart afterwards, so nothing is written.
  const struct {
    const char* name;
    const char* text;
    const char* says;
  } refused[] = {
      {"edge", ":020000041FFFDC\r\n:140E7C00F1F2F3F4AABBCCDDAABBCCDDAABBCCDDAABBCCDD60\r\n:00000001FF\r\n",
       "holds data right before the option-byte block at 0x1FFF0E80-0x1FFF0E8F; merged, it would run into the block "
       "and no reader could tell the block apart. Leave at least one byte free on each side of the block"},
      {"half", ":020000040800F2\r\n:0400000001020304F2\r\n:020000041FFFDC\r\n:040E8000AABBCCDD60\r\n:00000001FF\r\n",
       "already holds 4 bytes inside the option-byte block at 0x1FFF0E80-0x1FFF0E8F"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    put(dir_ / (std::string(c.name) + ".hex"), c.text);
    const Status s = saveIntoHexFile(saveTarget(path(c.name), SaveType::IntelHex), b20(), newBlock());
    EXPECT_FALSE(s);
    // The message starts with the path of the file actually written, with its extension, not with
    // the name that was chosen. The text on disk must stay the same to the byte.
    EXPECT_EQ(s.message(), path(std::string(c.name) + ".hex") + " " + c.says);
    EXPECT_EQ(contents(dir_ / (std::string(c.name) + ".hex")), c.text);
  }
}

// One merge for every way a file comes: in memory, in pieces of any size
// (a module copies them into the core a slice at a time), read twice or
// only once (a pipe). Each gives the same file; a refusal opens no output.
TEST(BlockMergeTest, EverySourceOfAFileMergesToTheSameBytes) {
  const std::string rising = kProduction;
  // The same records with the block's first, out of address order: gathered.
  const std::string shuffled =
      ":020000041FFFDC\r\n:100E8000AABBCCDDAABBCCDDAABBCCDDAABBCCDD2A\r\n:020000040800F2\r\n"
      ":0400000001020304F2\r\n:0400000508000101ED\r\n:00000001FF\r\n";
  // Pieces of `size` bytes (0: the whole at once), `again` as told.
  const auto source = [](const std::string& text, std::size_t size, bool again, int& reads) {
    // The function inside reads the whole text once per call and counts that in reads. It holds
    // text and reads by reference, so both must outlive the source.
    return ByteSource{[&text, size, &reads](const BytePiece& piece) {
                        ++reads;
                        // A size of 0 makes the step the whole length, so the loop runs once.
                        // Empty text would make that step 0 too, but then the loop does not start.
                        for (std::size_t at = 0; at < text.size(); at += size ? size : text.size())
                          if (Status s = piece(std::string_view(text).substr(at, size ? size : text.size())); !s)
                            return s.isStopped() ? Status::ok() : s;
                        return Status::ok();
                      },
                      again, std::nullopt};
  };
  const LayoutFamily& family = *findFamily(b20().family);
  for (const std::string* text : {&rising, &shuffled})
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}})
      for (const bool again : {true, false}) {
        SCOPED_TRACE(testing::Message() << (text == &rising ? "rising" : "shuffled") << ", pieces of " << size
                                        << (again ? ", read again" : ", read once"));
        int reads = 0, opened = 0;
        std::optional<BlockMergeRefusal> refusal;
        StringSink sink;
        const Status s =
            mergeBlockIntoHex(source(*text, size, again, reads), "prod.hex", family, "KVX-B20", newBlock(),
                              BlockMerge::Replace, refusal, [&](const std::function<Status(ByteSink&)>& write) {
                                ++opened;
                                return write(sink);
                              });
        ASSERT_TRUE(s) << s.message();
        EXPECT_FALSE(refusal);
        // The shuffled input must give the same text as the rising one, so the output's order
        // comes from the addresses and not from the order of the records read.
        EXPECT_EQ(sink.text, kProductionKept);
        EXPECT_EQ(opened, 1);
        // A source that can be read again is read twice, one that cannot is read once, and both
        // give the same bytes.
        EXPECT_EQ(reads, again ? 2 : 1);
        // Adding a block where one is: refused, nothing opened.
        const Status added =
            mergeBlockIntoHex(source(*text, size, again, reads), "prod.hex", family, "KVX-B20", newBlock(),
                              BlockMerge::Add, refusal, [&](const std::function<Status(ByteSink&)>&) {
                                ++opened;
                                return Status::ok();
                              });
        EXPECT_FALSE(added);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->at.inside, 16u);
        // Still the one opening from the Replace above: Add found all 16 bytes of the block taken
        // and refused before it asked for an output.
        EXPECT_EQ(opened, 1);
      }
}

// The whole of a Save as a front end makes it: the plan (the name written,
// whether to ask about replacing it, the firmware found), then the answer.
TEST_F(FileOutput, ASaveIsPlannedThenCarriedOutWithTheAnswer) {
  put(dir_ / "taken.bin", "old");
  put(dir_ / "prod.hex", kProduction);
  struct Case {
    const char* chosen;
    SaveType type;
    const char* written;
    bool askReplace;
    std::uint64_t firmware;
  };
  // askReplace is set when the file to be written exists under a name other than the chosen one,
  // as the file dialog could not have asked about that name. 'prod.hex' saved as binary becomes
  // 'prod.hex.bin', which does not exist, so there is nothing to ask and no firmware to lose.
  const Case cases[] = {
      {"fresh", SaveType::Binary, "fresh.bin", false, 0},
      {"taken", SaveType::Binary, "taken.bin", true, 0},       // the dialog asked about "taken" only
      {"taken.bin", SaveType::Binary, "taken.bin", false, 0},  // the dialog asked about this name
      {"prod", SaveType::IntelHex, "prod.hex", true, 4},
      {"prod.hex", SaveType::IntelHex, "prod.hex", false, 4},
      {"prod.hex", SaveType::Binary, "prod.hex.bin", false, 0},
  };
  for (const Case& c : cases) {
    const SavePlan plan = planSave(path(c.chosen), c.type, b20());
    EXPECT_EQ(plan.target.path, path(c.written)) << c.chosen;
    EXPECT_EQ(plan.askReplace, c.askReplace) << c.chosen;
    EXPECT_EQ(plan.firmware, c.firmware) << c.chosen;
  }

  const SavePlan plan = planSave(path("prod.hex"), SaveType::IntelHex, b20());
  const auto block = newBlock();
  // Cancel is a success that writes nothing. It leaves the plan usable, since the file is still as
  // the plan found it, and the next call carries out the same plan with Keep.
  ASSERT_TRUE(carryOutSave(plan, FirmwareChoice::Cancel, b20(), block));
  EXPECT_EQ(contents(dir_ / "prod.hex"), kProduction);
  ASSERT_TRUE(carryOutSave(plan, FirmwareChoice::Keep, b20(), block));
  EXPECT_EQ(contents(dir_ / "prod.hex"), kProductionKept);
  // A plan is carried out once: the file it found has changed since.
  const Status again = carryOutSave(plan, FirmwareChoice::OptionBytesOnly, b20(), block);
  EXPECT_EQ(again.message(), changedMeanwhile(path("prod.hex")).message());
  EXPECT_EQ(contents(dir_ / "prod.hex"), kProductionKept);
  // Another program writes the file while the question is asked: its bytes
  // stay, whatever the answer.
  for (const FirmwareChoice how : {FirmwareChoice::Keep, FirmwareChoice::OptionBytesOnly}) {
    const SavePlan asked = planSave(path("prod.hex"), SaveType::IntelHex, b20());
    // In the second round the file already holds this very text, and the plan is refused all the
    // same. Equal contents are therefore not enough to keep a plan valid once the file has been
    // written again.
    put(dir_ / "prod.hex", kProduction);
    EXPECT_EQ(carryOutSave(asked, how, b20(), block).message(), changedMeanwhile(path("prod.hex")).message());
    EXPECT_EQ(contents(dir_ / "prod.hex"), kProduction);
  }
  // A new plan is made because the earlier ones no longer match the file. With OptionBytesOnly the
  // four bytes of firmware go, and only the 16 of the block remain.
  ASSERT_TRUE(carryOutSave(planSave(path("prod.hex"), SaveType::IntelHex, b20()), FirmwareChoice::OptionBytesOnly,
                           b20(), block));
  SparseImage back;
  ASSERT_TRUE(readInto(contents(dir_ / "prod.hex"), back));
  EXPECT_EQ(back.byteCount(), 16u);
  EXPECT_EQ(back.slice(0x1FFF0E80, 16, 0x00), block);
  EXPECT_EQ(replaceQuestion(path("prod.hex")),
            "'" + path("prod.hex") + "' already exists.\nDo you want to replace it?");
}

TEST_F(FileOutput, OnlyAHexFileWithDataBesideTheBlockHoldsFirmware) {
  put(dir_ / "block.hex", ":020000041FFFDC\r\n:100E8000AABBCCDDAABBCCDDAABBCCDDAABBCCDD2A\r\n:00000001FF\r\n");
  put(dir_ / "prod.bin", std::string(64, '\x01'));
  put(dir_ / "bad.hex", "not a hex file\n");
  struct Case {
    const char* chosen;
    SaveType type;
    std::uint64_t firmware;
  };
  const Case cases[] = {
      {"block", SaveType::IntelHex, 0},    // the block alone
      {"missing", SaveType::IntelHex, 0},  // nothing there yet
      {"prod", SaveType::Binary, 0},       // a .bin has no addresses to keep
      {"bad", SaveType::IntelHex, 0},      // unreadable: Save reports nothing lost it could keep
  };
  for (const Case& c : cases)
    EXPECT_EQ(firmwareBesideBlock(saveTarget(path(c.chosen), c.type), 0x1FFF0E80, 16), c.firmware) << c.chosen;
  put(dir_ / "prod.hex", kProduction);
  // The number in the question is the one passed in, not one counted from the file, which holds
  // only 4 bytes of firmware. Just the first line is compared, and it shows the file's name
  // without its folder.
  const FirmwareQuestion q = firmwareQuestion(path("prod.hex"), 4096);
  EXPECT_EQ(q.text.substr(0, q.text.find('\n')), "'prod.hex' holds 4096 bytes of firmware beside the option bytes.");
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// The shared table of refusals, through the app's core calls: Save into a
// file with Keep the firmware, typed text, and Save's plan over a file.
TEST_F(FileOutput, RefusesWhatTheSharedTableRefuses) {
  test::RefusalTable table;
  table.makeFiles(dir_);
  for (const auto& c : table.cases()) {
    // Cases without an 'app' part are skipped, and so are those whose files could not be made
    // here. The checks therefore cover only the rows that apply to these calls.
    if (!c.contains("app") || !table.made(c["app"])) continue;
    SCOPED_TRACE(c["what"].get<std::string>());
    const auto& app = c["app"];
    const McuEntry& model = McuCatalogue::entry(*McuCatalogue::findByName(app["model"].get<std::string>()));
    const std::string says = app["says"].get<std::string>();
    const std::string call = app["call"].get<std::string>();
    if (call == "typed") {
      // Finds the field's index by its name in the model's family. If the name is not there, at
      // ends at the size of the list and the assertion stops the test before the list is read past
      // its end.
      std::size_t at = 0;
      const FamilyRows& rows = familyRows(*findFamily(model.family));
      while (at < rows.fields.size() && rows.fields[at].name != app["field"].get<std::string>()) ++at;
      ASSERT_LT(at, rows.fields.size());
      const std::optional<std::string> refusal = typedTextProblem(rows.fields[at], app["text"].get<std::string>());
      ASSERT_TRUE(refusal);
      EXPECT_NE(refusal->find(says), std::string::npos) << *refusal;
      // Typed text involves no file, so the target and content checks below are passed over.
      continue;
    }
    // A target named without its extension, as the file dialog's type adds it.
    const std::string target = app["target"].get<std::string>().substr(1);
    const std::string before = contents(dir_ / target);
    const std::string chosen = path(target.substr(0, target.size() - 4));
    const SaveType type = target.ends_with(".hex") ? SaveType::IntelHex : SaveType::Binary;
    // A block of the family's own length, filled with 0xFF, so the refusal cannot come from a
    // block of the wrong size.
    const std::vector<std::uint8_t> block(findFamily(model.family)->length, 0xFF);
    if (call == "keepFirmware") {
      const Status s = saveIntoHexFile(saveTarget(chosen, type), model, block);
      EXPECT_FALSE(s);
      EXPECT_NE(s.message().find(says), std::string::npos) << s.message();
    } else {
      // Any other call name in the table stops the test here, so a new kind of call needs its own
      // branch. The plan's held value must be present before it is used to build the question.
      ASSERT_EQ(call, "saveOver");
      const SavePlan plan = planSave(chosen, type, model);
      ASSERT_TRUE(plan.held) << "Save would replace it unasked";
      const std::string question = binaryReplaceQuestion(plan.target.path, *plan.held).text;
      EXPECT_NE(question.find(says), std::string::npos) << question;
    }
    EXPECT_EQ(contents(dir_ / target), before);
  }
}

// The digests of records: the standards' own test vectors, and the same
// digest whichever pieces the bytes come in.
TEST(Digest, StandardVectorsInAnyPieces) {
  const std::string million(1000000, 'a');
  // The lengths matter for the padding of SHA-256, which works on blocks of 64 bytes. The text of
  // 56 bytes leaves no room for the end mark and the 8-byte length, so it takes a second block. A
  // million bytes are exactly 15,625 blocks, and the padding then fills a block of its own.
  const struct {
    std::string bytes;
    const char* sha256;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(sha256Hex(c.bytes), c.sha256);
    // 63, 64 and 65 lie around the block size, so a piece ends just before, at or just after a
    // block's end, and 1 and 7 fill a block over many calls. A piece of 1000 holds 15 whole blocks
    // and 40 bytes over. For the empty text update is not called at all, and the digest must still
    // be right.
    for (const std::size_t piece : {1, 7, 63, 64, 65, 1000}) {
      Sha256 sha;
      for (std::size_t at = 0; at < c.bytes.size(); at += piece)
        sha.update(std::string_view(c.bytes).substr(at, piece));
      EXPECT_EQ(sha.hex(), c.sha256) << "in pieces of " << piece;
    }
  }
  // '123456789' is the customary check text for CRC-32, and 0xCBF43926 is its known result. Giving
  // it in two parts shows that the state carries over between updates; with no update at all the
  // value is 0.
  Crc32 crc;
  crc.update("12345");
  crc.update("6789");
  EXPECT_EQ(crc.value(), 0xCBF43926u);
  EXPECT_EQ(crc.hex(), "0xCBF43926");
  EXPECT_EQ(Crc32().value(), 0u);
}

}  // namespace
}  // namespace korvex
