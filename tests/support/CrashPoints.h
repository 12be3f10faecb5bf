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
//
// A long one is spread over processes run side by side: with
// LEVYRA_CRASH_SHARE=k/N in the environment (0 <= k < N) a process takes
// the runs k, k+N, k+2N ... and the run that reaches the end, and returns
// the whole count all the same. A change the operation gains lands in some
// share by itself.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// This process's share of the runs: the first run and the step.
struct TShare {
  int64_t first = 0, step = 1;
};
inline TShare Share() {
  const char* text = std::getenv("LEVYRA_CRASH_SHARE");
  if (!text || !*text) return {};
  long long k = -1, n = 0;
  int used = 0;
  if (std::sscanf(text, "%lld/%lld%n", &k, &n, &used) != 2 || text[used] != '\0' || n < 1 || k < 0 || k >= n) {
    ADD_FAILURE() << "LEVYRA_CRASH_SHARE is k/N with 0 <= k < N, not " << text;
    return {};
  }
  return {k, n};
}

// The changes a child's operation asked for before it returned, through a
// pipe (-1 when it did not return).
class TAskedPipe {
 public:
  TAskedPipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~TAskedPipe() {
    CloseWriteEnd();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  TAskedPipe(const TAskedPipe&) = delete;
  TAskedPipe& operator=(const TAskedPipe&) = delete;
  // in the child
  void Send() const {
    const int64_t asked = platform::ChangeFaults::Asked();
    if (fds_[1] >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(fds_[1], &asked, sizeof asked);
    }
  }
  // in the parent, once the child has ended
  int64_t Received() {
    CloseWriteEnd();
    int64_t asked = -1;
    ssize_t got = 0;
    while (fds_[0] >= 0 && (got = ::read(fds_[0], &asked, sizeof asked)) < 0 && errno == EINTR) {
    }
    return got == static_cast<ssize_t>(sizeof asked) ? asked : -1;
  }

 private:
  void CloseWriteEnd() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

}  // namespace crash_points_detail

inline int64_t EveryCrashPoint(const std::function<void()>& prepare, const std::function<void()>& attempt,
                               const std::function<void(int64_t, bool)>& check) {
  using namespace crash_points_detail;
  const TSyncs syncs;
  const TShare share = Share();
  for (int64_t n = share.first; n < kLimit; n += share.step) {
    SCOPED_TRACE("killed at change " + std::to_string(n + 1));
    platform::ChangeFaults::Reset();
    prepare();
    if (::testing::Test::HasFatalFailure()) return n;
    TAskedPipe asked;
    const TChildRun run = RunInChild(
        [&] {
          platform::ChangeFaults::KillAfter(n);
          attempt();
          asked.Send();
          return 0;
        },
        kChildBound);
    const int64_t changes = asked.Received();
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
    // a share learns the end from the run that reached it
    if (!killed) return share.step == 1 ? n : changes;
  }
  ADD_FAILURE() << "the operation never ran to its end";
  return kLimit;
}

inline int64_t EveryFailure(const std::function<void()>& prepare, const std::function<void()>& attempt,
                            const std::function<void(int64_t, bool)>& check) {
  using namespace crash_points_detail;
  const TSyncs syncs;
  const TShare share = Share();
  for (int64_t n = 1 + share.first; n < kLimit; n += share.step) {
    SCOPED_TRACE("change failing: " + std::to_string(n));
    platform::ChangeFaults::Reset();
    prepare();
    platform::ChangeFaults::FailNth(n);
    attempt();
    const bool hit = platform::ChangeFaults::Tripped();
    const int64_t changes = platform::ChangeFaults::Asked();
    platform::ChangeFaults::Reset();
    check(n, hit);
    if (::testing::Test::HasFatalFailure()) return n;
    if (!hit) return share.step == 1 ? n - 1 : changes;
  }
  ADD_FAILURE() << "the operation never ran to its end";
  return kLimit;
}

}  // namespace levyra_test
