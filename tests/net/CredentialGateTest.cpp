// Where a login that started by itself may send the password: real requests to loopback HTTP(S) servers.
#include <gtest/gtest.h>

#include "net/CredentialGate.h"
#include "net/HTTPTransaction.h"
#include "net/Transaction.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"
#include "support/TestCertificateAuthority.h"

namespace zavro::test {
namespace {

using CredentialGateTest = TrustedCaTest;

// Sends each row's request through a CredentialGate, built from the password and the row's allow
// list, to a real loopback server over HTTPS or plain HTTP. Each row then checks whether the
// request reached the server and which refusal the gate recorded. The password appears in the
// bodies in three forms: percent-encoded with + for the space, percent-encoded with %20, and raw.
// The gate is expected to recognise it in each form. A body without the password passes even over
// plain HTTP with an empty allow list.
TEST_F(CredentialGateTest, ThePasswordGoesOnlyOverVerifiedHttpsToAnAllowedHost) {
  struct Row {
    const char* name;
    std::optional<TlsIdentity> tls;  // none: plain HTTP
    std::vector<std::string> allowed;
    std::string body;  // the request's body (the password in some form, or not at all)
    bool reachesServer;
    const char* refusal;  // nullptr: none
  };
  const std::string password = "p@ss word&1";
  const Row rows[] = {
      {"allowed host, trusted certificate", mTrusted.issue(), {"127.0.0.1"}, "Password=p%40ss+word%261", true, nullptr},
      {"host not on the list",
       mTrusted.issue(),
       {"gw.example.net"},
       "Password=p%40ss+word%261",
       false,
       "not an allowed gateway"},
      {"plain HTTP to an allowed host", std::nullopt, {"127.0.0.1"}, "Password=p%40ss%20word%261", false, "not HTTPS"},
      {"certificate of an unknown CA",
       mUnknown.issue(),
       {"127.0.0.1"},
       "pw=" + password,
       false,
       "certificate not verified"},
      {"a request without the password goes anywhere", std::nullopt, {}, "UserName=ann", true, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HttpTestServer server({.tls = row.tls});
    ASSERT_TRUE(server.running());
    server.route("/login", HttpTestResponse::ok("welcome"));
    // Each row gets a new gate, so a refusal recorded in an earlier row cannot satisfy this row's
    // checks.
    auto gate = std::make_shared<CredentialGate>(password, row.allowed);

    auto transaction = Transaction::transactionWithMethod("POST", server.url("/login"));
    // Every row uses the same CA file, so between the trusted and unknown-CA rows only the
    // certificate's issuer differs.
    transaction->setCACertificatesFile(mTrustedFile);
    transaction->setCredentialGate(gate);
    EXPECT_EQ(transaction->performTransactionWithBody(row.body), row.reachesServer);
    EXPECT_EQ(server.requestCount(), row.reachesServer ? 1u : 0u);
    if (row.refusal) {
      ASSERT_TRUE(gate->refusal());
      EXPECT_EQ(gate->refusal()->reason, row.refusal);
      EXPECT_EQ(gate->refusal()->host, "127.0.0.1");
    } else {
      EXPECT_FALSE(gate->refusal());
    }
  }
}

TEST_F(CredentialGateTest, TheOlderTransactionAndAPasswordInTheQueryAreHeldToo) {
  HttpTestServer server({.tls = mTrusted.issue()});
  ASSERT_TRUE(server.running());
  server.route("/login", HttpTestResponse::ok("welcome"));
  auto gate = std::make_shared<CredentialGate>("s3cret", std::vector<std::string>{"gw.example.net"});

  auto transaction = HTTPTransaction::transactionForURL(server.url("/login?user=ann&pw=s3cret"), "GET");
  transaction->setCACertificatesFile(mTrustedFile);
  transaction->setCredentialGate(gate);
  EXPECT_EQ(transaction->performTransaction(false), -1);
  EXPECT_EQ(server.requestCount(), 0u);
  ASSERT_TRUE(gate->refusal());
  EXPECT_EQ(gate->refusal()->reason, "not an allowed gateway");
}

}  // namespace
}  // namespace zavro::test
