#pragma once
// The restore window's kill tests share this fixture: a data root started
// once, then a restore or a backup killed at every change it makes and the
// program started on what is left.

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

namespace levyra_test {

namespace fs = std::filesystem;

// The data root as the program finds it: its files but the databases,
// the tables' indexes (rebuilt whenever stale) and what the program keeps
// for itself, and a mark of each database (the rows added after the
// backup).
struct TRootState {
  std::map<std::string, std::string> files;
  std::string marks;
  bool operator==(const TRootState&) const = default;
};

class SysFormKilled : public SysFormFixture {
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
  // and that part is costly; a table's index tells no root from another:
  // it holds its table's times and inode, which every copy renews, and is
  // rebuilt whenever stale). Nothing of the restore is left in the
  // program's temporary folder.
  void StartsAfterAKill() {
    const tax::TDataRootStart prepared = tax::TaxStartOn(levyra_test::DataTemplate(), root_);
    ASSERT_TRUE(prepared.Ready()) << prepared.Text;
    if (RestoreWaits()) {
      ++decided_;
      const levyra_test::TChildRun run = levyra_test::RunInChild(
          [this] { return tax::SettleRestore(root_).empty() ? 1 : 0; }, levyra_test::kChildBound);
      ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
      EXPECT_FALSE(RestoreWaits());
    }
    EXPECT_EQ(tax::SettleRestore(root_), "");
    std::string all;
    for (const auto& [name, bytes] : Snapshot(root_))
      all += name + '\0' + (name.ends_with(".lvx") ? std::string() : std::to_string(bytes.size()) + '\0' + bytes);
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
      const levyra_test::TChildRun run = levyra_test::RunInChild([&] { return attempt(), 0; }, levyra_test::kChildBound);
      ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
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

}  // namespace levyra_test
