#include "platform/fs/tree.h"
#include "platform/fs/walk.h"

#include "support/DeepTree.h"
#include "support/Files.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"
#include "support/TheirFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using levyra_test::ReadBytes;
using levyra_test::TempDir;
using levyra_test::WriteBytes;
using platform::TreeStatus;

namespace {

// How many levels of folders "d", one inside the other, lie below `top`.
std::size_t ChainLevels(const fs::path& top) {
  std::size_t levels = 0;
  platform::UniqueFd at(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  while (at) {
    at.reset(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (at) ++levels;
  }
  return levels;
}

std::size_t EntriesBelow(const fs::path& top) {
  std::size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) ++n;
  return n;
}

// A repeated copy into the user's own target, where a shared folder of it
// holds a folder another user made at the name of a private sub-folder of
// the source, just below the top or further down than the levels a copy
// holds open: nothing goes into theirs, the rest is copied, and the copy
// says what it left out.
TEST(Copy, GoesIntoNoFolderOfAnotherUsersAtAnyLevel) {
  if (!levyra_test::CanPlayOtherUser()) GTEST_SKIP() << "only root can give a folder to another user";
  for (const int depth : {0, 12}) {
    SCOPED_TRACE(depth);
    const TempDir tmp;
    fs::path way;
    for (int i = 0; i < depth; ++i) way /= "l" + std::to_string(i);
    const fs::path src = tmp.path() / "src", to = tmp.path() / "copy";
    fs::create_directories(src / way / "shared");
    WriteBytes(src / way / "kept.txt", "first");
    const platform::TreeResult first = platform::CopyTree(src, to, true);
    ASSERT_TRUE(first && first.failures == 0) << first.reason;

    const fs::path mine = levyra_test::LayTheirFolderAtAPrivateOne(src, to, way);
    ASSERT_FALSE(mine.empty());
    WriteBytes(src / way / "kept.txt", "second");
    const platform::TreeResult r = platform::CopyTree(src, to, true);
    EXPECT_EQ(r.status, TreeStatus::Ok);
    EXPECT_EQ(r.failures, 1u);
    EXPECT_EQ(r.reason, "folder of another user: " + mine.native());
    EXPECT_TRUE(fs::is_empty(to / mine));
    EXPECT_FALSE(levyra_test::OtherUserReads(to, mine / "secret.txt"));
    EXPECT_EQ(ReadBytes(to / way / "kept.txt"), "second");
  }
}

// A copy stops at its bounds: no folder deeper than the depth, no entry
// past the count; what it left out is counted and the first of it named.
// The source is a chain a/b/c/d, each folder holding a file.
TEST(Copy, StopsAtItsBounds) {
  const TempDir tmp;
  const fs::path src = tmp.path() / "src";
  fs::path level = src;
  for (const char* name : {"a", "b", "c", "d"}) {
    level /= name;
    fs::create_directories(level);
    WriteBytes(level / "f", name);
  }
  struct Case {
    platform::CopyBounds bounds;
    std::size_t copied;  // entries
    int failures;        // -1: one or more, as the order of the names falls
    const char* reason;  // how it starts
  } cases[] = {
      {{4, 8}, 8, 0, ""},  // as deep and as many as the source: whole
      {{2, 100}, 4, 1, "deeper than a copy goes: a/b/c"},
      {{0, 100}, 0, 1, "deeper than a copy goes: a"},
      {{100, 5}, 5, -1, "more entries than a copy takes: a/"},
      {{100, 0}, 0, 1, "more entries than a copy takes: a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bounds.depth) + " levels, " + std::to_string(c.bounds.entries) + " entries");
    const fs::path to = tmp.path() / "copy";
    fs::remove_all(to);
    fs::create_directories(to);
    platform::UniqueFd from, into;
    ASSERT_FALSE(platform::OpenFolder(src, false, from));
    ASSERT_FALSE(platform::OpenFolder(to, false, into));
    platform::TreeResult r;
    platform::CopyFolderAt(from.get(), into.get(), true, r, c.bounds);
    EXPECT_EQ(r.status, TreeStatus::Ok);
    EXPECT_EQ(EntriesBelow(to), c.copied);
    EXPECT_TRUE(c.failures < 0 ? r.failures >= 1 : r.failures == static_cast<std::size_t>(c.failures)) << r.failures;
    EXPECT_EQ(r.reason.substr(0, std::string(c.reason).size()), c.reason);
  }
}

// A source another user keeps growing, folder below folder, past the depth
// a copy goes to: the copy ends all the same, at that depth, and says what
// it left out. (The grower stops of itself a thousand levels further, so
// that a copy without the bound ends as well and fails the test rather than
// filling the disk.)
TEST(Copy, ACopyOfASourceAnotherUserKeepsGrowingEnds) {
  if (!levyra_test::CanPlayOtherUser()) GTEST_SKIP() << "only root can play another user";
  const std::size_t depth = platform::CopyBounds().depth;
  const TempDir tmp;
  const fs::path src = tmp.path() / "src", copy = tmp.path() / "copy";
  const levyra_test::DeepCleanup cleanup({src, copy});
  fs::create_directories(src);
  ASSERT_TRUE(levyra_test::ShareFolder(src, true));
  const platform::UniqueFd top(::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(top);
  int deepest = -1;
  std::size_t grown = 0;
  levyra_test::Racer grower(true, [&](long) {
    if (deepest < 0) deepest = ::dup(top.get());
    if (grown == depth + 1000 || ::mkdirat(deepest, "d", 0755) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    const int next = ::openat(deepest, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return;
    ::close(deepest);
    deepest = next;
    // deeper than a copy goes: the test copies from now on
    if (++grown == depth + 1) ::close(::openat(top.get(), "deeper", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  });
  // a hang guard only
  for (int wait = 0; wait < 60'000 && grower.Running() && !fs::exists(src / "deeper"); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(fs::exists(src / "deeper")) << "the other user's tree did not grow";

  const platform::TreeResult r = platform::CopyTree(src, copy, true);
  EXPECT_EQ(r.status, TreeStatus::Ok);
  EXPECT_GE(r.failures, 1u);
  EXPECT_EQ(r.reason.substr(0, 24), "deeper than a copy goes:");
  EXPECT_EQ(ChainLevels(copy), depth);
}

// A file holds more than its size said when it was opened (the kernel's
// own files say 0): a copy takes no more than that size, leaves nothing, and
// says the file changed under it.
TEST(Copy, ACopyTakesNoMoreThanTheSizeTheFileHadWhenOpened) {
  const TempDir tmp;
  const fs::path from = "/proc/self/status";
  ASSERT_EQ(fs::file_size(from), 0u);
  EXPECT_EQ(platform::CopyFileAtomic(from, tmp.path() / "a"), platform::SourceChanged());
  EXPECT_EQ(platform::CopyToNewFile(from, tmp.path() / "b"), platform::SourceChanged());
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A file another user keeps writing to (growing it, and cutting it back
// now and then) while it is copied: every copy ends, and one that met a
// change says so, naming the file, and leaves none of it at the target.
TEST(Copy, ACopyOfAFileAnotherUserKeepsWritingToEnds) {
  if (!levyra_test::CanPlayOtherUser()) GTEST_SKIP() << "only root can play another user";
  const TempDir tmp;
  const fs::path src = tmp.path() / "src", file = src / "grow.log";
  fs::create_directories(src);
  ASSERT_TRUE(levyra_test::ShareFolder(src, true));
  const platform::UniqueFd top(::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(top);
  constexpr off_t kMiB = 1 << 20;
  int fd = -1;
  const std::string chunk(1 << 16, 'x');
  levyra_test::Racer writer(true, [&](long) {
    if (fd < 0) fd = ::openat(top.get(), "grow.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // the copies below stay small
    if (::write(fd, chunk.data(), chunk.size()) < 0 || ::lseek(fd, 0, SEEK_END) > 8 * kMiB) ::ftruncate(fd, kMiB);
  });
  for (int wait = 0; wait < 60'000 && writer.Running() && !(fs::exists(file) && fs::file_size(file) >= kMiB); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(fs::exists(file) && fs::file_size(file) >= kMiB) << "the other user's file did not grow";

  const fs::path copy = tmp.path() / "copy";
  struct Copier {
    const char* what;
    fs::path target;
    std::function<bool()> changed;  // whether it met a change (checked as it says so)
  } copiers[] = {
      {"CopyTree", copy / "grow.log",
       [&] {
         const platform::TreeResult r = platform::CopyTree(src, copy, true);
         EXPECT_EQ(r.status, TreeStatus::Ok);
         if (r.failures == 0) return false;
         EXPECT_EQ(r.reason, "file changed while copied: grow.log");
         return true;
       }},
      {"CopyFileAtomic", tmp.path() / "atomic.log",
       [&] {
         const std::error_code ec = platform::CopyFileAtomic(file, tmp.path() / "atomic.log");
         EXPECT_TRUE(!ec || ec == platform::SourceChanged()) << ec.message();
         return static_cast<bool>(ec);
       }},
      {"CopyToNewFile", tmp.path() / "new.log",
       [&] {
         const std::error_code ec = platform::CopyToNewFile(file, tmp.path() / "new.log");
         EXPECT_TRUE(!ec || ec == platform::SourceChanged()) << ec.message();
         return static_cast<bool>(ec);
       }},
  };
  for (const Copier& c : copiers) {
    SCOPED_TRACE(c.what);
    bool met = false;
    // a copy meets no change only when the writer did not run meanwhile
    for (int attempt = 0; attempt < 500 && !met && !::testing::Test::HasFailure(); ++attempt) {
      met = c.changed();
      if (met) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.target))) << "a copy that met a change left a part";
      }
      fs::remove(c.target);
    }
    EXPECT_TRUE(met) << "no copy said the file changed under it";
  }
  fs::remove_all(copy);
}

}  // namespace
