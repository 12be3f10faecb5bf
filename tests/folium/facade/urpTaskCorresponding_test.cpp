// The correspondence between two versions of the sample task, the update
// script it writes, and the facade's data upgrade from the backup folder:
// the normal path, an interrupted upgrade taken up again, the leftover of a
// completed one, and a failed table copy that must not stamp the new version.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "TaskVersions.h"
#include "folium/db/file_io.h"
#include "folium/kit/uResProgress.h"
#include "folium/facade/uOutCell.h"
#include "folium/facade/uReportComponents.h"
#include "folium/facade/urpTaskCorresponding.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_data.h"
#include "folium/script/uScriptMgr.h"
#include "platform/fs/path.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "support/CrashPoints.h"
#include "support/ErrorOf.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace folium {
namespace {

namespace fs = std::filesystem;
using levyra_test::ErrorOf;
using levyra_test::ReadBytes;
using levyra_test::WriteBytes;

using levyra_test::Stored;

std::string MajorVersionOf(const fs::path& dir) {
  std::string guid, major, minor, caption;
  return TTask::ReadTaskHeader(Stored(dir), guid, major, minor, caption) ? major : "<none>";
}

TEST(TaskCorrespondingTest, CouplesJoinReportsOfMatchingTypes) {
  TTaskCorresponding corr;
  EXPECT_EQ(ErrorOf([&] { corr.AddCouple("A", "A", false, "planar", "basic"); }), "两报表类型不匹配！");
  EXPECT_EQ(ErrorOf([&] { corr.AddCouple("A", "A", false, "xxb", "basic"); }), "两报表类型不匹配！");
  // An info table may feed a basic report.
  TReportCouple* couple = corr.AddCouple("XXB", "INFO", true, "basic", "xxb");
  ASSERT_NE(couple, nullptr);
  // A second source joins the couple; a repeated one does not.
  EXPECT_EQ(corr.AddCouple("OLD", "INFO", false, "basic", "basic"), nullptr);
  EXPECT_EQ(corr.AddCouple("OLD", "INFO", false, "basic", "basic"), nullptr);
  ASSERT_EQ(couple->Sources.size(), 2u);
  EXPECT_TRUE(couple->Sources[0]->Absolute);
  EXPECT_FALSE(couple->Sources[1]->Absolute);
  // System fields go to the first source only, by the destination's type.
  std::string fields;
  for (const TCellCouple& c : couple->Sources[0]->CellCouples) fields += c.DstField + "=" + c.SrcField + ",";
  EXPECT_EQ(fields, "BTYPE=BTYPE,OPTION=OPTION,SHTAG=SHTAG,");
  EXPECT_TRUE(couple->Sources[1]->CellCouples.empty());

  corr.AddCouple("L", "L", false, "planar", "planar");
  corr.AddCouple("X", "X", false, "xxb", "xxb");
  EXPECT_NE(corr.GetCouple(1)->Sources[0]->FindCellCouple("ISHJ"), nullptr);
  EXPECT_NE(corr.GetCouple(2)->Sources[0]->FindCellCouple("USERNAME"), nullptr);
  EXPECT_EQ(corr.GetCouple(3), nullptr);
}

// Version 1 in the backup folder with its data, version 2 installed in the
// task folder. Unit TAXUSER has every report; unit TAXUSER@@2 has no ZZSXGM.
class UpgradeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallScripting(); }
  void SetUp() override {
    levyra_test::WriteVersion1(dir());
    {
      TFoliumTask t;
      ASSERT_TRUE(t.OpenTask(folder(), TFoliumTask::omAll, true)) << GetFoliumLastError();
      bbq_ = t.GetCurBbq();
      TFoliumInfos saved;
      const TFoliumInfo zz{"ZZSXGM", bbq_, 1, 1};
      ASSERT_TRUE(t.SelectReportUser(zz, true));
      ASSERT_TRUE(t.SetCellValue(zz, "C5", -1, "1000"));
      ASSERT_TRUE(t.SetCellValue(zz, "D5", -1, "2000"));
      ASSERT_TRUE(t.SetCellValue(zz, "D7", -1, "700"));
      ASSERT_TRUE(t.SaveReport(zz, saved, false));
      const TFoliumInfo qj{"QJFYMXB", bbq_, 1, 1};
      ASSERT_TRUE(t.SelectReportUser(qj, true));
      ASSERT_TRUE(t.SetCellValue(qj, "A4", 0, "0101"));
      ASSERT_TRUE(t.SetCellValue(qj, "C4", 0, "100.5"));
      ASSERT_TRUE(t.SetCellValue(qj, "E4", 0, "note"));
      ASSERT_TRUE(t.SaveReport(qj, saved, false));
      const TFoliumInfo second{"SWDJB", bbq_, 2, 1};
      ASSERT_TRUE(t.SelectReportUser(second, true));
      ASSERT_TRUE(t.SetCellValue(second, "B1", -1, "second"));
      ASSERT_TRUE(t.SaveReport(second, saved, false));
      ASSERT_TRUE(t.DeleteReportData("ZZSXGM", {"ZZSXGM", bbq_, 2, 1}));
    }
    levyra_test::WriteVersion1(backup());
    levyra_test::WriteVersion2(dir());
  }
  void TearDown() override {
    task_.reset();
    SetTaskCalcHooks({});
    GetFoliumLastError();
  }
  fs::path dir() const { return tmp_.path() / "task"; }
  fs::path backup() const { return dir() / "_backup" / "task"; }
  std::string folder() const { return Stored(dir()); }
  // Opens the definitions, upgrades when needed, opens the data: the
  // application's order.
  bool OpenAndUpgrade() {
    task_ = std::make_unique<TFoliumTask>();
    if (!task_->OpenTask(folder(), TFoliumTask::omDefinitions, true)) return false;
    // Not silent: the progress shows the upgrade and is gone afterwards.
    const bool upgraded = task_->NeedUpgradeData() && task_->UpgradeData(false);
    EXPECT_EQ(task_->Progress()->ShowCount(), 0);
    return task_->OpenTask(folder(), TFoliumTask::omData, true) && upgraded;
  }
  std::string Value(const char* report, const char* cell, int32_t row = -1, int32_t group = 1) {
    TFoliumCellValues values;
    const int32_t n = task_->GetCellValues({report, bbq_, group, 1}, cell, row, values);
    return n == 1 ? values[0] : "<" + std::to_string(n) + ">";
  }
  double Number(const char* report, const char* cell, int32_t row = -1) {
    return rtl::StrToFloatDef(Value(report, cell, row), -1);
  }
  bool HasRecord(const char* report, const char* unit) {
    return SeekUnitRecord(task_->Task().FindReportProxy(report, true)->GetDataset(), bbq_, unit, "0");
  }

  levyra_test::TempDir tmp_;
  std::unique_ptr<TFoliumTask> task_;
  std::string bbq_;
};

TEST_F(UpgradeTest, NeedsAnUpgradeOnlyForAnotherVersionOfTheSameTask) {
  task_ = std::make_unique<TFoliumTask>();
  ASSERT_TRUE(task_->OpenTask(folder(), TFoliumTask::omDefinitions, true));
  EXPECT_EQ(task_->GetBackupDir(), folder() + "\\_backup\\task");
  EXPECT_EQ(task_->GetBackupTaskFile(), folder() + "\\_backup\\task\\Task.TSK");
  EXPECT_TRUE(task_->NeedUpgradeData());
  levyra_test::Patch(backup() / "Task.TSK", "majorVersion=1", "majorVersion=2");
  EXPECT_FALSE(task_->NeedUpgradeData()) << "same major version";
  levyra_test::Patch(backup() / "Task.TSK", "majorVersion=2\r\n", "majorVersion=3\r\n");
  levyra_test::Patch(backup() / "Task.TSK", "guid={6F1C2A94", "guid={00000000");
  EXPECT_FALSE(task_->NeedUpgradeData()) << "another task";
  fs::remove_all(backup());
  EXPECT_FALSE(task_->NeedUpgradeData()) << "no backup";
  EXPECT_FALSE(task_->UpgradeData(true));
}

TEST_F(UpgradeTest, TheOldVersionsDataMovesIntoTheNewOne) {
  ASSERT_TRUE(OpenAndUpgrade());
  EXPECT_FALSE(task_->NeedUpgradeData()) << "the backup carries the new version";
  EXPECT_EQ(MajorVersionOf(backup()), "2");
  EXPECT_TRUE(fs::exists(backup() / "data" / "main" / "ZZSXGM.dbf")) << "the old data is kept";
  EXPECT_FALSE(fs::exists(backup() / "upgrade.pending"));

  // Changed reports are copied cell by cell: a removed cell takes nothing, a
  // cell turned into text takes the number's text, a cell turned into a
  // number takes nothing from text.
  EXPECT_EQ(Number("ZZSXGM", "C5"), 1000);
  EXPECT_EQ(rtl::StrToFloatDef(rtl::Trim(Value("ZZSXGM", "D5")), -1), 2000);
  EXPECT_EQ(Value("ZZSXGM", "D7"), "<0>");
  EXPECT_EQ(Value("QJFYMXB", "A4", 0), "0101");
  EXPECT_EQ(Number("QJFYMXB", "C4", 0), 100.5);
  EXPECT_EQ(Value("QJFYMXB", "E4", 0), "");
  // The info table is taken over whole, the renamed report not at all.
  EXPECT_NE(task_->FindUser("TAXUSER@@2"), nullptr);
  EXPECT_NE(Value("SWDJBX", "B1", -1, 2), "second");
  // A unit without a record in the old report gets none in the new one.
  EXPECT_TRUE(HasRecord("ZZSXGM", "TAXUSER"));
  EXPECT_FALSE(HasRecord("ZZSXGM", "TAXUSER@@2"));

  const std::string script = ReadBytes(dir() / "_Resource" / "updatescript" / "1-2.script");
  EXPECT_EQ(script.substr(0, script.find("<script>")),
            "<head>\r\n"
            "ID={C2CB1038-D0D2-403C-A3D1-56035189F979}\r\n"
            "src.guid={6F1C2A94-3B7E-4D58-9A21-5E0C8B47D3F6}\r\n"
            "src.majorVersion=1\r\n"
            "src.caption=示例申报任务\r\n"
            "dst.guid={6F1C2A94-3B7E-4D58-9A21-5E0C8B47D3F6}\r\n"
            "dst.majorVersion=2\r\n"
            "dst.caption=示例申报任务\r\n"
            "needconvert=false\r\n"
            "autoconvert=false\r\n"
            "</head>\r\n");
  for (const char* part : {"<script>\r\n<dst name=XXB type=xxb>\r\n<src name=XXB absolute=true>\r\n</src>\r\n</dst>\r\n",
                           "<dst name=ZZSXGM type=basic>\r\n<src name=ZZSXGM>\r\nBTYPE\tBTYPE\r\nOPTION\tOPTION\r\n"
                           "SHTAG\tSHTAG\r\n",
                           "\r\nC5\tC5\r\n", "\r\nD5\tD5\r\n", "<dst name=QJFYMXB type=planar>\r\n", "\r\nISHJ\tISHJ\r\n",
                           "\r\nA4\tA4\r\n",
                           "</script>\r\n<bbq copytype=0>\r\n</bbq>\r\n<user copytype=0>\r\n</user>\r\n"})
    EXPECT_NE(script.find(part), std::string::npos) << part;
  for (const char* absent : {"\r\nD7\t", "\r\nE4\t", "SWDJB"}) EXPECT_EQ(script.find(absent), std::string::npos) << absent;
}

TEST_F(UpgradeTest, AnInterruptedUpgradeIsTakenUpFromTheBackupsData) {
  // The earlier attempt moved the data out and stopped: the backup holds the
  // only copy, the task folder a partial result.
  fs::rename(dir() / "data", backup() / "data");
  WriteBytes(backup() / "upgrade.pending", "");
  fs::create_directories(dir() / "data" / "main");
  WriteBytes(dir() / "data" / "main" / "partial.txt", "x");

  ASSERT_TRUE(OpenAndUpgrade());
  EXPECT_EQ(Number("ZZSXGM", "C5"), 1000);
  EXPECT_FALSE(fs::exists(dir() / "data" / "main" / "partial.txt"));
  EXPECT_FALSE(fs::exists(backup() / "upgrade.pending"));
}

TEST_F(UpgradeTest, TheLeftoverOfACompletedUpgradeGivesWayToTheCurrentData) {
  fs::create_directories(backup() / "data" / "main");
  WriteBytes(backup() / "data" / "main" / "stale.txt", "x");

  ASSERT_TRUE(OpenAndUpgrade());
  EXPECT_EQ(Number("ZZSXGM", "C5"), 1000);
  EXPECT_FALSE(fs::exists(backup() / "data" / "main" / "stale.txt"));
}

TEST_F(UpgradeTest, AFailedTableCopyLeavesTheBackupAtTheOldVersion) {
  fs::rename(dir() / "data", backup() / "data");
  // The info table's copy cannot be written beside its target.
  fs::create_directories(dir() / "data" / "main" / "XXB.dbf.part");
  task_ = std::make_unique<TFoliumTask>();
  ASSERT_TRUE(task_->OpenTask(folder(), TFoliumTask::omDefinitions, true));
  auto oldTask = std::make_unique<TTask>(), newTask = std::make_unique<TTask>();
  oldTask->LoadFromDir(Stored(backup()), nullptr, true, true);
  newTask->LoadFromDir(folder(), nullptr, true, true);
  EXPECT_FALSE(task_->CopyDataByScript(*oldTask, *newTask, folder() + "\\1-2.script"));
  EXPECT_TRUE(fs::exists(dir() / "1-2.script")) << "the script is written first";
  EXPECT_EQ(MajorVersionOf(backup()), "1");
  EXPECT_TRUE(task_->NeedUpgradeData());
}

// The upgrade killed at any change, or with each change failing once: the
// next start takes it up again and ends with the old version's data in the
// new version and the backup at the new version, whole and without its
// mark; and, after a kill, what is saved then survives the next version's
// upgrade.
TEST_F(UpgradeTest, AnUpgradeCutAnywhereEndsWholeAndLosesNothingLater) {
  const levyra_test::KeptFolder pristine(dir(), tmp_.path() / "pristine");
  auto prepare = [&] {
    task_.reset();
    pristine.Restore();
  };
  // A start: the upgrade when one is due, then the data.
  auto start = [&] {
    task_ = std::make_unique<TFoliumTask>();
    if (!task_->OpenTask(folder(), TFoliumTask::omDefinitions, true)) return false;
    if (task_->NeedUpgradeData() && !task_->UpgradeData(true)) return false;
    return task_->OpenTask(folder(), TFoliumTask::omData, true);
  };
  auto attempt = [&] {
    try {
      start();
    } catch (...) {
    }
    task_.reset();
  };
  bool later = true;
  auto check = [&](int64_t, bool) {
    ASSERT_TRUE(start()) << GetFoliumLastError();
    EXPECT_EQ(Number("ZZSXGM", "C5"), 1000);
    EXPECT_EQ(Value("QJFYMXB", "A4", 0), "0101");
    EXPECT_EQ(Number("QJFYMXB", "C4", 0), 100.5);
    EXPECT_NE(task_->FindUser("TAXUSER@@2"), nullptr);
    EXPECT_EQ(MajorVersionOf(backup()), "2");
    EXPECT_FALSE(fs::exists(backup() / "upgrade.pending"));
    EXPECT_TRUE(fs::exists(backup() / "data" / "main" / "ZZSXGM.dbf")) << "the old data is kept";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir() / "_backup"), fs::directory_iterator()), 1)
        << "nothing left beside the backup";
    if (!later) return;
    const TFoliumInfo zz{"ZZSXGM", bbq_, 1, 1};
    TFoliumInfos saved;
    ASSERT_TRUE(task_->SelectReportUser(zz, true));
    ASSERT_TRUE(task_->SetCellValue(zz, "C5", -1, "5555"));
    ASSERT_TRUE(task_->SaveReport(zz, saved, false));
    task_.reset();
    levyra_test::Patch(dir() / "Task.TSK", "majorVersion=2", "majorVersion=3");
    ASSERT_TRUE(start()) << GetFoliumLastError();
    EXPECT_EQ(Number("ZZSXGM", "C5"), 5555) << "entered after the upgrade";
    EXPECT_EQ(MajorVersionOf(backup()), "3");
  };
  const int64_t points = levyra_test::EveryCrashPoint(prepare, attempt, check);
  std::cout << "data upgrade: " << points << " crash points\n";
  later = false;
  levyra_test::EveryFailure(prepare, attempt, check);
}

TEST_F(UpgradeTest, ATableCopiedCellByCellAnywhereIsNotTakenOverWhole) {
  fs::rename(dir() / "data", backup() / "data");
  auto oldTask = std::make_unique<TTask>(), newTask = std::make_unique<TTask>();
  oldTask->LoadFromDir(Stored(backup()), nullptr, true, true);
  newTask->LoadFromDir(folder(), nullptr, true, true);
  TTaskCorresponding corr;
  corr.SetTasks(oldTask->GetITask(), newTask->GetITask());
  corr.AddCouple("XXB", "XXB", true, "xxb", "xxb");
  corr.AddCouple("ZZSXGM", "ZZSXGM", true, "basic", "basic");
  corr.AddCouple("ZZSXGM", "SWDJBX", false, "basic", "basic");
  ASSERT_TRUE(CopyWholeTables(*oldTask->GetITask(), *newTask->GetITask(), corr, nullptr));
  const fs::path from = backup() / "data" / "main", to = dir() / "data" / "main";
  EXPECT_EQ(ReadBytes(to / "XXB.dbf"), ReadBytes(from / "XXB.dbf"));
  EXPECT_NE(ReadBytes(to / "ZZSXGM.dbf"), ReadBytes(from / "ZZSXGM.dbf"));
}

TEST_F(UpgradeTest, ValidationStopsAtTheFirstProblem) {
  auto oldTask = std::make_unique<TTask>(), newTask = std::make_unique<TTask>();
  oldTask->LoadFromDir(Stored(backup()), nullptr, false, true);
  newTask->LoadFromDir(folder(), nullptr, false, true);

  TTaskCorresponding none;
  EXPECT_EQ(ErrorOf([&] { none.Validate(); }), "源报表任务或者目的报表任务对象不存在");
  none.SetTasks(oldTask->GetITask(), newTask->GetITask());
  EXPECT_EQ(ErrorOf([&] { none.Validate(); }), "至少需要建立一个表的对应关系！");
  none.AddCouple("ZZSXGM", "ZZSXGM", false, "basic", "basic");
  EXPECT_EQ(ErrorOf([&] { none.Validate(); }), "必须建立信息表的对应关系！");

  struct {
    const char* DstField;
    const char* SrcField;
    const char* Error;
  } cases[] = {
      {"C5", "C99", "源报表【ZZSXGM】的表元（C99）不存在！"},
      {"C5", "A5", "源报表【ZZSXGM】的表元（A5）不是一个数据表元！"},
      {"D7", "D7", "(no error)"},  // the destination cell is gone: the couple is dropped
  };
  for (const auto& c : cases) {
    TTaskCorresponding corr;
    corr.SetTasks(oldTask->GetITask(), newTask->GetITask());
    corr.AutoBuild();
    TReportSource& source = *corr.FindCouple("ZZSXGM")->Sources[0];
    source.AddCellCouple(c.DstField, c.SrcField);
    EXPECT_EQ(ErrorOf([&] { corr.Validate(); }), c.Error) << c.DstField;
    if (std::string(c.Error) == "(no error)") {
      EXPECT_EQ(source.FindCellCouple(c.DstField), nullptr);
    }
  }
}

}  // namespace
}  // namespace folium
