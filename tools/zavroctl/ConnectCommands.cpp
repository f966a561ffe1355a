// zavroctl connect: a headless connect with the connect controller, printing every status change and alert.
//
// Output, one line each, in order:
//   dialing <POP ID> <connection name>     a dial attempt has started (netconfig ran)
//   status idle|connecting|connected|disconnecting
//   speed <speed>                          the modem's negotiated speed (dial-up), just before "status connected"
//   alert <title>: <message>               what the window would have shown
//   error                                  a connection error, or giving up after the last redial
//   interrupted                            SIGINT or SIGTERM: disconnecting before exit
// The status texts a person reads ("Connecting…", "Connected", in the user's language from the Status table)
// go to standard error, one per change, so the lines above stay the same in every language.
// After connecting, when the user's AutoUpdatePhonebook is on, the update runs with the lines of
// `zavroctl update` (a signal during it also cancels it).
// Exit status: 0 when a connection came up (and was ended by a signal or dropped), 1 when none did, 2 for
// a usage error or missing login data.
#include <iostream>
#include <ostream>

#include "Command.h"
#include "HeadlessUpdate.h"
#include "HeadlessView.h"
#include "Interrupts.h"
#include "engine/AdminActions.h"
#include "engine/ConnectController.h"
#include "engine/ConnectNotifications.h"
#include "engine/MasterPhoneBook.h"
#include "phonebook/DialRules.h"
#include "phonebook/PhoneBook.h"
#include "runtime/EventRunLoop.h"
#include "settings/UserPrefs.h"

namespace zavro::ctl {

const char* connectionStatusName(std::int32_t status) {
  switch (status) {
    case kConnectionIdle:
      return "idle";
    case kConnectionConnecting:
      return "connecting";
    case kConnectionConnected:
      return "connected";
    case kConnectionDisconnecting:
      return "disconnecting";
    default:
      return "unknown";
  }
}

namespace {

// Prints instead of drawing; answers every question without asking anyone. Besides the status and alert
// lines: the POP being dialled, the status texts (on their own stream) and the end of a headless run.
class PrintingView final : public HeadlessView {
 public:
  PrintingView(std::ostream& out, std::ostream& texts, RunLoop& loop) : HeadlessView(out, loop), mTexts(texts) {}

  // The window goes back to full size when a connect sequence is over.
  void expandWindow() override { finishIfIdle(); }
  void setConnectName(const std::string& name) override {
    auto pop = mController->handler()->nextConnectPOP();
    mOut << "dialing " << (pop ? std::string(pop->popID()) : std::string()) << ' ' << name << std::endl;
  }
  void setStatus(const std::string& text) override {
    if (text != mLastText) {
      mLastText = text;
      mTexts << text << std::endl;
    }
    printStatusChange();
  }
  // Left with the choice between redial, another POP and cancel: a headless run ends there.
  void setCanRedial(bool enabled) override {
    if (enabled) {
      finishIfIdle();
    }
  }

 private:
  void finishIfIdle() {
    if (mController->status() == kConnectionIdle) {
      mLoop.stop();
    }
  }

  std::ostream& mTexts;
  std::string mLastText;
};

// The smart-redial order of a list: the first POP, then every other POP of the access type's book in the
// same city, from after it to the end and then from the top.
std::vector<POPRef> smartRedialOrder(const PhoneBook& book, const POPRef& first, std::uint32_t access) {
  std::vector<POPRef> order{first};
  auto typed = book.copyAccessType(access);
  const int n = static_cast<int>(typed->count());
  int at = static_cast<int>(typed->indexForID(first->popID()));
  if (at >= n) {
    at = -1;
  }
  for (int k = 1; k <= n; ++k) {
    POPRef pop = typed->pop((at + k + n) % n);
    if (pop && pop != first && pop->popID() != first->popID() && pop->city() == first->city()) {
      order.push_back(pop);
    }
  }
  return order;
}

int runConnect(CommandContext& ctx) {
  const std::string usage = "usage: zavroctl connect [--access MASK] [--smart-redial] [--password-stdin] ID...";
  std::optional<std::uint32_t> access;
  bool smart = false;
  bool passwordFromStdin = false;
  std::vector<std::string> ids;
  for (size_t i = 0; i < ctx.args.size();) {
    if (auto v = optionValue(ctx.args, i, "--access")) {
      if (!*v) {
        return optionError(ctx.err, "connect", "connect: " + v->error().message);
      }
      access = parseMask(**v);
      if (!access) {
        return usageError(ctx.err, "connect: bad access mask '" + **v + "' (decimal or 0x-hex)");
      }
      continue;
    }
    const std::string& arg = ctx.args[i++];
    if (arg == "--smart-redial") {
      smart = true;
    } else if (arg == "--password-stdin") {
      passwordFromStdin = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return optionError(ctx.err, "connect", "connect: unknown option '" + arg + "'");
    } else if (arg.empty() || arg[0] == '-') {
      return usageError(ctx.err, usage);
    } else {
      ids.push_back(arg);
    }
  }
  if (ids.empty()) {
    return usageError(ctx.err, usage);
  }

  auto book = loadMasterPhoneBook(ctx.global.pluginCodes);
  std::vector<POPRef> pops;
  for (const auto& id : ids) {
    POPRef pop = book->popForID(id);
    if (!pop) {
      return usageError(ctx.err, "connect: unknown POP ID '" + id + "'");
    }
    pops.push_back(pop);
  }
  // Without a mask the POPs are dialled as the list of the first one's own access type dials them (the
  // dial plan and `zavroctl args` form the dial string for the same access type).
  const std::uint32_t mask = access.value_or(DialRules::accessOfPOP(pops.front()->accessType()));

  auto user = UserPrefs::userPrefs();
  if (passwordFromStdin) {
    user->setUserName(user->userName(), readPasswordLine(std::cin));
  }
  if (user->userName().empty() || user->domain().empty() || user->password().empty()) {
    ctx.err << "zavroctl: connect: the login is not complete: set the user name and domain (zavroctl prefs set Login "
               "UserName|Domain VALUE) and save the password, or give it with --password-stdin\n";
    return kExitUsage;
  }
  if (smart) {
    user->setSmartRedial(true);  // for this run only: nothing is saved
  }
  smart = user->smartRedial();  // the user's stored choice, as the application reads it

  auto loop = EventRunLoop::create();
  RunLoop::setCurrent(loop);
  int result = 1;
  {
    auto actions = AdminActions::adminActions();  // the SQM record and the administrator's commands
    auto list = std::make_shared<POPSelectionList>(pops, mask);
    if (smart && isDialupAccess(mask)) {
      list->setRedialOrder(smartRedialOrder(*book, pops.front(), mask));
    }
    PrintingView view(ctx.out, ctx.err, *loop);
    ConnectController::Options options;
    options.runLoop = loop;
    ConnectController controller(view, options);
    view.setController(&controller);
    controller.setCurrentHandler(list);
    auto update = std::make_shared<HeadlessUpdate>(ctx.out, loop, ConsoleUpdateStatus::Options{});
    controller.setSelfUpdate(update);

    auto center = NotificationCenter::defaultCenter();
    bool connected = false;
    center->addObserver(
        &view, [&](const Notification&) { ctx.out << "error" << std::endl; }, ZavroErrorNotification, &controller);
    center->addObserver(
        &view,
        [&](const Notification& notification) {
          connected = true;
          if (auto speed = notification.userInfo.string("Baud Rate"); speed && !speed->empty()) {
            ctx.out << "speed " << *speed << std::endl;
          }
        },
        ZavroModemNegotiatedNotification, &controller);

    bool stopping = false;
    InterruptWatch interrupts(*loop, 0.1, [&] {
      if (!stopping) {
        stopping = true;
        ctx.out << "interrupted" << std::endl;
        update->cancel();
        if (controller.shouldTerminate()) {
          loop->stop();
        }
      }
    });

    loop->post([&] {
      controller.connect();
      if (controller.status() == kConnectionIdle && !controller.isWaitingToConnect()) {
        loop->stop();  // nothing was started (netconfig failed)
      }
    });
    loop->run();
    center->removeObserver(&view);
    result = connected ? kExitOK : 1;
  }
  RunLoop::setCurrent(nullptr);
  return result;
}

const CommandRegistrar registrar({
    {"connect", "connect [--access MASK] [--smart-redial] [--password-stdin] ID...", runConnect},
});

}  // namespace

}  // namespace zavro::ctl
