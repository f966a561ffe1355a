// The ZavroConnect application: the Qt event loop as the main run loop, one instance per user, the main window.
#include <QApplication>
#include <QIcon>
#include <cstdlib>

#include "app/InstalledUpdater.h"
#include "app/MainWindow.h"
#include "app/QtRunLoop.h"
#include "app/SingleInstance.h"
#include "common/InputFormatters.h"
#include "phonebook/DialRules.h"
#include "settings/FinalSave.h"

int main(int argc, char** argv) {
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
    // A demo or a test points the application at netconfig in its recording mode.
    if (const char* netconfig = std::getenv("ZAVRO_NETCONFIG"); netconfig != nullptr && *netconfig != '\0') {
      options.controller.netconfigPath = netconfig;
    }
    options.makeUpdater = [loop](zavro::UpdaterStatusProtocol& window) -> std::shared_ptr<zavro::UpdateControl> {
      return zavro::makeInstalledUpdater(loop, &window);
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
  zavro::DialRules::applicationWillTerminate();
  zavro::RunLoop::setCurrent(nullptr);
  return status;
}
