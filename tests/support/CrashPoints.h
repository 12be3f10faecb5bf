#pragma once
// Runs an operation once for each change of the user's files it makes,
// through the file-change gate (platform/fs/changes.h).
//
// EveryCrashPoint kills it for real: `prepare` lays out the files here,
// then `attempt` runs in a child process that the gate kills when it asks
// for change 1, 2, 3 ... (SIGKILL: no destructor, no cleanup, no later
// write), and `check` sees what is left on the disk, with the run's number
// and whether the kill came. Only the disk reaches `check`: what `attempt`
// set in its variables stays in the dead child. A run the kill never
// reached ends the loop.
//
// EveryFailure makes the 1st, 2nd ... change fail alone, as a failing disk
// would, and the program goes on: all three run here, and `check` sees the
// files and the variables.
//
// Both return how many runs were cut short. Syncs skip the disk meanwhile:
// no kill of a process can tell.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/fs/changes.h"
#include "support/ChildRun.h"

namespace levyra_test {

namespace crash_points_detail {

struct TSyncs {
  TSyncs() { platform::ChangeFaults::SyncsReachDisk(false); }
  ~TSyncs() { platform::ChangeFaults::SyncsReachDisk(true); }
};

constexpr int64_t kLimit = 20000;

}  // namespace crash_points_detail

inline int64_t EveryCrashPoint(const std::function<void()>& prepare, const std::function<void()>& attempt,
                               const std::function<void(int64_t, bool)>& check) {
  using namespace crash_points_detail;
  const TSyncs syncs;
  for (int64_t n = 0; n < kLimit; ++n) {
    SCOPED_TRACE("killed at change " + std::to_string(n + 1));
    platform::ChangeFaults::Reset();
    prepare();
    if (::testing::Test::HasFatalFailure()) return n;
    const TChildRun run = RunInChild(
        [&] {
          platform::ChangeFaults::KillAfter(n);
          attempt();
          return 0;
        },
        kChildBound);
    const bool killed = run.signal == SIGKILL;
    if (run.TimedOut()) {
      ADD_FAILURE() << "the operation did not end within " << kChildBound.count() << " s";
      return n;
    }
    if (!killed && !(run.finished && run.exitCode == 0)) {
      ADD_FAILURE() << "the operation ended by itself otherwise than by returning: exit code " << run.exitCode
                    << ", signal " << run.signal;
      return n;
    }
    check(n, killed);
    if (::testing::Test::HasFatalFailure()) return n;
    if (!killed) return n;
  }
  ADD_FAILURE() << "the operation never ran to its end";
  return kLimit;
}

inline int64_t EveryFailure(const std::function<void()>& prepare, const std::function<void()>& attempt,
                            const std::function<void(int64_t, bool)>& check) {
  using namespace crash_points_detail;
  const TSyncs syncs;
  for (int64_t n = 1; n < kLimit; ++n) {
    SCOPED_TRACE("change failing: " + std::to_string(n));
    platform::ChangeFaults::Reset();
    prepare();
    platform::ChangeFaults::FailNth(n);
    attempt();
    const bool hit = platform::ChangeFaults::Tripped();
    platform::ChangeFaults::Reset();
    check(n, hit);
    if (::testing::Test::HasFatalFailure()) return n;
    if (!hit) return n - 1;
  }
  ADD_FAILURE() << "the operation never ran to its end";
  return kLimit;
}

}  // namespace levyra_test
