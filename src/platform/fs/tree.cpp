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
      std::error_code there;
      if (fs::exists(fs::symlink_status(target, there))) {
        if (!overwrite) continue;
        eec = RemovePath(target);
      }
      if (!eec) eec = PassChange(FileChange::Copy);
      if (!eec) fs::copy_symlink(e.path(), target, eec);
      if (eec) ++result.failures;
    } else if (fs::is_directory(st)) {
      eec = CreateFolders(target);
      if (eec) ++result.failures;
      else CopyFolder(e.path(), target, overwrite, depth + 1, result);
    } else if (fs::is_regular_file(st)) {
      const auto opt = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::skip_existing;
      if (!overwrite && fs::exists(fs::symlink_status(target, eec))) continue;
      eec = PassChange(FileChange::Copy);
      if (!eec) fs::copy_file(e.path(), target, opt, eec);
      if (eec) ++result.failures;
    }
    // Sockets, fifos and devices are no files to copy.
  }
}

std::atomic<unsigned> gTempCounter{0};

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
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return Failed(ec ? ec : std::make_error_code(std::errc::not_a_directory));
  if ((ec = CreateFolders(to))) return Failed(ec);
  TreeResult result;
  CopyFolder(from, to, overwrite, 0, result);
  return result;
}

std::error_code WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::path target = path;
  // A link where others may write can be someone else's trap: it is replaced, never followed.
  if (fs::is_symlink(path, ec) && !rtl::OthersMayWriteIn(path.parent_path().native())) {
    target = fs::weakly_canonical(path, ec);
    if (ec) return ec;
  }
  const fs::path dir = target.parent_path();
  struct stat old {};
  // nor does a file someone else left there lend its mode to ours
  const bool hadFile = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
                       (old.st_uid == ::geteuid() || !rtl::OthersMayWriteIn(dir.native()));

  if ((ec = PassChange(FileChange::Write))) return ec;
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir / ("." + target.filename().native() + ".tmp" + std::to_string(::getpid()) + "_" +
                  std::to_string(gTempCounter++));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  if (fd < 0) return std::make_error_code(std::errc::file_exists);

  auto fail = [&](int err) {
    ::close(fd);
    RemovePath(temp);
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
  if ((ec = SyncFd(fd))) return fail(ec.value());
  if (::close(fd) != 0) {
    int err = errno;
    RemovePath(temp);
    return {err, std::generic_category()};
  }
  if ((ec = RenamePath(temp, target))) {
    RemovePath(temp);
    return ec;
  }
  // The rename itself survives a crash only once the folder is on disk.
  SyncPath(dir.empty() ? fs::path(".") : dir);
  return {};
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
