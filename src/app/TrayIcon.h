// The icon in the desktop's notification area: the connection's state, a menu with the bookmarks and
// Disconnect, and a desktop notification when a connection comes up or drops.
#pragma once

#include <QCoreApplication>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Bookmarks.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace zavro {

// The menu, the state and the notifications work without a notification area (as under the offscreen
// platform); the system tray icon itself is made only when the desktop has one.
class TrayIcon final : public QObject {
  Q_DECLARE_TR_FUNCTIONS(TrayIcon)

 public:
  enum class State { Idle, Connecting, Connected };
  struct Commands {
    std::function<void()> showWindow;
    std::function<void()> disconnect;
    std::function<void()> quit;
    std::function<void(const BookmarkRef&)> connectTo;
  };
  struct Message {
    QString title;
    QString body;
  };

  // `useSystemTray`: show the icon when the desktop has a notification area.
  TrayIcon(std::shared_ptr<Bookmarks> bookmarks, Commands commands, bool useSystemTray, QObject* parent = nullptr);
  ~TrayIcon() override;

  QMenu* menu() const { return mMenu; }
  State state() const { return mState; }
  bool hasSystemTray() const { return mTray != nullptr; }
  // The resource of the state's icon.
  static QString iconPath(State state);
  static QIcon iconForState(State state);

  // A new state of the connection and its name. Coming up and dropping (connected → anything else) are
  // told through a desktop notification.
  void setState(State state, const QString& connectName);
  // The bookmark items again (after the bookmark list changed).
  void rebuildBookmarks();
  // The notifications sent so far, oldest first.
  const std::vector<Message>& messages() const { return mMessages; }
  // A desktop notification (the notification area's balloon, else the desktop's notification service).
  void notify(const QString& title, const QString& body);

 private:
  void refreshActions();

  std::shared_ptr<Bookmarks> mBookmarks;
  Commands mCommands;
  QMenu* mMenu = nullptr;
  QAction* mBookmarksEnd = nullptr;
  QAction* mDisconnect = nullptr;
  QSystemTrayIcon* mTray = nullptr;
  State mState = State::Idle;
  QString mConnectName;
  std::vector<Message> mMessages;
};

}  // namespace zavro
