// The notification-area icon, its menu and the connection notifications.
#include "app/TrayIcon.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include "app/QtStrings.h"
#include "common/StringTable.h"

namespace zavro {

namespace {

// Without an SVG image plug-in the resource icons cannot be drawn; the same colours are painted instead.
QIcon paintedIcon(TrayIcon::State state) {
  // Paints a 32 by 32 transparent pixmap with a rounded square and, in its lower right corner, a
  // white-ringed dot whose colour depends on the state: one for Connected, one for Connecting and
  // a third for every other state.
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor("#1f5fa8"));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
  const QColor dot = state == TrayIcon::State::Connected    ? QColor("#2e9e44")
                     : state == TrayIcon::State::Connecting ? QColor("#e0a100")
                                                            : QColor("#8a8f98");
  painter.setBrush(dot);
  painter.setPen(QPen(Qt::white, 1.5));
  painter.drawEllipse(QRectF(17, 17, 13, 13));
  return QIcon(pixmap);
}

}  // namespace

// Idle leaves the switch for the shared return, so Idle and any state not listed get the idle
// icon.
QString TrayIcon::iconPath(State state) {
  switch (state) {
    case State::Connecting:
      return ":/tray/connecting.svg";
    case State::Connected:
      return ":/tray/connected.svg";
    case State::Idle:
      break;
  }
  return ":/tray/idle.svg";
}

QIcon TrayIcon::iconForState(State state) {
  QIcon icon(iconPath(state));
  // An icon whose resource cannot be drawn gives a null pixmap, which is the test for falling back
  // to the painted icon.
  if (icon.pixmap(32, 32).isNull()) {
    return paintedIcon(state);
  }
  return icon;
}

// The menu reads, from the top: the bookmark items (inserted before mBookmarksEnd), Show,
// Disconnect, a separator and Quit. Each item checks its command before calling it, so an empty
// member of `commands` makes that item do nothing.
TrayIcon::TrayIcon(std::shared_ptr<Bookmarks> bookmarks, Commands commands, bool useSystemTray, QObject* parent)
    : QObject(parent), mBookmarks(std::move(bookmarks)), mCommands(std::move(commands)) {
  // The menu has no parent object, so the destructor deletes it.
  mMenu = new QMenu;
  mMenu->setObjectName("trayMenu");
  mBookmarksEnd = mMenu->addSeparator();
  QAction* show = mMenu->addAction(tr("Show ZavroConnect"));
  show->setObjectName("trayShowAction");
  connect(show, &QAction::triggered, this, [this] {
    if (mCommands.showWindow) {
      mCommands.showWindow();
    }
  });
  mDisconnect = mMenu->addAction(q(localizedString("Disconnect", "Disconnect", "Localizable")));
  mDisconnect->setObjectName("trayDisconnectAction");
  connect(mDisconnect, &QAction::triggered, this, [this] {
    if (mCommands.disconnect) {
      mCommands.disconnect();
    }
  });
  mMenu->addSeparator();
  QAction* quit = mMenu->addAction(tr("Quit ZavroConnect"));
  quit->setObjectName("trayQuitAction");
  connect(quit, &QAction::triggered, this, [this] {
    if (mCommands.quit) {
      mCommands.quit();
    }
  });

  // When no tray icon is made, mTray stays null: setState then only updates the menu, and notify
  // goes to the session bus instead.
  if (useSystemTray && QSystemTrayIcon::isSystemTrayAvailable()) {
    mTray = new QSystemTrayIcon(iconForState(mState), this);
    mTray->setContextMenu(mMenu);
    mTray->setToolTip("ZavroConnect");
    connect(mTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // Only a Trigger activation shows the window; other activation reasons do nothing here.
      if (reason == QSystemTrayIcon::Trigger && mCommands.showWindow) {
        mCommands.showWindow();
      }
    });
    mTray->show();
  }
  rebuildBookmarks();
  refreshActions();
}

TrayIcon::~TrayIcon() {
  delete mMenu;
}

void TrayIcon::rebuildBookmarks() {
  // Removes every action above mBookmarksEnd, which are the bookmark items because they are only
  // ever inserted before it.
  for (QAction* action : mMenu->actions()) {
    if (action == mBookmarksEnd) {
      break;
    }
    mMenu->removeAction(action);
    action->deleteLater();
  }
  for (const BookmarkRef& bookmark : mBookmarks ? mBookmarks->bookmarks() : std::vector<BookmarkRef>{}) {
    // Each '&' is doubled so Qt shows it as written rather than as a shortcut marker: a name "A&B"
    // reads "A&B", not "AB".
    auto* action = new QAction(q(bookmark->userName()).replace('&', "&&"), mMenu);
    action->setObjectName("trayBookmarkItem");
    connect(action, &QAction::triggered, this, [this, bookmark] {
      if (mCommands.connectTo) {
        mCommands.connectTo(bookmark);
      }
    });
    mMenu->insertAction(mBookmarksEnd, action);
  }
  refreshActions();
}

void TrayIcon::refreshActions() {
  // A bookmark connects only from idle; Disconnect only has something to end otherwise.
  for (QAction* action : mMenu->actions()) {
    if (action->objectName() == "trayBookmarkItem") {
      action->setEnabled(mState == State::Idle);
    }
  }
  // With no bookmarks the separator is hidden, so the menu does not start with a lone line.
  mBookmarksEnd->setVisible(mBookmarks && !mBookmarks->bookmarks().empty());
  mDisconnect->setEnabled(mState != State::Idle);
}

// An empty `connectName` keeps the earlier name, so the "has ended" message can still name the
// connection. For example, Connecting to Connected notifies "Connected to X"; Connected to Idle
// notifies that the connection to X has ended; Connecting to Idle notifies nothing.
void TrayIcon::setState(State state, const QString& connectName) {
  if (!connectName.isEmpty()) {
    mConnectName = connectName;
  }
  // Repeating the current state only stores the name: the icon, tooltip and notifications are left
  // unchanged.
  if (state == mState) {
    return;
  }
  const State previous = mState;
  mState = state;
  if (mTray) {
    mTray->setIcon(iconForState(state));
    mTray->setToolTip(state == State::Connected    ? tr("ZavroConnect: connected to %1").arg(mConnectName)
                      : state == State::Connecting ? tr("ZavroConnect: connecting")
                                                   : QString("ZavroConnect"));
  }
  refreshActions();
  if (state == State::Connected) {
    notify(q(localizedString("Connected", "Connected", "Status")), tr("Connected to %1").arg(mConnectName));
  } else if (previous == State::Connected) {
    notify(q(localizedString("Disconnected", "Disconnected", "Status")),
           tr("The connection to %1 has ended.").arg(mConnectName));
  }
}

void TrayIcon::notify(const QString& title, const QString& body) {
  // Every message is recorded in mMessages first, even when it cannot be shown.
  mMessages.push_back({title, body});
  if (mTray) {
    mTray->showMessage(title, body, iconForState(mState));
    return;
  }
  // No notification area: the desktop's notification service, if there is a session bus. The call is
  // sent without waiting for its answer.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify");
  // Notify's arguments are the application name, replaces-id 0 for a new notification, the icon
  // name, summary, body, no actions, no hints and an expiry of -1 for the server's default.
  call << QString("ZavroConnect") << 0U << QString("com.zavro.ZavroConnect") << title << body << QStringList()
       << QVariantMap() << -1;
  bus.send(call);
}

}  // namespace zavro
