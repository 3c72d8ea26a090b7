// A production line's rule for option-byte files, as JSON:
//
//   {"model": "KVX-B20", "valid": true,
//    "fields": {"RDP": "0x55", "WRP[0]": ["0", "1: No Write Protection"]}}
//
// Each field is pinned to one value or to any of a list, each given as
// `--set` takes it (the option's text, its code, an address); "valid": true
// asks that the file have no finding `read` would report; "model", when
// given, must be the model checked. Anything else is a bad policy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/fields.h"
#include "model/image.h"
#include "model/status.h"

namespace korvex::ops {

struct PolicyRule {
  std::size_t position;  // the field's place in grid order
  const FieldRow* row;
  std::vector<std::uint32_t> codes;  // the values allowed
};

struct Policy {
  bool requireValid = false;
  std::vector<PolicyRule> rules;  // in grid order
};

// Reads a policy's text for `model`; a bad one is an error that names the
// line and column of what is wrong, and `name` names it in messages.
Status parsePolicy(const std::string& text, const std::string& name, const McuEntry& model, Policy& policy);

// The report of `image` (whose `read` findings are `findings`) against the
// policy: a line per rule, "NAME: ok (TEXT)" or "NAME: holds 'TEXT'; the
// policy allows ...", and "valid: ok" or "valid: no, ..." first when asked.
struct RuleResult {
  std::string rule;  // "valid", or the field's name
  bool holds = false;
  std::string held;                  // the field's value in the file ("" for "valid")
  std::vector<std::string> allowed;  // what the policy allows (none for "valid")
  std::string line;                  // as `lines` has it
};
struct PolicyReport {
  std::vector<std::string> lines;
  std::size_t failed = 0;           // the rules that do not hold
  std::vector<RuleResult> results;  // per rule, in the order of `lines`
  // The names of the rules that do not hold, "valid" first: "RDP, WRP[0]".
  std::string failedNames() const;
};
PolicyReport policyReport(const Policy& policy, const OptionByteImage& image, const std::vector<std::string>& findings);

}  // namespace korvex::ops
