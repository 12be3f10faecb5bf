// The helpers the tests stand on, where a fault of theirs would fail a
// passing test by chance or let a failing one pass.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/changes.h"
#include "support/ChildRun.h"
#include "support/CrashPoints.h"
#include "support/Env.h"
#include "support/TempDir.h"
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

// Shared out over processes, the kills and the failures come at every
// change once, in some share, and each share still learns how many changes
// the operation makes.
TEST(CrashShares, TogetherTheSharesReachEveryChangeOnce) {
  const levyra_test::TempDir tmp;
  constexpr int kChanges = 7;
  auto prepare = [&] {
    std::filesystem::remove_all(tmp.path() / "made");
    std::filesystem::create_directory(tmp.path() / "made");
  };
  auto attempt = [&] {
    for (int k = 0; k < kChanges; ++k) platform::CreateFolder(tmp.path() / "made" / std::to_string(k));
  };
  auto made = [&] {
    int count = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.path() / "made")) ++count;
    return count;
  };
  for (const char* shares : {"", "0/1", "0/3 1/3 2/3", "0/9 1/9 2/9 3/9 4/9 5/9 6/9 7/9 8/9"}) {
    SCOPED_TRACE(std::string("shares ") + shares);
    std::vector<int> killedAt(kChanges, 0), failedAt(kChanges + 1, 0);
    std::vector<std::string> each;
    for (std::string rest = shares; !rest.empty() || each.empty();) {
      each.push_back(rest.substr(0, rest.find(' ')));
      rest = rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1);
    }
    for (const std::string& share : each) {
      const levyra_test::EnvGuard env("LEVYRA_CRASH_SHARE", share);
      EXPECT_EQ(levyra_test::EveryCrashPoint(prepare, attempt,
                                             [&](int64_t n, bool killed) {
                                               EXPECT_EQ(made(), killed ? n : kChanges);
                                               if (killed) ++killedAt.at(n);
                                             }),
                kChanges);
      EXPECT_EQ(levyra_test::EveryFailure(prepare, attempt,
                                          [&](int64_t n, bool hit) {
                                            EXPECT_EQ(made(), hit ? kChanges - 1 : kChanges);
                                            if (hit) ++failedAt.at(n);
                                          }),
                kChanges);
    }
    EXPECT_EQ(killedAt, std::vector<int>(kChanges, 1));
    std::vector<int> once(kChanges + 1, 1);
    once[0] = 0;
    EXPECT_EQ(failedAt, once);
  }
  // a share that is none runs nothing quietly
  for (const char* wrong : {"3/3", "1", "-1/2", "0/0", "1/2x"}) {
    const levyra_test::EnvGuard env("LEVYRA_CRASH_SHARE", wrong);
    EXPECT_NONFATAL_FAILURE(levyra_test::EveryFailure(prepare, attempt, [](int64_t, bool) {}),
                            "LEVYRA_CRASH_SHARE is k/N");
  }
}

}  // namespace
