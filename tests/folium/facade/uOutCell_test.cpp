// Cells of other tasks: the sample task installed twice under different
// names, one reading the other's tables through TASK_CELL and TC; period
// conversion; the file copy of whole tables.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "TaskVersions.h"
#include "folium/base/regfunc.h"
#include "folium/calc/uRpCalcExp.h"
#include "folium/facade/uOutCell.h"
#include "folium/facade/uReportComponents.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTaskRegMgr.h"
#include "folium/script/uScriptMgr.h"
#include "platform/fs/path.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace folium {
namespace {

namespace fs = std::filesystem;
using levyra_test::Patch;
using levyra_test::ReadBytes;
using levyra_test::WriteBytes;

using levyra_test::Stored;

// Each row gives a period, a source type, a target type and the expected code. As the rows show, a
// month code 05 becomes quarter 02, and a type-4 code 11 becomes quarter 04. A non-numeric part
// stays as is, and target 0 keeps only the year. Short input is filled with '-' and long input is
// cut to eight characters. Target 10 yields an empty string.
TEST(ConvertBbqTest, PeriodCodesOfOneTypeBecomeCodesOfAnother) {
  struct {
    const char* Period;
    int32_t From, To;
    const char* Expected;
  } cases[] = {
      {"201305--", 1, 2, "201302--"},  // month to quarter
      {"201311--", 4, 2, "201304--"},  // half-month to quarter
      {"201303--", 2, 2, "201303--"},  // a quarter stays
      {"2013xx--", 1, 2, "2013xx--"},  // no number: unchanged
      {"201305--", 1, 0, "2013----"},
      {"2013", 1, 1, "2013----"},      // the fill stays
      {"2013051234", 1, 1, "201305--"},  // cut to eight characters
      {"201301", 1, 3, "201301--"},
      {"20130512", 8, 6, "20130512"},
      {"201305--", 1, 10, ""},
  };
  // The period and target type in the message identify the failing row.
  for (const auto& c : cases) EXPECT_EQ(ConvertBbq(c.Period, c.From, c.To), c.Expected) << c.Period << " " << c.To;
}

// The source has R.dbf and R.fpt but no R.cdx. Target files without a source stay as they were.
TEST(CopyTableFilesTest, CopiesTheFilesThatExistAndReportsFailures) {
  levyra_test::TempDir tmp;
  fs::create_directories(tmp.path() / "from");
  fs::create_directories(tmp.path() / "to");
  WriteBytes(tmp.path() / "from" / "R.dbf", "new dbf");
  WriteBytes(tmp.path() / "from" / "R.fpt", "new fpt");
  WriteBytes(tmp.path() / "to" / "R.dbf", "old dbf");
  WriteBytes(tmp.path() / "to" / "R.cdx", "old cdx");
  EXPECT_TRUE(CopyTableFiles(Stored(tmp.path() / "from" / "R"), Stored(tmp.path() / "to" / "R")));
  EXPECT_EQ(ReadBytes(tmp.path() / "to" / "R.dbf"), "new dbf");
  EXPECT_EQ(ReadBytes(tmp.path() / "to" / "R.cdx"), "old cdx") << "no source file: the target stays";
  EXPECT_EQ(ReadBytes(tmp.path() / "to" / "R.fpt"), "new fpt");
  // With a directory taking the name R.fpt.part in the target folder, the second copy must report
  // failure.
  fs::create_directories(tmp.path() / "to" / "R.fpt.part");
  EXPECT_FALSE(CopyTableFiles(Stored(tmp.path() / "from" / "R"), Stored(tmp.path() / "to" / "R")));
}

// Task "self" relates to task "other" under the alias QT; both are the
// sample, installed under different names.
class OutCellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Being static, the folder lives for the whole process. The variable points configuration
    // there before scripting is installed, once per suite.
    static const levyra_test::TempDir config;  // one per test process
    setenv("LEVYRA_CONFIG", config.path().c_str(), 1);
    InstallScripting();
  }
  void SetUp() override {
    // Every registered task list entry is removed, so registrations left by earlier tests cannot
    // be found.
    for (const auto& n : RegListKeyNames(HKEY_LOCAL_MACHINE, TaskListsKey))
      RegDelKey(HKEY_LOCAL_MACHINE, std::string(TaskListsKey) + "\\" + n);
    levyra_test::WriteVersion1(other());
    // The guid and name are rewritten so the two copies of the sample are distinct tasks. The
    // registry entry below then registers this copy by that guid, with its file and version 7.0.
    Patch(other() / "Task.TSK", "guid={6F1C2A94-3B7E-4D58-9A21-5E0C8B47D3F6}", "guid={" + std::string(kOtherGuid) + "}");
    Patch(other() / "Task.TSK", "name=SLRW", "name=OTHER");
    const std::string key = std::string(TaskListsKey) + "\\20260101000000000";
    RegWriteStr(HKEY_LOCAL_MACHINE, key, "Caption", "其他任务");
    RegWriteStr(HKEY_LOCAL_MACHINE, key, "FileName", Stored(other() / "Task.TSK"));
    RegWriteStr(HKEY_LOCAL_MACHINE, key, "Guid", "{" + std::string(kOtherGuid) + "}");
    RegWriteStr(HKEY_LOCAL_MACHINE, key, "MainVersion", "7");
    RegWriteStr(HKEY_LOCAL_MACHINE, key, "SecondVersion", "0");
    {
      // Scoped so t is destroyed before the calling task is written and opened.
      TFoliumTask t;
      ASSERT_TRUE(t.OpenTask(Stored(other()), TFoliumTask::omAll, true)) << GetFoliumLastError();
      bbq_ = t.GetCurBbq();
      TFoliumInfos saved;
      // zz and zz2 differ only in their third field. They hold 1000 and 5, which are read back
      // later with an empty unit and with "TAXUSER@@2".
      const TFoliumInfo zz{"ZZSXGM", bbq_, 1, 1}, zz2{"ZZSXGM", bbq_, 2, 1}, qj{"QJFYMXB", bbq_, 1, 1};
      ASSERT_TRUE(t.SelectReportUser(zz, true));
      ASSERT_TRUE(t.SetCellValue(zz, "C5", -1, "1000"));
      ASSERT_TRUE(t.SaveReport(zz, saved, false));
      ASSERT_TRUE(t.SelectReportUser(zz2, true));
      ASSERT_TRUE(t.SetCellValue(zz2, "C5", -1, "5"));
      ASSERT_TRUE(t.SaveReport(zz2, saved, false));
      ASSERT_TRUE(t.SelectReportUser(qj, true));
      ASSERT_TRUE(t.SetCellValue(qj, "A4", 0, "0101"));
      ASSERT_TRUE(t.SetCellValue(qj, "C4", 0, "100.5"));
      ASSERT_TRUE(t.SetCellValue(qj, "A4", 1, "0204"));
      ASSERT_TRUE(t.SetCellValue(qj, "C4", 1, "20"));
      // The report is calculated before saving so the stored HJH row holds 100.5 + 20 = 120.5.
      t.Task().FindReportProxy("QJFYMXB", true)->CalcReport();
      ASSERT_TRUE(t.SaveReport(qj, saved, false));
    }
    levyra_test::WriteVersion1(self());
    // The related task is asked for by another major version: the one
    // installed serves.
    Patch(self() / "Task.TSK", "<relationTask>\r\n",
          "<relationTask>\r\nguid={" + std::string(kOtherGuid) + "};alias=QT;majorVersion=1;caption=其他任务;bbqtype=1\r\n");
    task_ = std::make_unique<TFoliumTask>();
    ASSERT_TRUE(task_->OpenTask(Stored(self()), TFoliumTask::omAll, true)) << GetFoliumLastError();
    // Both copies must share the current period, or reads with an empty or bbq_ period would not
    // match.
    ASSERT_EQ(task_->GetCurBbq(), bbq_);
    const TFoliumInfo own{"ZZSXGM", bbq_, 1, 1};
    TFoliumInfos saved;
    ASSERT_TRUE(task_->SelectReportUser(own, true));
    // The calling task's own value is 7, unlike the other's 1000, so the empty-alias case proves
    // it reads itself.
    ASSERT_TRUE(task_->SetCellValue(own, "C5", -1, "7"));
    ASSERT_TRUE(task_->SaveReport(own, saved, false));
  }
  void TearDown() override {
    task_.reset();
    SetTaskCalcHooks({});
    GetFoliumLastError();
  }
  fs::path other() const { return tmp_.path() / "other"; }
  fs::path self() const { return tmp_.path() / "self"; }

  // The same guid goes into the patched task file, the registry entry and the relation line; all
  // three must match.
  static constexpr const char* kOtherGuid = "B2222222-0000-4000-8000-000000000001";
  levyra_test::TempDir tmp_;
  std::unique_ptr<TFoliumTask> task_;
  std::string bbq_;
};

TEST_F(OutCellTest, ReadsCellsOfTheRelatedTasksTables) {
  // One period back, where nothing was saved, so the read gives null.
  const std::string previous = OffsetBbq(bbq_, 1, -1);
  struct {
    const char* Alias;
    std::string Report, Cell, Period, Unit;
    const char* Expected;  // the value's text, "null" for none
  } cases[] = {
      {"QT", "ZZSXGM", "C5", "", "", "1000"},
      {"qt", "ZZSXGM", "c5", "@", "", "1000"},
      {"QT", "ZZSXGM", "C5", bbq_, "", "1000"},
      {"QT", "ZZSXGM", "C5", "@-1", "", "null"},
      {"QT", "ZZSXGM", "C5", previous, "", "null"},
      {"QT", "ZZSXGM", "C5", "", "TAXUSER@@2", "5"},
      {"QT", "ZZSXGM", "C5", "", "*", "null"},  // the current unit as a summary unit: none there
      {"QT", "ZZSXGM", "C5", "", "NOBODY", "null"},
      {"QT", "0204@QJFYMXB", "C4", "", "", "20"},
      {"QT", "HJH@QJFYMXB", "C4", "", "", "120.5"},
      {"QT", "ZZSXGM", "C99", "", "", "null"},
      {"QT", "NOSUCH", "C5", "", "", "null"},
      {"QT", "..\\..\\self\\data\\main\\ZZSXGM", "C5", "", "", "null"},  // no way out of the data folder
      {"XX", "ZZSXGM", "C5", "", "", "null"},  // no such alias
      {"", "ZZSXGM", "C5", "", "", "7"},      // the calling task itself
  };
  for (const auto& c : cases) {
    TDataRec value;
    // "stale" is preset so a null result must come from OutCellValue overwriting the record, not
    // from an untouched one.
    DataRecSetStr(&value, "stale");
    OutCellValue(task_->Task(), c.Alias, c.Report, c.Cell, c.Period, c.Unit, &value);
    const std::string text = value.Kind == dkNull ? "null" : DataRecToText(&value);
    // Values compare as numbers, so formatting differences don't matter, and -1 stands for
    // non-numbers. The next check keeps null apart from values.
    EXPECT_EQ(rtl::StrToFloatDef(text, -1), rtl::StrToFloatDef(c.Expected, -1))
        << c.Alias << " " << c.Report << " " << c.Cell << " [" << c.Period << "] [" << c.Unit << "]: " << text;
    EXPECT_EQ(text == "null", std::string(c.Expected) == "null") << c.Report << " " << text;
  }
}

TEST_F(OutCellTest, FormulasReachTheOtherTaskThroughTheFacadesHandler) {
  TTask& task = task_->Task();
  // Values go through CalcReportExp, so both TASK_CELL and TC must resolve the alias QT. An
  // unknown alias gives an empty result.
  EXPECT_EQ(rtl::StrToFloatDef(task.CalcReportExp("ZZSXGM", "TASK_CELL(\"QT\",\"ZZSXGM\",\"\",\"\",\"C5\")"), -1), 1000);
  EXPECT_EQ(rtl::StrToFloatDef(task.CalcReportExp("ZZSXGM", "TASK_CELL(\"QT\",\"ZZSXGM\",\"TAXUSER@@2\",\"\",\"C5\")"), -1), 5);
  EXPECT_EQ(rtl::StrToFloatDef(task.CalcReportExp("ZZSXGM", "TC(\"QT:HJH@QJFYMXB:C4\",\"\",\"\")"), -1), 120.5);
  EXPECT_EQ(rtl::StrToFloatDef(task.CalcReportExp("ZZSXGM", "TC(\"QT:@ZZSXGM:C5\",\"\",\"\")"), -1), 1000)
      << "an empty report part names the formula's own report";
  EXPECT_EQ(task.CalcReportExp("ZZSXGM", "TASK_CELL(\"NONE\",\"ZZSXGM\",\"\",\"\",\"C5\")"), "");

  int32_t type = -1;
  // The type 1 comes from bbqtype=1 on the relation line, and the file is the one registered under
  // the other guid.
  EXPECT_TRUE(GetTaskBbqType(task, "QT", type));
  EXPECT_EQ(type, 1);
  EXPECT_FALSE(GetTaskBbqType(task, "NONE", type));
  EXPECT_EQ(GetRelatedTaskFile(task, "QT"), Stored(other() / "Task.TSK"));
  EXPECT_EQ(GetRelatedTaskFile(task, "NONE"), "");
}

}  // namespace
}  // namespace folium
