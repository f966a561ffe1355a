// The pieces of an http(s) URL as the web logins compare and rebuild them.
#pragma once

#include <optional>
#include <string>

namespace zavro {

struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // as written, without brackets
  unsigned port = 0;   // the explicit port, else the scheme's default (80 for http, 443 for https)
  std::string path;    // "/" when the URL has none
  std::string query;   // without "?"

  // Empty for text that is not an absolute URL with a host.
  static std::optional<URLParts> parse(const std::string& url);
};

// The URL in the normal form libcurl writes it (scheme and host in lower case, "/" for an empty path);
// empty when `url` is not an absolute URL with a host.
std::optional<std::string> standardizedURL(const std::string& url);

// `link` as it stands when it is an absolute URL with a host; otherwise "scheme://host:port" of `base`
// followed by `link` (the port always written out), the form a gateway's relative "Location" gets.
// Empty when neither gives a URL.
std::optional<std::string> absoluteURLAgainst(const std::string& base, const std::string& link);

}  // namespace zavro
