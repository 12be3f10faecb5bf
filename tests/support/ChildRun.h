#pragma once
// Runs a piece of work in a child process of its own, so that a test sees
// what the work cost in memory, and stops it past a time bound, without the
// test process paying for either. The work returns the child's exit code
// (0-255); a failed expectation inside the child does not reach the test, so
// the work reports through that code.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>

namespace levyra_test {

struct TChildRun {
  bool finished = false;   // ended by itself within the bound
  int exitCode = -1;       // when finished
  int signal = 0;          // when ended by a signal (SIGALRM: past the bound)
  int64_t peakGrowth = 0;  // resident bytes the child reached above the test's at the start
};

namespace child_run_detail {
inline int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}
}  // namespace child_run_detail

inline TChildRun RunInChild(const std::function<int()>& work, std::chrono::seconds bound) {
  std::fflush(nullptr);
  const int64_t start = child_run_detail::ResidentBytes();
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::alarm(static_cast<unsigned>(bound.count()));
    int code = 0;
    try {
      code = work();
    } catch (...) {
      code = 255;
    }
    std::fflush(nullptr);
    ::_exit(code & 0xff);
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return {};
  TChildRun run;
  // The child starts with the test's pages resident; only what it added counts.
  run.peakGrowth = static_cast<int64_t>(usage.ru_maxrss) * 1024 - start;
  if (WIFEXITED(status)) {
    run.finished = true;
    run.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  return run;
}

}  // namespace levyra_test
