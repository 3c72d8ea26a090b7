// The POSIX file layer: its messages, a full disk (a small tmpfs, as root),
// and other tools run through the shell.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "output/intel_hex.h"
#include "output/save.h"
#include "output/sparse_image.h"
#include "tests/output_fixture.h"

namespace korvex {
namespace {

using test::bytesOf;

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

class PosixFileOutput : public FileOutput {
 protected:
  void TearDown() override {
    if (!mounted_.empty()) ::umount(mounted_.c_str());
  }
  fs::path mounted_;
};

TEST_F(PosixFileOutput, ReportsATargetThatCannotBeCreated) {
  put(dir_ / "plain", "a file, not a folder");
  struct Case {
    fs::path target;
    std::string reason;
  };
  const Case cases[] = {
      {dir_ / "missing" / "opt.bin", "No such file or directory"},
      {dir_ / "plain" / "opt.bin", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Status s = writeBinaryFile(c.target, bytesOf("01"));
    EXPECT_EQ(s.code(), Status::Code::IoError);
    EXPECT_EQ(s.message(), "cannot create '" + c.target.string() + "': " + c.reason);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"plain"});
}

TEST_F(PosixFileOutput, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); needs root";
  mounted_ = small;
  const fs::path target = small / "opt.hex";
  put(target, "old contents\r\n");
  // A 64 KiB image needs about 150 KiB of HEX text: the file system fills up.
  const Status s = writeIntelHexFile(target, counting(65536), 0x08000000);
  EXPECT_EQ(s.code(), Status::Code::IoError);
  EXPECT_EQ(s.message(), "cannot write '" + target.string() + "': No space left on device");
  EXPECT_EQ(contents(target), "old contents\r\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(small)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"opt.hex"});
}

// ---- other tools read our files, and we read theirs ------------------------

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& command) { return std::system((command + " 2>&1").c_str()); }

TEST_F(PosixFileOutput, OtherToolsAgreeWithUsBothWays) {
  if (!have("srec_cat") || !have("objcopy"))
    GTEST_SKIP() << "srec_cat or objcopy missing (scripts/setup installs them)";
  std::mt19937 random(3);
  struct Case {
    std::uint32_t base;
    std::size_t size;
  };
  const Case cases[] = {{0x1FFF0E80, 16}, {0x1FFF3100, 32}, {0x08000000, 65536 + 40}, {0x0800FFF0, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.base << " + " << std::dec << c.size);
    std::vector<std::uint8_t> data(c.size);
    for (auto& b : data) b = std::uint8_t(random());
    const std::string raw(data.begin(), data.end());
    const fs::path ours = dir_ / "ours.hex", bin = dir_ / "in.bin";
    ASSERT_TRUE(writeIntelHexFile(ours, data, c.base));
    put(bin, raw);
    char base[16];
    std::snprintf(base, sizeof base, "0x%08X", c.base);
    const std::string b(base);
    const std::string d = dir_.string() + "/";
    // They read ours.
    ASSERT_EQ(run("srec_cat " + d + "ours.hex -intel -offset -" + b + " -o " + d + "srec.bin -binary"), 0);
    EXPECT_EQ(contents(dir_ / "srec.bin"), raw);
    ASSERT_EQ(run("objcopy -I ihex -O binary " + d + "ours.hex " + d + "objcopy.bin"), 0);
    EXPECT_EQ(contents(dir_ / "objcopy.bin"), raw);
    // srec_cat with 32-byte records and CR LF writes our format exactly.
    ASSERT_EQ(run("srec_cat " + d + "in.bin -binary -offset " + b + " -o " + d + "srec32.hex -intel -obs=32 -CRLF"), 0);
    if (c.base % 0x10000 == 0 || c.size + c.base % 0x10000 <= 0x10000) {
      EXPECT_EQ(contents(dir_ / "srec32.hex"), contents(ours));
    }
    // We read theirs, with their default record lengths and line ends.
    ASSERT_EQ(run("srec_cat " + d + "in.bin -binary -offset " + b + " -o " + d + "srec.hex -intel"), 0);
    ASSERT_EQ(
        run("objcopy -I binary -O ihex --change-section-address .data+" + b + " " + d + "in.bin " + d + "objcopy.hex"),
        0);
    for (const char* theirs : {"srec.hex", "objcopy.hex"}) {
      SCOPED_TRACE(theirs);
      SparseImage image;
      const Status s = readInto(contents(dir_ / theirs), image);
      ASSERT_TRUE(s) << s.message();
      EXPECT_EQ(image.byteCount(), c.size);
      EXPECT_EQ(image.slice(c.base, c.size, 0), data);
    }
  }
}

// A replaced file keeps its owner, group and mode (a production line's
// service account must still read it after root wrote it).
TEST_F(PosixFileOutput, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  const std::string target = path("own.hex");
  put(target, "old");
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0) << std::strerror(errno);  // nobody, nogroup
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(writeBinaryFile(target, bytesOf("01 02")));
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(contents(target), "\x01\x02");
}

// An append-only folder takes the new file but no rename over the old one,
// nor the removal of the temporary: the message says what is left behind.
// A folder that takes new names but lets none be removed or renamed over
// (append-only), and a file that may not change (immutable): a new file is
// written there, a replacement is refused before anything is written, with
// what to do, and no temporary is left behind.
TEST_F(PosixFileOutput, AppendOnlyAndImmutableAreToldBeforeWriting) {
  fs::create_directory(dir_ / "ap");
  put(dir_ / "ap" / "x.hex", "old");
  put(dir_ / "fixed.bin", "old");
  const auto chattr = [&](const std::string& how, const std::string& name) {
    return std::system(("chattr " + how + " '" + path(name) + "' 2>/dev/null").c_str()) == 0;
  };
  if (!chattr("+a", "ap") || !chattr("+i", "fixed.bin")) {
    chattr("-a", "ap");
    GTEST_SKIP() << "no append-only or immutable attribute here (needs root and ext4 or the like)";
  }
  const Status added = writeBinaryFile(path("ap/new.bin"), bytesOf("02"));
  const Status replaced = writeBinaryFile(path("ap/x.hex"), bytesOf("01"));
  const Status fixed = writeBinaryFile(path("fixed.bin"), bytesOf("01"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "ap")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_TRUE(chattr("-a", "ap") && chattr("-i", "fixed.bin"));
  EXPECT_TRUE(added) << added.message();
  EXPECT_EQ(contents(dir_ / "ap" / "new.bin"), "\x02");
  EXPECT_EQ(replaced.message(), "cannot replace '" + path("ap/x.hex") + "': its folder '" + path("ap") +
                                    "' is append-only: files may be added to it but not replaced or removed; write "
                                    "to a new name");
  EXPECT_EQ(contents(dir_ / "ap" / "x.hex"), "old");
  EXPECT_EQ(names, (std::vector<std::string>{"new.bin", "x.hex"}));
  EXPECT_EQ(fixed.message(), "cannot replace '" + path("fixed.bin") +
                                 "': it is immutable: nothing in it may change; write to another name");
  EXPECT_EQ(contents(dir_ / "fixed.bin"), "old");
}

TEST_F(PosixFileOutput, AFileWithOtherHardLinksIsNotReplaced) {
  put(dir_ / "a.bin", "old");
  fs::create_hard_link(dir_ / "a.bin", dir_ / "b.bin");
  const Status s = writeBinaryFile(path("a.bin"), bytesOf("01"));
  EXPECT_FALSE(s);
  EXPECT_EQ(s.message(), "cannot replace '" + path("a.bin") +
                             "': it has 2 hard links, which would keep the old bytes; remove the other links or "
                             "write to another name");
  EXPECT_EQ(contents(dir_ / "a.bin"), "old");
  EXPECT_EQ(contents(dir_ / "b.bin"), "old");
}

// A target path just under the kernel's limit (4096 bytes with its end) is
// written and replaced, although a temporary's full path beside it would be
// longer than the limit: the temporary is reached through its folder.
TEST_F(PosixFileOutput, ATargetPathNearTheLimitIsWritten) {
  const std::string name = "a.bin";
  const std::size_t folderSize = 4090 - 1 - name.size();
  fs::path folder = dir_;
  while (folder.string().size() + 1 + 200 + 1 + 1 <= folderSize) folder /= std::string(200, 'd');
  folder /= std::string(folderSize - folder.string().size() - 1, 'e');
  fs::create_directories(folder);
  const fs::path target = folder / name;
  ASSERT_EQ(target.string().size(), 4090u);
  for (const char* bytes : {"01 02", "03"}) {  // created, then replaced
    SCOPED_TRACE(bytes);
    const Status s = writeBinaryFile(utf8Of(target), bytesOf(bytes));
    ASSERT_TRUE(s) << s.message();
    const std::vector<std::uint8_t> want = bytesOf(bytes);
    EXPECT_EQ(contents(target), std::string(want.begin(), want.end()));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name}) << "a temporary is left";
  }
}

// On POSIX a backslash is part of a file's name: only the name after the
// last '/' is lower-cased and given its type.
TEST(SaveNaming, ABackslashIsPartOfTheName) {
  EXPECT_EQ(saveTarget("/D\\IR/OPT.BIN", SaveType::Binary).path, "/D\\IR/opt.bin");
  EXPECT_EQ(saveTarget("/d/A\\B", SaveType::IntelHex).path, "/d/a\\b.hex");
}

}  // namespace
}  // namespace korvex
