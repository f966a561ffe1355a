// The PPP service's shared parts: pppd's exit meanings, the reading of its output, the choice of backend.
#include "platform/PppService.h"

#include "platform/PppFiles.h"

namespace zavro {

// Statuses 0 to 19 index the table directly; a status above 128 reads as 128 plus a signal number
// (137 gives "pppd was killed by signal 9"); negative statuses and 20 to 128 fall through to
// "unknown exit status N".
std::string pppdExitMeaning(int status) {
  // pppd 2.4.9, EXIT STATUS in pppd(8).
  static const char* const kMeanings[] = {
      "the link ended at the peer's request",                   // 0
      "a fatal error occurred",                                 // 1
      "an error in the options",                                // 2
      "pppd is not set-user-ID root and the user is not root",  // 3
      "the kernel does not support PPP",                        // 4
      "pppd was asked to end by a signal",                      // 5
      "the serial port could not be locked",                    // 6
      "the serial port could not be opened",                    // 7
      "the connect script failed",                              // 8
      "the pty command could not be run",                       // 9
      "the PPP negotiation failed",                             // 10
      "the peer failed to authenticate itself",                 // 11
      "the link was idle",                                      // 12
      "the connect time limit was reached",                     // 13
      "callback was negotiated",                                // 14
      "the peer stopped answering echo requests",               // 15
      "the modem hung up",                                      // 16
      "a serial loopback was detected",                         // 17
      "the init script failed",                                 // 18
      "authentication at the peer failed",                      // 19
  };
  // The bound comes from the array's size, so a meaning added to the table becomes reachable
  // without touching this test; negative statuses never index the table.
  if (status >= 0 && status < static_cast<int>(sizeof kMeanings / sizeof kMeanings[0])) {
    return kMeanings[status];
  }
  // Exactly 128 is not read as a signal and ends as an unknown status.
  if (status > 128) {
    return "pppd was killed by signal " + std::to_string(status - 128);
  }
  return "unknown exit status " + std::to_string(status);
}

// Trailing carriage returns, spaces and tabs are trimmed so lines compare exactly. The first cause
// recorded is kept: no later line overwrites mCause, so the earliest reason survives the hangup
// and termination lines that follow it.
std::optional<int> PppdOutputParser::feed(const std::string& raw) {
  std::string line = raw;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  // chat (with -v -s, its messages on pppd's log) names the abort string that ended the dial.
  if (line.starts_with("Failed (") && line.back() == ')') {
    if (mCause.empty()) {
      // For "Failed (BUSY)", size 13, substr(8, 4) drops the eight characters of "Failed (" and
      // the closing parenthesis, leaving "BUSY".
      mCause = line.substr(8, line.size() - 9);
    }
    return std::nullopt;
  }
  // The alarm is remembered so that a later bare "Failed" can be told apart from one that follows
  // no timeout.
  if (line == "alarm") {
    mAlarm = true;
    return std::nullopt;
  }
  // A bare "Failed" with no "alarm" before it records no cause.
  if (line == "Failed" && mAlarm && mCause.empty()) {
    mCause = "TIMEOUT";
    return std::nullopt;
  }
  // pppd names the device it could not open and why ("Failed to open /dev/ttyS0: Permission denied").
  if (line.find("authentication failed") != std::string::npos || line.starts_with("Failed to open ") ||
      line.starts_with("LCP: timeout sending Config-Requests") || line.starts_with("Serial line is looped back")) {
    if (mCause.empty()) {
      mCause = line;
    }
    return std::nullopt;
  }
  // A hangup both records a cause (when none is set yet) and announces the disconnecting state.
  if (line == "Modem hangup") {
    if (mCause.empty()) {
      mCause = line;
    }
    return kPppStatusDisconnecting;
  }
  // Both spellings are accepted: one and two spaces between "local" and "IP".
  if (line.starts_with("local  IP address") || line.starts_with("local IP address")) {
    return kPppStatusConnected;
  }
  // These announce disconnecting but record no cause, so exitFor falls back to the status meaning
  // unless an earlier line gave one.
  if (line.starts_with("Terminating on signal") || line == "Connection terminated.") {
    return kPppStatusDisconnecting;
  }
  return std::nullopt;
}

// A prefix match: "Failed" alone admits chat's "Failed (BUSY)" as well as pppd's "Failed to open
// ..."; the first matching prefix ends the search.
bool PppdOutputParser::isProgressLine(const std::string& line) {
  static const char* const kPrefixes[] = {
      "Serial connection established",
      "Using interface",
      "Connect: ",
      "PAP authentication",
      "CHAP authentication",
      "local  IP address",
      "local IP address",
      "remote IP address",
      "primary   DNS address",
      "secondary DNS address",
      "Terminating on signal",
      "Connect time",
      "Sent ",
      "Connection terminated",
      "Modem hangup",
      "Hangup",
      "Connect script failed",
      "LCP: ",
      "Serial line is looped back",
      "Failed",
      "This system lacks kernel support",
      "Exit.",
  };
  for (const char* prefix : kPrefixes) {
    if (line.starts_with(prefix)) {
      return true;
    }
  }
  return false;
}

// Status and meaning are always filled in; the cause stays empty for a requested stop. Status 8
// after "Failed (NO CARRIER)" gives cause "NO CARRIER"; status 8 with no such line gives "the
// connect script failed"; status 0 or 5 with no line seen gives "".
PppExit PppdOutputParser::exitFor(int status, bool stopRequested) const {
  PppExit exit;
  exit.status = status;
  exit.meaning = pppdExitMeaning(status);
  if (stopRequested) {
    return exit;  // the link ended because we asked: not a failure of the call
  }
  exit.cause = mCause;
  if (exit.cause.empty() && status != 0 && status != 5) {
    exit.cause = exit.meaning;
  }
  return exit;
}

// Uses the default pppd lookup and stop bound of linuxService.
std::shared_ptr<PppService> PppService::systemService() {
  return linuxService(PppFiles::forCurrentUser().folder());
}

}  // namespace zavro
