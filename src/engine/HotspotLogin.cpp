// Auto-login at known hotspots: which network was joined, whether it wants a login, and the login itself.
#include "engine/HotspotLogin.h"

#include <algorithm>
#include <initializer_list>

#include "auth/AuthenticatorBase.h"
#include "common/AccessType.h"
#include "common/StringTable.h"
#include "engine/Bookmarks.h"
#include "engine/ConnectController.h"
#include "engine/POPDataSource.h"
#include "phonebook/PhoneBook.h"
#include "runtime/PersistentDomain.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"

namespace zavro {

namespace {

// string-table-lookup: hotspotText Status
// A notification's text from the Status table, its "%@" filled in order (never by printf).
std::string hotspotText(const char* key, const char* defaultText, std::initializer_list<std::string> values) {
  // Values replace the "%@" markers in order, so a value containing "%" is never read as a format.
  return fillPlaceholders(localizedString(key, defaultText, "Status"), values);
}

// Maps a login result to the reason shown after "Not logged in at <site>:". Any other code is
// shown as "error <N>".
std::string why(std::int32_t result) {
  switch (result) {
    case kConnectionAuthenticationErr:
      return localizedString("HotspotWhyRefused", "the gateway refused the user name or password", "Status");
    case kConnectionHTTPErr:
      return localizedString("HotspotWhyUnreachable", "the gateway could not be reached", "Status");
    case kConnectionProtocolErr:
      return localizedString("HotspotWhyNotUnderstood", "the gateway's answer was not understood", "Status");
    case kConnectionNetworkErr:
      return localizedString("HotspotWhyNoNetwork", "the network did not come up", "Status");
    case kConnectionAbortedErr:
      return localizedString("HotspotWhyStopped", "the login was stopped", "Status");
    default:
      return hotspotText("HotspotWhyError", "error %@", {std::to_string(result)});
  }
}

// The web logins' own probe (the first request of every login), on a thread of its own.
void webLoginProbe(const std::string& probeURL, const std::shared_ptr<Cancellation>& cancel,
                   const std::function<void(bool)>& done) {
  // The context carries only the cancellation, so the destructor's cancel() ends this probe's
  // blocking request. Each request is limited to 10 seconds. done() gets true exactly when
  // activate() returns kConnectionNoErr.
  AuthenticatorContext context;
  context.cancellation = cancel;
  AuthenticatorBase probe(std::move(context));
  probe.setProbeURL(probeURL);
  probe.setRequestTimeLimit(std::chrono::seconds(10));
  done(probe.activate() == kConnectionNoErr);
}

}  // namespace

HotspotSettings HotspotSettings::fromSettings() {
  HotspotSettings settings;
  // A locked check box has the administrator's value in the user's preferences (set at every start).
  settings.enabled = [] { return UserPrefs::userPrefs()->autoLoginAtHotspots(); };
  settings.password = [] { return UserPrefs::userPrefs()->password(); };
  settings.preferredPOPIDs = [] {
    std::vector<std::string> ids;
    auto user = UserPrefs::userPrefs();
    // Bookmarks come first, in stored order. Entries that are not dictionaries, or lack a string
    // "popID", are skipped.
    if (auto stored = user->persistentDomain()->objectForKey(kBookmarksDefaultsKey)) {
      for (const PropertyList& entry : stored->array() ? *stored->array() : PropertyList::Array{}) {
        const PropertyList* id = entry.dictionary() ? entry.find("popID") : nullptr;
        if (id && id->string()) {
          ids.push_back(*id->string());
        }
      }
    }
    // Next come the last selected POP of the wireless section, then of the wired one. An ID may
    // repeat, which is harmless because choosePOP() takes the first match.
    for (const char* section : {ZavroSecBBWireless, ZavroSecBBWired}) {
      std::string last = user->selectedPOPInSection(section);
      if (!last.empty()) {
        ids.push_back(last);
      }
    }
    return ids;
  };
  settings.allowedHosts = [](const POP& pop) {
    const std::string procedure = pop.accessProcedure();
    // The administrator's gateways are looked up by POP ID and the first two characters of the
    // access procedure. For example, "WY.1" gives "WY".
    return AdminPrefs::adminPrefs()->getHotspotGateways(std::string(pop.popID()), procedure.substr(0, 2));
  };
  // The first listed wired network whose profile name matches exactly gives the POP ID.
  settings.wiredNetworkPOP = [](const std::string& name) -> std::optional<std::string> {
    for (const auto& [network, popID] : AdminPrefs::adminPrefs()->getHotspotWiredNetworks()) {
      if (network == name) {
        return popID;
      }
    }
    return std::nullopt;
  };
  settings.probeURL = AdminPrefs::adminPrefs()->getProbeURL();
  return settings;
}

HotspotLogin::HotspotLogin(Options options) : mOptions(std::move(options)) {
  // Callbacks from probe threads and from the controller are posted to this loop, so all state is
  // touched on one thread.
  mLoop = mOptions.runLoop ? mOptions.runLoop : RunLoop::current();
}

// Clearing *mAlive first makes any callback already posted return without touching this object.
// Cancelling the probes lets join() end without waiting out their time limit.
HotspotLogin::~HotspotLogin() {
  *mAlive = false;
  mProbeCancel->cancel();
  for (auto& probe : mProbes) {
    probe.join();
  }
}

HotspotLogin::LoginStarter HotspotLogin::loginThrough(ConnectController& controller) {
  return
      [&controller](const POPRef& pop, std::shared_ptr<CredentialGate> gate, std::function<void(std::int32_t)> done) {
        // The controller receives a one-POP list whose mask is the broadband bits of the POP's
        // access type.
        auto list = std::make_shared<POPSelectionList>(std::vector<POPRef>{pop}, pop->accessType() & kAccessBroadband);
        return controller.loginAtHotspot(list, std::move(gate), std::move(done));
      };
}

HotspotLogin::BusyCheck HotspotLogin::busyOf(ConnectController& controller) {
  // The controller is captured by reference, so it must outlive every use of the returned
  // function.
  return [&controller] { return controller.isBusy(); };
}

std::string HotspotLogin::siteOf(const POP& pop) {
  std::string site = pop.siteName();
  // Notices name the site, or the city when the POP has no site name.
  return site.empty() ? pop.city() : site;
}

std::vector<POPRef> HotspotLogin::popsForSSID(const std::string& ssid) const {
  std::vector<POPRef> pops;
  // Without a book nothing matches. An empty SSID also matches nothing, so a network without an
  // SSID is never known.
  if (!mOptions.book || ssid.empty()) {
    return pops;
  }
  for (unsigned i = 0; i < mOptions.book->count(); ++i) {
    POPRef pop = mOptions.book->pop(static_cast<int>(i));
    // Only POPs with a wireless access bit match, collected in book order.
    if (pop && (pop->accessType() & kAccessWirelessAny) != 0 && pop->ssidString() == ssid) {
      pops.push_back(pop);
    }
  }
  return pops;
}

POPRef HotspotLogin::choosePOP(const std::vector<POPRef>& pops) const {
  if (pops.empty()) {
    return nullptr;
  }
  // Preference order beats book order. The first preferred ID that has a POP among `pops` wins;
  // for example, preferred [B, A] with pops [A, B] gives B.
  if (mOptions.settings.preferredPOPIDs) {
    for (const auto& id : mOptions.settings.preferredPOPIDs()) {
      for (const auto& pop : pops) {
        if (pop->popID() == id) {
          return pop;
        }
      }
    }
  }
  return pops.front();
}

std::optional<HotspotLogin::Association> HotspotLogin::associationOf(const NetworkState& state) const {
  // Wi-Fi is checked first. An activated Wi-Fi device with an SSID forms the association even when
  // no POP matches (pop null), so no wired device is looked at then.
  for (const auto& device : state.devices) {
    if (device.activated() && device.type == kWatchedDeviceWifi && !device.ssid.empty()) {
      Association association;
      association.device = device.path;
      association.network = device.ssid;
      association.pop = choosePOP(popsForSSID(device.ssid));
      return association;
    }
  }
  // A wired device counts only when the administrator lists its profile name. Its pop is still
  // null when the book lacks that ID.
  for (const auto& device : state.devices) {
    if (device.activated() && device.type == kWatchedDeviceEthernet && !device.connectionId.empty() &&
        mOptions.settings.wiredNetworkPOP && mOptions.book) {
      if (auto id = mOptions.settings.wiredNetworkPOP(device.connectionId)) {
        Association association;
        association.device = device.path;
        association.network = device.connectionId;
        association.wired = true;
        association.pop = mOptions.book->popForID(*id);
        return association;
      }
    }
  }
  return std::nullopt;
}

void HotspotLogin::update(const NetworkState& state) {
  auto now = associationOf(state);
  // The association stays the same while the device and network names stay the same. A new access
  // point of the same SSID therefore keeps `attempted` and `portal`.
  const bool same = now && mCurrent && now->device == mCurrent->device && now->network == mCurrent->network;
  if (!same) {
    // Bumping the number makes pending probe results and unanswered questions of the previous
    // association be dropped.
    ++mAssociationNumber;
    mCurrent = std::move(now);
    if (mCurrent && mOptions.user) {
      mOptions.user->event("joined " + mCurrent->network);
    }
  }
  if (!mCurrent) {
    return;
  }
  // Both portal and limited connectivity count as a login page.
  const bool portal = state.connectivity == kConnectivityPortal || state.connectivity == kConnectivityLimited;
  if (portal && !mCurrent->portal && mOptions.user) {
    mOptions.user->event("portal");
  }
  mCurrent->portal = portal;
  // A portal calls considerLogin() on every update; `attempted` limits it to one login. Otherwise
  // the probe runs only on the first update of a new, known association whose connectivity was not
  // checked.
  if (portal) {
    considerLogin();
  } else if (!same && !state.connectivityChecked() && mCurrent->pop && !mCurrent->attempted) {
    runProbe();
  }
}

void HotspotLogin::runProbe() {
  if (mOptions.settings.enabled && !mOptions.settings.enabled()) {
    return;
  }
  // The association number and a weak handle are captured, so a result that arrives late, or after
  // destruction, is ignored.
  const std::uint64_t association = mAssociationNumber;
  std::weak_ptr<bool> alive = mAlive;
  auto done = [this, alive, association](bool intercepted) {
    mLoop->post([this, alive, association, intercepted] {
      if (auto a = alive.lock(); !a || !*a || association != mAssociationNumber || !mCurrent) {
        return;
      }
      if (intercepted) {
        if (mOptions.user) {
          mOptions.user->event("portal");
        }
        mCurrent->portal = true;
        considerLogin();
      }
    });
  };
  // An injected probe replaces the thread and is responsible for calling back on the loop.
  if (mOptions.probe) {
    mOptions.probe(mOptions.settings.probeURL, done);
    return;
  }
  // Each probe gets a thread of its own; the threads are joined only in the destructor.
  mProbes.emplace_back(
      [url = mOptions.settings.probeURL, cancel = mProbeCancel, done] { webLoginProbe(url, cancel, done); });
}

void HotspotLogin::considerLogin() {
  // At most one attempt per association. A null pop means an unknown network.
  if (!mCurrent || !mCurrent->pop || mCurrent->attempted) {
    return;
  }
  if (mOptions.settings.enabled && !mOptions.settings.enabled()) {
    return;
  }
  // Returning here does not set `attempted`, so a later update may still log in once the
  // controller is free.
  if (mOptions.busy && mOptions.busy()) {
    return;  // the user's own connection (or another attempt) goes first
  }
  // `attempted` is set before the password check, so a missing password is reported once per
  // association.
  mCurrent->attempted = true;
  const POPRef pop = mCurrent->pop;
  const std::string password = mOptions.settings.password ? mOptions.settings.password() : "";
  if (password.empty()) {
    if (mOptions.user) {
      mOptions.user->notify(hotspotText("HotspotNoPassword",
                                        "Not logged in at %@: no password is saved. Save it in Preferences to log "
                                        "in automatically.",
                                        {siteOf(*pop)}));
    }
    return;
  }
  const auto hosts = mOptions.settings.allowedHosts ? mOptions.settings.allowedHosts(*pop) : std::vector<std::string>{};
  if (hosts.empty()) {
    askThenLogin(pop);  // no gateway is allowed for it: nothing may go out unasked
    return;
  }
  startLogin(pop, true);
}

void HotspotLogin::startLogin(const POPRef& pop, bool gated) {
  std::shared_ptr<CredentialGate> gate;
  if (gated) {
    // The gate is given the password and the POP's allowed hosts, both read anew at this moment.
    gate = std::make_shared<CredentialGate>(
        mOptions.settings.password ? mOptions.settings.password() : "",
        mOptions.settings.allowedHosts ? mOptions.settings.allowedHosts(*pop) : std::vector<std::string>{});
  }
  std::weak_ptr<bool> alive = mAlive;
  // The result is posted back to the loop and handled only while this object is alive.
  auto done = [this, alive, pop, gate](std::int32_t result) {
    // Heard after the controller has finished its own step.
    mLoop->post([this, alive, pop, gate, result] {
      if (auto a = alive.lock(); a && *a) {
        loginEnded(pop, gate, result);
      }
    });
  };
  // A missing starter, or one that returns false, is reported as another connection under way.
  if (!mOptions.login || !mOptions.login(pop, gate, done)) {
    if (mOptions.user) {
      mOptions.user->notify(
          hotspotText("HotspotBusy", "Not logged in at %@: another connection is under way.", {siteOf(*pop)}));
    }
  }
}

void HotspotLogin::loginEnded(const POPRef& pop, const std::shared_ptr<CredentialGate>& gate, std::int32_t result) {
  if (mOptions.user) {
    mOptions.user->event("login " + std::string(pop->popID()) + " result " + std::to_string(result));
  }
  // kConnectionAuthenticatedErr is reported as a successful login, the same as kConnectionNoErr.
  if (result == kConnectionNoErr || result == kConnectionAuthenticatedErr) {
    if (mOptions.user) {
      mOptions.user->notify(hotspotText("HotspotLoggedIn", "Logged in at %@", {siteOf(*pop)}));
    }
    return;
  }
  // When the gate refused to send the password, the user is asked, and only a yes retries the
  // login.
  if (gate && gate->refusal()) {
    askThenLogin(pop);
    return;
  }
  if (mOptions.user) {
    mOptions.user->notify(hotspotText("HotspotNotLoggedIn", "Not logged in at %@: %@.", {siteOf(*pop), why(result)}));
  }
}

void HotspotLogin::askThenLogin(const POPRef& pop) {
  // Without a user no question can be asked, so nothing is sent.
  if (!mOptions.user) {
    return;
  }
  const std::uint64_t association = mAssociationNumber;
  std::weak_ptr<bool> alive = mAlive;
  mOptions.user->ask(hotspotText("HotspotLogInQuestion", "Log in at %@?", {siteOf(*pop)}),
                     [this, alive, association, pop](bool yes) {
                       // An answer is dropped when it is no, when this object is gone, or when the
                       // association changed while the question was open.
                       if (auto a = alive.lock(); !a || !*a || !yes || association != mAssociationNumber) {
                         return;  // no, or the desktop has left that network meanwhile
                       }
                       if (mOptions.busy && mOptions.busy()) {
                         return;
                       }
                       // The retry is ungated: with no CredentialGate, the password goes wherever
                       // the plug-in sends it.
                       startLogin(pop, false);
                     });
}

}  // namespace zavro
