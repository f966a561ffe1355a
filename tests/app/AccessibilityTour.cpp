// Shows the main window's states one after the other for a screen reader's view of them (the accessibility
// tree test reads them over AT-SPI): on the demo configuration with a simulated netconfig and link. Usage:
// zavro_accessibility_tour STAGE_DIR, then one command a line on standard input:
//   main | prefs | login | status   show that state, its first control focused
//   tab                             press Tab in the focused window
//   quit
// Each command is answered "ready" on standard output once done. Standard input is read through the run loop.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <string>

#include "TourWindow.h"
#include "app/MainWindow.h"
#include "app/PopListView.h"
#include "app/PreferencesWindow.h"
#include "app/QtRunLoop.h"
#include "app/Sheets.h"
#include "runtime/Environment.h"
#include "settings/UserPrefs.h"

namespace {

using namespace zavro;

// Standard output is flushed at once because, when it is a pipe, it is block-buffered, and the
// reader would otherwise wait for a "ready" that sits in the buffer.
void answer(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

// Sets the picker's text directly and emits `editingFinished` as if the user had left the field,
// so the picker's own handler runs without any keystrokes.
void choose(PopListView* list, const char* picker, const QString& name) {
  auto* box = list->findChild<QComboBox*>(picker);
  box->lineEdit()->setText(name);
  emit box->lineEdit()->editingFinished();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s STAGE_DIR\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("ZavroConnect");
  // The staging directory becomes the installation directory before the window or its options read
  // the environment.
  Environment::install(Environment::fromProcess().setInstallDir(argv[1]));

  auto loop = std::make_shared<QtRunLoop>();
  // The run loop stays current while the window block runs and is cleared only after the window
  // has been destroyed at the block's end.
  RunLoop::setCurrent(loop);
  int status = 0;
  {
    MainWindowController::Options options = test::tourWindowOptions(loop, argv[1], "zavro-a11y-netconfig");
    options.systemTray = false;
    MainWindowController window(std::move(options));
    window.resize(760, 520);
    window.show();
    window.activateWindow();

    // A `QPointer` goes null once the login window deletes itself on close, so `closeSheets` never
    // touches a window that is gone.
    QPointer<LoginWindowController> login;
    // Walks the focus chain from `top` to the first visible, enabled widget that takes Tab focus;
    // if there is none, the walk comes back to `top` and focuses it.
    auto focusFirst = [](QWidget* top) {
      top->activateWindow();
      QWidget* first = top->nextInFocusChain();
      while (first != top && (!first->isVisible() || !first->isEnabled() || !(first->focusPolicy() & Qt::TabFocus))) {
        first = first->nextInFocusChain();
      }
      first->setFocus(Qt::TabFocusReason);
    };
    // Runs before every state, so at most one of the preferences and login windows is open at a
    // time.
    auto closeSheets = [&] {
      if (auto* prefs = window.findChild<PrefController*>("preferencesWindow"); prefs && prefs->isVisible()) {
        prefs->cancel();
      }
      if (login) {
        login->reject();
      }
    };
    auto command = [&](const std::string& line) {
      if (line == "main") {
        closeSheets();
        PopListView* modem = window.listViewForTab(0);
        window.findChild<QTabWidget*>("tabView")->setCurrentIndex(0);
        // The country is picked first, then the region, and then the first row of the list is
        // selected through the list's own handler.
        choose(modem, "countryMenu", "United States");
        choose(modem, "regionMenu", "California");
        modem->list()->tableViewSelectionDidChange({0});
        window.activateWindow();
        window.findChild<QTabWidget*>("tabView")->setFocus(Qt::TabFocusReason);
      } else if (line == "prefs") {
        closeSheets();
        openPreferences(window, std::nullopt, nullptr);
        focusFirst(window.findChild<PrefController*>("preferencesWindow"));
      } else if (line == "login") {
        closeSheets();
        login = new LoginWindowController(&window);
        login->setAttribute(Qt::WA_DeleteOnClose);
        login->open();
        focusFirst(login);
      } else if (line == "status") {
        closeSheets();
        // A stored login lets the connection go ahead without asking; the phonebook update is
        // switched off here.
        UserPrefs::userPrefs()->setUserName("traveller", "demo-password");
        UserPrefs::userPrefs()->setDomain("example.net");
        UserPrefs::userPrefs()->setUpdatePhonebook(false);
        window.listViewForTab(0)->list()->tableViewSelectionDidChange({0});
        window.connectClicked();
        // Waits up to 10 s for the status label to read "Connected"; on failure the exit status
        // becomes 1, but the command is still answered.
        if (!QTest::qWaitFor([&] { return window.findChild<QLabel*>("statusField")->text() == "Connected"; }, 10000)) {
          std::fprintf(stderr, "no connection\n");
          status = 1;
        }
        window.activateWindow();
        focusFirst(window.findChild<QWidget*>("statusView"));
      } else if (line == "tab") {
        // Nothing is pressed when no widget has focus.
        if (QWidget* focused = QApplication::focusWidget()) {
          QTest::keyClick(focused, Qt::Key_Tab);
        }
      } else if (line == "quit") {
        closeSheets();
        // A connection is ended first, through the window's own Disconnect.
        if (window.controller().status() != kConnectionIdle) {
          window.controller().disconnect(true, -103);
        }
        // Polls every 50 ms and quits the loop only once the connection is idle and no connection
        // is waiting to start; the early `return` means "quit" gets no "ready".
        auto* ending = new QTimer(&app);
        QObject::connect(ending, &QTimer::timeout, [&] {
          if (window.controller().status() == kConnectionIdle && !window.controller().isWaitingToConnect()) {
            QApplication::quit();
          }
        });
        ending->start(50);
        return;
      } else {
        // An unknown command sets the exit status to 1 but is still answered "ready", so the
        // reader is not left waiting.
        std::fprintf(stderr, "unknown command: %s\n", line.c_str());
        status = 1;
      }
      // Pending events are handled first, so the state is complete when "ready" is written.
      QApplication::processEvents();
      answer("ready");
    };

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
      char buffer[256];
      // A line can arrive split over several reads, so the bytes are collected in `pending`; at
      // end of input or on an error, the notifier is switched off so it does not keep firing.
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        input.setEnabled(false);
        return;
      }
      pending.append(buffer, static_cast<size_t>(n));
      // Runs each complete line and keeps the rest: "main\ntab" runs "main" and leaves "tab" for
      // the next read.
      for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        command(line);
      }
    });
    // The first "ready" tells the reader that the window is shown and commands can be sent.
    answer("ready");
    QApplication::exec();
  }
  RunLoop::setCurrent(nullptr);
  return status;
}
