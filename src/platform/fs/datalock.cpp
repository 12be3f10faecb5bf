#include "platform/fs/datalock.h"

#include "platform/fs/folders.h"
#include "platform/fs/tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

using Holder = DataRootLock::Holder;

// The program folder where it lies now: the data root's own, or while a swap
// carries it, one beside. -1 with ENOENT in `err` when it lies nowhere.
int OpenProgramFolder(const fs::path& root, int& err) {
  std::vector<fs::path> places{root};
  for (const fs::path& carrying : CarryingFolders(root)) places.push_back(carrying);
  for (const fs::path& place : places) {
    const int fd = ::open((place / kProgramDataName).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid()) return fd;
      ::close(fd);
      err = EPERM;
      return -1;
    }
    // a link or a file at its name
    if (errno != ENOENT) {
      err = errno;
      return -1;
    }
  }
  err = ENOENT;
  return -1;
}

bool SwapBeside(const fs::path& root) {
  std::error_code ec;
  for (const fs::path& carrying : CarryingFolders(root))
    if (fs::exists(fs::symlink_status(carrying, ec))) return true;
  return false;
}

// Makes the program folder where none lies anywhere: in the data root (made
// the user's alone first when there is nothing of it yet), or, while it is
// missing beside what a swap left, in the folder a recovery brings back in
// its place.
bool MakeProgramFolder(const fs::path& root) {
  std::error_code ec;
  fs::path home = root;
  if (!fs::exists(root, ec)) {
    for (const fs::path& carrying : CarryingFolders(root))
      if (fs::exists(fs::symlink_status(carrying, ec))) {
        home = carrying;
        break;
      }
    if (home == root) {
      fs::create_directories(root.parent_path(), ec);
      if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return ::mkdir((home / kProgramDataName).c_str(), 0700) == 0 || errno == EEXIST;
}

struct flock FirstByte(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return lock;
}

Holder Query(int fd) {
  struct flock lock = FirstByte(F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return Holder::Unusable;
  if (lock.l_type == F_UNLCK) return Holder::None;
  return lock.l_type == F_RDLCK ? Holder::Shared : Holder::Alone;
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

DataRootLock::DataRootLock(fs::path dataRoot, std::string name)
    : FRoot(std::move(dataRoot)), FFile(std::move(name) + ".lock") {}

DataRootLock::~DataRootLock() { Release(); }

int DataRootLock::Open(bool make, Holder& why) const {
  why = Holder::Unusable;
  // While a swap of the data root moves its program folder, a look may miss
  // it between two renames: one made meanwhile would keep it from being
  // carried back. So it is made at once only where nothing of a swap lies
  // beside, else only once it has been found nowhere look after look.
  constexpr int kLooks = 20;
  for (int look = 0; look <= kLooks + 1; ++look) {
    int err = 0;
    const int folder = OpenProgramFolder(FRoot, err);
    if (folder >= 0) {
      const int fd = ::openat(folder, FFile.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (make ? O_CREAT : 0),
                              0600);
      const int openErr = errno;
      ::close(folder);
      if (fd < 0) {
        if (!make && openErr == ENOENT) why = Holder::None;  // nobody ever took it
        return -1;
      }
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_nlink == 1) return fd;
      ::close(fd);
      return -1;
    }
    if (err != ENOENT) return -1;
    const bool settled = look >= kLooks || !SwapBeside(FRoot);
    if (settled && !make) {
      why = Holder::None;  // no lock file, no holder
      return -1;
    }
    if (settled && !MakeProgramFolder(FRoot)) return -1;
    if (!settled) ::usleep(1000);
  }
  return -1;
}

bool DataRootLock::Take(Kind kind) {
  Release();
  const int fd = Open(true, FBlocker);
  if (fd < 0) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct flock lock = FirstByte(kind == Kind::Shared ? F_RDLCK : F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
      FFd = fd;
      FBlocker = Holder::None;
      return true;
    }
    if (errno != EAGAIN && errno != EACCES) break;
    // the holder may have let go meanwhile
    if ((FBlocker = Query(fd)) != Holder::None) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  FBlocker = Holder::Unusable;
  return false;
}

bool DataRootLock::Share() {
  if (FFd < 0) return false;
  // a lock of the same open file is converted in place
  struct flock lock = FirstByte(F_RDLCK);
  return ::fcntl(FFd, F_OFD_SETLK, &lock) == 0;
}

void DataRootLock::Release() {
  if (FFd < 0) return;
  ::close(FFd);  // closing drops the lock
  FFd = -1;
}

DataRootLock::Holder DataRootLock::HeldBy() const {
  // a lock of this open file never stands in its own way
  if (FFd >= 0) return Query(FFd);
  Holder why = Holder::None;
  const int fd = Open(false, why);
  if (fd < 0) return why;
  const Holder holder = Query(fd);
  ::close(fd);
  return holder;
}

}  // namespace platform
