#pragma once
// The gate every change of the user's files passes: a write, rename,
// removal, copy, sync or database commit asks PassChange first and does not
// happen when it answers an error.
//
// Tests steer the gate: KillAfter(n) lets n changes through and kills the
// process (SIGKILL, nothing unwinds, nothing more is written) when the next
// one asks, so a test runs the operation in a child process it forked and
// finds the files as a kill at that moment leaves them (syncs, which change
// no file's content, pass and are not counted); FailNth(n) refuses the nth
// change only, syncs included, as a failing disk would, and the program
// goes on. Without either every change passes.
//
// The helpers below are the file operations of the data root, each one
// change (DeleteTree and CopyTree in platform/fs/tree.h pass it per entry;
// whole-file writes and copies are there too).

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace platform {

enum class FileChange { Write, Create, Rename, Remove, Copy, Sync, Commit };

// An error (EIO) when the change must not happen.
std::error_code PassChange(FileChange kind);

// Test steering; process-wide.
struct ChangeFaults {
  static void KillAfter(int64_t n);
  static void FailNth(int64_t n);
  // Every change passes again; the count starts anew.
  static void Reset();
  // Whether a change was refused since the last Reset.
  static bool Tripped();
  // The changes that asked since the last Reset (syncs too, unless a kill
  // is set).
  static int64_t Asked();
  // Off: syncs pass the gate as changes but skip the disk, for tests that
  // play kills, after which the files are what the process wrote anyway.
  static void SyncsReachDisk(bool on);
};

// Renames, replacing a file at `to` (a folder only when `to` is missing).
std::error_code RenamePath(const std::filesystem::path& from, const std::filesystem::path& to);
// Creates a folder with its missing parents; one change when any is made.
std::error_code CreateFolders(const std::filesystem::path& folder);
// Creates a folder in an existing one, never its parents; one change when
// it is made.
std::error_code CreateFolder(const std::filesystem::path& folder);
// Removes a file or an empty folder; a missing one is no error.
std::error_code RemovePath(const std::filesystem::path& path);
// Puts a file's data, or a folder's entries, on the disk.
std::error_code SyncPath(const std::filesystem::path& path);
std::error_code SyncFd(int fd);
// Every file and folder below `folder`, and the folder itself.
std::error_code SyncTree(const std::filesystem::path& folder);

}  // namespace platform
