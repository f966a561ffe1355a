// The one place a dial's arguments, dial string, login and names are made.
#include "engine/DialPlan.h"

#include "common/AccessType.h"
#include "phonebook/DialRules.h"
#include "settings/UserPrefs.h"

namespace zavro {

namespace {

// A dial-up dial needs a POP with dial-up access and a mask that is either 0 (use the POP's own
// type) or itself dial-up. For example, a dial-up POP listed under a broadband mask dials nothing.
bool dialsUp(const DialTarget& target) {
  return target.pop && isDialupAccess(target.pop->accessType()) &&
         (target.accessType == 0 || isDialupAccess(target.accessType));
}

// A bookmark's own location wins. Otherwise the dialing rules' prefix settings are taken from the
// user preferences of the POPConnection's sources.
PropertyList::Dictionary locationOf(const DialTarget& target, const POPConnection& connection) {
  return target.settings ? *target.settings : DialRules::prefixSettings(*connection.sources().user);
}

}  // namespace

DialPlan makeDialPlan(const DialTarget& target, const POPConnection::Sources& sources) {
  DialPlan plan;
  plan.pop = target.pop;
  plan.accessType = target.accessType;
  // Without a POP, the plan carries only the target's mask and a null POP; every other field keeps
  // its default.
  if (!target.pop) {
    return plan;
  }
  const POP& pop = *target.pop;
  const POPConnection connection(sources);
  const DialRules& rules = *connection.sources().rules;
  const PropertyList::Dictionary location = locationOf(target, connection);

  plan.dialup = dialsUp(target);
  plan.ruleDialString = rules.dialStringWithPOP(&pop, location, target.accessType);
  plan.safeDialString = rules.safeDialStringWithPOP(&pop, location, target.accessType);
  if (plan.dialup) {
    // A typed string that equals the rules' dial string counts as not typed, so connectName below
    // falls back to the city and the rules' number.
    plan.editedDialString = target.editedDialString && *target.editedDialString != plan.ruleDialString;
    plan.dialString = plan.editedDialString ? *target.editedDialString : plan.ruleDialString;
  }
  plan.loginName = connection.loginString(pop);
  if (plan.editedDialString) {
    plan.connectName = plan.dialString;
  } else {
    // The mask, when given, decides whether the city is followed by the rules' dial string or by
    // the site name. Without a mask, the POP's own access type decides.
    const bool dialupName = isDialupAccess(target.accessType != 0 ? target.accessType : pop.accessType());
    plan.connectName = pop.city() + ", " + (dialupName ? plan.ruleDialString : pop.siteName());
  }

  POPConnection::ModemScript script;
  if (isDialupAccess(pop.accessType())) {
    script = connection.modemScript();
    // script.path only decides whether the name is recorded; the script itself still goes to
    // configArguments() below.
    plan.modemScript = script.path ? script.name : std::string();
  }
  plan.netconfigArgs = connection.configArguments(pop, target.settings ? &*target.settings : nullptr, script);
  // The phone pair is appended after every other argument, so a dial-up vector always ends with
  // "-ppp-phone" and the dial string.
  if (plan.dialup) {
    plan.netconfigArgs.insert(plan.netconfigArgs.end(), {"-ppp-phone", plan.dialString});
  }
  return plan;
}

std::string dialStringFor(const DialTarget& target, const POPConnection::Sources& sources) {
  if (!dialsUp(target)) {
    return {};
  }
  const POPConnection connection(sources);
  const std::string rule = connection.sources().rules->dialStringWithPOP(
      target.pop.get(), locationOf(target, connection), target.accessType);
  // This matches makeDialPlan(), except that a typed string equal to the rules' one is returned as
  // typed, which gives the same text.
  return target.editedDialString ? *target.editedDialString : rule;
}

}  // namespace zavro
