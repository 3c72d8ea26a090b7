// The desktop app's Save: the type chosen in the file dialog appends its
// extension, then the file name is normalised and exactly one writer runs.
//
//   1. append ".bin" (type 1) or ".hex" (type 2), even when already present;
//   2. lower-case the file-name part (A-Z only); the folder stays as chosen;
//   3. if the name ends in ".bin": remove every ".bin" from the file-name
//      part and append one; else if it ends in ".hex", likewise; else no
//      writer applies.
// "OPT.BIN" (type 1) -> "opt.bin"; "cfg.binary" -> "cfgary.bin";
// "opt.hex" (type 1) -> "opt.hex.bin"; "opt.bin" (type 2) -> "opt.bin.hex".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/status.h"

namespace korvex {

enum class SaveType { Binary = 1, IntelHex = 2 };

enum class SaveWriter { None, Binary, IntelHex };

struct SaveTarget {
  SaveWriter writer = SaveWriter::None;
  std::string path;  // the final, normalised name
};

// The name that will be written, known before anything is written so that a
// front end can ask before replacing a file of that name.
SaveTarget saveTarget(const std::string& chosenPath, SaveType type);

// A download has no folder, and a browser changes a name it will not take
// as it is, each engine in its own way. The name a Save downloads under, one
// that every engine keeps as it is: separators, the characters file systems
// refuse (controls and / \ : * ? " < > |), '%', '~', characters of no width
// and direction marks become '_'; no-break and other unusual spaces a
// blank, and a run of blanks one blank; then Save's naming above; blanks and dots
// before the name and blanks after it go; with nothing left, the model's
// name. `tooLong` is set (the name kept) when the name is longer than a
// browser takes (kMaxDownloadName bytes): a browser cancels that download
// (Chromium keeps a download under its name and an 11-byte suffix while it
// runs, and file systems take names of 255 bytes).
inline constexpr std::size_t kMaxDownloadName = 244;
struct DownloadName {
  std::string name;
  bool tooLong = false;
};
DownloadName downloadName(const std::string& chosen, SaveType type, std::string_view modelName);
// The name in the page's File name box when the type changes: a name
// ending in the other type's extension (any case) gets this type's, as a
// file dialog's filter does; any other name stays as typed.
std::string nameForType(const std::string& name, SaveType type);

// The download of the option bytes alone when Save's name is a production
// file's (`production`, a downloadName): its stem and "-option-bytes".
DownloadName optionBytesOnlyName(const std::string& production, SaveType type, std::string_view modelName);

// Saving over such a file: keep its firmware (the new option bytes go into
// it, as `korvex-ob merge` puts them), write the option bytes alone, or not
// save (the question: firmwareQuestion in app_texts.h).
enum class FirmwareChoice { Keep, OptionBytesOnly, Cancel };

}  // namespace korvex
