// One running application per user: a second start hands over to the first, which raises its window.
#include "app/SingleInstance.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace zavro {

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), mName(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() {
  return QString("ZavroConnect-%1").arg(::getuid());
}

bool SingleInstance::handOverToRunningInstance() {
  QLocalSocket socket;
  socket.connectToServer(mName);
  if (!socket.waitForConnected(300)) {
    return false;
  }
  socket.write("raise\n");
  socket.waitForBytesWritten(300);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::listen(const std::function<void()>& raise) {
  mServer = new QLocalServer(this);
  mServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (!mServer->listen(mName)) {
    // Nobody answered above, so the name is left over from an instance that died: take it over.
    QLocalServer::removeServer(mName);
    if (!mServer->listen(mName)) {
      return false;
    }
  }
  connect(mServer, &QLocalServer::newConnection, this, [this, raise] {
    while (QLocalSocket* socket = mServer->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (raise) {
        raise();
      }
    }
  });
  return true;
}

}  // namespace zavro
