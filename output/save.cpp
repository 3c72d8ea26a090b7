/*
 * Turns a name the user chose into the name a Save writes or downloads under, by text work alone.
 * saveTarget holds the one rule for extensions, and downloadName runs its mended text through it,
 * so both kinds of Save name files alike. optionBytesOnlyName in turn builds on downloadName.
 */
#include "output/save.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "model/text.h"
#include "output/path_rules.h"

namespace korvex {
namespace {

// `what` must not be empty, or the search would stand still. "cfg.binary.bin" without ".bin" gives
// "cfgary".
std::string removeAll(const std::string& text, std::string_view what) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size())
    out.append(text, from, at - from);
  out.append(text, from);
  return out;
}

// The size is compared first, as the subtraction would wrap for a text shorter than the tail.
bool endsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

SaveTarget saveTarget(const std::string& chosenPath, SaveType type) {
  const std::string withType = chosenPath + (type == SaveType::Binary ? ".bin" : ".hex");
  const std::size_t cut = fileNameStart(withType);
  const std::string folder = withType.substr(0, cut);
  std::string name = withType.substr(cut);
  // Folding comes before the extension test, which tells cases apart. "/a.bin/OPT.BIN" as Binary
  // becomes the name "opt.bin.bin", loses both extensions and ends as "/a.bin/opt.bin"; the
  // folder's ".bin" is untouched.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (auto [ext, writer] : {std::pair{std::string_view(".bin"), SaveWriter::Binary},
                             std::pair{std::string_view(".hex"), SaveWriter::IntelHex}}) {
    if (endsWith(name, ext)) return {writer, folder + removeAll(name, ext) + std::string(ext)};
  }
  return {SaveWriter::None, folder + name};
}

DownloadName downloadName(const std::string& chosen, SaveType type, std::string_view modelName) {
  // What some browser would change: the characters file systems refuse,
  // '%' and '~', characters of no width and direction marks become '_';
  // unusual blanks a plain one, and a run of blanks one blank.
  std::string text;
  for (std::size_t i = 0; i < chosen.size();) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(std::string_view(chosen).substr(i), c);
    if (length == 0) {  // no character at all
      // One '_' stands for one undecodable byte, and decoding starts again at the next.
      text += '_';
      ++i;
      continue;
    }
    const HiddenKind* hidden = hiddenKindOf(c);
    // Blanks are tested before the other hidden characters, or an unusual space would become '_'.
    if (c == ' ' || (hidden && hidden->blank)) {
      if (text.empty() || text.back() != ' ') text += ' ';
    } else if (hidden ||
               (c < 0x80 && std::string_view("/\\:*?\"<>|%~").find(static_cast<char>(c)) != std::string_view::npos)) {
      text += '_';
    } else {
      text.append(chosen, i, length);
    }
    i += length;
  }
  // Separators are '_' by now, so saveTarget finds no folder here. It leaves a four-byte extension
  // at the end, which keeps the size - 4 below from wrapping.
  const std::string named = saveTarget(text, type).path;
  const std::string_view extension = std::string_view(named).substr(named.size() - 4);  // ".bin" or ".hex"
  std::string_view stem = std::string_view(named).substr(0, named.size() - 4);
  while (!stem.empty() && (stem.front() == ' ' || stem.front() == '.')) stem.remove_prefix(1);
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  // A chosen name of "..." or of blanks alone ends here.
  if (stem.empty()) return {saveTarget(std::string(modelName), type).path};  // model names need no mending
  DownloadName result{std::string(stem) + std::string(extension)};
  // Counted in bytes with the extension, so a character outside ASCII weighs two to four.
  result.tooLong = result.name.size() > kMaxDownloadName;
  return result;
}

std::string nameForType(const std::string& name, SaveType type) {
  // Only a lower-cased copy of the ending is compared, so the stem keeps its case: "Cfg.HEX" for
  // Binary gives "Cfg.bin".
  if (name.size() < 4) return name;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const std::string wanted = type == SaveType::Binary ? ".bin" : ".hex";
  const std::string other = type == SaveType::Binary ? ".hex" : ".bin";
  return extension == other ? name.substr(0, name.size() - 4) + wanted : name;
}

DownloadName optionBytesOnlyName(const std::string& production, SaveType type, std::string_view modelName) {
  // Cuts at the last dot only: "prod.v2.hex" becomes "prod.v2-option-bytes", and downloadName adds
  // the extension for `type`.
  const std::size_t dot = production.rfind('.');
  return downloadName(production.substr(0, dot == std::string::npos ? production.size() : dot) + "-option-bytes", type,
                      modelName);
}

}  // namespace korvex
