// An event-driven PPP endpoint over the PPP service: requests, a state poll and numbered events on its own thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/PppService.h"

namespace zavro {

// Events, delivered to the installed notifier.
constexpr std::uint32_t kPPPEventOptionComplete = 0x20000006;  // a state poll's reply is in its buffer
constexpr std::uint32_t kPPPEventOpenComplete = 0x20000007;
constexpr std::uint32_t kPPPEventIoctlComplete = 0x21000005;
constexpr std::uint32_t kPPPEventConnectComplete = 0x230F0001;
constexpr std::uint32_t kPPPEventTerminalScriptComplete = 0x230F0002;
constexpr std::uint32_t kPPPEventDisconnectComplete = 0x230F0003;  // the link is going down
constexpr std::uint32_t kPPPEventDisconnect = 0x230F0004;          // the link is gone; result: why
constexpr std::uint32_t kPPPEventIPCPUp = 0x230F0005;
constexpr std::uint32_t kPPPEventIPCPDown = 0x230F0006;
constexpr std::uint32_t kPPPEventLCPUp = 0x230F0007;
constexpr std::uint32_t kPPPEventLCPDown = 0x230F0008;
constexpr std::uint32_t kPPPEventLowerLayerUp = 0x230F0009;
constexpr std::uint32_t kPPPEventLowerLayerDown = 0x230F000A;
constexpr std::uint32_t kPPPEventAuthenticationStarted = 0x230F000B;
constexpr std::uint32_t kPPPEventAuthenticationFinished = 0x230F000C;
constexpr std::uint32_t kPPPEventDCEInitStarted = 0x230F000D;
constexpr std::uint32_t kPPPEventDCEInitFinished = 0x230F000E;
constexpr std::uint32_t kPPPEventDCECallStarted = 0x230F000F;
constexpr std::uint32_t kPPPEventDCECallFinished = 0x230F0010;

// Requests.
constexpr std::uint32_t kPPPIoctlEvents = 0x4F01;      // argument 1: deliver events
constexpr std::uint32_t kPPPIoctlConnect = 0x4F04;     // dial and bring the link up
constexpr std::uint32_t kPPPIoctlDisconnect = 0x4F05;  // bring the link down

// The state poll: a 40-byte buffer of big-endian 32-bit words {length, level, name, status, state, seconds}.
constexpr std::uint32_t kPPPOptionLevel = 0x50505043;  // 'PPPC'
constexpr std::uint32_t kPPPOptionConnectionState = 0x7015;
constexpr std::uint32_t kPPPOptionReadCurrent = 0x80;
constexpr std::uint32_t kPPPOptionStatusFailure = 0x40;
constexpr std::uint32_t kPPPOptionStatusNotSupported = 0x400;
// Link states in a poll reply.
constexpr std::uint32_t kPPPStateIdle = 1;
constexpr std::uint32_t kPPPStateConnecting = 2;
constexpr std::uint32_t kPPPStateConnected = 3;
constexpr std::uint32_t kPPPStateDisconnecting = 4;

struct PppOptionRequest {
  std::uint32_t maxLength = 40;
  std::uint32_t length = 40;
  std::uint8_t* buffer = nullptr;  // must stay valid until the option-complete event
  std::uint32_t flags = kPPPOptionReadCurrent;
};

// Reads and writes the big-endian words of an option buffer.
std::uint32_t optionWord(const std::uint8_t* buffer, std::size_t offset);
void setOptionWord(std::uint8_t* buffer, std::size_t offset, std::uint32_t value);

// An endpoint runs a thread of its own, on which it drives its link and calls the notifier with every event
// (code, result, cookie); a result above 1 (read as unsigned) is a failure. Requests may come from any
// thread and never wait for the link. Events that happen before a notifier is installed are kept for it.
//
// Over pppd, the events come from pppd's progress lines: starting pppd is "DCE init started"; "Serial
// connection established." completes the modem's part (DCE init and call finished, then connect complete);
// "Connect: ..." is the lower layer up; an authentication line or the IP address line brings LCP up (pppd
// says nothing of LCP without debugging) before authentication started/finished or IPCP up; going down is
// "disconnect complete"; the end of pppd takes down what was up and is the disconnect event, whose result is
// pppd's exit status when the call failed (0 when it ended as asked), -1 when pppd could not be started.
class PppEndpoint {
 public:
  using Notifier = std::function<void(std::uint32_t code, std::int32_t result, std::uint32_t cookie)>;
  virtual ~PppEndpoint() = default;

  virtual std::int32_t setAsynchronous() = 0;
  virtual std::int32_t setSynchronous() = 0;
  virtual std::int32_t ioctl(std::uint32_t request, std::uint32_t argument) = 0;
  // Sends a state poll; the reply fills the same buffer and comes with kPPPEventOptionComplete. A request
  // for another option gets the status kPPPOptionStatusNotSupported.
  virtual std::int32_t optionManagement(PppOptionRequest* request) = 0;
  virtual std::int32_t installNotifier(Notifier notifier) = 0;
  virtual void removeNotifier() = 0;
  // The modem's CONNECT speed for the current call, once known. Any thread.
  virtual std::optional<std::string> connectSpeed() const = 0;
  // Why the last call failed, as pppd and the modem put it ("BUSY", ...); "" when it did not. Any thread.
  virtual std::string failureCause() const = 0;

  // An endpoint for the service's preferred PPP service; null with `error` set (-1 when there is none).
  static std::unique_ptr<PppEndpoint> open(std::shared_ptr<PppService> service, std::int32_t& error);
};

}  // namespace zavro
