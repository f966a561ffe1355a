// The task authenticator: launching the child on pipes, the line protocol, the challenge and the response.
#include "common/ZavroTaskAuthenticator.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/MD5.h"
#include "common/RandomBytes.h"

namespace zavro {

namespace {

// A stdio stream over a duplicate of `fd`, so that closing the stream leaves `fd` itself open.
FILE* streamOnDuplicate(int fd, const char* mode) {
  if (fd < 0) {
    return nullptr;
  }
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return nullptr;
  }
  FILE* stream = ::fdopen(copy, mode);
  if (stream == nullptr) {
    ::close(copy);
  }
  return stream;
}

}  // namespace

std::shared_ptr<ZavroTaskAuthenticator> ZavroTaskAuthenticator::taskAuthenticator() {
  return std::make_shared<ZavroTaskAuthenticator>();
}

ZavroTaskAuthenticator::~ZavroTaskAuthenticator() {
  closeStreams();
}

void ZavroTaskAuthenticator::closeStreams() {
  if (mInput != nullptr) {
    ::fclose(mInput);
    mInput = nullptr;
  }
  if (mOutput != nullptr) {
    ::fclose(mOutput);
    mOutput = nullptr;
  }
}

Process* ZavroTaskAuthenticator::launchTaskWithLaunchPath(const std::string& launchPath,
                                                          const std::vector<std::string>& arguments) {
  closeStreams();
  mTask.reset();
  Process::Options options;
  options.pipeStdin = true;
  options.pipeStdout = true;
  mTask = Process::start(launchPath, arguments, options);
  if (!mTask) {
    return nullptr;
  }
  if (!setupStandardIOForTask()) {
    // Without the pipes there is no handshake: the child then reads end of input and fails it.
    closeStreams();
  }
  return mTask.get();
}

bool ZavroTaskAuthenticator::setupStandardIOForTask() {
  closeStreams();
  if (!mTask) {
    return false;
  }
  mOutput = streamOnDuplicate(mTask->stdinFd(), "w");
  mInput = streamOnDuplicate(mTask->stdoutFd(), "r");
  if (mOutput != nullptr) {
    ::setvbuf(mOutput, nullptr, _IOLBF, 0);
  }
  return mInput != nullptr && mOutput != nullptr;
}

bool ZavroTaskAuthenticator::setupIOFromTask() {
  return setupIOWithDescriptors(STDIN_FILENO, STDOUT_FILENO);
}

bool ZavroTaskAuthenticator::setupIOWithDescriptors(int inputFd, int outputFd) {
  closeStreams();
  mInput = streamOnDuplicate(inputFd, "r");
  mOutput = streamOnDuplicate(outputFd, "w");
  if (mOutput != nullptr) {
    ::setvbuf(mOutput, nullptr, _IOLBF, 0);
  }
  return mInput != nullptr && mOutput != nullptr;
}

bool ZavroTaskAuthenticator::writeLine(std::string_view text) {
  if (mOutput == nullptr) {
    return false;
  }
  // A peer that has already exited must not kill the application with SIGPIPE: hold the signal back
  // for this thread while writing and swallow the one the write raised.
  sigset_t pipeOnly;
  sigset_t previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;

  bool ok = (text.empty() || ::fwrite(text.data(), 1, text.size(), mOutput) == text.size()) &&
            ::fputc('\n', mOutput) != EOF && ::fflush(mOutput) == 0;
  if (!ok) {
    ::clearerr(mOutput);
    sigset_t pendingAfter;
    sigpending(&pendingAfter);
    if (!wasPending && sigismember(&pendingAfter, SIGPIPE) == 1) {
      const timespec zero{0, 0};
      while (::sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

std::optional<std::string> ZavroTaskAuthenticator::readLine() {
  if (mInput == nullptr) {
    return std::nullopt;
  }
  std::string line;
  bool any = false;
  // Like a fixed line buffer: at most 2047 bytes per read, the newline included.
  while (line.size() < kLineBufferSize - 1) {
    int c = ::getc(mInput);
    if (c == EOF) {
      break;
    }
    any = true;
    if (c == '\n') {
      return line;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!any) {
    return std::nullopt;
  }
  return line;
}

void ZavroTaskAuthenticator::responderDialog() {
  if (!writeLine("")) {
    return;
  }
  auto challenge = readLine();
  if (!challenge) {
    return;
  }
  writeLine(buildResponseFromChallenge(*challenge));
}

bool ZavroTaskAuthenticator::challengerDialog() {
  if (!readLine()) {
    return false;
  }
  const std::string challenge = buildChallenge();
  if (challenge.empty() || !writeLine(challenge)) {
    return false;
  }
  auto answer = readLine();
  if (!answer || answer->empty()) {
    return false;
  }
  const std::string expected = buildResponseFromChallenge(challenge);
  if (answer->size() != expected.size()) {
    return false;
  }
  // Every byte is looked at, so the time taken says nothing about where an answer went wrong.
  unsigned char difference = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>((*answer)[i] ^ expected[i]);
  }
  return difference == 0;
}

std::string ZavroTaskAuthenticator::buildChallenge() const {
  // A seed the caller can guess (a clock) would make the challenge guessable, and with it the answer:
  // draw from the kernel's cryptographic source instead. 256 is a multiple of 64, so the low six bits
  // pick every character with the same chance.
  unsigned char random[kChallengeLength];
  if (!fillRandomBytes(random, sizeof random)) {
    return {};
  }
  std::string challenge(kChallengeLength, '\0');
  for (size_t i = 0; i < kChallengeLength; ++i) {
    challenge[i] = kChallengeAlphabet[random[i] % kChallengeAlphabet.size()];
  }
  return challenge;
}

std::string ZavroTaskAuthenticator::buildResponseFromChallenge(std::string_view challenge) {
  const size_t n = challenge.size();
  const size_t secretLength = kSharedSecret.size();
  std::string mixed(challenge);
  for (size_t i = 0; i < n; ++i) {
    const size_t secretIndex = (n - i) % secretLength;
    mixed[i] = static_cast<char>(static_cast<unsigned char>(mixed[i]) ^
                                 static_cast<unsigned char>(kSharedSecret[secretIndex]) ^ kMixingByte);
  }
  uint8_t digest[16];
  md5_calc(digest, mixed.data(), mixed.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string response(32, '0');
  for (size_t i = 0; i < 16; ++i) {
    response[2 * i] = kHex[digest[i] >> 4];
    response[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return response;
}

}  // namespace zavro
