// Small text helpers: comparisons of ASCII names typed by people (model and
// field names; option texts are never compared this way, they match byte for
// byte), and printf-style formatting of short messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// The length of the well-formed UTF-8 sequence at the start of `text` (no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0.
inline std::size_t utf8SequenceLength(std::string_view text) {
  const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = at(0);
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
  else
    return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  return length;
}

// Text from outside (file contents, arguments) made safe to print on one
// line: control bytes (C0, DEL and the C1 controls) become escapes ("\r",
// "\n", "\t", "\x00", "\xC2\x9B"), and so does every byte that is not part
// of well-formed UTF-8; all other text, UTF-8 included, stays as it is.
inline std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char b) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    out += hex;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += text[i++];
    } else if (b == '\r' || b == '\n' || b == '\t') {
      out += b == '\r' ? "\\r" : b == '\n' ? "\\n" : "\\t";
      ++i;
    } else if (const std::size_t n = utf8SequenceLength(text.substr(i));
               n > 0 && !(b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
      out.append(text, i, n);
      i += n;
    } else if (n == 2) {  // a C1 control
      escape(b);
      escape(static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      escape(b);
      ++i;
    }
  }
  return out;
}

// A character a person cannot see or cannot tell from a blank: a control
// character (a line break, a tab, ...), a no-break or other unusual space,
// or a character of no width; `blank` for those drawn as a blank. Plain
// blanks and every visible character (full-width ones too) are none.
struct HiddenKind {
  char32_t from, to;
  const char* name;
  bool blank;
};
inline const HiddenKind* hiddenKindOf(char32_t c) {
  static constexpr HiddenKind kHidden[] = {
      {0x0A, 0x0A, "a line break", false},
      {0x0D, 0x0D, "a carriage return", false},
      {0x09, 0x09, "a tab", false},
      {0x00, 0x1F, "a control character", false},
      {0x7F, 0x9F, "a control character", false},
      {0xA0, 0xA0, "a no-break space", true},
      {0xAD, 0xAD, "a soft hyphen", false},
      {0x034F, 0x034F, "a character of no width", false},
      {0x115F, 0x1160, "a blank character", true},
      {0x1680, 0x1680, "an unusual space", true},
      {0x180E, 0x180E, "a character of no width", false},
      {0x2000, 0x200A, "an unusual space", true},
      {0x200B, 0x200F, "a character of no width", false},
      {0x2028, 0x2029, "a line break", false},
      {0x202A, 0x202E, "a character of no width", false},
      {0x202F, 0x202F, "a no-break space", true},
      {0x205F, 0x205F, "an unusual space", true},
      {0x2060, 0x206F, "a character of no width", false},
      {0x3000, 0x3000, "a full-width space", true},
      {0x3164, 0x3164, "a blank character", true},
      {0xFE00, 0xFE0F, "a character of no width", false},
      {0xFEFF, 0xFEFF, "a character of no width", false},
      {0xFFA0, 0xFFA0, "a blank character", true},
  };
  for (const HiddenKind& h : kHidden)
    if (c >= h.from && c <= h.to) return &h;
  return nullptr;
}

// The character at the start of `text` (UTF-8) into `c`, and its length in
// bytes; 0 when the bytes there are not UTF-8.
inline std::size_t decodeUtf8(std::string_view text, char32_t& c) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80 ? 1 : utf8SequenceLength(text);
  c = lead;
  if (length > 1) {
    c = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
  }
  return length;
}

// The first such character of `text`, named for a message ("a line break
// (U+000A) at character 23"); nullopt when there is none.
inline std::optional<std::string> hiddenCharacter(std::string_view text) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < text.size(); ++position) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(text.substr(i), c);
    if (length == 0) {  // not UTF-8 at all: nothing a person could read either
      char place[64];
      std::snprintf(place, sizeof place, "a byte that is no character (0x%02X) at character %zu",
                    static_cast<unsigned char>(text[i]), position + 1);
      return std::string(place);
    }
    if (const HiddenKind* h = hiddenKindOf(c)) {
      char place[96];
      std::snprintf(place, sizeof place, "%s (U+%04X) at character %zu", h->name, static_cast<unsigned>(c),
                    position + 1);
      return std::string(place);
    }
    i += length;
  }
  return std::nullopt;
}

// The value of one hex digit (either case), or -1 for any other character.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (asciiLower(c) >= 'a' && asciiLower(c) <= 'f') return asciiLower(c) - 'a' + 10;
  return -1;
}

// A number as people type it for an address or a byte: 0x and hex digits, or
// plain decimal digits. No sign, no blanks, no octal (a leading 0 is refused
// rather than read as 8 for "010"). False on anything else or on overflow.
inline bool parseNumber(std::string_view text, std::uint64_t& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    return false;
  }
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    const int digit = hexDigitValue(c);
    if (digit < 0 || digit >= base) return false;
    if (value > (UINT64_MAX - std::uint64_t(digit)) / std::uint64_t(base)) return false;
    value = value * std::uint64_t(base) + std::uint64_t(digit);
  }
  return true;
}

// "0x%08X": 0x and eight upper-case digits.
inline std::string hex32(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// The addresses of `length` bytes from `first`, as "0x1FFF0E80-0x1FFF0E8F"
// (the last address, not one past it).
inline std::string addressRange(std::uint64_t first, std::uint64_t length) {
  return hex32(static_cast<std::uint32_t>(first)) + "-" + hex32(static_cast<std::uint32_t>(first + length - 1));
}

// A family code as "0x%03X": "0x440", "0x064".
inline std::string familyText(std::uint16_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(code));
  return text;
}

// A file name or path as messages quote it: 'name'.
inline std::string quotedPath(std::string_view path) { return "'" + std::string(path) + "'"; }

// A message line made a sentence: its first letter upper case.
inline std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Bytes as datasheets print them: "AA BE 55 41", upper-case pairs, one blank
// between them.
inline std::string hexPairs(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

// For messages of up to a line or two; longer output is cut.
template <typename... Args>
std::string formatText(const char* pattern, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

}  // namespace korvex
