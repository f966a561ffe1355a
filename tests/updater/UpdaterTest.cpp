// The updater tool end to end: the real binary run on temporary trees, its statuses and messages, every
// install method, the permission rules, and the guards against links and hostile archives.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "UpdaterTestSupport.h"
#include "common/ZavroEncryptedFile.h"
#include "common/ZavroTaskAuthenticator.h"
#include "runtime/Process.h"
#include "support/TempDir.h"

namespace zavro::test {
namespace {

ToolResult runUpdater(std::vector<std::string> args, ToolOptions options = {}) {
  options.timeout = std::chrono::milliseconds(30000);
  return runTool(updaterProgram(), args, options);
}

std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
        names.insert(e->d_name);
      }
    }
    ::closedir(dir);
  }
  return names;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string gzipped(const TempDir& dir, const std::string& bytes) {
  std::string plain = dir.write("gzip-input", bytes);
  ToolResult r = runTool("/usr/bin/gzip", {"-c", "-n", plain});
  ::unlink(plain.c_str());
  return r.out;
}

// The tool run under /usr/bin/time: its exit status and the peak resident memory of it and of the
// programs it ran, in KiB. (Not measured from this process: a child's count starts from the memory of
// the process that forked it, and this one holds far more than the tool.)
struct Measured {
  int status = -1;
  long peakKiB = 0;
};
Measured runMeasured(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string report = dir.file("peak-rss");
  std::vector<std::string> command = {"-f", "%M", "-o", report, "--", updaterProgram()};
  command.insert(command.end(), args.begin(), args.end());
  ToolOptions options;
  options.timeout = std::chrono::milliseconds(120000);
  ToolResult r = runTool("/usr/bin/time", command, options);
  Measured m;
  m.status = r.status;
  // A program that ends with a non-zero status adds a line saying so before the figure.
  const std::string text = readFile(report);
  const size_t last = text.find_last_of("0123456789");
  if (last != std::string::npos) {
    size_t first = last;
    while (first > 0 && std::isdigit(static_cast<unsigned char>(text[first - 1]))) {
      --first;
    }
    m.peakKiB = std::stol(text.substr(first, last - first + 1));
  }
  return m;
}

// A file of `bytes` zero bytes that takes no room on disk.
std::string sparseFile(const std::string& path, off_t bytes, const std::string& head = "") {
  writeFile(path, head);
  EXPECT_EQ(::truncate(path.c_str(), bytes), 0);
  return path;
}

TEST(Updater, HelpAndVersionAnswerWithoutTheHandshake) {
  ToolResult version = runTool(updaterProgram(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("updater (ZavroConnect) ") + ZAVRO_VERSION + "\n");
  ToolResult help = runTool(updaterProgram(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: updater ", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("updater(8)"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

TEST(Updater, ExitStatusesAndMessages) {
  struct Row {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> args;
    int status;
    std::function<std::string(const TempDir&)> message;  // expected on standard error
    bool exact = false;                                  // the whole of standard error
    bool last = false;                                   // at its very end, without a newline after it
  };
  const std::string longLeaf(252, 'n');  // its backup name is longer than any file system allows
  Row rows[] = {
      {"unknown option",
       [](const TempDir&) {
         return std::vector<std::string>{"-z", "-q"};
       },
       1, [](const TempDir&) { return std::string("Bad argument\n"); }, true},
      {"option without its value",
       [](const TempDir&) {
         return std::vector<std::string>{"-z", "-d"};
       },
       1, [](const TempDir&) { return std::string("Bad argument\n"); }, true},
      {"version that is not a number",
       [](const TempDir& d) {
         return std::vector<std::string>{"-z", "-v", "13x", "-s", d.file("src"), "-d", d.file("dst")};
       },
       1, [](const TempDir&) { return std::string("Bad argument\n"); }, true},
      {"no destination",
       [](const TempDir& d) {
         return std::vector<std::string>{"-z", "-s", d.file("src")};
       },
       2, [](const TempDir&) { return std::string("Destination file was not specified (it must be)\n"); }},
      {"empty destination",
       [](const TempDir&) {
         return std::vector<std::string>{"-z", "-d", "", "-p"};
       },
       2, [](const TempDir&) { return std::string("Destination file was not specified (it must be)\n"); }},
      {"missing source",
       [](const TempDir& d) {
         return std::vector<std::string>{"-z", "-s", d.file("absent"), "-d", d.file("dst")};
       },
       3, [](const TempDir& d) { return "Source file '" + d.file("absent") + "' not found (it must exist)\n"; }},
      {"no source",
       [](const TempDir& d) {
         return std::vector<std::string>{"-z", "-d", d.file("dst")};
       },
       3, [](const TempDir&) { return std::string("Source file '' not found (it must exist)\n"); }},
      {"backup cannot be made",
       [&](const TempDir& d) {
         return std::vector<std::string>{"-z", "-b", "-s", d.file("src"), "-d", d.write(longLeaf, "old")};
       },
       4,
       [&](const TempDir& d) {
         return "Could not rename destination file '" + d.file(longLeaf) + "' to '" + d.file(longLeaf) + ".bak'\n";
       }},
      {"source is not gzip data",
       [](const TempDir& d) { return std::vector<std::string>{"-z", "-g", "-s", d.file("src"), "-d", d.file("dst")}; },
       5, [](const TempDir&) { return std::string("Aborted with error 1 from gzip"); }, false, true},
      {"destination folder cannot be made",
       [](const TempDir& d) {
         return std::vector<std::string>{"-z", "-s", d.file("src"), "-d", d.write("plain", "x") + "/folder/dst"};
       },
       6, [](const TempDir&) { return std::string("Aborted with error 1 during install\n"); }},
      {"archive refused",
       [](const TempDir& d) {
         return std::vector<std::string>{
             "-z", "-t", "-s", d.write("bad.tar", tarMember("../x", '0', "x") + tarEnd()), "-d", d.file("dst")};
       },
       6, [](const TempDir&) { return std::string("Aborted with error 2 during install\n"); }},
      {"clean and fix need no source",
       [](const TempDir& d) {
         return std::vector<std::string>{"-z", "-d", d.path(), "-k"};
       },
       0, [](const TempDir&) { return std::string(); }},
  };
  for (const auto& row : rows) {
    TempDir dir;
    // Cut short, so that the decompressor fails (whole plain text it would pass through unchanged).
    dir.write("src", gzipped(dir, std::string(4096, 'q') + "plain text").substr(0, 24));
    ToolResult r = runUpdater(row.args(dir));
    EXPECT_EQ(r.status, row.status) << row.name << "\n" << r.err;
    const std::string message = row.message(dir);
    if (row.exact) {
      EXPECT_EQ(r.err, message) << row.name;
    } else if (row.last) {
      EXPECT_TRUE(endsWith(r.err, message)) << row.name << ": " << r.err;
    } else {
      EXPECT_NE(r.err.find(message), std::string::npos) << row.name << ": " << r.err;
    }
    EXPECT_EQ(r.out, "") << row.name;
  }
}

TEST(Updater, PlainCopyReplacesTheDestinationKeepsABackupAndLeavesNothingElse) {
  TempDir dir;
  std::string src = dir.write("src", "new contents\n");
  ::chmod(src.c_str(), 0640);
  std::string dst = dir.write("dst", "old contents\n");
  ToolResult r = runUpdater({"-z", "-s", src, "-d", dst, "-v", "3", "-b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dst), "new contents\n");
  EXPECT_EQ(readFile(dst + ".bak"), "old contents\n");
  EXPECT_EQ(modeOf(dst), 0640u);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"src", "dst", "dst.bak"}));

  // A second install replaces the backup; a folder in the backup's place goes too.
  ::unlink(dir.file("dst.bak").c_str());
  dir.write("dst.bak/inside", "x");
  ASSERT_EQ(runUpdater({"-z", "-s", src, "-d", dst, "-b"}).status, 0);
  EXPECT_EQ(readFile(dst + ".bak"), "new contents\n");
}

TEST(Updater, FailedInstallLeavesTheOldFileInPlaceAndItsBackup) {
  TempDir dir;
  std::string broken = dir.write("broken.gz", gzipped(dir, std::string(4096, 'q')).substr(0, 24));
  std::string hostile = dir.write("hostile.tar", tarMember("../x", '0', "x") + tarEnd());
  struct Row {
    const char* name;
    std::vector<std::string> options;
    int status;
  } rows[] = {
      {"decompression fails", {"-g", "-s", broken}, 5},
      {"archive refused", {"-t", "-s", hostile}, 6},
  };
  for (const auto& row : rows) {
    std::string dst = dir.write("pbook.txt", "old book\n");
    std::vector<std::string> args = {"-z", "-b", "-d", dst};
    args.insert(args.end(), row.options.begin(), row.options.end());
    EXPECT_EQ(runUpdater(args).status, row.status) << row.name;
    EXPECT_EQ(readFile(dst), "old book\n") << row.name;
    EXPECT_EQ(readFile(dst + ".bak"), "old book\n") << row.name;
  }
  EXPECT_FALSE(fileExists(broken + "-gz"));
}

TEST(Updater, BackupOverAMissingDestinationIsSkipped) {
  TempDir dir;
  std::string src = dir.write("src", "fresh\n");
  ToolResult r = runUpdater({"-z", "-s", src, "-d", dir.file("dst"), "-b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("dst")), "fresh\n");
  EXPECT_FALSE(fileExists(dir.file("dst.bak")));
}

TEST(Updater, FolderIsCopiedWholeOverAnOldFolder) {
  TempDir dir;
  dir.write("src/a.txt", "a");
  dir.write("src/sub/b.txt", "b");
  ASSERT_EQ(::symlink("a.txt", dir.file("src/link").c_str()), 0);
  ::chmod(dir.file("src/sub").c_str(), 0750);
  dir.write("dst/stale.txt", "stale");
  ToolResult r = runUpdater({"-z", "-s", dir.file("src"), "-d", dir.file("dst")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("dst/a.txt")), "a");
  EXPECT_EQ(readFile(dir.file("dst/sub/b.txt")), "b");
  EXPECT_TRUE(isSymlink(dir.file("dst/link")));
  EXPECT_FALSE(fileExists(dir.file("dst/stale.txt")));
  EXPECT_EQ(modeOf(dir.file("dst/sub")), 0750u);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"src", "dst"}));
}

TEST(Updater, DecompressionStopsAtTheLimit) {
  TempDir dir;
  // Members of 16 MiB of zeros, one after the other: about 1 MB that expands to 1 GiB.
  const std::string member = gzipped(dir, std::string(16u << 20, '\0'));
  std::string bomb;
  for (int i = 0; i < 64; ++i) {
    bomb += member;
  }
  ASSERT_LT(bomb.size(), 2u << 20);
  struct Row {
    const char* name;
    std::string compressed;
    std::vector<std::string> flags;
    int status;
  };
  const std::vector<Row> rows = {
      {"a bomb against a 10 MiB limit", bomb, {"-m", "10"}, 5},
      {"a bomb as an archive", bomb, {"-m", "10", "-t"}, 6},
      {"within the limit", gzipped(dir, std::string(5u << 20, 'a')), {"-m", "10"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir run;
    const std::string source = run.write("src", row.compressed);
    std::vector<std::string> args = {"-z", "-s", source, "-d", run.file("dst")};
    if (row.flags.back() != "-t") {
      args.push_back("-g");
    }
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    ToolResult r = runUpdater(args);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_FALSE(fileExists(source + "-gz"));  // the decompressed copy is removed on every path
    if (row.status == 0) {
      EXPECT_EQ(readFile(run.file("dst")).size(), 5u << 20);
    } else {
      EXPECT_FALSE(fileExists(run.file("dst")));
    }
  }
}

TEST(Updater, ScrambledInstallAlsoFromAGzippedSource) {
  const std::string plain = "[Profile]\nPhonebookID=42\n";
  std::string scrambled = plain;
  zavroEncrypt(&scrambled);
  TempDir dir;
  ASSERT_EQ(runUpdater({"-z", "-e", "-s", dir.write("config.ini", plain), "-d", dir.file("plain.ini")}).status, 0);
  EXPECT_EQ(readFile(dir.file("plain.ini")), scrambled);

  std::string gz = dir.write("config.gz", gzipped(dir, plain));
  ToolResult r = runUpdater({"-z", "-g", "-e", "-s", gz, "-d", dir.file("out.ini")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("out.ini")), scrambled);
  EXPECT_FALSE(fileExists(gz + "-gz"));  // the decompressed copy is gone again
}

TEST(Updater, ArchiveIsUnpackedBesideTheDestinationOrInTheWorkingFolder) {
  TempDir dir;
  std::string archive = tarMember("Configuration/", '5', "", "", 0755) +
                        tarMember("Configuration/pbook.txt", '0', "book\n") + tarMember("readme", '0', "hello\n") +
                        tarEnd();
  std::string tar = dir.write("update.tar", archive);
  dir.mkdir("app");
  ToolResult r = runUpdater({"-z", "-t", "-s", tar, "-d", dir.file("app/anything")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("app/Configuration/pbook.txt")), "book\n");
  EXPECT_EQ(readFile(dir.file("app/readme")), "hello\n");

  // The backup is a second name for the old file: the unpacker must replace the file, not write into it.
  dir.write("app/readme", "old\n");
  r = runUpdater({"-z", "-t", "-b", "-s", tar, "-d", dir.file("app/readme")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("app/readme")), "hello\n");
  EXPECT_EQ(readFile(dir.file("app/readme.bak")), "old\n");

  dir.mkdir("cwd");
  ToolOptions inCwd;
  inCwd.workingDirectory = dir.file("cwd");
  r = runUpdater({"-z", "-t", "-s", tar, "-d", "anything"}, inCwd);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("cwd/readme")), "hello\n");

  // Archives from the system's tar with names too long for the plain header, in both of its formats.
  const std::string longName = std::string(120, 'd') + "/" + std::string(60, 'f');
  dir.write("made/" + longName, "deep\n");
  for (const char* format : {"--format=gnu", "--format=posix"}) {
    std::string made = dir.file(std::string("made") + format + ".tar");
    ASSERT_EQ(runTool("/usr/bin/tar", {format, "-cf", made, "-C", dir.file("made"), "."}).status, 0);
    std::string into = dir.mkdir(std::string("unpacked") + format);
    ToolResult unpacked = runUpdater({"-z", "-t", "-s", made, "-d", into + "/x"});
    ASSERT_EQ(unpacked.status, 0) << format << "\n" << unpacked.err;
    EXPECT_EQ(readFile(into + "/" + longName), "deep\n") << format;
  }

  // Gzipped archives go through the decompressor first, with -g or without it (as the unpacker would
  // recognise them by itself); either way the members are checked.
  std::string tgz = dir.write("update.tgz", gzipped(dir, archive));
  for (bool flag : {true, false}) {
    std::string into = dir.mkdir(flag ? "viaGzip" : "recognised");
    std::vector<std::string> args = {"-z", "-t", "-s", tgz, "-d", into + "/x"};
    if (flag) {
      args.push_back("-g");
    }
    ToolResult unpacked = runUpdater(args);
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_EQ(readFile(into + "/readme"), "hello\n");
  }
  std::string hostile = dir.write("hostile.tgz", gzipped(dir, tarMember("../evil", '0', "x") + tarEnd()));
  EXPECT_EQ(runUpdater({"-z", "-t", "-s", hostile, "-d", dir.file("app/x")}).status, 6);
}

TEST(Updater, HostileArchivesAreRefusedBeforeAnythingIsUnpacked) {
  struct Row {
    const char* name;
    std::string archive;
    const char* why;  // part of the refusal's reason
  };
  std::string good = tarMember("first.txt", '0', "first");
  std::string badChecksum = tarMember("x.txt", '0', "x");
  badChecksum[0] = 'y';
  Row rows[] = {
      {"absolute member", good + tarMember("/tmp/zavro-absolute", '0', "x") + tarEnd(), "absolute member name"},
      {"member climbing out", good + tarMember("sub/../../outside/x", '0', "x") + tarEnd(), "contains \"..\""},
      {"symbolic link to an absolute path", good + tarMember("l", '2', "", "/etc") + tarEnd(), "absolute path"},
      {"symbolic link climbing out", good + tarMember("sub/l", '2', "", "../../outside") + tarEnd(),
       "outside the folder"},
      {"hard link climbing out", good + tarMember("h", '1', "", "../outside/target") + tarEnd(), "outside the folder"},
      {"member through a link of the same archive",
       good + tarMember("l", '2', "", "sub") + tarMember("l/x", '0', "x") + tarEnd(), "link 'l' of the same archive"},
      {"member through a link already there", good + tarMember("planted/x", '0', "x") + tarEnd(),
       "existing link 'planted'"},
      {"folder member where a link is", good + tarMember("planted/", '5', "", "", 0777) + tarEnd(),
       "in the place of the existing link 'planted'"},
      {"file member in the place of the folder", good + tarMember("./", '0', "x") + tarEnd(),
       "in the place of the folder itself"},
      {"extended header naming a path that climbs out",
       good + tarMember("pax", 'x', "16 path=../evil\n") + tarMember("harmless", '0', "x") + tarEnd(),
       "'../evil': member name contains"},
      {"long name that climbs out",
       good + tarMember("././@LongLink", 'L', std::string("../evil") + '\0') + tarMember("harmless", '0', "x") +
           tarEnd(),
       "'../evil': member name contains"},
      {"extended header naming a link target outside",
       good + tarMember("pax", 'x', "19 linkpath=/etc/x\n") + tarMember("l", '2', "", "inside") + tarEnd(),
       "'l': link to an absolute path"},
      {"member that would replace the trusted keys",
       good + tarMember("Configuration/Update-Keys.pub", '0', "k") + tarEnd(), "names the trusted update keys"},
      {"hard link to the trusted keys", good + tarMember("h", '1', "", "update-keys.pub") + tarEnd(),
       "names the trusted update keys"},
      {"device node", good + tarMember("dev", '3') + tarEnd(), "type that is not unpacked"},
      {"damaged header", good + badChecksum + tarEnd(), "damaged header"},
      {"not an archive", "this is just text" + std::string(600, 'z'), "not a tar archive"},
      {"members hidden after the end", good + tarEnd() + tarMember("/tmp/zavro-absolute", '0', "x"),
       "data after the end"},
      {"two long names for one member",
       good + tarMember("pax", 'x', "17 path=harmless\n") +
           tarMember("././@LongLink", 'L', std::string("../evil") + '\0') + tarMember("x", '0', "x") + tarEnd(),
       "both an extended header and a long name"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    dir.mkdir("app");
    dir.mkdir("outside");
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("app/planted").c_str()), 0);
    ToolResult r = runUpdater({"-z", "-t", "-s", dir.write("a.tar", row.archive), "-d", dir.file("app/x")});
    EXPECT_EQ(r.status, 6) << row.name << "\n" << r.err;
    EXPECT_NE(r.err.find("Refusing archive"), std::string::npos) << row.name << "\n" << r.err;
    EXPECT_NE(r.err.find(row.why), std::string::npos) << row.name << "\n" << r.err;
    EXPECT_EQ(entries(dir.file("app")), std::set<std::string>{"planted"}) << row.name;
    EXPECT_TRUE(entries(dir.file("outside")).empty()) << row.name;
  }
  EXPECT_FALSE(fileExists("/tmp/zavro-absolute"));
}

TEST(Updater, PhonebookMerge) {
  const std::string a1 = phonebookLine("US", "CA", "Anaheim", 1);
  const std::string c3 = phonebookLine("US", "CA", "Carlsbad", 3);
  const std::string n2 = phonebookLine("US", "NY", "Albany", 5, 2);
  const std::string n10 = phonebookLine("US", "NY", "Albany", 6, 10);
  const std::string addB = phonebookLine("US", "CA", "Burbank", 2);
  const std::string addN9 = phonebookLine("US", "NY", "Albany", 7, 9);  // 2 < 9 < 10 as numbers, not as text
  const std::string addEqual = phonebookLine("US", "CA", "Anaheim", 1);
  const std::string addLast = phonebookLine("ZW", "HA", "Harare", 8);
  const std::string base = "#VER 12\n" + a1 + "\n" + c3 + "\r\n" + n2 + "\n" + n10 + "\n";
  struct Row {
    const char* name;
    bool baseExists;
    std::string delta;
    std::string expected;
  } rows[] = {
      {"adds in place, deletes by key, ignores the rest", true,
       "#VER 13\nA," + addB + "\n D ,3\nA," + addN9 + "\n,ignored\nX,unknown action\nA\n   \nD,\n",
       "#VER 13\n" + a1 + "\n" + addB + "\n" + n2 + "\n" + addN9 + "\n" + n10 + "\n"},
      {"an added line equal to an old one comes first", true, "a," + addEqual + "\n",
       "#VER 13\n" + addEqual + "\n" + a1 + "\n" + c3 + "\n" + n2 + "\n" + n10 + "\n"},
      {"deleting a missing key, adding after every line", true, "d,999\nA," + addLast + "\n",
       "#VER 13\n" + a1 + "\n" + c3 + "\n" + n2 + "\n" + n10 + "\n" + addLast + "\n"},
      {"no old phonebook", false, "A," + addB + "\nD,1\nA," + addLast + "\n",
       "#VER 13\n" + addB + "\n" + addLast + "\n"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    std::string pbook = dir.file("pbook.txt");
    if (row.baseExists) {
      dir.write("pbook.txt", base);
    }
    ToolResult r = runUpdater({"-z", "-u", "-b", "-v", "13", "-s", dir.write("delta", row.delta), "-d", pbook});
    ASSERT_EQ(r.status, 0) << row.name << "\n" << r.err;
    EXPECT_EQ(readFile(pbook), row.expected) << row.name;
    EXPECT_EQ(fileExists(pbook + ".bak"), row.baseExists) << row.name;
    if (row.baseExists) {
      EXPECT_EQ(readFile(pbook + ".bak"), base) << row.name;
    }
  }
}

TEST(Updater, ADeltaIsNotMergedIntoAPhonebookAtOrPastItsVersion) {
  const std::string delta = "A," + phonebookLine("US", "CA", "Burbank", 2) + "\n";
  for (const char* stamp : {"#VER 13\n", "#VER 14\n"}) {
    TempDir dir;
    const std::string base = std::string(stamp) + phonebookLine("US", "CA", "Burbank", 2) + "\n";
    std::string pbook = dir.write("pbook.txt", base);
    ToolResult r = runUpdater({"-z", "-u", "-b", "-v", "13", "-s", dir.write("delta", delta), "-d", pbook});
    ASSERT_EQ(r.status, 0) << stamp << r.err;
    EXPECT_EQ(readFile(pbook), base) << stamp;
    EXPECT_NE(r.err.find("delta not merged"), std::string::npos) << r.err;
  }
}

TEST(Updater, MissingFoldersAreMadeAndAFileNeverReplacesAFolder) {
  TempDir dir;
  const std::string src = dir.write("src", "new\n");
  const mode_t umask = ::umask(077);  // the folders' modes do not depend on the caller's umask
  ToolResult made = runUpdater({"-z", "-s", src, "-d", dir.file("Plugins/sub/file")});
  ::umask(umask);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(readFile(dir.file("Plugins/sub/file")), "new\n");
  EXPECT_EQ(modeOf(dir.file("Plugins")), 0755u);
  EXPECT_EQ(modeOf(dir.file("Plugins/sub")), 0755u);

  // A file named like a folder of the installation leaves the folder and everything in it alone, whichever
  // way the file would be written.
  dir.write("Configuration/config.ini", "kept\n");
  const std::vector<std::vector<std::string>> methods = {
      {"-b"}, {"-e"}, {"-u", "-v", "2"}, {"-g", "-s", dir.write("src.gz", gzipped(dir, "new\n"))}};
  for (const auto& method : methods) {
    SCOPED_TRACE(method.front());
    std::vector<std::string> args = {"-z", "-s", src, "-d", dir.file("Configuration")};
    args.insert(args.end(), method.begin(), method.end());
    ToolResult refused = runUpdater(args);
    EXPECT_EQ(refused.status, 6);
    EXPECT_NE(refused.err.find("Refusing to replace the folder"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(dir.file("Configuration/config.ini")), "kept\n");
    EXPECT_EQ(entries(dir.file("Configuration")), std::set<std::string>{"config.ini"});
  }
}

TEST(Updater, PhonebookMergeComparesTheNumberFieldsAsNumbers) {
  // Same country, region and city: the order falls to fields 25, 5 and 12, where text order is wrong.
  const std::string b1 = phonebookLine("FR", "IDF", "Paris", 9, 0, "0");
  const std::string b2 = phonebookLine("FR", "IDF", "Paris", 10, 0, "1.25");
  const std::string b3 = phonebookLine("FR", "IDF", "Paris", 10, 0, "10.5");
  const std::string x = phonebookLine("FR", "IDF", "Paris", 9, 0, "5");     // 9 < 10
  const std::string a = phonebookLine("FR", "IDF", "Paris", 10, 0, "2.5");  // 1.25 < 2.5 < 10.5
  TempDir dir;
  std::string pbook = dir.write("pbook.txt", b1 + "\n" + b2 + "\n" + b3 + "\n");
  ToolResult r =
      runUpdater({"-z", "-u", "-v", "7", "-s", dir.write("delta", "A," + x + "\nA," + a + "\n"), "-d", pbook});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(pbook), "#VER 7\n" + b1 + "\n" + x + "\n" + b2 + "\n" + a + "\n" + b3 + "\n");
}

TEST(Updater, ExecutableAndPrivilegedBits) {
  TempDir dir;
  std::string src = dir.write("src", "#!/bin/sh\n");
  ::chmod(src.c_str(), 0640);
  ASSERT_EQ(runUpdater({"-z", "-x", "-s", src, "-d", dir.file("tool")}).status, 0);
  EXPECT_EQ(modeOf(dir.file("tool")), 0751u);
  ASSERT_EQ(runUpdater({"-z", "-x", "-i", "-s", src, "-d", dir.file("priv")}).status, 0);
  EXPECT_EQ(modeOf(dir.file("priv")), 06751u);

  dir.write("folder/f", "x");
  ToolResult r = runUpdater({"-z", "-x", "-i", "-s", dir.file("folder"), "-d", dir.file("copy")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("SetExecutablePermissions path (" + dir.file("copy") + ") is a directory"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("SetPrivilegedPermissions path (" + dir.file("copy") + ") is a directory"), std::string::npos);
}

TEST(Updater, FixGivesFilesAndFoldersTheGroupWritableModes) {
  TempDir dir;
  struct Row {
    const char* path;
    bool folder;
    unsigned before;
    unsigned after;
  } rows[] = {
      {"tree/tool", false, 0755, 0775},  // execute bits kept, read and write as 0664
      {"tree/private", false, 0600, 0664}, {"tree/setid", false, 04755, 04775},  // special bits kept
      {"tree/right", false, 0664, 0664},   {"tree/closed", true, 0700, 0775},   {"tree/closed/inner", true, 0755, 0775},
  };
  for (const auto& row : rows) {
    if (row.folder) {
      dir.mkdir(row.path);
    } else {
      dir.write(row.path, "x");
    }
  }
  for (auto it = std::rbegin(rows); it != std::rend(rows); ++it) {
    ::chmod(dir.file(it->path).c_str(), it->before);
  }
  ToolResult r = runUpdater({"-z", "-d", dir.file("tree"), "-p"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& row : rows) {
    EXPECT_EQ(modeOf(dir.file(row.path)), row.after) << row.path;
  }
}

TEST(Updater, CleanRemovesEveryBackupBelowTheFolder) {
  TempDir dir;
  dir.write("tree/pbook.txt.bak", "x");
  dir.write("tree/sub/CONFIG.INI.BAK", "x");
  dir.write("tree/old.bak/inside", "x");
  dir.write("tree/pbook.txt", "keep");
  dir.write("tree/bak", "keep");
  dir.write("tree/sub/notes.baker", "keep");
  ToolResult r = runUpdater({"-z", "-d", dir.file("tree"), "-k"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(entries(dir.file("tree")), (std::set<std::string>{"pbook.txt", "bak", "sub"}));
  EXPECT_EQ(entries(dir.file("tree/sub")), std::set<std::string>{"notes.baker"});
}

// A link where the tool writes, or inside the tree it cleans or fixes, is never followed.
TEST(Updater, LinksAreReplacedOrLeftAloneNeverFollowed) {
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::string source;
    int status;  // a merge refuses to read its old phonebook through a link
  };
  TempDir gz;
  Row rows[] = {
      {"plain copy", {}, "new", 0},
      {"scrambled", {"-e"}, "new", 0},
      {"merged", {"-u", "-v", "2"}, "A,new\n", 6},
      {"decompressed", {"-g"}, gzipped(gz, "new"), 0},
  };
  for (const auto& row : rows) {
    TempDir dir;
    std::string target = dir.write("target", "precious");
    ::chmod(target.c_str(), 0600);
    ASSERT_EQ(::symlink(target.c_str(), dir.file("dst").c_str()), 0);
    // The decompressed copy's name, too.
    ASSERT_EQ(::symlink(target.c_str(), dir.file("src-gz").c_str()), 0);
    std::vector<std::string> args = {"-z", "-s", dir.write("src", row.source), "-d", dir.file("dst")};
    args.insert(args.end(), row.options.begin(), row.options.end());
    ToolResult r = runUpdater(args);
    EXPECT_EQ(r.status, row.status) << row.name << "\n" << r.err;
    EXPECT_EQ(readFile(target), "precious") << row.name;
    EXPECT_EQ(modeOf(target), 0600u) << row.name;
    EXPECT_EQ(isSymlink(dir.file("dst")), row.status != 0) << row.name;
  }

  TempDir dir;
  std::string target = dir.write("outside/secret", "precious");
  std::string targetBackup = dir.write("outside/keep.bak", "precious");
  ::chmod(target.c_str(), 0600);
  ::chmod(dir.file("outside").c_str(), 0700);
  dir.mkdir("tree");
  ASSERT_EQ(::symlink(target.c_str(), dir.file("tree/to-file").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("tree/to-folder").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), dir.file("tree/link.bak").c_str()), 0);
  ASSERT_EQ(runUpdater({"-z", "-d", dir.file("tree"), "-p"}).status, 0);
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(modeOf(dir.file("outside")), 0700u);
  ASSERT_EQ(runUpdater({"-z", "-d", dir.file("tree"), "-k"}).status, 0);
  EXPECT_FALSE(isSymlink(dir.file("tree/link.bak")));  // the link itself is a backup entry
  EXPECT_EQ(readFile(target), "precious");
  EXPECT_EQ(readFile(targetBackup), "precious");  // not reached through the folder link
}

// Whatever it installs, the tool reads and writes it a piece at a time: a source far larger than the
// tool's memory (300 MB here; 2 GB ran out of memory once) installs with the same small footprint.
// (The sanitizer build's own overhead is included; the release tool stays near 4 MB.)
TEST(Updater, LargeSourcesInstallInBoundedMemory) {
  constexpr off_t kLarge = 300L << 20;
  constexpr long kLimitKiB = 64L << 10;
  TempDir dir;
  const std::string sparse = sparseFile(dir.file("large"), kLarge);
  const std::string gz = dir.file("large.gz");
  {
    ToolResult compressed = runTool("/usr/bin/gzip", {"-c", "-1", sparse});
    ASSERT_EQ(compressed.status, 0);
    writeFile(gz, compressed.out);
  }
  // An archive with one member of that size, its data a hole too.
  const std::string archive = dir.file("large.tar");
  sparseFile(archive, static_cast<off_t>(512 + kLarge + 1024), tarHeader("member", '0', kLarge));
  // A phonebook of that size, and a delta that adds one line after all of its lines.
  const std::string line = phonebookLine("AA", "R", "City", 1);
  const std::string pbook = dir.file("pbook.txt");
  {
    std::string block;
    while (block.size() < (1u << 20)) {
      block += line + "\n";
    }
    std::ofstream out(pbook, std::ios::binary);
    for (off_t written = 0; written < kLarge; written += static_cast<off_t>(block.size())) {
      out << block;
    }
  }
  const std::string delta = dir.write("delta", "A," + phonebookLine("ZZ", "R", "City", 2) + "\n");

  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string installed;  // checked for its size, or "" when nothing is installed
    off_t size;
  };
  const std::vector<Row> rows = {
      {"plain copy", {"-s", sparse, "-d", dir.file("copy")}, 0, dir.file("copy"), kLarge},
      {"scrambled", {"-e", "-s", sparse, "-d", dir.file("scrambled")}, 0, dir.file("scrambled"), kLarge},
      {"decompressed", {"-g", "-m", "512", "-s", gz, "-d", dir.file("unzipped")}, 0, dir.file("unzipped"), kLarge},
      {"unpacked", {"-t", "-s", archive, "-d", dir.file("out/x")}, 0, dir.file("out/member"), kLarge},
      {"merged", {"-u", "-v", "2", "-s", delta, "-d", pbook}, 0, pbook, 0},
      // A file without line ends is no delta: refused, not held whole to look for its first line.
      {"delta without lines", {"-u", "-v", "3", "-s", sparse, "-d", pbook}, 6, "", 0},
  };
  ::mkdir(dir.file("out").c_str(), 0755);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"-z"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Measured m = runMeasured(dir, args);
    EXPECT_EQ(m.status, row.status);
    EXPECT_GT(m.peakKiB, 0);
    EXPECT_LT(m.peakKiB, kLimitKiB);
    struct stat st {};
    if (!row.installed.empty()) {
      ASSERT_EQ(::stat(row.installed.c_str(), &st), 0);
      EXPECT_EQ(st.st_size, row.size ? row.size : st.st_size);
      if (row.installed != pbook) {
        ::unlink(row.installed.c_str());  // 300 MB each: not kept longer than needed
      }
    }
  }
  // The merge kept every line and added the new one at the end.
  std::ifstream merged(pbook, std::ios::binary);
  merged.seekg(-static_cast<std::streamoff>(phonebookLine("ZZ", "R", "City", 2).size() + 1), std::ios::end);
  std::string last;
  std::getline(merged, last);
  EXPECT_EQ(last, phonebookLine("ZZ", "R", "City", 2));
  struct stat st {};
  ASSERT_EQ(::stat(pbook.c_str(), &st), 0);
  EXPECT_GE(st.st_size, kLarge);
}

// New files are written under a temporary name and renamed into place; a run killed in between leaves
// the temporary file. The next install beside it, and a clean, remove those of the tool's own naming
// that no running install still holds, and nothing else.
TEST(Updater, TemporariesOfAKilledRunAreRemoved) {
  TempDir dir;
  const std::string src = dir.write("src", "new\n");
  struct Row {
    const char* entry;
    bool folder;
    bool byInstall;  // removed by the install of pbook.txt
    bool byClean;    // removed by the clean that follows
  };
  const Row rows[] = {
      {"tree/.pbook.txt.new-abcd1234", false, true, true},
      {"tree/.pbook.txt.new-0z9y8x7w", true, true, true},  // a folder being copied
      {"tree/.other.ini.new-abcd1234", false, false, true},
      {"tree/sub/.pbook.txt.new-abcd1234", false, false, true},  // only beside the destination
      {"tree/.pbook.txt.new-held0000", false, false, false},     // a running install holds it
      {"tree/.pbook.txt.new-ABCD1234", false, false, false},     // not a name the tool gives
      {"tree/.pbook.txt.new-abc", false, false, false},
      {"tree/pbook.txt.new-abcd1234", false, false, false},
      {"tree/.pbook.txt.old-abcd1234", false, false, false},
  };
  for (const Row& row : rows) {
    if (row.folder) {
      dir.write(std::string(row.entry) + "/inside", "half a copy");
    } else {
      dir.write(row.entry, "half a file");
    }
  }
  const int held = ::open(dir.file("tree/.pbook.txt.new-held0000").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ToolResult installed = runUpdater({"-z", "-s", src, "-d", dir.file("tree/pbook.txt")});
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(readFile(dir.file("tree/pbook.txt")), "new\n");
  for (const Row& row : rows) {
    EXPECT_EQ(fileExists(dir.file(row.entry)), !row.byInstall) << "install: " << row.entry;
  }
  ToolResult cleaned = runUpdater({"-z", "-d", dir.file("tree"), "-k"});
  ASSERT_EQ(cleaned.status, 0) << cleaned.err;
  for (const Row& row : rows) {
    EXPECT_EQ(fileExists(dir.file(row.entry)), !row.byClean) << "clean: " << row.entry;
  }
  ::close(held);
}

// The same with a real run: one stopped while it writes (its source a pipe that stays open) holds its
// temporary file, which a second install beside it leaves alone; killed, it leaves the file behind, and
// the next install removes it.
TEST(Updater, ATemporaryIsRemovedOnlyOnceTheRunThatMadeItIsGone) {
  TempDir dir;
  dir.mkdir("tree");
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string destination = dir.file("tree/pbook.txt");
  auto stalled = Process::start(updaterProgram(), {"-z", "-s", fifo, "-d", destination});
  ASSERT_NE(stalled, nullptr);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // once the tool has opened its end
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "half", 4), 4);
  auto temporaries = [&] {
    std::set<std::string> found;
    for (const auto& name : entries(dir.file("tree"))) {
      if (name.rfind(".pbook.txt.new-", 0) == 0) {
        found.insert(name);
      }
    }
    return found;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (temporaries().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::set<std::string> held = temporaries();
  ASSERT_EQ(held.size(), 1u);

  ToolResult beside = runUpdater({"-z", "-s", dir.write("second", "second\n"), "-d", destination});
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(temporaries(), held);  // still written by a run that is alive

  ASSERT_TRUE(stalled->kill(SIGKILL));
  stalled->wait();
  ::close(writer);
  EXPECT_EQ(temporaries(), held);  // nothing cleans up after a killed process by itself

  ToolResult next = runUpdater({"-z", "-s", dir.write("third", "third\n"), "-d", destination});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(temporaries().empty());
  EXPECT_EQ(entries(dir.file("tree")), std::set<std::string>{"pbook.txt"});
  EXPECT_EQ(readFile(destination), "third\n");
}

// -p changes a file with several names only when all of them lie in the tree: a hard link to a file
// elsewhere must not hand that file over (as root too, where nothing else would stop it).
TEST(Updater, FixLeavesAFileWithANameOutsideTheTreeAlone) {
  TempDir dir;
  TempDir elsewhere;  // the same file system, where hard links reach
  const std::string outside = elsewhere.write("system-file", "not the installation's\n");
  ::chmod(outside.c_str(), 0600);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(outside.c_str(), 65534, 65534), 0);
  }
  dir.write("tree/a", "both names inside");
  dir.mkdir("tree/sub");
  ::chmod(dir.file("tree/a").c_str(), 0600);
  ASSERT_EQ(::link(dir.file("tree/a").c_str(), dir.file("tree/sub/b").c_str()), 0);
  ASSERT_EQ(::link(outside.c_str(), dir.file("tree/sub/hard").c_str()), 0);

  ToolResult r = runUpdater({"-z", "-d", dir.file("tree"), "-p"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_NE(r.err.find("Not changing file with links outside the tree " + dir.file("tree/sub/hard")), std::string::npos)
      << r.err;
  EXPECT_EQ(modeOf(dir.file("tree/a")), 0664u);
}

TEST(Updater, HandshakeFailureAtEndOfInputCarriesOnWithTheInvokersRights) {
  TempDir dir;
  dir.write("tree/f", "x");
  ::chmod(dir.file("tree/f").c_str(), 0600);
  // No -z: standard input is closed at once, so the handshake fails and the tool goes on.
  ToolResult r = runUpdater({"-d", dir.file("tree"), "-p"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(modeOf(dir.file("tree/f")), 0664u);
  EXPECT_EQ(r.out, "");
}

TEST(Updater, RealResponderCompletesTheHandshakeWithTheTool) {
  TempDir dir;
  dir.write("tree/f", "x");
  ::chmod(dir.file("tree/f").c_str(), 0600);
  ZavroTaskAuthenticator application;
  Process* tool = application.launchTaskWithLaunchPath(updaterProgram(), {"-d", dir.file("tree"), "-p"});
  ASSERT_NE(tool, nullptr);
  application.responderDialog();
  // The tool has read the answer and done its work; it says nothing more on the pipe.
  EXPECT_EQ(tool->wait(), 0);
  EXPECT_FALSE(application.readLine().has_value());
  EXPECT_EQ(modeOf(dir.file("tree/f")), 0664u);
}

}  // namespace
}  // namespace zavro::test
