// One contract across korvex-ob's commands, as a seeded property: every file
// a command writes is accepted by every command that reads, and decodes to
// the values asked for; a command that cannot make such a file refuses and
// writes nothing. Producers: write (.bin, .hex), show --json read back by
// write --in --strict-json (also with a value written as its code or an
// address in lower case), merge with firmware laid out at random (also
// right beside or inside the block, which must be refused), merge --replace
// of a production file, the scripts' merge, the app's Keep the firmware
// (into the firmware alone and into a production file; firmware beside or
// inside the block, and half a block, must be refused), convert both ways.
// Readers: read, show --in, diff,
// changes, check (a policy of the values asked for, and valid), write --in,
// and merge --replace for a production file; and for .bin and
// .hex, the core's answers that the app's and the page's Open show.
// KORVEX_CLOSURE_SEED and KORVEX_CLOSURE_STEPS choose another run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "model/catalogue.h"
#include "output/option_reader_file.h"
#include "output/save_file.h"
#include "script/api.h"
#include "tests/cli_fixture.h"
#include "tests/test_util.h"

namespace korvex {
namespace {

using Json = nlohmann::json;

unsigned fromEnvironment(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

// Intel HEX written here by hand, independently of the writer under test:
// an extended linear address record, then data records of up to 16 bytes.
std::string hexRecord(unsigned type, unsigned address, const std::vector<std::uint8_t>& data) {
  unsigned sum = data.size() + (address >> 8) + (address & 0xFF) + type;
  char head[16];
  std::snprintf(head, sizeof head, ":%02X%04X%02X", unsigned(data.size()), address & 0xFFFF, type);
  std::string line = head;
  for (const std::uint8_t b : data) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", b);
    line += pair;
    sum += b;
  }
  char check[4];
  std::snprintf(check, sizeof check, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + check;
}

std::string hexOfRun(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  std::string text;
  std::uint32_t upper = 0xFFFFFFFF;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint32_t at = address + static_cast<std::uint32_t>(i);
    if ((at >> 16) != upper) {
      upper = at >> 16;
      text += hexRecord(4, 0, {std::uint8_t(upper >> 8), std::uint8_t(upper)});
    }
    const std::size_t n = std::min<std::size_t>({16, bytes.size() - i, 0x10000 - (at & 0xFFFF)});
    text += hexRecord(0, at & 0xFFFF, std::vector<std::uint8_t>(bytes.begin() + i, bytes.begin() + i + n));
    i += n;
  }
  return text;
}

class Closure : public Cli {
 protected:
  std::mt19937 random_{fromEnvironment("KORVEX_CLOSURE_SEED", 20261218)};
  unsigned draw(unsigned below) { return static_cast<unsigned>(random_() % below); }

  // Every reader takes `file` as a valid input of `model` holding `wanted`
  // (field name -> value text) and `bytes`; "" when all agree.
  void expectEveryReaderAccepts(const std::string& file, const std::string& model,
                                const std::map<std::string, std::string>& wanted, const std::string& bytes) {
    SCOPED_TRACE(file);
    ASSERT_EQ(run({"read", "@" + file, "--model", model, "--json"}), 0) << out_ << err_;
    const Json read = Json::parse(out_);
    EXPECT_TRUE(read["valid"].get<bool>()) << read["problems"].dump();
    EXPECT_EQ(read["bytes"], bytes);
    for (const auto& field : read["fields"]) {
      if (wanted.count(field["name"])) {
        EXPECT_EQ(field["value"], wanted.at(field["name"])) << field["name"];
      }
    }
    EXPECT_EQ(run({"show", model, "--in", "@" + file, "--json"}), 0) << err_;
    EXPECT_EQ(err_, "");
    EXPECT_EQ(Json::parse(out_)["bytes"], bytes);
    EXPECT_EQ(run({"diff", "@" + file, "@" + file, "--model", model}), 0) << err_;
    // changes names each value asked for that is not the default, as read does.
    ASSERT_EQ(run({"changes", "@" + file, "--model", model, "--json"}), 0) << err_;
    const Json changes = Json::parse(out_);
    for (const auto& change : changes["changes"]) {
      if (wanted.count(change["name"])) {
        EXPECT_EQ(change["to"], wanted.at(change["name"])) << change["name"];
      }
    }
    // check: a policy pinning the values asked for, and no findings, holds.
    Json policy{{"valid", true}};
    for (const auto& [name, value] : wanted) policy["fields"][name] = value;
    put("policy.json", policy.dump());
    EXPECT_EQ(run({"check", "@" + file, "--model", model, "--policy", "@policy.json"}), 0) << out_ << err_;
    fs::remove(dir_ / "again.bin");
    EXPECT_EQ(run({"write", model, "--in", "@" + file, "-o", "@again.bin"}), 0) << err_;
    EXPECT_EQ(err_, "");
    if (file.size() > 5 && file.substr(file.size() - 5) == ".json") return;  // the app and the page open .bin and .hex
    // The app's and the page's Open: the core's answers they show.
    OptionFileContents contents;
    ASSERT_TRUE(readOptionFile(path(file), contents));
    const std::size_t row = *McuCatalogue::findByName(model);
    const LayoutFamily& family = *findFamily(McuCatalogue::entry(row).family);
    EXPECT_FALSE(decideOpen(contents, row, false).refusal);
    EXPECT_EQ(inputFindings(contents, family, model), std::vector<std::string>{});
    EXPECT_EQ(test::hexOf(blockOf(contents, family).block()), bytes);
    const auto notice = openNotice(contents, family, blockOf(contents, family), "'f'", model, true);
    EXPECT_FALSE(notice && notice->warning) << notice->text;
    // The scripts' read (the Python module's and the npm package's).
    const std::string data = this->file(file);
    const Json scripted =
        Json::parse(script::call("read", Json{{"model", model},
                                              {"data", Json(std::vector<std::uint8_t>(data.begin(), data.end()))},
                                              {"format", file.substr(file.size() - 3) == "hex" ? "hex" : "bin"}}
                                             .dump()));
    ASSERT_TRUE(scripted.contains("result")) << scripted;
    EXPECT_EQ(scripted["result"]["findings"], Json::array());
    EXPECT_EQ(test::hexOf(scripted["result"]["bytes"].get<std::vector<std::uint8_t>>()), bytes);
  }

  // What the scripts' write (or merge) answers, saved as `name`.
  void putScripted(const std::string& name, const std::string& function, Json arguments) {
    const Json answer = Json::parse(script::call(function, arguments.dump()));
    ASSERT_TRUE(answer.contains("result")) << answer;
    const auto data = answer["result"]["data"].get<std::vector<std::uint8_t>>();
    put(name, std::string(data.begin(), data.end()));
  }
};

TEST_F(Closure, EveryFileACommandWritesEveryCommandReads) {
  ASSERT_EQ(run({"models", "--json"}), 0);
  const Json models = Json::parse(out_);
  const unsigned steps = fromEnvironment("KORVEX_CLOSURE_STEPS", 40);
  int refused = 0, accepted = 0;
  for (unsigned step = 0; step < steps; ++step) {
    const std::string model = models[draw(static_cast<unsigned>(models.size()))]["name"];
    ASSERT_EQ(run({"show", model, "--json"}), 0);
    const Json shown = Json::parse(out_);
    const std::uint32_t block = static_cast<std::uint32_t>(std::stoul(shown["base"].get<std::string>(), nullptr, 16));
    const unsigned length = shown["length"];
    // A few fields set to an option drawn from their lists.
    std::map<std::string, std::string> wanted;
    std::vector<std::string> settings;
    for (unsigned k = draw(4); k > 0; --k) {
      const Json& field = shown["fields"][draw(static_cast<unsigned>(shown["fields"].size()))];
      const std::string value = field["options"][draw(static_cast<unsigned>(field["options"].size()))];
      if (wanted.count(field["name"])) continue;
      wanted[field["name"]] = value;
      settings.push_back("--set");
      settings.push_back(field["name"].get<std::string>() + "=" + value);
    }
    const std::string trace = "step " + std::to_string(step) + ": " + model;
    SCOPED_TRACE(trace);
    std::vector<std::string> args{"write", model, "-o", "@opt.bin"};
    args.insert(args.end(), settings.begin(), settings.end());
    ASSERT_EQ(run(args), 0) << err_;
    ASSERT_EQ(run({"read", "@opt.bin", "--model", model, "--json"}), 0) << out_;
    const std::string bytes = Json::parse(out_)["bytes"];
    expectEveryReaderAccepts("opt.bin", model, wanted, bytes);
    // The scripts' write of the same settings, as every reader takes it.
    Json scriptSettings = Json::array();
    for (std::size_t i = 1; i < settings.size(); i += 2) scriptSettings.push_back(settings[i]);
    const char* format = draw(2) ? "hex" : "bin";
    putScripted(std::string("scripted.") + format, "write",
                {{"model", model}, {"settings", scriptSettings}, {"format", format}});
    expectEveryReaderAccepts(std::string("scripted.") + format, model, wanted, bytes);

    switch (draw(4)) {
      case 0: {  // .hex, and convert both ways
        fs::remove(dir_ / "opt.hex");
        args[3] = "@opt.hex";
        ASSERT_EQ(run(args), 0) << err_;
        expectEveryReaderAccepts("opt.hex", model, wanted, bytes);
        fs::remove(dir_ / "conv.bin");
        ASSERT_EQ(run({"convert", "@opt.hex", "@conv.bin"}), 0) << err_;
        expectEveryReaderAccepts("conv.bin", model, wanted, bytes);
        fs::remove(dir_ / "conv.hex");
        ASSERT_EQ(run({"convert", "@conv.bin", "@conv.hex", "--base", shown["base"]}), 0) << err_;
        expectEveryReaderAccepts("conv.hex", model, wanted, bytes);
        break;
      }
      case 1: {  // show --json, a value edited into another form, read back strictly
        ASSERT_EQ(run({"show", model, "--in", "@opt.bin", "--json"}), 0);
        Json json = Json::parse(out_);
        Json& field = json["fields"][draw(static_cast<unsigned>(json["fields"].size()))];
        std::string value = field["value"];
        if (value.rfind("0x", 0) == 0 && value.find(':') == std::string::npos) {
          for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (const auto colon = std::min(value.find(':'), value.find("："));
                   colon != std::string::npos && draw(2)) {
          value = value.substr(0, value.find_last_not_of(' ', colon - 1) + 1);
        }
        field["value"] = value;
        put("opt.json", json.dump(2));
        fs::remove(dir_ / "json.bin");
        ASSERT_EQ(run({"write", model, "--in", "@opt.json", "--strict-json", "-o", "@json.bin"}), 0)
            << field["name"] << " as '" << value << "': " << err_;
        EXPECT_EQ(err_, "");
        expectEveryReaderAccepts("json.bin", model, wanted, bytes);
        break;
      }
      default: {  // firmware at random, sometimes beside or inside the block
        std::string firmware;
        std::vector<unsigned> slots;  // 1 KiB apart, each run shorter: no two overlap
        for (unsigned r = 1 + draw(3); r > 0; --r) {
          const unsigned slot = draw(64);
          if (std::find(slots.begin(), slots.end(), slot) != slots.end()) continue;
          slots.push_back(slot);
          std::vector<std::uint8_t> run(1 + draw(300));
          for (auto& b : run) b = static_cast<std::uint8_t>(random_());
          firmware += hexOfRun(0x08000000 + 0x400 * slot, run);
        }
        const unsigned where = draw(6);         // 0 before the block, 1 after, 2 inside; else away from it
        const unsigned touching = 1 + draw(3);  // bytes that end right before the block
        if (where == 0) firmware += hexOfRun(block - touching, std::vector<std::uint8_t>(touching, 0x5A));
        if (where == 1) firmware += hexOfRun(block + length, {0x5A});
        if (where == 2) firmware += hexOfRun(block + draw(length), {0x5A});
        if (draw(2)) firmware += hexRecord(5, 0, {0x08, 0x00, 0x01, 0x21});
        put("fw.hex", firmware + ":00000001FF\n");
        fs::remove(dir_ / "prod.hex");
        std::vector<std::string> merge{"merge", "@fw.hex", model, "-o", "@prod.hex"};
        merge.insert(merge.end(), settings.begin(), settings.end());
        const int rc = run(merge);
        const auto blockBytes = test::bytesOf(bytes);
        // The app's Keep the firmware into the firmware alone, and the
        // scripts' merge of it (which replaces a block: there is none).
        const std::string firmwareText = file("fw.hex");
        put("kept.hex", firmwareText);
        const Status kept = saveIntoHexFile(saveTarget(path("kept"), SaveType::IntelHex),
                                            McuCatalogue::entry(*McuCatalogue::findByName(model)), blockBytes);
        const Json scriptedMerge = Json::parse(script::call(
            "merge", Json{{"model", model},
                          {"data", Json(std::vector<std::uint8_t>(firmwareText.begin(), firmwareText.end()))},
                          {"bytes", Json(blockBytes)}}
                         .dump()));
        EXPECT_EQ(scriptedMerge.value("exit", 0), 2) << "the scripts' merge replaced a block the firmware lacks";
        if (where <= 2) {
          // Overlapping records of the hand-made firmware may already be
          // refused as a clash; either way nothing is written.
          EXPECT_EQ(rc, 2) << "firmware beside or inside the block was merged";
          EXPECT_EQ(file("prod.hex"), "<missing>");
          EXPECT_FALSE(kept) << "Keep the firmware merged firmware beside or inside the block";
          EXPECT_EQ(file("kept.hex"), firmwareText);
          ++refused;
          break;
        }
        ASSERT_TRUE(kept) << kept.message();
        expectEveryReaderAccepts("kept.hex", model, wanted, bytes);
        ASSERT_EQ(rc, 0) << err_;
        expectEveryReaderAccepts("prod.hex", model, wanted, bytes);
        ASSERT_EQ(run({"merge", "@prod.hex", model, "--replace", "-o", "@prod.hex"}), 0) << err_;
        expectEveryReaderAccepts("prod.hex", model, wanted, bytes);
        const std::string production = file("prod.hex");
        putScripted("scripted-prod.hex", "merge",
                    {{"model", model},
                     {"data", Json(std::vector<std::uint8_t>(production.begin(), production.end()))},
                     {"bytes", Json(blockBytes)}});
        expectEveryReaderAccepts("scripted-prod.hex", model, wanted, bytes);
        // Keep the firmware into the production file: its block replaced.
        put("kept-prod.hex", production);
        ASSERT_TRUE(saveIntoHexFile(saveTarget(path("kept-prod"), SaveType::IntelHex),
                                    McuCatalogue::entry(*McuCatalogue::findByName(model)), blockBytes));
        expectEveryReaderAccepts("kept-prod.hex", model, wanted, bytes);
        // Half a block, or another family's block where this one's should
        // be: the scripts' merge, which replaces a block, refuses both.
        const unsigned cut = 1 + draw(length - 1);
        const std::string half =
            firmwareText.substr(0, firmwareText.rfind(":00000001FF")) +
            hexOfRun(block, std::vector<std::uint8_t>(blockBytes.begin(), blockBytes.begin() + cut)) + ":00000001FF\n";
        const Json halfMerge =
            Json::parse(script::call("merge", Json{{"model", model},
                                                   {"data", Json(std::vector<std::uint8_t>(half.begin(), half.end()))},
                                                   {"bytes", Json(blockBytes)}}
                                                  .dump()));
        EXPECT_EQ(halfMerge.value("exit", 0), 2) << cut << " bytes of the block were taken for a block";
        const Json& other = models[draw(static_cast<unsigned>(models.size()))];
        if (other["base"] != shown["base"]) {
          ASSERT_EQ(run({"show", other["name"], "--json"}), 0);
          const std::string otherBlock =
              hexOfRun(static_cast<std::uint32_t>(std::stoul(other["base"].get<std::string>(), nullptr, 16)),
                       test::bytesOf(Json::parse(out_)["bytes"]));
          const std::string beside =
              firmwareText.substr(0, firmwareText.rfind(":00000001FF")) + otherBlock + ":00000001FF\n";
          const Json otherMerge = Json::parse(
              script::call("merge", Json{{"model", model},
                                         {"data", Json(std::vector<std::uint8_t>(beside.begin(), beside.end()))},
                                         {"bytes", Json(blockBytes)}}
                                        .dump()));
          EXPECT_EQ(otherMerge.value("exit", 0), 2) << other["name"] << "'s block was taken for " << model << "'s";
        }
      }
    }
    ++accepted;
  }
  std::printf("closure: seed %u, %u steps, %d refused as they must be\n",
              fromEnvironment("KORVEX_CLOSURE_SEED", 20261218), steps, refused);
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace korvex
