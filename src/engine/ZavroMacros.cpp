// The macro table: standard, POP and temporal refreshes, and "<Name>" interpolation.
#include "engine/ZavroMacros.h"

#include "common/AccessType.h"
#include "common/StringReplacement.h"
#include "engine/DialPlan.h"
#include "phonebook/DialRules.h"
#include "phonebook/POP.h"
#include "runtime/Environment.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"
#include "sqm/SqmRecord.h"

namespace zavro {

// Each source falls back to the process-wide object when its member in mSources is null, so a
// default Sources reads the shared preferences; user() is not const because the refresh can write
// VPN settings into it.
std::shared_ptr<UserPrefs> ZavroMacros::user() const {
  return mSources.user ? mSources.user : UserPrefs::userPrefs();
}
std::shared_ptr<const AdminPrefs> ZavroMacros::admin() const {
  return mSources.admin ? mSources.admin : AdminPrefs::adminPrefs();
}
std::shared_ptr<const DialRules> ZavroMacros::rules() const {
  return mSources.rules ? mSources.rules : DialRules::dialRules();
}

// The sources are set before admin() is read, so an injected AdminPrefs supplies the creation
// macros; passing nullptr to the refresh then sets no POP macros and no UserPassword.
std::shared_ptr<ZavroMacros> ZavroMacros::standardMacros(Sources sources) {
  auto macros = std::make_shared<ZavroMacros>();
  macros->setSources(std::move(sources));
  auto admin = macros->admin();
  macros->setValue(Environment::current()->sharedSupportDir(), "ToolPath");
  macros->setValue(admin->getDialerVersion(), "Version");
  macros->setValue(std::to_string(admin->getCustomerID()), "CustomerID");
  macros->setValue(std::to_string(admin->getProfileID()), "ProfileID");
  macros->setValue(std::to_string(admin->getPhonebookID()), "PhonebookID");
  macros->refreshStandardMacrosWithPlan(nullptr);
  return macros;
}

void ZavroMacros::refreshStandardMacrosWithPlan(const DialPlan* plan) {
  auto admin = this->admin();
  auto user = this->user();
  // The copy into the VPN settings must come before the VpnUserName and VpnPassword macros below
  // are read, or they would carry the old VPN login.
  if (plan != nullptr && plan->pop) {
    if (admin->getVpnSameUserInfo()) {
      user->setVPNUserName(user->userName());
      user->setVPNPassword(user->password());
      user->setSaveVPNPassword(user->savePassword());
    }
    // Without a planned POP, UserPassword keeps whatever value the table already held.
    setValue(user->password(), "UserPassword");
  }
  setValue(user->userName(), "UserName");
  setValue(user->domain(), "UserDomain");
  setValue(user->VPNDomain(), "VpnDomain");
  setValue(user->VPNPassword(), "VpnPassword");
  setValue(user->VPNUserName(), "VpnUserName");
  setValue(user->dialerLanguage(), "Language");
  refreshMacrosWithPlan(plan);
  refreshTemporalMacros();
}

void ZavroMacros::refreshMacrosWithPlan(const DialPlan* plan) {
  if (plan == nullptr || !plan->pop) {
    return;
  }
  const POP& pop = *plan->pop;
  setValue(pop.prefix(), "Prefix");
  setValue(pop.suffix(), "Suffix");
  setValue(plan->loginName, "Login");
  setValue(pop.city(), "City");
  setValue(pop.regionCode(), "Region");
  setValue(pop.countryCode(), "Country");
  // An area code "212" and phone "5551234" give ModemPhone "212/5551234"; an empty area code still
  // leaves the "/" in front.
  setValue(pop.areaCode() + "/" + pop.phone(), "ModemPhone");
  // Both DialString and SqmDialString then carry the typed string; otherwise the recorder gets
  // safeDialString rather than the rule-built one.
  if (plan->dialup && plan->editedDialString) {
    setValue("user", "PopID");
    setValue(plan->dialString, "DialString");
    setValue(plan->dialString, "SqmDialString");
  } else {
    setValue(pop.popIDString(), "PopID");
    setValue(plan->ruleDialString, "DialString");
    setValue(plan->safeDialString, "SqmDialString");
  }
  setValue(pop.accessProcedure(), "AccessProcedure");
}

void ZavroMacros::refreshTemporalMacros(const SqmRecorder* sqm) {
  // One string serves both error macros, so RasErrorCode and ErrorCode never differ.
  const std::string error = std::to_string(sqm ? sqm->error() : SqmRecorder::kNoError);
  setValue(error, "RasErrorCode");
  setValue(error, "ErrorCode");
  setValue(std::to_string(sqm ? sqm->disconnectCode() : SqmRecorder::kNoDisconnectCode), "DisconnectReason");
}

std::string ZavroMacros::valueForMacro(const std::string& name) const {
  auto it = mMacroValues.find(name);
  return it == mMacroValues.end() ? std::string() : it->second;
}

void ZavroMacros::setValue(const std::optional<std::string>& value, const std::string& name) {
  if (value) {
    mMacroValues[name] = *value;
  }
}

std::string ZavroMacros::interpolate(const std::string& text) const {
  std::string out = text;
  size_t p = 0;
  while (p < out.size()) {
    const size_t open = out.find('<', p);
    // The two searches are independent: in "a>b<c>" close (1) comes before open (3), so the loop
    // ends and "<c>" stays as it is.
    const size_t close = out.find('>', p);
    if (open == std::string::npos || close == std::string::npos || close < open) {
      break;
    }
    const std::string name = strings::trimWhitespaceFromEnds(std::string_view(out).substr(open + 1, close - open - 1));
    const std::string value = name.empty() ? std::string() : valueForMacro(name);
    out.replace(open, close - open + 1, value);
    // Resuming after the inserted value keeps it from being scanned: with UserName "bob", "id=<
    // UserName >&x<y" becomes "id=bob&x<y", p is 6, and the final "<y" has no ">" so it stays.
    p = open + value.size();
  }
  return out;
}

}  // namespace zavro
