/*
 * Composes the captions, tooltips, questions and refusals that the user interfaces show, and holds
 * no state: each function builds its text from its arguments and the model tables. The longer
 * texts are layered: saveTip extends changesSummary, the typedTextProblem overloads narrow down to
 * typedTextRefusal, and two of the firmware questions share one template. Some functions also
 * decide whether there is anything to say, and answer with an empty string or nullopt when there
 * is not.
 */
#include "output/app_texts.h"

#include <algorithm>

#include "korvex_version.h"
#include "model/changes.h"
#include "model/text.h"
#include "output/option_reader.h"
#include "output/path_rules.h"

namespace korvex {

// The literals are joined by the compiler, so KORVEX_VERSION has to be a string literal, not a
// number.
std::string appCaption() { return "KorvexOptionBytesConfig V" KORVEX_VERSION; }

std::string documentCaption(std::string_view fileName) { return appCaption() + " - " + std::string(fileName); }

DocumentShown noDocument() { return {appCaption(), {}, SaveType::Binary}; }

DocumentShown documentShown(std::string_view name) {
  return {documentCaption(name), std::string(name),
          formatOf(name) == FileFormat::IntelHex ? SaveType::IntelHex : SaveType::Binary};
}

std::string changesSummary(const LayoutFamily& family, const OptionByteImage& image) {
  const OptionByteImage defaults = defaultImage(family);
  // The defaults come first as the old state and the image second as the new one; swapping them
  // would report each change backwards.
  const std::vector<std::string> lines = changeLines(changesBetween(family, defaults, image), defaults, image);
  // An empty result, without the heading, is what saveTip tests to leave out its blank line.
  if (lines.empty()) return {};
  std::string text = "Changed from the defaults:";
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

std::string saveTip(const LayoutFamily& family, const OptionByteImage& image) {
  const std::string summary = changesSummary(family, image);
  return addressedBytes(image) + (summary.empty() ? "" : "\n\n" + summary);
}

// The indexes rely on the order of kSaveTypes, Binary at 0 and Intel HEX at 1; a reordered or
// longer list needs this changed with it.
const SaveTypeText& saveTypeText(SaveType type) { return type == SaveType::IntelHex ? kSaveTypes[1] : kSaveTypes[0]; }

std::string typedTextRefusal(std::string_view field, std::string_view hidden, std::string_view unprotected) {
  return "The text typed for " + std::string(field) + " was not taken: it holds " + std::string(hidden) +
         ", which the cell would not show.\n\nAny text but \"" + std::string(unprotected) +
         "\" protects the sector. Type the text again, or pick an entry from the list.";
}

std::optional<std::string> typedTextProblem(std::string_view field, std::string_view text,
                                            std::string_view unprotected) {
  const std::optional<std::string> hidden = hiddenCharacter(text);
  if (!hidden) return std::nullopt;
  return typedTextRefusal(field, *hidden, unprotected);
}

std::optional<std::string> typedTextProblem(const FieldRow& row, std::string_view text) {
  if (row.kind != FieldKind::Wrp) return std::nullopt;
  // Entry 1 of a write-protection row's table is taken as its unprotected text, so the order of
  // that table matters here.
  return typedTextProblem(row.name, text, (*row.table)[1]);
}

std::optional<std::string> typedTextsProblem(const LayoutFamily& family, std::span<const std::string> texts) {
  const FamilyRows& rows = familyRows(family);
  // Text i belongs to field i, so the texts must be in grid order. The shorter of the two lists
  // ends the check: surplus texts are ignored, and missing ones are not reported.
  for (std::size_t i = 0; i < texts.size() && i < rows.fields.size(); ++i)
    if (std::optional<std::string> problem = typedTextProblem(rows.fields[i], texts[i])) return problem;
  return std::nullopt;
}

std::string savedUnderAnotherName(std::string_view given, SaveType type, std::string_view written) {
  // With the type Binary, "a" written as "a.bin" and "a.bin.bin" written as "a.bin" give no
  // message. "A.bin" written as "a.bin" does, because the comparison is by exact bytes and case
  // counts.
  const std::string_view extension = type == SaveType::Binary ? ".bin" : ".hex";
  // The extension added to the given name, or added a second time by a
  // file dialog to a name that had it: no other name than the one meant.
  if (written == given || written == std::string(given) + std::string(extension) ||
      std::string(written) + std::string(extension) == given) {
    return {};
  }
  return "The option bytes were saved as '" + std::string(written) + "', not as '" + std::string(given) +
         "': a saved file's name is in lower case and ends in " + std::string(extension) +
         ", which is taken out of the rest of the name.";
}

std::string notSavedText(std::string_view why) { return "The option bytes were not saved.\n\n" + std::string(why); }

std::string unreadableText(const Status& status) {
  // The message may quote bytes from outside the program, so it goes through printable before it
  // is shown.
  return "The file was not opened.\n\n" + printable(status.message());
}

std::string readingText(std::string_view name) { return "Reading " + quotedPath(name) + "..."; }

std::string refusedText(std::string_view name, const std::string& refusal) {
  return quotedPath(name) + " was not opened: " + refusal;
}

std::string dropRefusal(std::span<const std::string> names) {
  std::string text =
      "Nothing was opened: drop one file at a time. These " + std::to_string(names.size()) + " were dropped:";
  for (const std::string& name : names) text += "\n" + name;
  return text;
}

std::string downloadNameRefusal(const DownloadName& name) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the loop steps back to the
  // character's first byte. If a three-byte character fills bytes 39 to 41, the cut at 40 moves to
  // 39 and the character is left out whole. A name of 40 bytes or fewer is not cut.
  std::size_t shown = std::min<std::size_t>(40, name.name.size());  // its start, cut between characters
  while (shown < name.name.size() && (static_cast<unsigned char>(name.name[shown]) & 0xC0) == 0x80) --shown;
  return "The name " + quotedPath(name.name.substr(0, shown) + "...") + " is " + std::to_string(name.name.size()) +
         " bytes long; browsers cancel a download whose name is longer than " + std::to_string(kMaxDownloadName) +
         " bytes. Choose a shorter name.";
}

std::string replaceQuestion(const std::string& path) {
  return "'" + path + "' already exists.\nDo you want to replace it?";
}

std::string writtenNameQuestion(const std::string& chosen, const std::string& written) {
  // Both paths are reduced to their file names, since the written file lands beside the chosen one
  // and the folder would add nothing.
  return quotedPath(chosen.substr(fileNameStart(chosen))) + " is not replaced: with the type chosen, Save writes " +
         quotedPath(written.substr(fileNameStart(written))) + " beside it.\nSave as " +
         quotedPath(written.substr(fileNameStart(written))) + "?";
}

namespace {
// A production file's question up to what "Option bytes only" does.
FirmwareQuestion firmwareQuestionWith(const std::string& path, std::uint64_t firmwareBytes,
                                      const std::string& optionBytesOnly) {
  // Callers may pass a full path or a bare name; the question shows the file name alone. The order
  // of the labels follows FirmwareQuestion: keep, option bytes only, cancel.
  const std::string name = quotedPath(path.substr(fileNameStart(path)));
  return {name + " holds " + std::to_string(firmwareBytes) +
              " bytes of firmware beside the option bytes.\n\n"
              "Keep the firmware: the new option bytes go into the file, every other byte stays.\n"
              "Option bytes only: " +
              optionBytesOnly,
          "Keep the firmware", "Option bytes only", "Cancel"};
}
}  // namespace

FirmwareQuestion firmwareQuestion(const std::string& path, std::uint64_t firmwareBytes) {
  // Here the answer replaces the file on disk, so the text has to say that its firmware is lost.
  return firmwareQuestionWith(path, firmwareBytes, "the file then holds the option bytes alone; its firmware is lost.");
}

FirmwareQuestion firmwareDownloadQuestion(const std::string& name, std::uint64_t firmwareBytes,
                                          const std::string& otherName) {
  // A download leaves the production file alone, so this text names the other file instead of
  // warning of a loss.
  return firmwareQuestionWith(
      name, firmwareBytes,
      "the option bytes alone, saved as " + quotedPath(otherName) + "; the firmware is not in it.");
}

FirmwareQuestion binaryReplaceQuestion(const std::string& path, const std::string& held) {
  const std::string name = quotedPath(path.substr(fileNameStart(path)));
  // The empty first label stands for an answer that is not offered, so whoever shows the question
  // has to leave that button out. The text explains the two remaining answers and must stay in
  // step with the labels.
  return {name + " " + held +
              ", more than the option bytes: it may be firmware.\n\n"
              "Option bytes only: the file then holds the option bytes alone; what it held is lost.\n"
              "Cancel: nothing is written; save under another name to keep it.",
          "", "Option bytes only", "Cancel"};
}

CloseQuestion closeQuestion(std::size_t changedRows) {
  // Only a count of exactly 1 takes the singular; 0 would read "0 rows have changed".
  return {(changedRows == 1 ? std::string("1 row has changed") : std::to_string(changedRows) + " rows have changed") +
              " since the option bytes were last opened or saved. Save the changes before closing?\n\n"
              "Save: choose a file and save them, then close.\n"
              "Discard: close; the changes are lost.\n"
              "Cancel: keep working.",
          "Save", "Discard", "Cancel"};
}

}  // namespace korvex
