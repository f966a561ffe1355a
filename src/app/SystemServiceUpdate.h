// Update Phonebook on an installation the user cannot write: the system's update service does the run, and
// the window follows it in the service's update log.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>

#include "update/UpdaterStatusProtocol.h"

namespace zavro {

// Drives zavroconnect-update.service through `systemctl`, asynchronously (the main thread never waits for
// it): asks whether the unit is installed (`systemctl show --property=LoadState --value <unit>`), then
// `systemctl start <unit>`, which polkit lets the user of an active local session do and which returns once
// the service's run has ended. Meanwhile the sheet shows the lines the service appends to its update log.
// Without the unit, the window is told that updates are managed by the system. The set-ID updater is never
// used: on such an installation the service is the only privileged path.
//
// The run is the service's, for every user at once: it cannot be cancelled from here (the sheet's Cancel
// is disabled; stopUpdate only stops following it, and reports nothing more), and the whole-phonebook
// option is the service's own business (its 14-day rule).
class SystemServiceUpdate final : public QObject, public UpdateControl {
  Q_DECLARE_TR_FUNCTIONS(SystemServiceUpdate)

 public:
  struct Options {
    QString systemctl = QStringLiteral("systemctl");  // found through PATH
    QString service;                                  // "": zavroconnect-update.service
    QString logPath;                                  // "": /var/log/zavroconnect/update.log
    int followIntervalMs = 250;
  };

  // `window` receives the status messages on the main thread; it must outlive this object.
  explicit SystemServiceUpdate(UpdaterStatusProtocol& window);
  SystemServiceUpdate(UpdaterStatusProtocol& window, Options options);
  ~SystemServiceUpdate() override;

  void startUpdate(bool force) override;
  void stopUpdate(bool wait) override;
  bool isUpdateRunning() const override { return mRunning; }

 private:
  void unitLookedUp();
  void serviceEnded();
  void followLog();
  void finish(bool success);
  QProcess* startSystemctl(const QStringList& arguments);

  UpdaterStatusProtocol& mWindow;
  Options mOptions;
  bool mRunning = false;
  bool mFollowing = false;
  QPointer<QProcess> mProcess;
  QTimer mFollow;
  qint64 mLogOffset = 0;
  QByteArray mPartialLine;
};

// Whether the user running the window can write the installation (its folder and Configuration/), so that
// the in-process update with the updater tool can install; otherwise the window uses the system's service.
bool installationWritableByUser(const std::string& installDir);

}  // namespace zavro
