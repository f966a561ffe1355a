// The ZavroConnect application: the Qt event loop as the main run loop, one instance per user, the main window.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/InstalledUpdater.h"
#include "app/MainWindow.h"
#include "app/QtRunLoop.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "common/InputFormatters.h"
#include "phonebook/DialRules.h"
#include "runtime/Environment.h"
#include "settings/FinalSave.h"

namespace {

// The options Qt takes for itself (QGuiApplication, QApplication and the xcb platform), with one dash or
// two; those marked take a value, as the next argument or after '='.
struct QtOption {
  const char* name;
  bool value;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"session", true},       {"display", true},
    {"geometry", true},      {"style", true},
    {"stylesheet", true},    {"name", true},
    {"title", true},         {"visual", true},
    {"reverse", false},      {"widgetcount", false},
    {"nograb", false},       {"dograb", false},
    {"sync", false},         {"testability", false},
};

// The Qt option `arg` is, with whether it takes the next argument; null for anything else.
const QtOption* qtOption(const char* arg) {
  const char* name = arg + (arg[1] == '-' ? 2 : 1);
  const char* equals = std::strchr(name, '=');
  const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - name) : std::strlen(name);
  for (const QtOption& option : kQtOptions) {
    if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0 &&
        (equals == nullptr || option.value)) {
      return &option;
    }
  }
  return nullptr;
}

// Answered before Qt starts, so that they work without a display (packaging checks, scripts, ssh). An
// option neither this program nor Qt has is named on standard error, and the program does not start.
bool answeredFromCommandLine(int argc, char** argv, int& status) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0' && std::strcmp(argv[i], "--version") != 0 &&
        std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "-h") != 0) {
      const QtOption* option = qtOption(argv[i]);
      if (option == nullptr) {
        std::fprintf(stderr, "ZavroConnect: unknown option %s\nTry 'ZavroConnect --help' for more information.\n",
                     argv[i]);
        status = 2;
        return true;
      }
      if (option->value && std::strchr(argv[i], '=') == nullptr) {
        ++i;  // its value, whatever it looks like
      }
      continue;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("ZavroConnect %s\n", ZAVRO_VERSION);
      status = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "usage: ZavroConnect [--version | --help] [Qt options]\n"
          "Opens the ZavroConnect window; a second start raises the window of the first.\n"
          "Environment: ZAVRO_NETCONFIG names a netconfig to run instead of the installed one\n"
          "(the demo points it at one that only records), ZAVRO_PLATFORM=sim selects the\n"
          "simulated platform services. The language follows LANGUAGE, then LC_ALL,\n"
          "LC_MESSAGES or LANG; ZAVRO_LANGUAGE=de (fr, es, ja, en) forces one.\n"
          "Exit status: 0, or 2 for an option neither it nor Qt has.\n");
      status = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = 0; answeredFromCommandLine(argc, argv, status)) {
    return status;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("ZavroConnect");
  QApplication::setOrganizationName("Zavro");
  QApplication::setApplicationVersion(ZAVRO_VERSION);
  QApplication::setDesktopFileName("com.zavro.ZavroConnect");
  QApplication::setWindowIcon(QIcon::fromTheme("com.zavro.ZavroConnect"));
  // The same language list the engine's string tables follow, so window and engine texts agree.
  zavro::installTranslations(app, zavro::Environment::current()->languages());

  zavro::SingleInstance instance(zavro::SingleInstance::defaultName());
  if (instance.handOverToRunningInstance()) {
    return 0;
  }

  auto loop = std::make_shared<zavro::QtRunLoop>();
  zavro::RunLoop::setCurrent(loop);
  zavro::setFormatterBeep([] { QApplication::beep(); });

  zavro::FinalSaveGuard finalSave;
  int status = 0;
  {
    zavro::MainWindowController::Options options;
    options.controller.runLoop = loop;
    options.hotspotLogin = true;
    // A demo or a test points the application at netconfig in its recording mode.
    if (const char* netconfig = std::getenv("ZAVRO_NETCONFIG"); netconfig != nullptr && *netconfig != '\0') {
      options.controller.netconfigPath = netconfig;
    }
    options.makeUpdater = [loop](zavro::UpdaterStatusProtocol& window) -> std::shared_ptr<zavro::UpdateControl> {
      return zavro::makeWindowUpdater(loop, window);
    };
    zavro::MainWindowController window(std::move(options));
    instance.listen([&window] {
      window.showNormal();
      window.raise();
      window.activateWindow();
    });
    window.show();
    status = QApplication::exec();
  }
  // The window has gone at once; an update install it left running finishes before the process ends.
  zavro::Updater::waitForRetiredUpdaters();
  zavro::DialRules::applicationWillTerminate();
  zavro::RunLoop::setCurrent(nullptr);
  return status;
}
