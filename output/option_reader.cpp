/*
 * Reads option bytes from binary, HEX and ELF input into one OptionFileContents, then judges and
 * words how they fit a model. HEX and ELF data pass through OptionDataCollector, which notes the
 * address ranges held but stores just the bytes inside some family's block; a binary file has no
 * addresses, so its size and first bytes stand in. The collector's finish() must run before the
 * ranges are used, because out-of-order ones wait in `pending_`. Fitting, opening and the notices
 * then work from the contents alone, through misfit(), bytesOutside() and blockOf().
 */
#include "output/option_reader.h"

#include <algorithm>
#include <iterator>

#include "model/catalogue.h"
#include "model/check.h"
#include "model/fields.h"
#include "model/text.h"
#include "output/elf_file.h"
#include "output/hex_image.h"

namespace korvex {
namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>;

bool endsWithNoCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && equalsIgnoringAsciiCase(s.substr(s.size() - tail.size()), tail);
}

// Sorts and merges `ranges` (touching ranges become one), in place.
void mergeRanges(std::vector<Range>& ranges) {
  // Sorted by start, a range can only join the last one kept: [0,4), [4,8), [10,12) become [0,8),
  // [10,12). The max is for a range that ends inside its predecessor.
  std::sort(ranges.begin(), ranges.end());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (kept > 0 && ranges[i].first <= ranges[kept - 1].second) {
      ranges[kept - 1].second = std::max(ranges[kept - 1].second, ranges[i].second);
    } else {
      ranges[kept++] = ranges[i];
    }
  }
  ranges.resize(kept);
}

// Every family's block, once each (families may share one).
std::vector<Range> familyBlocks() {
  std::vector<Range> blocks;
  for (const LayoutFamily& f : layoutFamilies()) {
    const Range block{f.base, std::uint64_t(f.base) + f.length};
    if (std::find(blocks.begin(), blocks.end(), block) == blocks.end()) blocks.push_back(block);
  }
  return blocks;
}

std::string rangeText(const Range& r) {
  const std::uint64_t size = r.second - r.first;
  return std::to_string(size) + (size == 1 ? " byte at " : " bytes at ") + addressRange(r.first, size);
}

// "16 bytes at A-B", "... and 16 bytes at C-D", at most three ranges named;
// `total` ranges in all, `atMost` when that is only the most there can be.
std::string rangesText(std::span<const Range> ranges, std::uint64_t total, bool atMost) {
  if (ranges.empty()) return "no data";
  constexpr std::size_t kNamed = 3;
  std::string text;
  const std::size_t named = std::min(ranges.size(), kNamed);
  for (std::size_t i = 0; i < named; ++i) {
    // " and " comes before the last range unless a count follows: five ranges read "A, B, C and 2
    // more ranges".
    if (i > 0) text += (i + 1 == named && total <= kNamed) ? " and " : ", ";
    text += rangeText(ranges[i]);
  }
  if (const std::uint64_t more = total - named; more > 0)
    text += " and " + std::string(atMost ? "at most " : "") + std::to_string(more) +
            (more == 1 ? " more range" : " more ranges");
  return text;
}

std::string blockText(const LayoutFamily& family) {
  return rangeText({family.base, std::uint64_t(family.base) + family.length});
}

bool holdsExactly(const OptionFileContents& contents, const LayoutFamily& family) {
  if (contents.format == FileFormat::Binary) return contents.size == family.length;
  // The merged range must be the block itself. Data that touches the block makes one longer range
  // with it, and the file then does not fit.
  const Range block{family.base, std::uint64_t(family.base) + family.length};
  return std::find(contents.ranges.begin(), contents.ranges.end(), block) != contents.ranges.end();
}

// Keeps what a HEX record says: its range, and its bytes inside any block.
}  // namespace

// Clears what `contents` held and keeps a reference to it, so it must outlive the collector.
OptionDataCollector::OptionDataCollector(FileFormat format, OptionFileContents& contents) : contents_(contents) {
  contents = OptionFileContents{};
  contents.format = format;
}

// Records in rising order grow or follow the last range at once. Others wait
// in `pending_` and are sorted in with the rest when they are as many as the
// ranges kept (and at the end): n log n in all, and no more memory than
// twice the merged ranges.
void OptionDataCollector::addRange(std::uint64_t from, std::uint64_t to) {
  if (from == to) return;  // a data record of no bytes holds nothing
  OptionFileContents::Folded& folded = contents_.folded;
  // Folded ranges are known just by their outer bounds, so data touching that span may repeat or
  // join some of them. From then on their count and bytes are upper limits, which the messages
  // word as "at most".
  if (folded.ranges > 0 && from <= folded.to && to >= folded.from) folded.revisited = true;
  std::vector<Range>& ranges = contents_.ranges;
  // Comparing with the last range alone is enough when `from` is not below its start: after
  // [0x100,0x120), a record at 0x120 extends it and one at 0x140 opens another. Once something is
  // pending, later records wait with it until the next merge.
  if (pending_.empty() && (ranges.empty() || from >= ranges.back().first)) {
    if (!ranges.empty() && from <= ranges.back().second) {
      ranges.back().second = std::max(ranges.back().second, to);
    } else {
      ranges.emplace_back(from, to);
      if (ranges.size() >= 2 * kKeptRanges) fold();
    }
    return;
  }
  pending_.emplace_back(from, to);
  if (pending_.size() >= std::max<std::size_t>(4096, ranges.size())) mergePending();
}

void OptionDataCollector::mergePending() {
  if (pending_.empty()) return;
  // The merge needs the old ranges too, since a late record may close the gap between two of them.
  contents_.ranges.insert(contents_.ranges.end(), pending_.begin(), pending_.end());
  pending_.clear();
  mergeRanges(contents_.ranges);
  if (contents_.ranges.size() >= 2 * kKeptRanges) fold();
}

// Keeps what the messages name and what later records may still join: the
// first three ranges, those at or right beside a block, and the highest (the
// one records in rising order grow). The rest are counted.
void OptionDataCollector::fold() {
  static const std::vector<Range> blocks = familyBlocks();
  std::vector<Range>& ranges = contents_.ranges;
  OptionFileContents::Folded& folded = contents_.folded;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const Range r = ranges[i];
    // Touching counts as near (<= and >=): such a range can still join data in the block, and
    // misfit() names it.
    const bool nearBlock = std::any_of(blocks.begin(), blocks.end(),
                                       [&r](const Range& b) { return r.first <= b.second && r.second >= b.first; });
    if (i < 3 || i + 1 == ranges.size() || nearBlock) {
      ranges[kept++] = r;
      continue;
    }
    folded.from = folded.ranges == 0 ? r.first : std::min(folded.from, r.first);
    folded.to = std::max(folded.to, r.second);
    ++folded.ranges;
    folded.bytes += r.second - r.first;
  }
  ranges.resize(kept);
}

namespace {

Status addHexData(OptionFileContents& contents, std::uint32_t a, std::span<const std::uint8_t> d) {
  static const std::vector<Range> blocks = familyBlocks();
  const std::uint64_t end = std::uint64_t(a) + d.size();
  for (const Range& block : blocks) {
    // Clips the record to the block: for a block [0x100,0x110) and 16 bytes at 0xF8, `from` is
    // 0x100 and `to` 0x108, so data bytes 8 to 15 are stored. What lies outside is known by its
    // range alone.
    const std::uint64_t from = std::max<std::uint64_t>(a, block.first), to = std::min(end, block.second);
    if (from >= to) continue;
    if (Status s = contents.blocks.add(std::uint32_t(from), d.subspan(from - a, to - from)); !s) return s;
  }
  return Status::ok();
}

}  // namespace

FileFormat formatOf(std::string_view path) {
  if (endsWithNoCase(path, ".bin")) return FileFormat::Binary;
  if (endsWithNoCase(path, ".hex") || endsWithNoCase(path, ".ihex")) return FileFormat::IntelHex;
  if (endsWithNoCase(path, ".json")) return FileFormat::Json;
  if (endsWithNoCase(path, ".elf") || endsWithNoCase(path, ".axf")) return FileFormat::Elf;
  return FileFormat::Unknown;
}

FileFormat sniffedFormat(std::string_view head) {
  // Raw binary has no mark to look for and comes back as Unknown. The ':' must be the very first
  // character, while JSON may follow white space.
  if (!head.empty() && head.front() == ':') return FileFormat::IntelHex;
  if (looksLikeElf(head)) return FileFormat::Elf;
  const std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == '{') return FileFormat::Json;
  return FileFormat::Unknown;
}

FileFormat inputFormat(FileFormat given, std::string_view path, std::string_view head) {
  // The file's own ending outranks the format given, and the content is consulted last: "a.hex"
  // given as binary is read as HEX.
  if (const FileFormat named = formatOf(path); named != FileFormat::Unknown) return named;
  if (given != FileFormat::Unknown) return given;
  return sniffedFormat(head);
}

FileFormat formatNamed(std::string_view text) {
  const auto is = [&](std::string_view name) { return text.size() == name.size() && endsWithNoCase(text, name); };
  if (is("bin")) return FileFormat::Binary;
  if (is("hex") || is("ihex")) return FileFormat::IntelHex;
  if (is("json")) return FileFormat::Json;
  if (is("elf")) return FileFormat::Elf;
  return FileFormat::Unknown;
}

Status OptionDataCollector::add(std::uint32_t a, std::span<const std::uint8_t> d) {
  const std::uint64_t end = std::uint64_t(a) + d.size();
  // Compared with the previous record's end, not the highest one. Gaps and touching records keep
  // `rising`; a record that begins below that end clears it for good.
  contents_.rising = contents_.rising && a >= lastEnd_;
  lastEnd_ = end;
  addRange(a, end);
  return addHexData(contents_, a, d);
}

void OptionDataCollector::finish() { mergePending(); }

// The data handler holds `this`: the reader must stay where it was built, or its parser would go
// on feeding the old object's collector.
OptionHexReader::OptionHexReader(const std::string& name, OptionFileContents& contents)
    : collector_(FileFormat::IntelHex, contents),
      parser_(name, [this](std::uint32_t a, std::span<const std::uint8_t> d) { return collector_.add(a, d); }) {}

// Call before the first feed(): the parser drops start records that come while no handler is set.
void OptionHexReader::keepStarts() {
  parser_.onStartRecord([this](const StartRecord& r) { keepStart(collector_.contents().starts, r); });
}

Status OptionHexReader::feed(std::string_view text) { return parser_.feed(text); }

Status OptionHexReader::finish() {
  // The parser first, since a last line without a line end delivers its data here. The collector
  // is finished even after a failure, so the ranges are merged in both cases.
  Status status = parser_.finish();
  collector_.finish();
  return status;
}

Status readElfData(std::string_view file, const std::string& name, OptionFileContents& contents) {
  OptionDataCollector collector(FileFormat::Elf, contents);
  ElfFirmware firmware;
  Status read = parseElf(file, name, firmware);
  if (read)
    read = forEachElfRun(file, firmware,
                         [&](std::uint32_t a, std::span<const std::uint8_t> d) { return collector.add(a, d); });
  if (!read) {
    // A failure may come after some runs were collected; clearing them leaves no half-read data in
    // `contents`.
    contents = OptionFileContents{};
    return read;
  }
  collector.finish();
  if (const std::optional<StartRecord> start = elfStartRecord(firmware.entry)) contents.starts.push_back(*start);
  if (!firmware.optionBytes) return Status::ok();
  // The block the firmware carries is one model's, whole.
  static const std::vector<Range> blocks = familyBlocks();
  const Range placed{firmware.optionBytes->address,
                     std::uint64_t{firmware.optionBytes->address} + firmware.optionBytes->size};
  // The section must match a block in both address and size; a part of a block, or one with bytes
  // to spare, is refused.
  if (std::find(blocks.begin(), blocks.end(), placed) != blocks.end()) return Status::ok();
  // A sorted copy, as the shared list stays in layoutFamilies() order; the message then lists the
  // blocks by rising address: "A, B or C".
  std::vector<Range> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  std::string known;
  for (std::size_t i = 0; i < sorted.size(); ++i)
    known += (i == 0 ? "" : i + 1 == sorted.size() ? " or " : ", ") + rangeText(sorted[i]);
  contents = OptionFileContents{};
  return Status::invalidInput("'" + name + "': its section " + kOptionBytesSection + " holds " + rangeText(placed) +
                              ", which is no model's whole option-byte block (" + known + ")");
}

Status unknownFormat(const std::string& name) {
  return Status::invalidInput("cannot tell the format of '" + name + "': name it .bin or .hex");
}

Status openableHere(const std::string& name) {
  // Judged by the name alone, with no look at the content; JSON gets the same answer as an unknown
  // ending.
  switch (formatOf(name)) {
    case FileFormat::Binary:
    case FileFormat::IntelHex:
      return Status::ok();
    case FileFormat::Elf:
      return Status::invalidInput("'" + name +
                                  "' is ELF firmware; only .bin and .hex files open here. korvex-ob reads ELF "
                                  "firmware, and korvex-ob merge makes a production HEX of it that opens here");
    default:
      return unknownFormat(name);
  }
}

Status readOptionData(std::string_view data, FileFormat format, const std::string& name, OptionFileContents& contents) {
  return readOptionData(bytesInMemory(data), format, name, contents);
}

Status readOptionData(const ByteSource& source, FileFormat format, const std::string& name,
                      OptionFileContents& contents) {
  if (format == FileFormat::IntelHex) {
    OptionHexReader reader(name, contents);
    if (Status s = source.read([&](std::string_view piece) { return reader.feed(piece); }); !s) return s;
    return reader.finish();
  }
  if (format == FileFormat::Elf) {
    std::string file;
    if (Status s = source.read([&](std::string_view piece) {
          // parseElf() takes the whole file at once, so the pieces are joined. Checked before the
          // append, so the copy does not grow past kMaxElfFile.
          if (file.size() + piece.size() > kMaxElfFile) return elfTooLarge(name);
          file.append(piece);
          return Status::ok();
        });
        !s) {
      contents = OptionFileContents{};
      return s;
    }
    return readElfData(file, name, contents);
  }
  contents = OptionFileContents{};
  contents.format = format;
  if (format != FileFormat::Binary) return unknownFormat(name);
  // The first bytes, and the size: counted unless the source knows it.
  std::uint64_t size = 0;
  Status read = source.read([&](std::string_view piece) {
    // `head` stops at kMaxOptionBinary, so the subtraction cannot go below zero; later pieces add
    // to `size` alone.
    const std::size_t kept = std::min(piece.size(), kMaxOptionBinary - contents.head.size());
    contents.head.insert(contents.head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(kept));
    size += piece.size();
    // With a known size there is nothing left to learn once `head` is full, so the read is
    // stopped; otherwise it goes on to count the bytes.
    return source.size && contents.head.size() == kMaxOptionBinary ? Status::stopped() : Status::ok();
  });
  if (!read) return read;
  contents.size = source.size ? *source.size : size;
  return Status::ok();
}

std::vector<FamilyCode> fittingFamilies(const OptionFileContents& contents) {
  std::vector<FamilyCode> fitting;
  // Families may share a block, and binary files are matched by length alone, so more than one can
  // fit.
  for (const LayoutFamily& f : layoutFamilies())
    if (holdsExactly(contents, f)) fitting.push_back(f.code);
  return fitting;
}

std::optional<std::string> misfit(const OptionFileContents& contents, const LayoutFamily& family,
                                  std::string_view modelName) {
  if (holdsExactly(contents, family)) return std::nullopt;
  const std::string model(modelName);
  if (contents.format == FileFormat::Binary) {
    const std::string size = contents.size ? std::to_string(*contents.size) + " bytes"
                                           : "more than " + std::to_string(kMaxOptionBinary) + " bytes";
    return "the file holds " + size + "; " + model + " option bytes are " + std::to_string(family.length) +
           " bytes long";
  }
  // The ranges at or beside the block tell the most; failing those, all.
  const std::uint64_t base = family.base, end = base + family.length;
  std::vector<Range> near;
  for (const Range& r : contents.ranges)
    if (r.first <= end && r.second >= base) near.push_back(r);
  // Ranges touching a family's block are not folded, so their number is exact; "at most" can apply
  // just when the whole file is described.
  const bool all = near.empty();
  return "the file holds " +
         rangesText(all ? contents.ranges : near, all ? contents.rangeCount() : near.size(),
                    all && contents.folded.revisited) +
         "; " + model + " option bytes are " + blockText(family);
}

std::vector<std::string> inputFindings(std::span<const std::string> misfits, const LayoutFamily& family,
                                       const OptionByteImage& image) {
  std::vector<std::string> findings(misfits.begin(), misfits.end());
  for (std::string& p : checkImage(family, image)) findings.push_back(std::move(p));
  return findings;
}

std::vector<std::string> inputFindings(const OptionFileContents& contents, const LayoutFamily& family,
                                       std::string_view modelName) {
  const std::optional<std::string> why = misfit(contents, family, modelName);
  return inputFindings(why ? std::span<const std::string>(&*why, 1) : std::span<const std::string>(), family,
                       blockOf(contents, family));
}

OpenDecision decideOpen(const OptionFileContents& contents, std::size_t chosenRow, bool followFile) {
  const std::vector<FamilyCode> families = fittingFamilies(contents);
  OpenDecision decision{chosenRow, std::nullopt};
  // The row changes just when one family fits and it is not the chosen one's, so a model picked
  // within the right family stays. If two families fit, the file does not settle it and the choice
  // stands. The first catalogue row of the new family is taken.
  if (followFile && families.size() == 1 && families[0] != McuCatalogue::entry(chosenRow).family) {
    for (std::size_t r = 0; r < McuCatalogue::size(); ++r)
      if (McuCatalogue::entry(r).family == families[0]) {
        decision.row = r;
        break;
      }
  }
  const McuEntry& model = McuCatalogue::entry(decision.row);
  // Checked against the row decided on, so a file that was followed to its family passes here and
  // one that fits nothing is refused for the chosen model.
  const std::optional<std::string> why = misfit(contents, familyOf(model), model.name);
  if (!why) return decision;
  std::string fitting;
  for (const McuEntry& e : McuCatalogue::entries())
    if (std::find(families.begin(), families.end(), e.family) != families.end())
      fitting += (fitting.empty() ? "" : ", ") + std::string(e.name);
  decision.refusal = "it does not fit " + std::string(model.name) + ".\n\n" + capitalised(*why) + ".\n\n" +
                     (fitting.empty() ? "It fits no model's option bytes."
                                      : "It fits " + fitting + ": choose the model, then open the file again.");
  return decision;
}

OptionByteImage blockOf(const OptionFileContents& contents, const LayoutFamily& family) {
  OptionByteImage image;
  image.reset(family.code);
  // 0xFF stands wherever the file has no byte: a 12-byte binary read for a 16-byte block leaves
  // the last four at 0xFF. A longer one is cut at the block's length.
  std::fill(image.bytes.begin(), image.bytes.begin() + image.length, 0xFF);
  if (contents.format == FileFormat::Binary) {
    std::copy_n(contents.head.begin(), std::min<std::size_t>(contents.head.size(), image.length), image.bytes.begin());
  } else {
    const auto bytes = contents.blocks.slice(image.base, image.length, 0xFF);
    std::copy(bytes.begin(), bytes.end(), image.bytes.begin());
  }
  return image;
}

namespace {

// "holds N bytes outside the option-byte block at ... (firmware)". Folded
// ranges lie beside no block, so all their bytes are outside.
std::optional<std::string> holdsOutside(const OptionFileContents& contents, const LayoutFamily& family) {
  const std::uint64_t outside = bytesOutside(contents, family.base, family.length);
  if (outside == 0) return std::nullopt;
  return "holds " + std::string(contents.folded.revisited ? "at most " : "") + std::to_string(outside) +
         " bytes outside the option-byte block at " + addressRange(family.base, family.length) + " (firmware)";
}

}  // namespace

std::uint64_t bytesOutside(const OptionFileContents& contents, std::uint32_t base, std::size_t length) {
  if (!contents.addressed()) return 0;
  const std::uint64_t end = std::uint64_t{base} + length;
  // Starts from the folded bytes, which lie in no block, then adds each range less its overlap:
  // [0xF0,0x108) against a block at 0x100 of 16 bytes gives 24 - 8 = 16. The comparison guards the
  // unsigned subtraction when there is no overlap. Ranges must be merged by now, or bytes held
  // twice would count twice.
  std::uint64_t outside = contents.folded.bytes;
  for (const Range& r : contents.ranges)
    outside += (r.second - r.first) - (std::min(r.second, end) > std::max<std::uint64_t>(r.first, base)
                                           ? std::min(r.second, end) - std::max<std::uint64_t>(r.first, base)
                                           : 0);
  return outside;
}

std::optional<std::string> firmwareNote(const OptionFileContents& contents, const LayoutFamily& family) {
  if (!contents.addressed()) return std::nullopt;
  const std::optional<std::string> outside = holdsOutside(contents, family);
  if (!outside) return std::nullopt;
  return "the file also " + *outside;
}

std::optional<std::string> dataBesideOptionBytes(const OptionFileContents& contents, const LayoutFamily& family) {
  static const std::vector<Range> blocks = familyBlocks();
  if (contents.format == FileFormat::Binary) {
    // Measured against the longest block of any family, not this one's: a binary short enough to
    // be some model's option bytes is not reported. An unset size is worded as more than
    // kMaxOptionBinary bytes.
    std::uint64_t longest = 0;
    for (const Range& b : blocks) longest = std::max(longest, b.second - b.first);
    if (contents.size && *contents.size <= longest) return std::nullopt;
    return "holds " +
           (contents.size ? std::to_string(*contents.size) : "more than " + std::to_string(kMaxOptionBinary)) +
           " bytes";
  }
  const auto inSomeBlock = [](const Range& r) {
    return std::any_of(blocks.begin(), blocks.end(),
                       [&r](const Range& b) { return r.first >= b.first && r.second <= b.second; });
  };
  // Another model's option bytes lie outside this family's block yet are no firmware, so a file is
  // reported just when one of its ranges fits in none of the blocks. A folded range is such data
  // by itself.
  if (contents.folded.ranges == 0 && std::all_of(contents.ranges.begin(), contents.ranges.end(), inSomeBlock))
    return std::nullopt;
  return holdsOutside(contents, family);
}

std::optional<OpenNotice> openNotice(const OptionFileContents& contents, const LayoutFamily& family,
                                     const OptionByteImage& image, std::string_view quotedName,
                                     std::string_view modelName, bool saveKeepsFirmware) {
  // The empty list leaves out the misfits, so `problems` holds what checkImage() finds in the
  // bytes.
  const std::vector<std::string> problems = inputFindings({}, family, image);
  const std::optional<std::string> note = firmwareNote(contents, family);
  if (problems.empty() && !note) return std::nullopt;
  // The flag beside the text tells whether problems were found, as opposed to a note about
  // firmware alone.
  OpenNotice notice{"Opened " + std::string(quotedName) + " for " + std::string(modelName) + ".", !problems.empty()};
  if (note)
    notice.text += "\n\n" + capitalised(*note) +
                   (saveKeepsFirmware ? "; it is not shown. Save into this file keeps it unless you choose otherwise; "
                                        "Save to another file writes the option bytes alone."
                                      : "; it is not shown and Save does not write it.");
  if (!problems.empty()) {
    notice.text += "\n\nThe option bytes have problems:";
    for (const std::string& p : problems) notice.text += "\n- " + capitalised(p);
    // What the grid shows for them: the file's values, except where a value
    // cannot be shown as it is held; those rows are marked changed.
    std::string otherwise;
    bool readProtectionShown = false;
    for (const FieldGroup& group : build(family, image))
      for (const Field& f : group.fields)
        if (!f.held.empty()) {
          otherwise += " " + f.name + " is shown as Save will write it, " + f.value + " (the file holds " + f.held +
                       "), and marked as changed.";
          readProtectionShown = true;
        }
    // A layout with no row for byte 0 still never gets level 2 from Save.
    OptionByteImage saved = image;
    neverLevel2(saved);
    if (!readProtectionShown && saved.bytes[kReadProtectionByte] != image.bytes[kReadProtectionByte])
      otherwise += " Save writes byte " + std::to_string(kReadProtectionByte) + " as " +
                   formatText("0x%02X", saved.bytes[kReadProtectionByte]) + " (read protection level 1), never " +
                   formatText("0x%02X", image.bytes[kReadProtectionByte]) + ".";
    notice.text += "\n\nThe grid shows the file's values." + otherwise +
                   " Save writes the values shown, with the complement bytes computed anew.";
  }
  return notice;
}

}  // namespace korvex
