// The codes one connection attempt (or one update run) records for its SQM record.
#pragma once

#include <atomic>

namespace zavro {

// The attempt owns one recorder and hands it to everything that may fail on its behalf: the connection
// kinds, the authenticators, the update session. The first error recorded wins, and so does the first
// disconnect code; later ones are dropped. SqmRecord::sharedRecord(recorder) copies what was recorded
// into the attempt's record. A new attempt starts with a new recorder, so nothing carries over.
//
// Threads: any; an abort may record from another thread than the one driving the attempt.
class SqmRecorder {
 public:
  static constexpr int kNoError = 0;
  static constexpr int kNoDisconnectCode = 100;

  // Keeps `code` when no error has been recorded yet (0 records nothing).
  void recordError(int code);
  // Keeps `code` when no disconnect code has been recorded yet.
  void recordDisconnectCode(int code);

  // kNoError / kNoDisconnectCode until something was recorded.
  int error() const { return mError.load(); }
  int disconnectCode() const { return mDisconnectCode.load(); }

 private:
  std::atomic<int> mError{kNoError};
  std::atomic<int> mDisconnectCode{kNoDisconnectCode};
};

}  // namespace zavro
