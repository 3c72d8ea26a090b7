/*
 * Builds the text and JSON in which checks and production steps are reported; the functions return
 * their result and leave writing it to the caller. checkedFileJson takes its wording from
 * verdictText, while junitReport switches on the same verdicts to count files and choose elements.
 * The XML is joined from plain strings, so outside text has to pass through xml(), whereas the
 * JSON library does its own escaping. junitReport and recordLine read the clock when called, so
 * equal input can give different output.
 */
#include "cli/reports.h"

#include <chrono>
#include <cstdio>

#include "korvex_version.h"

namespace korvex::cli {
namespace {

using Json = nlohmann::ordered_json;

// Text in XML, as character data or an attribute's value. Characters XML
// 1.0 cannot hold (controls other than tab and line breaks) are left out.
std::string xml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\n':
        // Written as a character reference, because an XML parser turns a raw line break or tab in
        // an attribute value into a space.
        out += "&#10;";
        break;
      case '\t':
        out += "&#9;";
        break;
      default:
        // The cast keeps UTF-8 text whole: where char is signed, bytes from 0x80 up are negative
        // and would be dropped as controls.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\r') out += c;
    }
  }
  return out;
}

// Now, in UTC, as ISO 8601 to the second: "2027-01-03T14:30:00Z".
std::string utcNow() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  // The time of day is what remains after whole days are taken off: 52200 seconds past midnight
  // becomes 14:30:00.
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// Keeps the key in the record with a null value, so that "not given" differs from an empty string.
Json orNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

}  // namespace

const char* verdictText(CheckedFile::Verdict verdict) {
  switch (verdict) {
    case CheckedFile::Verdict::Meets:
      return "meets";
    case CheckedFile::Verdict::Fails:
      return "fails";
    case CheckedFile::Verdict::NotChecked:
      return "not checked";
    // Leaves the switch for the shared return below, which also covers a value outside the enum.
    case CheckedFile::Verdict::Error:
      break;
  }
  return "error";
}

Json checkedFileJson(const CheckedFile& checked) {
  Json json{{"file", checked.file}, {"verdict", verdictText(checked.verdict)}};
  if (!checked.message.empty()) json["message"] = checked.message;
  // Created as arrays, so a file without results gives [] and not null for both keys.
  Json rules = Json::array(), failed = Json::array();
  for (const ops::RuleResult& r : checked.report.results) {
    Json rule{{"rule", r.rule}, {"holds", r.holds}};
    // The "valid" rule is reported without a held value or an allowed set; its text line still
    // follows.
    if (r.rule != "valid") {
      rule["value"] = r.held;
      rule["allowed"] = r.allowed;
    }
    rule["text"] = r.line;
    rules.push_back(std::move(rule));
    if (!r.holds) failed.push_back(r.rule);
  }
  json["failed"] = std::move(failed);
  json["rules"] = std::move(rules);
  return json;
}

std::string junitReport(const std::vector<CheckedFile>& files, const std::string& model, const std::string& policy,
                        double seconds) {
  std::size_t failures = 0, errors = 0;
  for (const CheckedFile& f : files) {
    // Counts files, not rules: a file failing three rules gets three failure elements below but
    // adds one here. A file that was not checked counts as a failure, too.
    if (f.verdict == CheckedFile::Verdict::Fails || f.verdict == CheckedFile::Verdict::NotChecked) ++failures;
    if (f.verdict == CheckedFile::Verdict::Error) ++errors;
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", seconds);
  // The same attributes serve the outer and the inner element, as there is only one suite. The
  // time has three decimals: 1.23456 seconds gives "1.235".
  const std::string counts = " tests=\"" + std::to_string(files.size()) + "\" failures=\"" + std::to_string(failures) +
                             "\" errors=\"" + std::to_string(errors) + "\" skipped=\"0\" time=\"" + time + "\"";
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"korvex-ob check\"" + counts +
                    ">\n  <testsuite name=\"" + xml(policy) + "\"" + counts + " timestamp=\"" + utcNow() + "\">\n";
  for (const CheckedFile& f : files) {
    out += "    <testcase classname=\"korvex-ob.check." + xml(model) + "\" name=\"" + xml(f.file) + "\" file=\"" +
           xml(f.file) + "\" time=\"0\">\n";
    switch (f.verdict) {
      case CheckedFile::Verdict::Meets:
        break;
      case CheckedFile::Verdict::Fails:
        // The elements come from the report while the counts come from the verdict, so the caller
        // must keep the two in agreement.
        for (const ops::RuleResult& r : f.report.results)
          if (!r.holds)
            out += "      <failure type=\"" + xml(r.rule) + "\" message=\"" + xml(r.line) + "\">" + xml(r.line) +
                   "</failure>\n";
        break;
      case CheckedFile::Verdict::NotChecked:
        out += "      <failure type=\"no block\" message=\"" + xml(f.message) + "\">" + xml(f.message) + "</failure>\n";
        break;
      case CheckedFile::Verdict::Error:
        out += "      <error type=\"unreadable\" message=\"" + xml(f.message) + "\">" + xml(f.message) + "</error>\n";
        break;
    }
    out += "    </testcase>\n";
  }
  return out + "  </testsuite>\n</testsuites>\n";
}

std::string recordLine(const UnitRecord& r) {
  // The presence of a file's hash decides whether its size is given: with no hash "bytes" is null,
  // so a 0 there means a hashed file recorded as empty. Preset and policy become null as a whole
  // when their name is empty.
  const Json json{{"record", 1},
                  {"time", utcNow()},
                  {"korvexOb", KORVEX_BUILD_VERSION},
                  {"command", r.command},
                  {"model", r.model},
                  {"unit", orNull(r.unit)},
                  {"preset", r.preset.empty() ? Json() : Json{{"file", r.preset}, {"sha256", r.presetSha256}}},
                  {"policy", r.policy.empty() ? Json() : Json{{"file", r.policy}, {"sha256", r.policySha256}}},
                  {"settings", r.settings},
                  {"file",
                   {{"name", r.file},
                    {"bytes", r.fileSha256.empty() ? Json() : Json(r.fileBytes)},
                    {"sha256", orNull(r.fileSha256)},
                    {"crc32", orNull(r.fileCrc32)}}},
                  {"verdict", r.verdict},
                  {"failed", orNull(r.failed)}};
  // Indent -1 puts everything on one line, and line breaks inside strings are escaped as \n.
  // Invalid UTF-8, possible in a file name, is replaced by U+FFFD; the default handler would
  // throw. No newline is added at the end.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace korvex::cli
