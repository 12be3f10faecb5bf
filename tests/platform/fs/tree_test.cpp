#include "platform/fs/tree.h"

#include "platform/fs/changes.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "platform/fs/walk.h"
#include "support/BindMount.h"
#include "support/CrashPoints.h"
#include "support/DeadPid.h"
#include "support/PrivateWrites.h"
#include "support/SharedTemp.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/Env.h"
#include "support/OtherUser.h"
#include "support/ChildRun.h"
#include "support/DeepTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <vector>

namespace fs = std::filesystem;
using platform::TreeStatus;
using levyra_test::TempDir;

namespace {

using levyra_test::ReadBytes;

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The data root is pointed into a temporary folder for the whole test.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    dataRoot = tmp.path() / "TaxReport";
    fs::create_directories(dataRoot / "system");
    setenv("LEVYRA_DATA", dataRoot.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LEVYRA_DATA");
    platform::SetDriveRoot('X', {});
  }
  TempDir tmp;
  fs::path dataRoot;
};

TEST_F(Tree, DeleteRefusesWhatMustStay) {
  fs::create_directories(tmp.path() / "drive");
  platform::SetDriveRoot('X', tmp.path() / "drive");
  const fs::path home = platform::HomeFolder();
  struct Case {
    const char* name;
    fs::path path;
  } cases[] = {
      {"empty path", ""},
      {"file system root", "/"},
      {"root spelled with dots", "/tmp/.."},
      {"home folder", home},
      {"home folder with trailing slash", home / ""},
      {"data root", dataRoot},
      {"data root through ..", dataRoot / "system" / ".."},
      {"folder holding the data root", tmp.path()},
      {"mount point", "/proc"},
      {"drive root", tmp.path() / "drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::TreeResult r = platform::DeleteTree(c.path);
    EXPECT_EQ(r.status, TreeStatus::Refused);
    EXPECT_FALSE(r.reason.empty());
  }
  EXPECT_TRUE(fs::exists(dataRoot / "system"));
  EXPECT_TRUE(fs::exists(tmp.path() / "drive"));
}

TEST_F(Tree, DeleteRemovesTreeButNotLinkTargets) {
  const fs::path outside = tmp.path() / "keep.txt";
  Write(outside, "keep");
  const fs::path victim = dataRoot / "Taxpayer1";
  fs::create_directories(victim / "a" / "b");
  Write(victim / "a" / "b" / "f.txt", "x");
  fs::create_symlink(outside, victim / "a" / "link");
  fs::create_directory_symlink(tmp.path(), victim / "dirlink");

  EXPECT_EQ(platform::DeleteTree(victim).status, TreeStatus::Ok);
  EXPECT_FALSE(fs::exists(victim));
  EXPECT_EQ(ReadBytes(outside), "keep");

  const platform::TreeResult gone = platform::DeleteTree(victim);
  EXPECT_EQ(gone.status, TreeStatus::Failed);
  EXPECT_EQ(gone.error, std::errc::no_such_file_or_directory);
}

// However a path names a folder, through links and ".." steps, what is
// checked is what goes: ".." after a link is the parent of the folder the
// link leads to, as the system takes it, and the home folder stays
// whatever way the path leads to it.
TEST_F(Tree, DeleteTakesTheFolderThePathLeadsTo) {
  const fs::path home = tmp.path() / "home", work = tmp.path() / "work", other = tmp.path() / "other";
  const levyra_test::EnvGuard homeVar("HOME", home.native());
  struct Case {
    const char* name;
    fs::path path;
    fs::path gone;  // empty: refused
  } cases[] = {
      {"<home>/l/..", home / "l" / "..", other},
      {"<home>/l/.", home / "l" / ".", other / "in"},
      {"<home>/l itself", home / "l", home / "l"},
      {"relative m/../..", "m/../..", {}},
      {"m/.. into the home folder", work / "m" / "..", home / "deep"},
      {"m/../..", work / "m" / ".." / "..", {}},
      {"a link to the home folder", work / "h", {}},
      {"a link to the home folder, with /", work / "h" / "", {}},
      {"a link to the home folder, with /.", work / "h" / ".", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& p : {home, work, other}) fs::remove_all(p);
    fs::create_directories(home / "deep" / "inner");
    Write(home / "keep.txt", "keep");
    fs::create_directories(other / "in");
    Write(other / "in" / "x.txt", "x");
    fs::create_directories(work);
    fs::create_directory_symlink(other / "in", home / "l");
    fs::create_directory_symlink(home / "deep" / "inner", work / "m");
    fs::create_directory_symlink(home, work / "h");
    const fs::path cwd = fs::current_path();
    fs::current_path(work);
    const platform::TreeResult r = platform::DeleteTree(c.path);
    fs::current_path(cwd);
    EXPECT_EQ(r.status, c.gone.empty() ? TreeStatus::Refused : TreeStatus::Ok) << r.reason;
    if (!c.gone.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.gone)));
    }
    EXPECT_EQ(ReadBytes(home / "keep.txt"), "keep");
    if (c.gone != other && c.gone != other / "in") {
      EXPECT_EQ(ReadBytes(other / "in" / "x.txt"), "x");
    }
  }
}

// A link in the home folder swapped between a folder of its own and one
// elsewhere while deletes go through it and "..": each delete removes the
// very folder it checked, so the home folder is never taken.
TEST_F(Tree, DeleteThroughALinkSwappedMeanwhileTakesWhatItChecked) {
  const fs::path home = tmp.path() / "home", other = tmp.path() / "other";
  const levyra_test::EnvGuard homeVar("HOME", home.native());
  fs::create_directories(home / "inner");
  Write(home / "keep.txt", "keep");
  fs::create_directory_symlink(home / "inner", home / "l");
  const std::string toHome = (home / "inner").native(), toOther = (other / "in").native();
  const int dir = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  levyra_test::Racer swapper(false, [&](long n) {
    ::symlinkat((n % 2 ? toHome : toOther).c_str(), dir, "l.next");
    ::renameat(dir, "l.next", dir, "l");
  });
  ::close(dir);
  constexpr int kRounds = 2000;
  int deleted = 0, refused = 0;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < bound; ++round) {
    fs::create_directories(other / "in");
    const platform::TreeResult r = platform::DeleteTree(home / "l" / "..");
    deleted += r.status == TreeStatus::Ok;
    refused += r.status == TreeStatus::Refused;
    ASSERT_EQ(ReadBytes(home / "keep.txt"), "keep") << "round " << round;
  }
  EXPECT_TRUE(swapper.Running());
  std::cout << "through a swapped link: " << deleted << " deleted, " << refused << " refused\n";
}

// A folder's copy is made as the folder is (less the umask), at every
// level: what only its owner may enter stays so; a folder without the
// owner's own bits is filled first and takes its bits after.
TEST_F(Tree, ACopyOfAFolderIsNoMoreOpenThanTheFolder) {
  const levyra_test::UmaskGuard umask(022);
  const fs::path shared = tmp.path() / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  for (const mode_t mode : {0700, 0750, 0755, 0777, 0555}) {
    SCOPED_TRACE(mode);
    const fs::path src = tmp.path() / "src", to = shared / "copy";
    fs::remove_all(src);
    fs::remove_all(to);
    fs::create_directories(src / "sub");
    Write(src / "sub" / "f.txt", "f");
    ASSERT_EQ(::chmod((src / "sub" / "f.txt").c_str(), 0644), 0);
    for (const fs::path& p : {src / "sub", src}) ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    const platform::TreeResult r = platform::CopyTree(src, to, true);
    EXPECT_TRUE(r && r.failures == 0);
    for (const fs::path& p : {to, to / "sub"}) {
      struct stat st {};
      ASSERT_EQ(::lstat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode & 0755) << p;
    }
    EXPECT_EQ(ReadBytes(to / "sub" / "f.txt"), "f");
    for (const fs::path& p : {src, src / "sub", to, to / "sub"}) ::chmod(p.c_str(), 0755);
  }
}

// Below a folder the user may enter but not list (0711 of root's, as some
// sites keep /home or a shared /srv), every operation works on the folders
// of the user's there as anywhere: the folders on the way are passed,
// never listed. Played where permission bits hold, the closed folder
// 0111 so that its owner, too, may only pass it.
TEST_F(Tree, FoldersTheUserMayEnterButNotListArePassedOnTheWay) {
  const fs::path closed = tmp.path() / "closed", mine = closed / "mine";
  fs::create_directories(mine / "src" / "sub");
  fs::create_directories(mine / "gone" / "sub");
  fs::create_directories(mine / "live");
  Write(mine / "src" / "a.txt", "a");
  Write(mine / "src" / "sub" / "b.txt", "b");
  Write(mine / "live" / "old.txt", "old");
  Write(mine / "gone" / "sub" / "c.txt", "c");
  ASSERT_EQ(::chmod(closed.c_str(), 0111), 0);
  const fs::path told = tmp.path() / "told";
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::ObeyPermissionBits()) return 2;
        const std::pair<const char*, std::function<bool()>> steps[] = {
            {"open", [&] {
               platform::UniqueFd folder;
               return !platform::OpenFolder(mine / "src" / "sub", false, folder);
             }},
            {"copy a tree", [&] {
               const platform::TreeResult r = platform::CopyTree(mine / "src", mine / "copy", false);
               return r && r.failures == 0;
             }},
            {"write a file", [&] { return !platform::WriteFileAtomic(mine / "w.txt", "w"); }},
            {"copy a file", [&] { return !platform::CopyFileAtomic(mine / "src" / "a.txt", mine / "a.txt", false); }},
            {"delete a tree", [&] { return platform::DeleteTree(mine / "gone").status == TreeStatus::Ok; }},
            {"swap a folder in", [&] {
               return platform::StageFolderCopy(mine / "src", mine / "live") && !platform::SwapInStagedFolder(mine / "live");
             }},
        };
        std::ofstream out(told);
        for (const auto& [name, step] : steps) out << name << (step() ? "" : " failed") << "\n";
        return 0;
      },
      levyra_test::kChildBound);
  ::chmod(closed.c_str(), 0755);
  ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
  EXPECT_EQ(ReadBytes(told), "open\ncopy a tree\nwrite a file\ncopy a file\ndelete a tree\nswap a folder in\n");
  EXPECT_EQ(ReadBytes(mine / "copy" / "sub" / "b.txt"), "b");
  EXPECT_EQ(ReadBytes(mine / "w.txt"), "w");
  EXPECT_EQ(ReadBytes(mine / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(mine / "gone"));
  EXPECT_EQ(ReadBytes(mine / "live" / "sub" / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(mine / "live" / "old.txt"));
}

// A copy of read-only files (an installed copy's) that the user is to
// change is the user's alone and writable at every level, whatever bits
// the source has; a folder there before keeps its own.
TEST_F(Tree, AUserOnlyCopyOfReadOnlyFilesIsTheUsersToChange) {
  const levyra_test::UmaskGuard umask(022);
  const fs::path src = tmp.path() / "src", to = tmp.path() / "copy";
  fs::create_directories(src / "sub" / "deeper");
  Write(src / "a.txt", "a");
  Write(src / "sub" / "deeper" / "b.txt", "b");
  Write(src / "sub" / "run.sh", "#!/bin/sh\n");
  fs::create_directories(to);
  ASSERT_EQ(::chmod(to.c_str(), 0750), 0);
  const std::pair<fs::path, mode_t> shipped[] = {{src / "a.txt", 0444},      {src / "sub" / "deeper" / "b.txt", 0444},
                                                 {src / "sub" / "run.sh", 0555}, {src / "sub" / "deeper", 0555},
                                                 {src / "sub", 0555},          {src, 0555}};
  for (const auto& [p, mode] : shipped) ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  // as an ordinary user, whom read-only folders stop
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::ObeyPermissionBits()) return 2;
        const platform::TreeResult r = platform::CopyTree(src, to, false, platform::CopyAccess::UserOnly);
        return r && r.failures == 0 ? 0 : 1;
      },
      levyra_test::kChildBound);
  for (const auto& [p, mode] : shipped) ::chmod(p.c_str(), fs::is_directory(p) ? 0755 : 0644);
  ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
  const std::pair<fs::path, mode_t> made[] = {{to, 0750},
                                              {to / "sub", 0700},
                                              {to / "sub" / "deeper", 0700},
                                              {to / "a.txt", 0600},
                                              {to / "sub" / "run.sh", 0600},
                                              {to / "sub" / "deeper" / "b.txt", 0600}};
  for (const auto& [p, mode] : made) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 07777, mode) << p;
  }
  EXPECT_EQ(ReadBytes(to / "sub" / "deeper" / "b.txt"), "b");
}

TEST_F(Tree, CopyRefusesTargetInsideSource) {
  const fs::path src = tmp.path() / "src";
  fs::create_directories(src / "sub");
  struct Case {
    const char* name;
    fs::path to;
  } cases[] = {
      {"itself", src},
      {"itself with trailing slash", src / ""},
      {"own sub-folder", src / "sub" / "new"},
      {"own sub-folder through ..", tmp.path() / "src" / "sub" / ".." / "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::CopyTree(src, c.to, true).status, TreeStatus::Refused);
  }
  EXPECT_FALSE(fs::exists(src / "sub" / "new"));
  EXPECT_FALSE(fs::exists(src / "x"));
}

TEST_F(Tree, CopyRecursesAndOverwritesOnlyWhenAsked) {
  const fs::path src = tmp.path() / "src", dst = tmp.path() / "out" / "deep";
  fs::create_directories(src / "s" / "t");
  Write(src / "a.txt", "new a");
  Write(src / "s" / "t" / "b.txt", "new b");
  fs::create_symlink("a.txt", src / "link");
  fs::create_directories(dst);
  Write(dst / "a.txt", "old a");

  platform::TreeResult r = platform::CopyTree(src, dst, false);
  EXPECT_EQ(r.status, TreeStatus::Ok);
  EXPECT_EQ(r.failures, 0u);
  EXPECT_EQ(ReadBytes(dst / "a.txt"), "old a");
  EXPECT_EQ(ReadBytes(dst / "s" / "t" / "b.txt"), "new b");
  EXPECT_TRUE(fs::is_symlink(dst / "link"));

  EXPECT_TRUE(platform::CopyTree(src, dst, true));
  EXPECT_EQ(ReadBytes(dst / "a.txt"), "new a");

  EXPECT_EQ(platform::CopyTree(tmp.path() / "missing", dst, true).status, TreeStatus::Failed);
}

TEST_F(Tree, AtomicWriteReplacesWholeFileKeepingModeAndLink) {
  const fs::path file = tmp.path() / "Task.TSK";
  Write(file, "old content that is longer");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  fs::create_symlink("Task.TSK", tmp.path() / "link.tsk");

  EXPECT_FALSE(platform::WriteFileAtomic(tmp.path() / "link.tsk", std::string("new\0bytes", 9)));
  EXPECT_EQ(ReadBytes(file), std::string("new\0bytes", 9));
  EXPECT_TRUE(fs::is_symlink(tmp.path() / "link.tsk"));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  EXPECT_FALSE(platform::WriteFileAtomic(tmp.path() / "fresh.txt", ""));
  EXPECT_TRUE(fs::exists(tmp.path() / "fresh.txt"));
  EXPECT_TRUE(platform::WriteFileAtomic(tmp.path() / "no" / "such" / "dir.txt", "x"));

  // No temporary file is left behind.
  int count = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path())) ++count;
  EXPECT_EQ(count, 4);  // TaxReport, Task.TSK, link.tsk, fresh.txt
}

// In a folder others can write, whatever sits at the name was perhaps put
// there by someone else: a link is replaced, never written through, and a
// file of another user's lends its open mode to nothing of ours.
TEST_F(Tree, AtomicWriteInASharedFolderFollowsNoLink) {
  const fs::path shared = tmp.path() / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  Write(tmp.path() / "victim.txt", "the victim's own");
  fs::create_symlink(tmp.path() / "victim.txt", shared / "link.txt");
  fs::create_symlink(tmp.path() / "dangling.txt", shared / "dangling.txt");
  Write(shared / "theirs.txt", "another user's");
  ASSERT_EQ(chmod((shared / "theirs.txt").c_str(), 0666), 0);
  const bool gaveAway = geteuid() == 0 && chown((shared / "theirs.txt").c_str(), 65534, 65534) == 0;

  for (const char* name : {"link.txt", "dangling.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(platform::WriteFileAtomic(shared / name, "ours"));
    EXPECT_FALSE(fs::is_symlink(shared / name));
    EXPECT_EQ(ReadBytes(shared / name), "ours");
  }
  EXPECT_EQ(ReadBytes(tmp.path() / "victim.txt"), "the victim's own");
  EXPECT_FALSE(fs::exists(tmp.path() / "dangling.txt"));
  if (gaveAway) {
    // root may replace it, but the new file is not open to everyone
    EXPECT_FALSE(platform::WriteFileAtomic(shared / "theirs.txt", "ours"));
    struct stat st {};
    ASSERT_EQ(lstat((shared / "theirs.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
  }
}

unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

// A copy is a whole-file write: the old file or the new one, never a part,
// with the source's permission bits.
TEST_F(Tree, AtomicCopyReplacesWholeOrOnlyAFreeName) {
  const fs::path from = tmp.path() / "from.bin", file = tmp.path() / "Task.TSK";
  Write(from, std::string("new\0bytes", 9));
  ASSERT_EQ(chmod(from.c_str(), 0640), 0);
  Write(file, "old content that is longer");
  ASSERT_EQ(chmod(file.c_str(), 0400), 0);
  fs::create_symlink("Task.TSK", tmp.path() / "link.tsk");

  // a read-only file is replaced all the same, through the link kept
  EXPECT_FALSE(platform::CopyFileAtomic(from, tmp.path() / "link.tsk"));
  EXPECT_EQ(ReadBytes(file), std::string("new\0bytes", 9));
  EXPECT_TRUE(fs::is_symlink(tmp.path() / "link.tsk"));
  EXPECT_EQ(ModeOf(file), 0640u);

  // not replacing: whatever is at the name stays
  Write(tmp.path() / "kept.txt", "kept");
  fs::create_symlink(tmp.path() / "nowhere.txt", tmp.path() / "dangling.txt");
  for (const char* name : {"kept.txt", "dangling.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::CopyFileAtomic(from, tmp.path() / name, false), std::errc::file_exists);
  }
  EXPECT_EQ(ReadBytes(tmp.path() / "kept.txt"), "kept");
  EXPECT_FALSE(fs::exists(tmp.path() / "nowhere.txt"));
  EXPECT_FALSE(platform::CopyFileAtomic(from, tmp.path() / "fresh.txt", false));
  EXPECT_EQ(ReadBytes(tmp.path() / "fresh.txt"), std::string("new\0bytes", 9));

  // only a file is copied
  EXPECT_TRUE(platform::CopyFileAtomic(dataRoot, tmp.path() / "folder.txt"));
  EXPECT_TRUE(platform::CopyFileAtomic(tmp.path() / "missing", tmp.path() / "folder.txt"));
  EXPECT_FALSE(fs::exists(tmp.path() / "folder.txt"));

  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Task.TSK", "TaxReport", "dangling.txt", "fresh.txt", "from.bin",
                                             "kept.txt", "link.tsk"}));
}

// Killed at any change, or with any change failing, a copy over a file
// leaves the old file or the new one, whole; a failed one leaves nothing
// beside them.
TEST_F(Tree, ACopyCutAnywhereLeavesTheOldFileOrTheNew) {
  const fs::path dir = tmp.path() / "w", from = dir / "from.dbf", to = dir / "to.dbf";
  const std::string fresh(200000, 'n');
  auto prepare = [&] {
    fs::remove_all(dir);
    fs::create_directories(dir);
    Write(from, fresh);
    Write(to, "old");
  };
  auto whole = [&] {
    const std::string now = ReadBytes(to);
    EXPECT_TRUE(now == "old" || now == fresh) << now.size();
    return now == fresh;
  };
  const int64_t kills = levyra_test::EveryCrashPoint(prepare, [&] { platform::CopyFileAtomic(from, to); },
                                                     [&](int64_t, bool killed) { EXPECT_TRUE(whole() || killed); });
  EXPECT_GE(kills, 2);
  bool done = false;
  levyra_test::EveryFailure(prepare, [&] { done = !platform::CopyFileAtomic(from, to); }, [&](int64_t, bool) {
    EXPECT_EQ(whole(), done);
    EXPECT_EQ(levyra_test::Snapshot(dir).size(), 2u) << "a failed copy leaves nothing beside";
  });
}

// In a folder others can write, no copy goes through what someone put at
// its name, nor into their file: a free name is asked for and refused, a
// replacement takes the name itself.
TEST_F(Tree, CopiesIntoASharedFolderFollowNoLink) {
  const fs::path from = tmp.path() / "from.txt";
  Write(from, "ours");
  ASSERT_EQ(chmod(from.c_str(), 0644), 0);
  const std::vector<std::string> names{"link.txt", "dangling.txt", "theirs.txt"};
  levyra_test::SharedTempFolder shared(names);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::CopyFileAtomic(from, shared.Path() / name, false), std::errc::file_exists);
    EXPECT_EQ(platform::CopyToNewFile(from, shared.Path() / name), std::errc::file_exists);
  }
  EXPECT_EQ(shared.Changes(), "");

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(platform::CopyFileAtomic(from, shared.Path() / name));
    EXPECT_EQ(ReadBytes(shared.Path() / name), "ours");
    EXPECT_EQ(ModeOf(shared.Path() / name), 0644u);
  }
  EXPECT_EQ(shared.Followed(), "");

  // a folder copied in: a link at a folder's name is no folder to copy into
  const fs::path src = tmp.path() / "src", victims = tmp.path() / "victims";
  fs::create_directories(src / "sub");
  fs::create_directories(victims);
  Write(src / "sub" / "a.txt", "ours");
  fs::create_directory_symlink(victims, shared.Path() / "sub");
  const platform::TreeResult r = platform::CopyTree(src, shared.Path(), true);
  EXPECT_EQ(r.failures, 1u);
  EXPECT_EQ(platform::CopyTree(src / "sub", shared.Path() / "sub", true).status, TreeStatus::Refused);
  EXPECT_TRUE(fs::is_empty(victims));
}

// Cut at any change, a whole-file write leaves nothing others could read on
// its way: what is not yet whole at its name is the owner's alone (0600),
// though the new file is to be open to all (0644) once whole.
TEST_F(Tree, WhatIsOnItsWayIsTheOwnersAlone) {
  const levyra_test::UmaskGuard umask(022);
  const fs::path dir = tmp.path() / "w", from = tmp.path() / "from.txt", tree = tmp.path() / "tree";
  const std::string kOld = "old", kNew(100000, 'n');
  Write(from, kNew);
  ASSERT_EQ(chmod(from.c_str(), 0644), 0);
  fs::create_directories(tree / "sub");
  Write(tree / "sub" / "a.txt", kNew);
  ASSERT_EQ(chmod((tree / "sub" / "a.txt").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::function<void()> run;
    levyra_test::WholeFiles whole;
  } cases[] = {
      {"WriteFileAtomic, a new file", [&] { platform::WriteFileAtomic(dir / "new.txt", kNew); }, {{"new.txt", {kNew}}}},
      {"WriteFileAtomic over a file", [&] { platform::WriteFileAtomic(dir / "old.txt", kNew); },
       {{"old.txt", {kOld, kNew}}}},
      {"CopyFileAtomic over a file", [&] { platform::CopyFileAtomic(from, dir / "old.txt"); },
       {{"old.txt", {kOld, kNew}}}},
      {"CopyFileAtomic to a free name", [&] { platform::CopyFileAtomic(from, dir / "new.txt", false); },
       {{"new.txt", {kNew}}}},
      {"CopyToNewFile", [&] { platform::CopyToNewFile(from, dir / "new.txt"); }, {{"new.txt", {kNew}}}},
      {"CopyTree", [&] { platform::CopyTree(tree, dir / "copy", true); }, {{"copy/sub/a.txt", {kNew}}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.whole.insert({"old.txt", {kOld}});
    levyra_test::ExpectPrivateOnItsWay(dir, c.run, c.whole, [&] {
      Write(dir / "old.txt", kOld);
      ASSERT_EQ(chmod((dir / "old.txt").c_str(), 0644), 0);
    });
  }
}

// The hidden name a write works under is short whatever the target's name:
// a name as long as the folder takes (255 bytes) is written, copied and
// copied in a tree like any other, and nothing is left beside it.
TEST_F(Tree, EveryNameTheFolderTakesCanBeWritten) {
  const std::string longest = std::string(251, 'n') + ".txt";
  const fs::path dir = tmp.path() / "w", from = tmp.path() / "from.txt", tree = tmp.path() / "tree";
  Write(from, "ours");
  fs::create_directories(tree / longest);
  Write(tree / longest / longest, "ours");
  struct Case {
    const char* name;
    std::function<std::error_code()> run;
    fs::path written;
    bool replaces;  // run again over what it made
  } cases[] = {
      {"WriteFileAtomic", [&] { return platform::WriteFileAtomic(dir / longest, "ours"); }, longest, true},
      {"CopyFileAtomic", [&] { return platform::CopyFileAtomic(from, dir / longest); }, longest, true},
      {"CopyFileAtomic to a free name", [&] { return platform::CopyFileAtomic(from, dir / longest, false); }, longest,
       false},
      {"CopyToNewFile", [&] { return platform::CopyToNewFile(from, dir / longest); }, longest, false},
      {"CopyTree",
       [&] {
         const platform::TreeResult r = platform::CopyTree(tree, dir, true);
         return r && r.failures == 0 ? std::error_code() : std::make_error_code(std::errc::io_error);
       },
       fs::path(longest) / longest, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_FALSE(c.run());
    if (c.replaces) {
      EXPECT_FALSE(c.run()) << "over the file made first";
    }
    EXPECT_EQ(ReadBytes(dir / c.written), "ours");
    EXPECT_EQ(levyra_test::Snapshot(dir).size(), 1u) << "nothing beside it";
  }
}

// A copy runs as no one: set-uid and set-gid programs (another user's,
// where that user can be played) come out as plain programs of the
// copier's, whichever way they are copied; a shared folder stays sticky.
TEST_F(Tree, ACopyRunsAsNoOneAndKeepsAFoldersStickyBit) {
  const levyra_test::UmaskGuard umask(022);
  const fs::path src = tmp.path() / "src", out = tmp.path() / "out";
  fs::create_directories(src / "shared");
  fs::create_directories(src / "group");
  fs::create_directories(out);
  for (const auto& [name, mode] : {std::pair<const char*, mode_t>{"uid", 04755}, {"gid", 02755}, {"both", 06755}}) {
    Write(src / name, "#!/bin/sh\n");
    if (levyra_test::CanPlayOtherUser()) {
      ASSERT_EQ(::chown((src / name).c_str(), levyra_test::kOtherUid, 0), 0);
    }
    ASSERT_EQ(::chmod((src / name).c_str(), mode), 0);
    ASSERT_EQ(ModeOf(src / name), mode) << name;
  }
  ASSERT_EQ(::chmod((src / "shared").c_str(), 01777), 0);
  ASSERT_EQ(::chmod((src / "group").c_str(), 02775), 0);
  // as any new folder there, a copy takes a set-gid bit only from the folder it is made in
  const unsigned handedDown = ModeOf(tmp.path()) & S_ISGID;

  const platform::TreeResult r = platform::CopyTree(src, tmp.path() / "copy", true);
  EXPECT_TRUE(r && r.failures == 0) << r.reason;
  for (const char* name : {"uid", "gid", "both"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ModeOf(tmp.path() / "copy" / name), 0755u);
    EXPECT_FALSE(platform::CopyFileAtomic(src / name, out / name));
    EXPECT_EQ(ModeOf(out / name), 0755u);
    EXPECT_FALSE(platform::CopyToNewFile(src / name, out / (std::string(name) + ".new")));
    EXPECT_EQ(ModeOf(out / (std::string(name) + ".new")), 0755u);
  }
  EXPECT_EQ(ModeOf(tmp.path() / "copy" / "shared"), 01755u);
  EXPECT_EQ(ModeOf(tmp.path() / "copy" / "group"), 0755u | handedDown);
}

// A folder another user made first at the copy's name, open to all in a
// shared folder, is not copied into: the copy is refused, naming it.
TEST_F(Tree, ACopyGoesIntoNoFolderOfAnotherUsers) {
  if (!levyra_test::CanPlayOtherUser()) GTEST_SKIP() << "only root can give a folder to another user";
  const fs::path src = tmp.path() / "src", shared = tmp.path() / "shared", theirs = shared / "copy";
  fs::create_directories(src / "sub");
  Write(src / "sub" / "private.txt", "ours");
  fs::create_directories(theirs);
  ASSERT_TRUE(levyra_test::ShareFolder(shared, false));
  ASSERT_EQ(::chown(theirs.c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
  for (const fs::path& to : {theirs, theirs / ""}) {
    const platform::TreeResult r = platform::CopyTree(src, to, true);
    EXPECT_EQ(r.status, TreeStatus::Refused);
    EXPECT_NE(r.reason.find(theirs.native()), std::string::npos) << r.reason;
  }
  EXPECT_TRUE(fs::is_empty(theirs));
}

// What a copy cannot copy is counted and the first of it named: a fifo and
// a socket are no files, a folder its owner may not read is not copied.
// The rest is copied all the same.
TEST_F(Tree, ACopySaysWhatItLeftOut) {
  const fs::path src = tmp.path() / "src", to = tmp.path() / "copy";
  fs::create_directories(src / "locked");
  Write(src / "a.txt", "a");
  Write(src / "locked" / "b.txt", "b");
  ASSERT_EQ(::mkfifo((src / "fifo").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socketPath = (src / "socket").native();
  ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
  socketPath.copy(addr.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(sock);
  ASSERT_EQ(::chmod((src / "locked").c_str(), 0), 0);
  // as root too, which would read it anyway
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::ObeyPermissionBits()) return 2;
        const platform::TreeResult r = platform::CopyTree(src, to, true);
        return r.status == TreeStatus::Ok && r.failures == 3 && !r.reason.empty() ? 0 : 1;
      },
      levyra_test::kChildBound);
  ::chmod((src / "locked").c_str(), 0755);
  EXPECT_TRUE(run.finished && run.exitCode == 0) << run.exitCode;
  EXPECT_EQ(ReadBytes(to / "a.txt"), "a");
  for (const char* name : {"fifo", "socket"}) EXPECT_FALSE(fs::exists(fs::symlink_status(to / name))) << name;
}

// A tree deeper than any path (a path through it would be 10,000 bytes
// long) is copied whole and deleted whole by a process allowed only a few
// dozen descriptors.
TEST_F(Tree, TreesOfAnyDepthAreCopiedAndDeletedWithFewDescriptors) {
  constexpr int kDepth = 5000;
  const fs::path chain = tmp.path() / "chain", copy = tmp.path() / "copy";
  const levyra_test::DeepCleanup cleanup({chain, copy});
  ASSERT_TRUE(levyra_test::MakeDeepChain(chain, kDepth));
  auto bounded = [](const std::function<bool()>& work) {
    return levyra_test::RunInChild([&] { return levyra_test::LimitOpenFiles(32) && work() ? 0 : 1; },
                                   levyra_test::kChildBound);
  };
  levyra_test::TChildRun run = bounded([&] {
    const platform::TreeResult r = platform::CopyTree(chain, copy, true);
    if (!r || r.failures) std::cout << "copy: " << r.reason << " " << r.error.message() << "\n";
    return r && r.failures == 0;
  });
  EXPECT_TRUE(run.finished && run.exitCode == 0) << run.signal;
  EXPECT_EQ(levyra_test::DeepChainLevels(copy), kDepth);

  run = bounded([&] {
    const platform::TreeResult r = platform::DeleteTree(chain), c = platform::DeleteTree(copy);
    if (!r || !c) std::cout << "delete: " << r.error.message() << " / " << c.error.message() << "\n";
    return r && c;
  });
  EXPECT_TRUE(run.finished && run.exitCode == 0) << run.signal;
  EXPECT_FALSE(fs::exists(fs::symlink_status(chain)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
}

// A folder of a tree being deleted, moved out of it and back over and
// over: climbing back up past it finds another folder than the one it came
// down from, and the delete stops there, so nothing of the folder it was
// moved into goes, though its files have the names of files the level
// above the moved folder still holds.
TEST_F(Tree, ADeleteLosingItsWayStopsThere) {
  constexpr int kDepth = 30, kMoved = 12;
  const fs::path top = tmp.path() / "top", out = tmp.path() / "out", junk = tmp.path() / "junk";
  const levyra_test::DeepCleanup cleanup({top, out, junk});
  fs::create_directories(out);
  fs::create_directories(junk);
  constexpr int kNames = 40;
  auto name = [](int i) { return "g" + std::to_string(i); };
  for (int i = 0; i < kNames; ++i) Write(out / name(i), "not the tree's");
  fs::path parent = top;
  for (int level = 1; level < kMoved; ++level) parent /= "d";
  const fs::path moved = parent / "d", away = out / "moved", go = tmp.path() / "go", turn = tmp.path() / "turn";
  Write(turn, "");
  // moving only while a delete runs, not while the tree is made: a move
  // looks at `go` and renames holding the lock on `turn`, which the test
  // takes to end the moving, so no move seen to start lands after that
  levyra_test::Racer mover(false, [&](long n) {
    const int lock = ::open(turn.c_str(), O_RDONLY | O_CLOEXEC);
    ::flock(lock, LOCK_EX);
    const bool going = ::access(go.c_str(), F_OK) == 0;
    if (going) ::rename((n % 2 ? away : moved).c_str(), (n % 2 ? moved : away).c_str());
    ::close(lock);
    if (!going) ::usleep(50);
  });
  int done = 0, stopped = 0;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int round = 0; std::chrono::steady_clock::now() < bound; ++round) {
    // what a round left (moved away too) is put aside whole
    for (const fs::path& p : {top, away}) ::rename(p.c_str(), (junk / std::to_string(round * 2 + (p == away))).c_str());
    ASSERT_TRUE(levyra_test::MakeDeepChain(top, kDepth));
    // some of them come after the moved folder in the folder's order
    for (int i = 0; i < kNames; ++i) Write(parent / name(i), "the tree's");
    Write(go, "");
    const platform::TreeResult r = platform::DeleteTree(top);
    const int lock = ::open(turn.c_str(), O_RDONLY | O_CLOEXEC);
    ::flock(lock, LOCK_EX);
    fs::remove(go);
    ::close(lock);
    (r ? done : stopped) += 1;
    for (int i = 0; i < kNames; ++i) ASSERT_EQ(ReadBytes(out / name(i)), "not the tree's") << "round " << round;
  }
  EXPECT_TRUE(mover.Running());
  std::cout << "with a folder moving: " << done << " deleted, " << stopped << " stopped\n";
}

// A delete that cannot take everything says why and stops there: the
// level that could not be emptied is kept, with the folder it could not
// remove.
TEST_F(Tree, ADeleteThatCannotEmptyALevelSaysWhy) {
  const fs::path chain = tmp.path() / "chain";
  const levyra_test::DeepCleanup cleanup({chain});
  ASSERT_TRUE(levyra_test::MakeDeepChain(chain, 40));
  fs::path kept = chain;
  for (int level = 0; level < 20; ++level) kept /= "d";
  ASSERT_EQ(::chmod(kept.c_str(), 0555), 0);
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::ObeyPermissionBits()) return 2;
        const platform::TreeResult r = platform::DeleteTree(chain);
        return r.status == TreeStatus::Failed && r.error == std::errc::permission_denied ? 0 : 1;
      },
      levyra_test::kChildBound);
  ::chmod(kept.c_str(), 0755);
  EXPECT_TRUE(run.finished && run.exitCode == 0) << run.exitCode;
  EXPECT_TRUE(fs::is_directory(kept / "d"));
}

TEST(StaleTempFiles, OnlyThoseOfEndedProcessesGo) {
  TempDir tmp;
  const std::string dead = std::to_string(levyra_test::DeadPid());
  const std::string self = std::to_string(::getpid());
  const std::string parent = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"t.lvx.tmp" + dead, true},
      {"t.lvx.tmp" + dead + "-journal", true},  // what a writer's own helper left beside it
      {"t.lvx.tmp" + self, false},              // this process is still writing it
      {"t.lvx.tmp" + parent, false},            // another running process
      {"t.lvx.tmp-" + dead, false},             // no process id
      {"t.lvx.tmpx" + dead, false},
      {"t.lvx", false},
      {"u.lvx.tmp" + dead, false},  // another table's
      {".levyra-" + dead + "-a1B2c3", true},  // a whole-file write's
      {".levyra-" + self + "-a1B2c3", false},
      {".levyra-zip" + dead + "-a1B2c3", false},  // a packing's, left to the packing
  };
  for (const Case& c : cases) levyra_test::WriteBytes(tmp.path() / c.name, "x");
  fs::create_directory(tmp.path() / ("t.lvx.tmp" + dead + "d"));  // folders are never ours to remove

  EXPECT_EQ(platform::RemoveStaleTempFiles(tmp.path(), "t.lvx.tmp"), 2u);
  EXPECT_EQ(platform::RemoveStaleTempFiles(tmp.path(), ".levyra-"), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(tmp.path() / c.name), !c.removed);
  }
  EXPECT_TRUE(fs::is_directory(tmp.path() / ("t.lvx.tmp" + dead + "d")));
  EXPECT_EQ(platform::RemoveStaleTempFiles(tmp.path() / "missing", "t.lvx.tmp"), 0u);
}

// A folder replaced by a new one, killed at every change or with each
// change failing once: after the recovery a start makes, the folder is the
// old one or the new one, whole, the old "data" is kept, and nothing is left
// beside it.
class FolderSwap : public ::testing::Test {
 protected:
  using Files = std::map<std::string, std::string>;
  void Prepare() {
    fs::remove_all(tmp.path() / "w");
    fs::create_directories(live() / "sub");
    fs::create_directories(live() / "data");
    fs::create_directories(source() / "deep" / "er");
    for (const auto& [name, bytes] : kOld) Write(live() / name, bytes);
    Write(live() / "data" / "d.dbf", "rows");
    for (const auto& [name, bytes] : kNew) Write(source() / name, bytes);
  }
  fs::path live() const { return tmp.path() / "w" / "root"; }
  fs::path source() const { return tmp.path() / "w" / "new"; }
  // The files apart from the carried "data".
  Files Content() const {
    Files files = levyra_test::Snapshot(live());
    EXPECT_EQ(files["data/d.dbf"], "rows");
    files.erase("data/d.dbf");
    return files;
  }
  std::vector<std::string> Beside() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.path() / "w")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Replace() {
    return platform::StageFolderCopy(source(), live()) && !platform::SwapInStagedFolder(live(), {"data"});
  }
  // What the recovery settled, which SwapToRecover said was there before
  // and is not after.
  platform::SwapRecovery Recover() {
    const bool toRecover = platform::SwapToRecover(live(), {"data"});
    const platform::SwapRecovery settled = platform::RecoverFolderSwap(live(), {"data"});
    if (!toRecover) {
      EXPECT_TRUE(settled == platform::SwapRecovery::None || settled == platform::SwapRecovery::Waiting);
    }
    EXPECT_FALSE(platform::SwapToRecover(live(), {"data"}));
    return settled;
  }
  void Check(bool done, bool hit) {
    const platform::SwapRecovery settled = Recover();
    ASSERT_NE(settled, platform::SwapRecovery::Failed);
    const Files now = Content();
    EXPECT_TRUE(now == kOld || now == kNew) << now.size();
    if (done) {
      EXPECT_EQ(now, kNew);
    }
    if (!hit) {
      EXPECT_EQ(settled, platform::SwapRecovery::None);
    }
    EXPECT_EQ(Beside(), (std::vector<std::string>{"new", "root"}));
  }

  TempDir tmp;
  const Files kOld{{"a.txt", "old a"}, {"sub/b.txt", "old b"}};
  const Files kNew{{"a.txt", "new a"}, {"c.txt", "new c"}, {"deep/er/d.txt", "new d"}};
};

TEST_F(FolderSwap, AKillAnywhereLeavesTheOldFolderOrTheNewOne) {
  const int64_t points = levyra_test::EveryCrashPoint([&] { Prepare(); }, [&] { Replace(); },
                                                      [&](int64_t, bool killed) { Check(!killed, killed); });
  EXPECT_GT(points, 10);
  std::cout << "folder swap: " << points << " crash points\n";
}

TEST_F(FolderSwap, AFailingChangeLeavesTheOldFolderOrTheNewOne) {
  bool done = false;
  const int64_t points = levyra_test::EveryFailure([&] { Prepare(); }, [&] { done = Replace(); },
                                                   [&](int64_t, bool hit) {
                                                     // The failure was answered: the folder is there.
                                                     ASSERT_TRUE(fs::is_directory(live()));
                                                     Check(done, hit);
                                                   });
  EXPECT_GT(points, 10);
}

TEST_F(FolderSwap, WhatACrashLeftIsSettledTowardsTheOldFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> beside;  // renamed from "new" / "root" before the recovery
    platform::SwapRecovery outcome;
    bool old;
  } cases[] = {
      {"copy cut short", {"root.swap-new.part"}, platform::SwapRecovery::OldKept, true},
      {"copy whole, no swap yet", {"root.swap-new"}, platform::SwapRecovery::OldKept, true},
      {"old moved away", {"root.swap-new", "root.swap-old"}, platform::SwapRecovery::OldBack, true},
      {"swapped, old not yet gone", {"root.swap-old", "root"}, platform::SwapRecovery::NewIn, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare();
    fs::path oldFolder = live(), newFolder = source();
    for (const std::string& name : c.beside) {
      const fs::path to = tmp.path() / "w" / name;
      if (name == "root.swap-old") {
        fs::rename(oldFolder, to);
        oldFolder = to;
      } else {
        // the new folder, staged or swapped in
        fs::rename(newFolder, to);
        newFolder = to;
      }
    }
    if (fs::exists(newFolder) && newFolder != live()) fs::copy(newFolder, source(), fs::copy_options::recursive);
    else fs::create_directories(source());
    EXPECT_TRUE(platform::SwapToRecover(live(), {"data"}));
    EXPECT_TRUE(platform::SwapsToRecoverIn(tmp.path() / "w"));
    EXPECT_EQ(Recover(), c.outcome);
    EXPECT_FALSE(platform::SwapsToRecoverIn(tmp.path() / "w"));
    EXPECT_EQ(Content(), c.old ? kOld : kNew);
    EXPECT_EQ(Beside(), (std::vector<std::string>{"new", "root"}));
  }
}

// A swap that keeps the old folder aside until the caller knows, then puts
// it back or lets it go, killed at every change: the recovery finds the old
// folder or the new one, whole, with the carried "data" in it; a kill
// before the decision leaves it open, across recoveries, with the old
// folder whole beside the new one, and the decision made then holds. Run to
// its end, the old one back or the new one alone.
TEST_F(FolderSwap, AKeptOldFolderWaitsForTheDecisionAcrossAKill) {
  for (const bool back : {true, false}) {
    SCOPED_TRACE(back ? "put back" : "let go");
    const auto decide = [back](const fs::path& folder) {
      return back ? platform::SwapBackOldFolder(folder, {"data"}) : platform::DropSwappedOutFolder(folder);
    };
    int waited = 0;
    const int64_t points = levyra_test::EveryCrashPoint(
        [&] { Prepare(); },
        [&] {
          if (!platform::StageFolderCopy(source(), live()) || platform::SwapInStagedFolder(live(), {"data"}, true))
            return;
          // the old folder waits beside the new one until then
          if (!platform::OldFolderWaits(live())) return;
          decide(live());
        },
        [&](int64_t, bool killed) {
          platform::SwapRecovery settled = Recover();
          ASSERT_NE(settled, platform::SwapRecovery::Failed);
          const Files now = Content();
          EXPECT_TRUE(now == kOld || now == kNew) << now.size();
          EXPECT_EQ(settled == platform::SwapRecovery::Waiting, platform::OldFolderWaits(live()));
          if (settled == platform::SwapRecovery::Waiting) {
            ++waited;
            EXPECT_EQ(now, kNew);
            EXPECT_EQ(platform::RecoverFolderSwap(live(), {"data"}), platform::SwapRecovery::Waiting);
            EXPECT_EQ(Content(), kNew);
            ASSERT_FALSE(decide(live()));
            EXPECT_EQ(Content(), back ? kOld : kNew);
            EXPECT_EQ(platform::RecoverFolderSwap(live(), {"data"}), platform::SwapRecovery::None);
          }
          if (!killed) {
            EXPECT_EQ(now, back ? kOld : kNew);
          }
          EXPECT_EQ(Beside(), (std::vector<std::string>{"new", "root"}));
        });
    EXPECT_GT(points, 10);
    EXPECT_GT(waited, 0);
  }
}

// Where the parent refuses the rename that decides a kept swap (its owner
// took away the write permission), the decision is kept in the new folder:
// the old folder no longer waits and stays, named, and no recovery puts it
// back; it goes once the parent allows it. Played where permission bits
// hold.
TEST_F(FolderSwap, ADecisionTheParentRefusesToRecordByRenameStillHolds) {
  Prepare();
  ASSERT_TRUE(platform::StageFolderCopy(source(), live()));
  ASSERT_FALSE(platform::SwapInStagedFolder(live(), {"data"}, true));
  const fs::path parent = tmp.path() / "w";
  ASSERT_EQ(::chmod(parent.c_str(), 0555), 0);
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::ObeyPermissionBits()) return 2;
        fs::path left;
        if (platform::DropSwappedOutFolder(live(), &left)) return 3;
        if (left != platform::KeptOldFolder(live())) return 4;
        if (platform::OldFolderWaits(live())) return 5;
        if (platform::RecoverFolderSwap(live(), {"data"}) != platform::SwapRecovery::NewIn) return 6;
        return platform::OldFolderWaits(live()) ? 7 : 0;
      },
      levyra_test::kChildBound);
  ::chmod(parent.c_str(), 0755);
  EXPECT_TRUE(run.finished && run.exitCode == 0) << run.exitCode;
  EXPECT_EQ(platform::RecoverFolderSwap(live(), {"data"}), platform::SwapRecovery::NewIn);
  EXPECT_EQ(Content(), kNew);
  EXPECT_EQ(Beside(), (std::vector<std::string>{"new", "root"}));
}

// A swap never replaces a link to the folder (the user's own link to a data
// root), nor a folder no rename moves (a mount point), nor one whose parent
// the user may not change: each is known beforehand, and a swap tried all
// the same is refused, leaving the folder as it was and nothing beside it.
TEST_F(FolderSwap, ALinkAMountPointOrALockedParentIsNeverReplaced) {
  using platform::SwapHindrance;
  Prepare();
  EXPECT_EQ(platform::SwapHindranceOf(live()), SwapHindrance::None);
  const fs::path real = tmp.path() / "w" / "real";
  fs::rename(live(), real);
  fs::create_directory_symlink("real", live());
  EXPECT_EQ(platform::SwapHindranceOf(live()), SwapHindrance::Link);
  ASSERT_TRUE(platform::StageFolderCopy(source(), live()));
  for (const bool keep : {false, true}) EXPECT_TRUE(platform::SwapInStagedFolder(live(), {"data"}, keep));
  EXPECT_TRUE(fs::is_symlink(live()));
  EXPECT_EQ(Content(), kOld);
  EXPECT_EQ(Beside(), (std::vector<std::string>{"new", "real", "root"}));

  Prepare();
  const levyra_test::TChildRun mounted = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::BindMountOntoItself(live())) return levyra_test::kNoBindMount;
        if (platform::SwapHindranceOf(live()) != SwapHindrance::MountPoint) return 1;
        if (!platform::StageFolderCopy(source(), live())) return 2;
        if (!platform::SwapInStagedFolder(live(), {"data"}, true)) return 3;
        return Content() == kOld && Beside() == std::vector<std::string>{"new", "root"} ? 0 : 4;
      },
      levyra_test::kChildBound);
  ASSERT_TRUE(mounted.finished);
  if (mounted.exitCode != levyra_test::kNoBindMount) {
    EXPECT_EQ(mounted.exitCode, 0);
  }

  ASSERT_EQ(::chmod((tmp.path() / "w").c_str(), 0555), 0);
  const levyra_test::TChildRun locked = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::ObeyPermissionBits()) return 2;
        return platform::SwapHindranceOf(live()) == SwapHindrance::ParentLocked ? 0 : 1;
      },
      levyra_test::kChildBound);
  ::chmod((tmp.path() / "w").c_str(), 0755);
  EXPECT_TRUE(locked.finished && locked.exitCode == 0) << locked.exitCode;
  if (mounted.exitCode == levyra_test::kNoBindMount) GTEST_SKIP() << "no bind mount can be made here (root only)";
}

// A swap that keeps its old folder is refused while an earlier one still
// waits for its decision: neither is given up.
TEST_F(FolderSwap, AKeptSwapIsRefusedWhileAnEarlierOneWaits) {
  Prepare();
  ASSERT_TRUE(platform::StageFolderCopy(source(), live()));
  ASSERT_FALSE(platform::SwapInStagedFolder(live(), {"data"}, true));
  ASSERT_TRUE(platform::StageFolderCopy(source(), live()));
  EXPECT_TRUE(platform::SwapInStagedFolder(live(), {"data"}, true));
  EXPECT_TRUE(platform::OldFolderWaits(live()));
  EXPECT_EQ(platform::RecoverFolderSwap(live(), {"data"}), platform::SwapRecovery::Waiting);
  ASSERT_FALSE(platform::SwapBackOldFolder(live(), {"data"}));
  EXPECT_EQ(Content(), kOld);
  EXPECT_EQ(Beside(), (std::vector<std::string>{"new", "root"}));
}

}  // namespace
