// zavroctl watch: auto-login at known hotspots without the window, one line per event, until Ctrl-C.
//
// Output, one line each:
//   joined <SSID>                 the desktop joined a network (a wired one by its profile name)
//   portal                        its connectivity is portal or limited (or the probe page was intercepted)
//   login <POP ID> result <N>     a login at that POP ended with connection error N (0 and 5: logged in)
//   notify <text>                 what the notification area would show ("Logged in at <site>" or why not)
//   ask <question>                "Log in at <site>?": answered yes with --yes, else no (nothing is sent)
// --password-stdin takes the password from the first line of standard input for this run (nothing saved).
//   status idle|connecting|connected|disconnecting, alert <title>: <message>   as zavroctl connect prints
//   watching                      the first state has been read: every change after it is followed
//   interrupted                   SIGINT or SIGTERM: a session that is up is logged out before exit
// Exit status: 0 after Ctrl-C (or SIGTERM), 1 when NetworkManager's bus cannot be reached, 2 for a usage
// error.
#include <iostream>
#include <ostream>

#include "Command.h"
#include "HeadlessView.h"
#include "Interrupts.h"
#include "engine/AdminActions.h"
#include "engine/ConnectController.h"
#include "engine/HotspotLogin.h"
#include "engine/MasterPhoneBook.h"
#include "platform/NetworkWatcher.h"
#include "runtime/EventRunLoop.h"
#include "settings/UserPrefs.h"

namespace zavro::ctl {

namespace {

// The controller's view and the hotspot user in one: prints, and answers questions as told.
class WatchView final : public HeadlessView, public HotspotUser {
 public:
  WatchView(std::ostream& out, RunLoop& loop, bool yes) : HeadlessView(out, loop), mYes(yes) {}

  void notify(const std::string& text) override { mOut << "notify " << text << std::endl; }
  void ask(const std::string& question, std::function<void(bool)> answer) override {
    mOut << "ask " << question << std::endl;
    answer(mYes);
  }
  void event(const std::string& line) override { mOut << line << std::endl; }

 private:
  bool mYes;
};

int runWatch(CommandContext& ctx) {
  bool yes = false;
  bool passwordFromStdin = false;
  for (const auto& arg : ctx.args) {
    if (arg == "--yes") {
      yes = true;
    } else if (arg == "--password-stdin") {
      passwordFromStdin = true;
    } else {
      return optionError(ctx.err, "watch",
                         "watch: unknown argument '" + arg + "' (usage: zavroctl watch [--yes] [--password-stdin])");
    }
  }
  if (passwordFromStdin) {
    // For this run only: nothing is saved.
    auto user = UserPrefs::userPrefs();
    user->setUserName(user->userName(), readPasswordLine(std::cin));
  }
  auto loop = EventRunLoop::create();
  RunLoop::setCurrent(loop);
  int result = kExitOK;
  {
    auto book = loadMasterPhoneBook(ctx.global.pluginCodes);
    auto actions = AdminActions::adminActions();  // the SQM record and the administrator's commands
    WatchView view(ctx.out, *loop, yes);
    ConnectController::Options options;
    options.runLoop = loop;
    ConnectController controller(view, options);
    view.setController(&controller);

    HotspotLogin::Options hotspot;
    hotspot.runLoop = loop;
    hotspot.book = book;
    hotspot.settings = HotspotSettings::fromSettings();
    hotspot.user = &view;
    hotspot.login = HotspotLogin::loginThrough(controller);
    hotspot.busy = HotspotLogin::busyOf(controller);
    HotspotLogin login(hotspot);

    auto watcher = NetworkWatcher::networkManager(loop);
    if (!watcher) {
      ctx.err << "zavroctl: watch: " << watcher.error().message << "\n";
      RunLoop::setCurrent(nullptr);
      return 1;
    }
    bool started = false;
    (*watcher)->setListener([&](const NetworkState& state) {
      if (!started) {
        started = true;  // from here on every change of the desktop's network is heard
        ctx.out << "watching" << std::endl;
      }
      login.update(state);
    });

    bool stopping = false;
    InterruptWatch interrupts(*loop, 0.1, [&] {
      if (!stopping) {
        stopping = true;
        ctx.out << "interrupted" << std::endl;
        if (controller.shouldTerminate()) {
          loop->stop();
        }
      }
    });
    loop->run();
  }
  RunLoop::setCurrent(nullptr);
  return result;
}

const CommandRegistrar registrar({
    {"watch", "watch [--yes] [--password-stdin]", runWatch},
});

}  // namespace

}  // namespace zavro::ctl
