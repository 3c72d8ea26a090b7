#include "model/image.h"

#include <algorithm>

#include "model/fields.h"
#include "model/text.h"

namespace korvex {

bool OptionByteImage::reset(FamilyCode code) {
  bytes.fill(0xFF);
  const LayoutFamily* family = findFamily(code);
  if (!family) return false;
  base = family->base;
  length = family->length;
  for (std::size_t w = 0; w < family->words.size(); ++w) {
    const std::uint32_t word = family->words[w];
    if (word == 0xFFFFFFFF) continue;
    for (std::size_t i = 0; i < 4; ++i) bytes[4 * w + i] = static_cast<std::uint8_t>(word >> (8 * i));
  }
  return true;
}

OptionByteImage defaultImage(const LayoutFamily& family) {
  OptionByteImage image;
  image.reset(family.code);
  return image;
}

std::string addressedBytes(const OptionByteImage& image) {
  std::string text;
  for (std::uint32_t at = 0; at < image.length; at += 16) {
    if (at) text += '\n';
    // The last line may be short: a length of 20 gives 16 bytes, then 4.
    text += hex32(image.base + at) + ": " +
            hexPairs(image.bytes.data() + at, std::min<std::uint32_t>(16, image.length - at));
  }
  return text;
}

}  // namespace korvex
