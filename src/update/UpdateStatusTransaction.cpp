// UpdateStatusTransaction: byte progress from the transfer's chunk hook.
#include "update/UpdateStatusTransaction.h"

#include "runtime/SafeFiles.h"
#include "update/UpdaterStatusProtocol.h"

namespace zavro {

std::shared_ptr<UpdateStatusTransaction> UpdateStatusTransaction::transactionForURL(const std::string& url,
                                                                                    const std::string& method) {
  auto transaction = std::make_shared<UpdateStatusTransaction>();
  transaction->setupRequestForURL(url, method);
  return transaction;
}

// Resets the counters and flags so that a reused transaction starts a fresh body; a maxBytes of 0
// means no limit.
void UpdateStatusTransaction::setBodySink(int fd, std::uint64_t maxBytes) {
  mSinkFd = fd;
  mSinkMax = maxBytes;
  mSinkBytes = 0;
  mSinkOverflow = false;
  mSinkWriteFailed = false;
}

// Reports each chunk to the status object, then, when a sink is set, writes the buffered body to
// it; returning false stops the transfer.
bool UpdateStatusTransaction::continueStreaming(size_t byteCount) {
  if (statusObject != nullptr) {
    statusObject->incrementProgressBy(static_cast<unsigned>(byteCount));
  }
  if (mSinkFd >= 0) {
    mSinkBytes += byteCount;
    // With a limit of 100, chunks of 60 and 50 reach 110, so the second chunk is never written and
    // the transfer stops.
    if (mSinkMax != 0 && mSinkBytes > mSinkMax) {
      mSinkOverflow = true;
      return false;
    }
    std::string& body = responseBodyBuffer();
    if (!writeAll(mSinkFd, body)) {
      mSinkWriteFailed = true;
      return false;
    }
    // Emptied after each write so the next chunk does not write these bytes again.
    body.clear();
  }
  return true;
}

}  // namespace zavro
