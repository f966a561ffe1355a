// SafeFiles: what stands at a path decides the kind of failure, which callers act on (a missing file is
// no error to report; anything else is), and nothing makes a read wait.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
  // The target "none" is never created, so this link dangles and both readers refuse it.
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
    auto read = readRegularFile(dir.file(c.name));
    EXPECT_EQ(read ? std::optional<std::string>(*read) : std::nullopt, c.strict) << c.name;
    // Only the absent "none" is reported as NotFound; the dangling link, the pipe and the folder
    // fail with some other kind, because the strict reader refuses the link itself rather than
    // looking through it.
    EXPECT_EQ(!read && read.error().kind == ErrorKind::NotFound, std::string(c.name) == "none") << c.name;
    EXPECT_EQ(readFileFollowingLinks(dir.file(c.name)), c.following) << c.name;
  }
}

// The limit is inclusive: the six-byte file reads with a limit of 6, and is refused at 5 and at 0.
TEST(SafeFiles, AFileOverTheLimitIsRefused) {
  test::TempDir dir;
  dir.write("six", "123456");
  EXPECT_EQ(readFileFollowingLinks(dir.file("six"), 6), "123456");
  EXPECT_EQ(readFileFollowingLinks(dir.file("six"), 5), std::nullopt);
  EXPECT_EQ(readFileFollowingLinks(dir.file("six"), 0), std::nullopt);
}

TEST(SafeFiles, ReadRegularFileTellsMissingFromRefused) {
  test::TempDir dir;
  const std::string file = dir.write("plain", "bytes\n");
  dir.mkdir("folder");
  std::filesystem::create_symlink(file, dir.file("link"));
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);

  auto read = readRegularFile(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "bytes\n");

  struct Row {
    const char* name;
    ErrorKind kind;
    const char* says;
  };
  const Row rows[] = {
      {"absent", ErrorKind::NotFound, "No such file"},
      {"folder", ErrorKind::InvalidInput, "is a folder, not a file"},
      {"link", ErrorKind::InvalidInput, "is a symbolic link, which is not followed"},
      {"pipe", ErrorKind::InvalidInput, "is a named pipe, not a file"},  // and never waited on
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto refused = readRegularFile(dir.file(row.name));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, row.kind);
    // An rfind from position 0 is a prefix test, so each message must begin with the path it
    // refers to.
    EXPECT_EQ(refused.error().message.rfind(dir.file(row.name), 0), 0u) << refused.error().message;
    EXPECT_NE(refused.error().message.find(row.says), std::string::npos) << refused.error().message;
  }
}

TEST(SafeFiles, EnsureFolderMovesAFileAsideButRefusesALink) {
  test::TempDir dir;
  dir.write("was-a-file", "kept");
  std::string note;
  // A regular file in the way is renamed to its name plus ".moved-aside", a folder takes its
  // place, and the note passed in reports the move.
  ASSERT_TRUE(ensureFolder(dir.file("was-a-file"), 0700, &note));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("was-a-file")));
  EXPECT_NE(note.find("moved to " + dir.file("was-a-file.moved-aside")), std::string::npos) << note;

  std::filesystem::create_symlink(dir.mkdir("elsewhere"), dir.file("linked"));
  auto refused = ensureFolder(dir.file("linked"), 0700);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput);
  // The refused link must still be a link afterwards, so nothing was moved aside or created
  // through it.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("linked")));
}

}  // namespace
}  // namespace zavro
