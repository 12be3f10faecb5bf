#pragma once
// Another local user: uid 65534 without root's groups, played for real when
// the test runs as root. Racer runs what that user does over and over in a
// process of its own (or, asked for, what a second process of this user's
// does), until the test ends it; bounded in count and time.

#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "support/ChildRun.h"

namespace levyra_test {

inline constexpr uid_t kOtherUid = 65534;

// Gives up root for the other user; false when it cannot be played.
inline bool BecomeOtherUser() {
  return ::geteuid() == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUid) == 0 && ::setuid(kOtherUid) == 0;
}

// Whether the other user opens `file`, a path relative to the folder
// `from`, for reading (false as well when that user cannot be played: see
// CanPlayOtherUser). `from` is opened before root is given up, so the way
// to it need not let that user in (a test's folder lies in $TMPDIR, which
// may be a folder only its owner may enter); from there on every folder
// must.
inline bool OtherUserReads(const std::filesystem::path& from, const std::filesystem::path& file) {
  const int start = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) return false;
  const TChildRun run = RunInChild(
      [&] {
        if (!BecomeOtherUser()) return 2;
        const int fd = ::openat(start, file.c_str(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 ? 0 : 1;
      },
      kChildBound);
  ::close(start);
  return run.finished && run.exitCode == 0;
}

inline bool CanPlayOtherUser() { return ::geteuid() == 0; }

// Root gives up passing over permission bits (for the rest of the process:
// call it in a child), so a folder its owner may not read is unreadable
// here too. True when the bits hold now.
inline bool ObeyPermissionBits() {
  if (::geteuid() != 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  if (::syscall(SYS_capget, &header, caps) != 0) return false;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) caps[cap / 32].effective &= ~(1u << (cap % 32));
  return ::syscall(SYS_capset, &header, caps) == 0;
}

// The same for every program the process runs from then on, as for an
// ordinary user: a program root runs gets each capability the bounding
// set still holds.
inline bool ObeyPermissionBitsInPrograms() {
  if (::geteuid() != 0) return true;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  return ObeyPermissionBits();
}

// Makes `folder` one both users may write: sticky and world-writable, or
// world-writable and the other user's (root only: no one else can give a
// folder away).
inline bool ShareFolder(const std::filesystem::path& folder, bool othersFolder) {
  if (!othersFolder) return ::chmod(folder.c_str(), 01777) == 0;
  return ::geteuid() == 0 && ::chown(folder.c_str(), kOtherUid, 0) == 0 && ::chmod(folder.c_str(), 0777) == 0;
}

class Racer {
 public:
  // `step(n)` for n = 0, 1, 2 ... in a child process; as the other user
  // when `other` and this is root (a root that cannot become that user
  // ends the child at once, and Running() says so).
  Racer(bool other, const std::function<void(long)>& step) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::alarm(120);
    if (other && ::geteuid() == 0 && !BecomeOtherUser()) ::_exit(1);
    for (long n = 0; n < 50'000'000; ++n) step(n);
    ::_exit(0);
  }
  ~Racer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Racer(const Racer&) = delete;
  Racer& operator=(const Racer&) = delete;

  // Still racing: it did not end early (for want of the other user, say).
  bool Running() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;
    return pid_ > 0;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace levyra_test
