// A connect controller on the test thread's run loop, with a recording view, scripted connections and a
// simulated netconfig.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ConnectController.h"
#include "engine/ConnectNotifications.h"
#include "phonebook/PhoneBook.h"
#include "platform/ScriptedReachability.h"
#include "runtime/EventRunLoop.h"
#include "runtime/LogFile.h"
#include "settings/UserPrefs.h"
#include "sqm/SqmRecord.h"
#include "support/SimulatedNetconfig.h"
#include "support/TestEnvironment.h"

namespace zavro::test {

// Everything the controller did to the window, in order: "collapse", "expand", "button Connect",
// "enabled 1", "status Connecting…", "redial 1", "alert <title>", "login", "terminate", ...
class RecordingView final : public ConnectView {
 public:
  // Each entry is appended by add() before onEvent sees it; has() matches an entry exactly, and
  // last() matches by prefix.
  std::vector<std::string> events;
  std::vector<Alert> alerts;
  // The button passed to every answered alert, captured when the alert runs, so changing it later
  // only affects alerts shown afterwards, even those whose answers are still held.
  AlertButton answer = AlertButton::Default;
  bool loginAnswer = true;
  std::function<void(const std::string&)> onEvent;
  // Called before the login answer is captured or queued, so a test can change loginAnswer or
  // holdAnswers inside it and affect this very prompt.
  std::function<void()> onLogin;
  bool small = false;
  // These flags mirror the latest setter call. Of them, only buttonEnabled also leaves an entry in
  // events.
  bool canRedial = false, canDialAnother = false, canCancel = false, buttonEnabled = true;
  int terminated = 0;

  void collapseWindow() override {
    small = true;
    add("collapse");
  }
  void expandWindow() override {
    small = false;
    add("expand");
  }
  void setConnectButtonTitle(const std::string& title) override { add("button " + title); }
  void setConnectButtonEnabled(bool enabled) override {
    buttonEnabled = enabled;
    add(std::string("enabled ") + (enabled ? "1" : "0"));
  }
  void setConnectName(const std::string& name) override { add("name " + name); }
  void setStatus(const std::string& text) override { add("status " + text); }
  // Connect-time updates are ignored: they leave no event, so tests cannot see the timer ticking.
  void setConnectTime(std::uint32_t, bool) override {}
  void setCanRedial(bool on) override { canRedial = on; }
  void setCanDialAnother(bool on) override { canDialAnother = on; }
  void setCanCancel(bool on) override { canCancel = on; }
  void setCancelButtonTitle(const std::string& title) override { add("cancel " + title); }
  // Answers at once unless `holdAnswers`: then the answer waits in `pendingAnswers` for the test.
  bool holdAnswers = false;
  std::vector<std::function<void()>> pendingAnswers;

  // Every alert is recorded in both alerts and events before any answer is given. An alert with an
  // empty callback is only recorded.
  void runAlert(const Alert& alert, AlertAnswer answered) override {
    alerts.push_back(alert);
    add("alert " + alert.title);
    if (answered) {
      answerWith([answered, button = answer] { answered(button); });
    }
  }
  void loginPrompt(std::function<void(bool)> answered) override {
    add("login");
    if (onLogin) {
      onLogin();
    }
    answerWith([answered, stored = loginAnswer] { answered(stored); });
  }
  void answerPending() {
    // The queue is moved out before running, so any answers held while these run go to the fresh
    // queue and wait for the next call instead of growing the vector being iterated. The clear()
    // leaves the moved-from member in a known empty state.
    auto answers = std::move(pendingAnswers);
    pendingAnswers.clear();
    for (auto& a : answers) {
      a();
    }
  }
  void terminateApplication() override {
    ++terminated;
    add("terminate");
  }

  // With holdAnswers off, the callback runs inside runAlert or loginPrompt itself, that is, inside
  // the controller's own call.
  void answerWith(std::function<void()> a) {
    if (holdAnswers) {
      pendingAnswers.push_back(std::move(a));
    } else {
      a();
    }
  }

  bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
  // Searches newest first and returns the whole event, or an empty string when none matches. For
  // example, last("status ") after "status Dialing" and "status Connecting…" gives "status
  // Connecting…".
  std::string last(const std::string& prefix) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->rfind(prefix, 0) == 0) {
        return *it;
      }
    }
    return {};
  }

 private:
  void add(std::string event) {
    events.push_back(event);
    if (onEvent) {
      onEvent(events.back());
    }
  }
};

// Settings of a test, set directly.
struct TestPreferences final : ConnectPreferences {
  // These defaults are what the controller sees. SetUp raises redials to 2 for every test.
  std::string user = "jo", dom = "corp", pass = "secret";
  std::int32_t timeout = 0, redials = 0;
  bool smart = false, update = false, keep = false;
  std::string userName() const override { return user; }
  std::string domain() const override { return dom; }
  std::string password() const override { return pass; }
  std::int32_t dialTimeout() const override { return timeout; }
  std::int32_t redialAttempts() const override { return redials; }
  bool smartRedial() const override { return smart; }
  bool updatePhonebook() const override { return update; }
  bool keepZavroLocation() const override { return keep; }
};

// What one scripted connection does: fail (connecting, then idle), fail with an error code, connect (with a
// speed), drop (connect, then idle on its own), or hang in connecting until told to disconnect.
struct Behaviour {
  enum Kind { Fail, Error, Connect, Drop, Hang };
  // The defaults describe a plain failure with error 0 and no speed, which is also what a fresh
  // Script hands out.
  Behaviour(Kind k = Fail, std::int32_t e = 0, std::string s = "") : kind(k), error(e), speed(std::move(s)) {}
  Kind kind;
  std::int32_t error;
  std::string speed;
};

// The behaviours of the attempts in order (the last repeats) and what each connection was asked to do.
struct Script {
  std::mutex mutex;
  std::deque<Behaviour> plan;
  // Returned again once plan is empty, so the last planned behaviour repeats. With plan {Connect,
  // Fail}, connections get Connect, Fail, Fail, and so on; with an empty plan every connection
  // fails.
  Behaviour lastBehaviour;
  std::vector<std::string> connectedPOPs;  // the POP IDs of connect(), one per attempt
  // One argument list per doConnect call, pushed together with connectedPOPs under the same lock.
  std::vector<std::vector<std::string>> netconfigArgs;
  std::atomic<int> made{0};  // read by the tests while connections are made

  // Called once per constructed connection, from its constructor, so made counts connections
  // created, not dials begun.
  Behaviour next() {
    std::lock_guard lock(mutex);
    ++made;
    if (!plan.empty()) {
      lastBehaviour = plan.front();
      plan.pop_front();
    }
    return lastBehaviour;
  }
  // Returns a copy taken under the lock, so the caller can read it while connections keep
  // appending.
  std::vector<std::string> pops() {
    std::lock_guard lock(mutex);
    return connectedPOPs;
  }
};

// Takes its behaviour from the shared Script when constructed. doConnect records the POP and
// netconfig arguments, goes to connecting at once, and then plays the outcome through 0.05 s
// timers on the connection's run loop.
class ScriptedConnection final : public Connection {
 public:
  // mBehaviour can read mScript here only because mScript is declared first and is therefore
  // initialised first.
  ScriptedConnection(const ConnectionSettings& settings, std::shared_ptr<Script> script)
      : Connection(settings), mScript(std::move(script)), mBehaviour(mScript->next()) {}

  // Every connection made by this factory consumes the same Script. SetUp installs it for both
  // dialup and broadband, so both kinds share one plan and one count.
  static ConnectionKinds::Factory factory(std::shared_ptr<Script> script) {
    return [script](const ConnectionSettings& s) { return std::make_shared<ScriptedConnection>(s, script); };
  }

  // Cancels the pending step so no scheduled status change arrives after termination.
  void terminate() override {
    if (mTimer) {
      mTimer->invalidate();
      mTimer.reset();
    }
    Connection::terminate();
  }

 protected:
  void doConnect() override {
    {
      std::lock_guard lock(mScript->mutex);
      mScript->connectedPOPs.push_back(pop().popID);
      mScript->netconfigArgs.push_back(netconfigArgs());
    }
    setStatus(kConnectionConnecting);
    switch (mBehaviour.kind) {
      case Behaviour::Fail:
        later([this] { setStatus(kConnectionIdle); });
        break;
      case Behaviour::Error:
        later([this] {
          // An authentication error is reported after a connected status. Every other error code
          // is set without one.
          if (mBehaviour.error == kConnectionAuthenticatedErr) {
            setStatus(kConnectionConnected);
          }
          setError(mBehaviour.error);
        });
        break;
      case Behaviour::Connect:
      case Behaviour::Drop:
        later([this] {
          // The speed is stored before the status changes, so anything reacting to connected can
          // already read it.
          infoDict().setString("ConnectionSpeed", mBehaviour.speed);
          setStatus(kConnectionConnected);
          // A drop schedules a second step, going idle 0.05 s after connecting.
          if (mBehaviour.kind == Behaviour::Drop) {
            later([this] { setStatus(kConnectionIdle); });
          }
        });
        break;
      // Stays connecting with no timer until doDisconnect moves it on.
      case Behaviour::Hang:
        break;
    }
  }
  void doDisconnect() override {
    // A repeated disconnect returns early, so only one idle step is ever scheduled.
    if (status() == kConnectionIdle || status() == kConnectionDisconnecting) {
      return;
    }
    setStatus(kConnectionDisconnecting);
    later([this] { setStatus(kConnectionIdle); });
  }

 private:
  // mTimer keeps only the latest timer, so a second scheduled step replaces the first and
  // terminate() cancels just that one. The weak pointer makes a step do nothing if the connection
  // has been destroyed by the time it fires.
  void later(std::function<void()> step) {
    std::weak_ptr<Connection> weak = weak_from_this();
    // The arguments mean a single 0.05 s shot, where runUntil's `true` makes its check repeat.
    mTimer = runLoop()->scheduleTimer(0.05, false, [weak, step](Timer&) {
      if (auto self = weak.lock()) {
        step();
      }
    });
  }

  std::shared_ptr<Script> mScript;
  Behaviour mBehaviour;
  std::shared_ptr<Timer> mTimer;
};

// The demo configuration, a simulated netconfig in the installation's SharedSupport folder, the login in the
// preferences, and a controller on this thread's loop with short pauses.
class ControllerTest : public ::testing::Test {
 protected:
  static constexpr const char* kModemA = "100101";  // San Francisco, modem
  static constexpr const char* kModemB = "100102";  // Los Angeles, modem
  static constexpr const char* kModemC = "100103";  // San Diego, modem
  // The wireless IDs are used with kAccessWireless, which the broadband factory serves.
  static constexpr const char* kWirelessA = "200101";
  static constexpr const char* kWirelessB = "200102";

  // The netconfig script is written with no statuses before any test changes it. The loop is made
  // current before any controller exists. A fresh Script per test means made and the recorded POPs
  // start empty.
  void SetUp() override {
    ::setenv("ZAVRO_PLATFORM", "sim", 1);
    env.useDemoConfiguration();
    setNetconfigStatus("");
    UserPrefs::userPrefs()->setUserName("jo", "secret");
    UserPrefs::userPrefs()->setDomain("corp");
    book->load({});
    RunLoop::setCurrent(loop);
    prefs->redials = 2;
    script = std::make_shared<Script>();
    kinds.dialup = ScriptedConnection::factory(script);
    kinds.broadband = ScriptedConnection::factory(script);
    // Records each notification delivered to this observer, in arrival order, for names() and
    // count().
    center->addObserver(
        this, [this](const Notification& n) { notifications.push_back(n); }, "", nullptr);
  }

  void TearDown() override {
    // The controller is destroyed while its run loop is still current.
    controller.reset();
    RunLoop::setCurrent(nullptr);
  }

  // Writes the netconfig stand-in: the staged tool in its recording mode, answering `statuses`.
  // `seconds` > 0 makes every run take that long first.
  void setNetconfigStatus(const std::string& statuses, double seconds = 0) {
    const std::string path = env.env().sharedSupportDir() + "/netconfig";
    // std::to_string prints six decimals, so seconds = 1.5 gives "sleep 1.500000".
    const std::string wait = seconds > 0 ? "sleep " + std::to_string(seconds) + "\n" : std::string();
    // The generated script exports the statuses, then execs the netconfig program with --simulate
    // and the record file, passing its own arguments through. The statuses go inside single
    // quotes, so they must not contain one.
    env.root().write("install/SharedSupport/netconfig", "#!/bin/sh\n" + wait + "ZAVRO_NETCONFIG_STATUS='" + statuses +
                                                            "'\nexport ZAVRO_NETCONFIG_STATUS\nexec '" +
                                                            netconfigProgram() + "' --simulate '" + netconfigRecord() +
                                                            "' \"$@\"\n");
    ::chmod(path.c_str(), 0755);
  }
  // Every run of the script appends to this one record, which netconfigRuns() and dialRuns() read
  // back.
  std::string netconfigRecord() const { return env.root().file("netconfig-runs"); }
  std::vector<SimulatedNetconfigRun> netconfigRuns() const { return readSimulatedNetconfigRuns(netconfigRecord()); }
  // The runs that configured a dial (not the restores).
  std::vector<SimulatedNetconfigRun> dialRuns() const {
    // Keeps runs with no arguments and runs whose first argument is not -restore-previous, in
    // recorded order.
    std::vector<SimulatedNetconfigRun> out;
    for (auto& run : netconfigRuns()) {
      if (run.args.empty() || run.args[0] != "-restore-previous") {
        out.push_back(run);
      }
    }
    return out;
  }

  POPRef pop(const char* id) const { return book->popForID(id); }
  // What the current connect request has recorded for its SQM record.
  int sqmError() const { return controller->sqmRecorder()->error(); }
  int sqmDisconnectCode() const { return controller->sqmRecorder()->disconnectCode(); }

  // Builds the selection list in the order of `ids`. It reads the fixture's pause, retry and
  // timeout fields now, so a test must set them before calling. A second call replaces and
  // destroys the earlier controller, which any reference returned earlier still names.
  ConnectController& make(std::vector<const char*> ids, std::uint32_t access) {
    std::vector<POPRef> pops;
    for (auto id : ids) {
      pops.push_back(pop(id));
    }
    list = std::make_shared<POPSelectionList>(pops, access);
    ConnectController::Options options;
    options.runLoop = loop;
    options.center = center;
    options.preferences = prefs;
    options.kinds = kinds;
    // Each controller gets its own ScriptedReachability.
    options.connectionSettings.reachability = std::make_shared<ScriptedReachability>();
    options.netconfigBusyPause = busyPause;
    options.dialupPause = dialupPause;
    options.redialPause = redialPause;
    options.connectionTimerInterval = 0.05;
    options.dialTimeout = dialTimeout;
    options.netconfigBusyRetries = busyRetries;
    // Every controller shares the one view, so its events and alerts accumulate across make()
    // calls.
    controller = std::make_unique<ConnectController>(view, options);
    controller->setCurrentHandler(list);
    return *controller;
  }

  // Runs the loop until `done` holds (checked every 20 ms) or the limit passes.
  bool runUntil(const std::function<bool()>& done, double limit_s = 30) {
    // The check captures `done` by reference, so it is invalidated before returning.
    auto check = loop->scheduleTimer(0.02, true, [&](Timer&) {
      if (done()) {
        loop->stop();
      }
    });
    // Returns when the check stops the loop or the limit passes. The result is done() evaluated
    // afresh, not how the loop ended.
    loop->runFor(limit_s);
    check->invalidate();
    return done();
  }
  // Idle again with nothing more to come: the window is full size or the user has the choice.
  bool runToRest(double limit_s = 30) {
    return runUntil(
        [&] {
          // Resting means idle, not between steps, and either not waiting to connect, or the last
          // view event is "expand", or the view offers a redial.
          return controller->status() == kConnectionIdle && !controller->isBetweenSteps() &&
                 (!controller->isWaitingToConnect() || (!view.events.empty() && view.events.back() == "expand") ||
                  view.canRedial);
        },
        limit_s);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& n : notifications) {
      out.push_back(n.name);
    }
    return out;
  }
  // Adds the bool comparison as 0 or 1.
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& x : notifications) {
      n += x.name == name;
    }
    return n;
  }
  // The connection-log messages (timestamps removed) that are in `wanted`, in order.
  std::vector<std::string> logLines(const std::vector<std::string>& wanted = {}) const {
    std::vector<std::string> out;
    // A missing log reads as empty text and yields no lines.
    auto text = ConnectionLog::connectionLog()->getLogContents().value_or("");
    size_t start = 0;
    // Splits on newlines. A final line without one is kept, and a trailing newline adds no empty
    // line.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end == std::string::npos ? text.size() : end + 1;
      // Only lines starting with '[' and longer than 22 characters lose their first 22. Shorter
      // lines are compared whole.
      if (line.size() > 22 && line[0] == '[') {
        line = line.substr(22);
      }
      if (wanted.empty() || std::find(wanted.begin(), wanted.end(), line) != wanted.end()) {
        out.push_back(line);
      }
    }
    return out;
  }

  TestEnvironment env;
  std::shared_ptr<PhoneBook> book = PhoneBook::create();
  std::shared_ptr<EventRunLoop> loop = EventRunLoop::create();
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
  std::shared_ptr<TestPreferences> prefs = std::make_shared<TestPreferences>();
  std::shared_ptr<Script> script;
  ConnectionKinds kinds;
  // Left empty unless a test sets it, so make() passes no dial timeout.
  std::optional<double> dialTimeout;
  int busyRetries = 10;
  // Pauses of 20 ms between controller steps, used by make().
  double busyPause = 0.02, dialupPause = 0.02, redialPause = 0.02;
  RecordingView view;
  std::shared_ptr<POPSelectionList> list;
  std::unique_ptr<ConnectController> controller;
  std::vector<Notification> notifications;
};

}  // namespace zavro::test
