// A private system bus with NetworkManager on it for netconfig's tests: the real daemon in this network
// namespace where it starts, else python3-dbusmock's NetworkManager template, and why.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/Process.h"
#include "support/TempDir.h"

namespace zavro::test {

class NetworkManagerBackend {
 public:
  enum class Kind { Real, Mock };

  // Starts the bus and the backend. `wantMock` skips the real daemon. Never fails: when the real daemon
  // cannot start, the mock runs and reason() says why; when neither can, ok() is false.
  explicit NetworkManagerBackend(bool wantMock);
  ~NetworkManagerBackend();
  NetworkManagerBackend(const NetworkManagerBackend&) = delete;
  NetworkManagerBackend& operator=(const NetworkManagerBackend&) = delete;

  bool ok() const { return mOk; }
  Kind kind() const { return mKind; }
  const std::string& reason() const { return mReason; }
  const std::string& busAddress() const { return mAddress; }
  // DBUS_SYSTEM_BUS_ADDRESS=... for children.
  std::string busVariable() const { return "DBUS_SYSTEM_BUS_ADDRESS=" + mAddress; }

  // The wired interface netconfig is expected to choose ("nm0" for the real daemon, "eth0" in the mock).
  const std::string& wiredInterface() const { return mWired; }
  // Where the real daemon keeps saved profiles: netconfig must leave nothing there.
  std::string profileFolder() const { return mDir.file("system-connections"); }

  // The real daemon's DHCP server on the other end of the wire: stopped, activations wait for an address
  // and fail after the daemon's DHCP timeout; started again, they get one.
  bool stopDhcpServer();
  bool startDhcpServer();
  // The other end of the wire down (the device loses its carrier) or up.
  bool setPeerUp(bool up);

  // Calls a method of the mock's control interface on `path` with busctl-style arguments.
  bool mockCall(const std::string& path, const std::string& method, const std::vector<std::string>& signatureAndArgs);
  // busctl with the private bus; answers its standard output, "" on failure.
  std::string busctl(const std::vector<std::string>& args) const;

  // The log of the real daemon, for a failing test's message.
  std::string daemonLog() const;

 private:
  bool startBus();
  bool startReal();
  bool startMock();
  bool waitFor(const std::vector<std::string>& busctlArgs, const std::string& expected, int seconds) const;
  void stop(std::unique_ptr<Process>& process);

  TempDir mDir;
  std::string mAddress;
  std::unique_ptr<Process> mBus;
  std::unique_ptr<Process> mDaemon;
  std::unique_ptr<Process> mDhcp;
  bool mOk = false;
  Kind mKind = Kind::Mock;
  std::string mReason;
  std::string mWired = "eth0";
};

}  // namespace zavro::test
