// netconfig's run in this process: the password line, the scripted statuses and the record of a simulated
// run, and how two steps' statuses combine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "NetconfigTool.h"
#include "NetworkManager.h"

namespace zavro::netconfig {
namespace {

// Feeds the input to readPasswordLine through a real pipe. The write end is closed before the
// read, so the reader meets end of input right after the data instead of an open descriptor.
std::optional<std::string> passwordFrom(const std::string& input) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  auto line = readPasswordLine(fds[0]);
  ::close(fds[0]);
  return line;
}

// The line is bounded at 4096 bytes: 4096 'p's and a newline give the password, while 4097 give
// none. Only the first line is taken, and a last line without a newline still counts. Empty input
// gives no line at all, and UTF-8 bytes, tabs and a trailing blank are kept as they are.
TEST(NetconfigPasswordLine, TakesTheFirstLineAndRefusesNoInputOrAnOverlongLine) {
  struct Case {
    std::string input;
    std::optional<std::string> line;
  } cases[] = {
      {"s3cret\nsecond line\n", "s3cret"},
      {"no line break", "no line break"},
      {"\n", ""},  // an empty password is still a line
      {"", std::nullopt},
      {std::string(4096, 'p') + "\n", std::string(4096, 'p')},
      {std::string(4097, 'p') + "\n", std::nullopt},
      {"p\xc3\xa4ss\tword \n", "p\xc3\xa4ss\tword "},
  };
  for (const auto& c : cases) {
    // Only the first 20 bytes of the input label a failure, which keeps the 4 KB cases readable.
    EXPECT_EQ(passwordFrom(c.input), c.line) << c.input.substr(0, 20);
  }
}

TEST(NetconfigScriptedStatuses, ReadsAStatusOrAListAndRefusesAnythingElse) {
  // Empty text is an empty list, not a refusal.
  EXPECT_EQ(parseScriptedStatuses(""), std::vector<int>{});
  EXPECT_EQ(parseScriptedStatuses("2"), std::vector<int>{2});
  EXPECT_EQ(parseScriptedStatuses("0,1,255"), (std::vector<int>{0, 1, 255}));
  // Each item must be plain decimal from 0 to 255. A sign, a blank, a hex prefix, a value over 255
  // or an empty item on either side of a comma refuses the whole text.
  for (const char* bad : {"256", "-1", "1,", ",1", "1,,2", "x", "1 ", "0x2"}) {
    EXPECT_FALSE(parseScriptedStatuses(bad).has_value()) << bad;
  }
}

TEST(NetconfigSimulationRecord, EscapesEachArgumentAndMarksAPasswordLine) {
  // Each argument is one tab-separated field in which a tab becomes backslash-t. A true flag
  // appends a \stdin-password field, here after the "-" that stands for the password.
  EXPECT_EQ(simulationRecord({"-ppp-phone", "555\t0134", "-ppp-password", "-"}, true),
            "-ppp-phone\t555\\t0134\t-ppp-password\t-\t\\stdin-password\n");
  // Backslash, newline and carriage return are escaped too, so a record never holds a raw
  // separator. Worked example: a\b is written as a\\b.
  EXPECT_EQ(simulationRecord({"a\\b", "line\nbreak\r"}, false), "a\\\\b\tline\\nbreak\\r\n");
  // The record always ends in a newline, even with no arguments.
  EXPECT_EQ(simulationRecord({}, true), "\\stdin-password\n");
  EXPECT_EQ(simulationRecord({}, false), "\n");
}

// Failed beats every other status whichever side it is on. Between Busy and OK, the non-OK one
// wins in either order.
TEST(NetconfigStatus, AFailureWinsThenTheFirstOtherStatus) {
  EXPECT_EQ(worse(kStatusOK, kStatusOK), kStatusOK);
  EXPECT_EQ(worse(kStatusBusy, kStatusOK), kStatusBusy);
  EXPECT_EQ(worse(kStatusOK, kStatusBusy), kStatusBusy);
  EXPECT_EQ(worse(kStatusBusy, kStatusFailed), kStatusFailed);
  EXPECT_EQ(worse(kStatusFailed, kStatusBusy), kStatusFailed);
}

}  // namespace
}  // namespace zavro::netconfig
