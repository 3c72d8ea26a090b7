// Texts that the desktop app and the web page show, kept here once: the
// caption and labels, the two file types Save offers, the questions Save
// asks, and the messages of a file not opened and of a Save not made.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/family.h"
#include "model/fields.h"
#include "model/image.h"
#include "model/status.h"
#include "output/save.h"

namespace korvex {

// "KorvexOptionBytesConfig V" and the version.
std::string appCaption();
// The caption while a file is the one shown: after it was opened or saved.
std::string documentCaption(std::string_view fileName);

// What the dialog shows of the file it holds, and what its Save proposes:
// the caption, the file name (empty: none) and the type.
struct DocumentShown {
  std::string caption;
  std::string name;
  SaveType type = SaveType::Binary;
  bool operator==(const DocumentShown&) const = default;
};

// At the start and after a model change: no file, the caption alone, no
// name and the first type. The file shown before a model change held the
// other model's bytes; proposing its name would let one Return in the Save
// dialog replace it with this model's.
DocumentShown noDocument();

// After an Open or a Save of the file named `name` (without its folder):
// its name in the caption, and Save proposes it as the type its extension
// names (.hex: Intel HEX; anything else: binary).
DocumentShown documentShown(std::string_view name);

// The dialog's labels: the model chooser's and the Save button's.
inline constexpr std::string_view kModelLabel = "MCU: ";
inline constexpr std::string_view kSaveLabel = "Save";

// What a screen reader is told of the grid: its name, and the word a
// changed line (drawn bold) carries as its description.
inline constexpr std::string_view kGridName = "Option bytes";
inline constexpr std::string_view kChangedWord = "changed";

struct SaveTypeText {
  SaveType type;
  std::string_view label;      // as the type list shows it: "Bin File(*.bin)"
  std::string_view extension;  // without the dot: "bin"
};

// In the order the type lists show them; Binary first, the default.
inline constexpr std::array<SaveTypeText, 2> kSaveTypes{{
    {SaveType::Binary, "Bin File(*.bin)", "bin"},
    {SaveType::IntelHex, "Hex File(*.hex)", "hex"},
}};

// What the image Save would write changes against the model's defaults,
// for the Save button's tooltip and the page's panel: "Changed from the
// defaults:" and the lines `korvex-ob changes` prints; empty when nothing
// changed.
std::string changesSummary(const LayoutFamily& family, const OptionByteImage& image);

// The Save button's tooltip: the bytes with their address, then the summary
// after a blank line.
std::string saveTip(const LayoutFamily& family, const OptionByteImage& image);

// The list entry of `type`.
const SaveTypeText& saveTypeText(SaveType type);

// Why text typed into a write-protection row was not taken: it holds
// `hidden` (hiddenCharacter's words), which the cell would not show, and
// any text but `unprotected` protects the sector.
std::string typedTextRefusal(std::string_view field, std::string_view hidden, std::string_view unprotected);

// The one check of text typed into a row (the app's grid and the page's
// alike): for a row that takes typed text (a write-protection sector), text
// that holds a character a person cannot see or cannot tell from a blank is
// not taken (it would protect the sector while it looks like the
// unprotected entry): typedTextRefusal's words. nullopt for text that is
// taken, and for a row that takes no typed text (a value of its list is
// judged where it is read).
std::optional<std::string> typedTextProblem(const FieldRow& row, std::string_view text);
// The same for a typeable row named `field` whose unprotected entry is
// `unprotected` (the grid's row).
std::optional<std::string> typedTextProblem(std::string_view field, std::string_view text,
                                            std::string_view unprotected);
// The first such text among a family's value texts (grid order).
std::optional<std::string> typedTextsProblem(const LayoutFamily& family, std::span<const std::string> texts);

// What to tell after a Save that wrote a file name other than the one given
// (the folder is the same): empty when the name is the given one, the given
// one with its type's extension added, or the given one less an extension
// given twice (a file dialog adds the type's extension to a name that ends
// in it). Names without their folder.
std::string savedUnderAnotherName(std::string_view given, SaveType type, std::string_view written);

// "The option bytes were not saved." and, after a blank line, why.
std::string notSavedText(std::string_view why);

// What the app and the page say when a file is not opened: it could not be
// read (`status` says why), or it does not fit (the OpenDecision's refusal);
// `name` is the file as the user knows it.
std::string unreadableText(const Status& status);
// The progress box of a file that takes a while to read.
inline constexpr const char* kReadingTitle = "Opening";
std::string readingText(std::string_view name);
std::string refusedText(std::string_view name, const std::string& refusal);

// Files are opened one at a time: what to say when several were dropped
// (`names` are their file names).
std::string dropRefusal(std::span<const std::string> names);

// Why a download name cannot be used (for a name that is tooLong).
std::string downloadNameRefusal(const DownloadName& name);

// Asked before replacing a file that the file dialog did not name (Save's
// naming gave another name): "'PATH' already exists." and the question.
std::string replaceQuestion(const std::string& path);

// Asked before writing when the file dialog confirmed replacing a file
// (`chosen`, which exists) and Save's naming writes another (`written`):
// the name that will be written, so that the person who agreed to replace
// one file is not left with it unchanged and another written unseen.
std::string writtenNameQuestion(const std::string& chosen, const std::string& written);

// The question of a Save over a production file (the answers are
// FirmwareChoice, in save.h): its text, naming the file and the bytes at
// stake, and its three answers' labels, keeping the firmware first.
struct FirmwareQuestion {
  std::string text;
  std::string keepLabel;
  std::string optionBytesOnlyLabel;
  std::string cancelLabel;
};
FirmwareQuestion firmwareQuestion(const std::string& path, std::uint64_t firmwareBytes);
// The same for a download under a production file's name (the page): a
// download replaces no file, and "Option bytes only" saves them under
// `otherName` (optionBytesOnlyName in save.h), which the file cannot be
// taken for.
FirmwareQuestion firmwareDownloadQuestion(const std::string& name, std::uint64_t firmwareBytes,
                                          const std::string& otherName);
// The question of a Save over a .bin that holds more than option bytes
// (`held`, as replacement.h words it: "holds 300000 bytes"): a .bin has no
// addresses to keep firmware by, so its answers are the option bytes alone
// or not saving (keepLabel is empty).
FirmwareQuestion binaryReplaceQuestion(const std::string& path, const std::string& held);

// Closing with changes not saved: the question, naming how many rows
// changed, and its three answers (Cancel, the default, loses nothing).
enum class CloseChoice { Save, Discard, Cancel };
struct CloseQuestion {
  std::string text;
  std::string saveLabel;
  std::string discardLabel;
  std::string cancelLabel;
};
CloseQuestion closeQuestion(std::size_t changedRows);

}  // namespace korvex
