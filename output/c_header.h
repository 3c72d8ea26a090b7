// The option bytes as a C header for firmware that carries them itself: the
// block as a const array placed in the section ".korvex_option_bytes"
// (which a linker script puts at the block's address), with a static
// assertion of its length and a comment naming each field's value.
#pragma once

#include <string>

#include "model/catalogue.h"
#include "model/image.h"

namespace korvex {

// The header's text for `model`'s block `image`; `madeBy` names what made
// it (korvex-ob and its version), in its first comment.
std::string optionBytesHeader(const McuEntry& model, const OptionByteImage& image, const std::string& madeBy);

}  // namespace korvex
