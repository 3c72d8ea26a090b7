// Reading an option-byte file (.bin or Intel .hex), or firmware that carries
// option bytes (Intel .hex or ELF), for any model.
//
// The file is read once into what it holds: a .bin's size and first bytes; a
// HEX or ELF file's address ranges and the bytes inside the families'
// option-byte blocks (firmware beside them is counted, not kept). From that, the same
// functions serve the command line and the app: which families the file
// fits, why it does not fit one, and its block decoded for one.
//
// A file fits a family when a .bin is exactly the block's length, or when a
// HEX file holds exactly the block: every byte of it, and no byte right
// before or after it. Other data in a HEX file is firmware (a production
// file from `korvex-ob merge`) and only noted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/family.h"
#include "model/image.h"
#include "model/status.h"
#include "output/byte_source.h"
#include "output/intel_hex.h"
#include "output/sparse_image.h"

namespace korvex {

enum class FileFormat { Binary, IntelHex, Json, Elf, Unknown };
// By the name's extension, any case: .bin; .hex or .ihex; .json; .elf or
// .axf.
FileFormat formatOf(std::string_view path);
// By the first bytes, where they leave no doubt: Intel HEX starts with ':'
// (every record does), a preset with '{' after blanks, ELF with its magic
// bytes (elf_file.h). Anything else, a
// .bin's bytes included, is Unknown: a .bin is never guessed.
FileFormat sniffedFormat(std::string_view head);
// The format an input is read as: by its name, else `given` (--format, for
// a name that does not tell: standard input, a pipe), else by its first
// bytes.
FileFormat inputFormat(FileFormat given, std::string_view path, std::string_view head);
// Which formats a --format text names ("bin", "hex" or "ihex", "json",
// "elf", any case); Unknown for anything else.
FileFormat formatNamed(std::string_view text);

// A .bin larger than this is no option-byte file and is not read further.
inline constexpr std::size_t kMaxOptionBinary = kImageCapacity;

struct OptionFileContents {
  FileFormat format = FileFormat::Unknown;
  // .bin: the first bytes (at most kMaxOptionBinary) and the file's size.
  std::vector<std::uint8_t> head;
  std::optional<std::uint64_t> size;  // nullopt: more than kMaxOptionBinary, size unknown
  // .hex: the address ranges [from, to) that hold data, merged and sorted,
  // and the bytes that lie inside some family's block. Memory stays flat
  // however many ranges a file holds: past kKeptRanges, every range but the
  // first three, those at or right beside a block and the highest is folded
  // into `folded`, which counts them.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  struct Folded {
    std::uint64_t ranges = 0, bytes = 0;
    std::uint64_t from = 0, to = 0;  // the span they lie in
    // A later record fell in that span, where it may repeat folded bytes:
    // the counts are then the most there can be.
    bool revisited = false;
  } folded;
  SparseImage blocks;
  // Whether every data record starts at or after the end of the one
  // before it (what every common writer emits), and, when the reader was
  // asked to keep them, the distinct start-address records in file order:
  // what a merge needs to write the file again in one more pass over it.
  bool rising = true;
  std::vector<StartRecord> starts;

  std::uint64_t rangeCount() const { return ranges.size() + folded.ranges; }
  // Whether the file places bytes at addresses (HEX, ELF) rather than
  // being the block's bytes alone (.bin).
  bool addressed() const { return format == FileFormat::IntelHex || format == FileFormat::Elf; }
};
inline constexpr std::size_t kKeptRanges = 1 << 16;

// Collects the bytes a file places, in any order, into `contents` (started
// afresh, of `format`).
class OptionDataCollector {
 public:
  OptionDataCollector(FileFormat format, OptionFileContents& contents);
  OptionDataCollector(const OptionDataCollector&) = delete;
  OptionDataCollector& operator=(const OptionDataCollector&) = delete;
  Status add(std::uint32_t address, std::span<const std::uint8_t> data);
  void finish();
  OptionFileContents& contents() { return contents_; }

 private:
  void addRange(std::uint64_t from, std::uint64_t to);
  void mergePending();
  void fold();

  OptionFileContents& contents_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pending_;  // ranges out of order, not yet merged
  std::uint64_t lastEnd_ = 0;                                     // where the last data record ended
};

// Collects a HEX file fed in pieces of any size; `name` names it in
// messages. Starts `contents` afresh.
class OptionHexReader {
 public:
  OptionHexReader(const std::string& name, OptionFileContents& contents);
  // Keeps the start-address records in `starts` (a merge's first pass).
  void keepStarts();
  Status feed(std::string_view text);
  Status finish();

 private:
  OptionDataCollector collector_;
  IntelHexParser parser_;
};

// Collects an ELF file (elf_file.h) whole in memory; `name` names it in
// messages. Its option-byte section, when it has one, must be one model's
// whole block where it is placed. `starts` holds the start-address record
// that a HEX file made of it carries (elfStartRecord).
Status readElfData(std::string_view file, const std::string& name, OptionFileContents& contents);

// "cannot tell the format of 'name': ..." for a name that is none.
Status unknownFormat(const std::string& name);
// Whether the app and the page open a file of this name: .bin and .hex
// files, whose block Save writes back. ELF firmware is refused with what
// reads it instead; any other name as unknownFormat.
Status openableHere(const std::string& name);

// The same from bytes in memory (a file a browser hands over); `name` names
// it in messages.
Status readOptionData(std::string_view data, FileFormat format, const std::string& name, OptionFileContents& contents);
// The same from a source read in pieces (a .bin only as far as it is kept;
// an ELF file whole, up to kMaxElfFile).
Status readOptionData(const ByteSource& source, FileFormat format, const std::string& name,
                      OptionFileContents& contents);

// The families (in the family table's order) whose block the file holds.
std::vector<FamilyCode> fittingFamilies(const OptionFileContents& contents);

// Why the file does not fit `family`, whose model is `modelName`: what the
// file holds and what that model's option bytes are. nullopt when it fits.
std::optional<std::string> misfit(const OptionFileContents& contents, const LayoutFamily& family,
                                  std::string_view modelName);

// What an input holds that a chip should not receive, in the order
// `korvex-ob read` lists it: why it does not fit the model (`misfits`), then
// the problems of its block (checkImage). Every command and front end judges
// an input by this list: `read` reports it, `show --in` and `diff` note it,
// a command that builds on the input refuses it unless told to accept it,
// and the app and the page show it at Open. Empty: the input is sound.
std::vector<std::string> inputFindings(std::span<const std::string> misfits, const LayoutFamily& family,
                                       const OptionByteImage& image);
// The same for a .bin or HEX file opened for `family`, whose model is `modelName`.
std::vector<std::string> inputFindings(const OptionFileContents& contents, const LayoutFamily& family,
                                       std::string_view modelName);

// The model a file opens as: the chosen catalogue row, or, with
// `followFile`, the first model of the one family the file fits when it
// fits exactly one. `refusal` says why the file does not fit that model
// ("it does not fit KVX-B20. ..."), with the models it does fit.
struct OpenDecision {
  std::size_t row;
  std::optional<std::string> refusal;
};
OpenDecision decideOpen(const OptionFileContents& contents, std::size_t chosenRow, bool followFile);

// The file's block for `family`, as it is in the file; bytes it lacks are
// 0xFF.
OptionByteImage blockOf(const OptionFileContents& contents, const LayoutFamily& family);

// How many bytes of a HEX or ELF file lie outside [base, base + length) (0
// for a .bin).
std::uint64_t bytesOutside(const OptionFileContents& contents, std::uint32_t base, std::size_t length);

// A HEX or ELF file's data beside `family`'s block, in one line; nullopt
// when there is none.
std::optional<std::string> firmwareNote(const OptionFileContents& contents, const LayoutFamily& family);

// What a file holds besides option bytes of any model ("holds 70000 bytes
// outside the option-byte block at ... (firmware)", "holds 4096 bytes" for a
// .bin longer than every block); nullopt for a file of option bytes alone.
// Replacing such a file with a block would lose that data.
std::optional<std::string> dataBesideOptionBytes(const OptionFileContents& contents, const LayoutFamily& family);

// What opening the file for `modelName` tells besides the values: the
// firmware beside the block and what Save does with it, and the problems of
// the opened image with what the grid shows for them, in one text that
// starts "Opened <quotedName> for <modelName>."; nullopt when there is
// neither. `warning` when there are problems. `saveKeepsFirmware`: Save
// into the file keeps its firmware (the app asks, keeping it by default);
// otherwise Save writes the option bytes alone.
struct OpenNotice {
  std::string text;
  bool warning = false;
};
std::optional<OpenNotice> openNotice(const OptionFileContents& contents, const LayoutFamily& family,
                                     const OptionByteImage& image, std::string_view quotedName,
                                     std::string_view modelName, bool saveKeepsFirmware);

}  // namespace korvex
