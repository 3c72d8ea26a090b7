#include "ops/input.h"

#include <map>

#include "model/check.h"
#include "model/fields.h"
#include "model/text.h"
#include "ops/values.h"

namespace korvex::ops {

JudgedInput judgeInput(const LoadedImage& loaded, const McuEntry& model, Use use, bool acceptFindings) {
  const LayoutFamily& family = familyOf(model);
  JudgedInput judged{loaded.image, findingsOf(loaded, model), std::nullopt};
  if (!loaded.problems.empty()) {
    judged.refusal = InputRefusal{InputRefusal::Kind::Misfit, loaded.problems, 0};
    return judged;
  }
  if (use == Use::Show || judged.findings.empty()) return judged;
  if (const std::optional<std::size_t> byte = level2Byte(family, loaded.image))
    judged.refusal = InputRefusal{InputRefusal::Kind::Level2, {}, *byte};
  else if (!acceptFindings)
    judged.refusal = InputRefusal{InputRefusal::Kind::Findings, judged.findings, 0};
  return judged;
}

std::string level2Text(const std::string& name, std::size_t byte) {
  return name + ": byte " + std::to_string(byte) +
         " is 0xCC, read protection level 2, which cannot be undone; korvex-ob never writes it";
}

std::optional<SettingRefusal> applySettings(const LayoutFamily& family, OptionByteImage& image,
                                            std::span<const std::string> settings) {
  // A field set twice is refused, as a field listed twice in JSON is: which
  // of the two was meant?
  std::map<std::size_t, const std::string*> given;
  for (const std::string& setting : settings) {
    std::size_t position = 0;
    if (Status s = applySetting(family, image, setting, &position); !s)
      return SettingRefusal{SettingRefusal::Kind::Bad, s.message(), {}, {}, {}};
    if (const auto [first, fresh] = given.emplace(position, &setting); !fresh)
      return SettingRefusal{SettingRefusal::Kind::Twice,
                            {},
                            familyRows(family).fields[position].name,
                            printable(*first->second),
                            printable(setting)};
  }
  resave(family, image);
  return std::nullopt;
}

}  // namespace korvex::ops
