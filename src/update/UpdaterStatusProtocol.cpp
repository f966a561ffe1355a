// The update thread's proxy of the main window: one-way posts and waited-for questions over one port.
#include "update/UpdaterStatusProtocol.h"

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zavro {

// The increment still waiting in the port, shared with its message.
struct UpdaterStatusProxy::Progress {
  struct Batch {
    std::uint64_t bytes = 0;
  };
  std::mutex lock;
  std::shared_ptr<Batch> open;  // null: the next bytes need a message of their own
};

UpdaterStatusProxy::UpdaterStatusProxy(std::shared_ptr<UpdaterStatusPort> port)
    : mPort(std::move(port)), mProgress(std::make_shared<Progress>()) {}

bool UpdaterStatusProxy::send(UpdaterStatusPort::Message message) {
  {
    std::lock_guard lock(mProgress->lock);
    mProgress->open.reset();
  }
  return mPort->send(std::move(message));
}

bool UpdaterStatusProxy::sendAndWait(UpdaterStatusPort::Message message) {
  {
    std::lock_guard lock(mProgress->lock);
    mProgress->open.reset();
  }
  return mPort->sendAndWait(std::move(message));
}

void UpdaterStatusProxy::showUpdaterStatus() {
  sendAndWait([](UpdaterStatusProtocol& r) { r.showUpdaterStatus(); });
}

void UpdaterStatusProxy::hideUpdaterStatus() {
  sendAndWait([](UpdaterStatusProtocol& r) { r.hideUpdaterStatus(); });
}

void UpdaterStatusProxy::setUpdaterStatusString(const std::string& text) {
  send([text](UpdaterStatusProtocol& r) { r.setUpdaterStatusString(text); });
}

void UpdaterStatusProxy::enableUpdaterCancelButton() {
  send([](UpdaterStatusProtocol& r) { r.enableUpdaterCancelButton(); });
}

void UpdaterStatusProxy::disableUpdaterCancelButton() {
  send([](UpdaterStatusProtocol& r) { r.disableUpdaterCancelButton(); });
}

void UpdaterStatusProxy::setUpdaterProgressMin(unsigned value) {
  send([value](UpdaterStatusProtocol& r) { r.setUpdaterProgressMin(value); });
}

void UpdaterStatusProxy::setUpdaterProgressMax(unsigned value) {
  send([value](UpdaterStatusProtocol& r) { r.setUpdaterProgressMax(value); });
}

void UpdaterStatusProxy::incrementProgressBy(unsigned bytes) {
  std::shared_ptr<Progress::Batch> batch;
  {
    std::lock_guard lock(mProgress->lock);
    if (mProgress->open) {
      mProgress->open->bytes += bytes;
      return;
    }
    batch = std::make_shared<Progress::Batch>();
    batch->bytes = bytes;
    mProgress->open = batch;
  }
  mPort->send([progress = mProgress, batch](UpdaterStatusProtocol& r) {
    std::uint64_t total = 0;
    {
      std::lock_guard lock(progress->lock);
      total = batch->bytes;
      if (progress->open == batch) {
        progress->open.reset();
      }
    }
    for (; total > UINT_MAX; total -= UINT_MAX) {
      r.incrementProgressBy(UINT_MAX);
    }
    r.incrementProgressBy(static_cast<unsigned>(total));
  });
}

bool UpdaterStatusProxy::didUserCancel() {
  return ask([](UpdaterStatusProtocol& r) { return r.didUserCancel(); }, true);
}

namespace {

// The answer to an asynchronous question, shared by the waiting update thread and the callback given to the
// receiver. The callback owns a Reply: once the last copy of the callback goes (run or not, the message
// dropped unrun or the receiver done with it) an unanswered question answers `unanswered`, so the waiting
// thread never outlives the receiver's interest.
struct Answer {
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  bool value = false;

  void give(bool v) {
    {
      std::lock_guard guard(lock);
      if (done) {
        return;
      }
      done = true;
      value = v;
    }
    answered.notify_all();
  }
};

class Reply {
 public:
  Reply(std::shared_ptr<Answer> answer, bool unanswered) : mAnswer(std::move(answer)), mUnanswered(unanswered) {}
  ~Reply() { mAnswer->give(mUnanswered); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  void give(bool value) { mAnswer->give(value); }

 private:
  std::shared_ptr<Answer> mAnswer;
  bool mUnanswered;
};

}  // namespace

bool UpdaterStatusProxy::promptToDownloadDialer() {
  auto answer = std::make_shared<Answer>();
  {
    auto reply = std::make_shared<Reply>(answer, false);
    send([reply](UpdaterStatusProtocol& r) {
      r.askToDownloadDialer([reply](bool download) { reply->give(download); });
    });
    // Our reference goes here: from now on the message and the callback hold the reply.
  }
  std::unique_lock guard(answer->lock);
  answer->answered.wait(guard, [&] { return answer->done; });
  return answer->value;
}

void UpdaterStatusProxy::promptToRestartApp() {
  send([](UpdaterStatusProtocol& r) { r.promptToRestartApp(); });
}

void UpdaterStatusProxy::updateFailures(const std::vector<std::string>& failures) {
  send([failures](UpdaterStatusProtocol& r) { r.updateFailures(failures); });
}

void UpdaterStatusProxy::updateComplete(bool success) {
  send([success](UpdaterStatusProtocol& r) { r.updateComplete(success); });
}

bool UpdaterStatusProxy::ask(bool (*question)(UpdaterStatusProtocol&), bool unanswered) {
  // Shared with the message: a message dropped unrun may be destroyed on the main thread after we return.
  struct Answer {
    bool ran = false;
    bool value = false;
  };
  auto answer = std::make_shared<Answer>();
  bool delivered = sendAndWait([answer, question](UpdaterStatusProtocol& r) {
    answer->value = question(r);
    answer->ran = true;
  });
  return delivered && answer->ran ? answer->value : unanswered;
}

}  // namespace zavro
