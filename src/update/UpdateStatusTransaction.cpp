// UpdateStatusTransaction: byte progress from the transfer's chunk hook.
#include "update/UpdateStatusTransaction.h"

#include "update/UpdaterStatusProtocol.h"

namespace zavro {

std::shared_ptr<UpdateStatusTransaction> UpdateStatusTransaction::transactionForURL(const std::string& url,
                                                                                    const std::string& method) {
  auto transaction = std::make_shared<UpdateStatusTransaction>();
  transaction->setupRequestForURL(url, method);
  return transaction;
}

bool UpdateStatusTransaction::continueStreaming(size_t byteCount) {
  if (statusObject != nullptr) {
    statusObject->incrementProgressBy(static_cast<unsigned>(byteCount));
  }
  return true;
}

}  // namespace zavro
