#pragma once
// Positioned whole-buffer reads and writes for the table and memo files: a
// short transfer is retried until all n bytes moved or the file refused.
// Every write of the engine goes through PWrite, so a test can cut the
// process off after any write and look at what the files hold (here, or
// through the file-change gate of platform/fs/changes.h).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/fs/changes.h"
#include "rtl/NewFiles.h"

namespace folium::db {

inline bool PRead(int fd, void* buf, size_t n, uint64_t at) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    at += static_cast<uint64_t>(r);
  }
  return true;
}

// Writes that may still succeed; -1: no limit. At 0 every write fails, as
// if the process had died after the last one. For tests only.
inline std::atomic<int> gWritesLeft{-1};

// Opens a table or memo file, never waiting on a fifo: for writing (when
// `writable`) only where the name itself holds a plain file of this user's
// with no other name, since a link or a second name someone put there may
// lead to a file of the user's that is no table; else for reading, and
// `writable` turns false. -1 when it cannot be read or is no plain file.
inline int OpenTableFile(const std::filesystem::path& path, bool& writable) {
  struct stat st{};
  auto ready = [&st](int fd, bool own) {
    const int flags = fd >= 0 && ::fstat(fd, &st) == 0 && (own ? rtl::OwnSingleFile(st) : S_ISREG(st.st_mode))
                          ? ::fcntl(fd, F_GETFL)
                          : -1;
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  };
  if (writable) {
    if (const int fd = ready(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), true); fd >= 0)
      return fd;
    writable = false;
  }
  return ready(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), false);
}

inline bool PWrite(int fd, const void* buf, size_t n, uint64_t at) {
  for (int left = gWritesLeft.load(std::memory_order_relaxed); left >= 0;) {
    if (left == 0) return false;
    if (gWritesLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) break;
  }
  if (platform::PassChange(platform::FileChange::Write)) return false;
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    at += static_cast<uint64_t>(r);
  }
  return true;
}

}  // namespace folium::db
