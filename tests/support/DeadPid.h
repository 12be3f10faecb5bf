#pragma once
// The id of a process that has ended: a child started and reaped here, so
// files named after it look like those of a writer that died.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace levyra_test {

inline pid_t DeadPid() {
  pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace levyra_test
