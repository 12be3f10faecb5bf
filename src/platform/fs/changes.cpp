/*
 * Counts each file change that asks the gate and, under test steering, either kills the process
 * once a set number of changes have passed or refuses exactly one numbered change with EIO. The
 * file helpers ask the gate once before touching the disk, and skip it when the path is already as
 * wanted. The counters are process-wide atomics with relaxed order, so they give a count but no
 * ordering against other memory. KillAfter and FailNth each call Reset first, so only one steering
 * mode is active at a time and the count restarts at zero.
 */
#include "platform/fs/changes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::atomic<int64_t> gCount{0};
std::atomic<int64_t> gKillAfter{-1};  // -1: none
std::atomic<int64_t> gFailNth{0};    // 0: none
std::atomic<bool> gTripped{false};
std::atomic<bool> gSyncsReachDisk{true};

// Marks the trip so a test can tell afterwards that a refusal happened, then answers EIO the way a
// failing disk would.
std::error_code Refused() {
  gTripped.store(true, std::memory_order_relaxed);
  return std::make_error_code(std::errc::io_error);
}

// Reads errno when called, so it must run right after the failing system call.
std::error_code Errno() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code PassChange(FileChange kind) {
  const int64_t killAt = gKillAfter.load(std::memory_order_relaxed);
  // A kill just before a sync leaves what one just after it would: syncs
  // are no kill points of their own.
  if (killAt >= 0 && kind == FileChange::Sync) return {};
  // The count starts at 1. With KillAfter(2), the first two changes get n=1 and n=2 and pass; the
  // third gets n=3 > 2, and the process dies before that change happens. KillAfter(0) kills at the
  // first change.
  const int64_t n = gCount.fetch_add(1, std::memory_order_relaxed) + 1;
  if (killAt >= 0 && n > killAt) ::kill(::getpid(), SIGKILL);
  // With FailNth(3), only the change with n=3 is refused. A target of 0 never matches, because n
  // starts at 1.
  if (n == gFailNth.load(std::memory_order_relaxed)) return Refused();
  return {};
}

void ChangeFaults::KillAfter(int64_t n) {
  Reset();
  gKillAfter.store(n, std::memory_order_relaxed);
}

void ChangeFaults::FailNth(int64_t n) {
  Reset();
  gFailNth.store(n, std::memory_order_relaxed);
}

void ChangeFaults::Reset() {
  gKillAfter.store(-1, std::memory_order_relaxed);
  gFailNth.store(0, std::memory_order_relaxed);
  gCount.store(0, std::memory_order_relaxed);
  gTripped.store(false, std::memory_order_relaxed);
}

bool ChangeFaults::Tripped() { return gTripped.load(std::memory_order_relaxed); }
int64_t ChangeFaults::Asked() { return gCount.load(std::memory_order_relaxed); }
void ChangeFaults::SyncsReachDisk(bool on) { gSyncsReachDisk.store(on, std::memory_order_relaxed); }

std::error_code RenamePath(const fs::path& from, const fs::path& to) {
  if (std::error_code ec = PassChange(FileChange::Rename)) return ec;
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

std::error_code CreateFolders(const fs::path& folder) {
  std::error_code ec;
  // An existing folder counts as no change and skips the gate, so running this again does not
  // shift the count; any error from is_directory is replaced by the gate's answer.
  if (fs::is_directory(folder, ec)) return {};
  if ((ec = PassChange(FileChange::Create))) return ec;
  fs::create_directories(folder, ec);
  return ec;
}

std::error_code CreateFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  if ((ec = PassChange(FileChange::Create))) return ec;
  fs::create_directory(folder, ec);
  return ec;
}

std::error_code RemovePath(const fs::path& path) {
  std::error_code ec;
  // symlink_status sees a dangling link, so the link itself is removed rather than what it names;
  // a missing path passes no change.
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  if ((ec = PassChange(FileChange::Remove))) return ec;
  fs::remove(path, ec);
  return ec;
}

std::error_code SyncFd(int fd) {
  if (std::error_code ec = PassChange(FileChange::Sync)) return ec;
  // With syncs off, the gate still counts the sync and may refuse it, but fsync is skipped.
  if (!gSyncsReachDisk.load(std::memory_order_relaxed)) return {};
  return ::fsync(fd) == 0 ? std::error_code() : Errno();
}

std::error_code SyncPath(const fs::path& path) {
  std::error_code ec;
  const bool folder = fs::is_directory(path, ec);
  // An empty path means the current folder. A folder is opened with O_DIRECTORY so that fsync puts
  // its entries on the disk.
  const int fd = ::open(path.empty() ? "." : path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return Errno();
  ec = SyncFd(fd);
  ::close(fd);
  return ec;
}

std::error_code SyncTree(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> folders{folder};
  // The walk stops at its first iteration error, which is returned once the loop ends.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code kind;
    // Links are skipped: neither the link nor what it names is synced.
    if (it->is_symlink(kind)) continue;
    if (it->is_directory(kind)) {
      folders.push_back(it->path());
    } else if (it->is_regular_file(kind)) {
      if (std::error_code s = SyncPath(it->path())) return s;
    }
  }
  if (ec) return ec;
  // The folders after their files, the deepest first.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (std::error_code s = SyncPath(*it)) return s;
  return {};
}

}  // namespace platform
