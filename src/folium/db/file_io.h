#pragma once
// Positioned whole-buffer reads and writes for the table and memo files: a
// short transfer is retried until all n bytes moved or the file refused.

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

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

inline bool PWrite(int fd, const void* buf, size_t n, uint64_t at) {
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
