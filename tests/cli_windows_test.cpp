// korvex-ob on Windows: names beyond the ANSI code page reach the files.
#include <gtest/gtest.h>

#include "tests/cli_fixture.h"

namespace korvex {
namespace {

TEST_F(Cli, NamesBeyondTheAnsiCodePage) {
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@\xCE\xA9mega.hex"}), 0) << err_;                    // Ωmega.hex
  ASSERT_EQ(run({"convert", "@\xCE\xA9mega.hex", "@\xE6\x97\xA5\xE6\x9C\xAC.bin"}), 0) << err_;  // 日本.bin
  EXPECT_EQ(file("\xE6\x97\xA5\xE6\x9C\xAC.bin"),
            test::rawBytes({0xAA, 0xBE, 0x55, 0x41, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
  EXPECT_TRUE(fs::exists(dir_ / pathFromUtf8("\xE6\x97\xA5\xE6\x9C\xAC.bin")));
}

}  // namespace
}  // namespace korvex
