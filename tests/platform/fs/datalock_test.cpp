#include "platform/fs/datalock.h"

#include "support/Env.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Programs that keep the data open share the lock; what replaces the data
// holds it alone; another data root's lock is another lock; and the file
// goes with the last holder.
TEST(DataRootLock, SharedHoldersKeepOutOneAloneAndTheLastRemovesTheFile) {
  const levyra_test::TempDir tmp;
  const levyra_test::EnvGuard run("XDG_RUNTIME_DIR", (tmp.path() / "run").string());
  const fs::path root = tmp.path() / "TaxReport";
  using Kind = platform::DataRootLock::Kind;
  platform::DataRootLock a(root), b(root), alone(root), elsewhere(tmp.path() / "Other");
  ASSERT_TRUE(a.Take(Kind::Shared));
  ASSERT_TRUE(b.Take(Kind::Shared));
  EXPECT_FALSE(alone.Take(Kind::Alone));
  EXPECT_TRUE(elsewhere.Take(Kind::Alone));
  a.Release();
  EXPECT_FALSE(alone.Take(Kind::Alone));
  b.Release();
  // the same folder named another way is the same lock
  ASSERT_TRUE(alone.Take(Kind::Alone));
  platform::DataRootLock same(tmp.path() / "." / "TaxReport/");
  EXPECT_FALSE(same.Take(Kind::Shared));
  alone.Release();
  elsewhere.Release();
  EXPECT_TRUE(same.Take(Kind::Shared));
  same.Release();
  EXPECT_TRUE(fs::is_empty(tmp.path() / "run" / "levyra"));
}

}  // namespace
