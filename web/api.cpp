// The web page's way into the core: a few C functions that take and give
// JSON, so that no layout, table or rule is written again in JavaScript.
//
// Every function returns a JSON text that stays valid until the next call.
// Two kinds of "no" are kept apart: a request the page got wrong (a fault in
// the page) answers {"fault": "..."}; a file that cannot be read or does not
// fit, or a Save that cannot be made, answers {"error": "..."} with the text
// the desktop app shows, for the person using the page.
//
//   kvx_models()                 {"caption", "models": [{"name", "family"}], "defaultRow",
//                                 "saveTypes": [{"label", "value"}], "document",
//                                 "labels": {"model", "save"}, "build": the build's id}
//   kvx_build({row, bytes?})     the model's grid: from `bytes` (its block, as
//                                a file holds it) or from the defaults; with
//                                the "document" a model change shows
//   kvx_encode({row, bytes, values, initial?})
//                                Save's encoding: the value texts (grid order)
//                                written over `bytes`, complements anew; with
//                                `initial` (the texts the grid was built with)
//                                also "marks": {rows, groups} drawn bold;
//                                "changes": what they change against the
//                                defaults (changesSummary), "" for nothing
//   kvx_save({row, bytes, values, type: "bin"|"hex", name, production?, how?})
//                                the file Save downloads: its name as the
//                                browser keeps it (downloadName), its bytes and
//                                the "document" shown after it. With
//                                "production": {name, firmware} (the file the
//                                grid shows holds firmware) and Save's name that
//                                file's: {question: {text, keep, only, cancel}},
//                                the app's question; then with "how":
//                                "optionBytesOnly" the option bytes under a
//                                name of their own (optionBytesOnlyName)
//   kvx_save_into(data, size, {row, bytes, values, type: "hex", name, production})
//                                "Keep the firmware": the production file
//                                (its text at `data`) with the new block in it:
//                                {name, document, lines, address, size}, the
//                                file in the module's memory
//
// A "document" is the caption and what Save proposes, as the app has them:
// {caption, name, type: "bin"|"hex", unnamed: {bin, hex}: the name a Save
// with no name downloads under, per type}.
//   kvx_retype({name, type})     {name}: the File name box's text once the
//                                type is changed (nameForType)
//   kvx_typed({row, field, text})
//                                {} when the text typed into the row at
//                                `field` (grid order) is taken; else {error}
//                                with the app's words (typedTextProblem)
//   kvx_open_begin({name})       an Open in pieces: {format, read} (a .bin is
//                                judged by its size: `read` is how many of its
//                                first bytes to feed; null for a HEX file: all)
//   kvx_open_feed(data, size)    the next piece of the file; {} or {error}
//   kvx_open_end({row, followFile, size})
//                                the file (of `size` bytes) opened as the
//                                desktop app opens a file, with its "document"
//                                and "firmware": its bytes outside the block
//   kvx_dropped({names})         {} for one dropped file; else why nothing opens
//   kvx_unreadable({name, reason, folder?})
//                                {error}: the message for a file the browser
//                                could not read, or a folder
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex_version.h"
#include "model/catalogue.h"
#include "model/check.h"
#include "model/fields.h"
#include "model/image.h"
#include "model/text.h"
#include "output/app_texts.h"
#include "output/block_merge.h"
#include "output/byte_sink.h"
#include "output/intel_hex.h"
#include "output/option_reader.h"
#include "output/save.h"

namespace korvex::web {
namespace {

using Json = nlohmann::ordered_json;

// What a request holds, read without exceptions (the module is built
// without them): a missing or mistyped member is a fault of the request.
struct Request {
  Json json;
  std::string fault;

  explicit Request(const char* text) : json(Json::parse(text ? text : "", nullptr, false)) {
    if (!json.is_object()) fault = "the request is not a JSON object";
  }

  const Json* member(const char* key, bool (Json::*isType)() const noexcept) {
    if (!fault.empty()) return nullptr;
    const auto it = json.find(key);
    if (it == json.end() || !((*it).*isType)()) {
      fault = std::string("the request lacks a valid \"") + key + "\"";
      return nullptr;
    }
    return &*it;
  }

  std::optional<std::size_t> row() {
    const Json* value = member("row", &Json::is_number_unsigned);
    if (!value) return std::nullopt;
    const auto row = value->get<std::uint64_t>();
    if (row >= McuCatalogue::size()) {
      fault = "there is no model at row " + std::to_string(row);
      return std::nullopt;
    }
    return static_cast<std::size_t>(row);
  }

  std::string text(const char* key) {
    const Json* value = member(key, &Json::is_string);
    return value ? value->get<std::string>() : std::string();
  }

  // The family's block: exactly `length` numbers of 0 to 255.
  std::optional<OptionByteImage> image(const LayoutFamily& family) {
    const Json* bytes = member("bytes", &Json::is_array);
    if (!bytes) return std::nullopt;
    OptionByteImage image;
    image.reset(family.code);
    if (bytes->size() != family.length) {
      fault = "\"bytes\" must hold " + std::to_string(family.length) + " bytes";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < family.length; ++i) {
      const Json& b = (*bytes)[i];
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 0xFF) {
        fault = "\"bytes\" must hold numbers from 0 to 255";
        return std::nullopt;
      }
      image.bytes[i] = static_cast<std::uint8_t>(b.get<std::uint64_t>());
    }
    return image;
  }

  // Save's encoding: the value texts written over the block; nullopt with
  // `fault` set when the request lacks either.
  std::optional<OptionByteImage> edited(const LayoutFamily& family) {
    std::optional<OptionByteImage> block = image(family);
    const std::vector<std::string> texts = values(family);
    if (!fault.empty()) return std::nullopt;
    writeBack(family, *block, texts);
    return block;
  }

  // The value texts in grid order, one per field of the family, from the
  // member `key` ("values", or "initial": the texts the grid was built with).
  std::vector<std::string> values(const LayoutFamily& family, const std::string& key = "values") {
    std::vector<std::string> texts;
    const Json* values = member(key.c_str(), &Json::is_array);
    if (!values) return texts;
    for (const Json& v : *values) {
      if (!v.is_string()) {
        fault = "\"" + key + "\" must hold texts";
        return {};
      }
      texts.push_back(v.get<std::string>());
    }
    if (texts.size() != familyRows(family).fields.size())
      fault = "\"" + key + "\" must hold " + std::to_string(familyRows(family).fields.size()) + " texts";
    return texts;
  }
};

std::string reply;

// The build's id, written over the sixteen characters after the mark once
// the core is linked (web/make_page.mjs), so that the page can tell its own
// core from another build's. Read through a volatile pointer: the bytes
// change after compiling.
char buildIdMark[] = "korvex-build-id:0000000000000000";
std::string buildId() {
  constexpr std::size_t prefix = sizeof("korvex-build-id:") - 1;
  const volatile char* at = buildIdMark + prefix;
  std::string id;
  for (std::size_t i = 0; i + prefix < sizeof(buildIdMark) - 1; ++i) id.push_back(at[i]);
  return id;
}

const char* answer(const Json& json) {
  reply = json.dump();
  return reply.c_str();
}

// What the person is told: the file or the Save they asked for cannot be.
const char* failure(const std::string& message) { return answer(Json{{"error", message}}); }

// The page asked wrongly: a fault in the page, never shown as a refusal.
const char* fault(const std::string& message) { return answer(Json{{"fault", message}}); }

const LayoutFamily& familyAt(std::size_t row) { return *findFamily(McuCatalogue::entry(row).family); }

Json byteArray(std::span<const std::uint8_t> bytes) {
  return Json(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// The image and what the grid shows of it.
// `unnamed`: per type, the name a Save with an empty name box downloads
// under (the box's placeholder).
Json unnamedJson(std::size_t row) {
  Json unnamed = Json::object();
  for (const SaveTypeText& t : kSaveTypes)
    unnamed[std::string(t.extension)] = downloadName("", t.type, McuCatalogue::entry(row).name).name;
  return unnamed;
}

Json documentJson(const DocumentShown& shown, std::size_t row) {
  return {{"caption", shown.caption},
          {"name", shown.name},
          {"type", saveTypeText(shown.type).extension},
          {"unnamed", unnamedJson(row)}};
}

Json gridJson(std::size_t row, const OptionByteImage& image) {
  const McuEntry& model = McuCatalogue::entry(row);
  const LayoutFamily& family = familyAt(row);
  Json groups = Json::array();
  for (const FieldGroup& group : build(family, image)) {
    Json fields = Json::array();
    for (const Field& f : group.fields)
      fields.push_back({{"name", f.name},
                        {"value", f.value},
                        {"options", f.options},
                        {"freeEdit", f.freeEdit},
                        {"initial", markedFrom(f)},
                        {"description", f.description}});
    groups.push_back({{"title", group.title}, {"fields", std::move(fields)}});
  }
  return {{"row", row},
          {"model", model.name},
          {"family", familyText(model.family)},
          {"base", hex32(image.base)},
          {"length", image.length},
          {"bytes", byteArray(image.block())},
          {"lines", addressedBytes(image)},
          {"groups", std::move(groups)}};
}

// An Open fed in pieces (a file the browser hands over in slices): a HEX
// file through the core's streaming reader, a .bin's first bytes.
struct PendingOpen {
  std::string name;
  OptionFileContents contents;
  std::unique_ptr<OptionHexReader> hex;  // none for a .bin
  std::string head;

  PendingOpen(std::string n, FileFormat format) : name(std::move(n)) {
    if (format == FileFormat::IntelHex) hex = std::make_unique<OptionHexReader>(name, contents);
  }
  PendingOpen(PendingOpen&&) = delete;

  Status feed(std::string_view piece) {
    if (hex) return hex->feed(piece);
    if (head.size() < kMaxOptionBinary) head.append(piece.substr(0, kMaxOptionBinary - head.size()));
    return Status::ok();
  }
  // `size`: the whole file's, of which a .bin's first bytes were fed.
  Status finish(std::uint64_t size) {
    if (hex) return hex->finish();
    if (Status s = readOptionData(head, FileFormat::Binary, name, contents); !s) return s;
    contents.size = size;
    return Status::ok();
  }
};
std::optional<PendingOpen> pending;

// What kvx_save and kvx_save_into are asked: the model, the values over
// its block, the type and name (as a download keeps it), and, when the grid
// shows a file that holds firmware, "production": {name, firmware (bytes)}
// and whether the option bytes alone were chosen ("how": "optionBytesOnly").
// Without `ok`, `answer` says why not.
struct SaveRequest {
  struct Production {
    std::string name;
    std::uint64_t firmware = 0;
  };
  bool ok = false;
  const char* answer = nullptr;
  std::size_t row = 0;
  std::optional<OptionByteImage> image;
  SaveType type = SaveType::Binary;
  DownloadName download;
  std::optional<Production> production;  // only when Save's name is the file's
  bool optionBytesOnly = false;

  explicit SaveRequest(Request& request) {
    const std::optional<std::size_t> r = request.row();
    if (!r) {
      answer = fault(request.fault);
      return;
    }
    row = *r;
    image = request.edited(familyAt(row));
    const std::string typeText = request.text("type");
    const std::string name = request.text("name");
    if (!request.fault.empty()) {
      answer = fault(request.fault);
      return;
    }
    if (typeText != "bin" && typeText != "hex") {
      answer = fault("\"type\" must be \"bin\" or \"hex\"");
      return;
    }
    // Typed text the grid would not have taken is not saved either.
    if (const std::optional<std::string> typed = typedTextsProblem(familyAt(row), request.values(familyAt(row)))) {
      answer = failure(*typed);
      return;
    }
    type = typeText == "bin" ? SaveType::Binary : SaveType::IntelHex;
    download = downloadName(name, type, modelName());
    if (download.tooLong) {
      answer = failure(notSavedText(downloadNameRefusal(download)));
      return;
    }
    if (const auto p = request.json.find("production"); p != request.json.end() && !p->is_null()) {
      const auto n = p->find("name");
      const auto f = p->find("firmware");
      if (!p->is_object() || n == p->end() || !n->is_string() || f == p->end() || !f->is_number_unsigned()) {
        answer = fault("\"production\" must be {\"name\": text, \"firmware\": bytes}");
        return;
      }
      // Only a HEX download under the production file's own name could be
      // taken for it.
      if (type == SaveType::IntelHex && f->get<std::uint64_t>() > 0 &&
          downloadName(n->get<std::string>(), type, modelName()).name == download.name)
        production = Production{n->get<std::string>(), f->get<std::uint64_t>()};
    }
    if (const auto how = request.json.find("how"); how != request.json.end())
      optionBytesOnly = how->is_string() && how->get<std::string>() == "optionBytesOnly";
    ok = true;
  }

  std::string_view modelName() const { return McuCatalogue::entry(row).name; }

  // The answer of a Save made: the name and the document after it.
  Json saved(Json data) const {
    return {{"name", download.name},
            {"data", std::move(data)},
            {"lines", addressedBytes(*image)},
            {"document", documentJson(documentShown(download.name), row)}};
  }
};

}  // namespace
}  // namespace korvex::web

using namespace korvex;
using namespace korvex::web;

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* kvx_models() {
  Json models = Json::array();
  for (const McuEntry& m : McuCatalogue::entries())
    models.push_back({{"name", m.name}, {"family", familyText(m.family)}});
  Json types = Json::array();
  for (const SaveTypeText& t : kSaveTypes) types.push_back({{"label", t.label}, {"value", t.extension}});
  return answer({{"caption", appCaption()},
                 {"models", std::move(models)},
                 {"defaultRow", kDefaultModelRow},
                 {"saveTypes", std::move(types)},
                 {"document", documentJson(noDocument(), kDefaultModelRow)},
                 {"labels", {{"model", kModelLabel}, {"save", kSaveLabel}, {"changed", kChangedWord}}},
                 {"build", buildId()}});
}

EMSCRIPTEN_KEEPALIVE const char* kvx_build(const char* text) {
  Request request(text);
  const std::optional<std::size_t> row = request.row();
  if (!row) return fault(request.fault);
  const LayoutFamily& family = familyAt(*row);
  std::optional<OptionByteImage> image = defaultImage(family);
  if (request.json.contains("bytes")) image = request.image(family);
  if (!image) return fault(request.fault);
  Json json = gridJson(*row, *image);
  json["document"] = documentJson(noDocument(), *row);
  return answer(json);
}

EMSCRIPTEN_KEEPALIVE const char* kvx_encode(const char* text) {
  Request request(text);
  const std::optional<std::size_t> row = request.row();
  if (!row) return fault(request.fault);
  const LayoutFamily& family = familyAt(*row);
  const std::optional<OptionByteImage> image = request.edited(family);
  if (!image) return fault(request.fault);
  Json json{{"bytes", byteArray(image->block())},
            {"lines", addressedBytes(*image)},
            {"changes", changesSummary(family, *image)}};
  if (request.json.contains("initial")) {
    const std::vector<std::string> initial = request.values(family, "initial");
    if (!request.fault.empty()) return fault(request.fault);
    const std::vector<FieldGroup> groups = build(family, *image);
    const Marks marks = marksOf(initial, request.values(family), groupsOfRows(groups), groups.size());
    json["marks"] = {{"rows", marks.rows}, {"groups", marks.groups}};
  }
  return answer(json);
}

EMSCRIPTEN_KEEPALIVE const char* kvx_save(const char* text) {
  Request request(text);
  SaveRequest save(request);
  if (!save.ok) return save.answer;
  // Under a production file's name the page asks first, as the app does
  // before saving into one; "Option bytes only" then saves them under a
  // name of their own.
  if (save.production) {
    const DownloadName other = optionBytesOnlyName(save.download.name, save.type, save.modelName());
    if (!save.optionBytesOnly) {
      const FirmwareQuestion q = firmwareDownloadQuestion(save.download.name, save.production->firmware, other.name);
      return answer(
          {{"question",
            {{"text", q.text}, {"keep", q.keepLabel}, {"only", q.optionBytesOnlyLabel}, {"cancel", q.cancelLabel}}}});
    }
    save.download = other;
  }
  Json data;
  if (save.type == SaveType::Binary) {
    data = byteArray(save.image->block());
  } else {
    const std::optional<std::string> hex = encodeIntelHex(save.image->block(), save.image->base);
    if (!hex) return failure(notSavedText("the block runs past address 0xFFFFFFFF"));
    data = byteArray({reinterpret_cast<const std::uint8_t*>(hex->data()), hex->size()});
  }
  return answer(save.saved(std::move(data)));
}

// The production file's whole text (`size` bytes at `data`) with the new
// block in it, as the app's "Keep the firmware" writes it: {name, document,
// lines, address, size}, the file at [address, address + size) of the
// module's memory until the next call.
std::string merged;
EMSCRIPTEN_KEEPALIVE const char* kvx_save_into(const std::uint8_t* data, std::size_t size, const char* text) {
  Request request(text);
  SaveRequest save(request);
  if (!save.ok) return save.answer;
  if (!save.production || save.type != SaveType::IntelHex)
    return fault("kvx_save_into saves into a production HEX file (\"production\", \"type\": \"hex\")");
  const McuEntry& model = McuCatalogue::entry(save.row);
  std::optional<BlockMergeRefusal> refusal;
  StringSink out(size + 64);
  const std::string_view file(reinterpret_cast<const char*>(data), data ? size : 0);
  if (Status s = mergeBlockIntoHexData(file, save.production->name, familyAt(save.row), model.name, save.image->block(),
                                       BlockMerge::ReplaceOrAdd, refusal, out);
      !s)
    return failure(notSavedText(s.message()));
  merged = std::move(out.text);
  Json json = save.saved(Json());
  json.erase("data");
  json["address"] = reinterpret_cast<std::uintptr_t>(merged.data());
  json["size"] = merged.size();
  return answer(json);
}

EMSCRIPTEN_KEEPALIVE const char* kvx_retype(const char* text) {
  Request request(text);
  const std::string name = request.text("name");
  const std::string type = request.text("type");
  if (!request.fault.empty()) return fault(request.fault);
  if (type != "bin" && type != "hex") return fault("\"type\" must be \"bin\" or \"hex\"");
  return answer({{"name", nameForType(name, type == "bin" ? SaveType::Binary : SaveType::IntelHex)}});
}

EMSCRIPTEN_KEEPALIVE const char* kvx_typed(const char* text) {
  Request request(text);
  const std::optional<std::size_t> row = request.row();
  const Json* field = request.member("field", &Json::is_number_unsigned);
  const std::string typed = request.text("text");
  if (!row || !field || !request.fault.empty()) return fault(request.fault);
  const FamilyRows& rows = familyRows(familyAt(*row));
  if (field->get<std::uint64_t>() >= rows.fields.size()) return fault("there is no field at " + field->dump());
  if (const std::optional<std::string> refusal = typedTextProblem(rows.fields[field->get<std::size_t>()], typed))
    return failure(*refusal);
  return answer(Json::object());
}

EMSCRIPTEN_KEEPALIVE const char* kvx_unreadable(const char* text) {
  Request request(text);
  const std::string name = request.text("name");
  const std::string reason = request.text("reason");
  if (!request.fault.empty()) return fault(request.fault);
  const auto folder = request.json.find("folder");
  if (folder != request.json.end() && folder->is_boolean() && folder->get<bool>())
    return failure(unreadableText(Status::ioError("cannot read " + quotedPath(name) + ": Is a directory")));
  return failure(unreadableText(Status::ioError(name + ": " + reason)));
}

EMSCRIPTEN_KEEPALIVE const char* kvx_open_begin(const char* text) {
  Request request(text);
  const std::string name = request.text("name");
  if (!request.fault.empty()) return fault(request.fault);
  pending.reset();
  if (Status openable = openableHere(name); !openable) return failure(unreadableText(openable));
  const FileFormat format = formatOf(name);
  pending.emplace(name, format);
  // A .bin is judged by its size: no more than its first bytes are read.
  return answer({{"format", format == FileFormat::IntelHex ? "hex" : "bin"},
                 {"read", format == FileFormat::IntelHex ? Json() : Json(kMaxOptionBinary)}});
}

EMSCRIPTEN_KEEPALIVE const char* kvx_open_feed(const std::uint8_t* data, std::size_t size) {
  if (!pending) return fault("no Open was begun (kvx_open_begin)");
  const std::string_view piece(reinterpret_cast<const char*>(data), data ? size : 0);
  if (Status s = pending->feed(piece); !s) {
    pending.reset();
    return failure(unreadableText(s));
  }
  return answer(Json::object());
}

EMSCRIPTEN_KEEPALIVE const char* kvx_open_end(const char* text) {
  Request request(text);
  const std::optional<std::size_t> row = request.row();
  const Json* follow = request.member("followFile", &Json::is_boolean);
  const Json* size = request.member("size", &Json::is_number_unsigned);
  if (!request.fault.empty()) return fault(request.fault);
  if (!pending) return fault("no Open was begun (kvx_open_begin)");
  struct Ended {
    ~Ended() { pending.reset(); }  // after the answer is made
  } ended;
  PendingOpen& open = *pending;
  if (Status s = open.finish(size->get<std::uint64_t>()); !s) return failure(unreadableText(s));
  const std::string& name = open.name;
  const OptionFileContents& contents = open.contents;
  const OpenDecision decision = decideOpen(contents, *row, follow->get<bool>());
  if (decision.refusal) return failure(refusedText(name, *decision.refusal));

  const LayoutFamily& family = familyAt(decision.row);
  const OptionByteImage image = blockOf(contents, family);
  Json json = gridJson(decision.row, image);
  json["document"] = documentJson(documentShown(name), decision.row);
  json["problems"] = inputFindings(contents, family, McuCatalogue::entry(decision.row).name);
  json["firmware"] = bytesOutside(contents, family.base, family.length);
  const std::optional<OpenNotice> notice =
      openNotice(contents, family, image, quotedPath(name), McuCatalogue::entry(decision.row).name,
                 /*saveKeepsFirmware=*/true);
  json["notice"] = notice ? Json{{"text", notice->text}, {"warning", notice->warning}} : Json();
  return answer(json);
}

EMSCRIPTEN_KEEPALIVE const char* kvx_dropped(const char* text) {
  Request request(text);
  const Json* names = request.member("names", &Json::is_array);
  if (!names) return fault(request.fault);
  std::vector<std::string> list;
  for (const Json& name : *names) list.push_back(name.is_string() ? name.get<std::string>() : std::string());
  return list.size() == 1 ? answer(Json::object()) : failure(dropRefusal(list));
}

}  // extern "C"
