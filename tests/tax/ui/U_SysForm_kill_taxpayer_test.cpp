#include "SysFormKilled.h"

// A restore of the taxpayer's folder, and a backup, killed at every change
// they make, and the start after it: the program starts on its data,
// whole, never on neither.
namespace {

using namespace levyra_test;

// A restore of the taxpayer's folder through the window, killed at any
// change: the program starts on the old data or the restored data, whole.
TEST_F(SysFormKilled, ATaxpayerRestoreKilledAnywhereStartsOnTheOldDataOrTheRestoredData) { KilledRestore(false); }

// A backup through the window killed at any change: the program starts on
// its data as it was, and the restore window proposes no backup or a whole
// one, which gives the data back.
TEST_F(SysFormKilled, ABackupKilledAnywhereIsNeverProposedUnlessWhole) {
  const fs::path folder = tmp_.path() / "prog" / "Backup", out = tmp_.path() / "out";
  ASSERT_TRUE(Starts());
  const TRootState before = State();
  std::map<std::string, std::string> backedUp;
  auto prepare = [&] {
    fs::remove_all(folder);
    fs::remove_all(out);
    backedUp.clear();
    for (auto& [name, bytes] : Snapshot(root_))
      if (name.rfind("program/", 0) != 0) backedUp[name] = bytes;
  };
  auto attempt = [&] { Window(1)->btnStart->click(); };
  const int64_t points = levyra_test::EveryCrashPoint(prepare, attempt, [&](int64_t, bool killed) {
    ASSERT_TRUE(Starts());
    EXPECT_EQ(State(), before);
    const fs::path proposed = platform::fromQ(Window(2)->edtDirectory->text());
    if (!killed) {
      EXPECT_NE(proposed, folder);
    }
    // nothing but the whole backup shows in the folder
    for (const std::string& name : fs::exists(folder) ? NamesIn(folder) : std::vector<std::string>{})
      if (name[0] != '.') {
        EXPECT_EQ(folder / name, proposed);
      }
    if (proposed == folder) return;
    EXPECT_EQ(proposed.parent_path(), folder);
    ASSERT_TRUE(platform::UnzipTo(proposed, out));
    EXPECT_EQ(Snapshot(out), backedUp);
  });
  EXPECT_GE(points, 3);
  std::cout << "backup: " << points << " crash points\n";
}

// A backup whose changes fail one at a time leaves nothing behind, or a
// whole backup that the restore window proposes and that restores the data.
TEST(SysFormCrash, ABackupWithAFailingChangeLeavesAWholeOneOrNothing) {
  const levyra_test::TempDir tmp;
  const fs::path source = tmp.path() / "root", folder = tmp.path() / "Backup";
  fs::create_directories(source / "system" / "DB");
  WriteBytes(source / "system" / "DB" / "Tax.db", std::string(70000, 'd'));
  WriteBytes(source / "a.ini", "[a]\r\n");
  levyra_test::BoxCloser boxes;
  std::string archive;
  auto prepare = [&] {
    fs::remove_all(folder);
    fs::remove_all(tmp.path() / "out");
  };
  auto attempt = [&] {
    archive = tax::BackupFolderTo(Stored(source), Stored(folder), Stored(tmp.path() / "ziptemp"));
  };
  levyra_test::EveryFailure(prepare, attempt, [&](int64_t, bool) {
    const std::string proposed = tax::FindLatestBackup(Stored(folder));
    if (archive.empty()) {
      EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
    } else {
      EXPECT_EQ(Stored(folder / proposed), archive);
      ASSERT_TRUE(platform::UnzipTo(folder / proposed, tmp.path() / "out"));
      EXPECT_EQ(Snapshot(tmp.path() / "out"), Snapshot(source));
    }
  });
}

}  // namespace
