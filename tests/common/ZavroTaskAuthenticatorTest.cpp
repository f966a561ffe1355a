// The task authenticator: response digests against independently computed values, the challenge, and
// both sides of the exchange over real pipes against well- and badly-behaved peers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "common/ZavroTaskAuthenticator.h"

namespace zavro {
namespace {

using Auth = ZavroTaskAuthenticator;

// Digests computed outside this code base (MD5 of the challenge bytes mixed with the secret).
TEST(ZavroTaskAuthenticator, ResponsesMatchIndependentlyComputedDigests) {
  std::string alphabet(Auth::kChallengeAlphabet);
  std::string longChallenge;
  for (int i = 0; i < 1024; ++i) {
    longChallenge.push_back(alphabet[static_cast<size_t>((i * 7 + 3) % 64)]);
  }
  struct Row {
    const char* name;
    std::string challenge;
    const char* response;
  } rows[] = {
      {"empty line", "", "d41d8cd98f00b204e9800998ecf8427e"},
      // Short: the secret index starts at 3 mod 32, not at 1024 mod 32.
      {"three characters", "abc", "3de62c023dc09a0790b3d09b0df17b1a"},
      // Exactly 32: the first byte is mixed with secret index 0.
      {"thirty-two characters", std::string(32, 'x'), "c87a7ac7b093bc9c90c5b80e8daf3388"},
      {"thirty-three characters", std::string(33, 'x'), "eb53c95d5514c5cd52cdb7ff4dd75b48"},
      {"full length", longChallenge, "27747927e7480828c87163680645bdd7"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Auth::buildResponseFromChallenge(row.challenge), row.response) << row.name;
  }
}

TEST(ZavroTaskAuthenticator, ChallengeIsFullLengthFromTheAlphabetAndNeverRepeats) {
  Auth auth;
  std::set<std::string> seen;
  std::set<char> used;
  for (int i = 0; i < 20; ++i) {
    std::string challenge = auth.buildChallenge();
    ASSERT_EQ(challenge.size(), Auth::kChallengeLength);
    for (char c : challenge) {
      ASSERT_NE(Auth::kChallengeAlphabet.find(c), std::string_view::npos) << c;
      used.insert(c);
    }
    seen.insert(challenge);
  }
  EXPECT_EQ(seen.size(), 20u);
  // 20 480 draws reach every one of the 64 characters unless the drawing is skewed.
  EXPECT_EQ(used.size(), 64u);
}

// Two authenticators joined by two pipes, as the application and the tool are.
struct Pair {
  std::optional<Auth> challenger{std::in_place};
  std::optional<Auth> peer{std::in_place};
  Pair() {
    int toChallenger[2];
    int toPeer[2];
    EXPECT_EQ(::pipe(toChallenger), 0);
    EXPECT_EQ(::pipe(toPeer), 0);
    challenger->setupIOWithDescriptors(toChallenger[0], toPeer[1]);
    peer->setupIOWithDescriptors(toPeer[0], toChallenger[1]);
    for (int fd : {toChallenger[0], toChallenger[1], toPeer[0], toPeer[1]}) {
      ::close(fd);
    }
  }
};

TEST(ZavroTaskAuthenticator, ChallengerAcceptsOnlyTheExactAnswer) {
  struct Row {
    const char* name;
    std::function<void(Auth& peer)> respond;
    bool accepted;
  } rows[] = {
      {"real responder", [](Auth& peer) { peer.responderDialog(); }, true},
      {"upper-case digits",
       [](Auth& peer) {
         peer.writeLine("");
         std::string answer = Auth::buildResponseFromChallenge(peer.readLine().value_or(""));
         std::transform(answer.begin(), answer.end(), answer.begin(), [](char c) { return std::toupper(c); });
         peer.writeLine(answer);
       },
       false},
      {"empty answer",
       [](Auth& peer) {
         peer.writeLine("");
         peer.readLine();
         peer.writeLine("");
       },
       false},
      {"answer to another challenge",
       [](Auth& peer) {
         peer.writeLine("");
         peer.readLine();
         peer.writeLine(Auth::buildResponseFromChallenge("abc"));
       },
       false},
      {"closes before the first line", [](Auth&) {}, false},
      {"closes after reading the challenge",
       [](Auth& peer) {
         peer.writeLine("");
         peer.readLine();
       },
       false},
  };
  for (const auto& row : rows) {
    Pair pair;
    bool accepted = !row.accepted;
    std::thread tool([&] { accepted = pair.challenger->challengerDialog(); });
    row.respond(*pair.peer);
    // The peer closing its streams is the end of input the challenger sees.
    pair.peer.reset();
    tool.join();
    EXPECT_EQ(accepted, row.accepted) << row.name;
  }
}

TEST(ZavroTaskAuthenticator, ResponderInAChildProcessAnswersAChallengeOfAnyLength) {
  struct Row {
    std::string challenge;
    const char* response;
  } rows[] = {
      {"abc", "3de62c023dc09a0790b3d09b0df17b1a"},
      {std::string(32, 'x'), "c87a7ac7b093bc9c90c5b80e8daf3388"},
  };
  for (const auto& row : rows) {
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Auth application;
      application.setupIOWithDescriptors(toChild[0], toParent[1]);
      for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) {
        ::close(fd);
      }
      application.responderDialog();
      std::_Exit(0);
    }
    Auth tool;
    tool.setupIOWithDescriptors(toParent[0], toChild[1]);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) {
      ::close(fd);
    }
    EXPECT_EQ(tool.readLine(), std::optional<std::string>(""));
    tool.writeLine(row.challenge);
    EXPECT_EQ(tool.readLine(), std::optional<std::string>(row.response)) << row.challenge.size();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST(ZavroTaskAuthenticator, ResponderSurvivesAChallengerThatHasGone) {
  // Without care the write into a pipe nobody reads would end this process with SIGPIPE.
  Pair pair;
  pair.challenger.reset();
  pair.peer->responderDialog();
  EXPECT_FALSE(pair.peer->writeLine("more"));
}

TEST(ZavroTaskAuthenticator, LaunchOfAMissingProgramGivesNoTask) {
  Auth auth;
  EXPECT_EQ(auth.launchTaskWithLaunchPath("/nonexistent/updater", {"-z"}), nullptr);
  EXPECT_EQ(auth.task(), nullptr);
  EXPECT_FALSE(auth.writeLine(""));
  EXPECT_FALSE(auth.readLine().has_value());
}

}  // namespace
}  // namespace zavro
