#include "platform/fs/tree.h"

#include "platform/codec/codec.h"
#include "platform/fs/changes.h"
#include "platform/fs/folders.h"
#include "platform/fs/mounts.h"
#include "platform/fs/walk.h"
#include "rtl/Streams.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

namespace {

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

std::error_code Errno() { return {errno, std::generic_category()}; }

// Hidden files of whole-file writes beside their targets.
constexpr std::string_view kTempPrefix = ".levyra-";

// A file to copy, open for reading; a fifo or a device is none (and opening
// one must not wait for a writer).
std::error_code OpenSource(const fs::path& from, UniqueFd& fd, struct stat& st) {
  fd.reset(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Errno();
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) return {};
  fd.reset();
  return std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
}

// CopyFileAtomic; a copy into a folder put together whole, synced as a
// whole afterwards, leaves the syncs to that. A link at `to` is followed
// by WriteFileAtomic's rule when it is replaced, else left as it is.
std::error_code CopyOver(const fs::path& from, const fs::path& to, bool replace, bool sync) {
  UniqueFd in;
  struct stat st {};
  ReplacedFile target;
  std::error_code ec = replace ? OpenReplaced(to, target) : OpenFileFolder(to, false, target.folder, target.name);
  if (!ec) ec = OpenSource(from, in, st);
  if (ec) return ec;
  return CopyFileInto(in.get(), st, target.folder.get(), target.name, replace, sync);
}

// A folder by its device and inode.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FolderId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

bool IdOf(int fd, FolderId& id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// The folders no delete may take, by what they are rather than by how a
// path names them: each of them and every folder above it, up to "/".
std::map<FolderId, std::string> MustStay() {
  std::vector<std::pair<fs::path, std::string>> kept;
  if (fs::path home = HomeFolder(); !home.empty()) kept.emplace_back(home, "home folder");
  kept.emplace_back(DataRoot(), "data root");
  for (const DriveInfo& d : ListDrives()) kept.emplace_back(d.root, "mount point or drive root");
  for (const fs::path& mp : MountPoints()) kept.emplace_back(mp, "mount point or drive root");
  std::map<FolderId, std::string> stay;
  for (const auto& [folder, why] : kept) {
    if (folder.empty()) continue;
    UniqueFd at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    FolderId id{};
    while (at && IdOf(at.get(), id) && stay.emplace(id, why).second)
      at.reset(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  return stay;
}

// Why the open folder `folder` must stay, or ''. `parent` is the folder
// its name is in (-1: not known).
std::string RefusedFolder(int folder, int parent) {
  FolderId id{}, up{};
  const UniqueFd dots(::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!IdOf(folder, id) || !dots || !IdOf(dots.get(), up)) return "folder not found again";
  if (id.dev == up.dev && id.ino == up.ino) return "file system root";
  // the root of a file system mounted there
  if (FolderId at{}; parent >= 0 && IdOf(parent, at) && at.dev != id.dev) return "mount point or drive root";
  const std::map<FolderId, std::string> stay = MustStay();
  const auto it = stay.find(id);
  return it == stay.end() ? std::string() : it->second;
}

// The name in `parent` of the folder `st` describes.
std::error_code NameIn(int parent, const struct stat& st, std::string& name) {
  std::error_code ec;
  for (const std::string& entry : NamesAt(parent, ec))
    if (SameAt(parent, entry, st)) {
      name = entry;
      return {};
    }
  return ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
}

// Why the folder `path` names must stay, by its text: for a folder that
// need not exist yet, as the home folder may not.
std::string RefusedPath(const fs::path& path) {
  const fs::path target = Canonical(path);
  if (target == target.root_path()) return "file system root";
  for (const fs::path& mp : MountPoints())
    if (Canonical(mp) == target) return "mount point or drive root";
  for (const DriveInfo& d : ListDrives())
    if (Canonical(d.root) == target) return "mount point or drive root";
  if (fs::path home = HomeFolder(); !home.empty() && IsSameOrInside(Canonical(home), target)) return "home folder";
  if (IsSameOrInside(Canonical(DataRoot()), target)) return "data root";
  return {};
}

}  // namespace

TreeResult DeleteTree(const fs::path& path) {
  if (path.empty()) return Refused("empty path");
  if (std::string why = RefusedPath(path); !why.empty()) return Refused(why);
  // "a/b/" is the folder b itself
  fs::path named = path;
  if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
  const std::string last = named.filename().native();

  // The path is walked once, by descriptors; what is checked below is the
  // very folder that then goes, however the path names it and whatever
  // is put at its names meanwhile.
  UniqueFd parent, victim;
  std::string name;
  struct stat st {};
  if (last.empty() || last == "." || last == "..") {
    if (std::error_code ec = OpenFolder(named, false, victim)) return Failed(ec);
    if (::fstat(victim.get(), &st) != 0) return Failed(Errno());
    parent.reset(::openat(victim.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return Failed(Errno());
    if (std::string why = RefusedFolder(victim.get(), parent.get()); !why.empty()) return Refused(why);
    if (std::error_code ec = NameIn(parent.get(), st, name)) return Failed(ec);
  } else {
    if (std::error_code ec = OpenFileFolder(named, false, parent, name)) return Failed(ec);
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Failed(Errno());
    if (!S_ISDIR(st.st_mode)) {
      // a link goes itself, but not one that stands for what must stay
      const UniqueFd to(::openat(parent.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (std::string why = to ? RefusedFolder(to.get(), -1) : std::string(); !why.empty()) return Refused(why);
      // never a folder put at the name meanwhile
      if (std::error_code ec = PassChange(FileChange::Remove)) return Failed(ec);
      if (::unlinkat(parent.get(), name.c_str(), 0) != 0 && errno != ENOENT) return Failed(Errno());
      return {};
    }
    victim.reset(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!victim || ::fstat(victim.get(), &opened) != 0) return Failed(Errno());
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
      return Failed(std::make_error_code(std::errc::file_exists));
    if (std::string why = RefusedFolder(victim.get(), parent.get()); !why.empty()) return Refused(why);
  }
  // Entry by entry, each a change of its own, so a cut leaves what a kill
  // part way through would.
  const std::error_code ec = RemoveFolderAt(parent.get(), name, victim.get());
  return ec ? Failed(ec) : TreeResult{};
}

TreeResult CopyTree(const fs::path& from, const fs::path& to, bool overwrite, CopyAccess access) {
  if (from.empty() || to.empty()) return Refused("empty path");
  if (IsSameOrInside(Canonical(to), Canonical(from))) return Refused("target inside source");
  UniqueFd source, target;
  struct stat st {};
  if (std::error_code ec = OpenFolder(from, false, source)) return Failed(ec);
  if (::fstat(source.get(), &st) != 0) return Failed(Errno());
  st.st_mode = CopyMode(st.st_mode, access);
  bool made = false;
  std::error_code ec = OpenFolder(to, false, target);
  if (ec == std::errc::no_such_file_or_directory) {
    // the copy itself is made as its source is; its parents as new folders are
    fs::path leaf = to;
    if (!leaf.has_filename()) leaf = leaf.parent_path();
    const std::string name = leaf.filename().native();
    UniqueFd parent;
    if (name.empty() || name == "." || name == "..") ec = OpenFolder(to, true, target);
    else if (!(ec = OpenFolder(leaf.has_parent_path() ? leaf.parent_path() : fs::path("."), true, parent)))
      ec = MakeCopyFolder(parent.get(), name, st.st_mode, target, made);
  }
  if (ec) {
    if (ec == std::errc::too_many_symbolic_link_levels)
      return Refused("a link on the way to the target where others may write");
    return Failed(ec);
  }
  // Another user's folder at the name, made there first or meanwhile: what
  // goes into it would be theirs to read and move.
  struct stat top {};
  if (::fstat(target.get(), &top) != 0) return Failed(Errno());
  if (top.st_uid != ::geteuid()) return Refused("target folder of another user: " + Utf8ToGbk(to.native()));
  TreeResult result;
  CopyFolderAt(source.get(), target.get(), overwrite, result, {}, access);
  if (made) FinishCopyFolder(target.get(), st.st_mode);
  return result;
}

std::error_code WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  ReplacedFile old;
  if (std::error_code ec = OpenReplaced(path, old)) return ec;
  if (std::error_code ec = PassChange(FileChange::Write)) return ec;
  std::string temp;
  int fd = -1;
  if (std::error_code ec = CreateTempAt(old.folder.get(), kTempPrefix, temp, fd)) return ec;
  if (std::error_code ec = WriteAll(fd, bytes)) {
    ::close(fd);
    ::unlinkat(old.folder.get(), temp.c_str(), 0);
    return ec;
  }
  return InstallAt(fd, old.folder.get(), temp, old.name, old.mode, true, true);
}

std::error_code CopyFileAtomic(const fs::path& from, const fs::path& to, bool replace) {
  return CopyOver(from, to, replace, true);
}

std::error_code CopyToNewFile(const fs::path& from, const fs::path& to) {
  UniqueFd in, folder;
  struct stat st {};
  std::string name;
  std::error_code ec = OpenFileFolder(to, false, folder, name);
  if (!ec) ec = OpenSource(from, in, st);
  return ec ? ec : CopyToNewFileAt(in.get(), folder.get(), name);
}

std::error_code CopyToNewFileAt(int in, int folder, const std::string& name) {
  struct stat st {};
  const off_t at = ::lseek(in, 0, SEEK_CUR);
  if (::fstat(in, &st) != 0 || at < 0) return Errno();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (std::error_code ec = PassChange(FileChange::Copy)) return ec;
  const int out = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return Errno();
  std::error_code ec = CopyBytes(in, out, st.st_size > at ? static_cast<std::uint64_t>(st.st_size - at) : 0);
  // whole now: its own mode next
  if (!ec) ec = PassChange(FileChange::Write);
  if (!ec && ::fchmod(out, st.st_mode & 0777) != 0) ec = Errno();
  if (!ec) ec = SyncFd(out);
  if (::close(out) != 0 && !ec) ec = Errno();
  if (ec) ::unlinkat(folder, name.c_str(), 0);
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
// The old folder of a swap whose caller has not yet decided: its name is the
// mark, set and cleared by a rename, so it is never cut short.
constexpr std::string_view kKept = ".swap-kept";
// What could not be deleted, set aside (SetAside).
constexpr std::string_view kLeft = ".swap-left";

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool Gone(const fs::path& p) { return !Exists(p) || DeleteTree(p); }

fs::path ParentOf(const fs::path& folder) {
  const fs::path parent = Beside(folder, "").parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// A folder of a swap that cannot be deleted (a folder in it the user may
// not change) is set aside under a name no recovery takes up, so that it
// blocks no later swap: "X.swap-left", then "X.swap-left2" ... Its new
// name, or empty when it could not be moved either.
fs::path SetAside(const fs::path& folder, const fs::path& what) {
  for (int n = 1; n < 100; ++n) {
    const fs::path to = Beside(folder, std::string(kLeft) + (n > 1 ? std::to_string(n) : std::string()));
    if (Exists(to)) continue;
    if (RenamePath(what, to)) return {};
    SyncPath(ParentOf(folder));
    return to;
  }
  return {};
}

// Deleted, or else set aside (`left` then names it); false when it stays
// where it is.
bool GoneOrAside(const fs::path& folder, const fs::path& what, fs::path* left) {
  if (Gone(what)) return true;
  const fs::path aside = SetAside(folder, what);
  if (aside.empty()) {
    if (left) *left = what;
    return false;
  }
  if (left) *left = aside;
  return true;
}

// A decision that could not be taken by renaming the kept folder (its
// parent refused the change) is kept in the new folder: a file naming the
// kept folder by its device and inode, so that it holds for that folder
// alone and never for one a later swap keeps.
fs::path DecisionFile(const fs::path& folder) { return Beside(folder, "") / ".levyra-swap-decided"; }

std::string Identity(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

bool Decided(const fs::path& folder) {
  const std::string id = Identity(Beside(folder, kKept));
  if (id.empty()) return false;
  const int fd = ::open(DecisionFile(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[64];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 && std::string(buf, static_cast<size_t>(n)) == id;
}

// The kept folder goes (renamed "X.swap-old" first, the decision that a
// crash cannot undo), or, where its parent refuses that, the decision is
// written into the new folder. False when neither could be done.
bool Decide(const fs::path& folder) {
  const fs::path kept = Beside(folder, kKept), old = Beside(folder, kOld);
  if (!Exists(kept)) return true;
  if (Decided(folder)) return true;
  if (!RenamePath(kept, old)) {
    SyncPath(ParentOf(folder));
    return true;
  }
  const std::string id = Identity(kept);
  return !id.empty() && !WriteFileAtomic(DecisionFile(folder), id) && Decided(folder);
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

std::error_code SwapInStagedFolder(const fs::path& folder, const std::vector<std::string>& carry, bool keepOld) {
  const fs::path live = Beside(folder, ""), staged = Beside(folder, kStaged), old = Beside(folder, kOld),
                 aside = Beside(folder, keepOld ? kKept : kOld);
  std::error_code ec;
  if (!Exists(staged)) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (!GoneOrAside(folder, old, nullptr)) return std::make_error_code(std::errc::file_exists);
  // an earlier swap still waiting for its caller's decision is not given up
  // here; one decided goes first
  if (Exists(Beside(folder, kKept)) &&
      (!Decided(folder) || DropSwappedOutFolder(folder) || Exists(Beside(folder, kKept))))
    return std::make_error_code(std::errc::file_exists);
  const bool hadLive = Exists(live);
  if (hadLive) {
    // a link or a mount point stays where it is, and nothing stays beside it
    ec = fs::is_symlink(fs::symlink_status(live, ec)) ? std::make_error_code(std::errc::not_a_directory)
                                                      : RenamePath(live, aside);
    if (ec) {
      DeleteTree(staged);
      return ec;
    }
  }
  if ((ec = RenamePath(staged, live))) {
    if (hadLive) RenamePath(aside, live);
    if (Exists(live)) DeleteTree(staged);
    return ec;
  }
  if ((ec = SyncPath(ParentOf(folder)))) return ec;
  if (hadLive && (ec = Carry(aside, live, carry))) {
    if (keepOld) SwapBackOldFolder(folder, carry);
    return ec;
  }
  // Only space is lost when this fails: the next recovery removes it.
  if (hadLive && !keepOld) DeleteTree(old);
  return {};
}

std::error_code DropSwappedOutFolder(const fs::path& folder, fs::path* left) {
  const fs::path kept = Beside(folder, kKept), old = Beside(folder, kOld);
  fs::path stays;
  if (Exists(kept)) {
    // an old folder of an earlier swap that stays is no reason to wait
    GoneOrAside(folder, old, &stays);
    if (!Decide(folder)) return std::make_error_code(std::errc::permission_denied);
  }
  // decided, perhaps in the new folder only: the kept one goes when it can
  if (Exists(kept) && !Exists(old) && !RenamePath(kept, old)) SyncPath(ParentOf(folder));
  if (Exists(kept)) {
    stays = kept;
  } else {
    if (Exists(old)) GoneOrAside(folder, old, &stays);
    std::error_code ec;
    fs::remove(DecisionFile(folder), ec);
  }
  if (left && !stays.empty()) *left = stays;
  return {};
}

bool OldFolderWaits(const fs::path& folder) { return Exists(Beside(folder, kKept)) && !Decided(folder); }

fs::path KeptOldFolder(const fs::path& folder) { return Beside(folder, kKept); }

std::vector<fs::path> CarryingFolders(const fs::path& folder) {
  return {Beside(folder, kKept), Beside(folder, kOld), Beside(folder, kStaged)};
}

std::error_code SwapBackOldFolder(const fs::path& folder, const std::vector<std::string>& carry, fs::path* left) {
  const fs::path live = Beside(folder, ""), staged = Beside(folder, kStaged), old = Beside(folder, kKept);
  std::error_code ec;
  if (!GoneOrAside(folder, staged, nullptr)) return std::make_error_code(std::errc::file_exists);
  const bool hadOld = Exists(old);
  // The old folder comes back first; what the swap carried follows it, so
  // that an entry that cannot move keeps nothing from coming back.
  if (Exists(live) && (ec = RenamePath(live, staged))) return ec;
  if (hadOld && (ec = RenamePath(old, live))) {
    RenamePath(staged, live);
    return ec;
  }
  if ((ec = SyncPath(ParentOf(folder)))) return ec;
  if (Exists(staged)) {
    fs::path stays;
    if (Carry(staged, live, carry)) {
      // what could not be carried stays in the new folder, set aside
      const fs::path aside = SetAside(folder, staged);
      stays = aside.empty() ? staged : aside;
    } else {
      GoneOrAside(folder, staged, &stays);
    }
    if (left) *left = stays;
  }
  return {};
}

SwapRecovery RecoverFolderSwap(const fs::path& folder, const std::vector<std::string>& carry, fs::path* left) {
  const fs::path live = Beside(folder, ""), staging = Beside(folder, kStaging), staged = Beside(folder, kStaged),
                 old = Beside(folder, kOld), kept = Beside(folder, kKept);
  // what holds an entry that could not be carried is set aside whole
  const auto carriedOrAside = [&](const fs::path& from) {
    if (!Carry(from, live, carry)) return GoneOrAside(folder, from, left);
    const fs::path aside = SetAside(folder, from);
    if (left) *left = aside.empty() ? from : aside;
    return !aside.empty();
  };
  SwapRecovery outcome = SwapRecovery::None;
  if (Exists(staging)) {
    if (!GoneOrAside(folder, staging, left)) return SwapRecovery::Failed;
    outcome = SwapRecovery::OldKept;
  }
  if (!Exists(live) && (Exists(kept) || Exists(old) || Exists(staged))) {
    const fs::path back = Exists(kept) ? kept : Exists(old) ? old : fs::path();
    if (RenamePath(back.empty() ? staged : back, live) || SyncPath(ParentOf(folder))) {
      if (left) *left = back.empty() ? staged : back;
      return SwapRecovery::Failed;
    }
    outcome = back.empty() ? SwapRecovery::NewIn : SwapRecovery::OldBack;
  }
  if (Exists(staged)) {
    // a swap back cut short left what the swap carries in the new folder
    if (!carriedOrAside(staged)) return SwapRecovery::Failed;
    if (outcome == SwapRecovery::None) outcome = SwapRecovery::OldKept;
  }
  if (Exists(kept)) {
    if (Decided(folder)) {
      DropSwappedOutFolder(folder, left);
      return SwapRecovery::NewIn;
    }
    // both stay for the caller's decision; what the swap carries is in the new one meanwhile
    if (!Carry(kept, live, carry)) return SwapRecovery::Waiting;
    if (left) *left = kept;
    return SwapRecovery::Failed;
  }
  if (Exists(old)) {
    if (!carriedOrAside(old)) return SwapRecovery::Failed;
    if (outcome == SwapRecovery::None) outcome = SwapRecovery::NewIn;
  }
  return outcome;
}

namespace {

// The folders of `parent` that a swap left something beside.
std::vector<fs::path> SwappedFoldersIn(const fs::path& parent) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (std::string_view suffix : {kStaging, kOld, kKept, kStaged}) {
      if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const fs::path folder = parent / name.substr(0, name.size() - suffix.size());
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
      break;
    }
  }
  return folders;
}

}  // namespace

SwapRecovery RecoverFolderSwapsIn(const fs::path& parent, fs::path* left) {
  SwapRecovery first = SwapRecovery::None;
  for (const fs::path& folder : SwappedFoldersIn(parent)) {
    const SwapRecovery r = RecoverFolderSwap(folder, {}, left);
    if (first == SwapRecovery::None) first = r;
  }
  return first;
}

bool SwapToRecover(const fs::path& folder, const std::vector<std::string>& carry) {
  const fs::path live = Beside(folder, ""), kept = Beside(folder, kKept);
  // as RecoverFolderSwap goes
  if (Exists(Beside(folder, kStaging)) || Exists(Beside(folder, kStaged)) || Exists(Beside(folder, kOld))) return true;
  if (!Exists(kept)) return false;
  if (!Exists(live) || Decided(folder)) return true;
  for (const std::string& name : carry)
    if (Exists(kept / name) && !Exists(live / name)) return true;
  return false;
}

bool SwapsToRecoverIn(const fs::path& parent) {
  const std::vector<fs::path> folders = SwappedFoldersIn(parent);
  return std::any_of(folders.begin(), folders.end(), [](const fs::path& folder) { return SwapToRecover(folder); });
}

SwapHindrance SwapHindranceOf(const fs::path& folder) {
  const fs::path live = Beside(folder, "");
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(live, ec))) return SwapHindrance::Link;
  if (Exists(live) && IsMountPoint(live)) return SwapHindrance::MountPoint;
  // the staged folder is made beside it, and both are renamed there
  return ::faccessat(AT_FDCWD, ParentOf(folder).c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? SwapHindrance::None
                                                                                      : SwapHindrance::ParentLocked;
}

bool ProcessRunning(long pid) {
  if (pid <= 0 || pid > 0x3FFFFFFF) return false;
  if (pid == ::getpid()) return true;
  // EPERM: it runs under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::size_t RemoveStaleTempFiles(const fs::path& folder, std::string_view prefix) {
  UniqueFd dir;
  if (OpenFolder(folder.empty() ? fs::path(".") : folder, false, dir)) return 0;
  return RemoveStaleAt(dir.get(), prefix, false);
}

}  // namespace platform
