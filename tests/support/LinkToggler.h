#pragma once
// Another local user racing a copy into a folder both may write: a second
// process that puts a link to a victim's folder at a name and takes it away
// again, over and over, until the test ends it. As root it plays that
// user (uid 65534) for real; it opens the folder before it gives up root,
// so the folder's own parents need not let that user in. In a folder
// without the sticky bit it also removes an empty folder of ours at the
// name first, as anyone who may write there can. Bounded in count and time.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace levyra_test {

class LinkToggler {
 public:
  static constexpr uid_t kOtherUid = 65534;

  LinkToggler(const std::filesystem::path& folder, const std::string& name, const std::filesystem::path& to) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    struct stat st {};
    const bool sticky = ::fstat(dir, &st) == 0 && (st.st_mode & S_ISVTX) != 0;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::alarm(120);
      if (::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0))
        ::_exit(1);
      for (long n = 0; n < 50'000'000; ++n) {
        if (!sticky) ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
        ::symlinkat(to.c_str(), dir, name.c_str());
        ::sched_yield();
        ::unlinkat(dir, name.c_str(), 0);
      }
      ::_exit(0);
    }
    ::close(dir);
  }
  ~LinkToggler() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  LinkToggler(const LinkToggler&) = delete;
  LinkToggler& operator=(const LinkToggler&) = delete;

  // Still racing: it did not end early (for want of the other user, say).
  bool Running() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;
    return pid_ > 0;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace levyra_test
