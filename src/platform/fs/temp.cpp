#include "platform/fs/temp.h"

#include "platform/fs/changes.h"
#include "platform/fs/folders.h"
#include "platform/fs/tree.h"
#include "platform/fs/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

namespace {

// "levyra-temp-<pid>-XXXXXX": the maker's id tells a folder a killed
// process left from one in use.
constexpr std::string_view kFolderPrefix = "levyra-temp-";

std::error_code LastError() { return {errno, std::generic_category()}; }

// Not a link, this user's, closed to everyone else.
bool IsOwnFolder(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 07777) == 0700;
}

// Never destroyed: a temporary file may still be made while other statics go.
struct TFolders {
  std::mutex lock;
  fs::path current;
  std::vector<fs::path> made;
  pid_t maker = 0;
};

TFolders& Folders() {
  static TFolders* folders = new TFolders;
  return *folders;
}

void RemoveMadeFolders() {
  TFolders& f = Folders();
  std::lock_guard guard(f.lock);
  // A forked child that ends normally leaves its parent's folder alone.
  if (f.maker != ::getpid()) return;
  for (const fs::path& p : f.made) {
    std::error_code ec;
    if (IsOwnFolder(p)) fs::remove_all(p, ec);
  }
  f.made.clear();
  f.current.clear();
}

std::error_code MakeFolderIn(const fs::path& parent, fs::path& folder) {
  std::error_code ec;
  const fs::path base = fs::absolute(parent, ec);
  if (ec) return ec;
  std::string templ = (base / (std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).native();
  if (!::mkdtemp(templ.data())) return LastError();
  // mkdtemp's 0700 less whatever the umask takes: exactly 0700, or not ours to use
  if (::chmod(templ.c_str(), 0700) != 0 || !IsOwnFolder(templ)) {
    ::rmdir(templ.c_str());
    return std::make_error_code(std::errc::permission_denied);
  }
  folder = templ;
  return {};
}

// The process id a folder's name carries, 0 for any other name.
long MakerOf(const std::string& name) {
  if (name.compare(0, kFolderPrefix.size(), kFolderPrefix) != 0) return 0;
  const char* first = name.data() + kFolderPrefix.size();
  const char* last = name.data() + name.size();
  long pid = 0;
  const auto [end, err] = std::from_chars(first, last, pid);
  if (err != std::errc() || end == last || *end != '-' || end + 1 == last) return 0;
  return pid;
}

}  // namespace

std::size_t RemoveDeadTempFolders(const fs::path& parent) {
  std::vector<fs::path> dead;
  std::error_code ec;
  for (auto it = fs::directory_iterator(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const long pid = MakerOf(it->path().filename().string());
    if (pid > 0 && !ProcessRunning(pid) && IsOwnFolder(it->path())) dead.push_back(it->path());
  }
  std::size_t removed = 0;
  for (const fs::path& p : dead) removed += static_cast<bool>(DeleteTree(p));
  return removed;
}

std::error_code OwnTempFolder(fs::path& folder) {
  TFolders& f = Folders();
  std::lock_guard guard(f.lock);
  if (f.current.empty() || !IsOwnFolder(f.current)) {
    fs::path made;
    std::error_code ec;
    // never the data root itself: a missing root means a first start or a
    // swap to recover, which a folder of ours must not disguise
    CreateFolder(ProgramDataFolder());
    ec = MakeFolderIn(ProgramDataFolder(), made);
    if (ec) ec = MakeFolderIn(TempFolder(), made);
    if (ec) return ec;
    if (f.made.empty() || f.maker != ::getpid()) {
      f.made.clear();
      f.maker = ::getpid();
      std::atexit(RemoveMadeFolders);
    }
    f.made.push_back(made);
    f.current = made;
  }
  folder = f.current;
  return {};
}

TempFile::~TempFile() { Remove(); }

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::error_code TempFile::Create(std::string_view suffix) {
  Remove();
  fs::path folder;
  if (std::error_code ec = OwnTempFolder(folder)) return ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = RandomName(10) + std::string(suffix);
    const fs::path p = folder / name;
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      path_ = p;
      fd_ = fd;
      return {};
    }
    if (errno != EEXIST && errno != EINTR) return LastError();
  }
  return std::make_error_code(std::errc::file_exists);
}

std::error_code TempFile::Write(std::string_view bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  return WriteAll(fd_, bytes);
}

std::error_code TempFile::Close() {
  if (fd_ < 0) return {};
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? std::error_code() : LastError();
}

fs::path TempFile::Release() {
  Close();
  return std::exchange(path_, {});
}

void TempFile::Remove() {
  Close();
  if (!path_.empty()) ::unlink(std::exchange(path_, {}).c_str());
}

}  // namespace platform
