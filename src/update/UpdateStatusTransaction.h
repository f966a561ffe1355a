// An HTTP transaction of the update machinery that reports every received chunk to a progress object.
#pragma once

#include <memory>

#include "net/HTTPTransaction.h"

namespace zavro {

class UpdaterStatusProtocol;

class UpdateStatusTransaction final : public HTTPTransaction {
 public:
  static std::shared_ptr<UpdateStatusTransaction> transactionForURL(const std::string& url, const std::string& method);

  // The progress object is not owned; null: no progress is reported. Set it before performing.
  void setStatusObject(UpdaterStatusProtocol* statusObject) { this->statusObject = statusObject; }

  // Reports the chunk's byte count to the progress object and goes on.
  bool continueStreaming(size_t byteCount) override;

 private:
  UpdaterStatusProtocol* statusObject = nullptr;
};

}  // namespace zavro
