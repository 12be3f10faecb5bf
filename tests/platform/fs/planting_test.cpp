// Folder copies into folders other users can write, against another user
// who plants links: there before the copy, raced in and out while it runs,
// or named in the target with "." and ".." steps. In every round the
// victim's folder keeps its file as it was and gets nothing new.

#include "platform/fs/tree.h"
#include "platform/fs/walk.h"

#include "support/Files.h"
#include "support/LinkToggler.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using levyra_test::ReadBytes;
using levyra_test::WriteBytes;

namespace {

constexpr const char* kVictimBytes = "the victim's own";

// A victim's folder with one file, a source tree whose sub-folder holds a
// file of the same name, and a folder both users may write.
class Planting : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(victim());
    WriteBytes(victim() / "a.txt", kVictimBytes);
    fs::create_directories(source() / "sub" / "deeper");
    WriteBytes(source() / "sub" / "a.txt", "ours");
    WriteBytes(source() / "sub" / "deeper" / "a.txt", "ours");
    fs::create_directories(shared());
  }

  fs::path victim() const { return tmp.path() / "victim"; }
  fs::path source() const { return tmp.path() / "src"; }
  fs::path shared() const { return tmp.path() / "shared"; }

  // A folder both users may write (ShareFolder).
  bool Share(bool othersFolder) { return levyra_test::ShareFolder(shared(), othersFolder); }

  // '' while the victim's folder is as it was (with an empty folder
  // "inner" when the test made one).
  std::string VictimChanges() const {
    std::string changes;
    if (ReadBytes(victim() / "a.txt") != kVictimBytes) changes += "its file was written; ";
    for (const auto& e : fs::recursive_directory_iterator(victim()))
      if (e.path() != victim() / "a.txt" && e.path() != victim() / "inner")
        changes += "added " + fs::relative(e.path(), victim()).string() + "; ";
    return changes;
  }

  // Removes a folder of ours at the name for the next round; a planted link
  // is the other user's and stays. Where the sticky bit does not keep it,
  // the other user may take the name away meanwhile: no matter.
  void RemoveOurs(const std::string& name) const {
    platform::UniqueFd folder;
    ASSERT_FALSE(platform::OpenFolder(shared(), false, folder));
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid())
      platform::RemoveTreeAt(folder.get(), name);
  }

  levyra_test::TempDir tmp;
};

// The other user puts a link to the victim's folder at the name of the
// target or of a sub-folder and takes it away again, all the time the
// copies run, in a sticky folder and in a folder of theirs, where the
// kernel's own protection of links never applies.
TEST_F(Planting, ALinkRacedInAtAFoldersNameIsNeverFollowed) {
  constexpr int kRounds = 3000;
  struct Case {
    const char* name;
    bool othersFolder;
    bool atTarget;  // else at a sub-folder's name
  } cases[] = {
      {"sticky folder, a sub-folder's name", false, false},
      {"sticky folder, the target's name", false, true},
      {"another user's folder, a sub-folder's name", true, false},
      {"another user's folder, the target's name", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(shared());
    fs::create_directories(shared());
    if (!Share(c.othersFolder)) {
      std::cout << c.name << ": skipped, only root can give a folder to another user\n";
      continue;
    }
    const std::string name = c.atTarget ? "target" : "sub";
    const fs::path from = c.atTarget ? source() / "sub" : source();
    const fs::path to = c.atTarget ? shared() / "target" : shared();
    levyra_test::LinkToggler other(shared(), name, victim());
    int landed = 0;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < bound; ++round) {
      const platform::TreeResult r = platform::CopyTree(from, to, true);
      landed += r && r.failures == 0;
      ASSERT_EQ(VictimChanges(), "") << "round " << round;
      RemoveOurs(name);
    }
    EXPECT_TRUE(other.Running()) << "the other user raced the whole time";
    std::cout << c.name << ": " << landed << " of " << kRounds << " copies landed whole\n";
  }
}

// The other user toggles a link to the victim's folder at the name of a
// folder being deleted, in a sticky folder and in a folder of theirs: a
// delete takes a folder of ours or nothing, never the victim's files.
TEST_F(Planting, ADeleteNeverFollowsALinkRacedInAtItsName) {
  constexpr int kRounds = 2000;
  for (const bool othersFolder : {false, true}) {
    SCOPED_TRACE(othersFolder ? "another user's folder" : "sticky folder");
    fs::remove_all(shared());
    fs::create_directories(shared());
    if (!Share(othersFolder)) {
      std::cout << "skipped, only root can give a folder to another user\n";
      continue;
    }
    levyra_test::LinkToggler other(shared(), "target", victim());
    int deleted = 0;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < bound; ++round) {
      platform::UniqueFd made;
      platform::OpenFolder(shared() / "target" / "inner", true, made);
      const fs::path path = round % 2 ? shared() / "target" : shared() / "target" / "inner" / "..";
      deleted += static_cast<bool>(platform::DeleteTree(path));
      ASSERT_EQ(VictimChanges(), "") << "round " << round;
      ASSERT_TRUE(fs::exists(victim() / "a.txt")) << "round " << round;
    }
    EXPECT_TRUE(other.Running()) << "the other user raced the whole time";
    std::cout << (othersFolder ? "another user's folder" : "sticky folder") << ": " << deleted << " deletes\n";
  }
}

// A target named through a link with "." or ".." steps is resolved as the
// link itself is: refused where others may write, followed where only we
// can have put it ("..", as the system takes it, the parent of the folder
// the link leads to).
TEST_F(Planting, DotStepsAfterALinkAreTakenAsTheLinkIs) {
  ASSERT_EQ(::chmod(shared().c_str(), 01777), 0);
  fs::create_directories(victim() / "inner");
  fs::create_directory_symlink(victim() / "inner", shared() / "link");
  const fs::path own = tmp.path() / "own", elsewhere = tmp.path() / "elsewhere";
  fs::create_directories(own);
  fs::create_directories(elsewhere / "inner");
  ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
  fs::create_directory_symlink(elsewhere / "inner", own / "link");
  struct Case {
    const char* name;
    fs::path to;
    fs::path lands;  // empty: refused
  } cases[] = {
      {"shared link/.", shared() / "link" / ".", {}},
      {"shared link/..", shared() / "link" / "..", {}},
      {"shared link/./x", shared() / "link" / "." / "x", {}},
      {"shared link/../x", shared() / "link" / ".." / "x", {}},
      {"shared link/", shared() / "link" / "", {}},
      {"own link/.", own / "link" / ".", elsewhere / "inner"},
      {"own link/..", own / "link" / "..", elsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::TreeResult r = platform::CopyTree(source() / "sub", c.to, true);
    const bool wrote = !platform::WriteFileAtomic(c.to / "w.txt", "ours");
    const bool copied = !platform::CopyFileAtomic(source() / "sub" / "a.txt", c.to / "c.txt");
    EXPECT_EQ(wrote, !c.lands.empty());
    EXPECT_EQ(copied, !c.lands.empty());
    if (c.lands.empty()) {
      EXPECT_EQ(r.status, platform::TreeStatus::Refused);
    } else {
      EXPECT_TRUE(r);
      EXPECT_EQ(ReadBytes(c.lands / "deeper" / "a.txt"), "ours");
    }
    EXPECT_EQ(VictimChanges(), "");
  }
}

// A link that was at a sub-folder's name before the copy began is no
// folder to copy into, even in a folder of ours; a link at a file's name
// is replaced, not written through.
TEST_F(Planting, ALinkAlreadyThereIsNoFolderToCopyInto) {
  const fs::path to = tmp.path() / "to";
  fs::create_directories(to);
  fs::create_directory_symlink(victim(), to / "sub");
  fs::create_directories(source() / "x");
  WriteBytes(source() / "x" / "b.txt", "ours");
  fs::create_directories(to / "x");
  fs::create_symlink(victim() / "a.txt", to / "x" / "b.txt");
  const platform::TreeResult r = platform::CopyTree(source(), to, true);
  EXPECT_EQ(r.status, platform::TreeStatus::Ok);
  EXPECT_EQ(r.failures, 1u);
  EXPECT_TRUE(fs::is_symlink(to / "sub"));
  EXPECT_FALSE(fs::is_symlink(to / "x" / "b.txt"));
  EXPECT_EQ(ReadBytes(to / "x" / "b.txt"), "ours");
  EXPECT_EQ(VictimChanges(), "");
}

}  // namespace
