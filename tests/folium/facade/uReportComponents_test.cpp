// The task facade on the sample task: opening in its modes and the status of
// each failing step, report instances and their units, fixed and
// variable-length cells, saving, stamping, deleting and auditing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "folium/base/uFoliumGlobalData.h"
#include "folium/db/file_io.h"
#include "folium/facade/uReportComponents.h"
#include "folium/kit/uResProgress.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_data.h"
#include "platform/fs/path.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "support/CrashPoints.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace folium {
namespace {

namespace fs = std::filesystem;

// Every write of the table engine fails while it lives.
class TWritesCut {
 public:
  // Sets the table engine's remaining write count to zero, so the first write made while the guard
  // lives fails. The destructor sets it back to -1 when the enclosing block ends, which is why the
  // tests put the guard in its own block before they save or delete again.
  TWritesCut() { db::gWritesLeft = 0; }
  ~TWritesCut() { db::gWritesLeft = -1; }
};

// Each test gets its own copy of the sample task in a fresh temporary folder. The copy is opened
// in all modes, and the current period is kept in bbq_, so tests can change files freely without
// touching the sample.
class FoliumTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy must exist before Open, because OpenTask reads the task from dir().
    fs::copy(fs::path(LEVYRA_SAMPLE_TASK), dir(), fs::copy_options::recursive);
    Open();
  }
  void TearDown() override {
    // The task is destroyed first, so its tables are closed before the hooks are cleared and the
    // temporary folder goes away.
    task_.reset();
    SetTaskCalcHooks({});
    // Reading the status clears it (see the check after each failed opening), so no test leaves a
    // status behind for the next one.
    GetFoliumLastError();
  }
  fs::path dir() const { return tmp_.path() / "task"; }
  // OpenTask takes the folder as a platform path string rather than an std::filesystem path.
  std::string folder() const { return platform::FromNativePath(dir()); }
  void Open() {
    // The old task is destroyed before the new one is built, so two instances never have the same
    // folder's files open at once.
    task_.reset();
    task_ = std::make_unique<TFoliumTask>();
    // A fatal assertion here returns only from Open, not from the calling test. If opening fails,
    // bbq_ keeps its old value and the caller goes on.
    ASSERT_TRUE(task_->OpenTask(folder(), TFoliumTask::omAll, true)) << GetFoliumLastError();
    bbq_ = task_->GetCurBbq();
  }
  // Group 1 and multi-index 1 are the defaults, which MakeUserId turns into the plain unit name
  // with no suffix.
  TFoliumInfo Info(const char* report, int32_t group = 1, int32_t multiIndex = 1) const {
    return {report, bbq_, group, multiIndex};
  }
  std::string Value(const TFoliumInfo& info, const char* cell, int32_t row = -1) {
    TFoliumCellValues values;
    // Yields the single value only when exactly one comes back. Otherwise it yields the count in
    // angle brackets, for example "<0>" for no row or "<2>" for a two-row planar column. This lets
    // a comparison with "" tell an empty value from a missing one.
    return task_->GetCellValues(info, cell, row, values) == 1 ? values[0] : "<" + std::to_string(values.size()) + ">";
  }
  // The unit's record in the report's table, read afresh.
  std::string Field(const char* report, const std::string& unit, const char* field) {
    IDataset* table = task_->Task().FindReportProxy(report, true)->GetDataset();
    return SeekUnitRecord(table, bbq_, unit, "0") ? rtl::Trim(table->GetString(field)) : "<none>";
  }

  levyra_test::TempDir tmp_;
  std::unique_ptr<TFoliumTask> task_;
  std::string bbq_;
};

// The table pins the naming rule. A group above 1 appends "@@" and the group, and a multi-index
// above 1 appends "__" and the index, group first. Zero and negative values count as 1, so {2, 3}
// gives TAXUSER@@2__3 while {0, 0} and {-3, -1} give the bare name.
TEST(FoliumUserIdTest, GroupAndMultiIndexNameTheUnit) {
  TFoliumTask task;
  struct {
    int32_t Group, MultiIndex;
    const char* Id;
  } cases[] = {
      {1, 1, "TAXUSER"},      {0, 0, "TAXUSER"},    {-3, -1, "TAXUSER"},     {2, 1, "TAXUSER@@2"},
      {1, 3, "TAXUSER__3"},  {2, 3, "TAXUSER@@2__3"}, {0, 12, "TAXUSER__12"},
  };
  for (const auto& c : cases) EXPECT_EQ(task.MakeUserId({"ANY", "2024----", c.Group, c.MultiIndex}), c.Id);
}

TEST(FoliumKindsTest, ReportTypesAndPeriodTypesMapToTheComponentsKinds) {
  EXPECT_EQ(ReportKindOf("XXB"), 0);
  EXPECT_EQ(ReportKindOf("basic"), 1);
  EXPECT_EQ(ReportKindOf("Planar"), 2);
  EXPECT_EQ(ReportKindOf("analysis"), 3);
  // Indexed by period type 0 to 12. Types 9, 10 and 12 all map to kind 10, and type 11 maps to 9.
  const int32_t kinds[] = {0, 3, 2, 1, 4, 5, 6, 7, 8, 10, 10, 9, 10};
  for (int32_t t = 0; t < 13; ++t) EXPECT_EQ(BbqKindOf(t), kinds[t]) << t;
  // 0x80 | 3 is 131. Masking to the low 7 bits leaves 3, and kinds[3] is 1.
  EXPECT_EQ(BbqKindOf(0x80 | 3), 1) << "only the low 7 bits count";
}

TEST_F(FoliumTaskTest, OpensInTwoStepsLikeInOne) {
  EXPECT_EQ(GetFoliumLastError(), 0);
  task_ = std::make_unique<TFoliumTask>();
  // Not silent: the progress dialog shows the steps and is gone afterwards.
  ASSERT_TRUE(task_->OpenTask(folder() + "\\", TFoliumTask::omDefinitions, false));
  ASSERT_NE(task_->Progress(), nullptr);
  // A show count of zero after OpenTask returns means the progress dialog was closed again.
  EXPECT_EQ(task_->Progress()->ShowCount(), 0);
  EXPECT_EQ(task_->GetReportCount(), 4);
  EXPECT_EQ(task_->GetBbqCount(), 0) << "definitions only open no table";
  ASSERT_TRUE(task_->OpenTask(folder(), TFoliumTask::omData, true));
  EXPECT_EQ(GetFoliumLastError(), 0);
  ASSERT_GE(task_->GetBbqCount(), 1);
  // After the data step, the current period is the last one in the period list.
  EXPECT_EQ(task_->GetCurBbq(), task_->GetBbq(task_->GetBbqCount() - 1));
  // A period without units got the facade's own unit.
  ASSERT_NE(task_->CurrentUser(), nullptr);
  EXPECT_EQ(task_->CurrentUser()->UserId, "TAXUSER");
  EXPECT_EQ(task_->CurrentUser()->BType, "0");
  EXPECT_EQ(task_->FindUser("taxuser"), task_->CurrentUser());
  EXPECT_EQ(task_->Task().GetCurrentBbh().id, "TAXUSER");
}

// Units are found by name (in any letter case) as instances add them, and
// again after the list is read afresh at the next opening.
TEST_F(FoliumTaskTest, UnitsAreFoundByNameAsInstancesAddThem) {
  const int32_t before = task_->GetUserCount();
  // Returns the name of the first unit that FindUser, given the name in lower case, does not
  // resolve to the earliest list entry with that name. It returns an empty string when every unit
  // is found, so the expectation reads as a name on failure.
  auto everyUnitFound = [&] {
    // The first unit of a name (a unit is listed once a period).
    for (int32_t i = 0; i < task_->GetUserCount(); ++i) {
      const TFoliumUser* unit = task_->GetUser(i);
      const TFoliumUser* first = unit;
      for (int32_t k = 0; k < i; ++k)
        if (rtl::SameText(task_->GetUser(k)->UnitName, unit->UnitName)) {
          first = task_->GetUser(k);
          break;
        }
      if (task_->FindUser(rtl::LowerCase(unit->UnitName)) != first) return unit->UnitName;
    }
    return std::string();
  };
  // Each group creates a new unit on selection. Group 12 also checks that a two-digit suffix is
  // built and found.
  for (int32_t group : {2, 3, 12}) {
    ASSERT_TRUE(task_->SelectReportUser(Info("ZZSXGM", group), true));
    ASSERT_TRUE(task_->SetCellValue(Info("ZZSXGM", group), "C5", -1, std::to_string(group)));
    TFoliumInfos saved;
    ASSERT_TRUE(task_->SaveReport(Info("ZZSXGM", group), saved, false));
    // After the save, the current unit is the group's own unit, found by a lower-case name.
    EXPECT_EQ(task_->CurrentUser(), task_->FindUser("taxuser@@" + std::to_string(group)));
  }
  EXPECT_EQ(task_->GetUserCount(), before + 3);
  EXPECT_EQ(everyUnitFound(), "");
  EXPECT_EQ(Value(Info("ZZSXGM", 3), "C5"), "3.00");
  EXPECT_EQ(task_->FindUser("TAXUSER@@4"), nullptr);
  // Reopening rebuilds the unit list from the tables, so the count and lookups are checked a
  // second time against what was stored.
  Open();
  EXPECT_EQ(task_->GetUserCount(), before + 3);
  EXPECT_EQ(everyUnitFound(), "");
  EXPECT_EQ(Value(Info("ZZSXGM", 12), "C5"), "12.00");
}

TEST_F(FoliumTaskTest, EachFailingStepOfOpeningHasItsStatus) {
  task_.reset();
  struct {
    const char* Name;
    std::function<void(const fs::path&)> Damage;
    int32_t Mode;
    int32_t Status;
  } cases[] = {
      {"missing folder", [](const fs::path& d) { fs::remove_all(d); }, TFoliumTask::omAll, 1001},
      {"missing folder, definitions", [](const fs::path& d) { fs::remove_all(d); }, TFoliumTask::omDefinitions, 1001},
      {"task file gone", [](const fs::path& d) { fs::remove(d / "Task.TSK"); }, TFoliumTask::omAll, 1002},
      {"report damaged",
       [](const fs::path& d) { std::ofstream(d / "_Reports" / "ZZSXGM.rpt", std::ios::trunc) << "<head>\r\nbroken"; },
       TFoliumTask::omAll, 1003},
      {"no room for tables",
       [](const fs::path& d) {
         fs::remove_all(d / "data");
         // A plain file takes the path where the tables' folder would be created, so the tables
         // cannot be made there.
         std::ofstream(d / "data") << "a file where the tables' folder belongs";
       },
       TFoliumTask::omAll, 1004},
      // data without definitions: no info table to list periods from
      {"data only", [](const fs::path&) {}, TFoliumTask::omData, 1005},
  };
  // Each case damages its own fresh copy, so one case's damage never carries over into the next.
  // The expected status differs for each step of opening that fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    levyra_test::TempDir tmp;
    const fs::path d = tmp.path() / "task";
    fs::copy(fs::path(LEVYRA_SAMPLE_TASK), d, fs::copy_options::recursive);
    c.Damage(d);
    TFoliumTask task;
    EXPECT_FALSE(task.OpenTask(platform::FromNativePath(d), c.Mode, true));
    EXPECT_EQ(GetFoliumLastError(), c.Status);
    // The second read returns 0 because the first read cleared the status.
    EXPECT_EQ(GetFoliumLastError(), 0) << "reading clears the status";
  }
}

TEST_F(FoliumTaskTest, UnitsThatCannotBeAddedFailTheLastStep) {
  // Tables made, no unit anywhere: opening must add one, and cannot.
  task_.reset();
  levyra_test::TempDir tmp;
  const fs::path d = tmp.path() / "task";
  fs::copy(fs::path(LEVYRA_SAMPLE_TASK), d, fs::copy_options::recursive);
  {
    TTask plain;
    // The plain model loads the folder first; per this test's comment, the tables then exist with
    // no unit in them. The block destroys that model before the facade opens the same folder.
    plain.LoadFromDir(platform::FromNativePath(d), nullptr, true, true);
  }
  TFoliumTask task;
  // The guard is created after the task object and just before OpenTask, so only the writes made
  // while opening fail.
  TWritesCut cut;
  EXPECT_FALSE(task.OpenTask(platform::FromNativePath(d), TFoliumTask::omAll, true));
  EXPECT_EQ(GetFoliumLastError(), 1006);
}

TEST_F(FoliumTaskTest, FixedCellsAreWrittenSavedAndStampedWithTheInstance) {
  // Group 2 and multi-index 3 name the unit TAXUSER@@2__3, which selecting with true creates.
  const TFoliumInfo info = Info("ZZSXGM", 2, 3);
  ASSERT_TRUE(task_->SelectReportUser(info, true));
  EXPECT_NE(task_->FindUser("TAXUSER@@2__3"), nullptr);
  EXPECT_EQ(task_->Task().GetCurrentBbh().id, "TAXUSER@@2__3");

  ASSERT_TRUE(task_->SetCellValue(info, "C5", -1, "1000"));
  ASSERT_TRUE(task_->SetCellValue(info, "C8", -1, "500"));
  // The dependent cell already reads its computed value through the facade, before any save.
  EXPECT_EQ(rtl::StrToFloatDef(Value(info, "C11"), 0), 40) << "dependants follow at once";
  // The table holds no record for the new unit until SaveReport runs.
  EXPECT_EQ(Field("ZZSXGM", "TAXUSER@@2__3", "C5"), "<none>") << "nothing is written before the save";

  TFoliumInfos saved;
  ASSERT_TRUE(task_->SaveReport(info, saved, true));
  // The other reports of the fresh unit hold their calculated defaults now.
  for (const TFoliumInfo& other : saved) {
    EXPECT_NE(other.Name, "ZZSXGM");
    // Group * 10 + MultiIndex equals 23 only for group 2 with index 3, as long as the index stays
    // below 10. This checks both fields of each listed report in one comparison.
    EXPECT_EQ(other.Group * 10 + other.MultiIndex, 23) << other.Name;
  }
  EXPECT_EQ(rtl::StrToFloatDef(Field("ZZSXGM", "TAXUSER@@2__3", "C11"), 0), 40);
  // The saved record carries the instance, with BATCH as the group and INDEX as the multi-index,
  // as trimmed text.
  EXPECT_EQ(Field("ZZSXGM", "TAXUSER@@2__3", "BATCH"), "2");
  EXPECT_EQ(Field("ZZSXGM", "TAXUSER@@2__3", "INDEX"), "3");

  // Another instance keeps its own values; the first one reads back after reopening.
  const TFoliumInfo other = Info("ZZSXGM");
  ASSERT_TRUE(task_->SelectReportUser(other, true));
  // The group-1 instance of the same report shares none of the group-2 values.
  EXPECT_EQ(Value(other, "C5"), "");
  Open();
  // After reopening, C5 can only come from the table, which proves the save wrote it.
  EXPECT_EQ(rtl::StrToFloatDef(Value(info, "C5"), 0), 1000);
  EXPECT_EQ(task_->Task().GetCurrentBbh().id, "TAXUSER@@2__3");

  TFoliumVarCellDatas rows;
  // Row -1 asks for every row. A fixed report has exactly one, and the return value equals that
  // row's number of cells.
  const int32_t cells = task_->GetReportData(info, rows, -1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(cells, static_cast<int32_t>(rows[0].size()));
  bool found = false;
  for (const TFoliumCellData& c : rows[0])
    if (c.Name == "C8") found = rtl::StrToFloatDef(c.Value, 0) == 500;
  EXPECT_TRUE(found);
}

TEST_F(FoliumTaskTest, SavingAnInstanceWritesTheOtherChangedReportsToo) {
  const TFoliumInfo info = Info("ZZSXGM", 4);
  ASSERT_TRUE(task_->SelectReportUser(info, true));
  // SWDJB is edited for group 4 without being selected on its own. The save of ZZSXGM for that
  // group must still write it and list it in saved.
  ASSERT_TRUE(task_->SetCellValue(Info("SWDJB", 4), "B1", -1, "示例公司"));
  ASSERT_TRUE(task_->SetCellValue(info, "C5", -1, "100"));
  TFoliumInfos saved;
  ASSERT_TRUE(task_->SaveReport(info, saved, false));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Name, "SWDJB");
  EXPECT_EQ(saved[0].Bbq, bbq_);
  EXPECT_EQ(saved[0].Group, 4);
  // The listed report carries the saved instance's period and group, with multi-index 1.
  EXPECT_EQ(saved[0].MultiIndex, 1);
  EXPECT_EQ(Field("SWDJB", "TAXUSER@@4", "B1"), "示例公司");
}

TEST_F(FoliumTaskTest, AFailedTableWriteFailsTheSave) {
  const TFoliumInfo info = Info("ZZSXGM");
  ASSERT_TRUE(task_->SelectReportUser(info, true));
  ASSERT_TRUE(task_->SetCellValue(info, "C5", -1, "100"));
  TFoliumInfos saved;
  {
    // The guard's block ends before the second save, so that save can write again.
    TWritesCut cut;
    EXPECT_FALSE(task_->SaveReport(info, saved, false));
  }
  EXPECT_EQ(GetFoliumLastError(), 1010);
  // Nothing was lost: the values are still there to save once writing works.
  ASSERT_TRUE(task_->SaveReport(info, saved, false));
  EXPECT_EQ(rtl::StrToFloatDef(Field("ZZSXGM", "TAXUSER", "C5"), 0), 100);
}

// A unit's save killed at any change, or with each change failing once:
// after a restart the unit's reports are all as the last save left them or
// all as the new save wrote them, the rows typed into its planar report
// before the save included; a save that answered true is never lost.
TEST_F(FoliumTaskTest, AUnitIsFoundAsOneSaveLeftIt) {
  const TFoliumInfo zz = Info("ZZSXGM"), qj = Info("QJFYMXB"), dj = Info("SWDJB");
  struct TUnit {
    std::string C5, B1;
    TFoliumCellValues A4, C4;
    bool operator==(const TUnit&) const = default;
  };
  bool edited = false, saved = false;
  // The edits and the save, as the editor makes them.
  auto write = [&](const TUnit& unit) {
    // Both flags are reset first, so a run cut short cannot inherit the previous run's results.
    // edited becomes true only when every cell was set, and saved only when SaveReport answered
    // true.
    edited = saved = false;
    if (!task_->SelectReportUser(zz, true) || !task_->SetCellValue(zz, "C5", -1, unit.C5) ||
        !task_->SetCellValue(dj, "B1", -1, unit.B1))
      return;
    for (size_t row = 0; row < unit.A4.size(); ++row)
      if (!task_->SetCellValue(qj, "A4", static_cast<int32_t>(row), unit.A4[row]) ||
          !task_->SetCellValue(qj, "C4", static_cast<int32_t>(row), unit.C4[row]))
        return;
    edited = true;
    TFoliumInfos others;
    saved = task_->SaveReport(zz, others, false);
  };
  auto read = [&] {
    // Fixed cells are read as single values. Planar columns are read whole with row -1, so the row
    // count is part of the comparison.
    TUnit unit{Value(zz, "C5"), Value(dj, "B1"), {}, {}};
    task_->GetCellValues(qj, "A4", -1, unit.A4);
    task_->GetCellValues(qj, "C4", -1, unit.C4);
    return unit;
  };
  // This first save sets the baseline state. The task is then destroyed so its files are closed
  // before the folder is snapshotted into pristine.
  write({"100", "甲公司", {"0101", "0204"}, {"10", "20"}});
  ASSERT_TRUE(saved);
  task_.reset();
  const levyra_test::KeptFolder pristine(dir(), tmp_.path() / "pristine");
  auto prepare = [&] {
    task_.reset();
    pristine.Restore();
    // Every run starts from the same files: restore the snapshot, then reopen.
    Open();
  };
  // next differs from the baseline in every field and adds a third row, so before and after can
  // never be mistaken for each other.
  const TUnit next{"111", "乙公司", {"0101", "0204", "0303"}, {"11", "22", "33"}};
  // what a killed save answered before it died
  const fs::path answered = tmp_.path() / "answered";
  auto attempt = [&] {
    write(next);
    // The empty marker file records on disk that the save answered true before the program ended.
    // The check treats its presence as a save that must not be lost.
    if (saved) levyra_test::WriteBytes(answered, "");
    task_.reset();  // the program ends, or dies where a cut left it
  };
  prepare();
  const TUnit before = read();
  // One uninterrupted run yields after, the state a complete save leaves. It serves as the
  // reference for every cut run below.
  attempt();
  Open();
  const TUnit after = read();
  ASSERT_NE(before, after);
  ASSERT_EQ(after.A4, next.A4);

  // EveryCrashPoint runs setup, then the attempt, then the check for each crash point, and returns
  // how many points there were. The setup also removes the marker so each run records its own
  // answer.
  const int64_t points = levyra_test::EveryCrashPoint(
      [&] {
        prepare();
        fs::remove(answered);
      },
      attempt,
      [&](int64_t, bool killed) {
        Open();
        const TUnit now = read();
        EXPECT_TRUE(now == before || now == after) << now.C5 << " " << now.B1 << " " << now.A4.size();
        // A run that was not killed, or that answered true before dying, must have left the
        // complete new state.
        if (!killed || fs::exists(answered)) {
          EXPECT_EQ(now, after);
        }
      });
  std::cout << "unit save: " << points << " crash points\n";
  // The same attempt is repeated with each change failing once. hit tells whether the injected
  // failure was reached.
  levyra_test::EveryFailure(prepare, attempt, [&](int64_t, bool hit) {
    Open();
    const TUnit now = read();
    // Only C5 and B1 are compared here, because the comment below covers the fixed reports.
    if (!edited) {
      // Nothing was saved: the fixed reports' values never left memory.
      EXPECT_EQ(now.C5, before.C5);
      EXPECT_EQ(now.B1, before.B1);
      return;
    }
    EXPECT_TRUE(now == before || now == after) << now.C5 << " " << now.B1 << " " << now.A4.size();
    // A save that answered true, or a run where no failure was hit, must leave exactly after.
    if (saved || !hit) {
      EXPECT_EQ(now, after);
    }
  });
}

TEST_F(FoliumTaskTest, UnknownReportsAndUnitsAreReportedAsNotFound) {
  TFoliumCellValues values;
  EXPECT_EQ(task_->GetCellValues(Info("NOSUCH"), "C5", -1, values), 0);
  // An unknown report gives 0 values and sets the status this test expects.
  EXPECT_EQ(GetFoliumLastError(), 1009);
  // An instance whose unit was never selected has no unit.
  EXPECT_FALSE(task_->SetCellValue(Info("ZZSXGM", 9), "C5", -1, "1"));
  EXPECT_EQ(GetFoliumLastError(), 1009);
  TFoliumInfos saved;
  EXPECT_FALSE(task_->SaveReport(Info("NOSUCH"), saved, false));
  EXPECT_EQ(GetFoliumLastError(), 1009);

  EXPECT_FALSE(task_->SetBatchIndex("NOSUCH", 1, 1));
  // SetBatchIndex on an unknown report sets a different status from the other calls.
  EXPECT_EQ(GetFoliumLastError(), 1008);
  EXPECT_FALSE(task_->DeleteReportData("NOSUCH", Info("NOSUCH")));
  EXPECT_EQ(GetFoliumLastError(), 1009);
  // The previous read cleared the status, so this read gives 0.
  EXPECT_EQ(GetFoliumLastError(), 0);
}

TEST_F(FoliumTaskTest, PlanarRowsAreAppendedReadAndCounted) {
  const TFoliumInfo info = Info("QJFYMXB");
  ASSERT_TRUE(task_->SelectReportUser(info, true));
  TFoliumCellValues values;
  // A planar report with no rows yields a count of 0.
  EXPECT_EQ(task_->GetCellValues(info, "C4", -1, values), 0);
  // Row 0 of an empty table, then the row at the count: both append.
  ASSERT_TRUE(task_->SetCellValue(info, "A4", 0, "0101"));
  ASSERT_TRUE(task_->SetCellValue(info, "C4", 0, "100.5"));
  ASSERT_TRUE(task_->SetCellValue(info, "A4", 1, "0204"));
  ASSERT_TRUE(task_->SetCellValue(info, "C4", 1, "20"));
  // An existing row is written in place.
  ASSERT_TRUE(task_->SetCellValue(info, "D4", 1, "300"));

  EXPECT_EQ(task_->GetCellValues(info, "A4", -1, values), 2);
  EXPECT_EQ(values, (TFoliumCellValues{"0101", "0204"}));
  EXPECT_EQ(rtl::StrToFloatDef(Value(info, "D4", 1), 0), 300);
  // Row 2 equals the count, so reading it yields nothing, although writing at that row appends.
  EXPECT_EQ(task_->GetCellValues(info, "C4", 2, values), 0) << "the row at the count has no value";
  // B4 is not written by the test, so its text comes from the row formula working on the code
  // 0204.
  EXPECT_EQ(Value(info, "B4", 1), "差旅费") << "the row's formula ran";

  int32_t first = -1, step = 0, count = -1;
  // For the first planar area this reports first = 3, step = 1 and a count equal to the two rows
  // written.
  ASSERT_TRUE(task_->GetPlanarRowInfo(info, 0, first, step, count));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(step, 1);
  EXPECT_EQ(count, 2);

  TFoliumVarCellDatas rows;
  // A single row index returns only that row. Its first cell is A4, holding the second row's code.
  ASSERT_EQ(task_->GetReportData(info, rows, 1), 1);
  ASSERT_GE(rows[0].size(), 4u);
  EXPECT_EQ(rows[0][0].Name, "A4");
  EXPECT_EQ(rows[0][0].Value, "0204");
  EXPECT_EQ(task_->GetReportData(info, rows, -1), 2);

  // Every row carries the instance.
  IDataset* table = task_->Task().FindReportProxy("QJFYMXB", true)->GetDataset();
  int32_t stamped = 0;
  // Only records whose ISHJ is "0" are counted; each of the two data rows must carry BATCH 1 and
  // INDEX 1.
  for (table->First(); !table->Eof(); table->Next())
    if (rtl::Trim(table->GetString("ISHJ")) == "0")
      stamped += rtl::Trim(table->GetString("BATCH")) == "1" && rtl::Trim(table->GetString("INDEX")) == "1";
  EXPECT_EQ(stamped, 2);

  // Row -1 is past every row: it appends too.
  ASSERT_TRUE(task_->SetCellValue(info, "A4", -1, "0301"));
  EXPECT_EQ(task_->GetCellValues(info, "A4", -1, values), 3);
}

// Rows written in any order, codes rewritten so that rows move to where
// their codes sort, rows of another unit between, rows deleted and codes
// changed in the table behind the facade's back: every write lands on the
// row a walk from the first row finds at that moment, and a row past the
// last (or -1) appends one.
TEST_F(FoliumTaskTest, PlanarWritesLandOnTheRowAWalkFinds) {
  const TFoliumInfo info = Info("QJFYMXB"), other = Info("QJFYMXB", 2);
  // The other unit is selected first and info last, so info's unit is current while the other
  // unit's rows sit in the same table.
  ASSERT_TRUE(task_->SelectReportUser(other, true));
  ASSERT_TRUE(task_->SelectReportUser(info, true));
  IDataset* table = task_->Task().FindReportProxy("QJFYMXB", true)->GetDataset();
  // Each row's note names it; the model holds the cells of every row by name.
  std::map<std::string, std::map<std::string, std::string>> model;
  // The code list includes an empty code and "0204" twice, so rows with equal or empty codes
  // occur.
  const char* const codes[] = {"", "0101", "0104", "0204", "0204", "0301", "0304"};
  // The fixed seed makes the 300 steps the same on every run, so a failing step can be reproduced.
  std::mt19937 random(20261214);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int32_t last = 0, named = 0;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    TFoliumCellValues ids;
    task_->GetCellValues(info, "E4", -1, ids);
    const int32_t n = static_cast<int32_t>(ids.size());
    // Out of 20 values of kind: 0 edits the table directly (when rows exist), 1 adds a row of the
    // other unit, 2 and 3 append at -1, n or n + 1, 4 to 6 pick any row up to n, and the rest stay
    // within 2 of the last row written.
    const int kind = pick(20);
    if (kind == 0 && n > 0) {
      // Behind the facade: a row deleted, or its code changed, in the table.
      const std::string id = ids[static_cast<size_t>(pick(n))];
      const std::string code = codes[pick(7)];
      // The table keeps the unit's rows in scope.
      table->First();
      while (!table->Eof() && rtl::Trim(table->GetString("E4")) != id) table->Next();
      ASSERT_FALSE(table->Eof());
      if (pick(2)) {
        table->Delete();
        model.erase(id);
      } else {
        table->SetString("A4", code);
        model[id]["A4"] = code;
      }
      // Post commits either the deletion or the code change before the next facade call sees the
      // table.
      table->Post();
      continue;
    }
    if (kind == 1) {
      ASSERT_TRUE(task_->SetCellValue(other, "E4", -1, "other"));
      continue;
    }
    // Mostly near the row written last, sometimes anywhere or past the end.
    int32_t row = last + pick(5) - 2;
    // When n is 0, kind 0 falls through to here as well and appends.
    if (kind < 4) row = pick(3) == 0 ? -1 : n + pick(2);
    if (kind >= 4 && kind < 7) row = pick(n + 1);
    // last + pick(5) - 2 can reach -2 when last is 0. That is raised to row 0, while -1 stays and
    // appends.
    if (row < -1) row = 0;
    // -1, or any index at or past the count (n or n + 1), appends a row that gets a new id such as
    // r7.
    if (row < 0 || row >= n) {
      const std::string id = "r" + std::to_string(++named);
      ASSERT_TRUE(task_->SetCellValue(info, "E4", row, id));
      model[id]["E4"] = id;
    } else {
      const std::string id = ids[static_cast<size_t>(row)];
      const char* cell = pick(3) == 0 ? "A4" : pick(2) ? "C4" : "D4";
      // A4 receives a code so that rows move. Other cells receive the step number, so every write
      // is distinguishable.
      const std::string value = cell[0] == 'A' ? codes[pick(7)] : std::to_string(step);
      ASSERT_TRUE(task_->SetCellValue(info, cell, row, value));
      model[id][cell] = value;
      last = row;
    }
    TFoliumVarCellDatas rows;
    task_->GetReportData(info, rows, -1);
    // After every step, the facade's rows must match the model in number and, by id, in each cell
    // written.
    ASSERT_EQ(rows.size(), model.size());
    for (const auto& cells : rows) {
      std::map<std::string, std::string> read;
      for (const TFoliumCellData& cell : cells) read[cell.Name] = cell.Value;
      ASSERT_TRUE(model.count(read["E4"])) << read["E4"];
      for (const auto& [name, value] : model[read["E4"]]) {
        // Codes and ids are compared as trimmed text, other cells as numbers. The defaults -1 and
        // -2 differ, so two unparsable values still fail the check.
        if (name == "A4" || name == "E4")
          EXPECT_EQ(rtl::Trim(read[name]), value) << read["E4"] << " " << name;
        else
          EXPECT_EQ(rtl::StrToFloatDef(read[name], -1), rtl::StrToFloatDef(value, -2)) << read["E4"] << " " << name;
      }
    }
  }
  TFoliumCellValues theirs;
  // The other unit's rows, added between info's rows, must still be there at the end.
  EXPECT_GT(task_->GetCellValues(other, "E4", -1, theirs), 0);
  EXPECT_GT(model.size(), 20u) << "the rows grew";
}

TEST_F(FoliumTaskTest, TotalRowValuesAndTheirDataCells) {
  const TFoliumInfo info = Info("QJFYMXB");
  ASSERT_TRUE(task_->SelectReportUser(info, true));
  TFoliumCellValues values;
  // With the flag set, a planar report without a total row yields no value.
  EXPECT_EQ(task_->GetCellValuesEx(info, "C4", -1, true, values), 0) << "no total row yet";
  ASSERT_TRUE(task_->SetCellValue(info, "A4", 0, "0101"));
  ASSERT_TRUE(task_->SetCellValue(info, "C4", 0, "100.5"));
  ASSERT_TRUE(task_->SetCellValue(info, "A4", 1, "0204"));
  ASSERT_TRUE(task_->SetCellValue(info, "C4", 1, "20"));
  // The report is calculated through its proxy so that the total row is built.
  task_->Task().FindReportProxy("QJFYMXB", true)->CalcReport();
  // The total row keeps its values under the data row's names.
  ASSERT_EQ(task_->GetCellValuesEx(info, "C4", -1, true, values), 1);
  // The total sums the two C4 values: 100.5 + 20 = 120.5.
  EXPECT_EQ(rtl::StrToFloatDef(values[0], 0), 120.5);
  // Without the flag, or on a fixed report, the rows as usual.
  TFoliumCellValues plain;
  EXPECT_EQ(task_->GetCellValuesEx(info, "A4", -1, false, values), task_->GetCellValues(info, "A4", -1, plain));
  EXPECT_EQ(values, plain);
  // On a fixed report, the flag changes nothing and the single value comes back.
  EXPECT_EQ(task_->GetCellValuesEx(Info("ZZSXGM"), "C5", -1, true, values), 1);

  std::string dataCell;
  // Total-row cell C5 maps to the data cell C4. An empty name, or a fixed report, yields false.
  EXPECT_TRUE(task_->GetPlanarDataCell(info, "C5", dataCell));
  EXPECT_EQ(dataCell, "C4");
  EXPECT_FALSE(task_->GetPlanarDataCell(info, "", dataCell));
  EXPECT_FALSE(task_->GetPlanarDataCell(Info("ZZSXGM"), "C5", dataCell));
}

TEST_F(FoliumTaskTest, DeletingRemovesOnlyTheInstancesRecords) {
  const TFoliumInfo mine = Info("QJFYMXB", 2), theirs = Info("QJFYMXB", 3);
  for (const TFoliumInfo& info : {mine, theirs}) {
    ASSERT_TRUE(task_->SelectReportUser(info, true));
    ASSERT_TRUE(task_->SetCellValue(info, "A4", 0, "0101"));
    ASSERT_TRUE(task_->SetCellValue(info, "A4", 1, "0204"));
  }
  ASSERT_TRUE(task_->SelectReportUser(mine, true));
  // The fixed report is also saved for group 2, so a record exists to be removed by the delete
  // with links.
  ASSERT_TRUE(task_->SetCellValue(Info("ZZSXGM", 2), "C5", -1, "7"));
  TFoliumInfos saved;
  ASSERT_TRUE(task_->SaveReport(Info("ZZSXGM", 2), saved, false));

  ASSERT_TRUE(task_->DeleteReportData("QJFYMXB", mine));
  ASSERT_TRUE(task_->DeleteReportDataWithLinks(Info("ZZSXGM", 2)));
  TFoliumCellValues values;
  EXPECT_EQ(task_->GetCellValues(mine, "A4", -1, values), 0);
  // Deleting reloads the values shown, so the cell reads empty rather than keeping the value from
  // before the deletion.
  EXPECT_EQ(Value(Info("ZZSXGM", 2), "C5"), "") << "the shown values were reloaded";
  EXPECT_EQ(Field("ZZSXGM", "TAXUSER@@2", "C5"), "<none>");
  // The group-3 instance of the same report keeps both of its rows.
  EXPECT_EQ(task_->GetCellValues(theirs, "A4", -1, values), 2);
}

TEST_F(FoliumTaskTest, AFailedDeletionIsReported) {
  const TFoliumInfo info = Info("ZZSXGM");
  ASSERT_TRUE(task_->SelectReportUser(info, true));
  ASSERT_TRUE(task_->SetCellValue(info, "C5", -1, "7"));
  TFoliumInfos saved;
  ASSERT_TRUE(task_->SaveReport(info, saved, false));
  // The record must exist in the table before the deletion is tried.
  ASSERT_EQ(Field("ZZSXGM", "TAXUSER", "C5"), "7");
  {
    TWritesCut cut;
    EXPECT_FALSE(task_->DeleteReportData("ZZSXGM", info));
  }
  EXPECT_EQ(GetFoliumLastError(), 1010);
  EXPECT_EQ(Field("ZZSXGM", "TAXUSER", "C5"), "7");
  Open();
  // The record survives both in the open table and after reopening, so a failed deletion removes
  // nothing.
  EXPECT_EQ(Field("ZZSXGM", "TAXUSER", "C5"), "7");
}

TEST_F(FoliumTaskTest, BatchAndIndexAreStampedIntoTheUnitsRecords) {
  const TFoliumInfo info = Info("QJFYMXB");
  ASSERT_TRUE(task_->SelectReportUser(info, true));
  ASSERT_TRUE(task_->SetCellValue(info, "A4", 0, "0101"));
  ASSERT_TRUE(task_->SetCellValue(info, "A4", 1, "0204"));
  ASSERT_TRUE(task_->SetCellValue(Info("ZZSXGM"), "C5", -1, "7"));
  TFoliumInfos saved;
  ASSERT_TRUE(task_->SaveReport(Info("ZZSXGM"), saved, false));

  // A status is set beforehand so the next check can show that a successful call clears it.
  SetFoliumLastError(1009);
  // The report name is matched in any letter case.
  ASSERT_TRUE(task_->SetBatchIndex("qjfymxb", 5, 6));
  EXPECT_EQ(GetFoliumLastError(), 0) << "success clears the status";
  ASSERT_TRUE(task_->SetBatchIndex("ZZSXGM", 5, 6));
  EXPECT_EQ(Field("ZZSXGM", "TAXUSER", "BATCH"), "5");
  EXPECT_EQ(Field("ZZSXGM", "TAXUSER", "INDEX"), "6");
  IDataset* table = task_->Task().FindReportProxy("QJFYMXB", true)->GetDataset();
  int32_t rows = 0;
  for (table->First(); !table->Eof(); table->Next())
    if (rtl::Trim(table->GetString("ISHJ")) == "0") {
      ++rows;
      // Every data row of the unit, not only the first, carries the new batch and index.
      EXPECT_EQ(rtl::Trim(table->GetString("BATCH")) + "/" + rtl::Trim(table->GetString("INDEX")), "5/6");
    }
  EXPECT_EQ(rows, 2);
}

TEST_F(FoliumTaskTest, AuditsCollectFailuresByKindAndFlagTheUnit) {
  const TFoliumInfo info = Info("ZZSXGM");
  ASSERT_TRUE(task_->SelectReportUser(info, true));
  // C6+C7<=C5 and C12<=C11 fail (reasonableness); the logic rule holds.
  for (auto [cell, value] : {std::pair{"C5", "10"}, {"C6", "100"}, {"C7", "100"}, {"C12", "5"}})
    ASSERT_TRUE(task_->SetCellValue(info, cell, -1, value));

  // This flag combination finds no failure. The next one finds both reasonableness failures,
  // consistent with the comment above that the logic rule holds.
  EXPECT_EQ(task_->AuditReportEx(info, false, true, true), 0);
  ASSERT_EQ(task_->AuditReportEx(info, true, true, false), 2);
  EXPECT_EQ(task_->GetAuditInfoCount(), 2);
  const TFoliumAuditInfo first = task_->GetAuditInfo(0);
  EXPECT_EQ(first.Index, 0);
  EXPECT_EQ(first.Message, "代开专用发票和税控器具开具普通发票的销售额之和不应大于应征增值税不含税销售额");
  EXPECT_EQ(first.Formula, "C6+C7<=C5");
  // The left side is the sum C6 + C7 = 200, and the right side is C5 = 10.
  EXPECT_EQ(rtl::StrToFloatDef(first.LeftValue, 0), 200);
  EXPECT_EQ(rtl::StrToFloatDef(first.RightValue, 0), 10);
  // Cells lists each cell involved as report->cell followed by a comma.
  EXPECT_NE(first.Cells.find("ZZSXGM->C6,"), std::string::npos) << first.Cells;
  EXPECT_EQ(first.Kind, "合理性审核");
  EXPECT_EQ(first.NullCellFlag, "0");
  EXPECT_EQ(task_->GetAuditInfo(1).Formula, "C12<=C11");

  // With failures the unit's audit flag says failed.
  IDataset* xxb = task_->Task().GetXxbProxy()->GetDataset();
  ASSERT_TRUE(SeekUnitRecord(xxb, bbq_, "TAXUSER", "0"));
  // The first character of OPTION in the unit's info record is "0" after an audit that failed.
  EXPECT_EQ(xxb->GetString("OPTION").substr(0, 1), "0");
  // Passing leaves the flag alone in a task of more than one data report.
  for (const char* cell : {"C6", "C7", "C12"}) ASSERT_TRUE(task_->SetCellValue(info, cell, -1, "0"));
  // All three cells are zeroed, so the audit passes. The flag still reads "0" afterwards because
  // passing does not reset it here.
  EXPECT_EQ(task_->AuditReportEx(info, true, true, false), 0);
  ASSERT_TRUE(SeekUnitRecord(xxb, bbq_, "TAXUSER", "0"));
  EXPECT_EQ(xxb->GetString("OPTION").substr(0, 1), "0");
  for (auto [cell, value] : {std::pair{"C6", "100"}, {"C7", "100"}, {"C12", "5"}})
    ASSERT_TRUE(task_->SetCellValue(info, cell, -1, value));

  // A fresh audit starts from an empty list; shown with its progress it counts the same.
  EXPECT_EQ(task_->AuditReport(info, false), 2);
  EXPECT_EQ(task_->AuditReport(Info("NOSUCH"), true), 0);
  EXPECT_EQ(GetFoliumLastError(), 1009);
}

TEST_F(FoliumTaskTest, PlanarAuditsCountTheirFailedRows) {
  const TFoliumInfo info = Info("QJFYMXB");
  ASSERT_TRUE(task_->SelectReportUser(info, true));
  ASSERT_TRUE(task_->SetCellValue(info, "A4", 0, "0101"));
  ASSERT_TRUE(task_->SetCellValue(info, "C4", 0, "-5"));
  ASSERT_TRUE(task_->SetCellValue(info, "A4", 1, "0204"));
  ASSERT_TRUE(task_->SetCellValue(info, "C4", 1, "5"));
  ASSERT_TRUE(task_->SetCellValue(info, "D4", 1, "5"));
  // Only the row with C4 = -5 breaks the rule, so the audit reports a single summary entry rather
  // than one per row.
  ASSERT_EQ(task_->AuditReport(info, true), 1);
  const TFoliumAuditInfo rows = task_->GetAuditInfo(0);
  // The message starts with the failed-row count, here 1, and then names the rule. Its kind is
  // left empty.
  EXPECT_EQ(rows.Message.rfind("有1行未通过审核[", 0), 0u) << rows.Message;
  EXPECT_NE(rows.Message.find("除财务费用外，本期金额不能为负数"), std::string::npos) << "the failed rule is named";
  EXPECT_EQ(rows.Kind, "");
  EXPECT_EQ(GetGlobalData().NamesText().empty(), false);
}

TEST_F(FoliumTaskTest, PropertiesLinksAndCodes) {
  TFoliumProperty p;
  // The lookup ignores letter case and returns the report's stored upper-case name.
  ASSERT_TRUE(task_->GetReportProperty("qjfymxb", p));
  EXPECT_EQ(p.Name, "QJFYMXB");
  EXPECT_EQ(p.Kind, 2);
  // The property's period kind is BbqKindOf applied to the task's own period type.
  EXPECT_EQ(p.BbqKind, BbqKindOf(task_->Task().getBbqType()));
  EXPECT_EQ(p.Caption, "期间费用明细表");
  EXPECT_EQ(p.Alias, "期间费用明细表");
  EXPECT_FALSE(p.HasLinkCells);
  TFoliumProperty untouched;
  untouched.Name = "kept";
  // A failed lookup leaves the caller's structure untouched, so Name keeps "kept".
  EXPECT_FALSE(task_->GetReportProperty("NOSUCH", untouched));
  EXPECT_EQ(untouched.Name, "kept");

  TFoliumNames names{"stale"};
  // The output list is cleared even when no link exists, so "stale" does not survive.
  EXPECT_EQ(task_->GetLinkReportNames("ZZSXGM", names), 0);
  EXPECT_TRUE(names.empty());
  std::string linked = "stale";
  task_->GetLinkedReportName(Info("ZZSXGM"), "C5", linked);
  EXPECT_EQ(linked, "");

  TFoliumCodes codes;
  ASSERT_GT(task_->GetCodes("FYXM", codes), 0);
  bool travel = false;
  // The code list must contain 0204 with the same text the planar formula wrote into B4.
  for (const TFoliumCode& c : codes) travel = travel || (c.Code == "0204" && c.Text == "差旅费");
  EXPECT_TRUE(travel);
  EXPECT_EQ(task_->GetCodes("NOSUCH", codes), 0);
  // An unknown code table yields 0 and clears the list.
  EXPECT_TRUE(codes.empty());
}

TEST_F(FoliumTaskTest, ANewPeriodIsAddedWhenItsInstanceIsSelected) {
  const std::string next = "2099----";
  ASSERT_FALSE(task_->BbqExists(next));
  // Selecting an instance of a period that does not exist yet adds that period and makes it
  // current.
  ASSERT_TRUE(task_->SelectReportUser({"ZZSXGM", next, 1, 1}, true));
  EXPECT_TRUE(task_->BbqExists(next));
  EXPECT_EQ(task_->GetCurBbq(), next);
  ASSERT_TRUE(task_->SetCellValue({"ZZSXGM", next, 1, 1}, "C5", -1, "9"));
  EXPECT_EQ(rtl::StrToFloatDef(Value({"ZZSXGM", next, 1, 1}, "C5"), 0), 9);
  EXPECT_EQ(Value(Info("ZZSXGM"), "C5"), "") << "the other period keeps its own";
}

// The VAT return with a link cell A19 that takes the expense schedule into
// its instance.
class FoliumLinkedTaskTest : public FoliumTaskTest {
 protected:
  void SetUp() override {
    // The report definition is edited on the copy before opening. The row count rises from 18 to
    // 19, one value is appended to a semicolon list, and a link cell naming QJFYMXB is added at
    // row 18, column 0, which the tests address as A19.
    fs::copy(fs::path(LEVYRA_SAMPLE_TASK), dir(), fs::copy_options::recursive);
    const fs::path rpt = dir() / "_Reports" / "ZZSXGM.rpt";
    std::string text;
    {
      // Binary read and write keep the CRLF line ends intact, so the replacement strings match the
      // file's text exactly.
      std::ifstream in(rpt, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    ReplaceOnce(text, "<body rowCount=18 colCount=4>", "<body rowCount=19 colCount=4>");
    ReplaceOnce(text, ";34;30;\r\n", ";34;30;30;\r\n");
    ReplaceOnce(text, "</body>", "<cl r=18 c=0 t=linkrpt>\r\nlinkedrpt.name=QJFYMXB\r\n</cl>\r\n</body>");
    std::ofstream(rpt, std::ios::binary | std::ios::trunc) << text;
    Open();
    // Every linked test starts with the group-1 unit already selected.
    ASSERT_TRUE(task_->SelectReportUser(Info("ZZSXGM"), true));
  }
  // Replaces only the first match. A missing match fails the assertion, which returns from this
  // helper only.
  static void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  void AddExpenseRows(const TFoliumInfo& info) {
    ASSERT_TRUE(task_->SetCellValue(info, "A4", 0, "0101"));
    // The first row's C4 = -5 breaks a rule of the schedule, giving the audits below one failed
    // row.
    ASSERT_TRUE(task_->SetCellValue(info, "C4", 0, "-5"));  // fails a rule
    ASSERT_TRUE(task_->SetCellValue(info, "A4", 1, "0204"));
  }
};

TEST_F(FoliumLinkedTaskTest, LinkCellsNameTheirReports) {
  TFoliumNames names;
  // Link report names are looked up in any letter case. The single link cell yields exactly one
  // name.
  ASSERT_EQ(task_->GetLinkReportNames("zzsxgm", names), 1);
  EXPECT_EQ(names, (TFoliumNames{"QJFYMXB"}));
  TFoliumProperty p;
  ASSERT_TRUE(task_->GetReportProperty("ZZSXGM", p));
  EXPECT_TRUE(p.HasLinkCells);
  std::string linked;
  task_->GetLinkedReportName(Info("ZZSXGM"), "A19", linked);
  EXPECT_EQ(linked, "QJFYMXB");

  AddExpenseRows(Info("QJFYMXB"));
  int32_t first = -1, step = 0, count = -1;
  // Planar row info asked of the return itself describes the linked schedule: first = 3 and the
  // two rows just added.
  ASSERT_TRUE(task_->GetPlanarRowInfo(Info("ZZSXGM"), 0, first, step, count));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(count, 2);
  // There is one link cell only, so index 1 and index -1 both fail.
  EXPECT_FALSE(task_->GetPlanarRowInfo(Info("ZZSXGM"), 1, first, step, count));
  EXPECT_FALSE(task_->GetPlanarRowInfo(Info("ZZSXGM"), -1, first, step, count));
}

TEST_F(FoliumLinkedTaskTest, TheLinkedReportIsAuditedStampedAndDeletedWithTheInstance) {
  AddExpenseRows(Info("QJFYMXB"));
  // Logic only for the VAT return; the schedule is audited with both kinds.
  EXPECT_EQ(task_->AuditReportEx(Info("ZZSXGM"), false, true, true), 1);
  EXPECT_EQ(task_->GetAuditInfo(0).Message.rfind("有1行未通过审核", 0), 0u);

  ASSERT_TRUE(task_->SetCellValue(Info("ZZSXGM"), "C5", -1, "7"));
  TFoliumInfos saved;
  ASSERT_TRUE(task_->SaveReport(Info("ZZSXGM"), saved, false));
  // Stamping the return also stamps both data rows of the linked schedule.
  ASSERT_TRUE(task_->SetBatchIndex("ZZSXGM", 8, 9));
  IDataset* rows = task_->Task().FindReportProxy("QJFYMXB", true)->GetDataset();
  int32_t stamped = 0;
  for (rows->First(); !rows->Eof(); rows->Next())
    stamped += rtl::Trim(rows->GetString("ISHJ")) == "0" && rtl::Trim(rows->GetString("BATCH")) == "8" &&
               rtl::Trim(rows->GetString("INDEX")) == "9";
  EXPECT_EQ(stamped, 2);

  // Deleting with links clears the schedule's rows and removes the return's own record.
  ASSERT_TRUE(task_->DeleteReportDataWithLinks(Info("ZZSXGM")));
  TFoliumCellValues values;
  EXPECT_EQ(task_->GetCellValues(Info("QJFYMXB"), "A4", -1, values), 0);
  EXPECT_EQ(Field("ZZSXGM", "TAXUSER", "C5"), "<none>");
}

}  // namespace
}  // namespace folium
