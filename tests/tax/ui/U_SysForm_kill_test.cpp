#include "tax/ui/U_SysForm.h"

#include "platform/codec/qtext.h"
#include "platform/db/database.h"
#include "platform/fs/changes.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "platform/process/process.h"
#include "platform/zip/archive.h"
#include "rtl/exceptions.h"
#include "tax/core/RestoreSettle.h"
#include "tax/core/U_AppPubFunc.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_LoadProgress.h"

#include <QPlainTextEdit>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <utility>

#include "SysFormFixture.h"
#include "support/BoxCloser.h"
#include "support/ChildRun.h"
#include "support/CrashPoints.h"
#include "support/DataTemplate.h"
#include "support/Files.h"
#include "support/TaxStartUp.h"
#include "support/TempDir.h"

// A restore or a backup killed at every change it makes, and the start
// after it: the program starts on the old data or on the restored data,
// whole, never on neither. Kept apart from the window's other tests: these
// run a child per change point and take the longest.
namespace {

namespace fs = std::filesystem;
using levyra_test::Contains;
using levyra_test::Differences;
using levyra_test::FirstValue;
using levyra_test::NamesIn;
using levyra_test::ReadBytes;
using levyra_test::Snapshot;
using levyra_test::Stored;
using levyra_test::WriteBytes;

class SysForm : public levyra_test::SysFormFixture {};

// The data root as the program finds it: its files but the databases,
// the tables' indexes (rebuilt whenever stale) and what the program keeps
// for itself, and a mark of each database (the rows added after the
// backup).
struct TRootState {
  std::map<std::string, std::string> files;
  std::string marks;
  bool operator==(const TRootState&) const = default;
};

class SysFormKilled : public SysForm {
 protected:
  TRootState State() const {
    TRootState state;
    for (auto& [name, bytes] : Snapshot(root_))
      if (name.rfind("program/", 0) != 0 && name.find("DB/") == std::string::npos &&
          !name.ends_with(".lvx"))
        state.files[name] = bytes;
    state.marks = FirstValue(root_ / "system", "select count(*) from B_USER where C_DLBS = 'after'") + "/" +
                  FirstValue(Taxpayer() / "state", "select count(*) from B_NET_DECLARE where C_SZId = 'after'");
    return state;
  }
  // The program's start (the data root settled, a waiting restore decided,
  // the global object started and the administrator logged in) in a child.
  bool Starts() const { return levyra_test::TaxStarts(levyra_test::DataTemplate(), root_); }
  bool RestoreWaits() const { return platform::OldFolderWaits(root_) || platform::OldFolderWaits(Taxpayer()); }
  // The start on what a kill left: the data root settled, a waiting
  // restore decided (that part of the start in a child) and the temporary
  // leftovers removed every time, the rest of the start once for each
  // different data root this leaves (most leave the same old or new one,
  // and that part is costly). Nothing of the restore is left in the
  // program's temporary folder.
  void StartsAfterAKill() {
    std::string reason;
    ASSERT_TRUE(tax::EnsureDataRoot(levyra_test::DataTemplate(), root_, &reason)) << reason;
    if (RestoreWaits()) {
      ++decided_;
      const levyra_test::TChildRun run = levyra_test::RunInChild(
          [this] { return tax::SettleRestore(root_).empty() ? 1 : 0; }, levyra_test::kChildBound);
      ASSERT_TRUE(run.finished && run.exitCode == 0);
      EXPECT_FALSE(RestoreWaits());
    }
    EXPECT_EQ(tax::SettleRestore(root_), "");
    std::string all;
    for (const auto& [name, bytes] : Snapshot(root_)) all += name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
    if (started_.insert(std::hash<std::string>()(all)).second) {
      ASSERT_TRUE(Starts());
    }
    const fs::path temp = root_ / "program" / "temp";
    EXPECT_EQ(fs::exists(temp) ? NamesIn(temp) : std::vector<std::string>{}, std::vector<std::string>{});
  }

  // What a backup of the data root made now holds, with the template of
  // new taxpayers and the print templates left out (no part of a start:
  // the restore makes fewer changes, each a kill point); then changes after
  // the backup. The window works in the program's folder of the data root
  // from here on, as the program's does: what a killed restore leaves there
  // is the start's to remove.
  fs::path BackupThenChange() {
    programDir_ = root_ / "program";
    fs::remove_all(root_ / "base" / "state" / "Task.ZUBO");
    fs::remove_all(root_ / "base" / "state" / "CONFIG");
    fs::remove_all(Taxpayer() / "state" / "CONFIG" / "XML_REPORT");
    const fs::path archive = Backup();
    EXPECT_FALSE(archive.empty());
    WriteBytes(root_ / "system" / "after.txt", "after the backup");
    WriteBytes(Taxpayer() / "state" / "after.txt", "after the backup");
    tax::G_SysDBBase->ExecSQL("insert into B_USER (C_DLBS) values ('after')");
    tax::G_DBBase->ExecSQL("insert into B_NET_DECLARE (C_SZId) values ('after')");
    return archive;
  }
  // The data root as the kills find it, nothing beside it but what was.
  void RootAsItWas(const levyra_test::KeptFolder& pristine, const std::vector<std::string>& beside) {
    pristine.Restore();
    for (const std::string& name : NamesIn(tmp_.path()))
      if (std::find(beside.begin(), beside.end(), name) == beside.end()) fs::remove_all(tmp_.path() / name);
  }

  enum class TFirstStart { Works, FailsOnce, CannotStart };

  // A restore through the window, killed at every change. With FailsOnce
  // the window's first start on the restored data fails (a start after it
  // would work) and the restore undoes itself; with CannotStart the
  // extracted set loses the taxpayer's task once every check of it has
  // passed (a fault no check sees), and no start on the restored data works.
  void KilledRestore(bool whole, TFirstStart first = TFirstStart::Works) {
    const fs::path archive = BackupThenChange();
    ASSERT_FALSE(archive.empty());
    const levyra_test::TempDir keep;
    const levyra_test::KeptFolder pristine(root_, keep.path() / "root");
    const fs::path said = keep.path() / "said", refused = keep.path() / "refused";
    const std::vector<std::string> beside = NamesIn(tmp_.path());
    auto prepare = [&] {
      RootAsItWas(pristine, beside);
      fs::remove(said);
      fs::remove(refused);
    };
    // the window as the user fills it in, made here: each child clicks
    auto w = Window(2);
    w->edtDirectory->setText(platform::toQ(Stored(archive)));
    (whole ? w->rbAll : w->rbcur)->setChecked(true);
    QObject::connect(w->mmoInfo, &QPlainTextEdit::textChanged, [&w, &said, &refused] {
      if (Contains(w->InfoLines(), "数据恢复成功！")) WriteBytes(said, "");
      if (Contains(w->InfoLines(), "原有数据已还原") && w->InfoLines().back() == "请与Brellix联系")
        WriteBytes(refused, "");
    });
    if (first == TFirstStart::CannotStart) {
      // asked before the copy of the checked set
      w->RoomOnDisk = [&w, room = w->RoomOnDisk](const std::string& folder) {
        fs::remove_all(platform::ResolveStoredPath(w->ExtractDir()) / kFirst / "state" / "Task.ZUBO");
        return room(folder);
      };
    }
    auto attempt = [&] { w->btnStart->click(); };
    prepare();
    ASSERT_TRUE(Starts());
    const TRootState before = State();
    EXPECT_EQ(before.marks, "1/1");
    TRootState restored = before;
    if (first != TFirstStart::CannotStart) {
      prepare();
      ASSERT_TRUE(levyra_test::RunInChild([&] { return attempt(), 0; }, levyra_test::kChildBound).finished);
      ASSERT_TRUE(fs::exists(said));
      ASSERT_TRUE(Starts());
      restored = State();
      ASSERT_NE(restored.files, before.files);
      EXPECT_EQ(restored.marks, whole ? "0/0" : "1/0");
    }
    if (first == TFirstStart::FailsOnce) {
      // each child starts from the parent's count
      w->RebuildSystem = [rebuild = w->RebuildSystem, first = true]() mutable {
        const bool started = rebuild();
        return !std::exchange(first, false) && started;
      };
    }

    decided_ = 0;
    const int64_t points = levyra_test::EveryCrashPoint(prepare, attempt, [&](int64_t, bool killed) {
      ASSERT_NO_FATAL_FAILURE(StartsAfterAKill());
      const TRootState now = State();
      EXPECT_TRUE(now == before || now == restored)
          << ::testing::PrintToString(Differences(now.files, restored.files)) << " differ from the restored data, "
          << Differences(now.files, before.files).size() << " from the old, marks " << now.marks;
      if (fs::exists(said)) {
        EXPECT_EQ(now, restored);
      }
      if (!killed) {
        EXPECT_EQ(now, first == TFirstStart::Works ? restored : before);
        EXPECT_EQ(fs::exists(first == TFirstStart::Works ? said : refused), true);
      }
      EXPECT_EQ(NamesIn(tmp_.path()), beside);
    });
    EXPECT_GT(points, 20);
    // the kills between the swap and the window's decision left it to the start
    EXPECT_GT(decided_, 0);
    std::cout << (whole ? "whole restore" : "taxpayer restore") << ": " << points << " crash points, " << decided_
              << " left to the start\n";
  }

  std::set<size_t> started_;
  int decided_ = 0;
};

// A restore through the window, of the whole data root or of the
// taxpayer's folder, killed at any change: the program starts on what is
// left, and finds the data as it was or as restored, whole, nothing left
// beside it or in its temporary folder; once the window said the restore
// succeeded, the restored data.
TEST_F(SysFormKilled, AWholeRestoreKilledAnywhereStartsOnTheOldDataOrTheRestoredData) { KilledRestore(true); }

TEST_F(SysFormKilled, ATaxpayerRestoreKilledAnywhereStartsOnTheOldDataOrTheRestoredData) { KilledRestore(false); }

// The same when the window's start on the restored data fails once:
// killed anywhere, before or while the old data comes back, the program
// starts on the old data or on the restored data, whole; run to its end,
// on the old.
TEST_F(SysFormKilled, AnUndoneRestoreKilledAnywhereStartsOnTheOldDataOrTheRestoredData) {
  KilledRestore(true, TFirstStart::FailsOnce);
}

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
          if (tax::EnsureDataRoot(levyra_test::DataTemplate(), root_)) WriteBytes(notice, tax::SettleRestore(root_));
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
