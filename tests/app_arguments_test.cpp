// The app's command line, checked without a display (the parser is free of
// the toolkit).
#include "ui/app_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/catalogue.h"

namespace korvex {
namespace {

// The lookup's result is dereferenced unchecked, so the name must be one the catalogue holds.
// Looking rows up by name keeps the table free of row numbers.
std::size_t rowOf(const std::string& name) { return *McuCatalogue::findByName(name); }

TEST(AppArguments, FileModelHelpAndFaults) {
  using Action = ui::AppArguments::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string file;
    // Empty when no --model was given, which must stay distinct from row 0.
    std::optional<std::size_t> row;
    std::string error;
  };
  // Model names match in any case ("kvx-b30" gives KVX-B30's row), and after "--" a leading dash
  // belongs to a file name. Errors are compared whole, so a model added to the catalogue also
  // changes the unknown-model text here.
  const std::vector<Case> cases = {
      {{}, Action::Run, "", std::nullopt, ""},
      {{"opt.hex"}, Action::Run, "opt.hex", std::nullopt, ""},
      {{"opt.bin", "--model", "kvx-b30"}, Action::Run, "opt.bin", rowOf("KVX-B30"), ""},
      {{"--model=KVX-B40", "opt.hex"}, Action::Run, "opt.hex", rowOf("KVX-B40"), ""},
      {{"--", "-odd.hex"}, Action::Run, "-odd.hex", std::nullopt, ""},
      {{"opt.hex", "--help"}, Action::Help, "", std::nullopt, ""},
      {{"--version"}, Action::Version, "", std::nullopt, ""},
      {{"--model"}, Action::Error, "", std::nullopt, "--model needs a model name, for example --model KVX-B20"},
      {{"--model", "KVX-Z99"},
       Action::Error,
       "",
       std::nullopt,
       "unknown model 'KVX-Z99'; models: KVX-A10, KVX-A11, KVX-A20, KVX-A21, KVX-A30, KVX-B10, KVX-B11, "
       "KVX-B12, KVX-B13, KVX-B20, KVX-B21, KVX-B30, KVX-B31, KVX-B32, KVX-B40, KVX-B41, KVX-D10, KVX-E10, "
       "KVX-E11, KVX-E20, KVX-G10"},
      {{"--model", "KVX-B20", "--model", "KVX-B30"}, Action::Error, "", std::nullopt, "--model is given twice"},
      {{"a.hex", "b.hex"}, Action::Error, "", std::nullopt, "one file at a time: 'a.hex' and 'b.hex'"},
      {{"--open"}, Action::Error, "", std::nullopt, "unknown option '--open'"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    // Names the failing command line in each message, since all cases share the same expectations.
    SCOPED_TRACE(joined);
    const ui::AppArguments parsed = ui::parseAppArguments(c.args);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.error, c.error);
    // File and row count only for Run: with "opt.hex --help" the empty file in the table is a
    // filler, not an expectation.
    if (c.action == Action::Run) {
      EXPECT_EQ(parsed.file, c.file);
      EXPECT_EQ(parsed.modelRow, c.row);
    }
  }
  // Only this line of the usage text is pinned, up to its line break; the rest may be reworded.
  EXPECT_NE(ui::appUsage().find("Usage: korvex-obconfig [FILE] [--model NAME]\n"), std::string::npos);
}

}  // namespace
}  // namespace korvex
