// Both run loops drop what they hand out when they go away: a source whose callback holds the source itself
// (a child's exit watch that owns the process it watches) is released, not leaked.
#include <gtest/gtest.h>
#include <unistd.h>

#include "AppFixture.h"
#include "app/QtRunLoop.h"
#include "runtime/EventRunLoop.h"

namespace zavro::test {
namespace {

struct Held {
  std::shared_ptr<Watch> watch;
  std::shared_ptr<Timer> timer;
};

TEST(RunLoopTeardown, SourcesThatHoldThemselvesAreReleasedWithTheLoop) {
  application();
  const std::pair<const char*, std::function<std::shared_ptr<RunLoop>()>> loops[] = {
      {"Qt", [] { return std::make_shared<QtRunLoop>(); }},
      {"event", [] { return EventRunLoop::create(); }},
  };
  for (const auto& [name, make] : loops) {
    SCOPED_TRACE(name);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto loop = make();
    auto held = std::make_shared<Held>();
    held->watch = loop->watchReadable(fds[0], [held] {});
    held->timer = loop->scheduleTimer(60.0, false, [held](Timer&) {});
    const std::weak_ptr<Held> seen = held;
    held.reset();
    ASSERT_FALSE(seen.expired()) << "the sources keep their callbacks while the loop runs";
    loop.reset();
    EXPECT_TRUE(seen.expired()) << "the loop went away and left its sources' callbacks alive";
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

}  // namespace
}  // namespace zavro::test
