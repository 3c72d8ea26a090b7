// A production line's policy from outside (check --policy, the scripts'
// checkPolicy): the first byte picks the model. Nothing may crash, leak or
// read out of bounds; an accepted policy's report has a line per rule.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/catalogue.h"
#include "ops/policy.h"

using namespace korvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const McuEntry& model = McuCatalogue::entry(data[0] % McuCatalogue::entries().size());
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  ops::Policy policy;
  if (!ops::parsePolicy(text, "fuzz.json", model, policy)) return 0;
  OptionByteImage image;
  image.reset(model.family);
  const ops::PolicyReport report = ops::policyReport(policy, image, {});
  if (report.lines.size() != policy.rules.size() + (policy.requireValid ? 1 : 0) || report.failed > report.lines.size())
    std::abort();
  return 0;
}
