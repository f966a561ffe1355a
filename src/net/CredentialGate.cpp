// The password's allow list: where a login that started by itself may send it.
#include "net/CredentialGate.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace zavro {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Percent-encoding of every byte outside the unreserved set; `plusForSpace` as forms write it.
std::string encode(const std::string& text, bool plusForSpace, const char* hex) {
  std::string out;
  for (unsigned char c : text) {
    // Letters, digits and "-_.~" pass unchanged; each other byte becomes "%" and two hex digits,
    // high nibble first, so "/" (0x2F) gives "%2F" and "a b/c" gives "a+b%2Fc" with plusForSpace
    // or "a%20b%2Fc" without.
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ' && plusForSpace) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

// Duplicate forms are dropped: a secret of only unreserved bytes yields one form, and "p w" yields
// three ("p w", "p+w", "p%20w") because no hex letter appears.
CredentialGate::CredentialGate(const std::string& secret, const std::vector<std::string>& allowedHosts) {
  const char* upper = "0123456789ABCDEF";
  const char* lowerHex = "0123456789abcdef";
  for (std::string form : {secret, encode(secret, true, upper), encode(secret, false, upper),
                           encode(secret, true, lowerHex), encode(secret, false, lowerHex)}) {
    if (std::find(mForms.begin(), mForms.end(), form) == mForms.end()) {
      mForms.push_back(std::move(form));
    }
  }
  // Hosts are lowered once here; hostOf lowers too, so the later comparison ignores case.
  for (const auto& host : allowedHosts) {
    mAllowedHosts.push_back(lower(host));
  }
}

std::string CredentialGate::hostOf(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) {
    return "";
  }
  std::string authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string::npos) {
    authority = authority.substr(at + 1);
  }
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    // A "[" without "]" returns the whole lowered authority, bracket included.
    return lower(close == std::string::npos ? authority : authority.substr(1, close - 1));
  }
  return lower(authority.substr(0, authority.find(':')));
}

bool CredentialGate::carriesSecret(const std::string& url,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   const std::optional<std::string>& body) const {
  // Any single form found in the URL, body or a header value counts; header names are not
  // searched.
  for (const auto& form : mForms) {
    if (contains(url, form) || (body && contains(*body, form))) {
      return true;
    }
    for (const auto& header : headers) {
      if (contains(header.second, form)) {
        return true;
      }
    }
  }
  return false;
}

bool CredentialGate::allows(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::optional<std::string>& body) {
  if (!carriesSecret(url, headers, body)) {
    return true;
  }
  if (lower(url.substr(0, 8)) != "https://") {
    refuse(url, "not HTTPS");
    return false;
  }
  if (std::find(mAllowedHosts.begin(), mAllowedHosts.end(), hostOf(url)) == mAllowedHosts.end()) {
    refuse(url, "not an allowed gateway");
    return false;
  }
  return true;
}

void CredentialGate::certificateRejected(const std::string& url) {
  refuse(url, "certificate not verified");
}

bool CredentialGate::isCertificateFailure(const StreamError& error) {
  return error.domain == kStreamErrorDomainSSL ||
         (error.domain == kStreamErrorDomainTransport && error.error == CURLE_PEER_FAILED_VERIFICATION);
}

// Only the first refusal is kept; the lock is needed because refusal() may read from another
// thread.
void CredentialGate::refuse(const std::string& url, const char* reason) {
  std::lock_guard lock(mMutex);
  if (!mRefusal) {
    mRefusal = Refusal{hostOf(url), reason};
  }
}

std::optional<CredentialGate::Refusal> CredentialGate::refusal() const {
  std::lock_guard lock(mMutex);
  return mRefusal;
}

}  // namespace zavro
