#pragma once
// Folders walked by descriptor. A folder is opened once and checked; what
// is made, opened, renamed or removed in it from then on goes relative to
// that descriptor, never through its path again. So a link that someone
// puts at a name, at any moment, leads nowhere: where others may write a
// link is never followed, and below a folder being filled never at all.

#include <sys/stat.h>

#include "platform/fs/tree.h"
#include "rtl/FileAccess.h"
#include "rtl/NewFiles.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// An open file or folder, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Whether a user other than this one may put a name into the open folder.
using rtl::OthersMayWriteAt;
// Whether a user other than this one may rename or remove what this one
// has in the open folder: it is theirs, or others may write it and it is
// not sticky.
bool OthersMayRenameAt(int folder);

// Whether `name` in `folder` is, without following a link, the very file
// or folder `st` describes (device and inode).
bool SameAt(int folder, const std::string& name, const struct stat& st);

// Opens the folder `path` one name at a time from "/" or the working
// folder: "." and ".." are taken as they come (".." of a folder reached
// through a link is the parent of the link's folder); a link is followed
// only in a folder no one else may write, and refused anywhere else with
// too_many_symbolic_link_levels; with `create`, missing folders are made.
// The folders on the way need only be ones the user may enter (0711 will
// do); the folder reached is open for reading, or, where the user may not
// list it, only for working in it (O_PATH: no listing, syncing or change of
// its bits through it). OpenFileFolder and OpenSubfolder open theirs alike.
std::error_code OpenFolder(const std::filesystem::path& path, bool create, UniqueFd& folder);
// The same from the open folder `start`; `folder` may be `start`.
std::error_code OpenFolderAt(int start, const std::filesystem::path& path, bool create, UniqueFd& folder);

// The folder that the file `path` goes into, opened as OpenFolder opens it,
// and the file's name there. With `followLink`, a link at that name in a
// folder no one else may write is followed to its file.
std::error_code OpenFileFolder(const std::filesystem::path& path, bool followLink, UniqueFd& folder, std::string& name);

// The folder `name` of `folder`, made first when missing and `create`
// (with the permission bits `mode` less the umask). A link at the name is
// no folder (file_exists), even in a folder of ours.
std::error_code OpenSubfolder(int folder, const std::string& name, bool create, UniqueFd& sub,
                              unsigned mode = 0777);

// What a whole-file write to a path replaces: the folder the new file goes
// into and its name there. A link is followed to its file only where no
// one else may write (elsewhere the link itself is replaced); a plain file
// there is `kept`: an archive is added to it, unless another user left it
// in a folder others may write, and its permission bits carry on when it
// is rtl::OwnSingleFile.
struct ReplacedFile {
  UniqueFd folder;
  std::string name;
  bool kept = false;
  unsigned mode = 0;  // the old file's bits when kept, else a new file's
};
std::error_code OpenReplaced(const std::filesystem::path& path, ReplacedFile& file);

// A path to `name` in the open folder that goes through its descriptor,
// for a library that takes names only.
std::filesystem::path PathAt(int folder, std::string_view name);

// The permission bits a new file and a new folder get: 0666 and 0777 less
// the umask.
unsigned NewFileMode();
unsigned NewFolderMode();

// `count` random letters and digits; the hidden names of ours beside a
// target (rtl/NewFiles.h).
using rtl::RandomName;
using rtl::TempNameFor;

// A new file under TempNameFor(prefix) in `folder`, made by this call
// alone, mode 0600 (the owner's alone while it is written).
std::error_code CreateTempAt(int folder, std::string_view prefix, std::string& name, int& fd);

// Puts the whole file `temp`, written through `fd` (closed here), at
// `name`: with the permission bits `mode`, on the disk first when `sync`,
// renamed over whatever is at `name` or, unless `replace`, only into a
// free name. On failure the new file goes.
std::error_code InstallAt(int fd, int folder, const std::string& temp, const std::string& name, unsigned mode,
                          bool replace, bool sync);
// The same with the access `access` (rtl::GiveAccess) in place of bits.
std::error_code InstallAt(int fd, int folder, const std::string& temp, const std::string& name,
                          const rtl::TFileAccess& access, bool replace, bool sync);

// All of `bytes` to the open file.
std::error_code WriteAll(int fd, std::string_view bytes);
// The `size` bytes left to read of `in`, the size it had when it was
// opened, to `out`, and not a byte more: a file someone keeps filling
// would otherwise be copied without end. One that holds more or fewer by
// then changed under the copy: SourceChanged.
std::error_code CopyBytes(int in, int out, std::uint64_t size);
// What a copy ends with when its source grew or shrank while it was read.
std::error_code SourceChanged();

// Copies the open plain file `in` (`opened` its status when it was opened:
// its size and permission bits, less any set-uid, set-gid or sticky bit) to
// `name` in `folder` as InstallAt puts it: made under a hidden name, whole,
// then renamed. Unless `replace`, anything at `name` stays (file_exists). A
// source that changed while it was copied leaves nothing (SourceChanged).
std::error_code CopyFileInto(int in, const struct stat& opened, int folder, const std::string& name, bool replace,
                             bool sync);

// How far a copy goes below its top. A source that someone keeps filling
// while it is copied would otherwise be followed for ever: folder after
// folder added below the one being copied. What lies beyond is left out.
struct CopyBounds {
  // Folders below the top: four times the 2,048 levels a path reaches at
  // most (PATH_MAX bytes of "d/"), so a tree made by path is copied whole;
  // one deeper was made level by level, as a source grown under the copy is.
  std::size_t depth = 8192;
  // Files, folders and links in all: far more than a data root or a task's
  // report folders hold, so only a source filled meanwhile meets it.
  std::size_t entries = 1'000'000;
};

// Copies what `from` holds into `to` by CopyTree's rules (platform/fs/tree.h).
void CopyFolderAt(int from, int to, bool overwrite, TreeResult& result, const CopyBounds& bounds = {},
                  CopyAccess access = CopyAccess::Source);
// The mode a copy gives what it makes of a source entry of mode `mode`.
unsigned CopyMode(unsigned mode, CopyAccess access);

// The folder `name` of `folder` to copy a folder of the permission bits
// `mode` into, made when missing (`made`) with those bits less the umask
// and the owner's own added; FinishCopyFolder takes the owner's back once
// it is filled, where `mode` lacks them, and gives it `mode`'s sticky bit.
// A copy is never more open than what it copies; a set-gid bit comes only
// from the folder it is made in, as it comes to any new folder there.
std::error_code MakeCopyFolder(int folder, const std::string& name, unsigned mode, UniqueFd& out, bool& made);
void FinishCopyFolder(int out, unsigned mode);

// The names in the open folder, "." and ".." left out.
std::vector<std::string> NamesAt(int folder, std::error_code& ec);

// Renames within or between open folders, one change; unless `replace`,
// only into a free name.
std::error_code RenameAt(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool replace);

// Removes `name` from `folder`, with all it holds when it is a folder;
// a link is removed itself, never followed. Missing is no error. A folder
// is emptied through the descriptor it was opened by, and goes only while
// its name still leads to it (else file_exists). A tree of any depth is
// walked without recursion, holding only its last few levels open: a level
// let go is opened again through "..", which must be the very folder it was
// (device and inode), else the walk stops with ESTALE.
std::error_code RemoveTreeAt(int folder, const std::string& name);
// The same for the folder `opened`, which `name` in `folder` led to when
// it was opened: what it holds goes, and then the name, unless the name
// leads elsewhere by then (file_exists; what `opened` held is gone).
std::error_code RemoveFolderAt(int folder, const std::string& name, int opened);

// The names of what dead writers left in `folder`: plain files (or, with
// `folders`, this user's folders) named by TempNameFor(prefix) (or by
// `prefix`, a process id and anything not starting with a digit) whose
// process no longer runs.
std::vector<std::string> StaleNamesAt(int folder, std::string_view prefix, bool folders);
// Removes them. Returns how many went.
std::size_t RemoveStaleAt(int folder, std::string_view prefix, bool folders);

}  // namespace platform
