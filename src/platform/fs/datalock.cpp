#include "platform/fs/datalock.h"

#include "platform/fs/folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace platform {

namespace fs = std::filesystem;

namespace {

// The data root's path as one name: FNV-1a over its absolute form.
std::string LockName(const fs::path& dataRoot) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(dataRoot, ec);
  if (ec || p.empty()) p = fs::absolute(dataRoot, ec);
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  static const char kDigits[] = "0123456789abcdef";
  std::string name = "data-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(h >> shift) & 15];
  return name + ".lock";
}

}  // namespace

bool MakePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

DataRootLock::DataRootLock(const fs::path& dataRoot) : FFile(RuntimeFolder() / LockName(dataRoot)) {}

DataRootLock::~DataRootLock() { Release(); }

bool DataRootLock::Take(Kind kind) {
  Release();
  if (!MakePrivateFolder(FFile.parent_path())) return false;
  // The last holder removes the file: a lock taken on a file removed
  // meanwhile is taken again on the file that is there now.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(FFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, (kind == Kind::Alone ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::lstat(FFile.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      FFd = fd;
      return true;
    }
    ::close(fd);
  }
  return false;
}

void DataRootLock::Release() {
  if (FFd < 0) return;
  // no one else holds it: the file goes with the lock
  struct stat held {}, named {};
  if (::flock(FFd, LOCK_EX | LOCK_NB) == 0 && ::fstat(FFd, &held) == 0 && ::lstat(FFile.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    ::unlink(FFile.c_str());
  ::close(FFd);  // closing drops the lock
  FFd = -1;
}

}  // namespace platform
