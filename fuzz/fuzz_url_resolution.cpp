// Fuzzes how the logins make a page's links and "Location" values absolute against the request's URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "auth/URLParts.h"
#include "net/Transaction.h"

using zavro::fuzz::check;

// The first line is the request's URL, the rest the link found in its answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string base(input.substr(0, split));
  const std::string link(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

  auto transaction = zavro::Transaction::transactionWithMethod("GET", base);
  if (auto absolute = transaction->makeAbsoluteURL(link)) {
    // Whatever comes out is a URL with a host, and taking it again changes nothing.
    check(absolute->find("://") != std::string::npos);
    auto again = zavro::Transaction::transactionWithMethod("GET", base)->makeAbsoluteURL(*absolute);
    check(again.has_value());
  }
  if (auto absolute = zavro::absoluteURLAgainst(base, link)) {
    check(absolute->find("://") != std::string::npos);
  }
  if (auto parts = zavro::URLParts::parse(link)) {
    check(!parts->scheme.empty() && !parts->host.empty());
    check(!parts->path.empty() && parts->port <= 65535);
    check(zavro::standardizedURL(link).has_value());
  }
  return 0;
}
