// Administrator actions: the action lines, the SQM step of each connection point and running the commands.
#include "engine/AdminActions.h"

#include <algorithm>
#include <cstdlib>

#include "common/StringCase.h"
#include "common/StringTokenizers.h"
#include "engine/ConnectNotifications.h"
#include "engine/DialPlan.h"
#include "engine/SqmAttemptGathering.h"
#include "engine/UserActions.h"
#include "phonebook/POP.h"
#include "platform/Launcher.h"
#include "runtime/LogFile.h"
#include "runtime/PendingStep.h"
#include "runtime/Process.h"
#include "runtime/ProcessWide.h"
#include "runtime/RunLoop.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"
#include "sqm/SqmRecord.h"

namespace zavro {

namespace {

// Decimal, read by strtol: leading digits count and the rest is ignored, so "12x" gives 12, while
// an empty or non-numeric field gives 0.
std::int32_t numberField(const std::string& text) {
  return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// The connect request's recorder the controller sends with every event; empty from other posters, whose
// events then apply no recorded codes.
std::shared_ptr<const SqmRecorder> recorderOf(const Notification& notification) {
  return notification.userInfo.object<SqmRecorder>(ZavroSqmRecorderKey);
}

// The poster's step that waits for the point's actions; empty when the poster goes on regardless.
std::shared_ptr<PendingStep> stepOf(const Notification& notification) {
  return notification.userInfo.object<PendingStep>(ZavroPendingStepKey);
}

void log(const std::string& line) {
  ConnectionLog::connectionLog()->stdLog(line);
}

}  // namespace

// One notification's run of its point's actions. Runs queue in mChains and only the front one
// runs, so actions of a later point never start before those of an earlier one have ended or been
// abandoned.
struct AdminActions::Chain {
  std::int32_t type = 0;
  std::shared_ptr<const SqmRecorder> sqm;
  std::vector<std::shared_ptr<AdminAction>> actions;  // of this point and POP kind, in running order
  size_t next = 0;                                    // the next one to start
  // Called once after the last action and before the hold is released; dropped when the run is
  // abandoned.
  std::function<void()> then;
  // Keeps the poster's step waiting while this run lasts; letting it go lets the poster go on.
  std::unique_ptr<PendingStep::Hold> hold;
  std::shared_ptr<RunLoop> loop;  // of the thread the notification came on
  std::unique_ptr<Process> waiting;
  std::string waitingProgram;
  // Set by startNextChain, so the front run is started only once however often startNextChain is
  // called.
  bool started = false;
};

AdminAction::AdminAction(std::int32_t type, std::int32_t sequence, std::int32_t target, std::string mode,
                         std::string command, std::string description)
    : mType(type),
      mSequence(sequence),
      mTarget(target),
      mMode(std::move(mode)),
      mCommand(std::move(command)),
      mDescription(std::move(description)) {}

std::shared_ptr<AdminAction> AdminAction::adminActionWithType(std::int32_t type, std::int32_t sequence,
                                                              std::int32_t target, const std::string& mode,
                                                              const std::string& command,
                                                              const std::string& description) {
  return std::make_shared<AdminAction>(type, sequence, target, mode, command, description);
}

// Mode "s" in either case makes the chain wait for the program to end before the next action; any
// other mode starts the program and moves on.
bool AdminAction::waits() const {
  return strings::equalsIgnoringCase(mMode, "s");
}

std::pair<std::string, std::vector<std::string>> AdminAction::commandLineWithMacros(const ZavroMacros& macros) const {
  // Split at the first blank: "/usr/bin/tool -v $X" gives program "/usr/bin/tool" and argument
  // text "-v $X"; the two are interpolated separately, so blanks a macro puts into the program
  // stay in the program name. Empty argument text gives no arguments, not one empty argument.
  const size_t blank = mCommand.find(' ');
  const std::string program = blank == std::string::npos ? mCommand : mCommand.substr(0, blank);
  const std::string argumentText = blank == std::string::npos ? std::string() : mCommand.substr(blank + 1);
  std::pair<std::string, std::vector<std::string>> line;
  line.first = macros.interpolate(program);
  const std::string arguments = macros.interpolate(argumentText);
  if (!arguments.empty()) {
    line.second = strings::quotedComponentsSeparatedByString(arguments, " ");
  }
  return line;
}

std::unique_ptr<Process> AdminAction::executeWithMacros(const ZavroMacros& macros) const {
  auto [program, args] = commandLineWithMacros(macros);
  // An empty program after interpolation is not started; it and a failed start are both logged and
  // give null, which runChain passes over.
  std::unique_ptr<Process> process = program.empty() ? nullptr : Process::start(program, args);
  if (!process) {
    log("Unable to start the action program \"" + program + "\"; skipping it.");
  }
  return process;
}

std::shared_ptr<AdminActions> AdminActions::adminActions() {
  // The shared instance is built by this lambda with default sources.
  static ProcessWide<AdminActions> shared([] { return std::make_shared<AdminActions>(); });
  return shared.get();
}

std::vector<std::shared_ptr<AdminAction>> AdminActions::actionsFromLines(
    const std::vector<std::vector<std::string>>& lines) {
  std::vector<std::shared_ptr<AdminAction>> actions;
  for (const auto& fields : lines) {
    // Fields are command, type, sequence, mode, description and target, in that order; a line
    // needs all six.
    if (fields.size() <= 5) {
      continue;  // "Action line has incorrect field count" (a trace only)
    }
    auto action = AdminAction::adminActionWithType(numberField(fields[1]), numberField(fields[2]),
                                                   numberField(fields[5]), fields[3], fields[0], fields[4]);
    // Inserting past every action whose sequence is equal or higher keeps the list in descending
    // sequence, equal ones in line order: sequences 1, 3, 2 end as 3, 2, 1, which is the running
    // order.
    auto at = actions.begin();
    while (at != actions.end() && (*at)->sequence() >= action->sequence()) {
      ++at;
    }
    actions.insert(at, std::move(action));
  }
  return actions;
}

AdminActions::AdminActions(Sources sources) : mSources(std::move(sources)) {
  mCenter = mSources.center ? mSources.center : NotificationCenter::defaultCenter();
  mMacros = ZavroMacros::standardMacros(mSources.macros);
  auto admin = mSources.admin ? mSources.admin : AdminPrefs::adminPrefs();
  mActions = actionsFromLines(admin->getActionArr());

  // Set before observing, so the destructor removes the observer unless applicationWillTerminate
  // already did.
  mObserving = true;
  // A null handler: termination and power-off both end in applicationWillTerminate.
  observe(ZavroApplicationWillTerminateNotification, nullptr);
  observe(ZavroWorkspaceWillPowerOffNotification, nullptr);
  observe(ZavroPreConnectNotification, &AdminActions::preConnect);
  observe(ZavroPreDialNotification, &AdminActions::preDial);
  observe(ZavroPreTunnelNotification, &AdminActions::preTunnel);
  observe(ZavroTunnelNotification, &AdminActions::tunnel);
  observe(ZavroPostConnectNotification, &AdminActions::postConnect);
  observe(ZavroDisconnectNotification, &AdminActions::disconnect);
  observe(ZavroCancelNotification, &AdminActions::cancel);
  observe(ZavroErrorNotification, &AdminActions::error);
  observe(ZavroModemNegotiatedNotification, &AdminActions::modemNegotiated);
}

AdminActions::~AdminActions() {
  if (mObserving) {
    mCenter->removeObserver(this);
  }
  // Abandoning drops the runs' holds, so no poster is left waiting on a destroyed object.
  abandonAll();
}

void AdminActions::observe(const char* name, void (AdminActions::*handler)(const Notification&)) {
  mCenter->addObserver(
      this,
      [this, handler](const Notification& notification) {
        if (handler == nullptr) {
          applicationWillTerminate();
        } else {
          (this->*handler)(notification);
        }
      },
      name, nullptr);
}

void AdminActions::applicationWillTerminate() {
  // "AdminActions applicationWillTerminate" (a trace only)
  if (mObserving) {
    mObserving = false;
    mCenter->removeObserver(this);
  }
  abandonAll();
  // Dropping the macros also stops any run resumed later, since runChain starts actions only while
  // mMacros is set.
  mMacros.reset();
  mActions.clear();
}

void AdminActions::executeActionsOfType(std::int32_t type, std::shared_ptr<const SqmRecorder> sqm,
                                        const std::shared_ptr<PendingStep>& step, std::function<void()> then) {
  auto chain = std::make_shared<Chain>();
  chain->type = type;
  chain->sqm = std::move(sqm);
  chain->then = std::move(then);
  // Chosen now, for the POP kind of this notification's request.
  const std::int32_t bit = mIsCustomerPOP ? 2 : 1;
  // Target is a bit mask: 1 for ordinary POPs and 2 for customer POPs, so a target of 3 runs for
  // both and 0 for neither; the filter keeps the sorted order.
  for (const auto& action : mActions) {
    if (action->type() == type && (action->target() & bit) != 0) {
      chain->actions.push_back(action);
    }
  }
  chain->loop = RunLoop::current();
  // Without a step nothing can abandon this run. The callback given to hold abandons the run only
  // if it is still alive; the weak pointer keeps the hold from keeping its own chain alive.
  if (step) {
    std::weak_ptr<Chain> weak = chain;
    chain->hold = step->hold([this, weak] {
      if (auto abandoned = weak.lock()) {
        abandonChain(abandoned);
      }
    });
  }
  // Queued behind any run still going; it starts at once only when the queue held nothing else.
  mChains.push_back(std::move(chain));
  startNextChain();
}

void AdminActions::startNextChain() {
  if (mChains.empty() || mChains.front()->started) {
    return;
  }
  auto chain = mChains.front();
  chain->started = true;
  if (mMacros) {
    // Time-dependent macros are refreshed from this run's recorder just before its first action.
    mMacros->refreshTemporalMacros(chain->sqm.get());
  }
  runChain(chain);
}

void AdminActions::runChain(const std::shared_ptr<Chain>& chain) {
  while (mMacros && chain->next < chain->actions.size()) {
    // next moves on before the start, so an action whose program fails to start is simply passed
    // over.
    const auto& action = chain->actions[chain->next++];
    std::unique_ptr<Process> process = action->executeWithMacros(*mMacros);
    if (!process) {
      continue;
    }
    if (!action->waits()) {
      // Not waited for: the run loop reaps it when it ends.
      Process::reapWhenDone(std::move(process), *chain->loop);
      continue;
    }
    Process* raw = process.get();
    // The chain owns the waited-for process, so it lives until its exit callback or an abandonment
    // takes it.
    chain->waiting = std::move(process);
    chain->waitingProgram = action->command().substr(0, action->command().find(' '));
    std::weak_ptr<Chain> weak = chain;
    const bool watched = raw->onExit(*chain->loop, [this, weak](int) {
      if (auto going = weak.lock()) {
        // Taken out before resuming, so the next waiting action can be stored; the ended Process
        // is destroyed when the callback returns. A run already dropped makes the weak pointer
        // fail and nothing more happens.
        auto ended = std::move(going->waiting);
        runChain(going);
      }
    });
    if (watched) {
      return;  // goes on from the program's end
    }
    // Only without pidfds (a kernel older than 5.3): nothing could report the end.
    chain->waiting->wait();
    chain->waiting.reset();
  }
  finishChain(chain);
}

void AdminActions::finishChain(const std::shared_ptr<Chain>& chain) {
  // Removed first, so startNextChain at the end looks at the next run.
  mChains.erase(std::remove(mChains.begin(), mChains.end(), chain), mChains.end());
  if (auto then = std::move(chain->then)) {
    // Runs before the release, so postConnect's user actions start before the poster goes on.
    then();
  }
  // The poster goes on now, and may post the next point at once: its actions queue behind any that waited.
  if (auto hold = std::move(chain->hold)) {
    hold->release();
  }
  startNextChain();
}

void AdminActions::abandonChain(const std::shared_ptr<Chain>& chain) {
  mChains.erase(std::remove(mChains.begin(), mChains.end(), chain), mChains.end());
  // An abandoned run never calls then, so postConnect's user actions are skipped; dropping the
  // hold lets the poster go on.
  chain->then = nullptr;
  chain->hold.reset();
  if (chain->waiting) {
    log("No longer waiting for the action program \"" + chain->waitingProgram +
        "\"; it goes on by itself and the actions after it are skipped.");
    Process::reapWhenDone(std::move(chain->waiting), *chain->loop);
  }
  // Ends the run, so an exit callback that still reaches it starts no further action.
  chain->next = chain->actions.size();
  // If the abandoned run was the front one, the next queued run starts; otherwise the front is
  // already started and nothing changes.
  startNextChain();
}

void AdminActions::abandonAll() {
  // The queue is cleared first and nothing restarts it here; waiting programs are handed to their
  // run loops to be reaped.
  const auto chains = mChains;
  mChains.clear();
  for (const auto& chain : chains) {
    if (chain->waiting) {
      Process::reapWhenDone(std::move(chain->waiting), *chain->loop);
    }
    chain->next = chain->actions.size();
    chain->then = nullptr;
    // Its hold goes with it: a poster still waiting goes on.
  }
}

void AdminActions::preConnect(const Notification& notification) {
  const auto sqm = recorderOf(notification);
  // The controller hands on its plan of the first dial; a poster without one gets the plan made from the
  // POP, the access type and the dial string it gave.
  std::shared_ptr<const DialPlan> plan = notification.userInfo.object<const DialPlan>("dialPlan");
  // A missing access type counts as 0.
  const auto accessType = static_cast<std::uint32_t>(notification.userInfo.integer("accessType").value_or(0));
  if (!plan) {
    auto pop = notification.userInfo.object<POP>("pop");
    const ZavroMacros::Sources& from = mSources.macros;
    plan = std::make_shared<const DialPlan>(
        makeDialPlan(DialTarget{pop, accessType, {}, notification.userInfo.string("dialString")},
                     POPConnection::Sources{from.user, from.admin, from.rules, nullptr, nullptr}));
  }
  // A plan without a POP counts as an ordinary POP; the choice holds for every later point until
  // the next pre-connect.
  mIsCustomerPOP = plan->pop && plan->pop->isCustomerPOP();
  if (mMacros) {
    mMacros->refreshStandardMacrosWithPlan(plan.get());
  }
  // The record of the request before is exported with what its recorder holds: a code it recorded after
  // its last event still reaches its line.
  auto record =
      SqmRecord::newRecordWithAttempt(sqmAttemptWithPlan(*plan), accessType, plan->dialString, mAttemptSqm.get());
  // Replaced only after the previous request's record was made from it.
  mAttemptSqm = sqm;
  record->preConnect();
  executeActionsOfType(kActionPreConnect, sqm, stepOf(notification));
}

void AdminActions::preDial(const Notification& notification) {
  const auto sqm = recorderOf(notification);
  // The point is marked in the request's shared record before its actions start; the other points
  // below follow the same order.
  SqmRecord::sharedRecord(sqm.get())->preDial();
  executeActionsOfType(kActionPreDial, sqm, stepOf(notification));
}

void AdminActions::preTunnel(const Notification& notification) {
  const auto sqm = recorderOf(notification);
  SqmRecord::sharedRecord(sqm.get())->preTunnel();
  executeActionsOfType(kActionPreTunnel, sqm, stepOf(notification));
}

void AdminActions::tunnel(const Notification& notification) {
  const auto sqm = recorderOf(notification);
  SqmRecord::sharedRecord(sqm.get())->tunnel();
  executeActionsOfType(kActionTunnel, sqm, stepOf(notification));
}

void AdminActions::postConnect(const Notification& notification) {
  const auto sqm = recorderOf(notification);
  SqmRecord::sharedRecord(sqm.get())->postConnect();
  // The user's own actions and browser start run only after all post-connect actions have ended,
  // and not at all if the run is abandoned.
  executeActionsOfType(kActionPostConnect, sqm, stepOf(notification), [this] {
    auto user = mSources.user ? mSources.user : UserPrefs::userPrefs();
    auto launcher = mSources.launcher ? mSources.launcher : Launcher::systemLauncher();
    UserActions::userActionsWithArray(user->actions())->execute(*launcher, user->startBrowser());
  });
}

void AdminActions::disconnect(const Notification& notification) {
  const auto sqm = recorderOf(notification);
  SqmRecord::sharedRecord(sqm.get())->disconnect();
  executeActionsOfType(kActionDisconnect, sqm, stepOf(notification));
}

void AdminActions::cancel(const Notification& notification) {
  const auto sqm = recorderOf(notification);
  SqmRecord::sharedRecord(sqm.get())->cancel();
  executeActionsOfType(kActionCancel, sqm, stepOf(notification));
}

void AdminActions::error(const Notification& notification) {
  const auto sqm = recorderOf(notification);
  SqmRecord::sharedRecord(sqm.get())->error();
  executeActionsOfType(kActionError, sqm, stepOf(notification));
}

void AdminActions::modemNegotiated(const Notification& notification) {
  const auto sqm = recorderOf(notification);
  auto record = SqmRecord::sharedRecord(sqm.get());
  // The baud rate is set only when the notification carries a non-empty one.
  if (auto baud = notification.userInfo.string("Baud Rate"); baud && !baud->empty()) {
    record->setBaudRate(*baud);
  }
  record->modemNegotiated();
  executeActionsOfType(kActionModemNegotiated, sqm, stepOf(notification));
}

}  // namespace zavro
