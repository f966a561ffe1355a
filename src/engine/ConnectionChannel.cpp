// Proxies that turn protocol calls into messages on the ports of a connection attempt.
#include "engine/ConnectionChannel.h"

namespace zavro {

void ConnectionStatusProxy::setConnectionStatus(std::int32_t status, const UserInfo& info) {
  // Arguments are captured by value, so the message carries copies and the call returns without
  // waiting for the controller.
  mChannel->send(
      [status, info](ConnectionStatusProtocol& controller) { controller.setConnectionStatus(status, info); });
}

void ConnectionStatusProxy::setConnectionTime(std::uint32_t seconds, bool connected) {
  mChannel->send(
      [seconds, connected](ConnectionStatusProtocol& controller) { controller.setConnectionTime(seconds, connected); });
}

void ConnectionStatusProxy::displayError(std::int32_t error, const std::string& detail) {
  mChannel->send([error, detail](ConnectionStatusProtocol& controller) { controller.displayError(error, detail); });
}

void ConnectionStatusProxy::updateComplete(bool success) {
  mChannel->send([success](ConnectionStatusProtocol& controller) { controller.updateComplete(success); });
}

bool ConnectionStatusProxy::handOver(std::shared_ptr<ConnectionProtocol> connection) {
  // A gone channel gives false without sending. Otherwise the connection thread blocks until the
  // controller has run setConnection(), and the result of sendAndWait() tells whether it did.
  if (!mChannel->isValid()) {
    return false;
  }
  return mChannel->sendPort()->sendAndWait([connection = std::move(connection)](ConnectionStatusProtocol& controller) {
    controller.setConnection(connection);
  });
}

void ConnectionProxy::connect(const ConnectionPOP& pop) {
  // Each call is only queued on the port for the connection thread's loop; the controller never
  // waits for it to run.
  mPort->send([pop](ConnectionProtocol& connection) { connection.connect(pop); });
}

void ConnectionProxy::disconnect() {
  mPort->send([](ConnectionProtocol& connection) { connection.disconnect(); });
}

void ConnectionProxy::setNetconfigArgs(const std::vector<std::string>& args) {
  mPort->send([args](ConnectionProtocol& connection) { connection.setNetconfigArgs(args); });
}

}  // namespace zavro
