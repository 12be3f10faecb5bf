#pragma once
// Process settings changed for one scope: an environment variable, and a
// limit on the size of files this process writes (writes past it fail with
// EFBIG instead of raising SIGXFSZ), to make a file write fail on purpose.

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <optional>
#include <string>

namespace levyra_test {

class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : FName(name) {
    if (const char* old = ::getenv(name)) FOld = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    if (FOld) ::setenv(FName, FOld->c_str(), 1);
    else ::unsetenv(FName);
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = FOld;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    ::signal(SIGXFSZ, FOldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit FOld{};
  sighandler_t FOldHandler = SIG_DFL;
};

}  // namespace levyra_test
