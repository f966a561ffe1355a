// The configured probe page and its site name.
#include "auth/ProbePage.h"

#include "auth/URLParts.h"
#include "common/StringCase.h"
#include "settings/AdminPrefs.h"

namespace zavro {

std::string ProbePage::configuredURL() {
  return AdminPrefs::adminPrefs()->getProbeURL();
}

std::string ProbePage::siteName(const std::string& url) {
  auto parts = URLParts::parse(url);
  if (!parts) {
    return {};
  }
  return strings::asciiLowercase(parts->host);
}

}  // namespace zavro
