// URL pieces and normal forms through libcurl's URL parser.
#include "auth/URLParts.h"

#include <curl/curl.h>

#include <cstdlib>

#include "net/CurlTransfer.h"
#include "net/URLHandle.h"

namespace zavro {

// Returns nothing when libcurl rejects the text, or when it has no scheme or no host, so a
// relative link such as "/login" never yields parts.
std::optional<URLParts> URLParts::parse(const std::string& url) {
  detail::ensureCurlInitialised();
  URLHandle handle;
  if (!handle.set(url)) {
    return std::nullopt;
  }
  auto host = handle.get(CURLUPART_HOST);
  auto scheme = handle.get(CURLUPART_SCHEME);
  auto port = handle.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!host || host->empty() || !scheme) {
    return std::nullopt;
  }
  URLParts parts;
  parts.scheme = *scheme;
  parts.host = *host;
  // An IPv6 literal comes back in brackets; they are removed, so "[::1]" is stored as "::1".
  if (parts.host.size() > 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  parts.port = port ? static_cast<unsigned>(std::strtoul(port->c_str(), nullptr, 10)) : 0;
  parts.path = handle.get(CURLUPART_PATH).value_or("/");
  parts.query = handle.get(CURLUPART_QUERY).value_or("");
  return parts;
}

std::optional<std::string> standardizedURL(const std::string& url) {
  detail::ensureCurlInitialised();
  URLHandle handle;
  if (!handle.set(url)) {
    return std::nullopt;
  }
  auto host = handle.get(CURLUPART_HOST);
  if (!host || host->empty()) {
    return std::nullopt;
  }
  // The host check has passed, so libcurl's full normalized URL is returned.
  return handle.get(CURLUPART_URL);
}

std::optional<std::string> absoluteURLAgainst(const std::string& base, const std::string& link) {
  if (auto absolute = standardizedURL(link)) {
    return absolute;
  }
  auto parts = URLParts::parse(base);
  if (!parts) {
    return std::nullopt;
  }
  std::string host = parts->host.find(':') != std::string::npos ? "[" + parts->host + "]" : parts->host;
  return standardizedURL(parts->scheme + "://" + host + ":" + std::to_string(parts->port) + link);
}

}  // namespace zavro
