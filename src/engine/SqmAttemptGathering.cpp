// A new attempt's SQM fields gathered from its dial plan and the settings.
#include "engine/SqmAttemptGathering.h"

#include "engine/DialPlan.h"
#include "phonebook/POP.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"

namespace zavro {

SqmAttempt sqmAttemptWithPlan(const DialPlan& plan) {
  SqmAttempt attempt;
  // When the plan has no POP, the settings are not read either, so every field keeps its default.
  if (!plan.pop) {
    return attempt;
  }
  const POP& pop = *plan.pop;
  // Both preference objects are fetched on each call rather than cached, so each attempt takes the
  // settings of that moment.
  auto user = UserPrefs::userPrefs();
  auto admin = AdminPrefs::adminPrefs();

  attempt.popID = std::string(pop.popID());
  attempt.popAccessType = pop.accessType();
  attempt.countryCode = pop.countryCode();
  attempt.regionCode = pop.regionCode();
  attempt.city = pop.city();
  attempt.areaCode = pop.areaCode();
  attempt.phone = pop.phone();
  attempt.scriptFile = pop.scriptFile();
  attempt.accessProcedure = pop.accessProcedure();
  // The login name and both dial strings come from the plan: the rule-built string goes to
  // computedDialString and the safe one beside it.
  attempt.loginString = plan.loginName;
  attempt.computedDialString = plan.ruleDialString;
  attempt.safeDialString = plan.safeDialString;
  attempt.userName = user->userName();
  attempt.domain = user->domain();
  attempt.dialDevice = user->dialDevice();
  attempt.osLanguage = user->osLanguage();
  attempt.dialerLanguage = user->dialerLanguage();
  attempt.dialerVersion = admin->getDialerVersion();
  attempt.profileID = admin->getProfileID();
  // Whether the record is sent, and where, is taken only from the administrator's settings.
  attempt.sendDataToServer = admin->getSendSqmBool();
  attempt.serverURL = admin->getSqmLoaderUrl();
  return attempt;
}

}  // namespace zavro
