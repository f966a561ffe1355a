// The fields of a new attempt's SQM record, gathered from its dial plan and the settings.
#pragma once

#include <cstdint>

#include "sqm/SqmRecord.h"

namespace zavro {

struct DialPlan;

// The POP's fields, the plan's login name and dial strings, and the user's and administrator's settings
// of the moment (the process-wide ones). An empty attempt for a plan without a POP.
SqmAttempt sqmAttemptWithPlan(const DialPlan& plan);

}  // namespace zavro
