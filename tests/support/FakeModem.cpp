// The fake modem's pseudo-terminal and its command loop on a thread of its own.
#include "support/FakeModem.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zavro::test {

namespace {
// Tick of the modem thread: how long poll waits for input, and how long it sleeps while nobody has
// the line open, so a due answer or a carrier drop is acted on within about this long.
constexpr int kTickMs = 20;
}

FakeModem::FakeModem() {
  // If opening, granting or unlocking the master fails, the constructor returns with no thread
  // started and device() left empty; the destructor then has nothing to join and closes mMaster
  // only when it was opened.
  mMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (mMaster < 0 || ::grantpt(mMaster) != 0 || ::unlockpt(mMaster) != 0) {
    return;
  }
  char name[128];
  if (::ptsname_r(mMaster, name, sizeof name) != 0) {
    return;
  }
  mDevice = name;
  // The line starts raw, as a serial port that nobody has configured would carry bytes unchanged.
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave >= 0) {
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::close(slave);
  }
  // The thread starts last, once mMaster and mDevice are set, because run() reads both.
  mThread = std::thread(&FakeModem::run, this);
}

FakeModem::~FakeModem() {
  // mStop is checked once per loop turn, so the join waits at most about one poll tick plus any
  // sleep taken in that turn.
  mStop = true;
  if (mThread.joinable()) {
    mThread.join();
  }
  if (mMaster >= 0) {
    ::close(mMaster);
  }
}

void FakeModem::setAnswers(std::vector<Answer> answers) {
  std::lock_guard lock(mMutex);
  // An empty list becomes one default Answer, keeping mAnswers non-empty, which command() relies
  // on when it indexes mAnswers.size() - 1.
  mAnswers = answers.empty() ? std::vector<Answer>{Answer{}} : std::move(answers);
}

bool FakeModem::dropCarrier() {
  std::lock_guard lock(mMutex);
  if (!mOnLine) {
    return false;
  }
  // Only a request: run() sends "NO CARRIER" on its next turn, so onLine() can still be true just
  // after this returns true.
  mCarrierDropRequested = true;
  return true;
}

bool FakeModem::onLine() const {
  std::lock_guard lock(mMutex);
  return mOnLine;
}

int FakeModem::dials() const {
  std::lock_guard lock(mMutex);
  return mDials;
}

int FakeModem::hangUps() const {
  std::lock_guard lock(mMutex);
  return mHangUps;
}

std::vector<std::string> FakeModem::commands() const {
  std::lock_guard lock(mMutex);
  return mCommands;
}

bool FakeModem::waitFor(const std::function<bool(const FakeModem&)>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mMutex);
  for (;;) {
    // The predicate runs with mMutex released because it typically calls the getters, which lock
    // the same non-recursive mutex.
    lock.unlock();
    const bool holds = predicate(*this);
    lock.lock();
    if (holds) {
      return true;
    }
    // Any wakeup just rechecks the predicate; on timeout it is checked once more, so a change
    // right at the deadline still counts.
    if (mChanged.wait_until(lock, deadline) == std::cv_status::timeout) {
      lock.unlock();
      return predicate(*this);
    }
  }
}

void FakeModem::send(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // Bytes written to the master are read by whoever has the terminal open; a failed write other
    // than an interruption drops the rest of the text.
    ssize_t n = ::write(mMaster, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// Called with mMutex held.
void FakeModem::hangUp() {
  // Counted only when a call was up or being dialled, so ATH or a DTR drop while idle leaves
  // mHangUps unchanged.
  if (mOnLine || mDialPending) {
    ++mHangUps;
  }
  mOnLine = false;
  mEscaped = false;
  mDialPending = false;
  mChanged.notify_all();
}

// Called with mMutex held.
void FakeModem::command(const std::string& raw) {
  // Whitespace is dropped and letters upper-cased, so "atdt 555 0134" is recorded as
  // "ATDT5550134".
  std::string line;
  for (char c : raw) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (line.empty()) {
    return;
  }
  mCommands.push_back(line);
  mChanged.notify_all();
  if (line.rfind("ATD", 0) == 0) {
    // Dials past the end of the script reuse the last answer: with answers {BUSY, CONNECT}, dial 1
    // gets BUSY and dial 2 and every later dial CONNECT.
    const Answer& answer = mAnswers[std::min(static_cast<size_t>(mDials), mAnswers.size() - 1)];
    ++mDials;
    mDialPending = true;
    mPendingAnswer = answer.text;
    mAnswerAt = std::chrono::steady_clock::now() + answer.delay;
    // No OK for a dial; run() sends the scripted answer once mAnswerAt has passed.
    return;
  }
  if (line.rfind("ATH", 0) == 0) {
    hangUp();
  }
  // ATH is also answered with OK, after the hang-up; a line not starting with AT gets ERROR.
  send(line.rfind("AT", 0) == 0 ? "\r\nOK\r\n" : "\r\nERROR\r\n");
}

void FakeModem::run() {
  std::string input;
  std::string dataTail;  // the last bytes received on line, to spot "+++"
  while (!mStop) {
    pollfd fd{mMaster, POLLIN, 0};
    int ready = ::poll(&fd, 1, kTickMs);
    std::unique_lock lock(mMutex);
    // DTR: dropped when the line's speed is set to 0, and when its last user closes it.
    termios tio{};
    const bool speedZero = ::tcgetattr(mMaster, &tio) == 0 && ::cfgetospeed(&tio) == B0;
    const bool closed = ready > 0 && (fd.revents & POLLHUP) != 0;
    if ((speedZero || closed) && (mOnLine || mDialPending)) {
      hangUp();
      // Half-typed command bytes go with the call.
      input.clear();
    }
    if (closed) {
      // The lock is released before sleeping so getters and waitFor are not blocked during the
      // pause.
      lock.unlock();
      // Nobody has the line open: nothing to read until someone opens it again.
      ::usleep(kTickMs * 1000);
      continue;
    }
    if (mCarrierDropRequested) {
      mCarrierDropRequested = false;
      if (mOnLine) {
        mOnLine = false;
        mEscaped = false;
        ++mHangUps;
        send("\r\nNO CARRIER\r\n");
        mChanged.notify_all();
      }
    }
    if (mDialPending && std::chrono::steady_clock::now() >= mAnswerAt) {
      mDialPending = false;
      send("\r\n" + mPendingAnswer + "\r\n");
      mOnLine = mPendingAnswer.rfind("CONNECT", 0) == 0;
      mEscaped = false;
      // Cleared so bytes sent before this call cannot combine with new ones into "+++".
      dataTail.clear();
      mChanged.notify_all();
    }
    if (ready > 0 && (fd.revents & POLLIN) != 0) {
      char buffer[512];
      ssize_t n = ::read(mMaster, buffer, sizeof buffer);
      for (ssize_t i = 0; i < n; ++i) {
        char c = buffer[i];
        if (mOnLine && !mEscaped) {
          dataTail += c;
          // Only the last three bytes are kept, so "+++" is spotted however reads split it, e.g.
          // "a+" then "++".
          if (dataTail.size() > 3) {
            dataTail.erase(0, dataTail.size() - 3);
          }
          if (dataTail == "+++") {
            mEscaped = true;  // command mode; the call stays up until ATH
            send("\r\nOK\r\n");
            mChanged.notify_all();
          }
          continue;
        }
        if (c == '\r' || c == '\n') {
          command(input);
          input.clear();
        } else if (input.size() < 256) {
          input += c;
        }
      }
    }
  }
}

std::vector<int> processesMentioning(const std::string& text) {
  std::vector<int> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    // Only numeric /proc entries are processes; entries like "self" are skipped.
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) {
      continue;
    }
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string cmdline = buffer.str();
    // A zombie has an empty command line: it is gone but for its exit status.
    if (!cmdline.empty() && cmdline.find(text) != std::string::npos) {
      // A process that exits between listing and reading gives an empty command line and is not
      // counted.
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

bool noProcessMentions(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!processesMentioning(text).empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zavro::test
