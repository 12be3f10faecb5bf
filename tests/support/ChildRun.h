#pragma once
// Runs a piece of work in a child process of its own, so that a test sees
// what the work cost in memory, and stops it past a time bound, without the
// test process paying for either. The work returns the child's exit code
// (0-255); a failed expectation inside the child does not reach the test, so
// the work reports through that code. An exception ends it with 255, its
// text handed to the test.

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

namespace levyra_test {

// The bound tests give a child's work: a hang guard, never a measure. A
// start that takes a second here may take many times that on a machine
// loaded with other builds and test runs.
inline constexpr std::chrono::seconds kChildBound = std::chrono::minutes(3);

struct TChildRun {
  bool finished = false;   // ended by itself within the bound
  int exitCode = -1;       // when finished
  int signal = 0;          // when ended by a signal (SIGALRM: past the bound)
  bool TimedOut() const { return signal == SIGALRM; }
  int64_t peakGrowth = 0;  // resident bytes the work added at its peak (0 when it did not end)
  std::string thrown;      // what the work threw (exit code 255), its text
  // What ended the child, for a failure's message.
  std::string Ended() const {
    if (TimedOut()) return "the child was stopped past its bound";
    if (!finished) return signal ? "the child ended by signal " + std::to_string(signal) : "no child was run";
    if (!thrown.empty()) return "the child's work threw: " + thrown;
    return "the child ended with exit code " + std::to_string(exitCode);
  }
};

namespace child_run_detail {
// A line "<key>: <n> kB" of /proc/self/status, in bytes.
inline int64_t StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
  return 0;
}

// Reads exactly `size` bytes; false at the pipe's end before.
inline bool ReadAll(int fd, void* into, size_t size) {
  auto* at = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

inline void WriteAll(int fd, const void* from, size_t size) {
  const auto* at = static_cast<const char*>(from);
  while (size > 0) {
    const ssize_t put = ::write(fd, at, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    at += put;
    size -= static_cast<size_t>(put);
  }
}
}  // namespace child_run_detail

inline TChildRun RunInChild(const std::function<int()>& work, std::chrono::seconds bound) {
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  // The child measures itself: it starts with only part of the test's pages
  // counted as its own, so the test's figures would hide what it added. The
  // pipe is closed on exec: a program another thread starts meanwhile must
  // not hold its write end open, or the read below would wait for it.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return {};
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    // a test process stopped by its own bound takes the child with it
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(255);
    ::alarm(static_cast<unsigned>(bound.count()));
    const int64_t start = child_run_detail::StatusBytes("VmRSS");
    int code = 0;
    std::string thrown;
    try {
      code = work();
    } catch (const std::exception& e) {
      code = 255;
      thrown = *e.what() ? e.what() : "an exception without text";
    } catch (...) {
      code = 255;
      thrown = "an exception of no standard type";
    }
    const int64_t growth = child_run_detail::StatusBytes("VmHWM") - start;
    // the growth, then what was thrown, its length first
    const uint32_t thrownSize = static_cast<uint32_t>(std::min<size_t>(thrown.size(), 4096));
    child_run_detail::WriteAll(pipeFds[1], &growth, sizeof growth);
    child_run_detail::WriteAll(pipeFds[1], &thrownSize, sizeof thrownSize);
    child_run_detail::WriteAll(pipeFds[1], thrown.data(), thrownSize);
    std::fflush(nullptr);
    ::_exit(code & 0xff);
  }
  ::close(pipeFds[1]);
  TChildRun run;
  int64_t growth = 0;
  uint32_t thrownSize = 0;
  if (child_run_detail::ReadAll(pipeFds[0], &growth, sizeof growth)) {
    run.peakGrowth = growth;
    if (child_run_detail::ReadAll(pipeFds[0], &thrownSize, sizeof thrownSize) && thrownSize <= 4096) {
      std::string thrown(thrownSize, '\0');
      if (child_run_detail::ReadAll(pipeFds[0], thrown.data(), thrownSize)) run.thrown = std::move(thrown);
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return {};
  if (WIFEXITED(status)) {
    run.finished = true;
    run.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  return run;
}

}  // namespace levyra_test
