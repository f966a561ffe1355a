// Update signatures against real minisign output: keys made and files signed by the minisign program, then
// checked by the installation's verifier; and the trusted-comment contract that ties a signature to one
// path and version, as scripts/sign-update-tree writes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/UpdateSignature.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace zavro {
namespace {

using test::readFile;
using test::runTool;
using test::TempDir;
using test::writeFile;

// Only these two fixed paths are checked for an executable minisign. An empty result means none
// was found.
std::string minisignProgram() {
  for (const char* candidate : {"/usr/bin/minisign", "/usr/local/bin/minisign"}) {
    if (::access(candidate, X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

class UpdateSignature : public ::testing::Test {
 protected:
  // Every test of the fixture starts with two fresh key pairs, "a" and "b", in its own temporary
  // directory.
  void SetUp() override {
    mMinisign = minisignProgram();
    if (mMinisign.empty()) {
      // GTEST_SKIP here ends SetUp, and the test body does not run.
      GTEST_SKIP() << "minisign is not installed (scripts/install-deps installs it)";
    }
    makeKey("a");
    makeKey("b");
  }

  void makeKey(const std::string& name) {
    // -G generates a key pair and -W leaves the secret key without a password, so no prompt blocks
    // the run. -p and -s name the public and secret key files.
    const auto made = runTool(mMinisign, {"-G", "-W", "-p", dir.file(name + ".pub"), "-s", dir.file(name + ".key")});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // Signs `file` with key `name` into `signature`; `extra` adds options such as -l.
  void sign(const std::string& name, const std::string& file, const std::string& signature, const std::string& comment,
            std::vector<std::string> extra = {}) {
    // -S signs the file given with -m into the file given with -x, and -t sets the trusted
    // comment. The extra options are appended last.
    std::vector<std::string> args = {"-S", "-s", dir.file(name + ".key"), "-m", file, "-x", signature, "-t", comment};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto signedFile = runTool(mMinisign, args);
    ASSERT_EQ(signedFile.status, 0) << signedFile.err;
  }

  // A parse failure is recorded and an empty list is returned, so callers fail on the key count
  // instead of dereferencing the error.
  std::vector<MinisignPublicKey> trust(const std::string& text) {
    auto keys = parseTrustedKeys(text);
    EXPECT_TRUE(keys.ok()) << keys.error().message;
    return keys.ok() ? *keys : std::vector<MinisignPublicKey>{};
  }

  TempDir dir;
  std::string mMinisign;
};

// A file bigger than one read chunk, so the hash is really built piece by piece.
std::string payload() {
  // The file is 200 * 1024 + 17 = 204,817 bytes, so byte 150,000 lies well inside it.
  std::string bytes(200 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  }
  return bytes;
}

TEST_F(UpdateSignature, VerifiesMinisignOutputAndNamesWhyItRefuses) {
  const std::string comment = "zavro-update version=1208.0 path=Configuration/pbook.txt";
  const auto keys = trust(readFile(dir.file("a.pub")));
  ASSERT_EQ(keys.size(), 1u);

  // spoil, when set, runs after signing to damage the file or its signature; kind and says are
  // checked only when ok is false.
  struct Row {
    const char* name;
    std::string signer;
    std::vector<std::string> signOptions;
    bool signFile;
    void (*spoil)(const std::string& file, const std::string& signature);
    bool ok;
    ErrorKind kind;
    const char* says;
  };
  // The "legacy signature" row signs with -l and expects InvalidInput, while the "another key" row
  // signs with b, which is not in keys.
  const Row rows[] = {
      {"good", "a", {}, true, nullptr, true, ErrorKind::IO, ""},
      {"one byte of the file changed",
       "a",
       {},
       true,
       [](const std::string& file, const std::string&) {
         auto bytes = readFile(file);
         // Flipping the low bit of one byte leaves the signature file intact, so only the content
         // hash check can notice the change.
         bytes[150000] ^= 0x01;
         writeFile(file, bytes);
       },
       false,
       ErrorKind::Permission,
       "does not match the file"},
      {"another key", "b", {}, true, nullptr, false, ErrorKind::Permission, "not trusted"},
      {"missing signature", "a", {}, false, nullptr, false, ErrorKind::NotFound, ".minisig is missing"},
      {"truncated signature",
       "a",
       {},
       true,
       [](const std::string&, const std::string& signature) {
         // Cutting the signature file after 90 characters leaves a short signature line.
         writeFile(signature, readFile(signature).substr(0, 90));
       },
       false,
       ErrorKind::InvalidInput,
       "malformed"},
      {"garbage signature",
       "a",
       {},
       true,
       [](const std::string&, const std::string& signature) {
         writeFile(signature, "untrusted comment: x\nnot base64 at all!\ntrusted comment: y\nzzz\n");
       },
       false,
       ErrorKind::InvalidInput,
       "malformed"},
      {"legacy signature", "a", {"-l"}, true, nullptr, false, ErrorKind::InvalidInput, "legacy"},
      {"trusted comment altered",
       "a",
       {},
       true,
       [](const std::string&, const std::string& signature) {
         auto text = readFile(signature);
         const auto at = text.find("path=Configuration/pbook.txt");
         // Only the comment changes, so the signature over the bytes still matches and the global
         // signature, which covers the comment, is what fails.
         text.replace(at, std::string("path=Configuration/pbook.txt").size(), "path=bin/zavroconnect");
         writeFile(signature, text);
       },
       false,
       ErrorKind::Permission,
       "global signature"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row writes its own file under files/<name>, so no row sees another row's signature.
    const std::string file = dir.write(std::string("files/") + row.name, payload());
    if (row.signFile) {
      sign(row.signer, file, file + ".minisig", comment, row.signOptions);
    }
    if (row.spoil != nullptr) {
      row.spoil(file, file + ".minisig");
    }
    const auto verified = verifySignedFile(file, keys);
    ASSERT_EQ(verified.ok(), row.ok) << (verified.ok() ? *verified : verified.error().message);
    if (row.ok) {
      EXPECT_EQ(*verified, comment);
    } else {
      EXPECT_EQ(verified.error().kind, row.kind) << verified.error().message;
      EXPECT_NE(verified.error().message.find(row.says), std::string::npos) << verified.error().message;
      // Every refusal names the file it refused.
      EXPECT_NE(verified.error().message.find(file), std::string::npos) << "names the file";
    }
    // Without the file's bytes every fault but a change to the bytes themselves is found all the same.
    if (row.signFile) {
      // verifySignatureComment is given the signature text but never the file's bytes.
      const auto early = verifySignatureComment(file, readFile(file + ".minisig"), keys);
      // A changed byte is the one fault this early check cannot see, so that row is expected to
      // pass it.
      const bool bytesOnly = !row.ok && std::string(row.says) == "does not match the file";
      ASSERT_EQ(early.ok(), row.ok || bytesOnly) << (early.ok() ? *early : early.error().message);
      if (early.ok()) {
        EXPECT_EQ(*early, comment);
      } else {
        EXPECT_EQ(early.error().kind, row.kind);
        EXPECT_NE(early.error().message.find(row.says), std::string::npos) << early.error().message;
      }
    }
  }
}

// Both keys go in one file with a comment line and blank lines between them, and a file signed by
// either key verifies.
TEST_F(UpdateSignature, SeveralTrustedKeysForRotation) {
  const std::string keysFile =
      dir.write("update-keys.pub", "# old key, retired once every installation has the new one\n" +
                                       readFile(dir.file("a.pub")) + "\n\n" + readFile(dir.file("b.pub")));
  // readTrustedKeys is the file-reading form of parseTrustedKeys; a missing file gives NotFound.
  const auto keys = readTrustedKeys(keysFile);
  ASSERT_TRUE(keys.ok()) << keys.error().message;
  ASSERT_EQ(keys->size(), 2u);
  for (const std::string signer : {"a", "b"}) {
    const std::string file = dir.write("by-" + signer, "contents");
    sign(signer, file, file + ".minisig", "zavro-update version=1.0 path=Configuration/config.ini");
    const auto verified = verifySignedFile(file, *keys);
    EXPECT_TRUE(verified.ok()) << signer << ": " << verified.error().message;
  }
}

TEST_F(UpdateSignature, RefusesBrokenTrustedKeyFiles) {
  const std::string good = readFile(dir.file("a.pub"));
  struct Row {
    const char* name;
    std::string text;
    const char* says;
  };
  // Each broken key file names the line at fault. The second row keeps the first line and swaps
  // the first three characters of the key line.
  const Row rows[] = {
      {"empty", "", "no public key"},
      {"comments only", "untrusted comment: minisign public key 1\n# nothing\n", "no public key"},
      {"a short key", good + "RWQ6I8SRzIe4CCmCQqt7eXpCqTEC\n", "line 3"},
      {"a signature line instead of a key",
       good.substr(0, good.find('\n') + 1) + "RUQ" + good.substr(good.find('\n') + 4), "line 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto keys = parseTrustedKeys(row.text);
    ASSERT_FALSE(keys.ok());
    EXPECT_EQ(keys.error().kind, ErrorKind::InvalidInput);
    EXPECT_NE(keys.error().message.find(row.says), std::string::npos) << keys.error().message;
  }
  // A missing key file is NotFound, which is kept apart from the InvalidInput of a broken one.
  EXPECT_EQ(readTrustedKeys(dir.file("absent.pub")).error().kind, ErrorKind::NotFound);
}

TEST(UpdateClaim, ReadsWhatItWritesAndRefusesAnythingElse) {
  const UpdateClaim spaced{"Configuration/my phone book.txt", 1208, 3};
  const auto text = formatUpdateClaim(spaced);
  // The path is the rest of the line, so it may contain spaces.
  EXPECT_EQ(text, "zavro-update version=1208.3 path=Configuration/my phone book.txt");
  const auto back = parseUpdateClaim(text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->path, spaced.path);
  EXPECT_EQ(back->majorVersion, 1208u);
  EXPECT_EQ(back->minorVersion, 3u);
  // A version with no minor part reads as minor 0.
  const auto majorOnly = parseUpdateClaim("zavro-update version=7 path=bin/zavroctl");
  ASSERT_TRUE(majorOnly.ok());
  EXPECT_EQ(majorOnly->minorVersion, 0u);

  // Refused in order: the comment minisign writes by default, no version, a non-numeric version, a
  // three-part version, a number that does not fit, no path, an empty path, an absolute path, a
  // ".." step, a "." step, a doubled slash and a control byte.
  for (const char* refused : {
           "",
           "timestamp:1700000000\tfile:pbook.txt",  // minisign's own default comment
           "zavro-update path=Configuration/pbook.txt",
           "zavro-update version=12a.0 path=Configuration/pbook.txt",
           "zavro-update version=1.0.0 path=Configuration/pbook.txt",
           "zavro-update version=99999999999 path=Configuration/pbook.txt",
           "zavro-update version=1.0",
           "zavro-update version=1.0 path=",
           "zavro-update version=1.0 path=/etc/passwd",
           "zavro-update version=1.0 path=Configuration/../bin/evil",
           "zavro-update version=1.0 path=./Configuration/pbook.txt",
           "zavro-update version=1.0 path=Configuration//pbook.txt",
           "zavro-update version=1.0 path=Configuration/\x01pbook.txt",
       }) {
    SCOPED_TRACE(refused);
    const auto claim = parseUpdateClaim(refused);
    EXPECT_FALSE(claim.ok());
  }
}

// checkUpdateClaim takes the claim from the signature, the record it must match and the installed
// version.
TEST(UpdateClaim, ASignedFileFitsOnlyItsOwnRecordAndNeverRollsBack) {
  const UpdateClaim record{"Configuration/pbook.txt", 1208, 0};
  struct Row {
    const char* name;
    UpdateClaim claim;
    std::uint32_t installedMajor, installedMinor;
    bool ok;
    const char* says;
  };
  // A claim must match the record's path and version and must not be older than the installed
  // version, though the same version may be reinstalled. Versions compare major first, then minor,
  // so 1208.0 against an installed 1208.1 is refused.
  const Row rows[] = {
      {"the record itself", record, 1207, 0, true, ""},
      {"reinstalling the installed version", record, 1208, 0, true, ""},
      {"installed somewhere else", {"bin/zavroconnect", 1208, 0}, 1207, 0, false, "signed for bin/zavroconnect"},
      {"another version than the record", {"Configuration/pbook.txt", 1100, 0}, 1000, 0, false, "the record says"},
      {"older than installed", record, 1209, 0, false, "older than the installed 1209.0"},
      {"older by the minor version", record, 1208, 1, false, "older"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every refusal is a Permission error, and its message names what did not match.
    const auto checked = checkUpdateClaim(row.claim, record, row.installedMajor, row.installedMinor);
    ASSERT_EQ(checked.ok(), row.ok);
    if (!row.ok) {
      EXPECT_EQ(checked.error().kind, ErrorKind::Permission);
      EXPECT_NE(checked.error().message.find(row.says), std::string::npos) << checked.error().message;
    }
  }
}

// scripts/sign-update-tree over a server tree: every file it serves verifies, and its claim names the record's
// destination and version (a delta those of the phonebook it produces; a version file its local name).
TEST_F(UpdateSignature, SignUpdateTreeClaimsEachFilesPlaceAndVersion) {
  const std::string tree = dir.mkdir("tree");
  // The expected table below shows how a record maps: "bin/zavro-helper,x,5,0,0,tools,bin,..."
  // makes the file served at tools/zavro-helper claim bin/zavro-helper at version 5.0.
  dir.write("tree/ver.macx/0.ver", "# profile 0\npbook.txt,p,1208,0,0,pb,Configuration,0,0,0.0,0\n");
  dir.write("tree/ver.macx/global.ver",
            "config.ini,,2,1,0,,Configuration,0,0,0.0,0\nbin/zavro-helper,x,5,0,0,tools,bin,0,0,0.0,0\n");
  dir.write("tree/pb/pbook.txt", "full phonebook");
  dir.write("tree/pb/pbook.txt.1207", "delta from 1207");
  dir.write("tree/config.ini", "[x]\n");
  dir.write("tree/tools/zavro-helper", "#!/bin/sh\n");
  // The script is run from the source tree with the secret key and the tree's root.
  const auto run = runTool(ZAVRO_SOURCE_DIR "/scripts/sign-update-tree", {dir.file("a.key"), tree});
  ASSERT_EQ(run.status, 0) << run.err;

  const auto keys = trust(readFile(dir.file("a.pub")));
  // The delta pbook.txt.1207 carries the phonebook's own claim, 1208.0, and each version file is
  // claimed as Configuration/<name> at version 0.0.
  const std::pair<const char*, UpdateClaim> expected[] = {
      {"pb/pbook.txt", {"Configuration/pbook.txt", 1208, 0}},
      {"pb/pbook.txt.1207", {"Configuration/pbook.txt", 1208, 0}},
      {"config.ini", {"Configuration/config.ini", 2, 1}},
      {"tools/zavro-helper", {"bin/zavro-helper", 5, 0}},
      {"ver.macx/0.ver", {"Configuration/0.ver", 0, 0}},
      {"ver.macx/global.ver", {"Configuration/global.ver", 0, 0}},
  };
  for (const auto& [served, claim] : expected) {
    SCOPED_TRACE(served);
    const auto verified = verifySignedFile(tree + "/" + served, keys);
    ASSERT_TRUE(verified.ok()) << verified.error().message;
    const auto parsed = parseUpdateClaim(*verified);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    // The installed version is 0.0, so only the match on path and version is tested here.
    EXPECT_TRUE(checkUpdateClaim(*parsed, claim, 0, 0).ok()) << *verified;
  }

  // A file no record names is not signed, and the run says so.
  dir.write("tree/stray.txt", "?");
  const auto stray = runTool(ZAVRO_SOURCE_DIR "/scripts/sign-update-tree", {dir.file("a.key"), tree});
  // The second run, with a file that no record names, exits with status 1 and names that file on
  // stderr.
  EXPECT_EQ(stray.status, 1);
  EXPECT_NE(stray.err.find("stray.txt"), std::string::npos) << stray.err;
  // The stray file gets no signature.
  EXPECT_FALSE(test::fileExists(tree + "/stray.txt.minisig"));
}

}  // namespace
}  // namespace zavro
