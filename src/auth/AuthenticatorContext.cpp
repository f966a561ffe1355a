// The host side of an authenticator's context: read from the administrator settings.
#include "auth/AuthenticatorContext.h"

#include "auth/ProbePage.h"
#include "runtime/LogFile.h"
#include "settings/AdminPrefs.h"

namespace zavro {

AuthenticatorContext AuthenticatorContext::configured(std::shared_ptr<SqmRecorder> sqm,
                                                      std::shared_ptr<Cancellation> cancellation) {
  auto admin = AdminPrefs::adminPrefs();
  AuthenticatorContext context;
  context.sqm = sqm ? std::move(sqm) : std::make_shared<SqmRecorder>();
  context.appName = admin->getAppName();
  context.probeURL = ProbePage::configuredURL();
  context.nxLogoutURL = admin->getNXLogoutURL();
  context.wyLoginServer = admin->getWYLoginServer();
  context.loginTimeLimit = std::chrono::seconds(admin->getWebLoginTimeLimit());
  context.log = [](const std::string& line) { ConnectionLog::connectionLog()->stdLog(line); };
  if (cancellation) {
    context.clock = LoginClock::cancellable(cancellation);
    context.cancellation = std::move(cancellation);
  }
  return context;
}

}  // namespace zavro
