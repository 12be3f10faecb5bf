#pragma once
// Folder trees deeper than any path the system takes: made and looked at by
// descriptor, one level at a time, and removed by `rm -rf` (which walks any
// depth) whatever the test did to them.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace levyra_test {

// Makes `top` and below it a chain of `depth` folders "d", each holding a
// file "f" with its level's number.
inline bool MakeDeepChain(const std::filesystem::path& top, int depth) {
  std::filesystem::create_directories(top);
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 1; at >= 0 && level <= depth; ++level) {
    const int next = ::mkdirat(at, "d", 0755) == 0 ? ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(at);
    at = next;
    const std::string text = std::to_string(level);
    const int f = at < 0 ? -1 : ::openat(at, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool written = f >= 0 && ::write(f, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (f >= 0) ::close(f);
    if (!written && at >= 0) {
      ::close(at);
      at = -1;
    }
  }
  if (at < 0) return false;
  ::close(at);
  return true;
}

// How many levels of such a chain lie below `top`, each with its file whole.
inline int DeepChainLevels(const std::filesystem::path& top) {
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int levels = 0;
  while (at >= 0) {
    const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(at);
    at = next;
    if (at < 0) break;
    const std::string want = std::to_string(levels + 1);
    std::string got(want.size() + 1, '\0');
    const int f = ::openat(at, "f", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const ssize_t n = f < 0 ? -1 : ::read(f, got.data(), got.size());
    if (f >= 0) ::close(f);
    if (n != static_cast<ssize_t>(want.size()) || got.compare(0, want.size(), want) != 0) break;
    ++levels;
  }
  if (at >= 0) ::close(at);
  return levels;
}

// A process's limit on open descriptors, for work in a child of its own.
inline bool LimitOpenFiles(rlim_t count) {
  const rlimit limit{count, count};
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Removes the folders it names, at any depth, when it goes.
class DeepCleanup {
 public:
  explicit DeepCleanup(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}
  ~DeepCleanup() {
    for (const std::filesystem::path& folder : folders_) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::execlp("rm", "rm", "-rf", "--", folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
  }
  DeepCleanup(const DeepCleanup&) = delete;
  DeepCleanup& operator=(const DeepCleanup&) = delete;

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace levyra_test
