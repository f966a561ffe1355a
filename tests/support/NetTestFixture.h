// Shared set-up of the transport tests: a clean environment, no proxy unless a test asks, a stopwatch.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "net/TransportDefaults.h"
#include "platform/ProxySettings.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestEnvironment.h"

namespace zavro::test {

using namespace std::chrono_literals;

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whatever the machine or CI has configured, requests "with proxies" go direct unless a test says.
    TransportDefaults defaults;
    defaults.proxySettings = std::make_shared<FixedProxySettings>();
    TransportDefaults::setCurrent(defaults);
  }

  TestEnvironment mEnvironment;
};

// With two certificate authorities: one this machine trusts (its certificate written to a file the test
// hands to the transport), one it does not.
class TrustedCaTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    mTrustedFile = mTrusted.writeCertificate(mEnvironment.root().file("trusted-ca.pem"));
  }

  TestCertificateAuthority mTrusted{"Zavro Trusted Test CA"};
  TestCertificateAuthority mUnknown{"Zavro Unknown Test CA"};
  std::string mTrustedFile;
};

class Stopwatch {
 public:
  Stopwatch() : mStart(std::chrono::steady_clock::now()) {}
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - mStart);
  }

 private:
  std::chrono::steady_clock::time_point mStart;
};

}  // namespace zavro::test
