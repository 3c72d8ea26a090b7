// An input that a file is built on (write --in, merge, the scripts' encode,
// write and merge), judged once for every face:
//
//   - it must hold the model's block: a misfit is refused, shown or built on;
//   - read protection level 2 (0xCC) is refused always: it cannot be undone,
//     and nothing here ever writes it;
//   - any other finding `read` would report refuses the build, unless the
//     caller accepts the findings knowingly;
//   - an input that is only shown (show --in, diff, changes) is never refused
//     for its findings: they are told as notes.
//
// Settings over the start are applied with each field named once, then the
// complements are recomputed. A refusal comes back as a kind with its data;
// each face words it in its own terms (an option's name, an argument's).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/image.h"
#include "model/status.h"
#include "ops/option_data.h"

namespace korvex::ops {

enum class Use { Show, Build };

struct InputRefusal {
  enum class Kind { Misfit, Level2, Findings };
  Kind kind = Kind::Findings;
  std::vector<std::string> findings;  // Misfit: why it does not fit; Findings: what read reports
  std::size_t byte = 0;               // Level2: the byte that holds 0xCC
};

struct JudgedInput {
  OptionByteImage image;
  // What read reports of the input: to be told as notes (shown, or accepted)
  // when there is no refusal.
  std::vector<std::string> findings;
  std::optional<InputRefusal> refusal;
};

JudgedInput judgeInput(const LoadedImage& loaded, const McuEntry& model, Use use, bool acceptFindings);

// "byte 6 is 0xCC, read protection level 2, ..." for an input's name.
std::string level2Text(const std::string& name, std::size_t byte);

struct SettingRefusal {
  enum class Kind { Bad, Twice };
  Kind kind = Kind::Bad;
  std::string message;        // Bad: why the setting is no value of its field
  std::string field;          // Twice: the field given twice ...
  std::string first, second;  // ... and the two settings that name it
};

// Each "FIELD=VALUE" over `image`, then its complements anew (resave). The
// image is unspecified after a refusal.
std::optional<SettingRefusal> applySettings(const LayoutFamily& family, OptionByteImage& image,
                                            std::span<const std::string> settings);

}  // namespace korvex::ops
