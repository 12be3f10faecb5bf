#include "SysFormKilled.h"

// A restore the program cannot start on, and the start that decides it,
// each killed at every change: the program starts on the old data.
namespace {

using namespace levyra_test;

// A restore of data the program cannot start on (the taxpayer's task
// missing past every check), killed at any change, whole or the taxpayer's
// folder: the next start tries the restored data when the window had not
// decided, puts the old data back, and the program starts on it with its
// users; run to its end, the window puts it back itself.
TEST_F(SysFormKilled, ARestoreTheProgramCannotStartOnKilledAnywhereStartsOnTheOldData) {
  KilledRestore(true, TFirstStart::CannotStart);
}

TEST_F(SysFormKilled, ATaxpayerRestoreTheProgramCannotStartOnKilledAnywhereStartsOnTheOldData) {
  KilledRestore(false, TFirstStart::CannotStart);
}

// The start that decides a waiting restore, killed at any change: the
// restored data the program cannot start on gives way to the old data, one
// it starts on stays, and the program starts on that with its users; run
// to its end, the start says which in its own words.
TEST_F(SysFormKilled, AStartDecidingARestoreKilledAnywhereKeepsOldOrNewDataWhole) {
  for (const bool restoredStarts : {false, true}) {
    SCOPED_TRACE(restoredStarts ? "the restored data starts" : "the restored data cannot start");
    fs::remove_all(tmp_.path() / "bk");
    const fs::path archive = BackupThenChange();
    ASSERT_FALSE(archive.empty());
    const levyra_test::TempDir keep;
    const fs::path extracted = keep.path() / "extracted", notice = keep.path() / "notice";
    ASSERT_TRUE(platform::UnzipTo(archive, extracted));
    // the taxpayer's task missing: the program cannot start on it
    if (!restoredStarts) fs::remove_all(extracted / kFirst / "state" / "Task.ZUBO");
    const levyra_test::KeptFolder pristine(root_, keep.path() / "root");
    const std::vector<std::string> beside = NamesIn(tmp_.path());
    // the restore swapped in, the old data waiting beside it, and killed
    // before it knew
    auto prepare = [&] {
      RootAsItWas(pristine, beside);
      fs::remove(notice);
      ASSERT_TRUE(platform::StageFolderCopy(extracted, root_));
      ASSERT_FALSE(platform::SwapInStagedFolder(root_, {platform::kProgramDataName}, true));
    };
    prepare();
    ASSERT_TRUE(RestoreWaits());
    RootAsItWas(pristine, beside);
    ASSERT_TRUE(Starts());
    const TRootState before = State();
    prepare();
    ASSERT_TRUE(Starts());
    const TRootState after = State();
    EXPECT_EQ(after == before, !restoredStarts);
    const int64_t points = levyra_test::EveryCrashPoint(
        prepare,
        [&] {
          if (tax::TaxStartOn(levyra_test::DataTemplate(), root_).Ready())
            WriteBytes(notice, tax::SettleRestore(root_));
        },
        [&](int64_t, bool killed) {
          ASSERT_NO_FATAL_FAILURE(StartsAfterAKill());
          EXPECT_EQ(State(), after);
          if (!killed) {
            EXPECT_EQ(ReadBytes(notice), restoredStarts ? "上次的数据恢复已经完成，系统使用恢复后的数据。"
                                                         : "上次的数据恢复没有完成，系统使用恢复前的数据，请重新恢复。");
          }
          EXPECT_EQ(NamesIn(tmp_.path()), beside);
        });
    EXPECT_GT(points, 2);
    std::cout << "a start deciding a restore: " << points << " crash points\n";
    RootAsItWas(pristine, beside);
    tax::RebuildGlobal();
  }
}

}  // namespace
