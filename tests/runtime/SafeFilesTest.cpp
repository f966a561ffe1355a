// Reading whole files: what stands at the path decides, and nothing makes a read wait.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "runtime/SafeFiles.h"
#include "support/TempDir.h"

namespace zavro {
namespace {

TEST(SafeFiles, ReadsOnlyRegularFilesAndFollowsALinkOnlyWhenAsked) {
  test::TempDir dir;
  dir.write("file", "bytes\n");
  dir.write("empty", "");
  dir.mkdir("folder");
  ASSERT_EQ(::symlink(dir.file("file").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("none").c_str(), dir.file("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);  // nobody writes: a read would wait for ever

  struct Case {
    const char* name;
    std::optional<std::string> strict;     // readRegularFile
    std::optional<std::string> following;  // readFileFollowingLinks
  } cases[] = {
      {"file", "bytes\n", "bytes\n"},       {"empty", "", ""},
      {"link", std::nullopt, "bytes\n"},    {"dangling", std::nullopt, std::nullopt},
      {"pipe", std::nullopt, std::nullopt}, {"folder", std::nullopt, std::nullopt},
      {"none", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string bytes;
    std::string error;
    bool missing = false;
    const bool read = readRegularFile(dir.file(c.name), bytes, &error, &missing);
    EXPECT_EQ(read ? std::optional<std::string>(bytes) : std::nullopt, c.strict) << c.name;
    EXPECT_EQ(missing, std::string(c.name) == "none") << c.name;
    EXPECT_EQ(error.empty(), read) << c.name << ": " << error;
    EXPECT_EQ(readFileFollowingLinks(dir.file(c.name)), c.following) << c.name;
  }
}

TEST(SafeFiles, AFileOverTheLimitIsRefused) {
  test::TempDir dir;
  dir.write("six", "123456");
  EXPECT_EQ(readFileFollowingLinks(dir.file("six"), 6), "123456");
  EXPECT_EQ(readFileFollowingLinks(dir.file("six"), 5), std::nullopt);
  EXPECT_EQ(readFileFollowingLinks(dir.file("six"), 0), std::nullopt);
}

}  // namespace
}  // namespace zavro
