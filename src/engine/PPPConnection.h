// The dial-up connection over an event-driven PPP endpoint: connect request, state poll and event handler.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/Connection.h"
#include "platform/PppEndpoint.h"

namespace zavro {

// Opens a PPP endpoint, asks for its events and sends the connect request; reports connecting at once.
// A once-a-second state poll (single flight) turns the endpoint's state into the status: connected only
// once the network is reachable (else it disconnects itself), idle when the endpoint is idle. The event
// handler logs the link's phases ("PPP: Lower layer up", "PPP: LCP up", ...) and any failed event with
// "PPP: Error - Code ..., Result ..., Cookie ..." (SQM 651, kConnectionMiscErr). A failure to open the
// endpoint is kConnectionModemErr with SQM 651, and the attempt then ends through idle.
//
// Threads: the connection thread, and the endpoint's thread, on which the event handler runs holding
// objectBusy(); both threads take an inner lock for the fields they share. While the handler waits for the
// network (up to the network wait) the connection thread's timers and messages wait for it.
class PPPConnection : public Connection {
 public:
  explicit PPPConnection(const ConnectionSettings& settings);
  ~PPPConnection() override;

  void terminate() override;
  void statusTimerProc();
  void connectionSpeedTimer();
  // The event handler, called on the endpoint's thread.
  void notifyContext(std::uint32_t code, std::int32_t result, std::uint32_t cookie);
  PppEndpoint* endpoint() const { return endpointRef.get(); }
  bool isPollPending() const;

 protected:
  void doConnect() override;
  void doDisconnect() override;
  // The endpoint over the settings' PPP service (the system's when none is set).
  virtual std::unique_ptr<PppEndpoint> openEndpoint(std::int32_t& error);

 private:
  void openFailed();
  void disconnectLocked();
  void cleanupLocked();
  void handleOptionReply(std::int32_t result);
  void lookUpSpeedLocked();

  std::unique_ptr<PppEndpoint> endpointRef;
  bool notifierInstalled = false;
  std::shared_ptr<Timer> statusTimer;
  std::array<std::uint8_t, 40> optionBuffer{};
  PppOptionRequest optionCommand;
  bool optionPending = false;
  std::shared_ptr<Timer> speedTimer;
  // Guards the fields above between the two threads. Recursive: the handler's steps call each other.
  mutable std::recursive_mutex mState;
};

}  // namespace zavro
