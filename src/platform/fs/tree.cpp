#include "platform/fs/tree.h"

#include "platform/fs/folders.h"
#include "platform/fs/mounts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

namespace {

// Deep enough for any real folder tree, shallow enough for the stack.
constexpr int kMaxCopyDepth = 256;

// Absolute, with symbolic links and ".." resolved as far as the path exists.
fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return p.lexically_normal();
  fs::path c = fs::weakly_canonical(abs, ec);
  c = ec ? abs.lexically_normal() : c;
  // "/a/b/" and "/a/b" name the same folder.
  if (c.has_relative_path() && c.filename().empty()) c = c.parent_path();
  return c;
}

// True when `inner` is `outer` or lies below it (both canonical).
bool IsSameOrInside(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin(), oe = outer.end();
  auto i = inner.begin(), ie = inner.end();
  for (; o != oe; ++o, ++i)
    if (i == ie || *i != *o) return false;
  return true;
}

TreeResult Refused(std::string reason) {
  TreeResult r;
  r.status = TreeStatus::Refused;
  r.reason = std::move(reason);
  return r;
}

TreeResult Failed(std::error_code ec) {
  TreeResult r;
  r.status = TreeStatus::Failed;
  r.error = ec;
  return r;
}

void CopyFolder(const fs::path& from, const fs::path& to, bool overwrite, int depth, TreeResult& result) {
  if (depth > kMaxCopyDepth) {
    ++result.failures;
    return;
  }
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) ++result.failures;
  for (const fs::directory_entry& e : entries) {
    const fs::path target = to / e.path().filename();
    std::error_code eec;
    const fs::file_status st = e.symlink_status(eec);
    if (eec) {
      ++result.failures;
    } else if (fs::is_symlink(st)) {
      if (fs::exists(fs::symlink_status(target, eec))) {
        if (!overwrite) continue;
        fs::remove(target, eec);
      }
      fs::copy_symlink(e.path(), target, eec);
      if (eec) ++result.failures;
    } else if (fs::is_directory(st)) {
      fs::create_directories(target, eec);
      if (eec) ++result.failures;
      else CopyFolder(e.path(), target, overwrite, depth + 1, result);
    } else if (fs::is_regular_file(st)) {
      const auto opt = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::skip_existing;
      fs::copy_file(e.path(), target, opt, eec);
      if (eec) ++result.failures;
    }
    // Sockets, fifos and devices are no files to copy.
  }
}

std::atomic<unsigned> gTempCounter{0};

}  // namespace

TreeResult DeleteTree(const fs::path& path) {
  if (path.empty()) return Refused("empty path");
  const fs::path target = Canonical(path);
  if (target == target.root_path()) return Refused("file system root");
  for (const fs::path& mp : MountPoints())
    if (Canonical(mp) == target) return Refused("mount point or drive root");
  for (const DriveInfo& d : ListDrives())
    if (Canonical(d.root) == target) return Refused("mount point or drive root");
  if (fs::path home = HomeFolder(); !home.empty() && IsSameOrInside(Canonical(home), target))
    return Refused("home folder");
  if (IsSameOrInside(Canonical(DataRoot()), target)) return Refused("data root");

  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return Failed(std::make_error_code(std::errc::no_such_file_or_directory));
  fs::remove_all(path, ec);
  return ec ? Failed(ec) : TreeResult{};
}

TreeResult CopyTree(const fs::path& from, const fs::path& to, bool overwrite) {
  if (from.empty() || to.empty()) return Refused("empty path");
  if (IsSameOrInside(Canonical(to), Canonical(from))) return Refused("target inside source");
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return Failed(ec ? ec : std::make_error_code(std::errc::not_a_directory));
  fs::create_directories(to, ec);
  if (ec) return Failed(ec);
  TreeResult result;
  CopyFolder(from, to, overwrite, 0, result);
  return result;
}

std::error_code WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(path, ec)) {
    target = fs::weakly_canonical(path, ec);
    if (ec) return ec;
  }
  const fs::path dir = target.parent_path();
  struct stat old {};
  const bool hadFile = ::stat(target.c_str(), &old) == 0;

  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir / ("." + target.filename().native() + ".tmp" + std::to_string(::getpid()) + "_" +
                  std::to_string(gTempCounter++));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  if (fd < 0) return std::make_error_code(std::errc::file_exists);

  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::error_code(err, std::generic_category());
  };
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (hadFile && ::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return {err, std::generic_category()};
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return {err, std::generic_category()};
  }
  // The rename itself survives a crash only once the folder is on disk.
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

bool ProcessRunning(long pid) {
  if (pid <= 0 || pid > 0x3FFFFFFF) return false;
  if (pid == ::getpid()) return true;
  // EPERM: it runs under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::size_t RemoveStaleTempFiles(const fs::path& folder, std::string_view prefix) {
  std::size_t removed = 0;
  if (prefix.empty()) return removed;
  std::error_code ec;
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    if (*first < '0' || *first > '9') continue;
    long pid = 0;
    auto [end, err] = std::from_chars(first, last, pid);
    if (err != std::errc() || pid <= 0 || ProcessRunning(pid)) continue;
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc) || it->is_symlink(fileEc)) continue;
    if (fs::remove(it->path(), fileEc)) ++removed;
  }
  return removed;
}

}  // namespace platform
