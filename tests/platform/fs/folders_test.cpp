#include "platform/fs/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ChildRun.h"
#include "support/Env.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A path is followed through every link on it as the kernel would, the last
// one too where what it names is not made yet; a loop of links ends.
TEST(FollowLinks, EveryLinkOnTheWayIsFollowed) {
  const levyra_test::TempDir tmp;
  const fs::path t = fs::canonical(tmp.path());
  fs::create_directories(t / "real" / "deep");
  fs::create_symlink(t / "real", t / "abs");
  fs::create_symlink("real/deep", t / "rel");
  fs::create_symlink("rel", t / "chain");
  fs::create_symlink("missing/TaxReport", t / "dangling");
  fs::create_symlink("loop2", t / "loop1");
  fs::create_symlink("loop1", t / "loop2");
  const struct {
    const char* path;
    fs::path followed;
  } cases[] = {
      {"real/deep", t / "real" / "deep"},
      {"abs", t / "real"},
      {"abs/", t / "real"},
      {"chain", t / "real" / "deep"},
      {"chain/TaxReport", t / "real" / "deep" / "TaxReport"},
      // ".." after a link leaves the folder the link leads to
      {"chain/..", t / "real"},
      {"dangling", t / "missing" / "TaxReport"},
      {"./abs/./deep", t / "real" / "deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::FollowLinks(t / c.path), c.followed);
  }
  EXPECT_EQ(platform::FollowLinks(t / "loop1").parent_path(), t);
}

// A program's data root is taken once, through the user's link: what the
// setting says later, or where the link leads later, changes nothing for
// it. Played in a child, which keeps what it took to itself.
TEST(FollowLinks, AProgramTakesItsDataRootOnce) {
  const levyra_test::TempDir tmp;
  const fs::path t = fs::canonical(tmp.path());
  fs::create_directories(t / "real");
  fs::create_directories(t / "other");
  fs::create_symlink(t / "real", t / "link");
  const levyra_test::EnvGuard data("LEVYRA_DATA", (t / "link").string());
  EXPECT_EQ(platform::DataRoot(), t / "link");
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (platform::FollowDataRoot() != t / "real") return 1;
        fs::remove(t / "link");
        fs::create_symlink(t / "other", t / "link");
        ::setenv("LEVYRA_DATA", (t / "other").c_str(), 1);
        if (platform::DataRoot() != t / "real") return 2;
        return platform::ProgramDataFolder() == t / "real" / platform::kProgramDataName ? 0 : 3;
      },
      levyra_test::kChildBound);
  EXPECT_TRUE(run.finished && run.exitCode == 0) << run.exitCode;
}

}  // namespace
