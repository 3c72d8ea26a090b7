/*
 * Turns bytes into Intel HEX text and back. On the way out, add() cuts the data into records,
 * putRecord() formats them into `buffer_`, and flushBuffer() hands that to the sink; a record not
 * yet full waits in `pending_`, so moveTo(), addStartRecord() and finish() flush it first. On the
 * way in, feed() splits text into lines, parseLine() checks one, and apply() either delivers its
 * data or changes the state that later lines depend on: the base address, its mode, and whether
 * the end was seen. finish() closes both directions and must come last.
 */
#include "output/intel_hex.h"

#include <array>
#include <bit>
#include <cstring>

#include "model/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvex {
namespace {

constexpr std::size_t kBufferSize = std::size_t{256} * 1024;
// 523 characters: the five bytes of count, offset, type and checksum, and up to 255 data bytes, at
// two digits a byte. The room checks before putRecord() rest on it.
constexpr std::size_t kMaxLine = std::size_t{1} + std::size_t{2} * (5 + 255) + 2;  // ':' + digits + CR LF

struct HexTables {
  std::array<char, 512> pairs{};           // byte -> two upper-case digits
  std::array<std::int16_t, 256> nibble{};  // char -> 0..15, or -1
  constexpr HexTables() {
    constexpr char digits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      pairs[std::size_t{2} * b] = digits[b >> 4];
      pairs[std::size_t{2} * b + 1] = digits[b & 15];
    }
    // -1 has every bit set, so or-ing two looked-up nibbles is negative when either character is
    // no digit; the decoders test both with one comparison.
    for (auto& n : nibble) n = -1;
    for (int i = 0; i < 10; ++i) nibble['0' + i] = std::int16_t(i);
    for (int i = 0; i < 6; ++i) nibble['A' + i] = nibble['a' + i] = std::int16_t(10 + i);
  }
};
constexpr HexTables kHex;

#if defined(__SSE2__)
// Sixteen digits to eight bytes at once with SSE2 (every x86-64 has it),
// with decodeDigits' checks. Bytes of 0x80 or more compare as negative: no digit.
bool decodeSixteen(const char* digits, std::uint8_t* out, std::uint64_t& total) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
  const auto within = [&c](char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(c, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  const __m128i letter = _mm_or_si128(within('A', 'F'), within('a', 'f'));
  if (_mm_movemask_epi8(_mm_or_si128(within('0', '9'), letter)) != 0xFFFF) return false;
  // The low four bits of '0'-'9' are the value itself; 'A' (0x41) and 'a' (0x61) both leave 1
  // there, and adding 9 makes 10.
  const __m128i nibbles = _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
  // In each 16-bit lane: the first digit's nibble low, the second's high.
  const __m128i pairs =
      _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(nibbles, 8));
  // For "3F" the lane holds 0x0F03 before the shifts and 0x30 | 0x0F = 0x3F after them. Lanes stay
  // at or below 0xFF, so the saturating pack changes no value.
  const __m128i bytes = _mm_packus_epi16(pairs, _mm_setzero_si128());
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  total += static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_sad_epu8(bytes, _mm_setzero_si128())));
  return true;
}
#endif

// Hex digits to bytes: each character must be a hex digit (0-9, A-F, a-f;
// nothing else), and the bytes' sum is kept for the checksum. False when a
// character is no hex digit; `out` then holds no meaning.
bool decodeDigits(const char* digits, std::size_t bytes, std::uint8_t* out, std::uint8_t& sum) {
  std::size_t i = 0;
  std::uint64_t total = 0;
#if defined(__SSE2__)
  for (; i + 8 <= bytes; i += 8)
    if (!decodeSixteen(digits + 2 * i, out + i, total)) return false;
  // The last bytes: the last sixteen digits once more, the new bytes kept.
  if (i > 0 && i < bytes) {
    // With 21 bytes the loop above stops at i = 16. The last sixteen digits give bytes 13 to 20,
    // and k starts at 3 so that bytes 16 to 20 are stored and added; 13 to 15 are already in
    // `total`. Fewer than eight bytes in all go to the table loop below, since there are not
    // sixteen digits to step back to.
    std::uint8_t last[8];
    std::uint64_t ignored = 0;
    if (!decodeSixteen(digits + 2 * (bytes - 8), last, ignored)) return false;
    for (std::size_t k = 8 - (bytes - i); k < 8; ++k) {
      out[i] = last[k];
      total += last[k];
      ++i;
    }
  }
#endif
  for (; i < bytes; ++i) {
    const int hi = kHex.nibble[static_cast<unsigned char>(digits[2 * i])];
    const int lo = kHex.nibble[static_cast<unsigned char>(digits[2 * i + 1])];
    if ((hi | lo) < 0) return false;
    out[i] = static_cast<std::uint8_t>((hi << 4) | lo);
    total += out[i];
  }
  sum = static_cast<std::uint8_t>(total);
  return true;
}

std::string byteText(unsigned value) { return std::string(&kHex.pairs[std::size_t{2} * (value & 0xFF)], 2); }

}  // namespace

// ---- encoder ---------------------------------------------------------------

IntelHexEncoder::IntelHexEncoder(ByteSink& sink, std::uint32_t address)
    : sink_(sink), address_(address), buffer_(new char[kBufferSize]) {}

// Drops any text still in the buffer: without finish() the sink misses the tail of the output.
IntelHexEncoder::~IntelHexEncoder() { delete[] buffer_; }

namespace {

// Eight bytes at a time, in a 64-bit word (the byte at the lowest address in
// its low bits, as every platform we build for loads it).
static_assert(std::endian::native == std::endian::little);

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The sum of the eight bytes, modulo 256.
unsigned byteSum(std::uint64_t v) {
  // Four 16-bit lanes of at most 510 each; the multiplication adds them into the top lane. The
  // total is at most 2040, so no lane carries into the next, and putRecord() reduces it to 8 bits.
  const std::uint64_t pairs = (v & 0x00FF00FF00FF00FFull) + ((v >> 8) & 0x00FF00FF00FF00FFull);
  return static_cast<unsigned>((pairs * 0x0001000100010001ull) >> 48);
}

// Four bytes (the low half of v) as eight upper-case hex digits in memory
// order: each byte spread to 16 bits, its high nibble into the lower byte,
// then each nibble to '0'-'9' or 'A'-'F' (7 more from 10 on).
std::uint64_t hexDigits(std::uint64_t v) {
  v &= 0xFFFFFFFFull;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
  // For the byte 0x3F, n is 0x0F03. Adding 6 carries out of the low nibble from 10 on, so only the
  // 0x0F byte gets the extra 7: 0x3F33 + 0x0700 = 0x4633, which is '3', 'F' in memory.
  const std::uint64_t n = ((v >> 4) & 0x000F000F000F000Full) | ((v & 0x000F000F000F000Full) << 8);
  return n + 0x3030303030303030ull + (((n + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull) * 7;
}

#if defined(__SSE2__)
// Sixteen bytes as 32 hex digits, and their sum, with SSE2 (every x86-64
// has it): nibbles split and interleaved high first, 9 and below to '0'-'9',
// above to 'A'-'F'.
unsigned hexDigits16(const std::uint8_t* in, char* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  // SSE2 has no 8-bit shift; the 16-bit one drags in bits of the neighbouring byte, which the mask
  // removes.
  const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
  const __m128i low = _mm_and_si128(v, nibble);
  const auto ascii = [](__m128i n) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), ascii(_mm_unpacklo_epi8(high, low)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), ascii(_mm_unpackhi_epi8(high, low)));
  const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
  return static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
}
#endif

}  // namespace

// Writes with no check of its own: the caller must have left room for the line in `buffer_`, and
// `count` must be at most 255 to fit its one-byte field.
void IntelHexEncoder::putRecord(std::uint8_t type, std::uint16_t offset, const std::uint8_t* data, std::size_t count) {
  char* out = buffer_ + used_;
  *out++ = ':';
  // Just the low 8 bits matter, so the whole offset may be added for its low byte. The end-of-file
  // record sums to 1 and gets the checksum 0xFF; a sum of 0 gives 0x100, cut to 00.
  std::uint8_t sum = static_cast<std::uint8_t>(count + (offset >> 8) + offset + type);
  const std::uint8_t head[4] = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(offset >> 8),
                                static_cast<std::uint8_t>(offset), type};
  for (std::uint8_t b : head) {
    std::memcpy(out, &kHex.pairs[std::size_t{2} * b], 2);
    out += 2;
  }
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    sum = static_cast<std::uint8_t>(sum + hexDigits16(data + i, out));
    out += 32;
  }
#endif
  for (; i + 8 <= count; i += 8) {
    const std::uint64_t v = load64(data + i);
    sum = static_cast<std::uint8_t>(sum + byteSum(v));
    const std::uint64_t low = hexDigits(v), high = hexDigits(v >> 32);
    std::memcpy(out, &low, 8);
    std::memcpy(out + 8, &high, 8);
    out += 16;
  }
  for (; i < count; ++i) {
    sum = static_cast<std::uint8_t>(sum + data[i]);
    std::memcpy(out, &kHex.pairs[std::size_t{2} * data[i]], 2);
    out += 2;
  }
  const std::uint8_t checksum = static_cast<std::uint8_t>(0x100 - sum);
  std::memcpy(out, &kHex.pairs[std::size_t{2} * checksum], 2);
  out[2] = '\r';
  out[3] = '\n';
  used_ = static_cast<std::size_t>(out + 4 - buffer_);
}

// Empties the buffer even when the write fails, so the same text is not offered to the sink twice.
Status IntelHexEncoder::flushBuffer() {
  if (used_ == 0) return Status::ok();
  Status s = sink_.write(buffer_, used_);
  used_ = 0;
  return s;
}

Status IntelHexEncoder::emitRecord(const std::uint8_t* data, std::size_t count) {
  // Room for two lines, as a 04 record may have to go ahead of the data record.
  if (used_ + 2 * kMaxLine > kBufferSize) {
    if (Status s = flushBuffer(); !s) return s;
  }
  const auto address = static_cast<std::uint32_t>(address_);
  const std::uint32_t segment = address >> 16;
  // `haveSegment_` tells "no 04 record yet" from segment 0: without it, data starting at address 0
  // would match the initial `segment_` and get no 04 record.
  if (!haveSegment_ || segment != segment_) {
    const std::uint8_t upper[2] = {static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment)};
    putRecord(0x04, 0, upper, 2);
    haveSegment_ = true;
    segment_ = segment;
  }
  putRecord(0x00, static_cast<std::uint16_t>(address), data, count);
  address_ += count;
  return Status::ok();
}

Status IntelHexEncoder::add(std::span<const std::uint8_t> data) {
  // Pending bytes count too, since `address_` moves on when a record is emitted, not when bytes
  // are gathered. Checked before anything is taken, so a refused call changes nothing; an end of
  // exactly 0x100000000 means the last byte sits at 0xFFFFFFFF, and is allowed.
  const std::uint64_t end = address_ + pendingCount_ + data.size();
  if (end > 0x100000000ull) return Status::invalidInput("data runs past address 0xFFFFFFFF");
  while (!data.empty()) {
    // A record ends after 32 bytes or at the end of its 64 KiB segment.
    const std::size_t toBoundary = 0x10000 - static_cast<std::size_t>(address_ & 0xFFFF);
    // At 0x0800FFF0 the limit is 16; 40 bytes from there become a record of 16, then 24 bytes at
    // 0x08010000 that wait in `pending_`.
    const std::size_t limit = toBoundary < 32 ? toBoundary : 32;
    if (pendingCount_ == 0 && data.size() >= limit) {
      if (Status s = emitRecord(data.data(), limit); !s) return s;
      data = data.subspan(limit);
      continue;
    }
    // `address_` stands still while bytes are pending, so `limit` is the same as when they were
    // stored, and `pendingCount_` is below it.
    const std::size_t take = std::min(limit - pendingCount_, data.size());
    std::memcpy(pending_ + pendingCount_, data.data(), take);
    pendingCount_ += take;
    data = data.subspan(take);
    if (pendingCount_ == limit) {
      if (Status s = flushPending(); !s) return s;
    }
  }
  return Status::ok();
}

Status IntelHexEncoder::flushPending() {
  if (pendingCount_ == 0) return Status::ok();
  const std::size_t count = pendingCount_;
  pendingCount_ = 0;
  return emitRecord(pending_, count);
}

Status IntelHexEncoder::moveTo(std::uint32_t address) {
  if (Status s = flushPending(); !s) return s;
  // Pending bytes belong to the old address, hence the flush before this. A 04 record is left to
  // the next emitRecord(), which writes one if the segment differs.
  address_ = address;
  return Status::ok();
}

Status IntelHexEncoder::finish() {
  if (Status s = flushPending(); !s) return s;
  if (used_ + kMaxLine > kBufferSize) {
    if (Status s = flushBuffer(); !s) return s;
  }
  putRecord(0x01, 0, nullptr, 0);
  return flushBuffer();
}

Status IntelHexEncoder::addStartRecord(const StartRecord& start) {
  if (Status s = flushPending(); !s) return s;
  if (used_ + kMaxLine > kBufferSize) {
    if (Status s = flushBuffer(); !s) return s;
  }
  putRecord(start.type, 0, start.data.data(), start.data.size());
  return Status::ok();
}

std::optional<std::string> encodeIntelHex(std::span<const std::uint8_t> data, std::uint32_t base) {
  StringSink sink;
  IntelHexEncoder encoder(sink, base);
  if (!encoder.add(data) || !encoder.finish()) return std::nullopt;
  return std::move(sink.text);
}

// ---- parser ----------------------------------------------------------------

IntelHexParser::IntelHexParser(std::string source, HexDataHandler onData)
    : source_(std::move(source)), onData_(std::move(onData)) {}

// parseLine() counts a line before it checks it, so `line_` is the 1-based number of the line at
// fault.
Status IntelHexParser::fail(const std::string& what) const {
  return Status::invalidInput(source_ + ":" + std::to_string(line_) + ": " + what);
}

Status IntelHexParser::passOn(const Status& fromData) const {
  // A failure to write what was read (a full disk) is the output's, not a
  // line's of the input: it names its target itself.
  if (fromData.isStopped() || fromData.code() == Status::Code::IoError) return fromData;
  return fail(fromData.message());
}

Status IntelHexParser::deliver(std::uint16_t offset, std::span<const std::uint8_t> data) {
  if (linear_) {
    const std::uint64_t start = std::uint64_t(upper_) + offset;
    if (start + data.size() > 0x100000000ull) return fail("data runs past address 0xFFFFFFFF");
    if (Status s = onData_(static_cast<std::uint32_t>(start), data); !s) return passOn(s);
    return Status::ok();
  }
  // Segment addressing wraps the offset within its 64 KiB window.
  const std::size_t first = std::min<std::size_t>(data.size(), 0x10000 - offset);
  // With base 0x10000 and offset 0xFFFE, four bytes split into two at 0x1FFFE and two at 0x10000.
  const std::uint32_t at = upper_ + offset;
  if (Status s = onData_(at, data.first(first)); !s) return passOn(s);
  if (first < data.size()) {
    if (Status s = onData_(upper_, data.subspan(first)); !s) return passOn(s);
  }
  return Status::ok();
}

namespace {
constexpr std::size_t kRunLimit = 0x10000;
constexpr std::uint8_t kZeros[kRunLimit] = {};
}  // namespace

Status IntelHexParser::joinRun(std::uint16_t offset, std::size_t count) {
  const std::uint64_t start = std::uint64_t(upper_) + offset;
  if (start + count > 0x100000000ull) return fail("data runs past address 0xFFFFFFFF");
  if (count == 0) return Status::ok();
  // A run from 0x0000 to 0x0040 grows with a record at 0x0040; one at 0x0100, or one that would
  // take it past 64 KiB, hands it over first. Equal ends mean no run is open, which is why empty
  // records return above.
  if (runTo_ > runFrom_ && (start != runTo_ || runTo_ - runFrom_ + count > kRunLimit))
    if (Status s = flushRun(); !s) return s;
  if (runTo_ == runFrom_) runFrom_ = runTo_ = start;
  runTo_ += count;
  return Status::ok();
}

Status IntelHexParser::flushRun() {
  if (runTo_ == runFrom_) return Status::ok();
  const std::size_t count = static_cast<std::size_t>(runTo_ - runFrom_);
  const auto from = static_cast<std::uint32_t>(runFrom_);
  runFrom_ = runTo_ = 0;
  if (Status s = onData_(from, std::span<const std::uint8_t>(kZeros, count)); !s) return passOn(s);
  return Status::ok();
}

// Why a record's digits cannot be decoded, the first fault in this order.
Status IntelHexParser::digitFault(std::string_view digits) const {
  // `digits` starts after the ':', so index 0 is column 2 of the line. The specific causes come
  // before the length checks because a stray character can also upset the length and would
  // otherwise be reported as an odd digit count.
  if (const std::size_t cr = digits.find('\r'); cr != std::string_view::npos)
    return fail("carriage return inside the line at column " + std::to_string(cr + 2) +
                "; lines must end with LF or CR LF");
  if (const std::size_t second = digits.find(':'); second != std::string_view::npos)
    return fail("two records on one line (a second ':' at column " + std::to_string(second + 2) +
                "); put each record on a line of its own");
  if (const std::size_t blank = digits.find_first_of(" \t"); blank != std::string_view::npos)
    return fail(digits.find_first_not_of(" \t", blank) == std::string_view::npos
                    ? "blank after the record at column " + std::to_string(blank + 2) + "; remove it"
                    : "blank inside the record at column " + std::to_string(blank + 2));
  if (digits.size() % 2 != 0) return fail("odd number of hex digits");
  const std::size_t size = digits.size() / 2;
  if (size < 5) return fail("record too short (" + std::to_string(size) + " bytes, at least 5 needed)");
  if (size > 5 + 255) return fail("record too long (" + std::to_string(size) + " bytes)");
  for (std::size_t col = 0; col < digits.size(); ++col)
    if (kHex.nibble[static_cast<unsigned char>(digits[col])] < 0)
      return fail("invalid hex digit '" + printable(std::string(1, digits[col])) + "' at column " +
                  std::to_string(col + 2));
  return fail("invalid record");  // not reached: the digits decode
}

Status IntelHexParser::parseLine(std::string_view line) {
  ++line_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (ended_) {
    if (line.empty()) return Status::ok();  // blank lines after the end are harmless
    return fail("data after the end-of-file record");
  }
  if (line.empty()) return fail("empty line; records follow one another, one per line: remove it");
  if (line[0] != ':') {
    if (line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF")
      return fail("file starts with a byte-order mark; a record must start with ':'");
    return fail("line does not start with ':'");
  }
  // One pass over the digits: any character that is not a hex digit (a CR,
  // a second ':', a blank) stops it, and only then is the fault worked out.
  const std::string_view digits = line.substr(1);
  std::uint8_t record[5 + 255];
  const std::size_t size = digits.size() / 2;
  // The upper bound keeps decodeDigits() inside `record`; the lower one guarantees that the header
  // and checksum bytes exist.
  if (digits.size() % 2 != 0 || size < 5 || size > sizeof record) return digitFault(digits);
  if (addressesOnly_) {
    int header = 0;
#if defined(__SSE2__)
    std::uint64_t ignored = 0;
    // Sixteen digits cover the four header bytes and more in one step. Shorter records, and those
    // with a bad digit among the sixteen, fall to the loop, which looks at the header alone.
    const bool decoded = digits.size() >= 16 && decodeSixteen(digits.data(), record, ignored);
#else
    const bool decoded = false;
#endif
    for (std::size_t i = 0; !decoded && i < 4; ++i) {
      const int hi = kHex.nibble[static_cast<unsigned char>(digits[2 * i])];
      const int lo = kHex.nibble[static_cast<unsigned char>(digits[2 * i + 1])];
      header |= hi | lo;
      record[i] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    // Joined without a look at the checksum. A record that is not plain data, has a wrong count or
    // uses segment addressing takes the full path, after flushRun() has handed over the data that
    // came before it.
    if (header >= 0 && record[3] == 0x00 && record[0] + 5u == size && linear_)
      return joinRun(static_cast<std::uint16_t>((record[1] << 8) | record[2]), record[0]);
    if (Status s = flushRun(); !s) return s;
  }
  std::uint8_t sum = 0;
  if (!decodeDigits(digits.data(), size, record, sum)) return digitFault(digits);
  const std::size_t count = record[0];
  if (count + 5 != size)
    return fail("byte count " + std::to_string(count) + " does not match the " + std::to_string(size - 5) +
                " data bytes on the line");
  if (sum != 0) {
    // `sum` includes the byte found. If that is 0x10 and the sum 0x03, the byte should have been
    // 0x0D.
    const auto expected = static_cast<std::uint8_t>(record[size - 1] - sum);
    return fail("checksum mismatch (expected " + byteText(expected) + ", found " + byteText(record[size - 1]) + ")");
  }
  const auto offset = static_cast<std::uint16_t>((record[1] << 8) | record[2]);
  // The span points into this call's `record`: a handler that wants the bytes later must copy
  // them.
  return apply(record[3], offset, std::span<const std::uint8_t>(record + 4, count));
}

// What a checked record does: data goes to the handler, the others set the
// parser's state.
Status IntelHexParser::apply(std::uint8_t type, std::uint16_t offset, std::span<const std::uint8_t> data) {
  const std::size_t count = data.size();
  if (type >= 0x01 && type <= 0x05 && offset != 0) {
    const std::string what = type == 0x01                   ? "end-of-file record"
                             : type == 0x03 || type == 0x05 ? "start address record (type " + byteText(type) + ")"
                                                            : "extended address record";
    return fail(what + " with offset " + byteText(offset >> 8) + byteText(offset) + " (must be 0000)");
  }
  switch (type) {
    case 0x00:
      return deliver(offset, data);
    case 0x01:
      if (count != 0) return fail("end-of-file record with data");
      ended_ = true;
      return Status::ok();
    case 0x02:
    case 0x04:
      if (count != 2)
        return fail("extended address record (type " + byteText(type) + ") must hold 2 bytes, not " +
                    std::to_string(count));
      linear_ = type == 0x04;
      // 08 00 in a 04 record gives 0x08000000; 10 00 in a 02 record gives 0x10000. `linear_`
      // changes along with it, as it decides how deliver() reads the base.
      upper_ = linear_ ? std::uint32_t(data[0] << 8 | data[1]) << 16 : std::uint32_t(data[0] << 8 | data[1]) << 4;
      return Status::ok();
    case 0x03:
    case 0x05:
      if (count != 4)
        return fail("start address record (type " + byteText(type) + ") must hold 4 bytes, not " +
                    std::to_string(count));
      if (onStart_) onStart_(StartRecord{type, {data[0], data[1], data[2], data[3]}});
      return Status::ok();
    default:
      return fail("unknown record type " + byteText(type));
  }
}

Status IntelHexParser::feed(std::string_view text) {
  while (!text.empty()) {
    const void* nl = std::memchr(text.data(), '\n', text.size());
    if (!nl) {
      // Bounds the memory that text without line ends can take. The line has not reached
      // parseLine(), so it is counted here for the message.
      if (partial_.size() + text.size() > 1 << 20) return (++line_, fail("line longer than 1 MiB"));
      partial_.append(text);
      return Status::ok();
    }
    const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
    Status s = Status::ok();
    if (partial_.empty()) {
      s = parseLine(text.substr(0, len));
    } else {
      partial_.append(text.substr(0, len));
      s = parseLine(partial_);
      partial_.clear();
    }
    if (!s) return s;
    text.remove_prefix(len + 1);
  }
  return Status::ok();
}

Status IntelHexParser::finish() {
  if (!partial_.empty()) {
    std::string last;
    last.swap(partial_);
    if (Status s = parseLine(last); !s) return s;
  }
  // After the last line, which may itself have joined the run, and before the end check, so the
  // data is delivered even when the end record is missing.
  if (Status s = flushRun(); !s) return s;
  if (!ended_) {
    if (line_ == 0)
      return Status::invalidInput(source_ +
                                  ": the file is empty; an Intel HEX file holds records, "
                                  "and at least its end-of-file record (:00000001FF)");
    ++line_;
    return fail("missing end-of-file record (:00000001FF)");
  }
  return Status::ok();
}

Status parseIntelHex(std::string_view text, const std::string& source, const HexDataHandler& onData) {
  IntelHexParser parser(source, onData);
  if (Status s = parser.feed(text); !s) return s;
  return parser.finish();
}

}  // namespace korvex
