// What korvex-ob writes for others to read: the JUnit XML of a check over
// many files (for CI), and the record of a production line (a JSON line per
// unit, appended whole).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/status.h"
#include "ops/policy.h"

namespace korvex::cli {

// One file's verdict in `check`.
struct CheckedFile {
  enum class Verdict { Meets, Fails, NotChecked, Error };
  std::string file;
  Verdict verdict = Verdict::Error;
  std::string message;  // NotChecked, Error: why
  ops::PolicyReport report;
};
const char* verdictText(CheckedFile::Verdict verdict);  // "meets", "fails", "not checked", "error"

// `check --json`'s "files" entry of one file.
nlohmann::ordered_json checkedFileJson(const CheckedFile& checked);

// The JUnit XML of a check: one test suite (the policy), one test case per
// file, one <failure> per rule that does not hold (or for a file that holds
// no block), one <error> for a file that could not be read.
std::string junitReport(const std::vector<CheckedFile>& files, const std::string& model, const std::string& policy,
                        double seconds);

// The record's line of one unit: the JSON text, no line break in it.
struct UnitRecord {
  std::string command;  // write, merge or check
  std::string model;
  std::string unit;    // --unit; empty: none given
  std::string preset;  // the --in file; empty: the defaults
  std::string presetSha256;
  std::string policy;  // the --policy file; empty: none
  std::string policySha256;
  std::vector<std::string> settings;  // --set, as given
  std::string file;                   // the file written or checked
  std::string fileSha256, fileCrc32;
  std::uint64_t fileBytes = 0;
  std::string verdict;  // written, meets, fails, not checked, error
  std::string failed;   // the rules that do not hold, "RDP, WRP[0]"
};
std::string recordLine(const UnitRecord& record);

}  // namespace korvex::cli
