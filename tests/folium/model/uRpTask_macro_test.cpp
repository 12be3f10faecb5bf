// Task macros in captions and the visibility and editability handlers on
// the sample task, without a script manager.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "folium/model/SampleTask.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/uRpTask_io.h"
#include "folium/model/uRpTask_macro.h"
#include "folium/model/uRptParams.h"
#include "folium/model/urpClass_exp.h"
#include "platform/fs/path.h"
#include "support/TempDir.h"

namespace folium {
namespace {

namespace fs = std::filesystem;

const fs::path SampleDir = fs::path(LEVYRA_TEST_DATA) / ".." / ".." / "data" / "sample";

class TaskMacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InstallFormulaHooks();
    fs::copy(SampleDir, dir_.path() / "task", fs::copy_options::recursive);
    task_ = std::make_unique<TTask>();
    bbq_ = test::OpenAtLastPeriod(*task_, dir_.path() / "task");
  }
  void TearDown() override {
    task_.reset();
    SetTaskCalcHooks({});
  }
  // Postfix conditions true and false, compiled as the task stores them.
  std::string Hz(const std::string& zz) { return ZzToHz(*task_->GetXxbProxy(), zz); }
  void SelectUnit() {
    if (!task_->SeekBbhInXxb(bbq_, "U1", "0")) task_->addBbh(bbq_, "U1", "0", "单位一", "UP1");
    task_->SetCurrentBbh(bbq_, "U1", "0");
  }

  levyra_test::TempDir dir_;
  std::unique_ptr<TTask> task_;
  std::string bbq_;
};

TEST_F(TaskMacroTest, MacrosExpandedInTexts) {
  SelectUnit();
  bool found = false;
  std::string year;
  GetMacroValue(*task_, "year", found, year, "");
  EXPECT_TRUE(found);
  EXPECT_EQ(year, bbq_.substr(0, 4));
  struct Case {
    std::string text, expect;
  } cases[] = {
      {"单位：%USERNAME%（%DM%）", "单位：单位一（U1）"},
      {"%year%年", bbq_.substr(0, 4) + "年"},
      {"%NOSUCHMACRO%x", "%NOSUCHMACRO%x"},
      {"100%", "100%"},
      {"a%NOSUCH%b%USERID%c", "a%NOSUCH%bU1c"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpandMacros(*task_, c.text, false, ""), c.expect);
  }
  // Known macros blanked, unknown ones kept as written.
  EXPECT_EQ(ExpandMacros(*task_, "[%USERNAME%][%UNKNOWN%]", true, ""), "[][%UNKNOWN%]");

  // A report parameter: its expression compiled for the named report.
  auto param = std::make_unique<TRptParam>();
  param->LoadFromText("<rptparam>\r\nname=region\r\nparamtype=C\r\ndefvalue=东城区\r\n</rptparam>");
  task_->GetRptParams().Add(std::move(param));
  EXPECT_EQ(ExpandMacros(*task_, "地区：%region%", false, "ZZSXGM"), "地区：东城区");
  EXPECT_FALSE(IsMacroEvaluationRunning(*task_));
}

TEST_F(TaskMacroTest, PeriodAliasesAndInfoTableValues) {
  SelectUnit();
  bool found = false;
  // A monthly task: T2 is the month, T3 names nothing.
  EXPECT_EQ(GetPeriodMacroText(*task_, "t2", found), bbq_.substr(4, 2));
  EXPECT_TRUE(found);
  EXPECT_EQ(GetPeriodMacroText(*task_, "t3", found), "%T3%");
  EXPECT_FALSE(found);
  // The info table's unit-name cell gives its display text.
  std::string value;
  GetMacroValue(*task_, "D2", found, value, "");
  EXPECT_TRUE(found);
  EXPECT_EQ(value, "单位一");
}

TEST_F(TaskMacroTest, FixedCellsShowExpandedTexts) {
  TReport* report = task_->GetXxbProxy()->GetReport();
  ASSERT_NE(report, nullptr);
  TReportDraw* draw = report->GetReportDraw();
  ASSERT_TRUE(static_cast<bool>(draw->OnDisplayText));
  TContextCell* fixed = draw->getContextCell(0, 0);
  ASSERT_NE(fixed, nullptr);
  ASSERT_FALSE(fixed->isDataCell());
  // Without a current unit known macros show nothing.
  ASSERT_TRUE(task_->HasNoCurrentUnit());
  std::string text = "[%USERNAME%][%UNKNOWN%]";
  draw->OnDisplayText(*fixed, text);
  EXPECT_EQ(text, "[][%UNKNOWN%]");
  SelectUnit();
  text = "[%USERNAME%][%UNKNOWN%]";
  draw->OnDisplayText(*fixed, text);
  EXPECT_EQ(text, "[单位一][%UNKNOWN%]");
  // Data cells show their values as they are.
  TContextCell* data = draw->getContextCellByName("D2");
  ASSERT_NE(data, nullptr);
  text = "%USERNAME%";
  draw->OnDisplayText(*data, text);
  EXPECT_EQ(text, "%USERNAME%");
}

TEST_F(TaskMacroTest, CellEditability) {
  SelectUnit();
  TReportProxy& proxy = *task_->FindReportProxy("ZZSXGM", true);
  TReport* report = proxy.GetReport();
  ASSERT_NE(report, nullptr);
  TReportDraw* draw = report->GetReportDraw();
  TContextCell* cell = draw->getContextCellByName("B2");
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(CanEditCell(*task_, *cell));
  // The task's edit condition names the cells that are locked.
  task_->VisibleAndEditCondition().celleditHz = ZzToHz(*task_->GetXxbProxy(), "1=1");
  EXPECT_FALSE(CanEditCell(*task_, *cell));
  task_->VisibleAndEditCondition().celleditHz.clear();
  // The cell's own condition.
  report->GetDataCellByName("B2")->SetProperty("enabledexp.zz", "1=2");
  cell = draw->getContextCellByName("B2");
  ASSERT_NE(cell, nullptr);
  EXPECT_FALSE(CanEditCell(*task_, *cell));
}

TEST_F(TaskMacroTest, MacroBounds) {
  EXPECT_FALSE(FindMacroBounds("abc").has_value());
  EXPECT_FALSE(FindMacroBounds("a%bc").has_value());
  auto b = FindMacroBounds("x%A%%B%");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->first, 1u);
  EXPECT_EQ(b->second, 3u);
}

TEST_F(TaskMacroTest, VisibilityConditionsNameWhatIsHidden) {
  SelectUnit();
  TReportProxy* proxy = task_->GetDataReportProxy(1);
  ASSERT_NE(proxy, nullptr);
  const std::string rpt = proxy->getName();
  // "all" hides every row of reports without their own condition; a row of
  // its own condition that gives "F" stays shown.
  task_->RowVisibleMap().mergeStr("all=" + Hz("1=1") + ";" + rpt + ".exp2=" + Hz("1=2"));
  bool visible = true;
  RowColVisibleHandler(*task_, rpt, true, 0, visible);
  EXPECT_FALSE(visible);
  visible = true;
  RowColVisibleHandler(*task_, rpt, true, 1, visible);
  EXPECT_TRUE(visible);
  // Columns without conditions are left as they are.
  visible = true;
  RowColVisibleHandler(*task_, rpt, false, 0, visible);
  EXPECT_TRUE(visible);
  visible = false;
  RowColVisibleHandler(*task_, rpt, true, 1, visible);
  EXPECT_FALSE(visible);
  // The handler is installed on the loaded report's drawing.
  TReport* report = proxy->GetReport();
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(static_cast<bool>(report->GetReportDraw()->OnVisible));
  visible = true;
  report->GetReportDraw()->OnVisible(*report->GetReportDraw(), true, visible, 0);
  EXPECT_FALSE(visible);
}

TEST_F(TaskMacroTest, CellConditionsAndSummaryUnits) {
  SelectUnit();
  TReportProxy* proxy = task_->GetDataReportProxy(1);
  ASSERT_NE(proxy, nullptr);
  const std::string rpt = proxy->getName();
  EXPECT_EQ(CalcInfoTableExp(*task_, Hz("1=1")), "T");
  EXPECT_TRUE(CheckCellEditCondition(*task_, rpt, "A1"));
  task_->VisibleAndEditCondition().celleditHz = Hz("1=1");
  EXPECT_FALSE(CheckCellEditCondition(*task_, rpt, "A1"));
  task_->VisibleAndEditCondition().celleditHz = Hz("1=2");
  EXPECT_TRUE(CheckCellEditCondition(*task_, rpt, "A1"));
  task_->VisibleAndEditCondition().cellvisibleHz = Hz("1=1");
  EXPECT_FALSE(CheckCellVisibleCondition(*task_, rpt, "A1"));

  // Formula cells of a summary unit are left to summation.
  TReport* report = proxy->GetReport();
  ASSERT_NE(report, nullptr);
  TDataCell cell;
  cell.SetDataType('N');
  cell.SetProps("");
  ASSERT_TRUE(cell.IsAutoSum());
  bool calc = true;
  CalcFilterHandler(*task_, *report->GetExpMgr(), &cell, calc);
  EXPECT_TRUE(calc);
  if (!task_->SeekBbhInXxb(bbq_, "S9", "9")) task_->addBbh(bbq_, "S9", "9", "汇总", "");
  task_->SetCurrentBbh(bbq_, "S9", "9");
  CalcFilterHandler(*task_, *report->GetExpMgr(), &cell, calc);
  EXPECT_FALSE(calc);
  // The report's own formula manager asks the same.
  calc = true;
  ASSERT_TRUE(static_cast<bool>(report->GetExpMgr()->OnCheckCalcCell));
  report->GetExpMgr()->OnCheckCalcCell(*report->GetExpMgr(), &cell, calc);
  EXPECT_FALSE(calc);
  proxy->SetAutoSum(false);
  calc = true;
  CalcFilterHandler(*task_, *report->GetExpMgr(), &cell, calc);
  EXPECT_TRUE(calc);
}

}  // namespace
}  // namespace folium
