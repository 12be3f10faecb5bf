#pragma once
// Pieces of work started together, each in a child process of its own, as
// programs started at once: every child waits at one gate until all of them
// are there, then runs its piece (the n-th gets n). Each child is bounded
// in time and dies with the test; a failed expectation inside one does not
// reach the test, so a piece reports through its exit code (0-255).

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

#include "support/ChildRun.h"

namespace levyra_test {

// The exit codes, -1 for a child that did not end by itself within the
// bound (or could not be started).
inline std::vector<int> RunTogether(int count, const std::function<int(int)>& piece) {
  std::fflush(nullptr);
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) return std::vector<int>(count, -1);
  const pid_t parent = ::getpid();
  std::vector<pid_t> children;
  for (int n = 0; n < count; ++n) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(255);
      ::alarm(static_cast<unsigned>(kChildBound.count()));
      ::close(gate[1]);
      char byte = 0;
      // the gate opens when the test closes its end
      while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::close(gate[0]);
      int code = 255;
      try {
        code = piece(n);
      } catch (...) {
      }
      std::fflush(nullptr);
      ::_exit(code & 0xff);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  std::vector<int> codes;
  for (const pid_t pid : children) {
    int status = 0;
    if (pid < 0) {
      codes.push_back(-1);
      continue;
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

}  // namespace levyra_test
