#include "platform/fs/datalock.h"

#include "platform/fs/folders.h"
#include "platform/fs/tree.h"

#include "support/Env.h"
#include "support/Files.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Kind = platform::DataRootLock::Kind;
using Holder = platform::DataRootLock::Holder;

ino_t Inode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Programs that keep the data open share the lock, what replaces the data
// holds it alone, and whoever is kept out learns which of them holds it;
// another data root's lock, or a lock of another name, is another lock. The
// data root found under another environment, by another name or through a
// link is the same lock.
TEST(DataRootLock, SharedHoldersKeepOutOneAloneAndSayWhoHoldsIt) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "TaxReport";
  fs::create_directory_symlink(root, tmp.path() / "link");
  platform::DataRootLock a(root), b(root), alone(root), elsewhere(tmp.path() / "Other"), named(root, "Tax");
  ASSERT_TRUE(a.Take(Kind::Shared));
  ASSERT_TRUE(b.Take(Kind::Shared));
  EXPECT_FALSE(alone.Take(Kind::Alone));
  EXPECT_EQ(alone.Blocker(), Holder::Shared);
  EXPECT_TRUE(elsewhere.Take(Kind::Alone));
  EXPECT_TRUE(named.Take(Kind::Alone));
  a.Release();
  EXPECT_FALSE(alone.Take(Kind::Alone));
  b.Release();
  ASSERT_TRUE(alone.Take(Kind::Alone));
  EXPECT_EQ(a.HeldBy(), Holder::Alone);
  {
    // a program started from a terminal without a login session
    const levyra_test::EnvGuard run("XDG_RUNTIME_DIR", (tmp.path() / "run").string());
    const levyra_test::EnvGuard cache("XDG_CACHE_HOME", (tmp.path() / "cache").string());
    for (const fs::path& same : {root, tmp.path() / "." / "TaxReport/", tmp.path() / "link"}) {
      SCOPED_TRACE(same.string());
      platform::DataRootLock other(same);
      EXPECT_FALSE(other.Take(Kind::Shared));
      EXPECT_EQ(other.Blocker(), Holder::Alone);
    }
  }
  alone.Release();
  EXPECT_EQ(a.HeldBy(), Holder::None);
  EXPECT_TRUE(a.Take(Kind::Shared));
  EXPECT_EQ(b.HeldBy(), Holder::Shared);
  EXPECT_FALSE(fs::exists(tmp.path() / "run"));
}

// A start that changed the data root alone goes on sharing it with other
// managers, in place: others may share it from then on, and none takes it
// alone.
TEST(DataRootLock, AHolderAloneLetsOthersShareInPlace) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "TaxReport";
  platform::DataRootLock start(root), manager(root), restore(root);
  EXPECT_FALSE(start.Share());
  ASSERT_TRUE(start.Take(Kind::Alone));
  EXPECT_FALSE(manager.Take(Kind::Shared));
  EXPECT_EQ(manager.Blocker(), Holder::Alone);
  ASSERT_TRUE(start.Share());
  EXPECT_TRUE(start.Held());
  EXPECT_TRUE(manager.Take(Kind::Shared));
  EXPECT_FALSE(restore.Take(Kind::Alone));
  EXPECT_EQ(restore.Blocker(), Holder::Shared);
  manager.Release();
  EXPECT_FALSE(restore.Take(Kind::Alone));
  start.Release();
  EXPECT_TRUE(restore.Take(Kind::Alone));
}

// The first lock on a data root not made yet makes it and its program
// folder the user's alone; the lock file is the user's alone too, and stays
// for the next holder.
TEST(DataRootLock, AFreshDataRootIsMadeTheUsersAlone) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "share" / "TaxReport";
  platform::DataRootLock probe(root);
  EXPECT_EQ(probe.HeldBy(), Holder::None);
  EXPECT_FALSE(fs::exists(root)) << "asking makes nothing";
  {
    platform::DataRootLock lock(root);
    ASSERT_TRUE(lock.Take(Kind::Shared));
  }
  const fs::path file = root / platform::kProgramDataName / "data.lock";
  for (const auto& [path, mode] : {std::pair{root, 0700u}, {root / platform::kProgramDataName, 0700u}, {file, 0600u}}) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
  }
}

// A whole restore swaps the data root and carries its program folder into
// the new data by a rename: the lock held before stays the one every start
// finds, at every step of the swap and of its undoing, and nothing is made
// in the new data that would keep the program folder from being carried.
TEST(DataRootLock, TheLockHoldsAcrossASwapOfTheWholeDataRoot) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "TaxReport", program = root / platform::kProgramDataName;
  const fs::path fresh = tmp.path() / "restored";
  fs::create_directories(fresh / "system");
  platform::DataRootLock holder(root), named(root, "Tax");
  ASSERT_TRUE(holder.Take(Kind::Alone));
  ASSERT_TRUE(named.Take(Kind::Alone));
  levyra_test::WriteBytes(program / "mine.txt", "the program's");
  const ino_t lockFile = Inode(program / "data.lock");

  const auto keptOut = [&](const char* step) {
    SCOPED_TRACE(step);
    for (const char* name : {"data", "Tax"}) {
      platform::DataRootLock other(root, name);
      EXPECT_FALSE(other.Take(Kind::Shared)) << name;
      EXPECT_EQ(other.Blocker(), Holder::Alone) << name;
      EXPECT_EQ(other.HeldBy(), Holder::Alone) << name;
    }
  };
  // the moment between the swap's renames and its carrying the program folder
  fs::rename(root, platform::KeptOldFolder(root));
  fs::create_directories(root / "system");
  keptOut("old data aside");
  EXPECT_FALSE(fs::exists(program)) << "nothing made where the program folder is to be carried";
  fs::remove_all(root);
  fs::rename(platform::KeptOldFolder(root), root);

  ASSERT_TRUE(platform::StageFolderCopy(fresh, root));
  ASSERT_FALSE(platform::SwapInStagedFolder(root, {platform::kProgramDataName}, true));
  keptOut("swapped in, the old data waiting");
  ASSERT_FALSE(platform::SwapBackOldFolder(root, {platform::kProgramDataName}));
  keptOut("swapped back");
  ASSERT_TRUE(platform::StageFolderCopy(fresh, root));
  ASSERT_FALSE(platform::SwapInStagedFolder(root, {platform::kProgramDataName}));
  keptOut("swapped in for good");
  EXPECT_EQ(Inode(program / "data.lock"), lockFile);
  EXPECT_EQ(levyra_test::ReadBytes(program / "mine.txt"), "the program's");
  holder.Release();
  platform::DataRootLock next(root);
  EXPECT_TRUE(next.Take(Kind::Alone));
}

// Restored data waiting with no program folder anywhere (none was ever
// made): the lock makes one where the data will be, in the data root, or
// while that is missing, in the old data a start brings back in its place.
TEST(DataRootLock, AProgramFolderFoundNowhereIsMadeWhereTheDataWillBe) {
  const levyra_test::TempDir tmp;
  for (const bool rootThere : {true, false}) {
    SCOPED_TRACE(rootThere ? "the restored data in place" : "the data root missing");
    const fs::path root = tmp.path() / (rootThere ? "A" : "B"), kept = platform::KeptOldFolder(root);
    fs::create_directories(kept / "system");
    if (rootThere) fs::create_directories(root / "system");
    platform::DataRootLock lock(root);
    EXPECT_EQ(lock.HeldBy(), Holder::None);
    ASSERT_TRUE(lock.Take(Kind::Alone));
    EXPECT_TRUE(fs::is_regular_file((rootThere ? root : kept) / platform::kProgramDataName / "data.lock"));
    EXPECT_FALSE(fs::exists((rootThere ? kept : root) / platform::kProgramDataName));
  }
}

// Asking who holds the lock takes nothing: a program that takes it alone
// meanwhile is never kept out by the question.
TEST(DataRootLock, AskingNeverKeepsATakerOut) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "TaxReport";
  platform::DataRootLock lock(root);
  ASSERT_TRUE(lock.Take(Kind::Alone));
  lock.Release();
  std::atomic<bool> done{false};
  std::thread asking([&] {
    const platform::DataRootLock probe(root);
    for (int i = 0; i < 100000 && !done; ++i) probe.HeldBy();
  });
  int refused = 0;
  for (int i = 0; i < 500; ++i) {
    refused += lock.Take(Kind::Alone) ? 0 : 1;
    lock.Release();
  }
  done = true;
  asking.join();
  EXPECT_EQ(refused, 0);
}

// A lock that is not the user's own plain file, in a program folder of the
// user's own, is never taken, nor anything written through it.
TEST(DataRootLock, OnlyThePlainFileOfTheUsersOwnIsALock) {
  const levyra_test::TempDir tmp;
  const fs::path elsewhere = tmp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const struct {
    const char* what;
    std::function<void(const fs::path& program)> plant;
    bool root;  // needs another user's file
  } cases[] = {
      {"the program folder a link", [&](const fs::path& p) { fs::create_directory_symlink(elsewhere, p); }, false},
      {"the lock file a link",
       [&](const fs::path& p) {
         fs::create_directories(p);
         fs::create_symlink(elsewhere / "data.lock", p / "data.lock");
       },
       false},
      {"the lock file with a second name",
       [&](const fs::path& p) {
         fs::create_directories(p);
         levyra_test::WriteBytes(p / "data.lock", "");
         fs::create_hard_link(p / "data.lock", tmp.path() / "second");
       },
       false},
      {"the lock file a folder", [&](const fs::path& p) { fs::create_directories(p / "data.lock"); }, false},
      {"the lock file another user's",
       [&](const fs::path& p) {
         fs::create_directories(p);
         levyra_test::WriteBytes(p / "data.lock", "");
         ASSERT_EQ(::chown((p / "data.lock").c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid), 0);
       },
       true},
      {"the program folder another user's",
       [&](const fs::path& p) {
         fs::create_directories(p);
         ASSERT_EQ(::chown(p.c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid), 0);
       },
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root && !levyra_test::CanPlayOtherUser()) continue;
    const fs::path root = tmp.path() / ("root" + std::to_string(++n));
    fs::create_directories(root);
    c.plant(root / platform::kProgramDataName);
    platform::DataRootLock lock(root);
    EXPECT_FALSE(lock.Take(Kind::Shared));
    EXPECT_EQ(lock.Blocker(), Holder::Unusable);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove(tmp.path() / "second");
  }
}

}  // namespace
