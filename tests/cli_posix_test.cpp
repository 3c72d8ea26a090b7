// korvex-ob with what only POSIX systems have: other tools run through the
// shell, devices, links, FIFOs, permissions, signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "tests/cli_fixture.h"

namespace korvex {
namespace {

using test::rawBytes;

TEST_F(Cli, AnEndlessInputIsJudgedByItsSize) {
  fs::create_symlink("/dev/zero", dir_ / "zero.bin");
  EXPECT_EQ(run({"read", "@zero.bin", "--model", "KVX-B20", "--json"}), 1);
  EXPECT_EQ(nlohmann::json::parse(out_)["problems"][0],
            "the file holds more than 128 bytes; KVX-B20 option bytes are 16 bytes long");
}

// What replacing OUT would lose is asked before convert writes: never its
// input under another name, never firmware for a block alone.
// A name that is no UTF-8 text (Latin-1, say) is escaped in JSON, never an abort.
TEST_F(Cli, JsonNamesAFileOfAnyNameEscaped) {
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@block.bin"}), 0) << err_;
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@b\xE9.bin", "--set", "RDP=0x55"}), 0) << err_;
  ASSERT_EQ(run({"changes", "@block.bin", "--model", "KVX-B20", "--base", "@b\xE9.bin", "--json"}), 0) << err_;
  const auto json = nlohmann::json::parse(out_);
  EXPECT_EQ(json["against"], path("b") + "\\xE9.bin");
  EXPECT_EQ(json["changes"][0]["name"], "RDP");
}

TEST_F(Cli, ConvertNeverReplacesItsInputOrFirmwareWithABlock) {
  const std::string firmware = ":020000040800F2\r\n:0400000001020304F2\r\n:00000001FF\r\n";
  put("fw.hex", firmware);
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@block.bin"}), 0) << err_;
  ASSERT_EQ(run({"merge", "@fw.hex", "KVX-B20", "-o", "@production.hex"}), 0) << err_;
  const std::string production = file("production.hex");
  put("app.bin", std::string(300000, '\x5A'));
  fs::create_symlink("fw.hex", dir_ / "fw.bin");
  fs::create_hard_link(dir_ / "fw.hex", dir_ / "fw-too.bin");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } refused[] = {
      {{"convert", "@fw.hex", "@fw.bin"},
       "'" + path("fw.bin") + "' is the input '" + path("fw.hex") +
           "' under another name; convert would replace what it converts. Name another OUT"},
      {{"convert", "@fw.hex", "@fw-too.bin"},
       "'" + path("fw-too.bin") + "' is the input '" + path("fw.hex") +
           "' under another name; convert would replace what it converts. Name another OUT"},
      {{"convert", "@block.bin", "@production.hex", "--base", "0x1FFF0E80"},
       path("production.hex") +
           " holds 4 bytes outside the option-byte block at 0x1FFF0E80-0x1FFF0E8F (firmware); "
           "convert would replace it with the option bytes of " +
           path("block.bin") + " alone. Name another OUT, or give --drop-firmware to replace it all the same"},
      {{"convert", "@fw.hex", "@app.bin"}, ""},  // firmware to firmware: converted
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[1] + " -> " + c.args[2]);
    const std::string before = file(c.args[2].substr(1));
    EXPECT_EQ(run(c.args), c.says.empty() ? 0 : 2) << err_;
    if (c.says.empty()) continue;
    EXPECT_EQ(err_, "korvex-ob: " + c.says + "\n");
    EXPECT_EQ(file(c.args[2].substr(1)), before);
  }
  EXPECT_EQ(file("fw.hex"), firmware);
  EXPECT_EQ(file("production.hex"), production);
  // 16 bytes of firmware are no block where no block lies: converted over
  // the HEX file made of them before, as often as asked.
  put("small.bin", std::string(16, '\x11'));
  for (int again = 0; again < 2; ++again)
    ASSERT_EQ(run({"convert", "@small.bin", "@small.hex", "--base", "0x08000000"}), 0) << err_;
  // Asked for, a block replaces the firmware .bin.
  put("app.bin", std::string(300000, '\x5A'));
  ASSERT_EQ(run({"convert", "@production.hex", "@block.hex"}), 2);  // a .hex from a .hex is no conversion
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@block.hex"}), 0) << err_;
  EXPECT_EQ(run({"convert", "@block.hex", "@app.bin"}), 2);
  ASSERT_EQ(run({"convert", "@block.hex", "@app.bin", "--drop-firmware"}), 0) << err_;
  EXPECT_EQ(file("app.bin"), file("block.bin"));
}

TEST_F(Cli, ConvertAndMergeKeepEveryByteInPlace) {
  // 1.5 MiB and a bit: both files cross the write buffer several times.
  std::string image;
  for (int i = 0; i < (3 << 19) + 13; ++i) image.push_back(static_cast<char>(i * 7 + (i >> 9)));
  put("fw.bin", image);
  ASSERT_EQ(run({"convert", "@fw.bin", "@fw.hex", "--base", "0x08000000"}), 0) << err_;
  ASSERT_EQ(run({"convert", "@fw.hex", "@back.bin"}), 0) << err_;
  EXPECT_EQ(file("back.bin"), image);

  // Gaps take the fill byte; out-of-order records are gathered first.
  put("gaps.hex", ":0100050042B8\r\n:0100000041BE\r\n:00000001FF\r\n");
  ASSERT_EQ(run({"convert", "@gaps.hex", "@gaps.bin", "--fill", "0x00"}), 0) << err_;
  EXPECT_EQ(file("gaps.bin"), rawBytes({0x41, 0, 0, 0, 0, 0x42}));

  ASSERT_EQ(run({"merge", "@fw.hex", "KVX-B20", "-o", "@prod.hex", "--set", "RDP=0x55"}), 0) << err_;
  // The production file's option bytes can be checked: the firmware is a note.
  ASSERT_EQ(run({"read", "@prod.hex", "--model", "KVX-B20", "--json"}), 0) << out_;
  const auto json = nlohmann::json::parse(out_);
  EXPECT_EQ(json["bytes"], "55 BE AA 41 FF 00 00 FF FF FF FF FF FF FF 00 00");
  EXPECT_EQ(json["problems"].size(), 0u);
  EXPECT_EQ(json["notes"][0], "the file also holds " + std::to_string(image.size()) +
                                  " bytes outside the option-byte block at "
                                  "0x1FFF0E80-0x1FFF0E8F (firmware); only the block was checked");
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@plain.hex", "--set", "RDP=0x55"}), 0) << err_;
  EXPECT_EQ(run({"diff", "@prod.hex", "@plain.hex", "--model", "KVX-B20"}), 0) << err_;
  EXPECT_EQ(out_, "no differences\n");
  // The firmware is still all there, as another tool reads the file.
  const std::string crop = "srec_cat " + path("prod.hex") + " -intel -crop 0x08000000 " +
                           std::to_string(0x08000000 + image.size()) + " -offset -0x08000000 -o " +
                           path("prod-fw.bin") + " -binary";
  ASSERT_EQ(std::system(crop.c_str()), 0);
  EXPECT_EQ(file("prod-fw.bin"), image);

  // The production file's option bytes changed in place: every firmware
  // byte kept; write refuses to drop the firmware unless told to.
  const std::string before = file("prod.hex");
  EXPECT_EQ(run({"write", "KVX-B20", "--in", "@prod.hex", "-o", "@prod.hex"}), 2);
  EXPECT_EQ(err_, "korvex-ob: " + path("prod.hex") + " holds " + std::to_string(image.size()) +
                      " bytes outside the option-byte block at 0x1FFF0E80-0x1FFF0E8F (firmware); write would replace "
                      "it with the option bytes alone. To change the option bytes of a production file and keep the "
                      "rest: korvex-ob merge " +
                      path("prod.hex") + " KVX-B20 --replace -o " + path("prod.hex") +
                      " --set ...; to drop the rest, give --drop-firmware\n");
  EXPECT_EQ(file("prod.hex"), before);
  ASSERT_EQ(run({"merge", "@prod.hex", "KVX-B20", "--replace", "-o", "@prod.hex", "--set", "WRP[0]=0"}), 0) << err_;
  ASSERT_EQ(run({"read", "@prod.hex", "--model", "KVX-B20", "--json"}), 0) << out_;
  EXPECT_EQ(nlohmann::json::parse(out_)["bytes"], "55 BE AA 41 FF 00 00 FF FF FF FF FF FE FF 01 00");
  ASSERT_EQ(std::system(crop.c_str()), 0);
  EXPECT_EQ(file("prod-fw.bin"), image);
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@prod.hex", "--drop-firmware"}), 0) << err_;
  EXPECT_EQ(file("prod.hex"), ":020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n:00000001FF\r\n");

  // The firmware's start address (type 05 and type 03) is kept, once each.
  put("entry.hex",
      ":0100000042BD\r\n:0400000508000121CD\r\n:0400000300001234B3\r\n:0400000508000121CD\r\n:00000001FF\r\n");
  ASSERT_EQ(run({"merge", "@entry.hex", "KVX-B20", "-o", "@entry_out.hex"}), 0) << err_;
  EXPECT_EQ(file("entry_out.hex"),
            ":020000040000FA\r\n:0100000042BD\r\n:020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n"
            ":0400000508000121CD\r\n:0400000300001234B3\r\n:00000001FF\r\n");
  // --replace: the block takes the new values, every other record as it was.
  ASSERT_EQ(run({"merge", "@entry_out.hex", "KVX-B20", "--replace", "-o", "@entry_out.hex", "--set", "RDP=0x55"}), 0)
      << err_;
  EXPECT_EQ(file("entry_out.hex"),
            ":020000040000FA\r\n:0100000042BD\r\n:020000041FFFDC\r\n:100E800055BEAA41FF0000FFFFFFFFFFFFFF00006C\r\n"
            ":0400000508000121CD\r\n:0400000300001234B3\r\n:00000001FF\r\n");
  // Nothing to replace: said, nothing written.
  EXPECT_EQ(run({"merge", "@entry.hex", "KVX-B20", "--replace", "-o", "@none.hex"}), 2);
  EXPECT_EQ(err_, "korvex-ob: " + path("entry.hex") +
                      " holds no whole block of KVX-B20 option bytes to replace (the "
                      "file holds 1 byte at 0x00000000-0x00000000; KVX-B20 option bytes are 16 bytes at "
                      "0x1FFF0E80-0x1FFF0E8F); without --replace, merge adds one\n");
  EXPECT_EQ(file("none.hex"), "<missing>");

  put("clash.hex", ":020000041FFFDC\r\n:010E8000AAC7\r\n:00000001FF\r\n");
  EXPECT_EQ(run({"merge", "@clash.hex", "KVX-B20", "-o", "@clash_out.hex"}), 2);
  EXPECT_EQ(err_, "korvex-ob: " + path("clash.hex") +
                      " already holds 1 byte inside the option-byte block at 0x1FFF0E80-0x1FFF0E8F; "
                      "remove it from the firmware, or give --replace to replace a whole block with these option "
                      "bytes\n");
  EXPECT_EQ(file("clash_out.hex"), "<missing>");
  // Firmware right beside the block would run into it: no reader could tell
  // the block apart, so nothing is written.
  for (const auto& [side, record] : {std::pair{"before", ":010E7F000072"}, std::pair{"after", ":010E90000061"}}) {
    SCOPED_TRACE(side);
    put("beside.hex", ":020000041FFFDC\r\n" + std::string(record) + "\r\n:00000001FF\r\n");
    EXPECT_EQ(run({"merge", "@beside.hex", "KVX-B20", "-o", "@beside_out.hex"}), 2);
    EXPECT_EQ(err_, "korvex-ob: " + path("beside.hex") + " holds data right " + side +
                        " the option-byte block at 0x1FFF0E80-0x1FFF0E8F; merged, it would run into the block and no "
                        "reader could tell the block apart. Leave at least one byte free on each side of the block\n");
    EXPECT_EQ(file("beside_out.hex"), "<missing>");
  }
}

// The real binary, with standard output on a full device: whatever it
// printed did not arrive, so it must not report success.
TEST_F(Cli, AFailedWriteToStandardOutputIsAnError) {
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@a.hex"}), 0) << err_;
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@b.hex", "--set", "RDP=0x55"}), 0) << err_;
  const std::string ob = KORVEX_OB;
  const std::string commands[] = {
      "models",
      "models --json",
      "show KVX-B30 --json",
      "show KVX-B30",
      "--version",
      "--help",
      "read " + path("a.hex") + " --model KVX-B20 --json",
      "diff " + path("a.hex") + " " + path("b.hex") + " --model KVX-B20",
      "write KVX-B20 -o " + path("c.bin"),
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string line = ob + " " + command + " >/dev/full 2>" + path("err.txt");
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(file("err.txt"), "korvex-ob: cannot write to standard output: No space left on device\n");
  }
}

// Every kind of output name: a device stays a device, a link stays a link and
// the file it names gets the bytes, a pipe receives them, '-' is standard
// output, the mode of a replaced file is kept, long names work, and no
// temporary file is ever left in the folder.
TEST_F(Cli, OutputNamesOfEveryKind) {
  const std::string b20 = ":020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n:00000001FF\r\n";
  auto names = [&] {
    std::vector<std::string> list;
    for (const auto& e : fs::directory_iterator(dir_)) list.push_back(e.path().filename().string());
    std::sort(list.begin(), list.end());
    return list;
  };

  // A symbolic link: replaced is the file it names; the link stays.
  put("v3.hex", "old");
  fs::create_symlink("v3.hex", dir_ / "current.hex");
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@current.hex"}), 0) << err_;
  EXPECT_TRUE(fs::is_symlink(dir_ / "current.hex"));
  EXPECT_EQ(file("v3.hex"), b20);

  // The mode of a replaced file is kept; a new file gets 0666 less the umask.
  fs::permissions(dir_ / "v3.hex", fs::perms(0640));
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@v3.hex"}), 0) << err_;
  EXPECT_EQ(fs::status(dir_ / "v3.hex").permissions(), fs::perms(0640));
  const mode_t mask = ::umask(022);
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@new.hex"}), 0) << err_;
  ::umask(mask);
  EXPECT_EQ(fs::status(dir_ / "new.hex").permissions(), fs::perms(0644));

  // A FIFO: written through, and still a FIFO.
  ASSERT_EQ(::mkfifo(path("pipe.hex").c_str(), 0644), 0);
  std::string received;
  std::thread reader([&] { readWholeFile(dir_ / "pipe.hex", received); });
  EXPECT_EQ(run({"write", "KVX-B20", "-o", "@pipe.hex"}), 0) << err_;
  reader.join();
  EXPECT_EQ(received, b20);
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.hex"));

  // A character device (root only): still a device afterwards.
  if (::geteuid() == 0) {
    ASSERT_EQ(::mknod(path("null.bin").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_EQ(run({"write", "KVX-B20", "-o", "@null.bin"}), 0) << err_;
    EXPECT_TRUE(fs::is_character_file(dir_ / "null.bin"));
    fs::remove(dir_ / "null.bin");
  } else {
    // A file the user may not write is refused, as cp refuses it.
    put("ro.hex", "keep");
    fs::permissions(dir_ / "ro.hex", fs::perms(0444));
    EXPECT_EQ(run({"write", "KVX-B20", "-o", "@ro.hex"}), 2);
    EXPECT_EQ(err_, "korvex-ob: cannot replace '" + path("ro.hex") +
                        "': you may not write to it (Permission denied); write to another name\n");
    EXPECT_EQ(file("ro.hex"), "keep");
    fs::remove(dir_ / "ro.hex");
    // A folder the user may not add to: the folder is named.
    fs::create_directory(dir_ / "ro");
    fs::permissions(dir_ / "ro", fs::perms(0555));
    EXPECT_EQ(run({"write", "KVX-B20", "-o", "@ro/new.hex"}), 2);
    EXPECT_EQ(err_, "korvex-ob: cannot create '" + path("ro/new.hex") + "': you may not create files in the folder '" +
                        path("ro") + "' (Permission denied); write to a folder of yours\n");
    fs::permissions(dir_ / "ro", fs::perms(0755));
    fs::remove(dir_ / "ro");
  }

  // '-' is standard output, and then no "wrote" line mixes with the data.
  const std::string stdoutFile = path("stdout.txt");
  const std::string line = std::string(KORVEX_OB) + " write KVX-B20 -o - --format hex > " + stdoutFile;
  ASSERT_EQ(std::system(line.c_str()), 0);
  EXPECT_EQ(file("stdout.txt"), b20);
  // /dev/stdout, through a pipe: written through, and the system's link stays.
  const std::string piped = std::string(KORVEX_OB) + " write KVX-B20 -o /dev/stdout --format hex | cat > " + stdoutFile;
  ASSERT_EQ(std::system(piped.c_str()), 0);
  EXPECT_EQ(file("stdout.txt"), b20);
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));

  // A name of 250 bytes (ext4 and tmpfs take 255).
  const std::string longName = std::string(246, 'n') + ".hex";
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@" + longName}), 0) << err_;
  EXPECT_EQ(file(longName), b20);

  EXPECT_EQ(names(),
            (std::vector<std::string>{"current.hex", "new.hex", longName, "pipe.hex", "stdout.txt", "v3.hex"}));
}

// A convert killed in the middle leaves no file behind.
// Killed in the middle of writing the new file: strace delivers SIGKILL on
// the second write(), when the first 256 KiB of the HEX are in the new file,
// so the kill lands at the same point in every run, however loaded the
// machine. Neither the target nor any temporary may be left.
TEST_F(Cli, AKilledConvertLeavesNothing) {
  ASSERT_EQ(std::system("command -v strace >/dev/null"), 0) << "strace is missing (scripts/setup installs it)";
  put("big.bin", std::string(1 << 20, '\x5A'));  // 2.8 MB of HEX: several buffers
  const std::string trace = (dir_.parent_path() / (dir_.filename().string() + ".strace")).string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execlp("strace", "strace", "-f", "-o", trace.c_str(), "-e", "trace=write,pwrite64,writev", "-e",
             "inject=write,pwrite64,writev:signal=SIGKILL:when=2", KORVEX_OB, "convert", path("big.bin").c_str(),
             path("big.hex").c_str(), "--base", "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string log;
  readWholeFile(trace, log);
  fs::remove(trace);
  ASSERT_NE(log.find("+++ killed by SIGKILL +++"), std::string::npos) << "korvex-ob was not killed at its write:\n"
                                                                      << log;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"big.bin"});
}

TEST_F(Cli, HexFromOtherToolsDecodesLikeOurOwn) {
  if (std::system("command -v srec_cat >/dev/null && command -v objcopy >/dev/null") != 0)
    GTEST_SKIP() << "srec_cat or objcopy missing (scripts/setup installs them)";
  ASSERT_EQ(run({"write", "KVX-B30", "-o", "@ours.bin", "--set", "SDK_END=0x7fff", "--set", "RDP=0x55"}), 0);
  ASSERT_EQ(run({"show", "KVX-B30", "--in", "@ours.bin", "--json"}), 0);
  const std::string expected = out_;
  ASSERT_EQ(
      std::system(
          ("srec_cat " + path("ours.bin") + " -binary -offset 0x1FFF3100 -o " + path("srec.hex") + " -intel").c_str()),
      0);
  ASSERT_EQ(std::system(("objcopy -I binary -O ihex --change-section-address .data+0x1FFF3100 " + path("ours.bin") +
                         " " + path("objcopy.hex"))
                            .c_str()),
            0);
  for (const char* theirs : {"@srec.hex", "@objcopy.hex"}) {
    SCOPED_TRACE(theirs);
    ASSERT_EQ(run({"show", "KVX-B30", "--in", theirs, "--json"}), 0) << err_;
    EXPECT_EQ(out_, expected);
  }
}

// -o naming a descriptor (/dev/stdout, /dev/fd/N) writes to that descriptor,
// at its offset and in its mode, as `-o -` does: a file the shell opened for
// it keeps what it held. A link loop is an error, and nothing is written.
TEST_F(Cli, OutputToADescriptorsNameWritesThroughIt) {
  const std::string hex = ":020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n:00000001FF\r\n";
  const std::string ob = std::string(KORVEX_OB) + " write KVX-B20 --format hex -o ";
  struct Case {
    const char* what;
    std::string script;
    std::string expected;
  };
  const Case cases[] = {
      {"appended to", "printf 'line1\\nline2\\n' > out.txt; " + ob + "/dev/stdout >> out.txt", "line1\nline2\n" + hex},
      {"in a group", "( echo header; " + ob + "/dev/stdout; echo footer ) > out.txt", "header\n" + hex + "footer\n"},
      {"standard error", "echo x > out.txt; " + ob + "/dev/stderr 2>> out.txt >/dev/null", "x\n" + hex},
      {"descriptor 3", "echo x > out.txt; " + ob + "/dev/fd/3 3>> out.txt >/dev/null", "x\n" + hex},
      {"through /proc", "echo x > out.txt; " + ob + "/proc/self/fd/3 3>> out.txt >/dev/null", "x\n" + hex},
      // Standard output by another name than '-' gets the file alone, no
      // "wrote ..." line.
      {"standard output as /dev/fd/1", ob + "/dev/fd/1 > out.txt", hex},
      {"standard output through a link", "ln -sf /dev/stdout so.hex; " + ob + "so.hex > out.txt", hex},
      {"the file standard output goes to", ob + "out.txt > out.txt", hex},
      {"the FIFO standard output goes to", "rm -f fifo; mkfifo fifo; cat fifo > out.txt & " + ob + "fifo > fifo; wait",
       hex},
      {"merge to standard output through a link",
       "printf ':020000040800F2\\n:0400000001020304F2\\n:00000001FF\\n' > fw.hex; ln -sf /dev/stdout so.hex; " +
           std::string(KORVEX_OB) + " merge fw.hex KVX-B20 -o so.hex > out.txt",
       ":020000040800F2\r\n:0400000001020304F2\r\n:020000041FFFDC\r\n"
       ":100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n:00000001FF\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(std::system(("cd " + dir_.string() + " && { " + c.script + "; }").c_str()), 0);
    EXPECT_EQ(file("out.txt"), c.expected);
  }
  fs::create_symlink("l2.hex", dir_ / "l1.hex");
  fs::create_symlink("l1.hex", dir_ / "l2.hex");
  EXPECT_EQ(run({"write", "KVX-B20", "-o", "@l1.hex"}), 2);
  EXPECT_NE(err_.find("Too many levels of symbolic links"), std::string::npos) << err_;
  EXPECT_TRUE(fs::is_symlink(dir_ / "l1.hex"));
  EXPECT_EQ(run({"write", "KVX-B20", "--format", "hex", "-o", "/dev/fd/97"}), 2);
  EXPECT_NE(err_.find("Bad file descriptor"), std::string::npos) << err_;
}

// convert reads a FIFO once, also when its records are out of order; a HEX
// file with no data is refused and the target kept; a fault found while
// reading names the file and the line once.
// Writes `text` into the FIFO at `fifo` once a reader opens it. The writer
// waits for the reader (up to 10 s), so a run that never opens the FIFO
// fails instead of hanging.
std::thread feedFifo(const std::string& fifo, std::string text) {
  return std::thread([fifo, text = std::move(text)] {
    for (int tries = 0; tries < 1000; ++tries) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, 0);
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        return;
      }
      ::usleep(10000);
    }
    ADD_FAILURE() << "korvex-ob never opened the FIFO";
  });
}

TEST_F(Cli, ConvertReadsAFifoOnceAndRefusesAFileWithoutData) {
  ASSERT_EQ(::mkfifo(path("f.hex").c_str(), 0600), 0);
  std::thread writer = feedFifo(path("f.hex"), ":0100050042B8\r\n:0100000041BE\r\n:00000001FF\r\n");
  const int status = run({"convert", "@f.hex", "@f.bin", "--fill", "0x00"});
  writer.join();
  ASSERT_EQ(status, 0) << err_;
  EXPECT_EQ(file("f.bin"), rawBytes({0x41, 0, 0, 0, 0, 0x42}));

  put("eof.hex", ":00000001FF\r\n");
  put("eof.bin", "keep");
  EXPECT_EQ(run({"convert", "@eof.hex", "@eof.bin"}), 2);
  EXPECT_EQ(err_, "korvex-ob: " + path("eof.hex") + ": holds no data records; there is nothing to convert\n");
  EXPECT_EQ(file("eof.bin"), "keep");
}

// An image spanning more than a .bin convert writes is refused before
// anything is written, with the way to convert a part; --from and --length
// choose the part, cut as srec_cat cuts it, whether the records rise (one
// streaming pass) or not (gathered).
TEST_F(Cli, ConvertRefusesAHugeSpanFirstAndConvertsAWindow) {
  const std::string low = ":020000040000FA\r\n:0100000041BE\r\n:0100020043BA\r\n",
                    high = ":020000044000BA\r\n:0100000042BD\r\n", eof = ":00000001FF\r\n";
  put("span.hex", low + high + eof);
  put("shuffled.hex", high + low + eof);
  put("span.bin", "keep");
  EXPECT_EQ(run({"convert", "@span.hex", "@span.bin"}), 2);
  EXPECT_EQ(err_, "korvex-ob: " + path("span.hex") +
                      ": its data spans 1073741825 bytes (0x00000000-0x40000000), more than the 1073741824 bytes of a "
                      ".bin that convert writes, and mostly fill; convert a part at a time with --from ADDRESS "
                      "--length BYTES (such as --from 0x00000000 --length 1073741824)\n");
  EXPECT_EQ(file("span.bin"), "keep");
  struct Case {
    std::vector<std::string> window;
    const char* crop;
    const char* said;
  };
  const Case cases[] = {
      {{"--from", "0", "--length", "4"}, "0 4", "4 bytes from 0x00000000"},
      {{"--from", "1", "--length", "2"}, "1 3", "2 bytes from 0x00000001"},
      {{"--from", "0x40000000"}, "0x40000000 0x40000001", "1 byte from 0x40000000"},
      {{"--from", "0x3FFFFFFE"}, "0x3FFFFFFE 0x40000001", "3 bytes from 0x3FFFFFFE"},
  };
  for (const char* input : {"span.hex", "shuffled.hex"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(input) + " " + c.crop);
      std::vector<std::string> args = {"convert", std::string("@") + input, "@part.bin"};
      args.insert(args.end(), c.window.begin(), c.window.end());
      ASSERT_EQ(run(args), 0) << err_;
      EXPECT_EQ(out_, "wrote " + path("part.bin") + ": " + c.said + "\n");
      std::istringstream crop(c.crop);
      std::string from, to;
      crop >> from >> to;
      const std::string peer = "srec_cat " + path(input) + " -intel -crop " + from + " " + to + " -fill 0xFF " + from +
                               " " + to + " -offset -" + from + " -o " + path("peer.bin") + " -binary";
      ASSERT_EQ(std::system(peer.c_str()), 0);
      EXPECT_EQ(file("part.bin"), file("peer.bin"));
    }
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refusals[] = {
      {{"--from", "0x30000000", "--length", "16"},
       path("span.hex") + ": holds no data records from 0x30000000 (16 bytes); there is nothing to convert"},
      {{"--length", "16"}, "--length needs --from, the address of the .bin's first byte"},
      {{"--from", "0xFFFFFFFF", "--length", "2"},
       "--length must be a number of bytes from 1 to 1 (what fits below 4 GiB from --from), such as 0x100000, not '2'"},
  };
  for (const auto& r : refusals) {
    std::vector<std::string> args = {"convert", "@span.hex", "@span.bin"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    EXPECT_EQ(run(args), 2);
    EXPECT_EQ(err_, "korvex-ob: " + r.err + "\n");
    EXPECT_EQ(file("span.bin"), "keep");
  }
}

// --format in any case, as the extension; a name with control bytes is
// echoed escaped, as errors echo it.
TEST_F(Cli, FormatInAnyCaseAndNamesEchoedEscaped) {
  ASSERT_EQ(run({"write", "KVX-B20", "--format", "HEX", "-o",
                 "@a\x1b"
                 "b"}),
            0)
      << err_;
  EXPECT_EQ(out_, "wrote " + path("a\\x1Bb") + ": KVX-B20 option bytes, 16 bytes as Intel HEX at 0x1FFF0E80\n");
  EXPECT_EQ(file("a\x1b"
                 "b")
                .substr(0, 15),
            ":020000041FFFDC");
  // ihex, as .ihex names are taken as HEX.
  ASSERT_EQ(run({"write", "KVX-B20", "--format", "ihex", "-o", "@c.out"}), 0) << err_;
  EXPECT_EQ(file("c.out").substr(0, 15), ":020000041FFFDC");
}

// A file of another user, replaced by a user who may not give files away:
// replaced, and said on standard error (exit 0).
TEST_F(Cli, AReplacedFileWhoseOwnerCannotBeKeptIsSaid) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a file of another user";
  ASSERT_EQ(std::system("command -v setpriv >/dev/null"), 0) << "setpriv (util-linux) is missing";
  fs::permissions(dir_, fs::perms::all);
  put("x.bin", "old");
  fs::permissions(path("x.bin"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " KORVEX_OB " write KVX-B20 -o '" +
                              path("x.bin") + "' >/dev/null 2>'" + path("err.txt") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << file("err.txt");
  EXPECT_EQ(file("err.txt"), "korvex-ob: note: '" + path("x.bin") +
                                 "' now belongs to you: its owner (user 0, group 0) could not be kept\n");
  struct stat info {};
  ASSERT_EQ(::stat(path("x.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  // Root keeps the owner of what it replaces, and says nothing.
  put("y.bin", "old");
  ASSERT_EQ(::chown(path("y.bin").c_str(), 65534, 65534), 0);
  ASSERT_EQ(run({"write", "KVX-B20", "-o", "@y.bin"}), 0);
  EXPECT_TRUE(err_.empty()) << err_;
  ASSERT_EQ(::stat(path("y.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(file("x.bin"), file("y.bin"));
}

// A regular file whose records rise is merged in two streaming passes; a
// FIFO, or records out of order, are gathered in memory. The three give the
// same file, byte for byte.
TEST_F(Cli, MergeStreamsOrGathersTheFirmwareToTheSameFile) {
  // Firmware below and above the KVX-B20 block, in two segments, with an entry point.
  const std::string low = ":020000040800F2\r\n:0400000001020304F2\r\n:0400040005060708DE\r\n",
                    high = ":020000042000DA\r\n:020010001122BB\r\n";
  const std::string start = ":0400000508000121CD\r\n", eof = ":00000001FF\r\n";
  put("rising.hex", low + high + start + eof);
  put("shuffled.hex", high + start + low + eof);
  ASSERT_EQ(::mkfifo(path("fifo.hex").c_str(), 0600), 0);
  ASSERT_EQ(run({"merge", "@rising.hex", "KVX-B20", "-o", "@rising_out.hex"}), 0) << err_;
  ASSERT_EQ(run({"merge", "@shuffled.hex", "KVX-B20", "-o", "@shuffled_out.hex"}), 0) << err_;
  std::thread writer = feedFifo(path("fifo.hex"), low + high + start + eof);
  const int status = run({"merge", "@fifo.hex", "KVX-B20", "-o", "@fifo_out.hex"});
  writer.join();
  ASSERT_EQ(status, 0) << err_;
  EXPECT_EQ(file("rising_out.hex"),
            ":020000040800F2\r\n:080000000102030405060708D4\r\n:020000041FFFDC\r\n"
            ":100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n:020000042000DA\r\n:020010001122BB\r\n" +
                start + eof);
  EXPECT_EQ(file("shuffled_out.hex"), file("rising_out.hex"));
  EXPECT_EQ(file("fifo_out.hex"), file("rising_out.hex"));
  // Replacing the block streams the same way and keeps every other record.
  ASSERT_EQ(run({"merge", "@rising_out.hex", "KVX-B20", "--replace", "-o", "@rising_out.hex", "--set", "RDP=0x55"}), 0)
      << err_;
  std::string replaced = file("shuffled_out.hex");
  replaced.replace(replaced.find("AABE5541"), 8, "55BEAA41");
  EXPECT_EQ(file("rising_out.hex"), replaced);
}

// ELF firmware through a pipe, read once: told by its first bytes and
// merged as the same file on disk is.
TEST_F(Cli, MergesElfFirmwareFromAPipe) {
  const std::string elf = test::elfFixture("firmware.elf");
  put("firmware.elf", elf);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(run({"merge", "@firmware.elf", "KVX-B20", "-o", "@file_out.hex"}), 0) << err_;
  std::thread writer = feedFifo(path("fifo"), elf);
  const int status = run({"merge", "@fifo", "KVX-B20", "-o", "@fifo_out.hex"});
  writer.join();
  ASSERT_EQ(status, 0) << err_;
  EXPECT_EQ(file("fifo_out.hex"), file("file_out.hex"));
}

}  // namespace
}  // namespace korvex
