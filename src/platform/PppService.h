// The system PPP service: starting and stopping a dial-up link and following its state (pppd, or a script).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Result.h"
#include "runtime/RunLoop.h"

namespace zavro {

// Link states as the service reports them; the numbers are the dial-up connection's status callback values.
constexpr int kPppStatusInvalid = -1;
constexpr int kPppStatusDisconnected = 0;
constexpr int kPppStatusConnecting = 1;
constexpr int kPppStatusConnected = 2;
constexpr int kPppStatusDisconnecting = 3;

// What a start asks of the link beyond what the service was set up with. An absent value keeps the
// configured one.
struct PppStartOptions {
  bool verboseLogging = true;  // pass pppd's progress lines to the owner (never a password)
  std::optional<std::string> authName;
  std::optional<std::string> authPassword;
  std::optional<std::string> remoteAddress;   // the number to dial
  std::optional<std::string> terminalScript;  // a chat script run after CONNECT
};

// How a link ended. pppd's exit statuses are those of pppd 2.4.9 (its manual's EXIT STATUS section).
struct PppExit {
  int status = 0;       // pppd's exit status; 128 + signal when a signal ended it
  std::string meaning;  // the documented meaning of `status`
  // Why the call failed as the modem or pppd put it: "BUSY", "NO CARRIER", "NO DIALTONE", "ERROR",
  // "TIMEOUT" (the modem did not answer), "PAP authentication failed", "Modem hangup", ...; "" when the link
  // ended because it was asked to (or at the peer's request).
  std::string cause;
};

// The meaning of a pppd exit status, e.g. 8 -> "the connect script failed".
std::string pppdExitMeaning(int status);

// One report of a link, delivered on the run loop given when the link was created.
struct PppEvent {
  enum class Kind {
    Status,  // `status` is the new link state
    Line,    // `line` is one progress line of pppd (or of the connect script) in verbose mode
    Exited,  // pppd has ended; `exit` says how. A Status event with kPppStatusDisconnected follows.
  };
  Kind kind = Kind::Status;
  int status = kPppStatusInvalid;
  std::string line;
  PppExit exit;
};

// One dial-up link of a service. Create it with PppService::createConnection(); everything here is called on
// the run loop's thread, and the events arrive there too, in order, until unschedule() or destruction.
// Destroying a link that is still running ends it at once (SIGKILL to pppd and what it started).
class PppConnection {
 public:
  using Callback = std::function<void(const PppEvent&)>;
  virtual ~PppConnection() = default;

  // Starts the link; an error saying why when it cannot be started.
  virtual Result<void> start(const PppStartOptions& options) = 0;
  // Ends the link: reports disconnecting, asks pppd to stop (SIGTERM), and when `force` is set and pppd is
  // still there after the stop bound, kills it and its children (SIGKILL). False when no link is running.
  virtual bool stop(bool force) = 0;
  virtual int status() const = 0;
  // The speed the modem reported with its CONNECT line during this link, once it is known.
  virtual std::optional<std::string> connectSpeed() const = 0;
  // No more events from now on (the link itself goes on until stopped or destroyed).
  virtual void unschedule() = 0;
};

// The dial-up service of this computer. The Linux backend runs pppd on the files netconfig wrote (see
// PppFiles): `pppd file <folder>/options nodetach`, whose connect line runs chat with `-r <report>`, reads
// pppd's output lines as they come on a reader thread that posts them to the link's run loop, and maps them
// onto link states. pppd is found in PATH, else in /usr/sbin and /sbin.
class PppService {
 public:
  virtual ~PppService() = default;

  // The service netconfig set up for this user; nullopt when there is none.
  virtual std::optional<std::string> userPreferredService() = 0;
  // A link for `serviceID` whose events go to `callback` on `loop`; null when it cannot be made.
  virtual std::unique_ptr<PppConnection> createConnection(const std::string& serviceID, std::shared_ptr<RunLoop> loop,
                                                          PppConnection::Callback callback) = 0;

  // The Linux backend over the current user's pppd files.
  static std::shared_ptr<PppService> systemService();
  // The Linux backend over the pppd files in `folder`, running `pppdProgram` ("" = found as above) and
  // killing pppd `stopBoundSeconds` after a forced stop's SIGTERM.
  static std::shared_ptr<PppService> linuxService(const std::string& folder, const std::string& pppdProgram = "",
                                                  double stopBoundSeconds = 5.0);
};

// Reads pppd's (and chat's) output lines into link states and a failure cause; the Linux backend's parser,
// kept apart so it can be checked line by line.
class PppdOutputParser {
 public:
  // The link state a line announces, or nullopt when it announces none.
  std::optional<int> feed(const std::string& raw);
  // The failure cause seen so far ("" when none).
  const std::string& cause() const { return mCause; }
  // pppd's own progress lines and chat's verdict, worth a line in the connection log. The rest of what
  // the connect script prints (what it sends and receives) is left out: a dial string may carry a calling
  // card number and a terminal script may send a password.
  static bool isProgressLine(const std::string& line);
  // The cause for pppd's exit status: the one seen in the lines, else for a failure status its meaning.
  PppExit exitFor(int status, bool stopRequested) const;

 private:
  std::string mCause;
  bool mAlarm = false;
};

// A scripted service for tests: links play a script of timed events instead of dialing, and record what
// they were asked.
class ScriptedPppService final : public PppService {
 public:
  struct Step {
    double delaySeconds = 0;  // after the previous step
    PppEvent event;
  };
  struct Script {
    bool hasService = true;  // false: userPreferredService() answers nullopt
    bool createFails = false;
    bool startFails = false;
    std::vector<Step> onStart;  // played after a successful start()
    std::vector<Step> onStop;   // played after stop(); empty: disconnecting, then disconnected at once
    std::optional<std::string> speed;
    double speedAfterSeconds = 0;  // connectSpeed() answers only this long after start()
  };
  struct Record {
    std::vector<PppStartOptions> starts;
    std::vector<bool> stops;  // the force flag of every stop()
    int unschedules = 0;
  };

  explicit ScriptedPppService(Script script);
  std::optional<std::string> userPreferredService() override;
  std::unique_ptr<PppConnection> createConnection(const std::string& serviceID, std::shared_ptr<RunLoop> loop,
                                                  PppConnection::Callback callback) override;
  // What the links were asked so far (the links run on their loop's thread; read it once they are done).
  Record record() const;

  struct State;

 private:
  Script mScript;
  std::shared_ptr<State> mState;
};

}  // namespace zavro
