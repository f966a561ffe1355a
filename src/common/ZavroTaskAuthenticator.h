// The challenge-response handshake by which a privileged tool checks that the application started it.
//
// One class serves both sides. The application (responder) launches the tool with its standard input
// and output on two pipes and answers the tool's challenge; the tool (challenger) reads its own
// standard input and output. Messages are single lines; a read line loses its newline. Lines longer
// than the 2048-byte buffer arrive in pieces. Neither side applies a time limit: each blocks in its
// read until the other writes or closes. One object per child and per handshake, used from one thread.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Process.h"

namespace zavro {

class ZavroTaskAuthenticator {
 public:
  static constexpr std::string_view kChallengeAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789[]";
  static constexpr size_t kChallengeLength = 1024;
  static constexpr std::string_view kSharedSecret = "k9%Tzq4;Rw81!Pvb7,Ly3]Hn5=Dc2}e~";
  static constexpr unsigned char kMixingByte = 0xBE;
  static constexpr size_t kLineBufferSize = 2048;

  static std::shared_ptr<ZavroTaskAuthenticator> taskAuthenticator();

  ZavroTaskAuthenticator() = default;
  ~ZavroTaskAuthenticator();
  ZavroTaskAuthenticator(const ZavroTaskAuthenticator&) = delete;
  ZavroTaskAuthenticator& operator=(const ZavroTaskAuthenticator&) = delete;

  // Responder: starts the executable with `arguments`, its standard input and output on two new
  // pipes and its standard error inherited. A previous child is released first (not waited for by
  // this object: its Process reaps it). Null when the child could not be created or started.
  Process* launchTaskWithLaunchPath(const std::string& launchPath, const std::vector<std::string>& arguments);
  Process* task() const { return mTask.get(); }
  // Responder: the streams over the child's pipes (called by launchTaskWithLaunchPath).
  bool setupStandardIOForTask();
  // Challenger: the streams over this process's own standard input and output.
  bool setupIOFromTask();
  // Either side over any pair of descriptors (duplicated; the originals stay open).
  bool setupIOWithDescriptors(int inputFd, int outputFd);

  // Writes the text and a newline. False when there is no stream or the peer has gone; a peer that
  // has gone never raises SIGPIPE in this process.
  bool writeLine(std::string_view text);
  // One line without its newline; nullopt at end of input or on error.
  std::optional<std::string> readLine();

  // Responder part of the exchange; stops quietly when the challenger closes.
  void responderDialog();
  // Challenger part: true only when the peer answered this challenge correctly.
  bool challengerDialog();

  // 1024 characters of the alphabet drawn from the system's cryptographic random source; empty when
  // that source cannot be read (which makes the handshake fail).
  std::string buildChallenge() const;
  // The 32 lower-case hexadecimal digits of the MD5 digest of the challenge mixed with the secret.
  static std::string buildResponseFromChallenge(std::string_view challenge);

 private:
  void closeStreams();

  FILE* mInput = nullptr;
  FILE* mOutput = nullptr;
  std::unique_ptr<Process> mTask;
};

}  // namespace zavro
