#include "platform/fs/walk.h"

#include "platform/codec/codec.h"
#include "platform/fs/changes.h"
#include "platform/fs/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace fs = std::filesystem;

namespace {

// As many as the kernel follows on one path.
constexpr int kMaxLinks = 40;
// The levels of a walk down a tree held open at once, besides its top.
constexpr std::size_t kOpenLevels = 8;
// Tries at a name that keeps changing under us.
constexpr int kMaxLooks = 8;

constexpr std::string_view kTempPrefix = ".levyra-";

std::error_code Errno() { return {errno, std::generic_category()}; }
std::error_code Error(std::errc e) { return std::make_error_code(e); }

int OpenDirAt(int folder, const char* name) {
  return ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A folder on the way, which may be one the user may enter but not list
// (0711, as some sites keep /home): O_PATH asks only for the right to pass.
int OpenWayAt(int folder, const char* name) {
  return ::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::error_code Start(const fs::path& path, int from, UniqueFd& folder) {
  const int fd = path.is_absolute() ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                    : ::openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno();
  folder.reset(fd);
  return {};
}

// The folder a walk ended at, opened again for what its caller does with it
// (list, sync, change its bits); one the user may not list stays open only
// for the way: what is made, renamed or removed in it needs no more.
std::error_code Arrive(UniqueFd& folder) {
  const int fd = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) folder.reset(fd);
  else if (errno != EACCES) return Errno();
  return {};
}

std::error_code ReadLinkAt(int folder, const std::string& name, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return Errno();
    if (static_cast<size_t>(n) < buffer.size()) {
      target.assign(buffer.data(), static_cast<size_t>(n));
      return {};
    }
    if (buffer.size() > 65536) return Error(std::errc::filename_too_long);
    buffer.resize(buffer.size() * 2);
  }
}

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

std::error_code Walk(UniqueFd& folder, const fs::path& relative, bool create, int& links);

// From `folder` to its folder `name`.
std::error_code Step(UniqueFd& folder, const std::string& name, bool create, int& links) {
  if (name.empty() || name == ".") return {};
  if (name == "..") {
    const int fd = OpenWayAt(folder.get(), "..");
    if (fd < 0) return Errno();
    folder.reset(fd);
    return {};
  }
  for (int look = 0; look < kMaxLooks; ++look) {
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !create) return Errno();
      if (std::error_code ec = PassChange(FileChange::Create)) return ec;
      if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return Errno();
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // someone else may have put it there
      if (OthersMayWriteAt(folder.get()) || ++links > kMaxLinks) return Error(std::errc::too_many_symbolic_link_levels);
      std::string target;
      if (std::error_code ec = ReadLinkAt(folder.get(), name, target)) return ec;
      const fs::path to(target);
      if (std::error_code ec = Start(to, folder.get(), folder)) return ec;
      return Walk(folder, to.relative_path(), false, links);
    }
    if (!S_ISDIR(st.st_mode)) return Error(std::errc::not_a_directory);
    const int fd = OpenWayAt(folder.get(), name.c_str());
    if (fd >= 0) {
      folder.reset(fd);
      return {};
    }
    // changed since it was looked at: look again
    if (errno != ELOOP && errno != ENOTDIR && errno != ENOENT) return Errno();
  }
  return Error(std::errc::too_many_symbolic_link_levels);
}

std::error_code Walk(UniqueFd& folder, const fs::path& relative, bool create, int& links) {
  for (const fs::path& part : relative)
    if (std::error_code ec = Step(folder, part.native(), create, links)) return ec;
  return {};
}

mode_t Umask() { return static_cast<mode_t>(rtl::Umask()); }

std::error_code Rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool replace) {
  if (replace) return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? std::error_code() : Errno();
  if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return Errno();
  // a file system without it: a second name is made as exclusively
  if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0) return Errno();
  ::unlinkat(fromFolder, from.c_str(), 0);
  return {};
}

// A link copied as a link: made under a hidden name and renamed in.
std::error_code CopyLinkAt(int from, const std::string& name, int to, bool overwrite) {
  std::string target;
  if (std::error_code ec = ReadLinkAt(from, name, target)) return ec;
  if (std::error_code ec = PassChange(FileChange::Copy)) return ec;
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    temp = TempNameFor(kTempPrefix);
    if (::symlinkat(target.c_str(), to, temp.c_str()) == 0) break;
    if (errno != EEXIST || attempt == 100) return Errno();
  }
  const std::error_code ec = Rename(to, temp, to, name, overwrite);
  if (ec) ::unlinkat(to, temp.c_str(), 0);
  return ec;
}

// The levels of a walk down a folder tree and back up, level 0 being the
// caller's folder. Only the last few are held open, so a tree of any depth
// costs a few descriptors: a level let go is opened again through "..",
// which must lead to the very folder (device and inode) it was, else the
// walk has lost its way (ESTALE: something moved it meanwhile).
class FolderStack {
 public:
  explicit FolderStack(int top) : top_(top) {
    struct stat st {};
    ::fstat(top, &st);
    levels_.push_back({UniqueFd(), st.st_dev, st.st_ino});
  }

  int Current() const { return levels_.size() == 1 ? top_ : levels_.back().fd.get(); }

  // Down into `sub`, which `st` describes.
  void Push(UniqueFd sub, const struct stat& st) {
    levels_.push_back({std::move(sub), st.st_dev, st.st_ino});
    if (levels_.size() > kOpenLevels + 1) levels_[levels_.size() - kOpenLevels - 1].fd.reset();
  }

  // Back up one level; the folder left is handed to `left` when asked for
  // (after its ".." was taken: the caller may close it to us).
  std::error_code Pop(UniqueFd* left = nullptr) {
    Level leaving = std::move(levels_.back());
    levels_.pop_back();
    Level& up = levels_.back();
    if (levels_.size() > 1 && !up.fd) {
      UniqueFd dots(::openat(leaving.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      struct stat st {};
      if (!dots || ::fstat(dots.get(), &st) != 0) return Errno();
      if (st.st_dev != up.dev || st.st_ino != up.ino) return {ESTALE, std::generic_category()};
      up.fd = std::move(dots);
    }
    if (left) *left = std::move(leaving.fd);
    return {};
  }

 private:
  struct Level {
    UniqueFd fd;
    dev_t dev;
    ino_t ino;
  };
  int top_;
  std::vector<Level> levels_;
};

// The names of the open folder, last first: taken from the back, they come
// in the folder's order.
std::vector<std::string> NamesToTake(int folder, std::error_code& ec) {
  std::vector<std::string> names = NamesAt(folder, ec);
  std::reverse(names.begin(), names.end());
  return names;
}

// The folder `name` of `folder` opened, when it is still what `st`
// describes (else file_exists: swapped between the look and the opening).
std::error_code OpenSameFolder(int folder, const std::string& name, const struct stat& st, UniqueFd& sub) {
  sub.reset(OpenDirAt(folder, name.c_str()));
  struct stat opened {};
  if (!sub || ::fstat(sub.get(), &opened) != 0) return Errno();
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return Error(std::errc::file_exists);
  return {};
}

// Removes the emptied folder `name` of `folder` that `st` describes, while
// the name still leads to it.
std::error_code RemoveEmptied(int folder, const std::string& name, const struct stat& st) {
  if (!SameAt(folder, name, st)) {
    struct stat there {};
    if (::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return {};
    return Error(std::errc::file_exists);
  }
  if (std::error_code gate = PassChange(FileChange::Remove)) return gate;
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return Errno();
  return {};
}

// Empties the open folder `top` level by level, each folder going once it
// is empty: everything goes, or the first error says why.
std::error_code EmptyFolderAt(int top) {
  struct Level {
    std::string name;  // in the level above
    struct stat st;
    std::vector<std::string> left;
  };
  std::error_code ec;
  std::vector<Level> levels;
  levels.push_back({std::string(), {}, NamesToTake(top, ec)});
  if (ec) return ec;
  FolderStack stack(top);
  for (;;) {
    const int at = stack.Current();
    if (std::vector<std::string>& left = levels.back().left; !left.empty()) {
      const std::string name = std::move(left.back());
      left.pop_back();
      struct stat st {};
      if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return Errno();
      }
      if (!S_ISDIR(st.st_mode)) {
        if ((ec = PassChange(FileChange::Remove))) return ec;
        if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) return Errno();
        continue;
      }
      UniqueFd sub;
      if ((ec = OpenSameFolder(at, name, st, sub))) return ec;
      std::vector<std::string> names = NamesToTake(sub.get(), ec);
      if (ec) return ec;
      stack.Push(std::move(sub), st);
      levels.push_back({name, st, std::move(names)});
      continue;
    }
    if (levels.size() == 1) return {};
    const Level done = std::move(levels.back());
    levels.pop_back();
    if ((ec = stack.Pop()) || (ec = RemoveEmptied(stack.Current(), done.name, done.st))) return ec;
  }
}

// What a copy is at: the names of the levels below its top.
struct CopyLevel {
  std::string name;
  unsigned mode = 0;  // the source folder's
  bool made = false;  // the copy's folder was made here
  std::vector<std::string> left;
};

// Counts what a copy leaves out; the first is named in the result.
void LeftOut(TreeResult& result, const std::vector<CopyLevel>& levels, const std::string& name, const char* why) {
  ++result.failures;
  if (!result.reason.empty()) return;
  std::string path;
  for (std::size_t i = 1; i < levels.size(); ++i) path += levels[i].name + "/";
  path += name.empty() ? std::string(".") : name;
  result.reason = std::string(why) + ": " + Utf8ToGbk(path);
}

// A copy stopped at its bounds: `name` and every name still listed at any
// level are left out, `name` named.
void LeftOutTheRest(TreeResult& result, std::vector<CopyLevel>& levels, const std::string& name, const char* why) {
  LeftOut(result, levels, name, why);
  for (CopyLevel& level : levels) {
    result.failures += level.left.size();
    level.left.clear();
  }
}

// A file's status as its copy is to have it.
struct stat Copied(struct stat st, CopyAccess access) {
  st.st_mode = CopyMode(st.st_mode, access);
  return st;
}

}  // namespace

unsigned CopyMode(unsigned mode, CopyAccess access) {
  if (access == CopyAccess::Source) return mode;
  return S_ISDIR(mode) ? S_IFDIR | S_IRWXU : (mode & S_IFMT) | S_IRUSR | S_IWUSR;
}

void CopyFolderAt(int from, int to, bool overwrite, TreeResult& result, const CopyBounds& bounds,
                  CopyAccess access) {
  // the copy's own folder, met in its source through a mount, is not copied into itself
  struct stat self {};
  const bool knowSelf = ::fstat(to, &self) == 0;
  std::error_code ec;
  std::vector<CopyLevel> levels(1);
  levels.back().left = NamesToTake(from, ec);
  if (ec) LeftOut(result, levels, "", "unreadable folder");
  FolderStack in(from), out(to);
  std::size_t taken = 0;
  for (;;) {
    const int src = in.Current(), dst = out.Current();
    if (std::vector<std::string>& left = levels.back().left; !left.empty()) {
      const std::string name = std::move(left.back());
      left.pop_back();
      if (++taken > bounds.entries) {
        LeftOutTheRest(result, levels, name, "more entries than a copy takes");
        continue;
      }
      struct stat st {};
      if (::fstatat(src, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        LeftOut(result, levels, name, "not found again");
      } else if (S_ISLNK(st.st_mode)) {
        struct stat there {};
        if (!overwrite && ::fstatat(dst, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (CopyLinkAt(src, name, dst, overwrite)) LeftOut(result, levels, name, "link not copied");
      } else if (S_ISDIR(st.st_mode) && levels.size() > bounds.depth) {
        LeftOut(result, levels, name, "deeper than a copy goes");
      } else if (S_ISDIR(st.st_mode)) {
        UniqueFd sub(OpenDirAt(src, name.c_str())), made;
        struct stat opened {}, into {};
        bool fresh = false;
        if (!sub || ::fstat(sub.get(), &opened) != 0) {
          LeftOut(result, levels, name, "unreadable folder");
        } else if (knowSelf && opened.st_dev == self.st_dev && opened.st_ino == self.st_ino) {
          LeftOut(result, levels, name, "the copy's own folder");
        } else if (MakeCopyFolder(dst, name, CopyMode(st.st_mode, access), made, fresh) ||
                   ::fstat(made.get(), &into) != 0) {
          LeftOut(result, levels, name, "no folder to copy into");
        } else if (into.st_uid != ::geteuid()) {
          // made there first, by a user who may write where it is: what went
          // into it would be theirs to read and move
          LeftOut(result, levels, name, "folder of another user");
        } else {
          std::vector<std::string> names = NamesToTake(sub.get(), ec);
          if (ec) LeftOut(result, levels, name, "unreadable folder");
          in.Push(std::move(sub), opened);
          out.Push(std::move(made), into);
          levels.push_back({name, CopyMode(st.st_mode, access), fresh, std::move(names)});
        }
      } else if (S_ISREG(st.st_mode)) {
        const UniqueFd file(::openat(src, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat now {};
        // replaced since it was listed: no file to copy now
        if (!file || ::fstat(file.get(), &now) != 0 || !S_ISREG(now.st_mode)) {
          LeftOut(result, levels, name, "unreadable file");
        } else if (const std::error_code copied = CopyFileInto(file.get(), Copied(now, access), dst, name, overwrite,
                                                               false);
                   copied && !(!overwrite && copied == std::errc::file_exists)) {
          LeftOut(result, levels, name, copied == SourceChanged() ? "file changed while copied" : "file not copied");
        }
      } else {
        // sockets, fifos and devices are no files to copy
        LeftOut(result, levels, name, "special file left out");
      }
      continue;
    }
    if (levels.size() == 1) return;
    const CopyLevel done = std::move(levels.back());
    levels.pop_back();
    UniqueFd filled;
    if ((ec = in.Pop()) || (ec = out.Pop(&filled))) {
      // lost its way: nothing more can be copied where it belongs
      result.status = TreeStatus::Failed;
      result.error = ec;
      return;
    }
    if (done.made) FinishCopyFolder(filled.get(), done.mode);
  }
}

std::error_code WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

std::error_code CopyBytes(int in, int out, std::uint64_t size) {
  std::vector<char> buffer(1 << 16);
  for (std::uint64_t left = size;;) {
    // one byte past the end tells a file that grew meanwhile
    const size_t want = left == 0 ? 1 : static_cast<size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const ssize_t n = ::read(in, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (left == 0) return n == 0 ? std::error_code() : SourceChanged();
    if (n == 0) return SourceChanged();
    if (std::error_code ec = WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(n)))) return ec;
    left -= static_cast<std::uint64_t>(n);
  }
}

namespace {

class CopyCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "levyra.copy"; }
  std::string message(int) const override { return "file changed while copied"; }
};

}  // namespace

std::error_code SourceChanged() {
  static const CopyCategory category;
  return {1, category};
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool OthersMayRenameAt(int folder) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) return true;
  // the sticky bit leaves each entry to its owner, and to the folder's
  return (st.st_uid != ::geteuid() && st.st_uid != 0) ||
         ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0);
}

bool SameAt(int folder, const std::string& name, const struct stat& st) {
  struct stat there {};
  return ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == st.st_dev &&
         there.st_ino == st.st_ino;
}

std::error_code OpenFolderAt(int start, const fs::path& path, bool create, UniqueFd& folder) {
  if (path.empty()) return Error(std::errc::no_such_file_or_directory);
  UniqueFd walked;
  if (std::error_code ec = Start(path, start, walked)) return ec;
  int links = 0;
  if (std::error_code ec = Walk(walked, path.relative_path(), create, links)) return ec;
  if (std::error_code ec = Arrive(walked)) return ec;
  folder = std::move(walked);
  return {};
}

std::error_code OpenFolder(const fs::path& path, bool create, UniqueFd& folder) {
  return OpenFolderAt(AT_FDCWD, path, create, folder);
}

std::error_code OpenFileFolder(const fs::path& path, bool followLink, UniqueFd& folder, std::string& name) {
  fs::path file = path;
  UniqueFd walked;
  int links = 0;
  if (std::error_code ec = Start(file, AT_FDCWD, walked)) return ec;
  for (;;) {
    name = file.filename().native();
    if (name.empty() || IsDots(name)) return Error(std::errc::is_a_directory);
    if (std::error_code ec = Walk(walked, file.relative_path().parent_path(), false, links)) return ec;
    struct stat st {};
    if (!followLink || ::fstatat(walked.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode) ||
        OthersMayWriteAt(walked.get()))
      break;
    if (++links > kMaxLinks) return Error(std::errc::too_many_symbolic_link_levels);
    std::string target;
    if (std::error_code ec = ReadLinkAt(walked.get(), name, target)) return ec;
    file = target;
    if (std::error_code ec = Start(file, walked.get(), walked)) return ec;
  }
  if (std::error_code ec = Arrive(walked)) return ec;
  folder = std::move(walked);
  return {};
}

std::error_code OpenSubfolder(int folder, const std::string& name, bool create, UniqueFd& sub, unsigned mode) {
  if (name.empty() || IsDots(name)) return Error(std::errc::invalid_argument);
  for (int look = 0; look < kMaxLooks; ++look) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !create) return Errno();
      if (std::error_code ec = PassChange(FileChange::Create)) return ec;
      if (::mkdirat(folder, name.c_str(), static_cast<mode_t>(mode & 0777)) != 0 && errno != EEXIST) return Errno();
      continue;
    }
    if (S_ISLNK(st.st_mode)) return Error(std::errc::file_exists);
    if (!S_ISDIR(st.st_mode)) return Error(std::errc::not_a_directory);
    const int fd = OpenWayAt(folder, name.c_str());
    if (fd >= 0) {
      sub.reset(fd);
      return Arrive(sub);
    }
    if (errno != ELOOP && errno != ENOTDIR && errno != ENOENT) return Errno();
  }
  return Error(std::errc::file_exists);
}

fs::path PathAt(int folder, std::string_view name) {
  return fs::path("/proc/self/fd") / std::to_string(folder) / fs::path(std::string(name));
}

unsigned NewFileMode() { return 0666 & ~Umask(); }
unsigned NewFolderMode() { return 0777 & ~Umask(); }

std::error_code CreateTempAt(int folder, std::string_view prefix, std::string& name, int& fd) {
  fd = rtl::CreateHiddenAt(folder, prefix, O_WRONLY, name);
  return fd < 0 ? Errno() : std::error_code();
}

std::error_code OpenReplaced(const fs::path& path, ReplacedFile& file) {
  if (std::error_code ec = OpenFileFolder(path, true, file.folder, file.name)) return ec;
  struct stat old {};
  // nor does a file someone else left there lend anything to ours
  file.kept = ::fstatat(file.folder.get(), file.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
              (old.st_uid == ::geteuid() || !OthersMayWriteAt(file.folder.get()));
  // a second name of a file of the user's lends it no bits
  file.mode = file.kept ? rtl::ModeOfReplaced(file.folder.get(), file.name) : NewFileMode();
  return {};
}

std::error_code InstallAt(int fd, int folder, const std::string& temp, const std::string& name, unsigned mode,
                          bool replace, bool sync) {
  return InstallAt(fd, folder, temp, name, rtl::TFileAccess{mode, 0, false, {}}, replace, sync);
}

std::error_code InstallAt(int fd, int folder, const std::string& temp, const std::string& name,
                          const rtl::TFileAccess& access, bool replace, bool sync) {
  // the final access only once the file is whole
  std::error_code ec = PassChange(FileChange::Rename);
  if (!ec && !rtl::GiveAccess(fd, access)) ec = Errno();
  if (!ec && sync) ec = SyncFd(fd);
  if (::close(fd) != 0 && !ec) ec = Errno();
  if (!ec) ec = Rename(folder, temp, folder, name, replace);
  if (ec) {
    ::unlinkat(folder, temp.c_str(), 0);
    return ec;
  }
  // The rename itself survives a crash only once the folder is on disk.
  if (sync) SyncFd(folder);
  return {};
}

std::error_code CopyFileInto(int in, const struct stat& opened, int folder, const std::string& name, bool replace,
                             bool sync) {
  struct stat there {};
  if (!replace && ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
    return Error(std::errc::file_exists);
  if (std::error_code ec = PassChange(FileChange::Copy)) return ec;
  std::string temp;
  int out = -1;
  if (std::error_code ec = CreateTempAt(folder, kTempPrefix, temp, out)) return ec;
  if (std::error_code ec = CopyBytes(in, out, static_cast<std::uint64_t>(opened.st_size))) {
    ::close(out);
    ::unlinkat(folder, temp.c_str(), 0);
    return ec;
  }
  // never a set-uid or set-gid program of the copier's
  return InstallAt(out, folder, temp, name, opened.st_mode & 0777, replace, sync);
}

std::error_code MakeCopyFolder(int to, const std::string& name, unsigned mode, UniqueFd& out, bool& made) {
  struct stat st {};
  made = ::fstatat(to, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  return OpenSubfolder(to, name, true, out, (mode & 0777) | S_IRWXU);
}

void FinishCopyFolder(int out, unsigned mode) {
  if ((mode & S_IRWXU) == S_IRWXU && (mode & S_ISVTX) == 0) return;
  // a set-gid bit only as the folder it was made in hands it down, as to any new folder
  struct stat st {};
  const unsigned inherited = ::fstat(out, &st) == 0 ? st.st_mode & S_ISGID : 0;
  ::fchmod(out, static_cast<mode_t>((mode & 01777 & ~Umask()) | inherited));
}

std::vector<std::string> NamesAt(int folder, std::error_code& ec) {
  std::vector<std::string> names;
  // a descriptor of its own: reading moves its position
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    ec = Errno();
    if (fd >= 0) ::close(fd);
    return names;
  }
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!IsDots(name)) names.push_back(name);
  }
  if (errno != 0) ec = Errno();
  ::closedir(dir);
  return names;
}

std::error_code RenameAt(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool replace) {
  if (std::error_code ec = PassChange(FileChange::Rename)) return ec;
  return Rename(fromFolder, from, toFolder, to, replace);
}

std::error_code RemoveTreeAt(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::error_code() : Errno();
  if (S_ISDIR(st.st_mode)) {
    UniqueFd sub;
    if (std::error_code ec = OpenSameFolder(folder, name, st, sub)) return ec;
    return RemoveFolderAt(folder, name, sub.get());
  }
  if (std::error_code ec = PassChange(FileChange::Remove)) return ec;
  if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return Errno();
  return {};
}

std::error_code RemoveFolderAt(int folder, const std::string& name, int opened) {
  struct stat st {};
  if (::fstat(opened, &st) != 0) return Errno();
  if (std::error_code ec = EmptyFolderAt(opened)) return ec;
  return RemoveEmptied(folder, name, st);
}

std::vector<std::string> StaleNamesAt(int folder, std::string_view prefix, bool folders) {
  std::vector<std::string> stale;
  if (prefix.empty()) return stale;
  std::error_code ec;
  for (std::string& name : NamesAt(folder, ec)) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    if (*first < '0' || *first > '9') continue;
    long pid = 0;
    const auto [end, err] = std::from_chars(first, last, pid);
    if (err != std::errc() || pid <= 0 || ProcessRunning(pid)) continue;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // anything else of that name is not ours to remove
    if (folders ? !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() : !S_ISREG(st.st_mode)) continue;
    stale.push_back(std::move(name));
  }
  return stale;
}

std::size_t RemoveStaleAt(int folder, std::string_view prefix, bool folders) {
  std::size_t removed = 0;
  for (const std::string& name : StaleNamesAt(folder, prefix, folders))
    if (!RemoveTreeAt(folder, name)) ++removed;
  return removed;
}

}  // namespace platform
