#include "output/app_texts.h"

#include "korvex_version.h"

namespace korvex {

std::string appCaption() { return "KorvexOptionBytesConfig V" KORVEX_VERSION; }

std::string documentCaption(std::string_view fileName) { return appCaption() + " - " + std::string(fileName); }

std::string typedTextRefusal(std::string_view field, std::string_view hidden, std::string_view unprotected) {
  return "The text typed for " + std::string(field) + " was not taken: it holds " + std::string(hidden) +
         ", which the cell would not show.\n\nAny text but \"" + std::string(unprotected) +
         "\" protects the sector. Type the text again, or pick an entry from the list.";
}

std::string notSavedText(std::string_view why) {
  return "The option bytes were not saved.\n\n" + std::string(why);
}

}  // namespace korvex
