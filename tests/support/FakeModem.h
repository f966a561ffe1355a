// A Hayes modem on a pseudo-terminal for dial-up tests: answers chat's AT commands as each test scripts it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zavro::test {

// Programs open device() as they would a serial modem. Every command line (up to CR) gets "OK", except the
// dial commands (ATD, ATDT, ATDP), which get, after the call's delay, the next scripted answer:
// "CONNECT 52000" puts the modem on line (data mode), anything else ("BUSY", "NO CARRIER", "NO DIALTONE",
// "ERROR") leaves it in command mode. A call ends when the line is hung up: DTR dropped (the device set to
// speed 0, or closed by its last user), or "+++" followed by "ATH". dropCarrier() ends it from the far side.
class FakeModem {
 public:
  struct Answer {
    std::string text = "CONNECT 52000";
    std::chrono::milliseconds delay{200};
  };

  FakeModem();
  ~FakeModem();
  FakeModem(const FakeModem&) = delete;
  FakeModem& operator=(const FakeModem&) = delete;

  // The terminal's path, e.g. /dev/pts/7.
  const std::string& device() const { return mDevice; }
  // One answer per dial, in order; the last one answers every further dial.
  void setAnswers(std::vector<Answer> answers);
  // The remote end goes away while on line: "NO CARRIER" and back to command mode. False when not on line.
  bool dropCarrier();

  bool onLine() const;
  int dials() const;
  int hangUps() const;
  // Every command line received, in order ("ATZ", "ATDT5550134", ...).
  std::vector<std::string> commands() const;
  // Waits until `predicate` holds (checked whenever the modem's state changes); false after `timeout`.
  bool waitFor(const std::function<bool(const FakeModem&)>& predicate, std::chrono::milliseconds timeout);

 private:
  void run();
  void command(const std::string& line);
  void hangUp();
  void send(const std::string& text);

  int mMaster = -1;
  std::string mDevice;
  std::thread mThread;
  std::atomic<bool> mStop{false};

  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Answer> mAnswers{Answer{}};
  std::vector<std::string> mCommands;
  int mDials = 0;
  int mHangUps = 0;
  bool mOnLine = false;
  bool mEscaped = false;  // on line, but in command mode after "+++"
  bool mCarrierDropRequested = false;
  // A dial whose answer is still to come.
  bool mDialPending = false;
  std::chrono::steady_clock::time_point mAnswerAt;
  std::string mPendingAnswer;
};

// The processes whose command line mentions `text` (for checking that no pppd or chat was left behind).
std::vector<int> processesMentioning(const std::string& text);
// Waits until no process mentions `text` (a killed process takes a moment to go); false after `timeout`.
bool noProcessMentions(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace zavro::test
