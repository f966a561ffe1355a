// The kinds of connection and which one the connection thread makes for a POP's access type.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/ConnectionTypes.h"

namespace zavro {

class Connection;

// Which class the connection thread makes for a POP. An empty factory for the dial-up or broadband kind
// means this build has no such connection: the attempt then reports connecting, error
// kConnectionProtocolErr with a connection-log line, and idle. An empty `other` means DummyConnection.
struct ConnectionKinds {
  using Factory = std::function<std::shared_ptr<Connection>(const ConnectionSettings&)>;

  Factory dialup;
  Factory broadband;
  Factory other;

  // The kinds this build provides.
  static ConnectionKinds standard();

  // The connection for an access type (see Connection::kindForAccessType), from the factory of its kind.
  std::shared_ptr<Connection> make(std::uint32_t accessType, const ConnectionSettings& settings) const;
};

}  // namespace zavro
