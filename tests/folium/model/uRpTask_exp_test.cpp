// The task's value provider on the sample task: cells of other reports,
// the reporting unit, other periods, dependants recalculated across
// reports, and the compiler's cell types over the task's reports.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "folium/model/uRpBbq.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/uRpTask_io.h"
#include "folium/model/urpClass_exp.h"
#include "platform/fs/path.h"
#include "rtl/StrUtils.h"
#include "rtl/exceptions.h"
#include "support/TempDir.h"

namespace folium {
namespace {

namespace fs = std::filesystem;

const fs::path SampleDir = fs::path(LEVYRA_TEST_DATA) / ".." / ".." / "data" / "sample";

std::string RaisedMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return {};
}

class TaskExpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TTaskCalcHooks hooks;
    InstallReportFormulas(hooks);
    InstallTaskFormulas(hooks);
    SetTaskCalcHooks(hooks);
    fs::copy(SampleDir, dir_.path() / "task", fs::copy_options::recursive);
    task_ = std::make_unique<TTask>();
    TTask& t = *task_;
    t.LoadFromDir(platform::FromNativePath(dir_.path() / "task"), nullptr, false, false);
    t.LoadReports(nullptr);
    t.BindCalcSequence();
    t.RunClassAction<TDefineTaskDataset>(nullptr);
    t.GetXxb()->RefreshBbqList(true);
    bbq_ = t.GetXxb()->GetBbq(t.GetXxb()->GetBbqCount() - 1);
    t.setCurrentBbq(bbq_);
    t.addBbh(bbq_, "U1", "0", "单位一", "UP1");
    t.SetCurrentBbh(bbq_, "U1", "0");
  }
  void TearDown() override {
    task_.reset();
    SetTaskCalcHooks({});
  }
  TReportProxy& Proxy(const std::string& name) { return *task_->FindReportProxy(name, true); }
  IRpData& Data(const std::string& name) { return *Proxy(name).GetReportData(); }

  levyra_test::TempDir dir_;
  std::unique_ptr<TTask> task_;
  std::string bbq_;
};

TEST_F(TaskExpTest, ReportFormulasReachTheTaskProvider) {
  TReport* zz = Proxy("ZZSXGM").GetReport();
  ASSERT_NE(zz, nullptr);
  EXPECT_EQ(zz->GetExpMgr()->Provider()->Parent(), task_->GetTaskExpProvider().get());
  EXPECT_GT(task_->GetCalcSequence().Count(), 0);
  // The order survives in the options on one line and reads back the same.
  const std::string stored = task_->Options().getValueDef("expCalcSequence");
  EXPECT_EQ(stored.find('\n'), std::string::npos);
  TExpCalcSequence again;
  again.LoadFromText(rtl::StringReplace(stored, ";", "\r\n", rtl::rfReplaceAll));
  EXPECT_EQ(again.ToText(), task_->GetCalcSequence().ToText());
}

TEST_F(TaskExpTest, CellsOfOtherReportsFollowAndDependantsAreRecalculated) {
  IRpData& sw = Data("SWDJB");
  IRpData& zz = Data("ZZSXGM");
  sw.SetString("D1", "91110000TEST0001");
  sw.SetString("B1", "测试公司");
  Proxy("ZZSXGM").CalcReport();
  EXPECT_EQ(zz.GetString("B2"), "91110000TEST0001");
  EXPECT_EQ(zz.GetString("D2"), "测试公司");

  // A changed value reaches its dependants in the other report.
  sw.SetString("B1", "另一公司");
  Proxy("SWDJB").GetReport()->GetExpMgr()->RecalcDependents("B1");
  EXPECT_EQ(zz.GetString("D2"), "另一公司");
  EXPECT_EQ(zz.GetString("B2"), "91110000TEST0001");
}

TEST_F(TaskExpTest, UnitFunctionsAndDefaultValues) {
  const TBbh& bbh = task_->GetCurrentBbh();
  ASSERT_EQ(bbh.id, "U1");
  struct Case {
    const char* zz;
    std::string expected;
  } cases[] = {
      {"USERID()", "U1"},
      {"USERNAME()", "单位一"},
      {"UPID()", "UP1"},
      {"ISHZ()", "F"},
      {"BBQ(0)", bbq_},
      {"THISRPT()", "ZZSXGM"},
      {"DATASET()", "main"},
      {"L_ID(1)", task_->GetRegInfo().userId},
      {"L_ID(2)", "NULL"},
      {"LNAME()", task_->GetRegInfo().userName},
      {"QS(\"a\",\"b\",\"c\",\"d\",\"e\")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zz);
    EXPECT_EQ(task_->CalcReportExp("ZZSXGM", c.zz), c.expected);
  }
  // The info's default values come from the unit functions.
  IRpData& sw = Data("SWDJB");
  sw.SetString("B1", "");
  sw.SetString("D1", "");
  Proxy("SWDJB").GetReport()->GetExpMgr()->CalcDefaultValues();
  EXPECT_EQ(sw.GetString("D1"), "U1");
  EXPECT_EQ(sw.GetString("B1"), "单位一");
}

TEST_F(TaskExpTest, OtherPeriodReadsTheSavedRecordOfThatPeriod) {
  TTask& t = *task_;
  const std::string prev = OffsetBbq(bbq_, t.getBbqType(), -1);
  ASSERT_NE(prev, bbq_);
  // Nothing stored for the period before: null.
  EXPECT_EQ(t.CalcReportExp("ZZSXGM", "@-1SWDJB->B1"), "");
  t.addBbh(prev, "U1", "0", "单位一", "UP1");
  t.setCurrentBbq(prev);
  t.SetCurrentBbh(prev, "U1", "0");
  Data("SWDJB").SetString("B1", "上期公司");
  Proxy("SWDJB").SaveCurrentData();
  t.setCurrentBbq(bbq_);
  t.SetCurrentBbh(bbq_, "U1", "0");
  EXPECT_EQ(t.CalcReportExp("ZZSXGM", "@-1SWDJB->B1"), "上期公司");
  EXPECT_EQ(t.CalcReportExp("ZZSXGM", "@-2SWDJB->B1"), "") << "a period without a record";
  // Filled only once the current period's record is saved.
  EXPECT_EQ(t.CalcReportExp("ZZSXGM", "ISFILLED(\"SWDJB\")"), "F");
  Proxy("SWDJB").SaveCurrentData();
  EXPECT_EQ(t.CalcReportExp("ZZSXGM", "ISFILLED(\"SWDJB\")"), "T");
}

TEST_F(TaskExpTest, CompilerCellTypes) {
  TReportProxy& zz = Proxy("ZZSXGM");
  EXPECT_EQ(ZzToHz(zz, "SWDJB->B1").substr(0, 1), "C");
  EXPECT_EQ(RaisedMessage([&] { ZzToHz(zz, "NOSUCH->A1"); }), "报表不存在:NOSUCH");
  EXPECT_EQ(RaisedMessage([&] { ZzToHz(zz, "ZZ999+1"); }), "在报表ZZSXGM中未找到表元ZZ999");
  EXPECT_EQ(RaisedMessage([&] { ZzToHz(zz, "SWDJB->ZZ999"); }), "在报表SWDJB中未找到表元ZZ999");
  // A cell that holds no value.
  TReport* report = zz.GetReport();
  std::string label;
  for (int32_t i = 0; i < report->getCellCount() && label.empty(); ++i)
    if (TCell* c = report->GetCellByIndex(i); c && !dynamic_cast<TDataCell*>(c) && !c->GetName().empty())
      label = c->GetName();
  if (!label.empty()) {
    EXPECT_EQ(RaisedMessage([&] { ZzToHz(zz, label + "+1"); }), "报表ZZSXGM中的表元" + label + "不是变量表元");
  }
}

}  // namespace
}  // namespace folium
