#include "output/app_texts.h"

#include "korvex_version.h"
#include "output/option_reader.h"

namespace korvex {

std::string appCaption() { return "KorvexOptionBytesConfig V" KORVEX_VERSION; }

std::string documentCaption(std::string_view fileName) { return appCaption() + " - " + std::string(fileName); }

DocumentShown noDocument() { return {appCaption(), {}, SaveType::Binary}; }

DocumentShown documentShown(std::string_view name) {
  return {documentCaption(name), std::string(name),
          formatOf(name) == FileFormat::IntelHex ? SaveType::IntelHex : SaveType::Binary};
}

const SaveTypeText& saveTypeText(SaveType type) {
  return type == SaveType::IntelHex ? kSaveTypes[1] : kSaveTypes[0];
}

std::string typedTextRefusal(std::string_view field, std::string_view hidden, std::string_view unprotected) {
  return "The text typed for " + std::string(field) + " was not taken: it holds " + std::string(hidden) +
         ", which the cell would not show.\n\nAny text but \"" + std::string(unprotected) +
         "\" protects the sector. Type the text again, or pick an entry from the list.";
}

std::string savedUnderAnotherName(std::string_view given, SaveType type, std::string_view written) {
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

std::string notSavedText(std::string_view why) {
  return "The option bytes were not saved.\n\n" + std::string(why);
}

}  // namespace korvex
