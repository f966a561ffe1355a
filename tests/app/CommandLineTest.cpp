// The ZavroConnect program's command line, answered before any window or display is needed.
#include <gtest/gtest.h>

#include "support/RunTool.h"

namespace zavro::test {
namespace {

TEST(ZavroConnectCommandLine, AnswersWithoutADisplayAndNamesABadOption) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // the whole of standard error
  };
  const std::string hint = "Try 'ZavroConnect --help' for more information.\n";
  const Row rows[] = {
      {{"--help"}, 0, "usage: ZavroConnect ", ""},
      {{"-h"}, 0, "usage: ZavroConnect ", ""},
      {{"--version"}, 0, std::string("ZavroConnect ") + ZAVRO_VERSION + "\n", ""},
      // Qt's own options (with their values, in either spelling) are no error on the way to the answer.
      {{"-style", "--bogus", "-reverse", "--platform=offscreen", "--version"}, 0, "ZavroConnect ", ""},
      {{"--bogus"}, 2, "", "ZavroConnect: unknown option --bogus\n" + hint},
      {{"-reverse", "-x", "--help"}, 2, "", "ZavroConnect: unknown option -x\n" + hint},
      {{"-reverse=1"}, 2, "", "ZavroConnect: unknown option -reverse=1\n" + hint},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    ToolOptions options;
    options.environment = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};  // a bad option must not start Qt
    options.timeout = std::chrono::seconds(20);
    ToolResult r = runTool(ZAVRO_TOOL_ZAVROCONNECT, row.args, options);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.out.rfind(row.out, 0), 0u) << r.out;
    EXPECT_EQ(r.err, row.err);
  }
}

}  // namespace
}  // namespace zavro::test
