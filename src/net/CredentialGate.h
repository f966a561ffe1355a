// Keeps a login's password from going anywhere but to the gateway hosts allowed for it, over HTTPS.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/StreamError.h"

namespace zavro {

// Given to every request of one login made without the user watching (a login that starts by itself). A
// request that carries the secret — in its URL, a header or its body, as it is or form- or
// percent-encoded — may go out only over https:// to a host of the allow list (compared without case,
// the port ignored); any other such request is stopped before a connection is opened. A request that was
// let through but failed on the server's certificate sent nothing either (the certificate is checked
// before the request is written), and counts as a refusal too. The first refusal is kept for the host that
// started the login, which then asks the user instead.
//
// An empty secret is found in every request: then every request must meet the rule.
//
// Threads: checked on the login's thread, read from any other.
class CredentialGate {
 public:
  struct Refusal {
    std::string host;    // the host the secret was meant for ("" when the URL had none)
    std::string reason;  // "not HTTPS", "not an allowed gateway", "certificate not verified"
  };

  CredentialGate(const std::string& secret, const std::vector<std::string>& allowedHosts);

  // Whether the request may go out; false records the refusal.
  bool allows(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
              const std::optional<std::string>& body);
  // Whether the request carries the secret (in any of the forms above).
  bool carriesSecret(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                     const std::optional<std::string>& body) const;
  // A request carrying the secret failed because the server's certificate could not be verified.
  void certificateRejected(const std::string& url);

  std::optional<Refusal> refusal() const;

  // Whether a transport error is the server's certificate failing verification.
  static bool isCertificateFailure(const StreamError& error);

  // The host of a URL in lower case, without user information or port; "" when there is none.
  static std::string hostOf(const std::string& url);

 private:
  void refuse(const std::string& url, const char* reason);

  std::vector<std::string> mForms;  // the secret as it may appear on the wire
  std::vector<std::string> mAllowedHosts;
  mutable std::mutex mMutex;
  std::optional<Refusal> mRefusal;
};

}  // namespace zavro
