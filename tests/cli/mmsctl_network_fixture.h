// The mmsctl tests of instruments behind a device server: a real ser2net in
// front of the fixture's simulated instrument.
#pragma once

#include <memory>
#include <string>

#include "mmsctl_fixture.h"
#include "ser2net_server.h"

namespace mmsctl_tests {

class Ser2netTest : public MmsctlTest {
 protected:
  void SetUp() override {
    MmsctlTest::SetUp();
    server = std::make_unique<support::Ser2net>(port(), dir);
    const std::string failed = server->start();
    ASSERT_TRUE(failed.empty()) << failed;
  }
  void TearDown() override {
    server.reset();
    MmsctlTest::TearDown();
  }
  int serverPort(const std::string& scheme) const {
    return scheme == "rfc2217" ? server->rfc2217Port() : server->socketPort();
  }
  std::string endpoint(const std::string& scheme) const {
    return scheme == "rfc2217" ? server->rfc2217() : server->socket();
  }

  std::unique_ptr<support::Ser2net> server;
};

}  // namespace mmsctl_tests
