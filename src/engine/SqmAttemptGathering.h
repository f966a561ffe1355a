// The fields of a new attempt's SQM record, gathered from the POP, the dialing rules and the settings.
#pragma once

#include <cstdint>

#include "sqm/SqmRecord.h"

namespace zavro {

class POP;

// Reads the process-wide user preferences, administrator configuration and dialing rules; `accessType` is
// the access type the attempt was requested for (it picks the dial string and the dial-up/broadband kind).
SqmAttempt sqmAttemptWithPOP(const POP& pop, uint32_t accessType);

}  // namespace zavro
