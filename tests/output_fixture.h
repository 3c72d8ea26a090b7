// The file-layer tests' fixture: a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output/file_output.h"
#include "output/intel_hex.h"
#include "output/sparse_image.h"
#include "tests/test_util.h"

namespace korvex {

namespace fs = std::filesystem;

// HEX text read into an image, as the commands read files.
inline Status readInto(const std::string& text, SparseImage& image) {
  return parseIntelHex(text, "t.hex",
                       [&](std::uint32_t a, std::span<const std::uint8_t> d) { return image.add(a, d); });
}

class FileOutput : public testing::Test {
 protected:
  static std::string contents(const fs::path& p) {
    std::string s;
    EXPECT_TRUE(readWholeFile(utf8Of(p), s));
    return s;
  }
  static void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  // A file of the test's folder, as the file layer takes names: UTF-8.
  std::string path(const std::string& name) const { return utf8Of(dir_ / pathFromUtf8(name)); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(utf8Of(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
  test::ScratchDir scratch_{"korvex-output-"};
  const fs::path& dir_ = scratch_.path();
};

}  // namespace korvex
