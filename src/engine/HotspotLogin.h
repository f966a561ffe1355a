// Logging in by itself at a known hotspot the desktop has joined, when its network reports a login page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/CredentialGate.h"
#include "phonebook/POP.h"
#include "platform/NetworkWatcher.h"
#include "runtime/Cancellation.h"
#include "runtime/RunLoop.h"

namespace zavro {

class ConnectController;
class PhoneBook;

// Where the outcome goes: the notification area (the window), or standard output (zavroctl watch).
class HotspotUser {
 public:
  virtual ~HotspotUser() = default;
  // "Logged in at <site>", or why not.
  virtual void notify(const std::string& text) = 0;
  // "Log in at <site>?": `answer` true sends the password, false (or never answering) sends nothing.
  virtual void ask(const std::string& question, std::function<void(bool)> answer) = 0;
  // One line per event: "joined <SSID>", "portal", "login <POP ID> result <N>".
  virtual void event(const std::string& /*line*/) {}
};

// What auto-login reads; fromSettings() gives the user preferences and the administrator configuration of
// the moment. Every function is called on the loop's thread when it is needed.
struct HotspotSettings {
  // The check box "Log in automatically at known hotspots" (or the administrator's lock of it).
  std::function<bool()> enabled;
  // The stored password; "" when there is none.
  std::function<std::string()> password;
  // POP IDs the user chose before, best first: bookmarks, then the last POP of the broadband lists.
  std::function<std::vector<std::string>()> preferredPOPIDs;
  // The gateway hosts the password may go to for this POP (config.ini).
  std::function<std::vector<std::string>(const POP&)> allowedHosts;
  // The POP ID of a wired network the administrator lists, by the name of its profile; nullopt otherwise.
  std::function<std::optional<std::string>(const std::string&)> wiredNetworkPOP;
  // The probe page, for networks where NetworkManager does not look for login pages itself.
  std::string probeURL;

  static HotspotSettings fromSettings();
};

// Runs on the thread of `loop` and is fed every NetworkState (NetworkWatcher's listener).
//
// Rules: a network is known when it is a Wi-Fi network whose SSID belongs to a broadband POP of the book,
// or a wired network the administrator lists. When the desktop has joined a known network and its
// connectivity is portal or limited — or, where NetworkManager does not check connectivity, when the
// probe page is intercepted — it logs in once through the POP's plug-in: the POP the user bookmarked or
// chose last among those of the SSID, else the first in book order. Never with auto-login off, never
// without a stored password (it says so instead), never at an unknown network, never while an attempt or
// a user's connect request is under way, and never twice for one association: moving to another access
// point of the same SSID keeps the association; leaving the network (or joining another) ends it.
//
// The password goes only over HTTPS to a gateway host the administrator allows for the POP (with the
// certificate verified); anywhere else, or with no allowed host, the user is asked "Log in at <site>?"
// and nothing is sent unless the answer is yes.
class HotspotLogin {
 public:
  // Starts a login through the connect controller's path (ConnectController::loginAtHotspot).
  using LoginStarter =
      std::function<bool(const POPRef&, std::shared_ptr<CredentialGate>, std::function<void(std::int32_t)>)>;
  // Whether an attempt or a user's connect request is under way.
  using BusyCheck = std::function<bool()>;
  // Looks at the probe page; calls back on the loop with true when a login page intercepted it.
  using Probe = std::function<void(const std::string& probeURL, std::function<void(bool)>)>;

  struct Options {
    std::shared_ptr<RunLoop> runLoop;  // null: RunLoop::current()
    std::shared_ptr<PhoneBook> book;   // the master book
    HotspotSettings settings;
    HotspotUser* user = nullptr;
    LoginStarter login;
    BusyCheck busy;
    Probe probe;  // null: the web logins' own probe, run on a thread of its own
  };

  explicit HotspotLogin(Options options);
  ~HotspotLogin();
  HotspotLogin(const HotspotLogin&) = delete;
  HotspotLogin& operator=(const HotspotLogin&) = delete;

  // The login and busy functions of a controller (which must outlive this object).
  static LoginStarter loginThrough(ConnectController& controller);
  static BusyCheck busyOf(ConnectController& controller);

  void update(const NetworkState& state);
  // A phonebook that replaced the master book (after an update): later networks are looked up in it. The
  // network joined now keeps the POP it was matched with.
  void setPhoneBook(std::shared_ptr<PhoneBook> book) { mOptions.book = std::move(book); }

  // The POPs of a Wi-Fi network in book order.
  std::vector<POPRef> popsForSSID(const std::string& ssid) const;
  // The one to log in with, or null.
  POPRef choosePOP(const std::vector<POPRef>& pops) const;

 private:
  struct Association {
    std::string device;
    std::string network;  // the SSID, or the wired profile's name
    bool wired = false;
    POPRef pop;  // null: not a known network
    bool attempted = false;
    bool portal = false;
  };

  std::optional<Association> associationOf(const NetworkState& state) const;
  void considerLogin();
  void startLogin(const POPRef& pop, bool gated);
  void loginEnded(const POPRef& pop, const std::shared_ptr<CredentialGate>& gate, std::int32_t result);
  void askThenLogin(const POPRef& pop);
  void runProbe();
  static std::string siteOf(const POP& pop);

  Options mOptions;
  std::shared_ptr<RunLoop> mLoop;
  std::optional<Association> mCurrent;
  std::uint64_t mAssociationNumber = 0;
  std::shared_ptr<Cancellation> mProbeCancel = Cancellation::create();
  std::vector<std::thread> mProbes;
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

}  // namespace zavro
