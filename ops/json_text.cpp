#include "ops/json_text.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "model/text.h"

namespace korvex::ops {
namespace {

// " at line L, column C" of the byte at `offset` (0-based), as a reader
// counts: the first character of a line is column 1.
std::string placeOf(std::string_view text, std::size_t offset) {
  const std::size_t end = std::min(offset, text.size());
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + end, '\n'));
  const std::size_t lineStart = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
  const std::size_t column = 1 + offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1);
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Builds the value as it is read, in one pass: a stack of the containers
// open, the keys of each object so far, and the first fault.
template <typename Json>
class Reader : public nlohmann::json_sax<Json> {  // NOLINT(bugprone-exception-escape): the parser's own base

  using Base = nlohmann::json_sax<Json>;
  using number_integer_t = typename Base::number_integer_t;
  using number_unsigned_t = typename Base::number_unsigned_t;
  using number_float_t = typename Base::number_float_t;
  using string_t = typename Base::string_t;
  using binary_t = typename Base::binary_t;

 public:
  Json root;
  std::string fault;                   // empty: none
  std::optional<std::size_t> faultAt;  // the parser's count of bytes read at the fault

  bool null() override { return add(nullptr); }
  bool boolean(bool v) override { return add(v); }
  bool number_integer(number_integer_t v) override { return add(v); }
  bool number_unsigned(number_unsigned_t v) override { return add(v); }
  bool number_float(number_float_t v, const string_t&) override { return add(v); }
  bool string(string_t& v) override { return add(std::move(v)); }
  bool binary(binary_t&) override { return true; }  // text JSON has none
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& key) override {
    Open& top = open_.back();
    if (!top.keys.insert(key).second) {
      fault = "the key \"" + printable(key) + "\" is given twice in one object";
      return false;
    }
    top.key = std::move(key);
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    // The parser's words after its own prefix and place.
    std::string what = e.what();
    if (const std::size_t bracket = what.find("] "); bracket != std::string::npos) what.erase(0, bracket + 2);
    if (what.rfind("parse error", 0) == 0)
      if (const std::size_t colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
    fault = what;
    faultAt = position;
    return false;
  }

 private:
  struct Open {
    Json* value;
    std::unordered_set<std::string> keys;
    std::string key;
  };
  Json* place(Json&& v) {
    if (open_.empty()) return &(root = std::move(v));
    Json& top = *open_.back().value;
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    return &(top[open_.back().key] = std::move(v));
  }
  bool add(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& v) {
    if (open_.size() >= kMaxJsonDepth) {
      fault = "it is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    open_.push_back({place(std::move(v)), {}, {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  std::vector<Open> open_;
};

template <typename Json>
Status parseAny(std::string_view text, const std::string& name, Json& json, std::size_t maxBytes) {
  if (text.size() > maxBytes) return Status::invalidInput(name + ": the text holds more than 1 MiB, which is refused");
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    return Status::invalidInput(name + ": not valid JSON" + placeOf(text, nul) +
                                ": a NUL byte; JSON is text, and nothing may follow its value");
  Reader<Json> reader;
  Json::sax_parse(text, &reader);
  if (!reader.fault.empty()) {
    if (!reader.faultAt) return Status::invalidInput(name + ": " + reader.fault);
    // The parser counts the byte it stopped at; the place is of that byte.
    const std::size_t at = *reader.faultAt == 0 ? 0 : *reader.faultAt - 1;
    // Two faults that writers of JSON make, said in words: a number JSON
    // does not have, and half of a surrogate pair in a text.
    std::string what = printable(reader.fault);
    const std::size_t word = text.find_last_of(" \t\r\n:,[", at) + 1;
    for (const std::string_view special : {"NaN", "Infinity", "-Infinity"})
      if (text.substr(word).starts_with(special))
        what = std::string(special) + " is no JSON number; give a number or a text instead";
    if (reader.fault.find("surrogate") != std::string::npos)
      what = "a text holds half of a surrogate pair (a lone \\uD800-\\uDFFF), which is no character";
    return Status::invalidInput(name + ": not valid JSON" + placeOf(text, at) + ": " + what);
  }
  json = std::move(reader.root);
  return Status::ok();
}

}  // namespace

Status parseJsonText(std::string_view text, const std::string& name, nlohmann::json& json, std::size_t maxBytes) {
  return parseAny(text, name, json, maxBytes);
}
Status parseJsonText(std::string_view text, const std::string& name, nlohmann::ordered_json& json,
                     std::size_t maxBytes) {
  return parseAny(text, name, json, maxBytes);
}

std::string placeOfKey(std::string_view text, const std::string& key) {
  const std::string quoted = nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (std::size_t at = text.find(quoted); at != std::string_view::npos; at = text.find(quoted, at + 1)) {
    std::size_t after = at + quoted.size();
    while (after < text.size() && std::string_view(" \t\r\n").find(text[after]) != std::string_view::npos) ++after;
    if (after >= text.size() || text[after] != ':') continue;
    const std::string place = placeOf(text, at);  // " at line L, column C"
    return " (" + place.substr(4) + ")";
  }
  return {};
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

std::string didYouMean(std::string_view word, std::initializer_list<std::string_view> known) {
  return didYouMean<std::initializer_list<std::string_view>>(word, known);
}

std::string unknownKeyText(std::string_view text, const std::string& key, const std::string& what,
                           std::initializer_list<std::string_view> known) {
  std::string list;
  std::size_t i = 0;
  for (const std::string_view k : known)
    list += (i++ == 0 ? "" : i == known.size() ? " and " : ", ") + ("\"" + std::string(k) + "\"");
  return "unknown key \"" + printable(key) + "\"" + placeOfKey(text, key) + "; " + what + " holds " + list +
         didYouMean(key, known);
}

}  // namespace korvex::ops
