// The helpers the tests stand on, where a fault of theirs would fail a
// passing test by chance or let a failing one pass.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>

#include "support/ChildRun.h"
#include "support/Tools.h"

namespace {

// A child forked right after pool threads worked starts pool threads of
// its own and ends: no lock is left held in it by a thread that was still
// ending at the fork. The race is narrow; rounds make it likely to show.
TEST(ChildRun, AChildForkedRightAfterPoolWorkUsesThePool) {
  for (int round = 0; round < 300; ++round) {
    std::atomic<int> done = 0;
    for (int k = 0; k < 4; ++k) QThreadPool::globalInstance()->start([&done] { ++done; });
    const levyra_test::TChildRun run = levyra_test::RunInChild(
        [] {
          std::atomic<int> ran = 0;
          for (int k = 0; k < 4; ++k) QThreadPool::globalInstance()->start([&ran] { ++ran; });
          QThreadPool::globalInstance()->waitForDone();
          return ran == 4 ? 0 : 1;
        },
        levyra_test::kChildBound);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << "round " << round << ": signal " << run.signal;
    EXPECT_EQ(done, 4);
  }
}

// A tool that cannot start, hangs or crashes fails the test naming it,
// never passes for a tool that printed nothing.
TEST(Tool, AToolThatDoesNotEndWellFailsTheTestNamingIt) {
  EXPECT_NONFATAL_FAILURE(levyra_test::Tool(QStringLiteral("sleep"), {QStringLiteral("600")}, std::chrono::seconds(1)),
                          "did not finish within 1 s: sleep 600");
  EXPECT_NONFATAL_FAILURE(levyra_test::Tool(QStringLiteral("levyra-no-such-tool"), {}),
                          "did not start: levyra-no-such-tool");
  EXPECT_NONFATAL_FAILURE(levyra_test::Tool(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")}),
                          "crashed: sh -c");
  EXPECT_EQ(levyra_test::Tool(QStringLiteral("printf"), {QStringLiteral("%s"), QStringLiteral("out")}), "out");
}

}  // namespace
