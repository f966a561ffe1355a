// The public page a login probes first: an open network shows it, a gateway intercepts it.
#pragma once

#include <string>

namespace zavro {

// The address comes from config.ini ("Zavro" section, key "ProbeURL"; see AdminPrefs::getProbeURL), so a
// company or the demo can point it at a host of its own. Its host name is the site name: a redirect whose
// host and path contain it reached the real site.
struct ProbePage {
  // The configured probe page (AdminPrefs::adminPrefs() at the time of the call).
  static std::string configuredURL();
  // The host of `url` in lower case; "" when it is not a URL.
  static std::string siteName(const std::string& url);
};

}  // namespace zavro
