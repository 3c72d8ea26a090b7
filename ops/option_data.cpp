#include "ops/option_data.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "model/check.h"
#include "model/fields.h"
#include "model/text.h"
#include "ops/json_text.h"
#include "ops/values.h"

namespace korvex::ops {
namespace {

// The keys of a preset and of each of its fields, as show --json writes them.
constexpr std::string_view kPresetKeys[] = {"$schema", "model", "family", "base", "length", "bytes", "fields"};
constexpr std::string_view kFieldKeys[] = {"name", "group", "value", "code", "number", "options", "description"};

void startBlock(const McuEntry& model, OptionByteImage& image) {
  image.reset(model.family);
  std::fill(image.bytes.begin(), image.bytes.begin() + image.length, 0xFF);
}

// .bin and .hex: read as the app reads them, through the core's reader.

Status jsonError(const std::string& path, const std::string& what) { return Status::invalidInput(path + ": " + what); }

// What `korvex-ob show --json` writes beside "bytes" must have its type, and
// still describe the model: another value is a note (the bytes are what is
// used), an error with --strict-json.
Status checkDescription(const nlohmann::json& json, const std::string& path, const McuEntry& model, LoadedImage& loaded,
                        const LoadOptions& options) {
  if (json.contains("model") && !json["model"].is_string())
    return jsonError(path, "\"model\" must be a model's name, such as \"KVX-B20\"");
  const LayoutFamily& family = familyOf(model);
  const struct {
    const char* key;
    bool isNumber;
    std::string expected;
  } described[] = {
      {"family", false, familyText(model.family)},
      {"base", false, hex32(family.base)},
      {"length", true, std::to_string(family.length)},
  };
  for (const auto& d : described) {
    if (!json.contains(d.key)) continue;
    const nlohmann::json& value = json[d.key];
    if (d.isNumber ? !value.is_number_unsigned() : !value.is_string())
      return jsonError(path,
                       "\"" + std::string(d.key) + "\" must be " +
                           (d.isNumber ? "a number such as " + d.expected : "a text such as \"" + d.expected + "\""));
    const std::string given = d.isNumber ? std::to_string(value.get<std::uint64_t>()) : value.get<std::string>();
    if (given == d.expected) continue;
    const std::string what = "\"" + std::string(d.key) + "\" is " + printable(given) + ", but " +
                             std::string(model.name) + "'s is " + d.expected;
    if (options.strictJson) return jsonError(path, what + " (--strict-json)");
    loaded.disagreements.push_back(path + ": " + what + "; the bytes are read for " + std::string(model.name));
  }
  return Status::ok();
}

// "bytes": hex pairs separated by blanks, exactly two hex digits each, no
// sign, read into a block of the model's length.
Status readBytesText(const std::string& hex, const std::string& path, const McuEntry& model, LoadedImage& loaded) {
  OptionByteImage& image = loaded.image;
  startBlock(model, image);
  std::size_t count = 0;
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    const int hi = hexDigitValue(hex[i]);
    const int lo = i + 1 < hex.size() ? hexDigitValue(hex[i + 1]) : -1;
    const bool separated = i + 2 >= hex.size() || hex[i + 2] == ' ';
    if (hi < 0 || lo < 0 || !separated)
      return jsonError(path, "\"bytes\" must be hex pairs separated by blanks (\"AA BE 55 41\")");
    if (count < image.length) image.bytes[count] = static_cast<std::uint8_t>(hi << 4 | lo);
    ++count;
    i += 2;
  }
  if (count != image.length)
    loaded.problems.push_back("\"bytes\" holds " + std::to_string(count) + " bytes; " + std::string(model.name) +
                              " option bytes are " + std::to_string(image.length) + " bytes long");
  return Status::ok();
}

// The code a listed field asks for. Its "value" (any form --set takes: the
// text, its code, an address in any case), its "code" (the option's place
// in its list) and its "number" (what the code stands for), as `show
// --json` writes them, are each compared with the bytes: the one that
// differs was edited and is used; edited alike is that edit; edited
// differently is an error, and so is a "code" or "number" that is no
// option's. None edited: the bytes' code.
Status editedCode(const nlohmann::json& field, const FieldRow& row, const OptionByteImage& fromBytes,
                  const std::string& path, std::uint32_t& code) {
  const std::uint32_t inBytes = readCode(row, fromBytes);
  const std::string value = field["value"].get<std::string>();
  std::uint32_t fromValue = inBytes;
  if (value != codeText(row, inBytes)) {
    const Result<std::uint32_t> parsed = parseValue(row, value);
    if (!parsed) return jsonError(path, parsed.status().message());
    fromValue = *parsed;
  }
  std::uint32_t fromCode = inBytes;
  if (field.contains("code")) {
    const nlohmann::json& given = field["code"];
    const std::uint64_t count = optionCount(row);
    if (!given.is_number_unsigned() || (given.get<std::uint64_t>() != inBytes && given.get<std::uint64_t>() >= count))
      return jsonError(path, row.name + "'s \"code\" must be its option's place in the list, a number from 0 to " +
                                 std::to_string(count - 1) + " (or leave \"code\" out and edit \"value\")");
    fromCode = static_cast<std::uint32_t>(given.get<std::uint64_t>());
  }
  // "number" (what the code stands for, as `show --json` writes it beside
  // it) is a third way to edit: one that differs from the bytes' is an edit.
  std::uint32_t fromNumber = inBytes;
  if (field.contains("number")) {
    const nlohmann::json& given = field["number"];
    bool found = given.is_number_unsigned() && given.get<std::uint64_t>() == codeNumber(row, inBytes);
    for (std::uint32_t c = 0; !found && given.is_number_unsigned() && c < optionCount(row); ++c)
      if (codeNumber(row, c) == given.get<std::uint64_t>()) {
        fromNumber = c;
        found = true;
      }
    if (!found)
      return jsonError(path, row.name + "'s \"number\" " + given.dump() +
                                 " stands for none of its options (or leave \"number\" out and edit \"value\")");
  }
  if (fromValue != inBytes && fromCode != inBytes && fromValue != fromCode)
    return jsonError(path, row.name + "'s \"value\" is '" + codeText(row, fromValue) + "' but its \"code\" is " +
                               std::to_string(fromCode) + " ('" + codeText(row, fromCode) +
                               "'); edit one of them, or both alike");
  const std::uint32_t edited = fromValue != inBytes ? fromValue : fromCode;
  if (fromNumber != inBytes && edited != inBytes && edited != fromNumber)
    return jsonError(path, row.name + "'s \"value\" is '" + codeText(row, edited) + "' but its \"number\" is " +
                               std::to_string(codeNumber(row, fromNumber)) + " ('" + codeText(row, fromNumber) +
                               "'); edit one of them, or both alike");
  code = edited != inBytes ? edited : fromNumber;
  return Status::ok();
}

// "fields": values win where they were edited (that is how an edited
// configuration is applied); unchanged ones keep the exact bytes. Where a
// field and the bytes disagree, the caller is told, field by field.
Status applyFields(const nlohmann::json& fields, std::string_view text, const std::string& path, const McuEntry& model,
                   LoadedImage& loaded, const LoadOptions& options) {
  if (!fields.is_array()) return jsonError(path, "\"fields\" must be an array");
  OptionByteImage& image = loaded.image;
  const LayoutFamily& family = familyOf(model);
  const FamilyRows& rows = familyRows(family);
  const OptionByteImage fromBytes = image;
  std::vector<bool> listed(rows.fields.size(), false);
  bool edited = false;
  for (const auto& field : fields) {
    if (!field.is_object() || !field.contains("name") || !field["name"].is_string())
      return jsonError(path, "every field needs a \"name\" and a \"value\" text");
    for (const auto& [key, value] : field.items())
      if (std::find(std::begin(kFieldKeys), std::end(kFieldKeys), key) == std::end(kFieldKeys))
        return jsonError(path, unknownKeyText(text, key, "a field of \"fields\"",
                                              {"name", "group", "value", "code", "number", "options", "description"}));
    if (!field.contains("value") || !field["value"].is_string())
      return jsonError(path, "the field " + printable(field["name"].get<std::string>()) +
                                 " needs a \"value\" text, such as " +
                                 "\"0xAA\" or an option's text as show lists it; it has " +
                                 (field.contains("value") ? std::string(field["value"].type_name()) : "none"));
    const std::optional<FoundField> found = findField(rows, field["name"].get<std::string>());
    if (!found)
      return jsonError(path,
                       "no field '" + printable(field["name"].get<std::string>()) + "' in " + std::string(model.name));
    const FieldRow* row = found->row;
    const std::size_t position = found->position;
    if (listed[position]) return jsonError(path, "the field " + row->name + " is listed twice");
    listed[position] = true;
    std::uint32_t code = 0;
    if (Status s = editedCode(field, *row, fromBytes, path, code); !s) return s;
    const std::string inBytes = codeText(*row, readCode(*row, fromBytes));
    if (code == readCode(*row, fromBytes)) continue;
    const std::string used = codeText(*row, code);
    if (options.strictJson)
      return jsonError(
          path, row->name + " is '" + used + "' in \"fields\" but '" + inBytes + "' in \"bytes\" (--strict-json)");
    loaded.disagreements.push_back(path + ": " + row->name + " is '" + used + "' in \"fields\" and '" + inBytes +
                                   "' in \"bytes\"; using '" + used + "'");
    writeCode(*row, image, code);
    edited = true;
  }
  if (edited) writeComplements(family, image);
  return Status::ok();
}

}  // namespace

void takeBlock(const OptionFileContents& contents, const McuEntry& model, LoadedImage& loaded) {
  const LayoutFamily& family = familyOf(model);
  loaded.image = blockOf(contents, family);
  if (auto problem = misfit(contents, family, model.name))
    loaded.problems.push_back(*problem);
  else if (auto note = firmwareNote(contents, family))
    loaded.notes.push_back(*note + "; only the block was checked");
}

Status parseJsonConfiguration(const std::string& text, const std::string& path, const McuEntry& model,
                              LoadedImage& loaded, const LoadOptions& options) {
  nlohmann::json json;
  if (Status s = parseJsonText(text, path, json); !s) return s;
  if (!json.is_object() || !json.contains("bytes") || !json["bytes"].is_string())
    return jsonError(path, "expected the object that 'korvex-ob show --json' prints, with \"bytes\"");
  // Every key is one a preset has: a misspelt one would be dropped unseen.
  for (const auto& [key, value] : json.items())
    if (std::find(std::begin(kPresetKeys), std::end(kPresetKeys), key) == std::end(kPresetKeys))
      return jsonError(path, unknownKeyText(text, key, "a preset",
                                            {"$schema", "model", "family", "base", "length", "bytes", "fields"}));
  if (json.contains("$schema") && !json["$schema"].is_string())
    return jsonError(path, "\"$schema\" must be a text: the URL or path of the preset's schema");
  if (Status s = checkDescription(json, path, model, loaded, options); !s) return s;
  if (json.contains("model") && json["model"].is_string()) {
    const auto row = McuCatalogue::findByName(json["model"].get<std::string>());
    if (!row || McuCatalogue::entry(*row).family != model.family)
      return jsonError(path, "written for " + json["model"].get<std::string>() +
                                 ", which does not share the option-byte layout of " + std::string(model.name));
  }
  if (Status s = readBytesText(json["bytes"].get<std::string>(), path, model, loaded); !s) return s;
  if (!json.contains("fields")) return Status::ok();
  return applyFields(json["fields"], text, path, model, loaded, options);
}

Status loadOptionData(std::string_view data, FileFormat format, const std::string& name, const McuEntry& model,
                      LoadedImage& loaded) {
  return loadOptionData(bytesInMemory(data), format, name, model, loaded);
}

Status loadOptionData(const ByteSource& data, FileFormat format, const std::string& name, const McuEntry& model,
                      LoadedImage& loaded) {
  loaded = LoadedImage{};
  OptionFileContents contents;
  if (Status s = readOptionData(data, format, name, contents); !s) return s;
  takeBlock(contents, model, loaded);
  return Status::ok();
}

std::vector<std::string> findingsOf(const LoadedImage& loaded, const McuEntry& model) {
  return inputFindings(loaded.problems, familyOf(model), loaded.image);
}

}  // namespace korvex::ops
