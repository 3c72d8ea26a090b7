// The korvex-ob tests' fixture: korvex-ob run in-process, with "@name"
// arguments standing for files in the test's own folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "output/file_output.h"
#include "tests/test_util.h"

namespace korvex {

namespace fs = std::filesystem;

class Cli : public testing::Test {
 protected:
  // Runs korvex-ob with paths relative to the test folder.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "korvex-ob");
    for (auto& a : args)
      if (a.rfind("@", 0) == 0) a = utf8Of(dir_ / pathFromUtf8(a.substr(1)));
    std::ostringstream out, err;
    const int rc = cli::run(args, out, err);
    out_ = out.str();
    err_ = err.str();
    return rc;
  }
  std::string file(const std::string& name) const {
    std::string s;
    if (!readWholeFile(path(name), s)) return "<missing>";
    return s;
  }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(pathFromUtf8(path(name)), std::ios::binary) << text;
  }
  std::string path(const std::string& name) const { return utf8Of(dir_ / pathFromUtf8(name)); }

  test::ScratchDir scratch_{"korvex-cli-"};
  const fs::path& dir_ = scratch_.path();
  std::string out_, err_;
};

}  // namespace korvex
