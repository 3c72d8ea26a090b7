// The shared table of refusals (tests/data/refusal_cases.json) for the C++
// suites: its files made in a folder, and "@NAME" arguments resolved.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace korvex::test {

class RefusalTable {
 public:
  RefusalTable() {
    std::ifstream in(KORVEX_REFUSAL_CASES);
    EXPECT_TRUE(in) << KORVEX_REFUSAL_CASES;
    table_ = nlohmann::json::parse(in);
  }
  const nlohmann::json& cases() const { return table_["cases"]; }

  // Every file of the table in `folder`; false when one cannot be made (a
  // symbolic link, where the system makes none): cases that name it are
  // then skipped (linked()).
  void makeFiles(const std::filesystem::path& folder) {
    for (const auto& [name, spec] : table_["files"].items()) {
      const std::filesystem::path path = folder / name;
      if (spec.is_string()) {
        std::ofstream(path, std::ios::binary) << spec.get<std::string>();
      } else if (spec.contains("bin")) {
        const std::vector<std::uint8_t> bytes = bytesOf(spec["bin"].get<std::string>());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      } else {
        std::error_code error;
        std::filesystem::create_symlink(spec["link"].get<std::string>(), path, error);
        if (error) unlinked_.push_back(name);
      }
    }
  }
  // Whether a face's arguments name only files that could be made.
  bool made(const nlohmann::json& face) const {
    const std::string text = face.dump();
    for (const std::string& name : unlinked_)
      if (text.find("@" + name) != std::string::npos) return false;
    return true;
  }
  // The bytes of "@NAME".
  static std::string bytesOfFile(const std::filesystem::path& folder, const std::string& reference) {
    std::ifstream in(folder / reference.substr(1), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  nlohmann::json table_;
  std::vector<std::string> unlinked_;
};

}  // namespace korvex::test
