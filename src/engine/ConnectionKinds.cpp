// The list of connection kinds: the class made for each access type, and the stand-in for a kind this build
// lacks. Only the controller's side knows the kinds; the connection base knows none of them.
#include "engine/ConnectionKinds.h"

#include "engine/AuthenticatedConnection.h"
#include "engine/Connection.h"
#include "engine/DummyConnection.h"
#include "engine/PPPConnection.h"
#include "engine/PPPConnection2.h"
#include "runtime/LogFile.h"
#include "settings/AdminPrefs.h"

namespace zavro {

namespace {

// Stands in for a connection kind this build lacks, so that such a POP ends with a clear error instead of
// a connection that pretends to work.
class UnavailableConnection final : public Connection {
 public:
  UnavailableConnection(const ConnectionSettings& settings, const char* kindName)
      : Connection(settings), mKindName(kindName) {}

 protected:
  void doConnect() override {
    setStatus(kConnectionConnecting);
    ConnectionLog::connectionLog()->stdLog(
        stringWithFormat("No %s connection is available for POP %s (access type 0x%x).", mKindName, pop().popID.c_str(),
                         static_cast<unsigned>(pop().accessType)));
    setError(kConnectionProtocolErr);
    setStatus(kConnectionIdle);
  }
  void doDisconnect() override { setStatus(kConnectionIdle); }

 private:
  const char* mKindName;
};

}  // namespace

ConnectionKinds ConnectionKinds::standard() {
  ConnectionKinds kinds;
  // The administrator may choose the endpoint variant; the PPP service's connection is the default.
  kinds.dialup = [](const ConnectionSettings& settings) -> std::shared_ptr<Connection> {
    if (AdminPrefs::adminPrefs()->getUsePPPEndpoint()) {
      return std::make_shared<PPPConnection>(settings);
    }
    return std::make_shared<PPPConnection2>(settings);
  };
  kinds.broadband = [](const ConnectionSettings& settings) {
    return std::make_shared<AuthenticatedConnection>(settings);
  };
  return kinds;
}

std::shared_ptr<Connection> ConnectionKinds::make(std::uint32_t accessType, const ConnectionSettings& settings) const {
  std::shared_ptr<Connection> made;
  switch (Connection::kindForAccessType(accessType)) {
    case Connection::Kind::Dialup:
      if (dialup) {
        made = dialup(settings);
      }
      return made ? made : std::make_shared<UnavailableConnection>(settings, "dial-up");
    case Connection::Kind::Broadband:
      if (broadband) {
        made = broadband(settings);
      }
      return made ? made : std::make_shared<UnavailableConnection>(settings, "broadband");
    case Connection::Kind::Other:
      if (other) {
        made = other(settings);
      }
      return made ? made : std::make_shared<DummyConnection>(settings);
  }
  return nullptr;
}

}  // namespace zavro
