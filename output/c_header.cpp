/*
 * Renders an option-byte image as the text of a C header, built as one string in output order: a
 * comment with the field values, the guard and macros, the array and a static assertion. The
 * array's size, its length macro and the loop over its bytes all take image.length, so they agree.
 */
#include "output/c_header.h"

#include <cstdio>

#include "model/fields.h"
#include "model/text.h"

namespace korvex {
namespace {

// Text in a C comment: nothing in it may end the comment.
std::string commentText(std::string text) {
  for (std::size_t at = 0; (at = text.find("*/", at)) != std::string::npos;) text.replace(at, 2, "* /");
  // A line break would push the rest of a value off its own " * " line.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The model's name as a C identifier in capitals: KVX-B20 -> KVX_B20.
std::string macroName(std::string_view name) {
  std::string out;
  // The ranges are spelled out so that the result does not depend on the locale; each byte outside
  // them becomes an underscore.
  for (const char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    out += alnum ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : '_';
  }
  return out;
}

}  // namespace

std::string optionBytesHeader(const McuEntry& model, const OptionByteImage& image, const std::string& madeBy) {
  const std::string name = macroName(model.name);
  const std::string guard = "KORVEX_OPTION_BYTES_" + name + "_H";
  std::string out = "/* " + std::string(model.name) + " option bytes: " + std::to_string(image.length) + " bytes at " +
                    hex32(image.base) + ", made by " + commentText(madeBy) + ".\n";
  for (const FieldRow& row : familyRows(familyOf(model)).fields)
    out += " *   " + commentText(row.name) + " = " + commentText(codeText(row, readCode(row, image))) + "\n";
  out += " * The linker script puts the section .korvex_option_bytes at " + hex32(image.base) +
         ". */\n"
         "#ifndef " +
         guard + "\n#define " + guard + "\n\n#include <stdint.h>\n\n#define KORVEX_OPTION_BYTES_ADDRESS " +
         hex32(image.base) + "u\n#define KORVEX_OPTION_BYTES_LENGTH " + std::to_string(image.length) +
         "u\n\n__attribute__((section(\".korvex_option_bytes\"), used))\nstatic const uint8_t korvex_option_bytes[" +
         std::to_string(image.length) + "] = {";
  for (std::size_t i = 0; i < image.length; ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", image.bytes[i]);
    // Eight bytes go on a line: with 16 bytes, i = 0 and i = 8 start lines, and i = 15 gets no
    // comma.
    out += std::string(i % 8 == 0 ? "\n    " : " ") + byte + (i + 1 < image.length ? "," : "");
  }
  out +=
      "\n};\n_Static_assert(sizeof korvex_option_bytes == KORVEX_OPTION_BYTES_LENGTH,\n"
      "               \"the option-byte block of " +
      std::string(model.name) + " is " + std::to_string(image.length) + " bytes\");\n\n#endif\n";
  return out;
}

}  // namespace korvex
