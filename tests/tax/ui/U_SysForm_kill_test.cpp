#include "SysFormKilled.h"

// A whole restore killed at every change it makes, and the start after it:
// the program starts on the old data or on the restored data, whole,
// never on neither. Each share of these tests is a binary of its own:
// every one runs a child per change point.
namespace {

using namespace levyra_test;

// A restore through the window, of the whole data root or of the
// taxpayer's folder, killed at any change: the program starts on what is
// left, and finds the data as it was or as restored, whole, nothing left
// beside it or in its temporary folder; once the window said the restore
// succeeded, the restored data.
TEST_F(SysFormKilled, AWholeRestoreKilledAnywhereStartsOnTheOldDataOrTheRestoredData) { KilledRestore(true); }

// A restore whose changes fail one at a time, of the whole data root or of
// one taxpayer's folder: the next start finds the old data or the restored
// data, whole, and starts; a restore that answered true left the restored
// data.
TEST(SysFormCrash, ARestoreWithAFailingChangeLeavesTheOldDataOrTheRestoredData) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "TaxReport", extracted = tmp.path() / "extract";
  const std::string taxpayer = "110101000000001";
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole root" : "one taxpayer");
    std::map<std::string, std::string> before, restored;
    bool done = false;
    auto prepare = [&] {
      fs::remove_all(tmp.path());
      fs::create_directories(tmp.path());
      ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root));
      fs::create_directories(root / taxpayer);
      WriteBytes(root / taxpayer / "mine.txt", "old");
      fs::copy(root, extracted, fs::copy_options::recursive);
      WriteBytes(extracted / taxpayer / "mine.txt", "new");
      WriteBytes(extracted / "system" / "more.txt", "restored");
      before = Snapshot(root);
      restored = whole ? Snapshot(extracted) : before;
      restored[taxpayer + "/mine.txt"] = "new";
    };
    auto attempt = [&] {
      done = whole ? tax::ReplaceFolderWith(Stored(extracted), Stored(root))
                   : tax::ReplaceFolderWith(Stored(extracted / taxpayer), Stored(root / taxpayer));
    };
    auto check = [&](int64_t, bool hit) {
      std::string reason, notice;
      ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root, &reason, &notice)) << reason;
      const auto now = Snapshot(root);
      EXPECT_TRUE(now == before || now == restored) << Differences(now, before).size();
      if (done || !hit) {
        EXPECT_EQ(now, restored);
      }
      EXPECT_EQ(NamesIn(tmp.path()), (std::vector<std::string>{"TaxReport", "extract"}));
      EXPECT_TRUE(fs::is_directory(root / taxpayer));
    };
    levyra_test::EveryFailure(prepare, attempt, check);
  }
}

}  // namespace
