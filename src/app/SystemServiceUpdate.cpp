// The window's update through the system's update service.
#include "app/SystemServiceUpdate.h"

#include <unistd.h>

#include <QFile>

#include "common/StringTable.h"
#include "update/SystemUpdate.h"

namespace zavro {

SystemServiceUpdate::SystemServiceUpdate(UpdaterStatusProtocol& window) : SystemServiceUpdate(window, Options()) {}

SystemServiceUpdate::SystemServiceUpdate(UpdaterStatusProtocol& window, Options options)
    : mWindow(window), mOptions(std::move(options)) {
  if (mOptions.service.isEmpty()) {
    mOptions.service = QString::fromLatin1(kSystemUpdateService);
  }
  if (mOptions.logPath.isEmpty()) {
    mOptions.logPath = QString::fromLatin1(kSystemUpdateLogDir) + QStringLiteral("/update.log");
  }
  mFollow.setInterval(mOptions.followIntervalMs);
  connect(&mFollow, &QTimer::timeout, this, [this] { followLog(); });
}

SystemServiceUpdate::~SystemServiceUpdate() {
  stopUpdate(false);
}

QProcess* SystemServiceUpdate::startSystemctl(const QStringList& arguments) {
  auto* process = new QProcess(this);
  process->setProgram(mOptions.systemctl);
  process->setArguments(arguments);
  // A systemctl waiting for a password would never be answered: polkit decides by its rules alone.
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  mProcess = process;
  return process;
}

void SystemServiceUpdate::startUpdate(bool force) {
  (void)force;
  if (mRunning) {
    return;
  }
  mRunning = true;
  QProcess* lookup = startSystemctl(
      {QStringLiteral("show"), QStringLiteral("--property=LoadState"), QStringLiteral("--value"), mOptions.service});
  connect(lookup, &QProcess::finished, this, [this, lookup] {
    lookup->deleteLater();
    unitLookedUp();
  });
  connect(lookup, &QProcess::errorOccurred, this, [this, lookup](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {  // no systemctl at all: no service either
      lookup->deleteLater();
      unitLookedUp();
    }
  });
  lookup->start();
}

void SystemServiceUpdate::unitLookedUp() {
  QProcess* lookup = mProcess;
  const bool installed = lookup != nullptr && lookup->error() != QProcess::FailedToStart &&
                         lookup->exitStatus() == QProcess::NormalExit && lookup->exitCode() == 0 &&
                         lookup->readAllStandardOutput().trimmed() == "loaded";
  if (!installed) {
    mWindow.updatesManagedBySystem();
    finish(false);
    return;
  }
  // Only what the service writes from now on is this run's.
  QFile log(mOptions.logPath);
  mLogOffset = log.exists() ? log.size() : 0;
  mPartialLine.clear();
  mWindow.showUpdaterStatus();
  mWindow.disableUpdaterCancelButton();
  mWindow.setUpdaterStatusString(
      localizedString("SystemUpdateStarting", "Updating through the system's update service...", "UpdateStatus"));
  mFollowing = true;
  mFollow.start();

  QProcess* start = startSystemctl({QStringLiteral("start"), mOptions.service});
  connect(start, &QProcess::finished, this, [this, start] {
    start->deleteLater();
    serviceEnded();
  });
  connect(start, &QProcess::errorOccurred, this, [this, start](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      start->deleteLater();
      serviceEnded();
    }
  });
  start->start();
}

void SystemServiceUpdate::followLog() {
  QFile log(mOptions.logPath);
  if (!log.open(QIODevice::ReadOnly)) {
    return;
  }
  // The log is cut back to its newest lines when it grows too long: then it is read from its start.
  if (log.size() < mLogOffset) {
    mLogOffset = 0;
    mPartialLine.clear();
  }
  if (!log.seek(mLogOffset)) {
    return;
  }
  // A bounded read per tick, so a burst of lines never holds up the window.
  constexpr qint64 kMostPerTick = qint64{64} * 1024;
  const QByteArray bytes = log.read(kMostPerTick);
  mLogOffset += bytes.size();
  mPartialLine += bytes;
  QString last;
  qsizetype newline = 0;
  while ((newline = mPartialLine.indexOf('\n')) >= 0) {
    const QByteArray line = mPartialLine.left(newline).trimmed();
    mPartialLine.remove(0, newline + 1);
    if (!line.isEmpty()) {
      last = QString::fromUtf8(line);
    }
  }
  if (!last.isEmpty()) {
    mWindow.setUpdaterStatusString(last.toStdString());
  }
}

void SystemServiceUpdate::serviceEnded() {
  QProcess* start = mProcess;
  followLog();
  mFollow.stop();
  mFollowing = false;
  mWindow.hideUpdaterStatus();
  const bool success = start != nullptr && start->error() != QProcess::FailedToStart &&
                       start->exitStatus() == QProcess::NormalExit && start->exitCode() == 0;
  if (!success) {
    QString why = start != nullptr ? QString::fromLocal8Bit(start->readAllStandardError()).trimmed() : QString();
    if (why.isEmpty()) {
      why = QStringLiteral("systemctl start %1 failed").arg(mOptions.service);
    }
    mWindow.updateFailures({why.toStdString(), "See " + mOptions.logPath.toStdString()});
  }
  finish(success);
}

void SystemServiceUpdate::finish(bool success) {
  mRunning = false;
  mProcess = nullptr;
  mWindow.updateComplete(success);
}

void SystemServiceUpdate::stopUpdate(bool wait) {
  (void)wait;
  // The run belongs to the system and goes on: the window only lets go of its systemctl client (which
  // does not stop the service) and stops following the log. Nothing more is reported.
  if (!mRunning) {
    return;
  }
  mFollow.stop();
  mFollowing = false;
  if (mProcess) {
    mProcess->disconnect(this);
    mProcess->kill();
    mProcess->deleteLater();
    mProcess = nullptr;
  }
  mRunning = false;
}

bool installationWritableByUser(const std::string& installDir) {
  return ::access(installDir.c_str(), W_OK) == 0 && ::access((installDir + "/Configuration").c_str(), W_OK) == 0;
}

}  // namespace zavro
