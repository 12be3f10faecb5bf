// Extractions beside and into folders another local user may write, while
// that user races them: a link put at the name of a file the extraction
// replaces and taken away again, and the user's own folders renamed into
// the names the extraction works under. In a sticky folder and in a
// world-writable folder of that user's, in every round the user's file is
// there afterwards, old or new, and no folder of theirs loses anything.

#include "platform/fs/tree.h"
#include "platform/zip/archive.h"

#include "support/DeadPid.h"
#include "support/Files.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using levyra_test::ReadBytes;
using levyra_test::WriteBytes;

namespace {

constexpr const char* kOld = "the user's own";
constexpr const char* kNew = "from the archive";
constexpr int kRounds = 2000;
constexpr auto kBound = std::chrono::seconds(60);

struct Case {
  const char* name;
  bool othersFolder;
};
constexpr Case kCases[] = {{"sticky folder", false}, {"another user's folder", true}};

class ExtractionRace : public ::testing::Test {
 protected:
  // An archive of a.xml and b.xml, both new to the target.
  fs::path Archive() {
    const fs::path in = tmp.path() / "in", archive = tmp.path() / "new.zip";
    fs::create_directories(in);
    WriteBytes(in / "a.xml", kNew);
    WriteBytes(in / "b.xml", kNew);
    EXPECT_TRUE(platform::ZipFolder(archive, in));
    return archive;
  }

  // A folder both users may write, fresh; false when it cannot be had.
  bool Shared(const Case& c) {
    fs::remove_all(shared());
    fs::create_directories(shared());
    if (levyra_test::ShareFolder(shared(), c.othersFolder)) return true;
    std::cout << c.name << ": skipped, only root can give a folder to another user\n";
    return false;
  }

  fs::path shared() const { return tmp.path() / "shared"; }

  levyra_test::TempDir tmp;
};

// The name of the file put back beside its own, from what the extraction
// said, or "".
std::string PutBackAs(const std::string& reason, const std::string& name) {
  const std::string said = name + " put back as ";
  const size_t at = reason.find(said);
  if (at == std::string::npos) return {};
  const size_t from = at + said.size();
  return reason.substr(from, reason.find(';', from) - from);
}

// Whether `file` is a plain file of this user's holding one of `bytes`.
bool OursHolding(const fs::path& file, const std::vector<std::string>& bytes) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  const std::string now = ReadBytes(file);
  for (const std::string& b : bytes)
    if (now == b) return true;
  return false;
}

// The other user puts a link at the name of the user's file and takes it
// away, so the new file may find its name taken when it moves in and the
// old one when it goes back: every file set aside comes back, at its name
// or beside it, said where.
TEST_F(ExtractionRace, EverySetAsideFileComesBack) {
  const fs::path archive = Archive(), victim = tmp.path() / "victim.txt";
  WriteBytes(victim, "the victim's");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!Shared(c)) continue;
    const int dir = ::open(shared().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // Only its own link goes, never the user's file: a look before the
    // removal cannot promise that, as the name may change between them, so
    // the link is taken away only where the kernel keeps the user's file
    // from that user (a sticky folder, a user other than this one). Elsewhere
    // the user's next write replaces it.
    const bool takesAway = !c.othersFolder && levyra_test::CanPlayOtherUser();
    levyra_test::Racer other(true, [&](long) {
      ::symlinkat(victim.c_str(), dir, "a.xml");
      ::sched_yield();
      if (takesAway) ::unlinkat(dir, "a.xml", 0);
    });
    ::close(dir);
    int failed = 0, beside = 0;
    const auto bound = std::chrono::steady_clock::now() + kBound;
    for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < bound; ++round) {
      // the other user's link holds the name for as long as that user is
      // kept from running: tried for as long as the test may take
      const auto placing = std::chrono::steady_clock::now() + kBound;
      while (!OursHolding(shared() / "a.xml", {kOld}) && std::chrono::steady_clock::now() < placing) {
        platform::WriteFileAtomic(shared() / "a.xml", kOld);
        ::sched_yield();
      }
      ASSERT_TRUE(OursHolding(shared() / "a.xml", {kOld}));
      std::string reason;
      const bool ok = platform::UnzipTo(archive, shared(), &reason);
      failed += !ok;
      const std::string asName = PutBackAs(reason, "a.xml");
      if (asName.empty()) {
        ASSERT_TRUE(OursHolding(shared() / "a.xml", {ok ? kNew : kOld})) << "round " << round << ": " << reason;
      } else {
        ++beside;
        ASSERT_TRUE(OursHolding(shared() / asName, {kOld})) << "round " << round << ": " << reason;
        fs::remove(shared() / asName);
      }
      ASSERT_EQ(ReadBytes(victim), "the victim's");
      for (const auto& e : fs::directory_iterator(tmp.path()))
        ASSERT_NE(e.path().filename().string().rfind(".levyra-unzip", 0), 0u) << "left: " << e.path();
    }
    EXPECT_TRUE(other.Running()) << "the other user raced the whole time";
    std::cout << c.name << ": " << failed << " extractions failed, " << beside << " put a file back beside its name\n";
  }
}

// The other user renames a folder of the user's, in a folder of that
// user's that the extraction goes into, to the name of a file of the
// archive and back again: whether the extraction lands or is refused, the
// folder is never set aside or replaced, and keeps its file.
TEST_F(ExtractionRace, AFolderRenamedToAFilesNameIsNeverTaken) {
  if (!levyra_test::CanPlayOtherUser()) GTEST_SKIP() << "only root can play another user";
  const fs::path archive = Archive(), witness = tmp.path() / "witness";
  // only where that user may rename what is ours
  ASSERT_TRUE(Shared(kCases[1]));
  fs::create_directories(shared() / "mine");
  WriteBytes(shared() / "mine" / "mine.txt", "mine");
  // a second name of the file: it is there while the link count is 2
  fs::create_hard_link(shared() / "mine" / "mine.txt", witness);
  const int dir = ::open(shared().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  levyra_test::Racer other(true, [&](long) {
    ::renameat(dir, "mine", dir, "a.xml");
    ::sched_yield();
    ::renameat(dir, "a.xml", dir, "mine");
    // away from the name for a while too: some extractions find it free
    ::usleep(200);
  });
  ::close(dir);
  int landed = 0, rounds = 0;
  const auto bound = std::chrono::steady_clock::now() + kBound / 2;
  for (; rounds < kRounds && std::chrono::steady_clock::now() < bound; ++rounds) {
    std::string reason;
    landed += platform::UnzipTo(archive, shared(), &reason);
    struct stat st {};
    ASSERT_EQ(::stat(witness.c_str(), &st), 0);
    ASSERT_EQ(st.st_nlink, 2u) << "round " << rounds << ": the user's folder lost its file; " << reason;
    // a file placed at the name: gone again, so the folder may take it (never the folder: no unlink takes one)
    ::unlink((shared() / "a.xml").c_str());
  }
  EXPECT_TRUE(other.Running()) << "the other user raced the whole time";
  std::cout << landed << " of " << rounds << " extractions landed\n";
}

// The other user renames a folder of the user's into the names the
// extraction works under (and a stale one's), and makes folders at names
// it might take: the extraction removes nothing but what it made, whether
// it lands or fails.
TEST_F(ExtractionRace, OnlyFoldersItMadeGo) {
  if (!levyra_test::CanPlayOtherUser()) GTEST_SKIP() << "only root can play another user";
  const fs::path good = Archive(), bad = tmp.path() / "bad.zip";
  fs::create_directories(tmp.path() / "badin" / "lnk");
  WriteBytes(tmp.path() / "badin" / "lnk" / "x", "x");
  ASSERT_TRUE(platform::ZipFolder(bad, tmp.path() / "badin"));
  const std::string stale = ".levyra-unzip" + std::to_string(levyra_test::DeadPid()) + "-aaaaaa";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!Shared(c)) continue;
    const fs::path target = shared() / "target", mine = shared() / "mine", witness = tmp.path() / "witness";
    fs::create_directories(target);
    WriteBytes(target / "a.xml", kOld);
    // a link in the target fails the bad archive once it is out
    fs::create_directory_symlink(tmp.path(), target / "lnk");
    fs::create_directories(mine);
    WriteBytes(mine / "mine.txt", "mine");
    fs::remove(witness);
    // a second name of the file: it is there while the link count is 2
    fs::create_hard_link(mine / "mine.txt", witness);
    const int dir = ::open(shared().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    std::string place = "mine";
    std::vector<std::string> seen;
    levyra_test::Racer other(true, [&](long n) {
      if (place != stale && ::renameat(dir, place.c_str(), dir, stale.c_str()) == 0) place = stale;
      const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
      while (const dirent* e = d ? ::readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name.rfind(".levyra-unzip", 0) != 0 || name == stale || name == place) continue;
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        ::mkdirat(dir, (name + "o").c_str(), 0777);
        const std::string away = ".moved-" + std::to_string(n);
        if (::renameat(dir, name.c_str(), dir, away.c_str()) == 0 &&
            ::renameat(dir, place.c_str(), dir, name.c_str()) == 0)
          place = name;
      }
      if (d) ::closedir(d);
      else if (fd >= 0) ::close(fd);
    });
    ::close(dir);
    int landed = 0;
    const auto bound = std::chrono::steady_clock::now() + kBound;
    for (int round = 0; round < kRounds / 4 && std::chrono::steady_clock::now() < bound; ++round) {
      std::string reason;
      const bool ok = platform::UnzipTo(round % 2 ? bad : good, target, &reason);
      landed += ok;
      struct stat st {};
      ASSERT_EQ(::stat(witness.c_str(), &st), 0);
      ASSERT_EQ(st.st_nlink, 2u) << "round " << round << ": the user's folder lost its file; " << reason;
      ASSERT_TRUE(OursHolding(target / "a.xml", {kOld, kNew})) << "round " << round << ": " << reason;
    }
    EXPECT_TRUE(other.Running()) << "the other user raced the whole time";
    std::cout << c.name << ": " << landed << " extractions landed\n";
  }
}

// Two extractions of one archive into one folder, side by side, and one
// of them killed at a moment that differs each round: every name of the
// user's holds a file of theirs throughout, the old one or the new one,
// never nothing.
TEST_F(ExtractionRace, TwoExtractionsOneKilledLeaveEveryNameWhole) {
  const fs::path in = tmp.path() / "in", archive = tmp.path() / "many.zip", target = shared() / "target";
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) names.push_back("f" + std::to_string(i) + ".xml");
  names.push_back("sub/g.xml");
  for (const std::string& name : names) {
    fs::create_directories((in / name).parent_path());
    WriteBytes(in / name, kNew + name);
  }
  ASSERT_TRUE(platform::ZipFolder(archive, in));
  ASSERT_TRUE(Shared(kCases[0]));
  std::mt19937 random(7);
  int rounds = 0, landed = 0;
  const auto bound = std::chrono::steady_clock::now() + kBound / 2;
  for (; rounds < 150 && std::chrono::steady_clock::now() < bound; ++rounds) {
    const std::string old = "old " + std::to_string(rounds) + " ";
    for (const std::string& name : names) {
      fs::create_directories((target / name).parent_path());
      WriteBytes(target / name, old + name);
    }
    // over and over until it is killed, so the kill finds it anywhere
    std::optional<levyra_test::Racer> killed(std::in_place, false, [&](long) { platform::UnzipTo(archive, target); });
    bool ok = false;
    std::thread beside([&] { ok = platform::UnzipTo(archive, target); });
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    killed.reset();
    beside.join();
    landed += ok;
    for (const std::string& name : names)
      ASSERT_TRUE(OursHolding(target / name, {old + name, kNew + name})) << "round " << rounds << ": " << name;
  }
  std::cout << rounds << " rounds, " << landed << " extractions beside the killed one landed\n";
}

}  // namespace
