// Small text helpers: comparisons of ASCII names typed by people (model and
// field names; option texts are never compared this way, they match byte for
// byte), and printf-style formatting of short messages.
#pragma once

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

// For messages of up to a line or two; longer output is cut.
template <typename... Args>
std::string formatText(const char* pattern, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

}  // namespace korvex
