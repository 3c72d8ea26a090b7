/*
 * Reads a JSON policy into rules, each a field's row with the codes it may hold, and then judges
 * an image by them. Values become codes once, while parsing, so the report compares numbers and
 * not spellings. The rules point at rows of the model's family, so the image judged must have that
 * family's layout.
 */
#include "ops/policy.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "model/text.h"
#include "ops/json_text.h"
#include "ops/option_data.h"
#include "ops/values.h"

namespace korvex::ops {
namespace {

Status bad(const std::string& path, const std::string& what) {
  return Status::invalidInput(path + ": not a policy korvex-ob can check: " + what);
}

}  // namespace

namespace {

// Adds to the policy without clearing it first: pass a fresh one, and do not use it after an
// error, when it may be half filled.
Status policyOf(const nlohmann::json& json, const std::string& text, const std::string& path, const McuEntry& model,
                Policy& policy) {
  if (!json.is_object()) return bad(path, "it must be an object, such as {\"fields\": {\"RDP\": \"0x55\"}}");
  const FamilyRows& rows = familyRows(familyOf(model));
  for (const auto& [key, value] : json.items()) {
    const std::string at = placeOfKey(text, key);
    if (key == "model") {
      // Stricter than a preset's "model", which only has to share the family: here another model
      // of the same layout is refused too.
      if (!value.is_string() || !McuCatalogue::findByName(value.get<std::string>()) ||
          McuCatalogue::entry(*McuCatalogue::findByName(value.get<std::string>())).name != model.name)
        return bad(path, "\"model\" must be " + std::string(model.name) + ", the model checked" + at);
    } else if (key == "valid") {
      if (!value.is_boolean()) return bad(path, "\"valid\" must be true or false" + at);
      policy.requireValid = value.get<bool>();
    } else if (key == "fields") {
      if (!value.is_object()) return bad(path, "\"fields\" must be an object of field names and values" + at);
      for (const auto& [name, allowed] : value.items()) {
        const std::string where = placeOfKey(text, name);
        const std::optional<FoundField> found = findField(rows, name);
        const FieldRow* row = found ? found->row : nullptr;
        const std::size_t position = found ? found->position : 0;
        if (!row)
          return bad(path, "no field '" + printable(name) + "' in " + std::string(model.name) + where +
                               "; fields: " + fieldNames(rows));
        // A lone value is wrapped, so "0x55" and ["0x55"] take the same path below.
        const nlohmann::json list = allowed.is_array() ? allowed : nlohmann::json::array({allowed});
        // all_of is true for an empty list, hence the separate test; a rule with no codes could
        // hold for no image.
        if (list.empty() || !std::all_of(list.begin(), list.end(), [](const auto& v) { return v.is_string(); }))
          return bad(path, row->name + " must be a value text or a list of them" + where);
        // Compares rows, not names: parseJsonText has already refused a repeated key, so what is
        // left to catch is two different names that findField resolves to one row.
        if (std::any_of(policy.rules.begin(), policy.rules.end(), [&](const PolicyRule& r) { return r.row == row; }))
          return bad(path, row->name + " is named twice" + where);
        PolicyRule rule{position, row, {}};
        for (const auto& v : list) {
          const Result<std::uint32_t> parsed = parseValue(*row, v.get<std::string>());
          if (!parsed) return bad(path, parsed.status().message() + where);
          const std::uint32_t code = *parsed;
          // Two texts that parse to one code are kept once, so a failure does not list the same
          // value twice.
          if (std::find(rule.codes.begin(), rule.codes.end(), code) == rule.codes.end()) rule.codes.push_back(code);
        }
        policy.rules.push_back(std::move(rule));
      }
    } else if (key == "$schema") {
      if (!value.is_string())
        return bad(path, "\"$schema\" must be a text: the URL or path of the policy's schema" + at);
    } else {
      return bad(path, unknownKeyText(text, key, "a policy", {"$schema", "model", "valid", "fields"}));
    }
  }
  // nlohmann::json iterates its keys alphabetically, so the rules are put back in the order of the
  // family's rows for the report.
  std::sort(policy.rules.begin(), policy.rules.end(),
            [](const PolicyRule& a, const PolicyRule& b) { return a.position < b.position; });
  // Such a policy, {} or {"valid": false} for example, would pass every image.
  if (policy.rules.empty() && !policy.requireValid) return bad(path, "it pins no field and does not ask for \"valid\"");
  return Status::ok();
}

}  // namespace

Status parsePolicy(const std::string& text, const std::string& name, const McuEntry& model, Policy& policy) {
  nlohmann::json json;
  if (Status s = parseJsonText(text, name, json); !s) return s;
  return policyOf(json, text, name, model, policy);
}

// The image's findings come from the caller and count only when the policy asks for "valid". A
// failed rule does not end the loop, so the report covers them all.
PolicyReport policyReport(const Policy& policy, const OptionByteImage& image,
                          const std::vector<std::string>& findings) {
  PolicyReport report;
  const auto add = [&report](RuleResult result) {
    if (!result.holds) ++report.failed;
    // The line is copied before the result is moved from.
    report.lines.push_back(result.line);
    report.results.push_back(std::move(result));
  };
  if (policy.requireValid) {
    RuleResult valid{"valid", findings.empty(), "", {}, "valid: ok"};
    // Not holding means there is at least one finding, so front() exists. Three findings give the
    // first one and "(and 2 more: ...)".
    if (!valid.holds)
      valid.line =
          "valid: no, " + findings.front() +
          (findings.size() > 1 ? " (and " + std::to_string(findings.size() - 1) + " more: see 'korvex-ob read')" : "");
    add(std::move(valid));
  }
  for (const PolicyRule& rule : policy.rules) {
    const std::uint32_t code = readCode(*rule.row, image);
    RuleResult result{rule.row->name, false, codeText(*rule.row, code), {}, ""};
    for (const std::uint32_t c : rule.codes) result.allowed.push_back(codeText(*rule.row, c));
    // The rule holds when the image's code is any one of those allowed.
    result.holds = std::find(rule.codes.begin(), rule.codes.end(), code) != rule.codes.end();
    if (result.holds) {
      result.line = rule.row->name + ": ok (" + result.held + ")";
    } else {
      std::string allowed;
      // Codes whose texts are A and B read as 'A' or 'B'.
      for (const std::string& a : result.allowed) allowed += (allowed.empty() ? "'" : " or '") + a + "'";
      result.line = rule.row->name + ": holds '" + result.held + "'; the policy allows " + allowed;
    }
    add(std::move(result));
  }
  return report;
}

// Names come in report order, "valid" ahead of the fields; empty when every rule holds.
std::string PolicyReport::failedNames() const {
  std::string names;
  for (const RuleResult& r : results)
    if (!r.holds) names += (names.empty() ? "" : ", ") + r.rule;
  return names;
}

}  // namespace korvex::ops
