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
#include "common/InputFormatters.h"
#include "phonebook/DialRules.h"
#include "settings/FinalSave.h"

namespace {

// Answered before Qt starts, so that they work without a display (packaging checks, scripts, ssh).
bool answeredFromCommandLine(int argc, char** argv, int& status) {
  for (int i = 1; i < argc; ++i) {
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
          "simulated platform services.\n");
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
