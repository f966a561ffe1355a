// zavroctl's run in this process: global options, the command table and the mask syntax, without the
// program.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "Command.h"
#include "ZavroctlTool.h"
#include "support/TempDir.h"

namespace zavro::ctl {
namespace {

// Holds one in-process run: the exit status and the full text the run wrote to its output and
// error streams.
struct Run {
  int status;
  std::string out;
  std::string err;
};

// Passes string streams to runZavroctl in place of the console, so a test can compare exact text
// without starting a child process.
Run run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = runZavroctl(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(ZavroctlRun, ListsThePopsOfAnInstallation) {
  test::TempDir install;
  std::filesystem::copy(std::string(ZAVRO_TEST_DATA_DIR) + "/phonebook/config", install.mkdir("Configuration"),
                        std::filesystem::copy_options::recursive);
  // An empty --plugins list excludes no POPs, so both records with access mask 0x10 appear, 2002
  // among them.
  auto r = run({"--install-dir", install.path(), "--plugins", "", "pops", "--access", "0x10"});
  EXPECT_EQ(r.status, kExitOK) << r.err;
  EXPECT_EQ(r.out, "2001\tUS\tUSCA\tFresno\t\t\t0x10\t0\n2002\tUS\tUSNY\tAlbany\t\t\t0x10\t0\n");
  EXPECT_EQ(r.err, "");
}

TEST(ZavroctlRun, GlobalOptionsAndCommandNames) {
  test::TempDir empty;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error
  } cases[] = {
      {{}, kExitUsage, "zavroctl: no command given (try --help)\n"},
      {{"--bogus", "pops"}, kExitUsage, "zavroctl: unknown option --bogus\n"},
      {{"--config"}, kExitUsage, "zavroctl: option --config needs a value\n"},
      {{"--config", empty.path() + "/none", "pops"}, kExitUsage, "/none does not exist\n"},
      {{"--install-dir", empty.path(), "nosuchcommand"}, kExitUsage, "unknown command nosuchcommand (try --help)"},
      // A command's --help wins over anything else on its line, phonebook or not.
      {{"--install-dir", empty.path(), "pops", "--access", "zz", "--help"}, kExitOK, ""},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Only checks that the expected text occurs somewhere in standard error; the --help case
    // expects an empty string, which any standard error contains.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  auto help = run({"--help"});
  EXPECT_EQ(help.status, kExitOK);
  // The top-level help must carry one line per entry of the command table: two spaces, "zavroctl
  // ", that entry's usage, then a newline.
  for (const auto& command : commands()) {
    EXPECT_NE(help.out.find("  zavroctl " + command.usage + "\n"), std::string::npos) << command.name;
  }
}

TEST(ZavroctlMask, DecimalOrHexWithinThirtyTwoBits) {
  struct Case {
    const char* text;
    std::optional<uint32_t> mask;
  } cases[] = {
      {"0", 0u},
      {"16", 16u},
      {"0x10", 16u},
      {"0XfF", 255u},
      {"4294967295", 0xFFFFFFFFu},
      {"0xFFFFFFFF", 0xFFFFFFFFu},
      {"4294967296", std::nullopt},
      {"0x100000000", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"-1", std::nullopt},
      {"1a", std::nullopt},
      {" 1", std::nullopt},
  };
  // A mask must be all decimal digits or 0x/0X followed by hex digits, and must fit 32 bits:
  // 4294967296 and 0x100000000 are one past 0xFFFFFFFF and give no value, as do a sign, a leading
  // space, a trailing letter or a bare 0x.
  for (const auto& c : cases) {
    EXPECT_EQ(parseMask(c.text), c.mask) << c.text;
  }
}

}  // namespace
}  // namespace zavro::ctl
