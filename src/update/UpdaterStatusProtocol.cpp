// The update thread's proxy of the main window: one-way posts and waited-for questions over one port.
#include "update/UpdaterStatusProtocol.h"

namespace zavro {

void UpdaterStatusProxy::showUpdaterStatus() {
  mPort->sendAndWait([](UpdaterStatusProtocol& r) { r.showUpdaterStatus(); });
}

void UpdaterStatusProxy::hideUpdaterStatus() {
  mPort->sendAndWait([](UpdaterStatusProtocol& r) { r.hideUpdaterStatus(); });
}

void UpdaterStatusProxy::setUpdaterStatusString(const std::string& text) {
  mPort->send([text](UpdaterStatusProtocol& r) { r.setUpdaterStatusString(text); });
}

void UpdaterStatusProxy::enableUpdaterCancelButton() {
  mPort->send([](UpdaterStatusProtocol& r) { r.enableUpdaterCancelButton(); });
}

void UpdaterStatusProxy::disableUpdaterCancelButton() {
  mPort->send([](UpdaterStatusProtocol& r) { r.disableUpdaterCancelButton(); });
}

void UpdaterStatusProxy::setUpdaterProgressMin(unsigned value) {
  mPort->send([value](UpdaterStatusProtocol& r) { r.setUpdaterProgressMin(value); });
}

void UpdaterStatusProxy::setUpdaterProgressMax(unsigned value) {
  mPort->send([value](UpdaterStatusProtocol& r) { r.setUpdaterProgressMax(value); });
}

void UpdaterStatusProxy::incrementProgressBy(unsigned bytes) {
  mPort->send([bytes](UpdaterStatusProtocol& r) { r.incrementProgressBy(bytes); });
}

bool UpdaterStatusProxy::didUserCancel() {
  return ask([](UpdaterStatusProtocol& r) { return r.didUserCancel(); }, true);
}

bool UpdaterStatusProxy::promptToDownloadDialer() {
  return ask([](UpdaterStatusProtocol& r) { return r.promptToDownloadDialer(); }, false);
}

void UpdaterStatusProxy::promptToRestartApp() {
  mPort->send([](UpdaterStatusProtocol& r) { r.promptToRestartApp(); });
}

void UpdaterStatusProxy::updateComplete(bool success) {
  mPort->send([success](UpdaterStatusProtocol& r) { r.updateComplete(success); });
}

bool UpdaterStatusProxy::ask(bool (*question)(UpdaterStatusProtocol&), bool unanswered) {
  // Shared with the message: a message dropped unrun may be destroyed on the main thread after we return.
  struct Answer {
    bool ran = false;
    bool value = false;
  };
  auto answer = std::make_shared<Answer>();
  bool delivered = mPort->sendAndWait([answer, question](UpdaterStatusProtocol& r) {
    answer->value = question(r);
    answer->ran = true;
  });
  return delivered && answer->ran ? answer->value : unanswered;
}

}  // namespace zavro
