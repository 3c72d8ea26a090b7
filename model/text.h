// Small text helpers: comparisons of ASCII names typed by people (model and
// field names; option texts are never compared this way, they match byte for
// byte), and printf-style formatting of short messages.
#pragma once

#include <cstdint>
#include <cstdio>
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

// Text from outside (file contents, arguments) made safe to print on one
// line: control bytes become escapes ("\r", "\n", "\t", "\x00"); all else,
// UTF-8 included, stays as it is.
inline std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", b);
      out += escape;
    }
  }
  return out;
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
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && asciiLower(c) >= 'a' && asciiLower(c) <= 'f') digit = asciiLower(c) - 'a' + 10;
    else return false;
    if (value > (UINT64_MAX - std::uint64_t(digit)) / std::uint64_t(base)) return false;
    value = value * std::uint64_t(base) + std::uint64_t(digit);
  }
  return true;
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
