// The main window's bookmarks (drawer, menu, commands) and its icon in the notification area.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

#include "app/BookmarkDrawer.h"
#include "app/MainWindow.h"
#include "app/PopListView.h"
#include "app/TrayIcon.h"

namespace zavro {

std::shared_ptr<POPDataSource> MainWindowController::currentSource() const {
  if (mBookmarksCurrent && mBookmarks) {
    return mBookmarks;
  }
  return currentList();
}

void MainWindowController::setupBookmarks() {
  mBookmarks = std::make_shared<Bookmarks>(Bookmarks::Options{mCenter, nullptr});
  mBookmarkDrawer = new BookmarkDrawer(mBookmarks, mCenter, this);
  addDockWidget(Qt::RightDockWidgetArea, mBookmarkDrawer);
  mBookmarkDrawer->hide();
  // The drawer opens beside the lists, not over them: the window grows by its width (once per opening of the
  // full window; the status view hides it, and the full window's frame comes back with it).
  connect(mBookmarkDrawer, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    if (mWindowIsSmall || mBookmarkDrawer->isFloating()) {
      return;
    }
    if (visible && !mDrawerWidened) {
      mDrawerWidened = true;
      // The width the lists had, plus the drawer's once the layout has placed it (never past the screen).
      const int lists = centralWidget()->width();
      QTimer::singleShot(0, this, [this, lists] {
        if (mWindowIsSmall || !mBookmarkDrawer->isVisible()) {
          return;
        }
        int wanted = std::max(width() + std::max(0, lists - centralWidget()->width()), minimumWidth());
        if (QScreen* shown = screen()) {
          // Past the screen's right edge the window moves left first, then grows no wider than the screen.
          const QRect room = shown->availableGeometry();
          const int frame = frameGeometry().width() - width();
          wanted = std::max(std::min(wanted, room.width() - frame), minimumWidth());
          if (x() + frame + wanted > room.right() + 1) {
            move(std::max(room.left(), room.right() + 1 - frame - wanted), y());
          }
        }
        resize(wanted, height());
      });
    } else if (!visible && mDrawerWidened) {
      mDrawerWidened = false;
      // Closed, the drawer gives back the width it took: the lists keep the width they had beside it.
      const int lists = centralWidget()->width();
      QTimer::singleShot(0, this, [this, lists] {
        if (mWindowIsSmall || mBookmarkDrawer->isVisible()) {
          return;
        }
        layout()->activate();  // the minimum width without the drawer
        const int wanted = width() - std::max(0, centralWidget()->width() - lists);
        resize(std::max(wanted, minimumWidth()), height());
      });
    }
  });

  // The Bookmarks menu goes before Help.
  auto* menu = new QMenu(tr("&Bookmarks"), this);
  menu->setObjectName("bookmarksMenu");
  const QList<QAction*> menus = menuBar()->actions();
  menuBar()->insertMenu(menus.isEmpty() ? nullptr : menus.back(), menu);
  QAction* add = menu->addAction(tr("&Add Bookmark"));
  mAddBookmarkAction = add;
  add->setObjectName("addBookmarkAction");
  add->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  connect(add, &QAction::triggered, this, [this] { addBookmark(); });
  QAction* remove = menu->addAction(tr("&Delete Bookmark"));
  mDeleteBookmarkAction = remove;
  remove->setObjectName("deleteBookmarkAction");
  connect(remove, &QAction::triggered, this, [this] { deleteBookmark(); });
  QAction* toggle = menu->addAction(tr("&Show Bookmarks"));
  toggle->setObjectName("toggleBookmarksAction");
  toggle->setCheckable(true);
  connect(toggle, &QAction::triggered, this, [this] { toggleBookmarks(); });
  // Items are valid only when their command can run now.
  connect(menu, &QMenu::aboutToShow, this, [this, toggle] {
    refreshActions();
    toggle->setChecked(mBookmarkDrawer->isVisible());
  });
  mBookmarkDrawer->attachMenu(menu, [this](const BookmarkRef& bookmark) { connectToBookmark(bookmark); });

  // The button keeps the selected POP as a bookmark; the menu item and the drawer's close box show and hide it.
  connect(mBookmarkButton, &QPushButton::clicked, this, [this] { addBookmark(); });

  mBookmarks->setPhonebook(mMasterPhoneBook);
}

void MainWindowController::addBookmark() {
  auto list = currentList();
  POPRef pop = !mBookmarksCurrent && list ? list->firstSelectedPOP() : nullptr;
  if (!pop) {
    return;
  }
  mBookmarks->addBookmark(pop);
  if (mWindowIsSmall) {
    mDrawerWasOpen = true;  // the status view has no room for the drawer: it opens with the full window
  } else {
    mBookmarkDrawer->show();
  }
}

void MainWindowController::deleteBookmark() {
  mBookmarks->removeSelectedBookmark();
}

void MainWindowController::toggleBookmarks() {
  if (mWindowIsSmall) {
    return;  // the status view has no room for the drawer
  }
  mBookmarkDrawer->setVisible(!mBookmarkDrawer->isVisible());
}

void MainWindowController::connectToBookmark(const BookmarkRef& bookmark) {
  if (!bookmark || mController->status() != kConnectionIdle || mController->isBetweenSteps()) {
    return;
  }
  mBookmarks->selectBookmark(bookmark);
  if (!mBookmarksCurrent) {
    return;  // no longer in the list
  }
  connectClicked();
}

void MainWindowController::quitRequested() {
  mQuitRequested = true;
  close();
  mQuitRequested = false;
}

void MainWindowController::showFromTray() {
  show();
  raise();
  activateWindow();
}

void MainWindowController::setupTray(std::optional<bool> systemTray) {
  mKeepInTray = systemTray.value_or(QSystemTrayIcon::isSystemTrayAvailable());
  TrayIcon::Commands commands;
  commands.showWindow = [this] { showFromTray(); };
  commands.disconnect = [this] {
    if (mController->status() != kConnectionIdle || mController->isWaitingToConnect()) {
      mController->disconnect(true, -103);
    }
  };
  commands.quit = [this] { quitRequested(); };
  commands.connectTo = [this](const BookmarkRef& bookmark) { connectToBookmark(bookmark); };
  mTray = new TrayIcon(mBookmarks, std::move(commands), mKeepInTray, this);
  mBookmarkDrawer->addMenuListener([this] { mTray->rebuildBookmarks(); });
  if (mKeepInTray) {
    // Closing the window while connected leaves the application running; Quit ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(mTray, &QObject::destroyed, qApp, [] { QApplication::setQuitOnLastWindowClosed(true); });
  }
}

void MainWindowController::syncTray() {
  if (!mTray) {
    return;
  }
  const std::int32_t status = mController->status();
  TrayIcon::State state = TrayIcon::State::Idle;
  if (status == kConnectionConnected) {
    state = TrayIcon::State::Connected;
  } else if (status != kConnectionIdle || mController->isWaitingToConnect()) {
    state = TrayIcon::State::Connecting;
  }
  mTray->setState(state, mConnectName);
}

bool MainWindowController::keepRunningInTray() {
  const bool active = mController->status() != kConnectionIdle || mController->isWaitingToConnect();
  if (mQuitRequested || mQuitting || !mKeepInTray || !active) {
    return false;
  }
  hide();
  return true;
}

}  // namespace zavro
