#pragma once
// Another local user racing a copy into a folder both may write: a second
// process that puts a link to a victim's folder at a name and takes it away
// again, over and over, until the test ends it. As root it plays that
// user (uid 65534) for real; it opens the folder before it gives up root,
// so the folder's own parents need not let that user in. In a folder
// without the sticky bit it also removes an empty folder of ours at the
// name first, as anyone who may write there can. Bounded in count and time.

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/OtherUser.h"

namespace levyra_test {

class LinkToggler {
 public:
  static constexpr uid_t kOtherUid = levyra_test::kOtherUid;

  LinkToggler(const std::filesystem::path& folder, const std::string& name, const std::filesystem::path& to) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    struct stat st {};
    const bool sticky = ::fstat(dir, &st) == 0 && (st.st_mode & S_ISVTX) != 0;
    racer_ = std::make_unique<Racer>(true, [&](long) {
      if (!sticky) ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
      ::symlinkat(to.c_str(), dir, name.c_str());
      ::sched_yield();
      ::unlinkat(dir, name.c_str(), 0);
    });
    ::close(dir);
  }

  // Still racing: it did not end early (for want of the other user, say).
  bool Running() { return racer_ && racer_->Running(); }

 private:
  std::unique_ptr<Racer> racer_;
};

}  // namespace levyra_test
