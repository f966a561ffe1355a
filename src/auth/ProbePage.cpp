// The configured probe page and its site name.
#include "auth/ProbePage.h"

#include <cctype>

#include "auth/URLParts.h"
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
  std::string host = parts->host;
  for (char& c : host) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return host;
}

}  // namespace zavro
