// Fuzzes how the older authenticator base reads a gateway page: comment values and the meta refresh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "auth/AuthenticatorBase.h"

namespace {

using zavro::fuzz::check;

class PageReader : public zavro::AuthenticatorBase {
 public:
  explicit PageReader(bool xml) : zavro::AuthenticatorBase(zavro::AuthenticatorContext{}) {
    mAllowMetaRefresh = true;
    mServerXMLFormat = xml;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  for (bool xml : {false, true}) {
    PageReader reader(xml);
    const bool found = reader.parseEmbeddedInfoText(page);
    check(!found);  // the base knows no XML blocks
    check(reader.refreshInterval() >= 0 && reader.refreshInterval() <= zavro::AuthenticatorBase::kMaxRefreshSeconds);
    if (reader.location()) {
      check(reader.location()->find("://") != std::string::npos);
    }
    for (const auto& [key, value] : reader.keyValues()) {
      check(!key.empty() && key.size() <= 32);
      check(value.size() <= size);
    }
  }
  return 0;
}
