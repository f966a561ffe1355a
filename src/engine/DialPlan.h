// The dial plan of one attempt: what netconfig, the connection, the SQM record, the macros and the status
// window are given for a POP, made in one place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "phonebook/POP.h"
#include "phonebook/POPConnection.h"
#include "runtime/PropertyList.h"

namespace zavro {

// What a POP list says about a dial of one of its POPs.
struct DialTarget {
  POPRef pop;
  // The list's access mask: the access type the dial string is formed for. 0 takes it from the POP (the
  // bookmarks, `zavroctl` without a mask).
  std::uint32_t accessType = 0;
  // A bookmark's own dialing location; none: the "Prefix" section of the user preferences.
  std::optional<PropertyList::Dictionary> settings;
  // The dial string the user typed, where the list lets one be typed. One equal to the rules' dial string
  // counts as not typed.
  std::optional<std::string> editedDialString;
};

struct DialPlan {
  POPRef pop;
  std::uint32_t accessType = 0;  // the target's mask, as given (0: the POP's own)
  // A dial-up dial: the POP has dial-up access and the mask, when given, is a dial-up one. Only then is
  // there a number to dial and a "-ppp-phone" argument.
  bool dialup = false;
  // netconfig's argument vector, "-ppp-phone" and the dial string last for a dial-up dial.
  std::vector<std::string> netconfigArgs;
  // What is dialled: the typed dial string or the rules' one; empty when nothing is dialled.
  std::string dialString;
  bool editedDialString = false;
  // The dialing rules' dial string for the mask and the location, with its calling-card part hidden in the
  // safe form (made for every POP: the macros and the SQM record show it for broadband POPs too).
  std::string ruleDialString;
  std::string safeDialString;
  std::string loginName;
  // The name the status window and the connection log show.
  std::string connectName;
  // The name of the modem script the dial uses; empty when none (and for broadband POPs).
  std::string modemScript;
};

// The plan for `target`, reading the settings in force now. An empty plan for a target without a POP.
// `sources` are those of POPConnection (null members: the process-wide objects).
DialPlan makeDialPlan(const DialTarget& target, const POPConnection::Sources& sources = {});

// The dial string alone, as makeDialPlan() forms it (for readiness checks and the dial-string field, which
// need no arguments); empty for a target that dials nothing.
std::string dialStringFor(const DialTarget& target, const POPConnection::Sources& sources = {});

}  // namespace zavro
