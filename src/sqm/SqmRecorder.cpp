// SqmRecorder: first error wins, first disconnect code wins.
#include "sqm/SqmRecorder.h"

namespace zavro {

void SqmRecorder::recordError(int code) {
  int expected = kNoError;
  mError.compare_exchange_strong(expected, code);
}

void SqmRecorder::recordDisconnectCode(int code) {
  int expected = kNoDisconnectCode;
  mDisconnectCode.compare_exchange_strong(expected, code);
}

}  // namespace zavro
