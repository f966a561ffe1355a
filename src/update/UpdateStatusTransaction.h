// An HTTP transaction of the update machinery that reports every received chunk to a progress object.
#pragma once

#include <cstdint>
#include <memory>

#include "net/HTTPTransaction.h"

namespace zavro {

class UpdaterStatusProtocol;

class UpdateStatusTransaction final : public HTTPTransaction {
 public:
  static std::shared_ptr<UpdateStatusTransaction> transactionForURL(const std::string& url, const std::string& method);

  // The progress object is not owned; null: no progress is reported. Set it before performing.
  void setStatusObject(UpdaterStatusProtocol* statusObject) { this->statusObject = statusObject; }

  // Writes the body to `fd` as it arrives, keeping none of it, up to `maxBytes` (past them the transfer
  // ends as partial). Set before performing.
  void setBodySink(int fd, std::uint64_t maxBytes);
  bool sinkOverflowed() const { return mSinkOverflow; }
  bool sinkWriteFailed() const { return mSinkWriteFailed; }

  // Reports the chunk's byte count to the progress object (and hands the bytes to the sink) and goes on.
  bool continueStreaming(size_t byteCount) override;

 private:
  UpdaterStatusProtocol* statusObject = nullptr;
  int mSinkFd = -1;
  std::uint64_t mSinkMax = 0;
  std::uint64_t mSinkBytes = 0;
  bool mSinkOverflow = false;
  bool mSinkWriteFailed = false;
};

}  // namespace zavro
