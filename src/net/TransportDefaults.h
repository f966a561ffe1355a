// Settings every new HTTPTransaction and Transaction starts from: trusted CAs and the body limit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zavro {

class ProxySettings;

// A request as a canned transport sees it, and what it answers: the response head's lines (the status
// line first, no line breaks) and the body.
struct CannedRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;
};
struct CannedResponse {
  std::vector<std::string> head;
  std::string body;
};
// Answers a request in place of the network; no answer (or one without a status line) is a transport
// failure. Only the fuzz targets of the web logins install one, to drive whole page flows without sockets.
using CannedTransport = std::function<std::optional<CannedResponse>(const CannedRequest&)>;

struct TransportDefaults {
  // A PEM bundle used instead of the system's CA bundle file; "" for the system's. Tests point this at
  // the CA they generate; a site with a private CA may too.
  std::string caCertificatesFile;
  // A response body that grows past this many bytes ends the transfer (kept up to exactly this size,
  // counted as partial), so that a hostile or broken server cannot exhaust memory.
  uint64_t maxBodyBytes = 64ULL * 1024 * 1024;
  // Where "with proxies" looks; empty for ProxySettings::systemProxySettings() at the time of the request.
  std::shared_ptr<ProxySettings> proxySettings;
  // Null (always, outside the fuzz targets): requests go out on the network.
  CannedTransport cannedTransport;

  // The process-wide defaults (reset to the values above by Environment::install()). Thread-safe;
  // a change affects transactions created afterwards.
  static TransportDefaults current();
  static void setCurrent(TransportDefaults defaults);
};

}  // namespace zavro
