#include "platform/fs/tree.h"

#include "platform/fs/changes.h"
#include "platform/fs/folders.h"
#include "platform/fs/mounts.h"
#include "rtl/Streams.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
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

std::atomic<unsigned> gTempCounter{0};

std::error_code Errno() { return {errno, std::generic_category()}; }

// The new file of a whole-file write, beside the file it replaces: made
// afresh, so nothing someone put at a name is ever opened.
std::error_code CreateTempBeside(const fs::path& target, fs::path& temp, int& fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target.parent_path() / ("." + target.filename().native() + ".tmp" + std::to_string(::getpid()) + "_" +
                                   std::to_string(gTempCounter++));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return {};
    if (errno != EEXIST) return Errno();
  }
  return std::make_error_code(std::errc::file_exists);
}

std::error_code WriteAll(int fd, const char* p, size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

// A file to copy, open for reading; a fifo or a device is none (and opening
// one must not wait for a writer).
std::error_code OpenSource(const fs::path& from, int& fd, struct stat& st) {
  fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Errno();
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return {};
  const std::error_code ec = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                                                 : std::make_error_code(std::errc::invalid_argument);
  ::close(fd);
  fd = -1;
  return ec;
}

std::error_code CopyBytes(int in, int out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) return {};
    if (std::error_code ec = WriteAll(out, buffer.data(), static_cast<size_t>(n))) return ec;
  }
}

// A rename that takes only a free name: a file, a link or anything else
// already there stays and the rename fails with file_exists.
std::error_code RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (std::error_code ec = PassChange(FileChange::Rename)) return ec;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return Errno();
  // a file system without it: a second name is made as exclusively
  if (::link(from.c_str(), to.c_str()) != 0) return Errno();
  ::unlink(from.c_str());
  return {};
}

// Puts the new file `temp`, written through `fd` (which is closed here), in
// the place of `target`: with the permission bits `mode` (-1: as made), on
// the disk first when `sync`, renamed over the target or, unless `replace`,
// only into a free name. On failure the new file goes.
std::error_code Install(int fd, const fs::path& temp, const fs::path& target, int mode, bool replace, bool sync) {
  std::error_code ec;
  if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) ec = Errno();
  if (!ec && sync) ec = SyncFd(fd);
  if (::close(fd) != 0 && !ec) ec = Errno();
  if (!ec) ec = replace ? RenamePath(temp, target) : RenameNoReplace(temp, target);
  if (ec) {
    RemovePath(temp);
    return ec;
  }
  // The rename itself survives a crash only once the folder is on disk.
  if (sync) SyncPath(target.has_parent_path() ? target.parent_path() : fs::path("."));
  return {};
}

// CopyFileAtomic; a copy into a folder put together whole, synced as a
// whole afterwards, leaves the syncs to that.
std::error_code CopyOver(const fs::path& from, const fs::path& to, bool replace, bool sync) {
  std::error_code ec;
  fs::path target = to;
  if (replace) {
    target = FileReplacedBy(to, ec).target;
    if (ec) return ec;
  } else if (fs::exists(fs::symlink_status(to, ec))) {
    return std::make_error_code(std::errc::file_exists);
  }
  int in = -1;
  struct stat st {};
  if ((ec = OpenSource(from, in, st))) return ec;
  fs::path temp;
  int out = -1;
  if (!(ec = PassChange(FileChange::Copy))) ec = CreateTempBeside(target, temp, out);
  if (!ec) ec = CopyBytes(in, out);
  ::close(in);
  if (out < 0) return ec;
  if (ec) {
    ::close(out);
    RemovePath(temp);
    return ec;
  }
  return Install(out, temp, target, static_cast<int>(st.st_mode & 07777), replace, sync);
}

// In a folder others can write, a link at a name may be someone's trap.
bool PlantedLink(fs::path path) {
  if (!path.has_filename()) path = path.parent_path();  // "x/" would look through the link
  std::error_code ec;
  return fs::is_symlink(path, ec) && rtl::OthersMayWriteIn(path.parent_path().native());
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
      std::error_code there;
      if (fs::exists(fs::symlink_status(target, there))) {
        if (!overwrite) continue;
        eec = RemovePath(target);
      }
      if (!eec) eec = PassChange(FileChange::Copy);
      if (!eec) fs::copy_symlink(e.path(), target, eec);
      if (eec) ++result.failures;
    } else if (fs::is_directory(st)) {
      eec = PlantedLink(target) ? std::make_error_code(std::errc::file_exists) : CreateFolders(target);
      if (eec) ++result.failures;
      else CopyFolder(e.path(), target, overwrite, depth + 1, result);
    } else if (fs::is_regular_file(st)) {
      eec = CopyOver(e.path(), target, overwrite, false);
      if (eec && !(!overwrite && eec == std::errc::file_exists)) ++result.failures;
    }
    // Sockets, fifos and devices are no files to copy.
  }
}

// Entry by entry, each a change of its own, so a cut leaves what a kill
// part way through would.
void RemoveAll(const fs::path& path, std::error_code& ec) {
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return;
  if (fs::is_directory(st)) {
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    for (const fs::path& e : entries) {
      if (ec) return;
      RemoveAll(e, ec);
    }
    if (ec) return;
  }
  ec = RemovePath(path);
}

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
  RemoveAll(path, ec);
  return ec ? Failed(ec) : TreeResult{};
}

TreeResult CopyTree(const fs::path& from, const fs::path& to, bool overwrite) {
  if (from.empty() || to.empty()) return Refused("empty path");
  if (IsSameOrInside(Canonical(to), Canonical(from))) return Refused("target inside source");
  if (PlantedLink(to)) return Refused("target is a link in a shared folder");
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return Failed(ec ? ec : std::make_error_code(std::errc::not_a_directory));
  if ((ec = CreateFolders(to))) return Failed(ec);
  TreeResult result;
  CopyFolder(from, to, overwrite, 0, result);
  return result;
}

ReplacedFile FileReplacedBy(const fs::path& path, std::error_code& ec) {
  ReplacedFile r;
  r.target = path;
  // A link where others may write can be someone else's trap: it is replaced, never followed.
  if (fs::is_symlink(path, ec) && !rtl::OthersMayWriteIn(path.parent_path().native())) {
    r.target = fs::weakly_canonical(path, ec);
    if (ec) return r;
  }
  ec.clear();
  struct stat old {};
  // nor does a file someone else left there lend anything to ours
  r.kept = ::lstat(r.target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
           (old.st_uid == ::geteuid() || !rtl::OthersMayWriteIn(r.target.parent_path().native()));
  if (r.kept) r.mode = old.st_mode & 07777;
  return r;
}

std::error_code WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  const ReplacedFile old = FileReplacedBy(path, ec);
  if (ec) return ec;
  if ((ec = PassChange(FileChange::Write))) return ec;
  fs::path temp;
  int fd = -1;
  if ((ec = CreateTempBeside(old.target, temp, fd))) return ec;
  if ((ec = WriteAll(fd, bytes.data(), bytes.size()))) {
    ::close(fd);
    RemovePath(temp);
    return ec;
  }
  return Install(fd, temp, old.target, old.kept ? static_cast<int>(old.mode) : -1, true, true);
}

std::error_code CopyFileAtomic(const fs::path& from, const fs::path& to, bool replace) {
  return CopyOver(from, to, replace, true);
}

std::error_code CopyToNewFile(const fs::path& from, const fs::path& to) {
  int in = -1;
  struct stat st {};
  std::error_code ec = OpenSource(from, in, st);
  if (!ec) ec = PassChange(FileChange::Copy);
  const int out = ec ? -1 : ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!ec && out < 0) ec = Errno();
  if (in >= 0) {
    if (!ec) ec = CopyBytes(in, out);
    ::close(in);
  }
  if (out < 0) return ec;
  if (!ec && ::fchmod(out, st.st_mode & 07777) != 0) ec = Errno();
  if (!ec) ec = SyncFd(out);
  if (::close(out) != 0 && !ec) ec = Errno();
  if (ec) RemovePath(to);
  return ec;
}

namespace {

fs::path Beside(const fs::path& folder, std::string_view suffix) {
  fs::path p = folder;
  if (!p.has_filename()) p = p.parent_path();
  p += std::string(suffix);
  return p;
}

constexpr std::string_view kStaging = ".swap-new.part";
constexpr std::string_view kStaged = ".swap-new";
constexpr std::string_view kOld = ".swap-old";

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool Gone(const fs::path& p) { return !Exists(p) || DeleteTree(p); }

fs::path ParentOf(const fs::path& folder) {
  const fs::path parent = Beside(folder, "").parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Moves what `carry` names from the old folder into the new one, where the
// new one has no such entry.
std::error_code Carry(const fs::path& from, const fs::path& to, const std::vector<std::string>& carry) {
  for (const std::string& name : carry) {
    if (!Exists(from / name) || Exists(to / name)) continue;
    if (std::error_code ec = RenamePath(from / name, to / name)) return ec;
  }
  return carry.empty() ? std::error_code() : SyncPath(to);
}

}  // namespace

fs::path StagingFolder(const fs::path& folder) { return Beside(folder, kStaging); }

TreeResult BeginStaging(const fs::path& folder) {
  for (const fs::path& leftover : {Beside(folder, kStaging), Beside(folder, kStaged)})
    if (!Gone(leftover)) return Failed(std::make_error_code(std::errc::file_exists));
  std::error_code ec = CreateFolders(Beside(folder, kStaging));
  // what is copied in (a data root's key among it) is the user's alone meanwhile
  if (!ec) fs::permissions(Beside(folder, kStaging), fs::perms::owner_all, ec);
  return ec ? Failed(ec) : TreeResult{};
}

std::error_code CommitStaging(const fs::path& folder) {
  const fs::path staging = Beside(folder, kStaging);
  std::error_code ec = SyncTree(staging);
  if (!ec) ec = RenamePath(staging, Beside(folder, kStaged));
  if (!ec) ec = SyncPath(ParentOf(folder));
  return ec;
}

TreeResult StageFolderCopy(const fs::path& from, const fs::path& folder) {
  TreeResult result = BeginStaging(folder);
  if (!result) return result;
  TreeResult copied = CopyTree(from, StagingFolder(folder), true);
  std::error_code ec;
  if (copied && copied.failures == 0 && !(ec = CommitStaging(folder))) return copied;
  for (const fs::path& leftover : {Beside(folder, kStaging), Beside(folder, kStaged)})
    if (Exists(leftover)) DeleteTree(leftover);
  if (!copied) return copied;
  return Failed(ec ? ec : std::make_error_code(std::errc::io_error));
}

std::error_code SwapInStagedFolder(const fs::path& folder, const std::vector<std::string>& carry) {
  const fs::path live = Beside(folder, ""), staged = Beside(folder, kStaged), old = Beside(folder, kOld);
  std::error_code ec;
  if (!Exists(staged)) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (!Gone(old)) return std::make_error_code(std::errc::file_exists);
  const bool hadLive = Exists(live);
  if (hadLive && (ec = RenamePath(live, old))) return ec;
  if ((ec = RenamePath(staged, live))) {
    if (hadLive) RenamePath(old, live);
    if (Exists(live)) DeleteTree(staged);
    return ec;
  }
  if ((ec = SyncPath(ParentOf(folder)))) return ec;
  if (hadLive && (ec = Carry(old, live, carry))) return ec;
  // Only space is lost when this fails: the next recovery removes it.
  if (hadLive) DeleteTree(old);
  return {};
}

SwapRecovery RecoverFolderSwap(const fs::path& folder, const std::vector<std::string>& carry) {
  const fs::path live = Beside(folder, ""), staging = Beside(folder, kStaging), staged = Beside(folder, kStaged),
                 old = Beside(folder, kOld);
  SwapRecovery outcome = SwapRecovery::None;
  if (Exists(staging)) {
    if (!DeleteTree(staging)) return SwapRecovery::Failed;
    outcome = SwapRecovery::OldKept;
  }
  if (!Exists(live) && (Exists(old) || Exists(staged))) {
    const bool back = Exists(old);
    if (RenamePath(back ? old : staged, live) || SyncPath(ParentOf(folder))) return SwapRecovery::Failed;
    outcome = back ? SwapRecovery::OldBack : SwapRecovery::NewIn;
  }
  if (Exists(staged)) {
    if (!DeleteTree(staged)) return SwapRecovery::Failed;
    if (outcome == SwapRecovery::None) outcome = SwapRecovery::OldKept;
  }
  if (Exists(old)) {
    if (Carry(old, live, carry) || !DeleteTree(old)) return SwapRecovery::Failed;
    if (outcome == SwapRecovery::None) outcome = SwapRecovery::NewIn;
  }
  return outcome;
}

SwapRecovery RecoverFolderSwapsIn(const fs::path& parent) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (std::string_view suffix : {kStaging, kOld, kStaged}) {
      if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const fs::path folder = parent / name.substr(0, name.size() - suffix.size());
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
      break;
    }
  }
  SwapRecovery first = SwapRecovery::None;
  for (const fs::path& folder : folders) {
    const SwapRecovery r = RecoverFolderSwap(folder);
    if (first == SwapRecovery::None) first = r;
  }
  return first;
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
    if (!RemovePath(it->path())) ++removed;
  }
  return removed;
}

}  // namespace platform
