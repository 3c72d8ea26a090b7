/*
 * Answers one call: a function's name and its JSON arguments come in, and JSON text goes out
 * holding either a result or an error. The entry points at the end set `exchange` for the call and
 * hand over to answerOf, which parses the arguments, finds the function in the table and runs it.
 * Helpers deep in a function end the call by throwing a Refusal, so they must run beneath
 * answerOf. Large byte strings can travel beside the JSON, named by their index; sourceOf and
 * bytesJson hide that difference from the functions.
 */
#include "script/api.h"

#include <cstdint>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/changes.h"
#include "model/check.h"
#include "model/fields.h"
#include "model/text.h"
#include "ops/input.h"
#include "ops/json_text.h"
#include "ops/json_views.h"
#include "ops/option_data.h"
#include "ops/policy.h"
#include "ops/schema.h"
#include "ops/values.h"
#include "output/block_merge.h"
#include "output/byte_sink.h"
#include "output/convert.h"
#include "output/hex_image.h"
#include "output/intel_hex.h"
#include "output/sparse_image.h"

namespace korvex::script {
namespace {

using Json = nlohmann::ordered_json;

// A refusal, with korvex-ob's words; ends the call.
struct Refusal {
  // Goes out through printable in answerOf, so it may quote the caller's text as it came.
  std::string message;
};

[[noreturn]] void refuse(std::string message) { throw Refusal{std::move(message)}; }
// Turns a failed Status into a refusal, so the functions can call the library in a straight line.
void check(const Status& s) {
  if (!s) refuse(s.message());
}

// The reference points into `arguments` and lives as long as they do. A key given as null is
// present here, whereas has counts it as absent.
const Json& member(const Json& arguments, const char* key) {
  const auto it = arguments.find(key);
  if (it == arguments.end()) refuse(std::string("\"") + key + "\" is missing");
  return *it;
}
// Optional arguments are asked for through this, so a null from the caller means the same as
// leaving the key out.
bool has(const Json& arguments, const char* key) {
  const auto it = arguments.find(key);
  return it != arguments.end() && !it->is_null();
}

// A yes or no: absent (or null) is no.
bool flag(const Json& arguments, const char* key) {
  if (!has(arguments, key)) return false;
  const Json& value = member(arguments, key);
  // No other type is read as a yes or no: 1 and "true" are refused.
  if (!value.is_boolean()) refuse(std::string("\"") + key + "\" must be true or false");
  return value.get<bool>();
}

const McuEntry& modelOf(const Json& arguments) {
  const Json& name = member(arguments, "model");
  if (!name.is_string()) refuse("\"model\" must be a model's name, such as \"KVX-B20\"");
  // The entry is returned by reference, so it must be the catalogue's own and not a local copy.
  if (auto row = McuCatalogue::findByName(name.get<std::string>())) return McuCatalogue::entry(*row);
  refuse(McuCatalogue::unknownModel(name.get<std::string>()));
}

// The bytes of the call being answered: given beside its JSON, and made
// for its answer; none for a call whose bytes are JSON arrays.
struct Exchange {
  // All three members borrow from the entry point's caller or its reply, so they hold only while
  // that call runs.
  std::span<const ByteSource> inputs;
  std::vector<std::string>* outputs = nullptr;
  const OutputStream* stream = nullptr;
};
// One per thread: the Python module releases the GIL during a call, so two calls can run side by
// side, each with its own bytes.
thread_local Exchange exchange;

// An argument's bytes as a source of a known size: {"$bytes": N} for the
// Nth given beside the JSON, or a JSON array of numbers from 0 to 255 (kept
// in `held`).
ByteSource sourceOf(const Json& arguments, const char* key, std::string& held) {
  // `held` must stay alive as long as the source is read, so callers declare it in the same scope.
  const Json& given = member(arguments, key);
  if (given.is_object() && given.size() == 1 && given.contains("$bytes")) {
    const Json& index = given["$bytes"];
    // A negative or fractional index fails the type test. With two inputs given, 0 and 1 are
    // accepted and 2 is refused.
    if (!index.is_number_unsigned() || index.get<std::uint64_t>() >= exchange.inputs.size())
      refuse(std::string("\"") + key + "\" names bytes that were not given");
    return exchange.inputs[index.get<std::size_t>()];
  }
  if (!given.is_array()) refuse(std::string("\"") + key + "\" must be bytes");
  held.clear();
  held.reserve(given.size());
  for (const Json& b : given) {
    // The type is tested before the value is fetched, so -1 is refused and not converted to a huge
    // number.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 0xFF)
      refuse(std::string("\"") + key + "\" must hold numbers from 0 to 255");
    held.push_back(static_cast<char>(b.get<std::uint64_t>()));
  }
  return bytesInMemory(held);
}
// Bytes for the answer: beside it ({"$bytes": N}) when the caller takes
// bytes so, else a JSON array.
Json bytesJson(std::string data) {
  // `outputs` is set only by callWithSources; a plain call gets the array.
  if (exchange.outputs) {
    exchange.outputs->push_back(std::move(data));
    // The index is taken after the push: the first output is 0.
    return {{"$bytes", exchange.outputs->size() - 1}};
  }
  Json list = Json::array();
  // Through unsigned char, or the byte 0xFF would come out as -1 where char is signed.
  for (const char c : data) list.push_back(static_cast<unsigned char>(c));
  return list;
}
Json blockJson(const OptionByteImage& image) {
  // image.length decides how many bytes go out, not the size of the storage behind them.
  return bytesJson(std::string(reinterpret_cast<const char*>(image.bytes.data()), image.length));
}

// The model's block from `key`: exactly its length, read as korvex-ob
// reads a .bin file of it (its findings kept).
ops::LoadedImage blockOf(const Json& arguments, const McuEntry& m, const char* key = "bytes") {
  std::string held;
  const ByteSource given = sourceOf(arguments, key, held);
  // A source of unknown size counts as 0 bytes and is refused by the length test.
  const std::uint64_t size = given.size.value_or(0);
  const LayoutFamily& family = familyOf(m);
  if (size != family.length)
    refuse(std::string("\"") + key + "\" must hold the " + std::to_string(family.length) + " bytes of a " +
           std::string(m.name) + " block, not " + std::to_string(size));
  ops::LoadedImage loaded;
  // Findings do not end the call here, only a failed load does; each caller decides what findings
  // mean to it.
  check(ops::loadOptionData(given, FileFormat::Binary, key, m, loaded));
  return loaded;
}

// A file written is .bin or HEX; a file read may also be ELF firmware.
FileFormat formatOf(const Json& arguments, bool read = false) {
  // A format that is no text equals none of these names and ends in the same refusal as an unknown
  // one.
  const Json& format = member(arguments, "format");
  if (format == "bin") return FileFormat::Binary;
  if (format == "hex") return FileFormat::IntelHex;
  if (read && format == "elf") return FileFormat::Elf;
  refuse(read ? "\"format\" must be \"bin\", \"hex\" or \"elf\"" : "\"format\" must be \"bin\" or \"hex\"");
}

// The image a command builds on, judged as every input is (ops/input.h).
OptionByteImage startImage(const Json& arguments, const McuEntry& m) {
  OptionByteImage image;
  image.reset(m.family);
  // Without bytes the image is what reset makes for the family, and there is nothing to judge.
  if (!has(arguments, "bytes")) return image;
  const bool accept = flag(arguments, "acceptFindings");
  const ops::JudgedInput judged = ops::judgeInput(blockOf(arguments, m), m, ops::Use::Build, accept);
  if (!judged.refusal) return judged.image;
  const ops::InputRefusal& r = *judged.refusal;
  // This kind has a text of its own that names the byte; the others list their findings below.
  if (r.kind == ops::InputRefusal::Kind::Level2) refuse(ops::level2Text("bytes", r.byte));
  // Two findings A and B read "bytes: 2 findings; A; B. Mend the block, ...".
  std::string all;
  for (const std::string& f : r.findings) all += "; " + f;
  refuse("bytes: " + std::to_string(r.findings.size()) + (r.findings.size() == 1 ? " finding" : " findings") + all +
         ". Mend the block, or accept the findings to build on it as it is");
}

// Both shapes end as "NAME=VALUE" texts in the order given: {"X": "1"} and ["X=1"] give the same
// list. The texts are not split or looked up here; applySettings judges names, values and repeats.
std::vector<std::string> settingsOf(const Json& arguments) {
  std::vector<std::string> settings;
  if (!has(arguments, "settings")) return settings;
  const Json& given = member(arguments, "settings");
  if (given.is_object()) {
    for (const auto& [name, value] : given.items()) {
      // A number is refused too: the value 1 must be given as "1".
      if (!value.is_string()) refuse("the value of " + name + " must be a text, as --set takes it");
      settings.push_back(name + "=" + value.get<std::string>());
    }
  } else if (given.is_array()) {
    for (const Json& s : given) {
      if (!s.is_string()) refuse("\"settings\" must hold \"NAME=VALUE\" texts");
      settings.push_back(s.get<std::string>());
    }
  } else {
    refuse("\"settings\" must be an object of names and values, or a list of \"NAME=VALUE\" texts");
  }
  return settings;
}

// As korvex-ob write encodes: each setting once, then the complements.
OptionByteImage encode(const Json& arguments, const McuEntry& m) {
  // The starting block is judged before any setting is looked at, so its refusal is the one
  // reported when both are at fault.
  OptionByteImage image = startImage(arguments, m);
  // Works on `image` in place. A refusal throws before the image is returned, so a half-changed
  // one does not get out.
  if (const std::optional<ops::SettingRefusal> r = ops::applySettings(familyOf(m), image, settingsOf(arguments)))
    refuse(r->kind == ops::SettingRefusal::Kind::Bad ? r->message
                                                     : "the settings give " + r->field + " twice ('" + r->first +
                                                           "' and '" + r->second + "'); give each field once");
  return image;
}

Json fileOf(const OptionByteImage& image, FileFormat format) {
  if (format == FileFormat::Binary) return blockJson(image);
  // Gives nothing when the block does not fit below the top of the 32-bit address space; the .bin
  // above has no addresses and skips this.
  const std::optional<std::string> hex = encodeIntelHex(image.block(), image.base);
  if (!hex) refuse("the block would run past address 0xFFFFFFFF");
  return bytesJson(std::move(*hex));
}

Json read(const Json& arguments) {
  const McuEntry& m = modelOf(arguments);
  std::string held;
  const ByteSource data = sourceOf(arguments, "data", held);
  ops::LoadedImage loaded;
  // The one place where "elf" passes as a format, as formatOf is told that the file is being read.
  check(ops::loadOptionData(data, formatOf(arguments, true), "data", m, loaded));
  return {{"bytes", blockJson(loaded.image)}, {"findings", ops::findingsOf(loaded, m)}, {"notes", loaded.notes}};
}

// merge --replace: every byte of the HEX file outside the block, its start
// records, and the block, by the one rule of block_merge.h; the file goes
// out as it is made when the caller takes it so.
Json merge(const Json& arguments) {
  const McuEntry& m = modelOf(arguments);
  // The block is settled before the file is looked at. Without "bytes" the block merged is the one
  // reset makes.
  const OptionByteImage block = startImage(arguments, m);
  std::string held;
  const ByteSource data = sourceOf(arguments, "data", held);
  // The merged file is about as large as the one given.
  const std::size_t expected = static_cast<std::size_t>(data.size.value_or(0)) + 256;
  // The place the merged file will have among the outputs, fixed before the stream is opened
  // because the stream is told it.
  const std::size_t index = exchange.outputs ? exchange.outputs->size() : 0;
  // Streaming needs both a place for outputs and a stream that can be called. callWithBytes passes
  // an empty stream, so its file gathers in `kept`.
  ByteSink* streamed =
      exchange.outputs && exchange.stream && *exchange.stream ? &(*exchange.stream)(index, expected) : nullptr;
  // Nothing is reserved when streaming, as `kept` then stays empty.
  StringSink kept(streamed ? 0 : expected);
  std::optional<BlockMergeRefusal> refusal;
  check(mergeBlockIntoHex(
      data, "data", familyOf(m), m.name, block.block(), BlockMerge::Replace, refusal,
      [&](const std::function<Status(ByteSink&)>& write) { return write(streamed ? *streamed : kept); }));
  if (!streamed) return {{"data", bytesJson(std::move(kept.text))}};
  // An empty string holds the place of the streamed file, so `index` names an existing output and
  // a later one would get the next number.
  exchange.outputs->emplace_back();
  return {{"data", {{"$bytes", index}}}};
}

Json changes(const Json& arguments, const char* baseKey, const char* imageKey, bool consequences) {
  const McuEntry& m = modelOf(arguments);
  OptionByteImage base;
  base.reset(m.family);
  // Without a base the comparison is against the block that reset makes, for diff's "a" as well.
  if (has(arguments, baseKey)) base = blockOf(arguments, m, baseKey).image;
  const OptionByteImage image = blockOf(arguments, m, imageKey).image;
  Changes found = changesBetween(familyOf(m), base, image);
  if (!consequences) {
    // The same comparison serves both functions; diff drops the consequences and keeps the changes
    // themselves.
    for (FieldChange& c : found.fields) c.consequence.clear();
    for (ByteChange& b : found.otherBytes) b.consequence.clear();
  }
  return ops::changesJson(found, base, image);
}

Json checkPolicy(const Json& arguments) {
  const McuEntry& m = modelOf(arguments);
  const Json& given = member(arguments, "policy");
  // A policy given as JSON is written out as text, so both forms pass through the same parser.
  const std::string text = given.is_string() ? given.get<std::string>() : given.dump(2);
  ops::Policy policy;
  check(ops::parsePolicy(text, "policy", m, policy));
  // Read after the policy, so a fault in the policy is reported before one in the block.
  const ops::LoadedImage loaded = blockOf(arguments, m);
  const ops::PolicyReport report = ops::policyReport(policy, loaded.image, ops::findingsOf(loaded, m));
  return {{"meets", report.failed == 0}, {"failed", report.failed}, {"lines", report.lines}};
}

Json schema(const Json& arguments) {
  const bool policy = flag(arguments, "policy");
  // A preset's schema can cover all models at once, but a policy's cannot, so the model is
  // required only here.
  if (policy && !has(arguments, "model")) refuse("a policy's schema needs the model whose policy it describes");
  if (policy) return ops::policySchema(modelOf(arguments));
  return has(arguments, "model") ? ops::presetSchema(modelOf(arguments)) : ops::presetSchemaOfAll();
}

Json models(const Json&) { return ops::modelsJson(); }

Json show(const Json& arguments) {
  const McuEntry& m = modelOf(arguments);
  OptionByteImage image;
  image.reset(m.family);
  // The block is shown whatever its findings; startImage, which may refuse them, is not used here.
  if (has(arguments, "bytes")) image = blockOf(arguments, m).image;
  return ops::imageJson(m, image);
}

Json check(const Json& arguments) {
  const McuEntry& m = modelOf(arguments);
  // Findings are the answer here and not a refusal: a block with faults still gives a result.
  return {{"findings", ops::findingsOf(blockOf(arguments, m), m)}};
}

Json encodeBlock(const Json& arguments) { return {{"bytes", blockJson(encode(arguments, modelOf(arguments)))}}; }

Json write(const Json& arguments) {
  const McuEntry& m = modelOf(arguments);
  // Settled before encoding, so an unknown format is refused before any setting is applied.
  const FileFormat format = formatOf(arguments);
  return {{"data", fileOf(encode(arguments, m), format)}};
}

Json preset(const Json& arguments) {
  const McuEntry& m = modelOf(arguments);
  const Json& text = member(arguments, "text");
  // Unlike a policy, a preset must come as text; an object is refused.
  if (!text.is_string()) refuse("\"text\" must be the preset's JSON text");
  ops::LoadedImage loaded;
  check(ops::parseJsonConfiguration(text.get<std::string>(), "preset", m, loaded));
  return {{"bytes", blockJson(loaded.image)},
          {"findings", ops::findingsOf(loaded, m)},
          {"disagreements", loaded.disagreements}};
}

Json changesOf(const Json& arguments) { return changes(arguments, "base", "bytes", true); }
Json diff(const Json& arguments) { return changes(arguments, "a", "b", false); }

// The function table: name, what it does (api.h says what each takes).
struct Function {
  const char* name;
  Json (*run)(const Json& arguments);
};
// Two functions are called check; the type of `run` picks the one taking arguments. A new function
// needs its row here to be callable, and the suggestions below then include it.
constexpr Function kFunctions[] = {
    {"models", models},     {"show", show}, {"check", check},   {"encode", encodeBlock},
    {"write", write},       {"read", read}, {"preset", preset}, {"merge", merge},
    {"changes", changesOf}, {"diff", diff}, {"schema", schema}, {"checkPolicy", checkPolicy},
};

Json answer(std::string_view function, const Json& arguments) {
  for (const Function& f : kFunctions)
    if (function == f.name) return f.run(arguments);
  // The names are gathered only once the search has failed, to suggest one close to what was
  // given.
  std::vector<std::string_view> names;
  for (const Function& f : kFunctions) names.push_back(f.name);
  refuse("no function '" + printable(std::string(function)) + "'" + ops::didYouMean(function, names));
}

// The one edge: every refusal, and anything else that went wrong, becomes
// an answer; nothing is thrown to the caller (a module, WebAssembly). Text
// that is not UTF-8 (a file name, a line of a file) is escaped, never an
// abort.
std::string answerOf(std::string_view function, std::string_view arguments) {
  // Replacing bad UTF-8 keeps dump from throwing. That matters because the handlers below also use
  // this, outside the reach of their own try.
  const auto reply = [](const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); };
  // "error" must stay the first key and the text compact, as callWithSources knows a refusal by
  // its opening characters.
  const auto refusal = [&](const std::string& message) { return reply({{"error", printable(message)}, {"exit", 2}}); };
  // Refusal is no std::exception and needs its own handler. The JSON and memory errors are, so
  // theirs must stand before the general one to be reached.
  try {
    Json parsed;
    if (Status s = ops::parseJsonText(arguments, "the arguments", parsed, SIZE_MAX); !s) return refusal(s.message());
    if (!parsed.is_object()) return refusal("the arguments must be a JSON object");
    // The answer is also turned into text inside the try, so running out of memory there still
    // ends as a refusal.
    return reply({{"result", answer(function, parsed)}});
  } catch (const Refusal& r) {
    return refusal(r.message);
  } catch (const nlohmann::json::exception& e) {
    return refusal(std::string("an argument has the wrong type: ") + e.what());
  } catch (const std::bad_alloc&) {
    return refusal("out of memory");
  } catch (const std::exception& e) {
    return refusal(std::string("the core failed: ") + e.what());
  }
}

}  // namespace

std::string call(std::string_view function, std::string_view arguments) {
  // Clears what the thread may hold, so results come as JSON arrays and an argument naming
  // "$bytes" is refused.
  exchange = {};
  return answerOf(function, arguments);
}

Reply callWithBytes(std::string_view function, std::string_view arguments, std::span<const std::string_view> inputs) {
  std::vector<ByteSource> sources;
  sources.reserve(inputs.size());
  // The views must outlast the call; the Python module keeps its buffers open until the reply is
  // made.
  for (const std::string_view bytes : inputs) sources.push_back(bytesInMemory(bytes));
  return callWithSources(function, arguments, sources, {});
}

Reply callWithSources(std::string_view function, std::string_view arguments, std::span<const ByteSource> inputs,
                      const OutputStream& stream) {
  Reply reply;
  // Points into the local `reply`, so bytesJson and merge fill its outputs directly.
  exchange = {inputs, &reply.outputs, &stream};
  reply.json = answerOf(function, arguments);
  // Cleared before returning, or the thread would keep pointers to a reply and inputs that are
  // gone.
  exchange = {};
  // A refusal made after some bytes were made keeps none of them.
  if (reply.json.rfind("{\"error\"", 0) == 0) reply.outputs.clear();
  return reply;
}

}  // namespace korvex::script
