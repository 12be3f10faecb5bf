// A file given another's access, made first in a folder whose default ACL
// lets another user (uid 65534) read and write everything made there: that
// user gets no further than the access says, or less where it cannot be
// said exactly.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "rtl/FileAccess.h"
#include "support/Acl.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace t = levyra_test;

using Acl = std::vector<std::array<uint32_t, 3>>;

struct File {
  unsigned mode;
  gid_t group;
  Acl acl;  // none when empty
};

// Whether the other user opens `name` of `folder` with `how`.
bool OtherUserOpens(const fs::path& folder, const std::string& name, int how) {
  const int start = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const t::TChildRun run = t::RunInChild(
      [&] { return t::BecomeOtherUser() && ::openat(start, name.c_str(), how | O_CLOEXEC) >= 0 ? 0 : 1; },
      t::kChildBound);
  ::close(start);
  return run.finished && run.exitCode == 0;
}

TEST(FileAccess, AFileGivenAnAccessLetsInNoOneItKeepsOut) {
  if (!t::CanPlayOtherUser()) {
    std::cout << "skipped, only root plays another user\n";
    return;
  }
  const gid_t theirs = t::kOtherUid;
  const Acl readable = {{t::kAclUserObj, 6, t::kAclNoId}, {t::kAclUser, 4, t::kOtherUid},
                        {t::kAclGroupObj, 4, t::kAclNoId}, {t::kAclMask, 4, t::kAclNoId},
                        {t::kAclOther, 0, t::kAclNoId}};
  const Acl writable = {{t::kAclUserObj, 6, t::kAclNoId}, {t::kAclUser, 6, t::kOtherUid},
                        {t::kAclGroupObj, 4, t::kAclNoId}, {t::kAclMask, 6, t::kAclNoId},
                        {t::kAclOther, 0, t::kAclNoId}};
  const Acl closed = {{t::kAclUserObj, 6, t::kAclNoId}, {t::kAclUser, 0, t::kOtherUid},
                      {t::kAclGroupObj, 4, t::kAclNoId}, {t::kAclMask, 4, t::kAclNoId},
                      {t::kAclOther, 0, t::kAclNoId}};
  struct Case {
    const char* what;
    File a;
    std::optional<File> b;  // a file whose bytes join a's: the narrowest of both
    bool journal;           // as the journal takes it: no one's to write but the owner's
    bool reads, writes;
  } cases[] = {
      {"bits open to all", {0644, 0, {}}, {}, false, true, false},
      {"bits that keep others out", {0640, 0, {}}, {}, false, false, false},
      {"an entry that lets them read", {0640, 0, readable}, {}, false, true, false},
      {"an entry that lets them write", {0660, 0, writable}, {}, false, true, true},
      {"an entry that lets them write, as a journal", {0660, 0, writable}, {}, true, true, false},
      {"their group", {0640, theirs, {}}, {}, false, true, false},
      {"both entries let them read", {0640, 0, readable}, File{0640, 0, readable}, true, true, false},
      {"one entry keeps them out", {0640, 0, readable}, File{0640, 0, closed}, true, false, false},
      {"entries and bits, both letting them read", {0640, 0, readable}, File{0644, 0, {}}, true, false, false},
      {"their group and another", {0640, theirs, {}}, File{0640, 0, {}}, true, false, false},
      {"bits open to all and bits that keep them out", {0644, 0, {}}, File{0640, 0, {}}, true, false, false},
  };
  const t::TempDir tmp;
  const fs::path dir = tmp.path() / "shared";
  fs::create_directories(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  if (!t::SetAcl(dir, t::kAclDefault,
                 {{t::kAclUserObj, 7, t::kAclNoId}, {t::kAclUser, 7, t::kOtherUid}, {t::kAclGroupObj, 5, t::kAclNoId},
                  {t::kAclMask, 7, t::kAclNoId}, {t::kAclOther, 5, t::kAclNoId}})) {
    std::cout << "skipped, the file system keeps no ACLs\n";
    return;
  }
  auto make = [&](const std::string& name, const File& f, rtl::TFileAccess& access) {
    const fs::path p = dir / name;
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 0, f.group), 0);
    ::fremovexattr(fd, t::kAclAccess);
    ASSERT_EQ(::fchmod(fd, f.mode), 0);
    if (!f.acl.empty()) {
      ASSERT_TRUE(t::SetAcl(p, t::kAclAccess, f.acl));
    }
    ASSERT_TRUE(rtl::AccessOf(fd, access));
    ::close(fd);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rtl::TFileAccess a, b;
    ASSERT_NO_FATAL_FAILURE(make("a", c.a, a));
    if (c.journal) a = rtl::Limited(a, 0044, 0600);
    if (c.b) {
      ASSERT_NO_FATAL_FAILURE(make("b", *c.b, b));
      a = rtl::Narrowest(a, rtl::Limited(b, 0044, 0600));
    }
    const fs::path given = dir / "given";
    fs::remove(given);
    const int fd = ::open(given.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(rtl::GiveAccess(fd, a));
    ::close(fd);
    EXPECT_EQ(OtherUserOpens(dir, "given", O_RDONLY), c.reads);
    EXPECT_EQ(OtherUserOpens(dir, "given", O_WRONLY), c.writes);
  }
}

// A file that cannot take the group of the access (made in a set-gid folder
// of the other user's group, by a user who may not give it another) keeps
// its folder's group, and that group gets nothing of the access.
TEST(FileAccess, AGroupTheFileCannotTakeGetsNothing) {
  if (!t::CanPlayOtherUser()) {
    std::cout << "skipped, only root plays another user\n";
    return;
  }
  const t::TempDir tmp;
  const fs::path dir = tmp.path() / "shared";
  fs::create_directories(dir);
  ASSERT_EQ(::chown(dir.c_str(), 0, t::kOtherUid), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 02755), 0);
  const t::TChildRun run = t::RunInChild(
      [&] {
        // root no more gives a file any group
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        if (::syscall(SYS_capget, &header, caps) != 0) return 2;
        caps[CAP_CHOWN / 32].effective &= ~(1u << (CAP_CHOWN % 32));
        if (::syscall(SYS_capset, &header, caps) != 0) return 2;
        const int fd = ::open((dir / "given").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return fd >= 0 && rtl::GiveAccess(fd, rtl::TFileAccess{0640, 12345, true, {}}) ? 0 : 1;
      },
      t::kChildBound);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "given").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, t::kOtherUid) << "the folder's group";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(OtherUserOpens(dir, "given", O_RDONLY));
}

}  // namespace
