// The main window on the Qt run loop, in a fresh environment with the demo configuration, the simulated
// netconfig and simulated connections; helpers to find widgets by object name and to answer modal windows.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/MainWindow.h"
#include "app/PopListView.h"
#include "app/QtRunLoop.h"
#include "support/TestEnvironment.h"

// Readable values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace zavro::test {

// The process's QApplication, made on first use.
QApplication& application();

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the netconfig stand-in: the staged tool in its recording mode.
  void writeNetconfig();
  // Stores a complete login.
  void storeLogin();
  // Makes the window (after the test's configuration changes).
  MainWindowController& open(std::shared_ptr<UpdateControl> updater = nullptr);

  template <typename T>
  T* find(const char* name, QWidget* under = nullptr) {
    T* widget = (under ? under : static_cast<QWidget*>(window.get()))->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // A command of the window's menus, by object name.
  QAction* action(const char* name) { return find<QAction>(name); }
  PopListView* tab(int index) { return window->listViewForTab(index); }
  // Types a name into a picker and leaves it.
  void choose(PopListView* list, const char* picker, const QString& name);
  // Clicks the rows of the list's table whose "Phone" column (or, for broadband, "Location") matches.
  void clickRow(PopListView* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  int rowOf(PopListView* list, int column, const QString& text);
  // Runs `answer` on the next modal window of that object name shown (checked every 20 ms for up to 10 s).
  void whenModal(const QString& name, std::function<void(QWidget*)> answer);
  bool waitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }

  TestEnvironment env;
  std::shared_ptr<QtRunLoop> loop;
  std::unique_ptr<MainWindowController> window;
  // What open() gives the window to make its updater with, when it is given no updater.
  std::function<std::shared_ptr<UpdateControl>(UpdaterStatusProtocol&)> makeUpdater;
  std::string netconfigRecord;
  // Passed to the window: whether it keeps running in the notification area (null: the desktop decides).
  std::optional<bool> systemTray;
  // Last changes to the window's options before open() makes it (real connection kinds, for example).
  std::function<void(MainWindowController::Options&)> adjustOptions;
};

}  // namespace zavro::test
