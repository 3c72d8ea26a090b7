/*
 * Runs the korvex-ob command line: it gathers the words typed into one Options value, hands that
 * to the command named, and turns the outcome into printed text and an exit status. run() refuses
 * a misspelt first word, takes the options to define from kCommands, lets CLI11 fill the shared
 * Options and calls the handler. Most handlers look up the model, get an image from the defaults
 * or a file, and then change, print, compare or write it. write and merge hold the image to the
 * policy before the output is written, and append to the production record afterwards. A failed
 * Status is thrown by check() and told in run(), and checkedOutput() turns the status into an
 * error when the output did not arrive.
 */
#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/fd_stream.h"
#include "cli/option_file_read.h"
#include "cli/reports.h"
#include "korvex_version.h"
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
#include "output/c_header.h"
#include "output/convert.h"
#include "output/digest.h"
#include "output/file_output.h"
#include "output/intel_hex.h"
#include "output/option_reader_file.h"
#include "output/replacement.h"
#include "output/sparse_image.h"

namespace korvex::cli {
namespace {

using namespace ::korvex::ops;

using Json = nlohmann::ordered_json;

// Every failure travels as a Status up to run(), which prints it once.
struct Failure {
  // Thrown by check() and model(). run() prints its message and ends with ExitCode::Error;
  // cmdCheck also catches it while it writes its records, so that one unreadable file does not
  // cost the others their lines.
  Status status;
};

// Handlers return a plain int, which goes on as the process status, so the enum is converted in
// this one place.
int code(ExitCode c) { return static_cast<int>(c); }

std::string bytesText(const OptionByteImage& image) { return hexPairs(image.bytes.data(), image.length); }

// A failure ends the command with its message.
void check(Status s) {
  // A Status that succeeded may still carry a message, and that message is dropped here. Where it
  // matters, after a file was written, call written() instead, which keeps it as a note.
  if (!s) throw Failure{std::move(s)};
}

// Gives a reference to the catalogue's own entry, so its name has the catalogue's spelling,
// whatever case was typed. An unknown name throws, so callers need no test.
const McuEntry& model(const std::string& name) {
  if (auto row = McuCatalogue::findByName(name)) return McuCatalogue::entry(*row);
  throw Failure{Status::invalidInput(McuCatalogue::unknownModel(name))};
}

// ---- presenting an image ---------------------------------------------------

std::string optionsLine(const FieldRow& row) {
  // An address field has too many choices to list, so it is told as a range. The last address is
  // start + (count - 1) * step: with start 0x1000, step 0x800 and 4 addresses that is 0x1000 + 3 *
  // 0x800 = 0x2800, not 0x3000, which would be one step past the end.
  if (row.kind == FieldKind::Address) {
    const auto& s = row.sequence;
    // Room for "0x", the eight hex digits of a 32-bit unsigned int and the terminator, 11
    // characters in all; snprintf would cut a longer text rather than overrun.
    char step[16];
    std::snprintf(step, sizeof step, "0x%X", s.step);
    return hex32(s.start) + " to " + hex32(s.start + (s.count - 1) * s.step) + ", step " + step + " (" +
           std::to_string(s.count) + " addresses)";
  }
  std::string line;
  for (const auto& o : optionTexts(row)) line += (line.empty() ? "" : " | ") + o;
  return line;
}

void printImage(std::ostream& out, const McuEntry& m, const OptionByteImage& image) {
  const FamilyRows& rows = familyRows(familyOf(m));
  out << m.name << ": family " << familyText(m.family) << ", " << image.length << " bytes at " << hex32(image.base)
      << "\n"
      << "bytes: " << bytesText(image) << "\n";
  // SIZE_MAX stands for "no group yet", so the first row prints its title too. A title is printed
  // whenever the group changes from one row to the next, so the rows of a group must stand
  // together or their title would appear twice.
  std::size_t group = SIZE_MAX;
  for (const FieldRow& row : rows.fields) {
    if (row.group != group) {
      group = row.group;
      out << "\n" << rows.groupTitles[group] << "\n";
    }
    out << "  " << row.name << " = " << codeText(row, readCode(row, image)) << "\n";
    std::string description = row.description;
    // Each newline becomes a newline and six spaces, seven characters, and the search goes on
    // after them. Without the step of 7 it would find the newline just put in and never end. In
    // "a\nb" the newline is at 1, and after the replacement the search resumes at 8, where the "b"
    // now stands.
    for (std::size_t nl = 0; (nl = description.find('\n', nl)) != std::string::npos; nl += 7)
      description.replace(nl, 1, "\n      ");
    out << "      " << description << "\n"
        << "      options: " << optionsLine(row) << "\n";
  }
}

// One set of fields serves every command, and each define function binds its options to those it
// needs. A field can therefore mean different things: `second` is diff's B, the --base file of
// changes and the completion's FIELD, and `model` is also the completion's NAME. Check each
// binding before giving a field a new use.
struct Options {
  std::string model, in, out, format, file, second, firmware, what, policy;
  std::string inFormat;  // --format of an input whose name does not tell (read, show, ...); --in-format of writers
  std::vector<std::string> files;  // check's FILEs
  std::string junit;               // check --junit: the JUnit XML report to write
  std::string record, unit;        // --record: the production record to append to; --unit: the unit's serial
  std::vector<std::string> settings;
  std::string base, fill, from, length;
  bool json = false;
  // Three states matter: not given names MODEL.schema.json, an empty text leaves "$schema" out,
  // and other text is named as it stands. A plain string could not tell the first two apart.
  std::optional<std::string> schemaRef;  // show --json's "$schema", when given
  bool strictJson = false;
  bool acceptFindings = false;  // build on an input although it has findings
  bool replace = false;         // merge: the firmware file's own block is replaced
  bool dropFirmware = false;    // write: an existing OUT that holds firmware may be replaced
  bool policySchema = false;    // schema: of a policy, not of a preset
  // run() sets this before parsing. The tell functions do without it, but policyGate and cmdCheck
  // write through it directly, so a caller that builds its own Options must set it before calling
  // those.
  std::ostream* err = nullptr;  // where notes go
  // What succeeded with a note (a replaced file's owner not kept, say),
  // told on standard error after the command's own output.
  std::vector<std::string>* notes = nullptr;
};

// A file written: a failure ends the command, a note is kept for the end.
void written(const Options& o, const Status& s) {
  // The check comes first, so a failure's message goes out through Failure as an error and is not
  // also kept as a note. The notes are printed by run() once the handler has returned.
  check(s);
  if (!s.message().empty()) o.notes->push_back(s.message());
}

// ---- building an image -----------------------------------------------------

// Tells, one line each, where a JSON file's fields and bytes disagreed.
void tellDisagreements(const Options& o, const std::vector<std::string>& lines) {
  // Notes go to the error stream, so that standard output stays whole for the JSON or the file a
  // script reads from it.
  if (!o.err) return;
  for (const auto& line : lines) *o.err << "korvex-ob: note: " << printable(line) << "\n";
}

void tellFindings(const Options& o, const std::string& path, const std::vector<std::string>& findings,
                  const char* prefix) {
  if (!o.err) return;
  for (const auto& f : findings) *o.err << "korvex-ob: " << prefix << printable(path) << ": " << printable(f) << "\n";
}

// How the inputs are read: --strict-json, and the --format (--in-format) of
// an input whose name does not tell it.
LoadOptions loadOptions(const Options& o) {
  // Unknown means here that no format was given. formatNamed also answers Unknown for a word it
  // does not know, which is why that test stands inside the branch for a non-empty option: there
  // it can only mean a bad name.
  LoadOptions options{o.strictJson, FileFormat::Unknown};
  if (!o.inFormat.empty()) {
    options.format = formatNamed(o.inFormat);
    if (options.format == FileFormat::Unknown)
      check(Status::invalidInput("the input's format must be bin, hex, elf or json, not '" + printable(o.inFormat) +
                                 "'"));
  }
  return options;
}

// Every input is judged once (ops/input.h); a refusal is worded here.
OptionByteImage loadFile(const Options& o, const McuEntry& m, const std::string& given, Use use) {
  // The path is kept in its shown form for messages, while the name as given is what gets opened.
  // Disagreements are told before the judgement, so they are seen even when the input is then
  // refused.
  const std::string path = shownName(given);
  LoadedImage loaded;
  check(loadOptionFile(given, m, loaded, loadOptions(o)));
  tellDisagreements(o, loaded.disagreements);
  const JudgedInput judged = judgeInput(loaded, m, use, o.acceptFindings);
  // With no refusal the findings do not stop the command. For showing they are plain notes; for
  // building the prefix says "accepted", since the image made will rest on them.
  if (!judged.refusal) {
    tellFindings(o, path, judged.findings, use == Use::Show ? "note: " : "note: accepted: ");
    return judged.image;
  }
  const InputRefusal& r = *judged.refusal;
  // Each case ends in check() of a refusal, which throws, so the return after the switch is not
  // reached from these. A new kind of refusal needs its own case here, or its image would be
  // handed back as if it had been accepted.
  switch (r.kind) {
    case InputRefusal::Kind::Misfit:
      check(Status::invalidInput(path + ": " + r.findings.front() +
                                 " (check the file and the model with 'korvex-ob read')"));
      break;
    case InputRefusal::Kind::Level2:
      check(Status::invalidInput(level2Text(path, r.byte)));
      break;
    // The findings go out now, one line each, and the summary only when run() catches the Failure.
    // The word "above" in the message depends on that order.
    case InputRefusal::Kind::Findings:
      tellFindings(o, path, r.findings, "");
      check(Status::invalidInput(path + ": " + std::to_string(r.findings.size()) +
                                 (r.findings.size() == 1 ? " finding" : " findings") +
                                 " above, as 'korvex-ob read' reports; nothing was written. Mend the file, or give "
                                 "--accept-findings to build on it as it is"));
      break;
  }
  return judged.image;
}

// The common start of show and of the commands that build: the --in file when there is one, judged
// for the given use, else the defaults of the model's family.
OptionByteImage startImage(const Options& o, const McuEntry& m, Use use) {
  if (!o.in.empty()) return loadFile(o, m, o.in, use);
  OptionByteImage image;
  image.reset(m.family);
  return image;
}

// As the app does on Save: every field written from its value, then the
// complements. An RDP byte other than 0xAA shows and saves as level 1.
OptionByteImage encode(const Options& o, const McuEntry& m) {
  // Use::Build is the stricter use: findings in the --in file refuse it unless --accept-findings
  // is given, where show would only note them.
  OptionByteImage image = startImage(o, m, Use::Build);
  // The settings are applied to the image in place. If one is refused, check() throws and this
  // local image goes with it, so no caller sees an image with half its settings. A field given
  // twice is refused rather than letting the later value win, and both values are named.
  if (const std::optional<SettingRefusal> r = applySettings(familyOf(m), image, o.settings))
    check(Status::invalidInput(r->kind == SettingRefusal::Kind::Bad
                                   ? r->message
                                   : "--set gives " + r->field + " twice ('" + r->first + "' and '" + r->second +
                                         "'); give each field once"));
  return image;
}

// ---- the production record ---------------------------------------------------

// The digests of an input's bytes (standard input: the bytes every "-" read).
struct Digests {
  std::string sha256, crc32;
  std::uint64_t bytes = 0;
};
// A file is read in pieces of 1 MiB (2^20 bytes), so a large firmware file does not have to fit in
// memory. Both digests and the byte count are fed from the same pieces, so they tell of the same
// read.
Digests digestsOf(const std::string& path) {
  Sha256 sha;
  Crc32 crc;
  Digests d;
  const auto take = [&](std::string_view piece) {
    sha.update(piece);
    crc.update(piece);
    d.bytes += piece.size();
    return Status::ok();
  };
  // Standard input cannot be read a second time, and the command itself may already have taken it
  // as its input. The digest therefore uses the bytes kept by standardInputBytes.
  if (isStandardInput(path)) {
    Status status = Status::ok();
    const std::string* bytes = standardInputBytes(status);
    check(status);
    take(*bytes);
  } else {
    check(readFileChunks(path, std::size_t{1} << 20, take));
  }
  d.sha256 = sha.hex();
  d.crc32 = crc.hex();
  return d;
}

// A record's line for what `command` did for model `m`, before the file and
// the verdict: the unit, the preset and the policy (with their digests) and
// the settings.
UnitRecord unitRecord(const Options& o, const std::string& command, const McuEntry& m) {
  // The preset and the policy are left out of the record when the command was given none. For
  // both, the line holds the name and the SHA-256, so that a file changed later under the same
  // name can be told from the one used.
  UnitRecord r;
  r.command = command;
  r.model = m.name;
  r.unit = o.unit;
  r.settings = o.settings;
  if (!o.in.empty()) {
    r.preset = shownName(o.in);
    r.presetSha256 = digestsOf(o.in).sha256;
  }
  if (!o.policy.empty()) {
    r.policy = shownName(o.policy);
    r.policySha256 = digestsOf(o.policy).sha256;
  }
  return r;
}

// With --record, the line of one unit appended: what unitRecord has, the
// file of `file` (its name, digests and failed rules) and the verdict.
void recordUnit(const Options& o, const char* command, const McuEntry& m, const UnitRecord& file,
                const std::string& verdict) {
  // Callers call this whether or not --record was given; without it nothing is digested or
  // written. `file` only carries its name, digests, size and failed rules; whatever else it holds
  // is ignored, as the rest comes from unitRecord. A failed append throws, so a missing line does
  // not pass as success.
  if (o.record.empty()) return;
  UnitRecord r = unitRecord(o, command, m);
  r.file = file.file;
  r.fileSha256 = file.fileSha256;
  r.fileCrc32 = file.fileCrc32;
  r.fileBytes = file.fileBytes;
  r.failed = file.failed;
  r.verdict = verdict;
  check(appendLine(o.record, recordLine(r)));
}

// The record names the file it tells of and its bytes' digests.
void digestInput(const std::string& path, UnitRecord& r) {
  // The digest is taken first. If the file cannot be read, the throw leaves `r` as it was, without
  // even a name, and for that reason cmdCheck sets the name itself afterwards.
  const Digests d = digestsOf(path);
  r.file = shownName(path);
  r.fileSha256 = d.sha256;
  r.fileCrc32 = d.crc32;
  r.fileBytes = d.bytes;
}
// Takes the digests of the bytes as they went through the sink, so the output need not be read
// back. That also works for standard output or a pipe, which could not be read again.
void digestWritten(const DigestingSink& sink, const std::string& path, UnitRecord& r) {
  Sha256 sha = sink.sha256;
  r.file = isStandardOutput(path) ? "standard output" : path;
  r.fileSha256 = sha.hex();
  r.fileCrc32 = sink.crc32.hex();
  r.fileBytes = sink.bytes;
}

// ---- the policy gate ----------------------------------------------------------

// write --policy and merge --policy: the option bytes about to be written
// held to the policy first. On a breach each rule that fails is told on
// standard error, the record (if any) says "refused", nothing is written,
// and the command exits 1, as check does; 0 when every rule holds.
int policyGate(const Options& o, const char* command, const McuEntry& m, const OptionByteImage& image) {
  // Without --policy the gate is open, so write and merge can call it unconditionally. Both call
  // it after the image is complete and before any output is opened, which is what makes "nothing
  // was written" true.
  if (o.policy.empty()) return code(ExitCode::Ok);
  Policy policy;
  check(loadPolicy(o.policy, m, policy));
  // findingsOf takes a LoadedImage, so the image just built is wrapped in one. Only the image is
  // filled in: what is judged is the bytes about to be written, not the file they started from.
  LoadedImage built;
  built.image = image;
  const PolicyReport report = policyReport(policy, image, findingsOf(built, m));
  if (report.failed == 0) return code(ExitCode::Ok);
  for (const RuleResult& r : report.results)
    if (!r.holds) *o.err << "korvex-ob: " << printable(r.line) << "\n";
  // "valid": true in a policy counts as a rule of its own. A policy with three field rules and
  // "valid": true gives 4, and one broken rule then reads "1 of 4 rules fail".
  const std::size_t rules = policy.rules.size() + (policy.requireValid ? 1 : 0);
  *o.err << "korvex-ob: the option bytes do not meet " << printable(shownName(o.policy)) << ": " << report.failed
         << " of " << rules << (rules == 1 ? " rule fails" : " rules fail") << " (" << report.failedNames() << ")"
         << "; nothing was written\n";
  // The refused unit gets its line too, with the rules that failed. It names the output that would
  // have been written but has no digests, as no such file was made.
  UnitRecord refused;
  refused.file = shownName(o.out);
  refused.failed = report.failedNames();
  recordUnit(o, command, m, refused, "refused");
  return code(ExitCode::Problems);
}

// ---- commands ---------------------------------------------------------------

int cmdModels(const Options& o, std::ostream& out) {
  // The arguments ask for an indent of two spaces, for UTF-8 left unescaped, and for bytes that
  // are not valid UTF-8 to be replaced. With nlohmann's default handler such a byte, from a file
  // name say, would throw an exception that run() does not catch.
  if (o.json) {
    out << modelsJson().dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return code(ExitCode::Ok);
  }
  for (const auto& e : McuCatalogue::entries()) {
    const LayoutFamily& f = familyOf(e);
    out << e.name << "  " << familyText(e.family) << "  " << hex32(f.base) << "  " << f.length << " bytes\n";
  }
  return code(ExitCode::Ok);
}

int cmdShow(const Options& o, std::ostream& out) {
  const McuEntry& m = model(o.model);
  // Use::Show lets an image with findings be displayed, with the findings as notes, since looking
  // at a doubtful file is a reason to run this command.
  const OptionByteImage image = startImage(o, m, Use::Show);
  if (o.json) {
    // An editor finds the model's schema through "$schema": by default a
    // file of the model's name beside the preset, on any machine.
    Json json = Json::object();
    // Built from the catalogue's name and not from the word typed: "show kvx-b20" gives
    // "KVX-B20.schema.json". On a file system that tells case apart, the name has to match the
    // schema file exactly.
    const std::string schema = o.schemaRef ? *o.schemaRef : std::string(m.name) + ".schema.json";
    // Json keeps its keys in the order they were put in, so setting "$schema" before the update
    // makes it the first line of the preset.
    if (!schema.empty()) json["$schema"] = schema;
    json.update(imageJson(m, image));
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  } else
    printImage(out, m, image);
  return code(ExitCode::Ok);
}

// --format in any case, as the extensions are taken (ihex as .ihex is).
bool isHexTarget(const std::string& out, const std::string& format) {
  // --format is looked at before the extension and overrides it: OUT "opt.hex" with --format bin
  // is written raw. A format word that is not known is refused even when the extension would have
  // told.
  if (equalsIgnoringAsciiCase(format, "hex") || equalsIgnoringAsciiCase(format, "ihex")) return true;
  if (equalsIgnoringAsciiCase(format, "bin")) return false;
  if (!format.empty())
    check(Status::invalidInput("--format must be bin or hex (or ihex), not '" + printable(format) + "'"));
  switch (formatOf(out)) {
    case FileFormat::IntelHex:
      return true;
    case FileFormat::Binary:
      return false;
    default:
      break;
  }
  // Reached only when neither the option nor the name told the format. A folder gets its own
  // message with a file name to copy, because advice to add an extension would not help there.
  if (isFolder(out))
    check(Status::invalidInput("'" + printable(out) + "' is a folder; name a file to write, such as " +
                               printable(utf8Of(pathFromUtf8(out) / "options.hex"))));
  // This check() throws, so the return after it only satisfies the function's signature.
  check(
      Status::invalidInput("cannot tell the format of '" + out + "': name it .bin or .hex, or give --format bin|hex"));
  return false;
}

int cmdWrite(const Options& o, std::ostream& out) {
  // The guard is made before the target is looked at, so that the test for firmware below and the
  // replacement at the end concern the same file. Keep it the first statement of the handler.
  const TargetGuard guard(o.out);  // replaced only as it is now
  const McuEntry& m = model(o.model);
  const bool hex = isHexTarget(o.out, o.format);
  // Without --drop-firmware, an OUT that holds more than this family's option bytes stops the
  // command. No inputs are passed along, because write has no quarrel with OUT being its own --in
  // preset.
  if (!o.dropFirmware)
    if (const std::optional<std::string> held = replacementLoss(o.out, {}, &familyOf(m)).held)
      check(Status::invalidInput(o.out + " " + *held +
                                 "; write would replace it with the option bytes alone. "
                                 "To change the option bytes of a production file and keep the rest: korvex-ob merge " +
                                 o.out + " " + std::string(m.name) + " --replace -o " + o.out +
                                 " --set ...; to drop the rest, give --drop-firmware"));
  const OptionByteImage image = encode(o, m);
  // A breach has already been told and recorded by the gate, so its status is returned as it is.
  // Throwing here would print a second message and turn ExitCode::Problems into ExitCode::Error.
  if (const int breach = policyGate(o, "write", m, image); breach != code(ExitCode::Ok)) return breach;
  const bool toStandardOutput = isStandardOutput(o.out);
  // With --record, the bytes written are digested on their way.
  UnitRecord record;
  // The raw form is the block and nothing else, so its address is lost; the HEX form starts at
  // image.base and carries it. The same function serves both the plain and the digesting sink, so
  // --record cannot change what is written.
  const auto encodeInto = [&](ByteSink& sink) {
    if (!hex) return sink.write(reinterpret_cast<const char*>(image.block().data()), image.block().size());
    IntelHexEncoder encoder(sink, image.base);
    if (Status s = encoder.add(image.block()); !s) return s;
    return encoder.finish();
  };
  // The digests must be taken inside the callback, as the DigestingSink lives only there. `record`
  // is filled even if the encoding failed, but that failure makes written() throw before
  // recordUnit could use it.
  written(o, writeFileAtomically(o.out, [&](ByteSink& sink) {
            if (o.record.empty()) return encodeInto(sink);
            DigestingSink digesting(sink);
            const Status s = encodeInto(digesting);
            digestWritten(digesting, o.out, record);
            return s;
          }));
  recordUnit(o, "write", m, record, "written");
  // Decided before writing and tested after: when the file itself went to standard output, a
  // closing "wrote" line would become part of it.
  if (toStandardOutput) return code(ExitCode::Ok);  // nothing but the file goes there
  out << "wrote " << printable(o.out) << ": " << m.name << " option bytes, " << image.length << " bytes"
      << (hex ? " as Intel HEX at " + hex32(image.base) : std::string(" raw")) << "\n";
  return code(ExitCode::Ok);
}

int cmdRead(const Options& o, std::ostream& out) {
  const McuEntry& m = model(o.model);
  LoadedImage loaded;
  // Unlike loadFile, this does not put the input through judgeInput. A file with problems is still
  // decoded and printed in full, with the problems listed after it, and only the exit status tells
  // that it is not valid.
  check(loadOptionFile(o.file, m, loaded, loadOptions(o)));
  tellDisagreements(o, loaded.disagreements);
  const std::vector<std::string> problems = findingsOf(loaded, m);
  if (o.json) {
    Json json = imageJson(m, loaded.image);
    // These keys follow those of the image, and "notes" appears only when there are some. "valid"
    // and the exit status are both taken from whether `problems` is empty, so they cannot
    // disagree.
    json["valid"] = problems.empty();
    json["problems"] = problems;
    if (!loaded.notes.empty()) json["notes"] = loaded.notes;
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  } else {
    printImage(out, m, loaded.image);
    out << "\n";
    for (const auto& n : loaded.notes) out << "note: " << n << "\n";
    out << (problems.empty() ? "valid: no problems found" : "NOT VALID:") << "\n";
    for (const auto& p : problems) out << "  - " << p << "\n";
  }
  return code(problems.empty() ? ExitCode::Ok : ExitCode::Problems);
}

// What replacing OUT would lose (replacement.h): never the input itself; a
// file that holds more than option bytes when IN holds a block alone, unless
// --drop-firmware.
// `base` is where a .bin's first byte goes (.bin -> .hex): its bytes are a
// block only when they go to a block's address.
void checkConvertTarget(const Options& o, std::optional<std::uint32_t> base = std::nullopt) {
  const std::string inputs[] = {o.in};
  // A block alone is a small file (a pipe is read once, by the conversion).
  const LayoutFamily* block = nullptr;
  // Only a regular file of at most 64 KiB (65,536 bytes) is read here. The type is tested first,
  // so a pipe is neither measured nor opened, and a failed size query ends the test as well. In
  // those cases `block` stays null and IN counts as more than a block alone.
  std::error_code error;
  const std::filesystem::path in = pathFromUtf8(o.in);
  if (OptionFileContents contents; std::filesystem::is_regular_file(in, error) &&
                                   std::filesystem::file_size(in, error) <= 64 * 1024 && !error &&
                                   readOptionFile(o.in, contents))
    for (const FamilyCode code : fittingFamilies(contents))
      if (!block && !dataBesideOptionBytes(contents, *findFamily(code)) && (!base || *base == findFamily(code)->base))
        block = findFamily(code);
  // --drop-firmware takes away only the block, and with it the test for other data in OUT. The
  // inputs are passed in either case, so an OUT that is IN under another name is refused even with
  // that option.
  const ReplacementLoss loss = replacementLoss(o.out, inputs, o.dropFirmware ? nullptr : block);
  if (loss.input)
    check(Status::invalidInput("'" + printable(o.out) + "' is the input '" + printable(o.in) +
                               "' under another name; convert would replace what it converts. Name another OUT"));
  if (loss.held)
    check(Status::invalidInput(o.out + " " + *loss.held + "; convert would replace it with the option bytes of " +
                               o.in + " alone. Name another OUT, or give --drop-firmware to replace it all the same"));
}

int cmdConvert(const Options& o, std::ostream& out) {
  const TargetGuard guard(o.out);  // replaced only as it is now
  // Each side's format by its name, else as given; a side still unknown is
  // the other format than the side that is known.
  const auto named = [](const std::string& path, const std::string& given, const char* option) {
    // A name that tells the format beats the option: "fw.hex" with --in-format bin is still read
    // as HEX. The option is only looked at when the name says neither bin nor hex.
    if (const FileFormat f = formatOf(path); f == FileFormat::Binary || f == FileFormat::IntelHex) return f;
    if (given.empty()) return FileFormat::Unknown;
    const FileFormat f = formatNamed(given);
    if (f != FileFormat::Binary && f != FileFormat::IntelHex)
      check(Status::invalidInput(std::string(option) + " must be bin or hex, not '" + printable(given) + "'"));
    return f;
  };
  const auto other = [](FileFormat f) { return f == FileFormat::Binary ? FileFormat::IntelHex : FileFormat::Binary; };
  FileFormat from = named(o.in, o.inFormat, "--in-format"), to = named(o.out, o.format, "--format");
  // One known side is enough: "-" to "fw.hex" makes the input binary. If neither side is known,
  // both stay Unknown, and if both are the same format nothing is changed; either way the branches
  // below do not match and the last message is given.
  if (from == FileFormat::Unknown && to != FileFormat::Unknown) from = other(to);
  if (to == FileFormat::Unknown && from != FileFormat::Unknown) to = other(from);
  // Read as 64 bits and compared before it is narrowed. A direct cast would quietly turn 0x1FF
  // into 0xFF; so it is refused.
  std::uint64_t fill = 0xFF;
  if (!o.fill.empty() && (!parseNumber(o.fill, fill) || fill > 0xFF))
    check(Status::invalidInput("--fill must be a byte value such as 0xFF, not '" + o.fill + "'"));
  if (from == FileFormat::Binary && to == FileFormat::IntelHex) {
    if (!o.from.empty() || !o.length.empty())
      check(
          Status::invalidInput("--from and --length choose addresses of a HEX file, for .hex -> .bin; a .bin "
                               "converts whole"));
    if (!o.fill.empty()) check(Status::invalidInput("--fill is for HEX to binary; a binary image has no gaps to fill"));
    std::uint64_t base = 0;
    if (o.base.empty())
      check(Status::invalidInput(
          "converting binary to HEX needs --base, the address of the first byte (for example --base 0x08000000)"));
    // The same care as for --fill: 0x100000000 would become address 0 in 32 bits, so the range is
    // tested on the wide number.
    if (!parseNumber(o.base, base) || base > 0xFFFFFFFF)
      check(Status::invalidInput("--base must be a 32-bit address such as 0x08000000, not '" + o.base + "'"));
    // This has to wait until the base is known. A .bin as long as an option-byte block is taken
    // for one only when it goes to that block's address; the same bytes placed elsewhere are
    // ordinary data.
    checkConvertTarget(o, static_cast<std::uint32_t>(base));
    const bool toStandardOutput = isStandardOutput(o.out);
    written(o, convertBinaryToHex(o.in, o.out, static_cast<std::uint32_t>(base)));
    if (!toStandardOutput)
      out << "wrote " << printable(o.out) << " (Intel HEX from " << hex32(std::uint32_t(base)) << ")\n";
    return code(ExitCode::Ok);
  }
  if (from == FileFormat::IntelHex && to == FileFormat::Binary) {
    if (!o.base.empty())
      check(Status::invalidInput("--base is for binary to HEX; a HEX file carries its own addresses"));
    HexWindow window;
    std::uint64_t number = 0;
    if (!o.from.empty()) {
      if (!parseNumber(o.from, number) || number > 0xFFFFFFFF)
        check(Status::invalidInput("--from must be a 32-bit address such as 0x08000000, not '" + o.from + "'"));
      window.from = static_cast<std::uint32_t>(number);
    }
    if (!o.length.empty()) {
      // The bytes from --from up to the end of the 32-bit address space. From 0x08000000 that is
      // 0x100000000 - 0x08000000 = 0xF8000000, or 4160749568. The sum needs 64 bits, as
      // 0x100000000 itself does not fit in 32. Without --from the room is the full 4 GiB, and the
      // length is refused just below.
      const std::uint64_t room = 0x100000000ull - window.from.value_or(0);
      if (!parseNumber(o.length, number) || number == 0 || number > room)
        check(Status::invalidInput("--length must be a number of bytes from 1 to " + std::to_string(room) +
                                   " (what fits below 4 GiB from --from), such as 0x100000, not '" + o.length + "'"));
      if (!window.from) check(Status::invalidInput("--length needs --from, the address of the .bin's first byte"));
      window.length = number;
    }
    // Filled in by the conversion: the closing line tells the size and the lowest address from it,
    // which the options alone do not give when no window was asked for.
    HexToBinaryResult result;
    checkConvertTarget(o);
    const bool toStandardOutput = isStandardOutput(o.out);
    written(o, convertHexToBinary(o.in, o.out, static_cast<std::uint8_t>(fill), result, window));
    if (!toStandardOutput)
      out << "wrote " << printable(o.out) << ": " << result.size << (result.size == 1 ? " byte" : " bytes") << " from "
          << hex32(result.lowest) << "\n";
    return code(ExitCode::Ok);
  }
  // Left for pairs that are no conversion: the same format on both sides, or two names of which
  // neither tells a format.
  check(Status::invalidInput("convert turns a .bin into a .hex or a .hex into a .bin; got '" + o.in + "' -> '" + o.out +
                             "'"));
  return code(ExitCode::Error);
}

int cmdMerge(const Options& given, std::ostream& out) {
  // Replaced only as it is now, before anything is read (OUT may be FIRMWARE).
  const TargetGuard guard(given.out);
  const McuEntry& m = model(given.model);
  // --replace builds on the file's own block, unless --in names another start.
  Options o = given;
  // `o` is a copy because the options come in const. Pointing --in at the firmware makes encode()
  // start from the block it holds, and so the firmware's block is judged like any preset: findings
  // in it refuse the merge unless they are accepted. The copy shares the pointer to the notes, so
  // they still reach run().
  if (o.replace && o.in.empty()) o.in = o.firmware;
  if (formatOf(o.out) != FileFormat::IntelHex)
    check(Status::invalidInput("merge writes Intel HEX: name the output .hex, not '" + o.out + "'"));
  if (formatOf(o.firmware) == FileFormat::Binary)
    check(
        Status::invalidInput("merge takes the firmware as Intel HEX or ELF, which carry its addresses; make a HEX "
                             "file of '" +
                             o.firmware + "' first: korvex-ob convert " + o.firmware +
                             " firmware.hex --base ADDRESS (where its first byte goes, such as 0x08000000)"));
  // Standard input is read once, for the check and the merge alike.
  ByteSource firmware = fileSource(o.firmware);
  // The default source would read standard input itself, and the block check and encode() may need
  // the same bytes. All of them work from the one kept copy instead.
  if (isStandardInput(o.firmware)) {
    Status status = Status::ok();
    const std::string* bytes = standardInputBytes(status);
    check(status);
    firmware = bytesInMemory(*bytes);
  }
  if (o.replace) {
    // HEX or ELF by its name, else by its first bytes.
    const FileFormat named = formatOf(o.firmware);
    // Looks for the block before encode() runs, for two reasons. With --in naming another preset,
    // encode() would not look at the firmware at all; and without it, a missing block would be
    // told as a misfit of the input, not with the hint to leave out --replace.
    LoadedImage held;
    check(loadOptionFile(
        o.firmware, m, held,
        {false, named == FileFormat::Elf || named == FileFormat::Unknown ? named : FileFormat::IntelHex}));
    if (!held.problems.empty())
      check(Status::invalidInput(blockMergeText({BlockMergeRefusal::Kind::NoBlock, held.problems.front(), {}},
                                                o.firmware, m.name, familyOf(m).base, familyOf(m).length) +
                                 "; without --replace, merge adds one"));
  }
  const OptionByteImage image = encode(o, m);
  if (const int breach = policyGate(o, "merge", m, image); breach != code(ExitCode::Ok)) return breach;
  const bool toStandardOutput = isStandardOutput(o.out);
  std::optional<BlockMergeRefusal> refusal;
  UnitRecord record;
  // mergeBlockIntoHex hands the last argument a function that writes the finished HEX into a sink,
  // and that argument chooses the sink: the file replaced as a whole, with a DigestingSink in
  // front when a record is kept. `record` is filled on the way, as in cmdWrite.
  const Status merged = mergeBlockIntoHex(firmware, shownName(o.firmware), familyOf(m), m.name, image.block(),
                                          o.replace ? BlockMerge::Replace : BlockMerge::Add, refusal,
                                          [&](const std::function<Status(ByteSink&)>& write) {
                                            if (o.record.empty()) return writeFileAtomically(o.out, write);
                                            return writeFileAtomically(o.out, [&](ByteSink& sink) {
                                              DigestingSink digesting(sink);
                                              const Status s = write(digesting);
                                              digestWritten(digesting, o.out, record);
                                              return s;
                                            });
                                          });
  // Adds advice that fits the command line to the merge's own message. `inside` is the number of
  // things found in the block's range, so 1 gives "remove it" and 3 gives "remove them"; at 0 the
  // message goes out without this advice, through written() below.
  if (refusal && refusal->kind == BlockMergeRefusal::Kind::AtBlock && refusal->at.inside)
    check(
        Status::invalidInput(merged.message() + "; remove " + (refusal->at.inside == 1 ? "it" : "them") +
                             " from the firmware, or give --replace to replace a whole block with these option bytes"));
  if (refusal && refusal->kind == BlockMergeRefusal::Kind::NoBlock)
    check(Status::invalidInput(merged.message() + "; without --replace, merge adds one"));
  // Takes the failures that got no extra advice above, such as an output that could not be
  // written, and keeps the note of a merge that succeeded.
  written(o, merged);
  recordUnit(o, "merge", m, record, "written");
  if (!toStandardOutput)
    out << "wrote " << printable(o.out) << ": firmware and " << m.name << " option bytes at " << hex32(image.base)
        << "\n";
  return code(ExitCode::Ok);
}

int cmdDiff(const Options& o, std::ostream& out) {
  const McuEntry& m = model(o.model);
  // Both files are read for showing, so findings in them are noted and do not stop the comparison.
  const OptionByteImage a = loadFile(o, m, o.file, Use::Show), b = loadFile(o, m, o.second, Use::Show);
  Changes changes = changesBetween(familyOf(m), a, b);
  // diff lists what differs, without what follows from it.
  for (FieldChange& c : changes.fields) c.consequence.clear();
  for (ByteChange& c : changes.otherBytes) c.consequence.clear();
  // Bytes that belong to no field count as well: two files whose fields all agree but which differ
  // in such a byte are different, and the exit status says so.
  const bool differ = !changes.fields.empty() || !changes.otherBytes.empty();
  if (o.json) {
    const Json lists = changesJson(changes, a, b);
    const auto named = [](const std::string& path) { return printable(shownName(path)); };
    // nlohmann makes an object of this list because each element is a pair that starts with a
    // string. One element of another shape would turn the whole into an array. The lists come from
    // changesJson; the keys around them are this command's own.
    const Json json{{"schemaVersion", 1},
                    {"model", m.name},
                    {"a", named(o.file)},
                    {"b", named(o.second)},
                    {"differ", differ},
                    {"changes", lists["changes"]},
                    {"otherBytes", lists["otherBytes"]}};
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return code(differ ? ExitCode::Problems : ExitCode::Ok);
  }
  for (const std::string& line : changeLines(changes, a, b)) out << line << "\n";
  if (!differ) out << "no differences\n";
  return code(differ ? ExitCode::Problems : ExitCode::Ok);
}

// What FILE changes against the defaults or against --base: a line per
// field, and under the few that can shut a person out what follows.
int cmdChanges(const Options& o, std::ostream& out) {
  const McuEntry& m = model(o.model);
  OptionByteImage base;
  // The defaults are the base unless --base names a file, which arrives in o.second; o.base is the
  // address that convert takes.
  base.reset(m.family);
  if (!o.second.empty()) base = loadFile(o, m, o.second, Use::Show);
  const OptionByteImage image = loadFile(o, m, o.file, Use::Show);
  const Changes changes = changesBetween(familyOf(m), base, image);
  const std::string against =
      o.second.empty() ? "the defaults of " + std::string(m.name) : printable(shownName(o.second));
  if (o.json) {
    const Json lists = changesJson(changes, base, image);
    const Json json{{"schemaVersion", 1},
                    {"model", m.name},
                    {"against", o.second.empty() ? Json("defaults") : Json(printable(shownName(o.second)))},
                    {"changes", lists["changes"]},
                    {"otherBytes", lists["otherBytes"]}};
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return code(ExitCode::Ok);
  }
  for (const std::string& line : changeLines(changes, base, image)) out << line << "\n";
  // A byte outside the fields counts as one change, like a field: two fields and one such byte
  // give "3 changes". The status stays Ok whatever the count, as this command reports and does not
  // judge.
  const std::size_t count = changes.fields.size() + changes.otherBytes.size();
  out << (count == 0 ? std::string("no changes") : std::to_string(count) + (count == 1 ? " change" : " changes"))
      << " against " << against << "\n";
  return code(ExitCode::Ok);
}

// Each FILE against a production line's policy: a line per rule, then
// whether all hold. Exit 1 when one does not in some file (or a file holds
// no block), 2 when a file cannot be read (the others are still checked).
int cmdCheck(const Options& o, std::ostream& out) {
  // A steady clock, because the time goes into the JUnit report as a duration and must not jump
  // when the system's clock is set.
  const auto started = std::chrono::steady_clock::now();
  const McuEntry& m = model(o.model);
  Policy policy;
  // The policy is read once, before the first file. A bad one throws here and ends the command,
  // since no file could be judged without it.
  check(loadPolicy(o.policy, m, policy));
  const std::size_t rules = policy.rules.size() + (policy.requireValid ? 1 : 0);
  std::vector<CheckedFile> checked;
  for (const std::string& file : o.files) {
    CheckedFile c;
    c.file = shownName(file);
    LoadedImage loaded;
    // The failure is kept in the entry and told at once; check() would throw and leave the later
    // files unread. The next branch runs tellDisagreements as its opening statement, so it happens
    // only for files that loaded, and then sorts out those without a fitting block.
    if (Status s = loadOptionFile(file, m, loaded, loadOptions(o)); !s) {
      c.message = s.message();
      *o.err << "korvex-ob: " << printable(c.message) << "\n";
    } else if (tellDisagreements(o, loaded.disagreements); !loaded.problems.empty()) {
      c.verdict = CheckedFile::Verdict::NotChecked;
      c.message = printable(shownName(file)) + " holds no block of " + std::string(m.name) +
                  " option bytes: " + loaded.problems.front();
    } else {
      c.report = policyReport(policy, loaded.image, findingsOf(loaded, m));
      c.verdict = c.report.failed == 0 ? CheckedFile::Verdict::Meets : CheckedFile::Verdict::Fails;
    }
    // One entry is added for each file whatever became of it, so checked[i] belongs to o.files[i].
    // The loop that writes the records relies on that.
    checked.push_back(std::move(c));
  }
  const auto count = [&](CheckedFile::Verdict v) {
    return std::count_if(checked.begin(), checked.end(), [v](const CheckedFile& c) { return c.verdict == v; });
  };
  // Files that were not checked or could not be read do not meet the policy either, so one of them
  // is enough to make this false.
  const bool allMeet = static_cast<std::size_t>(count(CheckedFile::Verdict::Meets)) == checked.size();
  const std::string policyName = printable(shownName(o.policy));
  if (o.json) {
    Json files = Json::array();
    for (const CheckedFile& c : checked) files.push_back(checkedFileJson(c));
    const Json json{{"schemaVersion", 1},       {"korvexOb", KORVEX_BUILD_VERSION},
                    {"model", m.name},          {"policy", policyName},
                    {"rules", rules},           {"meets", allMeet},
                    {"files", std::move(files)}};
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  } else {
    const bool many = checked.size() > 1;
    const std::string indent = many ? "  " : "";
    for (const CheckedFile& c : checked) {
      // Comparing addresses finds the first entry, so a blank line goes between the files but not
      // before the first. A single file gets no heading, indent or total.
      if (many) out << (&c == &checked.front() ? "" : "\n") << printable(c.file) << ":\n";
      for (const std::string& line : c.report.lines) out << indent << line << "\n";
      switch (c.verdict) {
        case CheckedFile::Verdict::Meets:
          out << indent << "meets " << policyName << ": all " << rules << (rules == 1 ? " rule holds" : " rules hold")
              << "\n";
          break;
        case CheckedFile::Verdict::Fails:
          out << indent << "DOES NOT MEET " << policyName << ": " << c.report.failed << " of " << rules
              << (rules == 1 ? " rule fails" : " rules fail") << " (" << c.report.failedNames() << ")\n";
          break;
        case CheckedFile::Verdict::NotChecked:
          out << indent << "NOT CHECKED: " << c.message << "\n";
          break;
        case CheckedFile::Verdict::Error:
          out << indent << "NOT CHECKED: " << printable(c.message) << "\n";
          break;
      }
    }
    if (many)
      out << "\n"
          << count(CheckedFile::Verdict::Meets) << " of " << checked.size() << " files meet " << policyName << "\n";
  }
  if (!o.junit.empty()) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string xml = junitReport(checked, std::string(m.name), policyName, seconds);
    written(o, writeFileAtomically(o.junit, [&](ByteSink& sink) { return sink.write(xml.data(), xml.size()); }));
  }
  // The records come after every file has been judged and the report written. One line is appended
  // for each file, also for those that failed.
  if (!o.record.empty())
    for (std::size_t i = 0; i < checked.size(); ++i) {
      const CheckedFile& c = checked[i];
      UnitRecord file;
      try {
        // Reads the file again for its digests. The catch is inside the loop so that an unreadable
        // file still gets its line and the next files get theirs.
        digestInput(o.files[i], file);
      } catch (const Failure&) {
        // a file that cannot be read has no digests: its line says "error"
      }
      // Set here and not left to digestInput, which has not set the name when it throws.
      file.file = c.file;
      file.failed = c.report.failedNames();
      recordUnit(o, "check", m, file, verdictText(c.verdict));
    }
  // A file that could not be read outweighs a broken rule: with one of each, the status is Error
  // and not Problems, so a script does not take an incomplete check for a finished one.
  if (count(CheckedFile::Verdict::Error) > 0) return code(ExitCode::Error);
  return code(allMeet ? ExitCode::Ok : ExitCode::Problems);
}

// MODEL's option bytes (the defaults, --in, --set) as a C header for
// firmware that carries them in a section of its own; to standard output,
// or to -o, replaced whole.
int cmdHeader(const Options& o, std::ostream& out) {
  const McuEntry& m = model(o.model);
  const OptionByteImage image = encode(o, m);
  const std::string header = optionBytesHeader(m, image, "korvex-ob " KORVEX_BUILD_VERSION);
  // On standard output the header stands alone, with no "wrote" line, so that it can be sent
  // straight into a file.
  if (o.out.empty() || isStandardOutput(o.out)) {
    out << header;
    return code(ExitCode::Ok);
  }
  written(o, writeFileAtomically(o.out, [&](ByteSink& sink) { return sink.write(header.data(), header.size()); }));
  out << "wrote " << printable(o.out) << ": " << m.name << " option bytes as a C header\n";
  return code(ExitCode::Ok);
}

// The JSON Schema of MODEL's presets, or of every model's.
int cmdSchema(const Options& o, std::ostream& out) {
  // An empty model is allowed for presets, where it means one schema for all of them, but a
  // policy's schema depends on a single model. --policy is tested first in the choice below, so
  // without this check the empty name would be told as an unknown model.
  if (o.policySchema && o.model.empty())
    check(Status::invalidInput("--policy needs the MODEL whose policy it describes"));
  out << (o.policySchema    ? policySchema(model(o.model))
          : o.model.empty() ? presetSchemaOfAll()
                            : presetSchema(model(o.model)))
             .dump(2, ' ', false, Json::error_handler_t::replace)
      << "\n";
  return code(ExitCode::Ok);
}

// The words that shell completion offers, from the program itself so that
// they cannot drift from it: "commands", "options COMMAND", "models",
// "fields MODEL", "values MODEL FIELD". Unknown names give no words.
int cmdComplete(const Options& o, const CLI::App& app, std::ostream& out) {
  if (o.what == "commands") {
    // With an empty filter CLI11 gives every subcommand defined; without an argument it would give
    // those parsed, which is what run() uses for the help. The completion command has an empty
    // group, and that is what keeps it out of the list.
    for (const CLI::App* sub : app.get_subcommands({}))
      if (!sub->get_group().empty()) out << sub->get_name() << "\n";
  } else if (o.what == "options") {
    // Works only because namedCommand returns nullptr for the completion, so that run() defines
    // every command with its options and not just this one.
    for (const CLI::App* sub : app.get_subcommands({}))
      if (sub->get_name() == o.model && !sub->get_group().empty())
        for (const CLI::Option* opt : sub->get_options()) {
          // Only options with a dash have names in these two lists. Positional ones such as MODEL
          // have none and so print nothing.
          for (const auto& name : opt->get_snames()) out << "-" << name << "\n";
          for (const auto& name : opt->get_lnames()) out << "--" << name << "\n";
        }
  } else if (o.what == "models") {
    for (const McuEntry& e : McuCatalogue::entries()) out << e.name << "\n";
  } else if (o.what == "fields") {
    if (const auto row = McuCatalogue::findByName(o.model))
      for (const FieldRow& f : familyRows(familyOf(McuCatalogue::entry(*row))).fields) out << f.name << "\n";
  } else if (o.what == "values") {
    // The codes --set takes for a field (an option's text before its
    // colon; an address field's addresses).
    if (const auto row = McuCatalogue::findByName(o.model))
      for (const FieldRow& f : familyRows(familyOf(McuCatalogue::entry(*row))).fields)
        if (f.name == o.second)
          for (const std::string& option : optionTexts(f)) {
            // Takes the text before the colon, then the spaces left at its end: "1 : on" gives "1
            // " and then "1". An option without a colon, such as an address, is kept whole,
            // because substr with npos runs to the end.
            std::string code = option.substr(0, option.find(':'));
            while (!code.empty() && code.back() == ' ') code.pop_back();
            out << code << "\n";
          }
  }
  return code(ExitCode::Ok);
}

// ---- command line ------------------------------------------------------------

// A file that exists and is no folder, or "-" (standard input). Names are
// UTF-8 on every platform (CLI11's own check takes them in the system's
// narrow code page).
CLI::Validator existingFile() {
  return CLI::Validator(
      [](std::string& name) -> std::string {
        // "-" passes without a look at the disk, even if a file of that name exists.
        if (isStandardInput(name)) return {};
        std::error_code error;
        const auto status = std::filesystem::status(pathFromUtf8(name), error);
        // CLI11 takes an empty text as accepted and any other as the error. Only a missing name
        // and a folder are refused, so pipes and devices pass. The error-code form of status()
        // keeps an unreadable path from throwing here.
        if (!std::filesystem::exists(status)) return "File does not exist: " + name;
        if (std::filesystem::is_directory(status)) return "File is actually a directory: " + name;
        return {};
      },
      "FILE");
}

constexpr const char* kValueHelp =
    "VALUE is one option of the field: its exact text, the code in front of its colon\n"
    "(\"0xAA\", \"1\", \"011\", \"10\"), or for an address field the address in hex.";

// --format (--in-format for a command that writes, whose --format is its
// output's) for inputs whose name does not tell their format.
void addInputFormat(CLI::App* cmd, Options& o, const char* name = "--format") {
  // Whichever name the option goes by, the value lands in o.inFormat, the one field that
  // loadOptions reads. A command that writes has its own --format bound to o.format, and the two
  // must stay apart.
  cmd->add_option(name, o.inFormat,
                  "bin, hex, elf or json: the format of an input whose name does not tell it, such as\n"
                  "standard input (-) or a pipe; without it a HEX input is known by its ':' and a\n"
                  "preset by its '{', and a .bin's bytes are never guessed");
}

void addStrictJson(CLI::App* cmd, Options& o) {
  cmd->add_flag("--strict-json", o.strictJson,
                "a JSON file whose \"fields\" and \"bytes\" disagree is an error (by default the\n"
                "field's value is used and the disagreement is noted on standard error)");
}

void addModelSettings(CLI::App* cmd, Options& o) {
  // These are the options that encode() works from, so a command that calls encode() should define
  // them through this function, as write, merge and header do.
  addStrictJson(cmd, o);
  cmd->add_flag("--accept-findings", o.acceptFindings,
                "build on an --in file although 'korvex-ob read' finds problems in it (each is\n"
                "then noted on standard error); without it such a file is refused. Level 2\n"
                "(0xCC) is refused always");
  cmd->add_option("--in", o.in,
                  "start from this .bin, .hex or .json file (- for standard input) instead of the\n"
                  "defaults")
      ->check(existingFile());
  addInputFormat(cmd, o, "--in-format");
  // One value each time: `--set RDP=0x55 KVX-B20` leaves the model to MODEL.
  cmd->add_option("--set", o.settings, "FIELD=VALUE, one each time, as many times as needed (for example BOR_LEV=011)")
      ->allow_extra_args(false);
}

// --record and --unit, of the commands that make or check a unit's file.
// write --policy, merge --policy: the gate before anything is written.
void addPolicyGate(CLI::App* cmd, Options& o) {
  cmd->add_option("--policy", o.policy,
                  "hold the option bytes to this policy (as check does) before anything is\n"
                  "written: on a breach the rules that fail are named, nothing is written and\n"
                  "the exit status is 1")
      ->check(existingFile());
}

void addRecord(CLI::App* cmd, Options& o) {
  cmd->add_option("--record", o.record,
                  "append a line of JSON for this unit to this file (made if missing): the time\n"
                  "(UTC), korvex-ob's version, the model, the SHA-256 of the preset and the\n"
                  "policy, the SHA-256 and CRC-32 of the file, the verdict and --unit. Each\n"
                  "line is appended whole, so many writers may share the file");
  cmd->add_option("--unit", o.unit, "with --record: the unit's serial number, as the line keeps it");
}

// ---- the commands ------------------------------------------------------------

void defineModels(CLI::App* cmd, Options& o) {
  cmd->add_flag("--json", o.json, "print JSON");
  cmd->footer("Example: korvex-ob models --json\n");
}

void defineShow(CLI::App* cmd, Options& o) {
  cmd->add_option("MODEL", o.model, "model name, any case (KVX-B20)")->required();
  cmd->add_option("--in", o.in,
                  "decode this .bin, .hex, .elf or .json file (- for standard input) instead of the defaults")
      ->check(existingFile());
  addInputFormat(cmd, o);
  cmd->add_flag("--json", o.json, "print JSON (keep it in version control; --in reads it back)");
  cmd->add_option("--schema", o.schemaRef,
                  "with --json: the \"$schema\" to name, a URL or a path relative to the preset\n"
                  "(default MODEL.schema.json, beside it; \"\" names none)");
  addStrictJson(cmd, o);
  cmd->footer(
      "Example: korvex-ob show kvx-b20 --json > b20.json\n"
      "         korvex-ob schema KVX-B20 > KVX-B20.schema.json   # the schema b20.json names\n");
}

void defineWrite(CLI::App* cmd, Options& o) {
  cmd->add_option("MODEL", o.model, "model name, any case")->required();
  cmd->add_option("-o,--out", o.out,
                  "the file to write, replaced whole or not at all (a link: the file it names);\n"
                  "a device or pipe is written as it is; - is standard output (give --format)")
      ->required();
  cmd->add_option("--format", o.format, "bin or hex; by default from the extension of --out");
  cmd->add_flag("--drop-firmware", o.dropFirmware,
                "OUT may be a file that holds more than option bytes (a production HEX, a\n"
                "firmware .bin): replace it all the same, and its other data is lost. Without\n"
                "it such a file is refused (see merge --replace)");
  addModelSettings(cmd, o);
  addPolicyGate(cmd, o);
  addRecord(cmd, o);
  cmd->footer(
      std::string(kValueHelp) +
      "\nExample: korvex-ob write KVX-B30 -o b30.hex --set BOR_EN=1 --set \"BOR_LEV=011\" --set SDK_STRT=0x5000\n");
}

// The FILE and --model that read, changes and check take.
void addFileAndModel(CLI::App* cmd, Options& o, const char* fileHelp) {
  cmd->add_option("FILE", o.file, fileHelp)->required()->check(existingFile());
  cmd->add_option("--model", o.model, "the model the file is for")->required();
  addInputFormat(cmd, o);
}

void defineRead(CLI::App* cmd, Options& o) {
  cmd->add_option("FILE", o.file, "the option-byte file (- for standard input)")->required();
  cmd->add_option("--model", o.model, "the model the file is for")->required();
  addInputFormat(cmd, o);
  cmd->add_flag("--json", o.json, "print JSON with \"valid\" and \"problems\"");
  addStrictJson(cmd, o);
  cmd->footer(
      "Checks: block length and address, complement pairs, the RDP byte, addresses\n"
      "outside their range, and bits of no field that differ from the defaults.\n"
      "Exit status 1 when it finds a problem.\n"
      "Example: korvex-ob read opt.hex --model KVX-B20\n");
}

void defineConvert(CLI::App* cmd, Options& o) {
  cmd->add_option("IN", o.in, "input .bin or .hex (- for standard input)")->required()->check(existingFile());
  cmd->add_option("OUT", o.out, "output .hex or .bin (- for standard output)")->required();
  cmd->add_option("--in-format", o.inFormat,
                  "bin or hex: the format of IN when its name does not tell (by default the\n"
                  "other of OUT's)");
  cmd->add_option("--format", o.format, "bin or hex: the format of OUT when its name does not tell");
  cmd->add_option("--base", o.base, "address of the first byte, for .bin -> .hex: 0x hex or decimal (0x08000000)");
  cmd->add_option("--fill", o.fill, "byte for the gaps, for .hex -> .bin: 0x hex or decimal (default 0xFF)");
  cmd->add_option("--from", o.from,
                  "for .hex -> .bin: the address of the .bin's first byte (default: the lowest held)");
  cmd->add_option("--length", o.length,
                  "for .hex -> .bin, with --from: exactly this many bytes (default: up to the highest held)");
  cmd->add_flag("--drop-firmware", o.dropFirmware,
                "IN holds option bytes alone and OUT is a file that holds more (a production HEX,\n"
                "a firmware .bin): replace it all the same, and its other data is lost. Without\n"
                "it such a file is refused. OUT may never be IN under another name");
  cmd->footer(
      "A .bin holds the bytes from the lowest address to the highest, gaps filled, up to\n"
      "1 GiB; convert a larger or scattered image a part at a time with --from and --length.\n"
      "Examples:\n  korvex-ob convert fw.bin fw.hex --base 0x08000000\n  korvex-ob convert fw.hex fw.bin --fill 0x00\n"
      "  korvex-ob convert all.hex flash.bin --from 0x08000000 --length 0x100000\n");
}

void defineMerge(CLI::App* cmd, Options& o) {
  cmd->add_option("FIRMWARE", o.firmware, "the firmware .hex or .elf (- for standard input)")
      ->required()
      ->check(existingFile());
  cmd->add_option("MODEL", o.model, "model name, any case")->required();
  cmd->add_option("-o,--out", o.out, "the .hex to write (it may be FIRMWARE itself)")->required();
  cmd->add_flag("--replace", o.replace,
                "FIRMWARE already holds the option-byte block (a production file): replace it,\n"
                "starting from the values it holds (or from --in), and keep every other byte\n"
                "and the start address");
  addModelSettings(cmd, o);
  addPolicyGate(cmd, o);
  addRecord(cmd, o);
  cmd->footer(std::string(kValueHelp) +
              "\nExamples:\n  korvex-ob merge app.hex KVX-B20 -o production.hex --set RDP=0x55\n"
              "  korvex-ob merge production.hex KVX-B20 --replace -o production.hex --set \"WRP[0]=0\"\n");
}

void defineDiff(CLI::App* cmd, Options& o) {
  // diff and changes keep their second file in the same field: B here, --base there.
  cmd->add_option("A", o.file, "first .bin, .hex, .elf or .json")->required()->check(existingFile());
  cmd->add_option("B", o.second, "second .bin, .hex, .elf or .json")->required()->check(existingFile());
  cmd->add_option("--model", o.model, "the model both files are for")->required();
  addInputFormat(cmd, o);
  cmd->add_flag("--json", o.json,
                "print JSON: {\"schemaVersion\": 1, \"model\", \"a\", \"b\", \"differ\", \"changes\"\n"
                "(name, from, to), \"otherBytes\" (byte, from, to)}");
  addStrictJson(cmd, o);
  cmd->footer(
      "Exit status 0 when equal, 1 when they differ.\n"
      "Example: korvex-ob diff old.hex new.json --model KVX-B20\n");
}

void defineChanges(CLI::App* cmd, Options& o) {
  addFileAndModel(cmd, o, "the .bin, .hex, .elf or .json file");
  cmd->add_option("--base", o.second, "compare with this file instead of the model's defaults")->check(existingFile());
  cmd->add_flag("--json", o.json,
                "print JSON: {\"schemaVersion\": 1, \"model\", \"against\", \"changes\" (name, from, to,\n"
                "consequence), \"otherBytes\" (byte, from, to, consequence)}");
  addStrictJson(cmd, o);
  cmd->footer(
      "Under read protection, the debug pins, the reset pin and the boot source, a\n"
      "second line says what follows from the change: what can shut you out of a chip.\n"
      "Exit status 0 whether or not anything changed (diff tells with its status).\n"
      "Example: korvex-ob changes new.hex --model KVX-G10 --base old.hex\n");
}

void defineCheck(CLI::App* cmd, Options& o) {
  // Bound to a list, so one option takes many files, and existingFile() is applied to each name by
  // itself.
  cmd->add_option("FILE", o.files, "the .bin, .hex or .elf (firmware too) or .json files (- for standard input)")
      ->required()
      ->check(existingFile());
  cmd->add_option("--model", o.model, "the model the files are for")->required();
  addInputFormat(cmd, o);
  cmd->add_option("--policy", o.policy, "the policy: a JSON file of the fields' allowed values")
      ->required()
      ->check(existingFile());
  cmd->add_flag("--json", o.json,
                "print JSON: {\"schemaVersion\": 1, \"model\", \"policy\", \"rules\", \"meets\",\n"
                "\"files\": [{\"file\", \"verdict\", \"failed\", \"rules\": [{\"rule\", \"holds\", ...}]}]}");
  cmd->add_option("--junit", o.junit,
                  "also write a JUnit XML report to this file: a test case per FILE, a failure\n"
                  "per rule that does not hold");
  addRecord(cmd, o);
  addStrictJson(cmd, o);
  cmd->footer(
      "A policy pins fields to one value or to any of a list (each as --set takes it),\n"
      "and with \"valid\": true asks that 'korvex-ob read' find no problem:\n"
      "  {\"model\": \"KVX-B20\", \"valid\": true,\n"
      "   \"fields\": {\"RDP\": \"0x55\", \"WRP[0]\": \"0\", \"BOR_LEV\": [\"011\", \"100\"]}}\n"
      "Exit status 0 when every rule holds in every FILE, 1 when one does not (or a\n"
      "FILE holds no block), 2 for a bad policy (its line and column are named) or a\n"
      "FILE that cannot be read (the others are still checked).\n"
      "Examples:\n"
      "  korvex-ob check production.hex --model KVX-B20 --policy line3.json\n"
      "  korvex-ob check units/*.hex --model KVX-B20 --policy line3.json --junit report.xml\n");
}

void defineHeader(CLI::App* cmd, Options& o) {
  cmd->add_option("MODEL", o.model, "model name, any case")->required();
  // Not required, unlike in write: an empty name means standard output, which cmdHeader tests for.
  cmd->add_option("-o,--out", o.out, "the header to write (default: standard output)");
  addModelSettings(cmd, o);
  cmd->footer(std::string(kValueHelp) +
              "\nThe block is a const array in the section .korvex_option_bytes, which the\n"
              "firmware's linker script puts at the block's address.\n"
              "Example: korvex-ob header KVX-B20 --in line3-preset.json -o option_bytes.h\n");
}

void defineSchema(CLI::App* cmd, Options& o) {
  cmd->add_option("MODEL", o.model, "the model (default: one schema for all, chosen by \"model\")");
  cmd->add_flag("--policy", o.policySchema, "the schema of MODEL's production policies (for check --policy)");
  cmd->footer(
      "A JSON Schema (draft 2020-12) of what 'show --json' prints and 'write --in'\n"
      "reads: the field names, and each field's values (option texts and codes).\n"
      "Point an editor at it to complete and check a preset as you write it.\n"
      "Example: korvex-ob schema KVX-B20 > kvx-b20.schema.json\n");
}

// For the shell's completion; not listed in the help.
void defineComplete(CLI::App* cmd, Options& o) {
  // An empty group hides the command from CLI11's help, and cmdComplete uses the same mark to
  // leave it out of its words.
  cmd->group("");
  cmd->add_option("WHAT", o.what)->required();
  cmd->add_option("NAME", o.model);
  cmd->add_option("FIELD", o.second);
}

// The command table: name, description, its options, what it does. A
// command's options are defined only when it is the one named (most of the
// start-up time of a small job was defining every command's options); help,
// errors and the completion define them all.
struct Command {
  // A row holds plain pointers so that the table can be constant and costs nothing at start-up. An
  // empty description marks a command that misspeltStart must not offer.
  const char* name;
  const char* description;
  void (*define)(CLI::App*, Options&);
  int (*handler)(const Options&, const CLI::App&, std::ostream&);
};

// The completion is the one handler that needs the App. The others are wrapped by this template,
// which makes a function of the table's type for each handler, with nothing to store.
template <int (*Handler)(const Options&, std::ostream&)>
int ignoringApp(const Options& o, const CLI::App&, std::ostream& out) {
  return Handler(o, out);
}

// A new command needs its row here and nothing in run(): the help, the completion and the list
// shown for a misspelt command all follow from the table, in its order.
constexpr Command kCommands[] = {
    {"models", "list the models with family, base address and length", defineModels, ignoringApp<cmdModels>},
    {"show", "show a model's fields with values, options and descriptions", defineShow, ignoringApp<cmdShow>},
    {"write", "encode option bytes with their complements into a file", defineWrite, ignoringApp<cmdWrite>},
    {"read", "decode a .bin, .hex, .elf or .json file and check it", defineRead, ignoringApp<cmdRead>},
    {"convert", "convert a whole image between binary and Intel HEX", defineConvert, ignoringApp<cmdConvert>},
    {"merge", "put firmware and option bytes into one Intel HEX file", defineMerge, ignoringApp<cmdMerge>},
    {"diff", "list the field values that differ between two files", defineDiff, ignoringApp<cmdDiff>},
    {"changes", "what a file changes against the defaults or a base file, and what follows", defineChanges,
     ignoringApp<cmdChanges>},
    {"check", "check a file against a production line's policy of allowed values", defineCheck, ignoringApp<cmdCheck>},
    {"schema", "print the JSON Schema of a model's presets, for editors", defineSchema, ignoringApp<cmdSchema>},
    {"header", "print a model's option bytes as a C header, for firmware that carries them", defineHeader,
     ignoringApp<cmdHeader>},
    {"__complete", "", defineComplete, cmdComplete},
};

// The command the arguments name: their first word that is not an option.
// nullptr when that word names no command (or there is none), and for the
// completion, which lists every command.
const Command* namedCommand(const std::vector<std::string>& args) {
  // Starts at 1 because args[0] is the program's name. In "korvex-ob write KVX-B20" the word
  // "write" decides and the model is not looked at. If the first plain word is no command the
  // search stops with nullptr, since a later match could be a value.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].empty() || args[i][0] == '-') continue;
    for (const Command& c : kCommands)
      if (args[i] == c.name) return std::string_view(c.name) == "__complete" ? nullptr : &c;
    return nullptr;
  }
  return nullptr;
}

// A first word that is neither a command nor an option of korvex-ob itself,
// told as such with the nearest name (CLI11 would only say that a command is
// required). nullopt when the words start well.
std::optional<std::string> misspeltStart(const std::vector<std::string>& args) {
  // The options listed are those of korvex-ob itself, which are valid before any command.
  std::vector<std::string> commands, options{"--help", "--version", "-h"};
  for (const Command& c : kCommands)
    if (c.description[0] != '\0') commands.emplace_back(c.name);
  // Each path through the body returns, so only the first word after the program's name is judged.
  // With no words at all the loop does not run, and CLI11 is left to say that a command is needed.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (std::find(options.begin(), options.end(), word) != options.end()) return std::nullopt;
    if (word == "__complete" || std::find(commands.begin(), commands.end(), word) != commands.end())
      return std::nullopt;
    std::string list;
    for (const std::string& c : commands) list += (list.empty() ? "" : ", ") + c;
    // A word with a dash is compared with the options, any other with the commands, so "--verison"
    // is not answered with a list of commands.
    if (!word.empty() && word[0] == '-')
      return "unknown option '" + printable(word) + "'" + didYouMean(word, options) + " (run 'korvex-ob --help')";
    const std::string suggestion = didYouMean(word, commands);
    return "'" + printable(word) + "' is not a command" + (suggestion.empty() ? "." : suggestion) +
           " The commands are " + list + " (run 'korvex-ob --help')";
  }
  return std::nullopt;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (const std::optional<std::string> wrong = misspeltStart(args)) {
    err << "korvex-ob: " << *wrong << "\n";
    return code(ExitCode::Error);
  }
  Options o;
  // Set before anything else, as the handlers write their notes and findings to it.
  o.err = &err;
  CLI::App app{
      "korvex-ob: list models, and generate, decode, check, convert and compare\n"
      "option-byte files (.bin, Intel .hex) for the Korvex microcontrollers.",
      "korvex-ob"};
  app.set_version_flag("--version", "korvex-ob " KORVEX_BUILD_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Examples:\n"
      "  korvex-ob models\n"
      "  korvex-ob write KVX-B20 -o opt.hex --set RDP=0x55 --set \"WRP[0]=0\"\n"
      "  korvex-ob read opt.hex --model KVX-B20\n"
      "Run 'korvex-ob COMMAND --help' for the options of a command.\n");
  // nullptr defines all commands, which the general help, CLI11's own error messages and the
  // completion need.
  const Command* named = namedCommand(args);
  std::vector<std::pair<const Command*, CLI::App*>> defined;
  for (const Command& c : kCommands) {
    if (named && named != &c) continue;
    CLI::App* cmd = app.add_subcommand(c.name, c.description);
    // CLI11 keeps references to the fields of `o` and fills them while it parses. `o` is declared
    // before `app`, so it outlives it, and must not be moved or replaced in between.
    c.define(cmd, o);
    defined.emplace_back(&c, cmd);
  }

  // The pointers lead into the strings of `args`, which the caller keeps for the length of this
  // call. The first one is the program's name, as CLI11 expects.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  try {
    // CLI11 reports a request for help or the version as an exception too, and both derive from
    // ParseError. Their catches must therefore stand before the general one, or "--help" would end
    // as an error.
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    // The last subcommand parsed is the one whose help is wanted; with none, it is the program's
    // own.
    const CLI::App* shown = &app;
    for (const CLI::App* sub : app.get_subcommands()) shown = sub;
    // A command's usage line names the program too, as it is typed.
    std::string help = shown->help();
    // CLI11 names the command alone, so "Usage: write " becomes "Usage: korvex-ob write ". If the
    // text is not found, the help is printed as it is.
    const std::string usage = "Usage: " + shown->get_name() + " ";
    if (shown != &app)
      if (const std::size_t at = help.find(usage); at != std::string::npos)
        help.replace(at, usage.size(), "Usage: korvex-ob " + shown->get_name() + " ");
    out << help;
    return checkedOutput(out, err, code(ExitCode::Ok));
  } catch (const CLI::CallForVersion&) {
    out << "korvex-ob " KORVEX_BUILD_VERSION "\n";
    return checkedOutput(out, err, code(ExitCode::Ok));
  } catch (const CLI::ParseError& e) {
    err << "korvex-ob: " << printable(e.what()) << " (run 'korvex-ob --help')\n";
    return code(ExitCode::Error);
  }
  // Starts as an error, so that a run in which no handler was called cannot end as a success.
  int result = code(ExitCode::Error);
  std::vector<std::string> notes;
  o.notes = &notes;
  try {
    // A CLI11 subcommand is true when it was parsed, and exactly one is required above. The notes
    // wait until the handler has returned; after a Failure they are not printed, as the error
    // takes their place.
    for (const auto& [command, cmd] : defined)
      if (*cmd) result = command->handler(o, app, out);
    for (const std::string& note : notes) err << "korvex-ob: note: " << printable(note) << "\n";
  } catch (const Failure& f) {
    err << "korvex-ob: " << printable(f.status.message()) << "\n";
    return code(ExitCode::Error);
  } catch (const std::bad_alloc&) {
    // Caught apart from Failure because it carries no Status, so that an input too large for
    // memory ends with a message and the error status rather than an abort.
    err << "korvex-ob: out of memory\n";
    return code(ExitCode::Error);
  }
  return checkedOutput(out, err, result);
}

int checkedOutput(std::ostream& out, std::ostream& err, int result) {
  // Whatever was printed must have arrived: a cut-off JSON in a file that a
  // script kept is worse than no file.
  if (out.flush()) return result;
  // Only the program's own buffer knows the system's error number. With a stream of another kind,
  // such as a string stream, the cast gives null and the message goes out without a reason, as it
  // also does for an error of 0.
  const auto* fd = dynamic_cast<const FdStreamBuf*>(out.rdbuf());
  const int error = fd ? fd->error() : 0;
  err << "korvex-ob: cannot write to standard output"
      << (error ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
  // Replaces the command's own result, also ExitCode::Problems: when the report did not arrive,
  // the caller must not act on the verdict as if it had been read.
  return code(ExitCode::Error);
}

}  // namespace korvex::cli
