// Names of the notifications the connect controller posts around every connection attempt.
#pragma once

namespace zavro {

// Every notification the controller posts carries the connect request's SQM recorder under this key
// (an SqmRecorder object): the record's events read the codes the attempt has recorded from it.
inline constexpr const char ZavroSqmRecorderKey[] = "sqmRecorder";
// The controller's next step after a notification (a PendingStep object): the administrator actions hold it
// back while the point's actions to be waited for run, so the controller goes on once they have ended.
inline constexpr const char ZavroPendingStepKey[] = "pendingStep";

// Once per connect request, before the first dial; user info "pop" (the POP object), "accessType" (the
// list's access mask, an integer), "dialString" (only for a dial-up dial) and "dialPlan" (the first dial's
// DialPlan, which the SQM record and the macros read).
inline constexpr const char ZavroPreConnectNotification[] = "ZavroPreConnectNotification";
// Before every netconfig run of a dial.
inline constexpr const char ZavroPreDialNotification[] = "ZavroPreDialNotification";
// When the connection reports connected; user info "Baud Rate" (a string, possibly "").
inline constexpr const char ZavroModemNegotiatedNotification[] = "ZavroModemNegotiatedNotification";
inline constexpr const char ZavroPreTunnelNotification[] = "ZavroPreTunnelNotification";
// When the phonebook update after connecting has ended (at once when automatic update is off).
inline constexpr const char ZavroTunnelNotification[] = "ZavroTunnelNotification";
inline constexpr const char ZavroPostConnectNotification[] = "ZavroPostConnectNotification";
// A disconnect requested while connected, and while connecting.
inline constexpr const char ZavroDisconnectNotification[] = "ZavroDisconnectNotification";
inline constexpr const char ZavroCancelNotification[] = "ZavroCancelNotification";
// A connection error, or giving up after the last redial.
inline constexpr const char ZavroErrorNotification[] = "ZavroErrorNotification";

// Sent by application termination and system power-off to the objects that keep state.
inline constexpr const char ZavroApplicationWillTerminateNotification[] = "ZavroApplicationWillTerminateNotification";
inline constexpr const char ZavroWorkspaceWillPowerOffNotification[] = "ZavroWorkspaceWillPowerOffNotification";

}  // namespace zavro
