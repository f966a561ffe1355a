// A side thread's failure reaches the caller, and a scope left early still waits for the work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "runtime/SideThread.h"

namespace zavro {
namespace {

TEST(SideThread, FinishThrowsWhatTheWorkThrewAndALeftScopeStillWaits) {
  SideThread failing([] { throw std::runtime_error("no table"); });
  EXPECT_THROW(failing.finish(), std::runtime_error);
  EXPECT_NO_THROW(failing.finish());  // said once

  std::atomic<bool> done{false};
  try {
    SideThread slow([&done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      done = true;
    });
    throw std::logic_error("the caller's own failure");
  } catch (const std::logic_error&) {
  }
  EXPECT_TRUE(done);  // the work was waited for before the scope was left, never left running
}

}  // namespace
}  // namespace zavro
