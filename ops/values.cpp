/*
 * Turns the text a user gives for a field and its value into a field row and an option code, and
 * back again. applySetting is the whole path: it splits FIELD=VALUE, looks the field up with
 * findField, has parseValue find the code, and then writes it to the image. settingOf goes the
 * other way, and valueWords lists the words that parseValue accepts. Both rest on codePrefix, so
 * the notion of an option's code is the same in each direction.
 */
#include "ops/values.h"

#include <cstdlib>
#include <optional>

#include "model/text.h"

namespace korvex::ops {
namespace {

// Three bytes in UTF-8, so it is searched for and removed as a string, not as one char.
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The code in front of the first colon of an option text ("011 : rise..." -> "011").
std::string_view codePrefix(std::string_view option) {
  const std::size_t ascii = option.find(':');
  const std::size_t wide = option.find(kFullWidthColon);
  // npos is the largest size_t, so min picks whichever colon was found, or the earlier of two.
  // With no colon the whole text is returned, and an option without one counts as its own code.
  return trim(option.substr(0, std::min(ascii, wide)));
}

// A value given as a code: blanks and one trailing colon of either kind dropped.
std::string_view asCode(std::string_view text) {
  text = trim(text);
  if (text.ends_with(':'))
    text.remove_suffix(1);
  else if (text.ends_with(kFullWidthColon))
    text.remove_suffix(kFullWidthColon.size());
  // The second trim takes the blanks that stood before the colon: "011 :" becomes "011 " and then
  // "011".
  return trim(text);
}

bool parseHexAddress(std::string_view text, std::uint32_t& value) {
  text = trim(text);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  // Eight hex digits fill 32 bits, so the shift below cannot push a digit out. A bare "0x" keeps
  // its prefix and fails at the "x".
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    const int digit = hexDigitValue(c);
    if (digit < 0) return false;
    value = value << 4 | std::uint32_t(digit);
  }
  return true;
}

std::string validValues(const FieldRow& row) {
  if (row.kind == FieldKind::Address) {
    const auto& s = row.sequence;
    // The last address is count - 1 steps after the first: start 0x08000000, step 0x800 and count
    // 4 end at 0x08001800.
    return "an address from " + hex32(s.start) + " to " + hex32(s.start + (s.count - 1) * s.step) + " in steps of 0x" +
           [&] {
             char b[16];
             std::snprintf(b, sizeof b, "%X", s.step);
             return std::string(b);
           }();
  }
  std::string list;
  for (const std::string& option : optionTexts(row)) {
    if (!list.empty()) list += " | ";
    list += "\"" + option + "\"";
  }
  return "one of " + list + " (or the code in front of the colon)";
}

}  // namespace

std::optional<FoundField> findField(const FamilyRows& rows, std::string_view name) {
  // A full pass for the exact name comes first, so that names differing in case alone can each be
  // reached by their own spelling.
  for (std::size_t i = 0; i < rows.fields.size(); ++i)
    if (rows.fields[i].name == name) return FoundField{&rows.fields[i], i};
  for (std::size_t i = 0; i < rows.fields.size(); ++i)
    if (equalsIgnoringAsciiCase(rows.fields[i].name, name)) return FoundField{&rows.fields[i], i};
  return std::nullopt;
}

std::string fieldNames(const FamilyRows& rows) {
  std::string names;
  for (const FieldRow& row : rows.fields) names += (names.empty() ? "" : ", ") + row.name;
  return names;
}

Result<std::uint32_t> parseValue(const FieldRow& row, std::string_view text) {
  const std::size_t n = optionCount(row);
  if (row.kind == FieldKind::Address) {
    std::uint32_t address;
    if (parseHexAddress(text, address)) {
      // Comparing with each address of the sequence refuses those between steps: with start
      // 0x08000000 and step 0x800, 0x08000900 matches none.
      for (std::uint32_t c = 0; c < n; ++c)
        if (row.sequence.start + c * row.sequence.step == address) return c;
    }
  } else {
    // The exact text is tried over all options before any code, so a full option text is never
    // taken for another option's code.
    for (std::uint32_t c = 0; c < n; ++c)
      if ((*row.table)[c] == text) return c;
    const std::string_view given = asCode(text);
    // Blank input, or a lone colon, leaves given empty; the test keeps it from matching an option
    // whose text begins with a colon.
    for (std::uint32_t c = 0; c < n && !given.empty(); ++c)
      if (equalsIgnoringAsciiCase(codePrefix((*row.table)[c]), given)) return c;
  }
  // Text that looks like an option but holds what a person cannot see says so.
  const std::optional<std::string> hidden = hiddenCharacter(text);
  return Status::invalidInput("'" + printable(std::string(text)) + "' is not a value of " + row.name +
                              (hidden ? " (it holds " + *hidden + ")" : "") + "; use " + validValues(row));
}

std::vector<std::string> valueWords(const FieldRow& row) {
  std::vector<std::string> words = optionTexts(row);
  if (row.kind == FieldKind::Address) return words;
  // Fixed before the loop, because the codes appended below must not be searched for codes
  // themselves.
  const std::size_t texts = words.size();
  for (std::size_t i = 0; i < texts; ++i) {
    // A copy, since push_back may reallocate words and leave a view into it dangling.
    const std::string code(codePrefix(words[i]));
    if (!code.empty() && code != words[i]) words.push_back(code);
  }
  return words;
}

std::string settingOf(const FieldRow& row, const OptionByteImage& image) {
  const std::string text = codeText(row, readCode(row, image));
  const std::string_view code = row.kind == FieldKind::Address ? std::string_view() : codePrefix(text);
  return row.name + "=" + (code.empty() ? text : std::string(code));
}

Status applySetting(const LayoutFamily& family, OptionByteImage& image, std::string_view setting,
                    std::size_t* fieldPosition) {
  const std::size_t eq = setting.find('=');
  if (eq == std::string_view::npos)
    return Status::invalidInput("--set '" + std::string(setting) + "' needs the form FIELD=VALUE");
  const FamilyRows& rows = familyRows(family);
  const std::string_view name = trim(setting.substr(0, eq));
  const std::optional<FoundField> found = findField(rows, name);
  if (!found)
    return Status::invalidInput("no field '" + std::string(name) + "' in this model; fields: " + fieldNames(rows));
  const Result<std::uint32_t> code = parseValue(*found->row, setting.substr(eq + 1));
  // Both lookups have to succeed before the write, so a refused setting leaves the image and
  // fieldPosition as they were.
  if (!code) return code.status();
  writeCode(*found->row, image, *code);
  if (fieldPosition) *fieldPosition = found->position;
  return Status::ok();
}

}  // namespace korvex::ops
