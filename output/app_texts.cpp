#include "output/app_texts.h"

#include "korvex_version.h"

namespace korvex {

std::string appCaption() { return "KorvexOptionBytesConfig V" KORVEX_VERSION; }

std::string documentCaption(std::string_view fileName) { return appCaption() + " - " + std::string(fileName); }

std::string notSavedText(std::string_view why) {
  return "The option bytes were not saved.\n\n" + std::string(why);
}

}  // namespace korvex
