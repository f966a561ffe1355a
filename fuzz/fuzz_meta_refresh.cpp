// Fuzzes the reading of a page's meta refresh: the delay, and the target made absolute on the request's server.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "auth/URLParts.h"
#include "net/Transaction.h"
#include "net/TransportDefaults.h"

using zavro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  zavro::TransportDefaults defaults;
  // The transport answers every request with this fixed status line and header and with the fuzz
  // input as the body, so no network is touched.
  defaults.cannedTransport = [&page](const zavro::CannedRequest&) -> std::optional<zavro::CannedResponse> {
    return zavro::CannedResponse{{"HTTP/1.0 200 OK", "Content-Type: text/html"}, page};
  };
  zavro::TransportDefaults::setCurrent(defaults);
  auto transaction = zavro::Transaction::transactionWithMethod("GET", "http://gw.example:8080/portal/page");
  // Defaults are restored as soon as the transaction exists. The perform below then passes only if
  // the transaction kept the canned transport it was created with.
  zavro::TransportDefaults::setCurrent(zavro::TransportDefaults{});
  check(transaction->performTransactionWithBody());
  check(transaction->responseString() == page);

  // Both out-values start as "stale" so that a call returning false but leaving either one set
  // fails the check.
  std::optional<std::string> url = "stale";
  std::optional<std::string> content = "stale";
  const bool found = transaction->metaRefresh(url, &content);
  check(found == url.has_value() && found == content.has_value());
  if (found) {
    check(!url->empty() && url->find("://") != std::string::npos);
    // The content value must not hold "; ".
    check(content->find("; ") == std::string::npos);
    std::optional<std::string> again;
    // A second call without the content pointer must find the same target.
    check(transaction->metaRefresh(again) && again == url);
  }
  return 0;
}
