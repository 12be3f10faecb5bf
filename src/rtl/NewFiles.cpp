/*
 * Makes files anew at a path. OpenFolderOf splits the path and opens its folder, and
 * OthersMayWriteAt decides between emptying the file there in place and, in a shared folder,
 * making a 0600 file under a TempNameFor name with CreateHiddenAt and renaming it over the name
 * with ModeOfReplaced's bits. Fail unwinds what was made when a step fails.
 */
#include "rtl/NewFiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rtl/FileAccess.h"

namespace rtl {
namespace {

// Hidden files of whole-file writes beside their targets.
constexpr std::string_view kTempPrefix = ".levyra-";

// Closes `fd` and, when given, removes `name` from `folder`, keeping errno
// for the caller; -1.
int Fail(int folder, int fd, const std::string& name = {}) {
  // close and unlinkat may overwrite errno, so it is saved first; negative descriptors and an
  // empty name are skipped.
  const int saved = errno;
  if (fd >= 0) ::close(fd);
  if (!name.empty()) ::unlinkat(folder, name.c_str(), 0);
  if (folder >= 0) ::close(folder);
  errno = saved;
  return -1;
}

}  // namespace

bool OthersMayWriteAt(int folder) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) return true;
  // True when fstat fails, when a group or other write bit is set (as on a 1777 folder), or when
  // the owner is neither this user nor root.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != ::geteuid() && st.st_uid != 0);
}

unsigned Umask() {
  // Stays 022 when the status file or its Umask line is missing; the value on that line is read as
  // octal.
  unsigned mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "Umask:", 6) == 0) {
        mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8));
        break;
      }
    std::fclose(f);
  }
  return mask & 0777;
}

bool OwnSingleFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

unsigned ModeOfReplaced(int folder, const std::string& name) { return AccessOfReplaced(folder, name).mode; }

std::string RandomName(std::size_t count) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned> fallback{0};
  std::vector<unsigned char> bytes(count);
  ssize_t got = -1;
  do got = ::getrandom(bytes.data(), bytes.size(), 0);
  while (got < 0 && errno == EINTR);
  // A short or failed read falls back to a shared counter mixed with the process id.
  if (got != static_cast<ssize_t>(bytes.size()))
    for (unsigned char& b : bytes)
      b = static_cast<unsigned char>(fallback++ * 131u + static_cast<unsigned>(::getpid()));
  std::string name;
  for (const unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
  return name;
}

std::string TempNameFor(std::string_view prefix) {
  return std::string(prefix) + std::to_string(::getpid()) + "-" + RandomName(6);
}

int CreateHiddenAt(int folder, std::string_view prefix, int access, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TempNameFor(prefix);
    const int fd = ::openat(folder, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name or an interruption retries; O_EXCL and O_NOFOLLOW make a success a file
    // this call made.
    if (fd >= 0 || (errno != EEXIST && errno != EINTR)) return fd;
  }
  errno = EEXIST;
  return -1;
}

int OpenFolderOf(const std::string& path, std::string& name) {
  const size_t slash = path.rfind('/');
  // "a.ini" gives folder "."; "/a.ini" gives "/"; "dir/" leaves an empty name, hence EISDIR.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return -1;
  }
  return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int CreateFileAt(const std::string& path) {
  std::string name;
  const int folder = OpenFolderOf(path, name);
  if (folder < 0) return -1;
  if (!OthersMayWriteAt(folder)) {
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    struct stat st {};
    // Only a plain file is emptied; a fifo or device is returned as opened.
    if (fd < 0 || ::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) return Fail(folder, fd);
    ::close(folder);
    return fd;
  }
  const mode_t mode = ModeOfReplaced(folder, name);
  std::string temp;
  const int fd = CreateHiddenAt(folder, kTempPrefix, O_RDWR, temp);
  if (fd < 0) return Fail(folder, fd);
  // the final bits before the name: nothing is in it yet
  if (::fchmod(fd, mode) != 0 || ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0)
    return Fail(folder, fd, temp);
  ::close(folder);
  return fd;
}

}  // namespace rtl
