#include "SysFormKilled.h"

#include "platform/fs/datalock.h"
#include "support/OtherUser.h"

// How a restore that waits for a start is decided, and what the user is
// told, where the user may not change everything in the data's folders
// (played where permission bits hold), and with the taxpayer manager about.
namespace {

using namespace levyra_test;

constexpr const char* kUndone = "上次的数据恢复没有完成，系统使用恢复前的数据，请重新恢复。";
constexpr const char* kDone = "上次的数据恢复已经完成，系统使用恢复后的数据。";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  return lines;
}

class SysFormSettle : public SysFormKilled {
 protected:
  // A restore of the taxpayer's folder swapped in and waiting for a start.
  void TaxpayerRestoreWaits() {
    ASSERT_TRUE(platform::StageFolderCopy(Taxpayer(), Taxpayer()));
    ASSERT_FALSE(platform::SwapInStagedFolder(Taxpayer(), {}, true));
    ASSERT_TRUE(RestoreWaits());
  }
};

// A whole restore completed while a folder of the old data cannot be
// deleted (one the user may not change): the restore says where it stays,
// later starts say nothing of an incomplete restore, and the next whole
// restore of the same backup succeeds.
TEST_F(SysFormSettle, AnOldFolderThatCannotBeDeletedNeitherSpoilsLaterStartsNorBlocksTheNextRestore) {
  const fs::path archive = BackupThenChange();
  ASSERT_FALSE(archive.empty());
  const fs::path locked = root_ / "mine" / "locked";
  fs::create_directories(locked);
  WriteBytes(locked / "kept.txt", "mine");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const levyra_test::TempDir out;
  const TChildRun run = RunInChild(
      [&] {
        if (!ObeyPermissionBits()) return 2;
        std::string told;
        for (int i = 0; i < 2; ++i) {
          for (const std::string& line : Restore(archive, true)) told += line + "\n";
          std::string reason, notice;
          if (!tax::EnsureDataRoot(DataTemplate(), root_, &reason, &notice)) told += reason + "\n";
          told += "start:" + notice + tax::SettleRestore(root_) + "\n";
        }
        WriteBytes(out.path() / "told", told);
        return 0;
      },
      kChildBound);
  const fs::path left = tmp_.path() / "TaxReport.swap-left";
  fs::permissions(left / "mine" / "locked", fs::perms::owner_all);
  ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
  const std::vector<std::string> told = Lines(ReadBytes(out.path() / "told"));
  // both starts said nothing
  ASSERT_EQ(std::count(told.begin(), told.end(), "start:"), 2) << ::testing::PrintToString(told);
  const auto first = std::find(told.begin(), told.end(), "start:");
  const std::vector<std::string> restore(told.begin(), first), again(first + 1, told.end());
  EXPECT_TRUE(Contains(restore, "数据恢复成功！")) << ::testing::PrintToString(restore);
  EXPECT_TRUE(Contains(restore, "恢复前的数据留在" + left.string() + "，可以手工删除。"));
  EXPECT_TRUE(Contains(again, "数据恢复成功！")) << ::testing::PrintToString(again);
  EXPECT_EQ(again.back(), "start:");
  EXPECT_EQ(ReadBytes(left / "mine" / "locked" / "kept.txt"), "mine");
  EXPECT_FALSE(fs::exists(root_ / "mine"));
  EXPECT_FALSE(RestoreWaits());
  EXPECT_TRUE(Starts());
}

// A waiting restore the program cannot start on, with the program's own
// folder (carried into the restored data) not writable: the folders come
// back all the same, what stays behind is named, and the start runs on the
// old data.
TEST_F(SysFormSettle, AWaitingRestoreIsUndoneEvenWhenTheProgramFolderCannotBeCarriedBack) {
  const fs::path archive = BackupThenChange();
  ASSERT_FALSE(archive.empty());
  const levyra_test::TempDir keep;
  const fs::path extracted = keep.path() / "extracted";
  ASSERT_TRUE(platform::UnzipTo(archive, extracted));
  fs::remove_all(extracted / kFirst / "state" / "Task.ZUBO");
  fs::remove_all(extracted / platform::kProgramDataName);
  tax::FreeGlobal();
  const TRootState before = State();
  fs::create_directories(root_ / platform::kProgramDataName);
  WriteBytes(root_ / platform::kProgramDataName / "mine.txt", "the program's");
  {
    // the restore that left it waiting held the data root's lock
    platform::DataRootLock restoring(root_);
    ASSERT_TRUE(restoring.Take(platform::DataRootLock::Kind::Alone));
  }
  ASSERT_TRUE(platform::StageFolderCopy(extracted, root_));
  ASSERT_FALSE(platform::SwapInStagedFolder(root_, {platform::kProgramDataName}, true));
  ASSERT_TRUE(RestoreWaits());
  fs::permissions(root_ / platform::kProgramDataName, fs::perms::owner_read | fs::perms::owner_exec);
  const TChildRun run = RunInChild(
      [&] {
        if (!ObeyPermissionBits()) return 2;
        std::string reason, notice;
        if (!tax::EnsureDataRoot(DataTemplate(), root_, &reason, &notice)) return 3;
        bool startable = false;
        const std::string settled = tax::SettleRestore(root_, &startable);
        WriteBytes(keep.path() / "told", notice + "\n" + settled + "\n" + (startable ? "starts" : "stops") + "\n");
        return 0;
      },
      kChildBound);
  const fs::path left = tmp_.path() / "TaxReport.swap-left";
  std::error_code ec;
  fs::permissions(left / platform::kProgramDataName, fs::perms::owner_all, ec);
  fs::permissions(root_ / platform::kProgramDataName, fs::perms::owner_all, ec);
  ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
  EXPECT_EQ(Lines(ReadBytes(keep.path() / "told")),
            (std::vector<std::string>{"",
                                      std::string(kUndone) + "程序数据目录无法移回，仍在" +
                                          (left / platform::kProgramDataName).string() + "。",
                                      "starts"}));
  EXPECT_EQ(ReadBytes(left / platform::kProgramDataName / "mine.txt"), "the program's");
  EXPECT_FALSE(RestoreWaits());
  EXPECT_EQ(State(), before);
  EXPECT_TRUE(Starts());
  EXPECT_EQ(State(), before);
}

// The taxpayer manager does not start while a restore waits for Tax's
// start to decide it, and says why; while it runs, a start does not decide
// a waiting restore (the program does not start then), nor does the window
// begin one. So nothing the manager writes lies in data a decision drops.
TEST_F(SysFormSettle, TheTaxpayerManagerAndARestoreNeverMeet) {
  tax::FreeGlobal();
  TaxpayerRestoreWaits();
  {
    platform::DataRootLock lock(root_);
    EXPECT_EQ(tax::ManagerStartOn(levyra_test::DataTemplate(), root_, lock).Text,
              "上次的数据恢复尚未确定（恢复前的数据在" + platform::KeptOldFolder(Taxpayer()).string() +
                  "），请先启动系统，由它确定后再打开纳税人管理。");
    EXPECT_FALSE(lock.Held());
  }
  EXPECT_EQ(tax::SettleRestore(root_), kDone);

  platform::DataRootLock manager(root_);
  ASSERT_EQ(tax::ManagerStartOn(levyra_test::DataTemplate(), root_, manager).Text, "");
  ASSERT_TRUE(manager.Held());
  TaxpayerRestoreWaits();
  bool startable = true;
  EXPECT_EQ(tax::SettleRestore(root_, &startable),
            "上次的数据恢复尚未确定：纳税人管理程序正在使用数据，请关闭纳税人管理程序后重新启动系统。");
  EXPECT_FALSE(startable);
  EXPECT_TRUE(RestoreWaits());
  manager.Release();
  EXPECT_EQ(tax::SettleRestore(root_, &startable), kDone);
  EXPECT_TRUE(startable);

  ASSERT_TRUE(tax::RebuildGlobal());
  ASSERT_EQ(tax::ManagerStartOn(levyra_test::DataTemplate(), root_, manager).Text, "");
  WriteBytes(tmp_.path() / "some.zip", "an archive");
  const std::vector<std::string> beside = NamesIn(tmp_.path());
  EXPECT_EQ(Restore(tmp_.path() / "some.zip", true),
            std::vector<std::string>{"纳税人管理程序正在使用数据，请关闭纳税人管理程序后再恢复数据。"});
  EXPECT_EQ(NamesIn(tmp_.path()), beside);
}

// A restore while another waits is refused at once, before anything is
// extracted, naming the waiting one; whole or the taxpayer's folder.
TEST_F(SysFormSettle, ARestoreWhileAnotherWaitsIsRefusedAtOnce) {
  const fs::path archive = Backup();
  ASSERT_FALSE(archive.empty());
  tax::FreeGlobal();
  TaxpayerRestoreWaits();
  const std::vector<std::string> beside = NamesIn(tmp_.path()), inRoot = NamesIn(root_);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "taxpayer");
    EXPECT_EQ(Restore(archive, whole), std::vector<std::string>{tax::WaitingRestoreRefusal(Taxpayer())});
    EXPECT_FALSE(extractLeft_);
    EXPECT_EQ(NamesIn(tmp_.path()), beside);
    EXPECT_EQ(NamesIn(root_), inRoot);
    EXPECT_TRUE(RestoreWaits());
  }
  EXPECT_EQ(tax::WaitingRestoreRefusal(Taxpayer()),
            "上次的数据恢复尚未确定（恢复前的数据在" + platform::KeptOldFolder(Taxpayer()).string() +
                "），请重新启动系统后再恢复数据。");
}

}  // namespace
