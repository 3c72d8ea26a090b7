// The two ways korvex-ob takes values from outside: a JSON configuration
// (--in) and FIELD=VALUE settings (--set). The first byte picks the model and
// the reader; nothing may crash, leak or read out of bounds, and whatever is
// accepted must leave complement pairs that a re-encode can fix.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/catalogue.h"
#include "model/check.h"
#include "model/fields.h"
#include "ops/option_data.h"
#include "ops/values.h"

using namespace korvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const McuEntry& model = McuCatalogue::entry(data[0] % McuCatalogue::entries().size());
  const LayoutFamily& family = familyOf(model);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  OptionByteImage image;
  image.reset(model.family);
  if (data[0] & 0x80) {
    ops::LoadedImage loaded;
    if (!ops::parseJsonConfiguration(text, "fuzz.json", model, loaded)) return 0;
    image = loaded.image;
  } else {
    if (!ops::applySetting(family, image, text)) return 0;
  }
  // An accepted input encodes to an image whose complements all match.
  resave(family, image);
  for (const std::string& problem : checkImage(family, image))
    if (problem.find("complement") != std::string::npos) std::abort();
  return 0;
}
