// The updater's command line: what the application sends is what the tool reads, on the wire installed
// tools expect; the forms the short-option parser allows are read as it reads them, and junk is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/UpdaterArguments.h"

namespace zavro {
namespace {

using Argv = std::vector<std::string>;

// Each word is bracketed, so empty words and words with spaces show up, and "a b" cannot pass for
// "a" and "b".
std::string joined(const Argv& argv) {
  std::string text;
  for (const auto& word : argv) {
    text += "[" + word + "]";
  }
  return text;
}

TEST(UpdaterArguments, BuildThenParseGivesTheSameArguments) {
  struct Row {
    const char* name;
    UpdaterArguments arguments;
    Argv argv;  // exactly as the tool receives it
  };
  UpdaterArguments phonebook;
  phonebook.source = "/tmp/run/Zavro_a1";
  phonebook.destination = "/opt/z/Configuration/pbook.txt";
  phonebook.version = 13;
  // Assigning the flags in any order still writes -b -g -t -u -e -i -x, in that order, after -s,
  // -d and -v.
  phonebook.backup = phonebook.gzipped = phonebook.tarred = phonebook.merge = true;
  phonebook.encrypt = phonebook.privileged = phonebook.executable = true;
  UpdaterArguments lookAhead;
  lookAhead.source = "/tmp/run/Zavro_a1";
  lookAhead.destination = "/tmp/run/Zavro_b2";
  lookAhead.encrypt = true;
  UpdaterArguments fix;
  fix.destination = "/opt/my install";
  fix.fixPermissions = true;
  UpdaterArguments clean;
  // A value that starts with '-' is still sent after -d and read back as a value, not as a flag.
  clean.destination = "-dash first";
  clean.clean = clean.skipHandshake = true;
  // A default UpdaterArguments writes no -v, while an explicit 0 writes "-v 0", so the version
  // field tells unset apart from zero.
  UpdaterArguments zero;
  zero.version = 0;
  UpdaterArguments largest;
  largest.version = 4294967295u;
  // Each row is checked both ways: updaterArgv must write exactly the listed words, and parsing
  // those words must give back equal arguments.
  Row rows[] = {
      {"install",
       phonebook,
       {"-s", "/tmp/run/Zavro_a1", "-d", "/opt/z/Configuration/pbook.txt", "-v", "13", "-b", "-g", "-t", "-u", "-e",
        "-i", "-x"}},
      {"look-ahead has no version", lookAhead, {"-s", "/tmp/run/Zavro_a1", "-d", "/tmp/run/Zavro_b2", "-e"}},
      {"fix permissions", fix, {"-d", "/opt/my install", "-p"}},
      {"a value that looks like a flag", clean, {"-d", "-dash first", "-k", "-z"}},
      {"version zero is sent", zero, {"-v", "0"}},
      {"the largest version stays unsigned", largest, {"-v", "4294967295"}},
      {"nothing", UpdaterArguments{}, {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(joined(updaterArgv(row.arguments)), joined(row.argv)) << row.name;
    const ParsedUpdaterArguments parsed = parseUpdaterArguments(row.argv);
    EXPECT_TRUE(parsed.ok()) << row.name << ": " << parsed.error;
    EXPECT_TRUE(parsed.arguments == row.arguments) << row.name;
  }
}

TEST(UpdaterArguments, RefusesWhatItDoesNotKnow) {
  struct Row {
    Argv argv;
    const char* error;
  };
  // A version must be plain decimal digits no larger than 4294967295, with no sign, space, hex
  // prefix or trailing text. "--" followed by more text is an unknown flag, not the end marker.
  const Row rows[] = {
      {{"-z", "-q"}, "unknown flag '-q'"},
      {{"-zbq"}, "unknown flag '-q'"},
      {{"--version"}, "unknown flag '--'"},
      {{"-z", "-d"}, "-d needs a value"},
      {{"-v"}, "-v needs a value"},
      {{"-zv"}, "-v needs a value"},
      {{"-v7x"}, "bad version '7x'"},
      {{"-v", "-1"}, "bad version '-1'"},
      {{"-v", "+7"}, "bad version '+7'"},
      {{"-v", " 7"}, "bad version ' 7'"},
      {{"-v", ""}, "bad version ''"},
      {{"-v", "12abc"}, "bad version '12abc'"},
      {{"-v", "0x10"}, "bad version '0x10'"},
      {{"-v", "4294967296"}, "bad version '4294967296'"},
      {{"-v", "99999999999999999999"}, "bad version '99999999999999999999'"},
  };
  for (const auto& row : rows) {
    const ParsedUpdaterArguments parsed = parseUpdaterArguments(row.argv);
    EXPECT_FALSE(parsed.ok()) << joined(row.argv);
    EXPECT_EQ(parsed.error, row.error) << joined(row.argv);
  }
}

TEST(UpdaterArguments, ReadsTheShortOptionForms) {
  struct Row {
    const char* name;
    Argv argv;
    Argv meaning;  // the same arguments as the application writes them
  };
  // In a group, a flag that takes a value takes the next word, as "-zkd /opt/z" shows, or the rest
  // of its own word, as "-v13" shows. Stray words are passed over, and "--" ends the flags, so a
  // later "-k" is ignored.
  const Row rows[] = {
      {"grouped flags", {"-zkd", "/opt/z"}, {"-d", "/opt/z", "-k", "-z"}},
      {"values in the flag's word",
       {"-s/tmp/a", "-d/opt/z/pb.txt", "-v13", "-bu"},
       {"-s", "/tmp/a", "-d", "/opt/z/pb.txt", "-v", "13", "-b", "-u"}},
      {"any order", {"-x", "-d", "/opt/z/bin/t", "-s", "/tmp/a"}, {"-s", "/tmp/a", "-d", "/opt/z/bin/t", "-x"}},
      {"the last of a repeated flag wins", {"-d", "/a", "-d", "/b", "-b", "-b"}, {"-d", "/b", "-b"}},
      {"words that are not flags are passed over", {"-d", "/a", "stray", "-p"}, {"-d", "/a", "-p"}},
      {"-- ends the flags", {"-d", "/a", "--", "-k"}, {"-d", "/a"}},
  };
  for (const auto& row : rows) {
    const ParsedUpdaterArguments parsed = parseUpdaterArguments(row.argv);
    EXPECT_TRUE(parsed.ok()) << row.name << ": " << parsed.error;
    // The parsed arguments are written out again and compared, so the test checks what they mean,
    // not how they were spelled.
    EXPECT_EQ(joined(updaterArgv(parsed.arguments)), joined(row.meaning)) << row.name;
  }
}

}  // namespace
}  // namespace zavro
