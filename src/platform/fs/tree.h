#pragma once
// Whole-folder operations and whole-file writes, with the refusals that keep
// a wrong path from destroying what it must not.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

enum class TreeStatus { Ok, Refused, Failed };

struct TreeResult {
  TreeStatus status = TreeStatus::Ok;
  std::error_code error;    // the first system error (Failed)
  std::string reason;       // why it was refused (Refused), or the first entry CopyTree left out; for logs
  std::size_t failures = 0; // CopyTree: entries that could not be copied

  explicit operator bool() const noexcept { return status == TreeStatus::Ok; }
};

// Deletes a file or a folder with everything below it; symbolic links are
// removed, never followed. Refused for the empty path, "/", a mount point or
// drive root, the home folder, the data root, any folder that holds one of
// these, and a link that leads to one of them. A path that does not exist
// fails with no_such_file_or_directory. The path is walked once, as
// OpenFolder walks it (".." after a link is the parent of the folder the
// link leads to), and the folders refused are known by device and inode:
// however a path names one, it is refused, and the folder checked is the
// one removed, through its descriptor, its name going only while it still
// leads to that folder. A tree of any depth goes with a few descriptors
// (see RemoveTreeAt in platform/fs/walk.h), or the first error says why.
TreeResult DeleteTree(const std::filesystem::path& path);

// Creates `to` with its parents and copies every file of `from` into it,
// with its sub-folders; an existing file is replaced only when `overwrite`
// is set. Symbolic links are copied as links. What cannot be copied is
// counted in `failures` and skipped, like the system's copy: a socket, fifo
// or device, a folder that cannot be read, an entry that fails; the result
// is Failed when `from` is no folder, `to` cannot be created or the copy
// lost its way (a folder moved while it was copied). Refused when `to` is
// `from` or lies inside it (the copy would feed on itself), when the way to
// `to` takes a link in a folder others can write, and when the folder at
// `to` is another user's (made there first, say, in a shared folder): the
// top of a copy is one it makes or one the copier owns, and so is every
// folder below it that it copies into; another user's folder at a
// sub-folder's name is left out. A copy ends however its source grows
// meanwhile: it goes no deeper and takes no more entries than CopyBounds
// (platform/fs/walk.h) allows, and leaves out what lies beyond; it reads a
// file no further than the size it had when it was opened, and leaves out
// one that grew or shrank meanwhile ("file changed while copied"). Each folder
// the copy makes takes its source's permission bits and sticky bit less the
// umask, each file its source's permission bits; no set-uid or set-gid bit
// is copied: a copy is never more open than what it copies, and no program
// in it runs as the copier. Each folder is opened once and everything below
// it is made and renamed relative to it: a link at the name of a sub-folder
// of `to`, there before or put there at any moment, is no folder to copy
// into (a failure); a link at a file's name is replaced, never written
// through. Only a few levels are held open at once (see RemoveTreeAt in
// platform/fs/walk.h). Each file is copied as CopyFileAtomic does, without
// the syncs.
// With CopyAccess::UserOnly every folder and file the copy makes is the
// user's alone instead, folders 0700 and files 0600, whatever bits its
// source has: a copy of files the program ships, which an installed copy
// keeps read-only, is data the user must be able to change.
enum class CopyAccess { Source, UserOnly };
TreeResult CopyTree(const std::filesystem::path& from, const std::filesystem::path& to, bool overwrite,
                    CopyAccess access = CopyAccess::Source);

// Writes the whole file under a short hidden name in the same folder
// (".levyra-<pid>-<random>", the owner's alone until whole) and renames it
// over the old one, so a reader sees the old or the new content, never a
// half, and any name the folder takes can be written. An existing file keeps
// its permission bits; a symbolic link keeps pointing to the file, which is
// replaced. In a folder others can write, a link there is replaced itself,
// never followed, a link on the way to the folder refuses the write, and a
// file of another user's lends its permission bits to nothing.
std::error_code WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// Copies the file `from` to `to` the way WriteFileAtomic writes, with the
// same rule about links and other users' files: under a new name beside the
// target, synced, renamed over it. The copy takes from's permission bits,
// never a set-uid or set-gid bit. Unless `replace`, anything at `to` (a
// dangling link too) stays and the copy fails with file_exists. `from` must
// be a plain file; one that grows or shrinks while it is copied fails the
// copy with SourceChanged (platform/fs/walk.h), the old file left at `to`.
std::error_code CopyFileAtomic(const std::filesystem::path& from, const std::filesystem::path& to,
                               bool replace = true);

// Copies the file `from` into a new file `to`, which is created, never
// opened through a link or onto anything there (file_exists), the user's
// alone until whole; then it takes from's permission bits (no set-uid or
// set-gid bit) and is synced. A failed copy (one whose source changed
// under it too: SourceChanged) leaves nothing at `to`; a killed one leaves
// a part. For a writer that goes on working at a name of its own
// before it renames.
std::error_code CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to);
// The same from the open plain file `in`, from where it stands, to `name`
// in the open folder `folder`.
std::error_code CopyToNewFileAt(int in, int folder, const std::string& name);

// Replacing a whole folder so that a crash at any point leaves either the
// old folder or the new one in place, never none (X is the folder):
//   1. the new content is put together in StagingFolder(X) ("X.swap-new.part")
//      and CommitStaging renames it to "X.swap-new" once it is whole and synced
//      (StageFolderCopy does both for a copy of one folder);
//   2. SwapInStagedFolder: X becomes "X.swap-old", "X.swap-new" becomes X, the
//      entries named in `carry` move from the old folder into the new one,
//      and "X.swap-old" goes.
// RecoverFolderSwap, before anything uses X, settles what a crash left:
// a part put together goes; a whole new folder that never got in goes too,
// so X stays the old folder; with X gone, the old folder comes back (or,
// with no old one, the new one goes in); the old folder of a finished swap
// gives up what `carry` names and goes; one kept for a decision stays
// (below).
//
// A link at X is never replaced (the folder it leads to is what a caller
// swaps), nor is a mount point: the swap is refused (SwapHindranceOf says
// why beforehand), and what was staged for it goes.
std::filesystem::path StagingFolder(const std::filesystem::path& folder);
// Empties StagingFolder(folder) of any leftover and creates it.
TreeResult BeginStaging(const std::filesystem::path& folder);
std::error_code CommitStaging(const std::filesystem::path& folder);
TreeResult StageFolderCopy(const std::filesystem::path& from, const std::filesystem::path& folder);
std::error_code SwapInStagedFolder(const std::filesystem::path& folder,
                                   const std::vector<std::string>& carry = {}, bool keepOld = false);
// With `keepOld` the old folder waits as "X.swap-kept" until the caller knows
// the new one serves: DropSwappedOutFolder then lets it go (renamed
// "X.swap-old" first, the decision that a crash cannot undo; where the
// parent refuses that rename, the decision is written into the new folder
// instead, and the kept folder stays until a later recovery can remove it),
// or SwapBackOldFolder puts it back and lets the new one go. Until one of
// them is done, a crash leaves the decision open, across any number of
// starts: RecoverFolderSwap keeps both (SwapRecovery::Waiting) and
// OldFolderWaits says so. SwapBackOldFolder renames the folders back first
// and then moves what `carry` had moved into the new one; a crash between
// leaves the old folder in place (or, before it, X gone and the old folder
// to come back) and the carried entries in "X.swap-new", which recovery
// carries on. Such a swap is refused while an earlier one still waits.
//
// A folder of a swap that cannot be deleted (a folder in it the user may
// not change) never blocks a later swap or recovery: it is set aside as
// "X.swap-left" ("X.swap-left2" ...), which nothing here takes up, and
// `left` names it, for the user to delete by hand. So does a new folder
// that still holds what `carry` names when that could not be moved back.
// DropSwappedOutFolder fails only when the decision could not be made;
// SwapBackOldFolder only when the old folder is not back in place.
std::error_code DropSwappedOutFolder(const std::filesystem::path& folder, std::filesystem::path* left = nullptr);
std::error_code SwapBackOldFolder(const std::filesystem::path& folder, const std::vector<std::string>& carry = {},
                                  std::filesystem::path* left = nullptr);
bool OldFolderWaits(const std::filesystem::path& folder);
// Where the old folder waits: "X.swap-kept".
std::filesystem::path KeptOldFolder(const std::filesystem::path& folder);
// The folders beside X that hold what `carry` names while a swap moves it
// (or a crash cut the move short): the kept, old and new folders, in the
// order RecoverFolderSwap brings one back in place of a missing X.
std::vector<std::filesystem::path> CarryingFolders(const std::filesystem::path& folder);

enum class SwapRecovery {
  None,    // nothing was left
  OldKept, // the swap had not happened: X is the old folder
  OldBack, // X was gone: the old folder is X again
  NewIn,   // the swap had happened, or there was no old folder: X is the new one
  Waiting, // X is the new one, the old one waits for the caller's decision
  Failed,  // something could not be settled; X is left as it is
};
// `left` names what stays (set aside, or where a Failed recovery stopped).
SwapRecovery RecoverFolderSwap(const std::filesystem::path& folder, const std::vector<std::string>& carry = {},
                               std::filesystem::path* left = nullptr);
// The same for every folder of `parent` that a swap left something beside;
// the first outcome other than None, or None.
SwapRecovery RecoverFolderSwapsIn(const std::filesystem::path& parent, std::filesystem::path* left = nullptr);
// Whether RecoverFolderSwap (with the same `carry`), or RecoverFolderSwapsIn
// for any folder of `parent`, has something to settle; a kept folder that
// waits for its caller's decision is not. Asked without changing anything.
bool SwapToRecover(const std::filesystem::path& folder, const std::vector<std::string>& carry = {});
bool SwapsToRecoverIn(const std::filesystem::path& parent);

// Why a swap could not replace the folder where it is, asked before
// anything is put together beside it: a mount point (the root of a file
// system or a bind mount, which no rename moves), a link, or a parent
// folder the user may not change.
enum class SwapHindrance { None, MountPoint, Link, ParentLocked };
SwapHindrance SwapHindranceOf(const std::filesystem::path& folder);

// Whether a process of that id runs (this one included).
bool ProcessRunning(long pid);

// Removes what a writer that died left behind: the files of `folder` named
// `prefix` (".levyra-" for the whole-file writes above) followed by a
// process id and anything not starting with a digit (a journal's
// "-journal", say), when that process no longer runs. A file of
// a running process is still being written and stays; so does anything that
// is not a plain file. Returns how many were removed.
std::size_t RemoveStaleTempFiles(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace platform
