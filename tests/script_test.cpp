// The core for scripts' one entry (script/api.h), as the Python module and
// the npm package call it: the shared table's bytes, its answers for files
// and findings, and every malformed call answered with an error, never a
// crash. (Its answers against korvex-ob's are the modules' own tests.)
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "output/byte_sink.h"
#include "output/byte_source.h"
#include "script/api.h"
#include "tests/refusal_table.h"
#include "tests/test_util.h"

namespace korvex {
namespace {

using Json = nlohmann::json;

// Takes the call the way a module would: arguments go in as JSON text and the reply comes back
// parsed. Json::parse throws on a reply that is not JSON, so such a reply fails the test by
// itself.
Json answer(const std::string& function, const Json& arguments) {
  return Json::parse(script::call(function, arguments.dump()));
}

// Turns hex pairs into the list of numbers in which replies carry bytes: "AA BE" becomes [170,
// 190], so a whole block is compared with one ==.
Json bytesJson(const std::string& pairs) {
  Json list = Json::array();
  for (const std::uint8_t b : test::bytesOf(pairs)) list.push_back(b);
  return list;
}

// Each case goes from settings to bytes with encode, then from the same settings to a .bin and a
// .hex with write, and the .hex goes back through read. All of them must agree with the table's
// bytes.
TEST(Script, EncodesAndWritesEveryFamilyAsTheSharedTableSays) {
  std::ifstream in(KORVEX_FAMILY_CASES);
  ASSERT_TRUE(in) << KORVEX_FAMILY_CASES;
  const Json table = Json::parse(in);  // kept: the loop walks a member of it
  for (const auto& c : table["cases"]) {
    SCOPED_TRACE(c.dump());
    // Both groups of settings are optional. update() overwrites, so a name in both takes its value
    // from "typed".
    Json settings = Json::object();
    for (const char* kind : {"set", "typed"})
      if (c.contains(kind)) settings.update(c[kind]);
    const Json encoded = answer("encode", {{"model", c["model"]}, {"settings", settings}});
    // A refused case has no bytes to compare, so it ends here once the exit status and the words
    // are checked.
    if (c.value("korvexOb", "") == "refuses") {
      // The default 0 makes a reply without "exit" fail the comparison instead of throwing.
      EXPECT_EQ(encoded.value("exit", 0), 2);
      EXPECT_NE(encoded.value("error", "").find("is not a value of"), std::string::npos) << encoded;
      continue;
    }
    // ASSERT, not EXPECT: encoded is const, and operator[] on a const Json must not be given a key
    // that is absent.
    ASSERT_TRUE(encoded.contains("result")) << encoded;
    const Json want = bytesJson(c["bytes"].get<std::string>());
    EXPECT_EQ(encoded["result"]["bytes"], want);
    // Written as .bin it is the block; as .hex it reads back to the block.
    const Json bin = answer("write", {{"model", c["model"]}, {"settings", settings}, {"format", "bin"}});
    EXPECT_EQ(bin["result"]["data"], want);
    const Json hex = answer("write", {{"model", c["model"]}, {"settings", settings}, {"format", "hex"}});
    const Json read = answer("read", {{"model", c["model"]}, {"data", hex["result"]["data"]}, {"format", "hex"}});
    // The whole result is compared, so a finding, a note or an additional key fails it as well as
    // a wrong byte.
    EXPECT_EQ(read["result"], (Json{{"bytes", want}, {"findings", Json::array()}, {"notes", Json::array()}}));
  }
}

TEST(Script, MalformedCallsAreAnsweredWithAnErrorAndExitStatus2) {
  // The default block, well formed, is spliced into the rows for merge and checkPolicy so that the
  // other argument is the one at fault.
  const Json block = answer("encode", {{"model", "KVX-B20"}})["result"]["bytes"];
  // The arguments are raw text because several rows could not be built as a Json value. Rows
  // differ in how far they get: [1, 256] fails on the range of a byte, while [1, 2] passes that
  // and fails on the length of 16.
  const struct {
    const char* function;
    std::string arguments;
    const char* words;
  } cases[] = {
      {"encode", "not json", "the arguments: not valid JSON at line 1, column 2"},
      {"encode", R"({"model": "KVX-B20", "settings": {"RDP": NaN}})", "NaN is no JSON number"},
      {"encode", R"({"model": "KVX-B20", "settings": {"RDP": "\ud800"}})", "half of a surrogate pair"},
      {"encode", std::string(100, '[') + std::string(100, ']'), "nested deeper than 64 levels"},
      {"writ", "{}", "no function 'writ'; did you mean 'write'?"},
      {"encode", "[1, 2]", "a JSON object"},
      {"nope", "{}", "no function 'nope'"},
      {"show", "{}", "\"model\" is missing"},
      {"show", R"({"model": 7})", "a model's name"},
      {"show", R"({"model": "KVX-B20", "bytes": "AA"})", "must be bytes"},
      {"show", R"({"model": "KVX-B20", "bytes": [1, 256]})", "from 0 to 255"},
      {"show", R"({"model": "KVX-B20", "bytes": [1, -1]})", "from 0 to 255"},
      {"show", R"({"model": "KVX-B20", "bytes": [1, 2]})", "the 16 bytes"},
      {"write", R"({"model": "KVX-B20", "format": "srec"})", "\"bin\" or \"hex\""},
      {"encode", R"({"model": "KVX-B20", "settings": 5})", "an object of names and values"},
      {"encode", R"({"model": "KVX-B20", "settings": [5]})", "NAME=VALUE"},
      {"encode", R"({"model": "KVX-B20", "settings": {"RDP": 85}})", "must be a text"},
      {"encode", R"({"model": "KVX-B20", "acceptFindings": "yes", "bytes": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})",
       "\"acceptFindings\" must be true or false"},
      {"merge", R"({"model": "KVX-B20", "data": [58, 48], "bytes": )" + block.dump() + "}", "data"},
      {"checkPolicy", R"({"model": "KVX-B20", "policy": "{", "bytes": )" + block.dump() + "}", "not valid JSON"},
      {"schema", R"({"policy": true})", "needs the model"},
      // A byte of no character in a record is escaped in the answer.
      {"read", R"({"model": "KVX-B20", "format": "hex", "data": [58, 233, 48, 48, 48, 48, 48, 48, 48, 48, 48]})",
       "invalid hex digit '\\xE9' at column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.arguments);
    // Called directly rather than through answer(), which would dump the text as a JSON string and
    // so hide the malformed input.
    const Json got = Json::parse(script::call(c.function, c.arguments));
    EXPECT_FALSE(got.contains("result")) << got;
    EXPECT_EQ(got.value("exit", 0), 2) << got;
    EXPECT_NE(got.value("error", "").find(c.words), std::string::npos) << got;
  }
}

TEST(Script, AProductionFileKeepsItsFirmwareThroughReadAndMerge) {
  // Firmware at 0x08000000, a start record, and KVX-B20's default block.
  const std::string file =
      ":020000040800F2\n:0400000001020304F2\n:020000041FFFDC\n"
      ":100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\n:0400000508000101ED\n:00000001FF\n";
  Json data = Json::array();
  // Through unsigned char, because where char is signed a byte above 0x7F would become a negative
  // number, and bytes must be from 0 to 255.
  for (const char ch : file) data.push_back(static_cast<unsigned char>(ch));
  const Json read = answer("read", {{"model", "KVX-B20"}, {"data", data}, {"format", "hex"}});
  ASSERT_TRUE(read.contains("result")) << read;
  EXPECT_EQ(read["result"]["findings"], Json::array());
  EXPECT_EQ(read["result"]["notes"].size(), 1u);
  // Here settings are a list of NAME=VALUE texts, the other form besides an object of names and
  // values.
  const Json block = answer("encode", {{"model", "KVX-B20"}, {"settings", {"RDP=0x55"}}})["result"]["bytes"];
  const Json merged = answer("merge", {{"model", "KVX-B20"}, {"data", data}, {"bytes", block}});
  ASSERT_TRUE(merged.contains("result")) << merged;
  std::string text;
  for (const auto& b : merged["result"]["data"]) text.push_back(static_cast<char>(b.get<int>()));
  // Two things differ from the input: lines end in CR LF, and in the block byte 0 goes from AA to
  // 55 and byte 2, its complement, from 55 to AA. The swap leaves the sum of the record alone, so
  // its checksum stays 6C.
  EXPECT_EQ(text,
            ":020000040800F2\r\n:0400000001020304F2\r\n:020000041FFFDC\r\n"
            ":100E800055BEAA41FF0000FFFFFFFFFFFFFF00006C\r\n:0400000508000101ED\r\n:00000001FF\r\n");
}

// As a module whose bytes stay outside the core gives them: sources of a
// known size read in pieces, and merge's file handed out as it is made.
TEST(Script, BytesGivenInPiecesAndAFileHandedOutAsItIsMade) {
  // A .bin of 10 MiB: judged by its size, of which only the first piece is read.
  std::size_t handed = 0;
  // 10 << 20 is 10485760, the number in the finding below, and exactly 160 pieces of 65536 bytes.
  const std::size_t size = std::size_t{10} << 20;
  const std::string piece(1 << 16, '\0');
  const ByteSource large{[&](const BytePiece& take) {
                           for (std::size_t at = 0; at < size; at += piece.size()) {
                             handed += piece.size();
                             const Status s = take(piece);
                             // The reader has enough and asks for no more: the source ends well.
                             // Another failure is passed on as it is.
                             if (s.isStopped()) return Status::ok();
                             if (!s) return s;
                           }
                           return Status::ok();
                         },
                         true, size};
  // {"$bytes": 0} stands for the bytes of source 0 in the list handed over beside the JSON.
  const script::Reply read = script::callWithSources(
      "read", R"({"model": "KVX-B20", "data": {"$bytes": 0}, "format": "bin"})", {&large, 1}, {});
  const Json findings = Json::parse(read.json)["result"]["findings"];
  ASSERT_FALSE(findings.empty()) << read.json;
  EXPECT_EQ(findings[0], "the file holds 10485760 bytes; KVX-B20 option bytes are 16 bytes long");
  // One piece of 65536 was counted, so the reader stopped at its first take.
  EXPECT_EQ(handed, piece.size());

  // A production file in pieces of 5 bytes, merged into the caller's sink.
  const std::string file =
      ":020000040800F2\n:0400000001020304F2\n:020000041FFFDC\n"
      ":100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\n:0400000508000101ED\n:00000001FF\n";
  const std::vector<std::uint8_t> level1 = test::bytesOf("55 BE AA 41 FF 00 00 FF FF FF FF FF FF FF 00 00");
  const std::string block(level1.begin(), level1.end());
  // Pieces of 5 cut across records and line ends, so the reader must join them. The file has 128
  // bytes: 25 full pieces and a last one of 3, which substr shortens by itself.
  const ByteSource inPieces{[&](const BytePiece& take) {
                              for (std::size_t at = 0; at < file.size(); at += 5)
                                if (Status s = take(std::string_view(file).substr(at, 5)); !s) return s;
                              return Status::ok();
                            },
                            true, file.size()};
  // The order matters: "$bytes" 0 in the call is the file and 1 is the block.
  const ByteSource inputs[] = {inPieces, bytesInMemory(block)};
  StringSink sink;
  std::vector<std::pair<std::size_t, std::size_t>> opened;
  const script::Reply merged =
      script::callWithSources("merge", R"({"model": "KVX-B20", "data": {"$bytes": 0}, "bytes": {"$bytes": 1}})", inputs,
                              [&](std::size_t index, std::size_t expected) -> ByteSink& {
                                // Notes each request for a sink. The sink is returned by
                                // reference, so it has to outlive the call.
                                opened.emplace_back(index, expected);
                                return sink;
                              });
  EXPECT_EQ(Json::parse(merged.json), (Json{{"result", {{"data", {{"$bytes", 0}}}}}})) << merged.json;
  // One request, for output 0, with an expected size of 128 + 256 = 384. That is an estimate: the
  // text made is 134 bytes, the 128 plus a CR on each of 6 lines.
  EXPECT_EQ(opened, (std::vector<std::pair<std::size_t, std::size_t>>{{0, file.size() + 256}}));
  ASSERT_EQ(merged.outputs.size(), 1u);
  // The bytes went to the caller's sink, so the reply keeps an empty entry for this output.
  EXPECT_EQ(merged.outputs[0], "");
  EXPECT_EQ(sink.text,
            ":020000040800F2\r\n:0400000001020304F2\r\n:020000041FFFDC\r\n"
            ":100E800055BEAA41FF0000FFFFFFFFFFFFFF00006C\r\n:0400000508000101ED\r\n:00000001FF\r\n");
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// The shared table of refusals, through the scripts' entry: exit status 2
// and the table's words.
TEST(Script, RefusesWhatTheSharedTableRefuses) {
  test::ScratchDir scratch("korvex-script-");
  test::RefusalTable table;
  table.makeFiles(scratch.path());
  for (const auto& c : table.cases()) {
    // A case without a "script" part says nothing about this entry.
    if (!c.contains("script")) continue;
    SCOPED_TRACE(c["what"].get<std::string>());
    // A copy, because the table is const and the "@NAME" values are replaced in place.
    Json arguments = c["script"]["arguments"];
    for (auto& [key, value] : arguments.items()) {
      // Values at the top level that begin with "@" are replaced; numbers, lists and other texts
      // go in as the table has them.
      if (!value.is_string() || value.get<std::string>().rfind("@", 0) != 0) continue;
      const std::string bytes = test::RefusalTable::bytesOfFile(scratch.path(), value.get<std::string>());
      // "text" is passed as a string, other files as a list of bytes. dump() in answer() throws on
      // a string that is not UTF-8, so a file used for "text" must be UTF-8.
      if (key == "text") {
        value = bytes;
        continue;
      }
      value = Json::array();
      for (const char b : bytes) value.push_back(static_cast<unsigned char>(b));
    }
    const Json got = answer(c["script"]["function"].get<std::string>(), arguments);
    EXPECT_EQ(got.value("exit", 0), 2) << got;
    EXPECT_NE(got.value("error", "").find(c["script"]["says"].get<std::string>()), std::string::npos) << got;
  }
}

}  // namespace
}  // namespace korvex
