#pragma once
// Positioned whole-buffer reads and writes for the table and memo files: a
// short transfer is retried until all n bytes moved or the file refused.
// Every write of the engine goes through PWrite, so a test can cut the
// process off after any write and look at what the files hold (here, or
// through the file-change gate of platform/fs/changes.h).

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/fs/changes.h"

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
