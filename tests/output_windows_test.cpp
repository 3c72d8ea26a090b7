// The Windows file layer: names beyond the ANSI code page, replacing a file,
// and what is kept when a replacement fails.
#include <gtest/gtest.h>
#include <windows.h>

#include "output/save.h"
#include "tests/output_fixture.h"

namespace korvex {
namespace {

using test::bytesOf;

TEST_F(FileOutput, NamesBeyondTheAnsiCodePage) {
  const auto bytes = bytesOf("AA BE 55 41");
  for (const char* name : {"\xCE\xA9mega.bin", "\xE6\x97\xA5\xE6\x9C\xAC.hex"}) {  // Ωmega.bin, 日本.hex
    SCOPED_TRACE(name);
    put(dir_ / pathFromUtf8(name), "an older, longer file");
    ASSERT_TRUE(writeBinaryFile(path(name), bytes));
    EXPECT_EQ(contents(dir_ / pathFromUtf8(name)), std::string(bytes.begin(), bytes.end()));
    std::string read;
    ASSERT_TRUE(readWholeFile(path(name), read));
    EXPECT_EQ(read, std::string(bytes.begin(), bytes.end()));
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"\xCE\xA9mega.bin", "\xE6\x97\xA5\xE6\x9C\xAC.hex"}));
}

TEST_F(FileOutput, BytesPassUnchanged) {
  // 0x1A ends a text-mode read, and CR LF would become LF: files are binary.
  const std::string raw("\x1A\r\n\n\r\x00\xFF", 7);
  ASSERT_TRUE(writeBinaryFile(path("raw.bin"), std::vector<std::uint8_t>(raw.begin(), raw.end())));
  std::string read;
  ASSERT_TRUE(readWholeFile(path("raw.bin"), read));
  EXPECT_EQ(read, raw);
}

TEST_F(FileOutput, AFailedReplacementKeepsTheOldFileAndLeavesNoTemporary) {
  put(dir_ / "ro.bin", "old");
  ASSERT_TRUE(::SetFileAttributesW((dir_ / "ro.bin").wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  const Status s = writeBinaryFile(path("ro.bin"), bytesOf("01 02"));
  ::SetFileAttributesW((dir_ / "ro.bin").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(s.code(), Status::Code::IoError);
  // Our part of the message; the reason is the system's own text.
  EXPECT_EQ(s.message().rfind("cannot replace '" + path("ro.bin") + "': ", 0), 0u) << s.message();
  EXPECT_EQ(contents(dir_ / "ro.bin"), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"ro.bin"});

  const Status missing = writeBinaryFile(path("missing/opt.bin"), bytesOf("01"));
  EXPECT_EQ(missing.message().rfind("cannot create '" + path("missing/opt.bin") + "': ", 0), 0u) << missing.message();
  EXPECT_EQ(entries(), std::vector<std::string>{"ro.bin"});
}

// On Windows both '\\' and '/' end a folder: only the name after the last
// of either is lower-cased and given its type.
TEST(SaveNaming, BothSlashesEndAFolder) {
  EXPECT_EQ(saveTarget("C:\\My.BIN\\OPT.BIN", SaveType::Binary).path, "C:\\My.BIN\\opt.bin");
  EXPECT_EQ(saveTarget("C:/D\\A.HEX/Name", SaveType::IntelHex).path, "C:/D\\A.HEX/name.hex");
}

}  // namespace
}  // namespace korvex
