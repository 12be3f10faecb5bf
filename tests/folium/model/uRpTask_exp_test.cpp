// The task's value provider on the sample task: cells of other reports,
// the reporting unit, other periods, dependants recalculated across
// reports, and the compiler's cell types over the task's reports.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "folium/model/SampleTask.h"
#include "folium/model/uRpBbq.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_calcorder.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/uRpTask_io.h"
#include "folium/model/uRptParams.h"
#include "folium/model/urpClass_exp.h"
#include "platform/fs/path.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

namespace folium {
namespace {

using levyra_test::ErrorOf;

namespace fs = std::filesystem;

// The sample task lies outside the test data folder, two levels up, under data/sample.
const fs::path SampleDir = fs::path(LEVYRA_TEST_DATA) / ".." / ".." / "data" / "sample";

// onCustomExp.join: value = value + "|" + p1 + "|" + p2; "boom" raises.
class TJoinSub : public TMyInterfacedObject, public IScriptSubEvent {
 public:
  // Parameters are kept as strings, so any Variant is turned into its text form.
  void SetParam(const std::string& name, const rtl::Variant& value) override { FParams[name] = rtl::VarToStr(value); }
  void SetObjectParam(const std::string&, rtl::TObject*) override {}
  // The caller fills "value" before Execute. "NULL|a|2" in the test shows it arrives as NULL, then
  // p1 and p2 are appended with '|'.
  void Execute() override {
    if (FParams["p1"] == "boom") throw rtl::Exception("脚本错误");
    FParams["value"] += "|" + FParams["p1"] + "|" + FParams["p2"];
  }
  // An unset name yields an empty string, and map::operator[] adds that entry.
  rtl::Variant GetParam(const std::string& name) override { return rtl::Variant(FParams[name]); }

 private:
  std::map<std::string, std::string> FParams;
};

class TCustomExpEvent : public TMyInterfacedObject, public IScriptEvent {
 public:
  IntfPtr<IScriptSubEvent> GetSubEvent(const std::string& name) override {
    // Only "join" has a sub-event, and any other name gets null.
    return name == "join" ? IntfPtr<IScriptSubEvent>(MakeIntf<TJoinSub>()) : nullptr;
  }
};

class TFakeScriptMgr : public TScriptMgr {
 public:
  IntfPtr<IScriptEvent> GetEvent(const std::string& name) override {
    // Only "onCustomExp" has an event, so other events find nothing.
    return name == "onCustomExp" ? IntfPtr<IScriptEvent>(MakeIntf<TCustomExpEvent>()) : nullptr;
  }
  void ExecuteEvent(const std::string&, const TScriptArgs&) override {}
};

class TaskExpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InstallFormulaHooks();
    // Each test works on its own copy of the sample task in a temporary folder.
    fs::copy(SampleDir, dir_.path() / "task", fs::copy_options::recursive);
    Reopen();
  }
  void Reopen() {
    // The old task is destroyed before the new one opens the same folder.
    task_.reset();
    task_ = std::make_unique<TTask>();
    // Opens at the last period and selects unit U1, the state that every test starts from.
    bbq_ = test::OpenAtLastPeriod(*task_, dir_.path() / "task");
    test::SelectUnit(*task_, bbq_, "U1", "单位一");
  }
  void TearDown() override {
    task_.reset();
    // Clears the global calculation hooks and script factories so later tests do not inherit them.
    SetTaskCalcHooks({});
    SetScriptFactories({});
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
  // The report's formula provider hands lookups up to the task's provider.
  EXPECT_EQ(zz->GetExpMgr()->Provider()->Parent(), task_->GetTaskExpProvider().get());
  EXPECT_GT(task_->GetCalcSequence().Count(), 0);
  // The order survives in the options on one line and reads back the same.
  const std::string stored = task_->Options().getValueDef("expCalcSequence");
  EXPECT_EQ(stored.find('\n'), std::string::npos);
  TExpCalcSequence again;
  again.LoadFromText(rtl::StringReplace(stored, ";", "\r\n", rtl::rfReplaceAll));
  EXPECT_EQ(again.ToText(), task_->GetCalcSequence().ToText());
  // Read back, the order is kept; one that lacks a formula cell is built anew.
  TExpSequenceCalclator order(task_.get());
  EXPECT_TRUE(order.IsCurrent(again));
  const std::string text = again.ToText();
  TExpCalcSequence fewer;
  // Dropping the last line leaves one formula cell out, so the stored order is no longer current.
  fewer.LoadFromText(text.substr(0, text.rfind("\r\n")));
  EXPECT_FALSE(order.IsCurrent(fewer));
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
    // Each expression is evaluated in the context of report ZZSXGM for the current unit and
    // period.
    EXPECT_EQ(task_->CalcReportExp("ZZSXGM", c.zz), c.expected);
  }
  // Default values are calculated into empty cells: the return's fill date.
  IRpData& zz = Data("ZZSXGM");
  // B18 is emptied, so CalcDefaultValues fills it with the value of TODAY().
  zz.SetString("B18", "");
  Proxy("ZZSXGM").GetReport()->GetExpMgr()->CalcDefaultValues();
  EXPECT_EQ(zz.GetString("B18"), task_->CalcReportExp("ZZSXGM", "TODAY()"));
  EXPECT_NE(zz.GetString("B18"), "");
}

TEST_F(TaskExpTest, OtherPeriodReadsTheSavedRecordOfThatPeriod) {
  TTask& t = *task_;
  // One period back, by the task's period type.
  const std::string prev = OffsetBbq(bbq_, t.getBbqType(), -1);
  ASSERT_NE(prev, bbq_);
  // Nothing stored for the period before: null.
  EXPECT_EQ(t.CalcReportExp("ZZSXGM", "@-1SWDJB->B1"), "");
  // Registers U1 in the earlier period, writes and saves its SWDJB record there, then returns to
  // the current period.
  t.addBbh(prev, "U1", "0", "单位一", "UP1");
  t.setCurrentBbq(prev);
  t.SetCurrentBbh(prev, "U1", "0");
  Data("SWDJB").SetString("B1", "上期公司");
  Proxy("SWDJB").SaveCurrentData();
  t.setCurrentBbq(bbq_);
  t.SetCurrentBbh(bbq_, "U1", "0");
  EXPECT_EQ(t.CalcReportExp("ZZSXGM", "@-1SWDJB->B1"), "上期公司");
  // Two periods back there is no record, so the result is empty too.
  EXPECT_EQ(t.CalcReportExp("ZZSXGM", "@-2SWDJB->B1"), "") << "a period without a record";
  // The info table's name cell is stored in USERNAME, whatever its case.
  for (const char* ref : {"@-1XXB->D2", "@-1XXB->d2"}) EXPECT_EQ(t.CalcReportExp("ZZSXGM", ref), "单位一") << ref;
  // Filled only once the current period's record is saved.
  EXPECT_EQ(t.CalcReportExp("ZZSXGM", "ISFILLED(\"SWDJB\")"), "F");
  Proxy("SWDJB").SaveCurrentData();
  EXPECT_EQ(t.CalcReportExp("ZZSXGM", "ISFILLED(\"SWDJB\")"), "T");
}

TEST_F(TaskExpTest, CodeTableFunctions) {
  struct Case {
    const char* zz;
    const char* expected;
  } cases[] = {
      {"CODESTR(\"FYXM\",\"0204\")", "差旅费"},
      {"CODESTR(\"NOSUCH\",\"0204\")", ""},
      {"CODESTRN(\"FYXM\",\"0204\",-1)", "1"},
      {"CODESTRN(\"FYXM\",\"0204\",-2)", "02"},
      {"CODESTRN(\"FYXM\",\"0204\",-3)", "TRUE"},
      {"CODESTRN(\"FYXM\",\"02\",-4)", "TRUE"},
      {"FINDCODE(\"FYXM\",\"差旅费\")", "0204"},
      {"OFFSETCODESTR(\"FYXM\",\"0202\",-1,1)", "0203"},
      {"OFFSETCODESTR(\"FYXM\",\"0202\",0,-1)", "职工薪酬"},
      {"OFFSETCODESTR(\"FYXM\",\"0201\",-1,-1)", ""},
      {"OFFSETCODESTR(\"FYXM\",\"0201\",-2,0)", "01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zz);
    EXPECT_EQ(task_->CalcReportExp("ZZSXGM", c.zz), c.expected);
  }
}

// Rows of the expense schedule: code A4, amount C4.
TEST_F(TaskExpTest, PlanarRowsAndTheirTotal) {
  auto* rows = dynamic_cast<IRpData2*>(Proxy("QJFYMXB").GetReportData());
  ASSERT_NE(rows, nullptr);
  TExpParams params;
  TDataRec table, value, cond, result;
  DataRecSetStr(&table, "QJFYMXB");
  // The value and condition are compiled by ZzToHz within QJFYMXB before the provider gets them.
  DataRecSetStr(&value, ZzToHz(Proxy("QJFYMXB"), "C4"));
  DataRecSetStr(&cond, ZzToHz(Proxy("QJFYMXB"), "A4=\"0204\""));
  params.Add(&table);
  params.Add(&value);
  params.Add(&cond);
  ICalcExp& provider = *task_->GetTaskExpProvider();

  // Before any rows exist, SUMIF gives the float 0.
  provider.CallFunction(cfSUMIF, &params, &result);
  ASSERT_TRUE(DataRecIsFloat(&result));
  EXPECT_EQ(result.FloatValue, 0.0) << "no rows for the unit";

  const struct {
    const char* code;
    const char* amount;
  } data[] = {{"0204", "100.5"}, {"0101", "7"}, {"0204", "20"}};
  for (const auto& d : data) {
    rows->AppendRow();
    rows->SetString("A4", d.code);
    rows->SetString("C4", d.amount);
    rows->Post();
  }
  ASSERT_TRUE(rows->First());
  rows->Next();
  // Records the cursor, so the check after SUMIF shows that the scan puts it back.
  const int32_t here = rows->GetRecNo();
  DataRecClear(&result);
  provider.CallFunction(cfSUMIF, &params, &result);
  // Trace: the two 0204 rows give 100.5 + 20 = 120.5, and the 0101 row is left out.
  EXPECT_DOUBLE_EQ(result.FloatValue, 120.5);
  EXPECT_EQ(rows->GetRecNo(), here) << "the row the report showed";

  TExpParams countParams;
  countParams.Add(&table);
  countParams.Add(&cond);
  DataRecClear(&result);
  // COUNTIF takes only the table and the condition, and it returns an integer.
  provider.CallFunction(cfCOUNTIF, &countParams, &result);
  ASSERT_TRUE(DataRecIsInt(&result));
  EXPECT_EQ(result.IntValue, 2);

  // The total row: GETHJH reads it; without a report name it is refused.
  EXPECT_EQ(task_->CalcReportExp("ZZSXGM", "GETHJH(\"QJFYMXB->C4\")"), "0") << "no total row: 0";
  ASSERT_TRUE(rows->SeekHjRow(true));
  rows->SetString("C4", "127.5");
  rows->Post();
  EXPECT_DOUBLE_EQ((double)rtl::StrToFloat(task_->CalcReportExp("ZZSXGM", "GETHJH(\"QJFYMXB->C4\")")), 127.5);
  TDataRec ref, total;
  DataRecSetStr(&ref, "C4");
  TExpParams one;
  one.Add(&ref);
  // Without a report name, the bare cell reference is refused with an exception.
  EXPECT_THROW(provider.CallFunction(cfGETHJH, &one, &total), rtl::Exception);
}

TEST_F(TaskExpTest, ParametersAreTypedByTheirOwnType) {
  // Wraps the body in rptparam tags and adds the parameter to the task.
  auto add = [&](const std::string& body) {
    auto p = std::make_unique<TRptParam>();
    p->LoadFromText("<rptparam>\r\n" + body + "\r\n</rptparam>");
    task_->GetRptParams().Add(std::move(p));
  };
  add("name=year\r\nparamtype=I\r\ndefvalue=2013");
  add("name=code\r\nparamtype=C\r\ndefvalue=0204");
  add("name=notype\r\ndefvalue=5");
  // PMI reads an integer, so 2013+1 gives 2014. PMN on a C parameter still yields its string. An
  // untyped or missing parameter gives empty, and the @name form reads by the parameter's own
  // type.
  struct Case {
    const char* zz;
    const char* expected;
  } cases[] = {
      {"PMI(\"year\")+1", "2014"},
      {"PMN(\"code\")", "0204"},  // the parameter's own type: a string
      {"PMC(\"notype\")", ""},
      {"PMC(\"missing\")", ""},
      {"@year+1", "2014"},  // written as a macro: read by its type
      {"@code^\"/\"", "0204/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zz);
    EXPECT_EQ(task_->CalcReportExp("ZZSXGM", c.zz), c.expected);
  }
}

TEST_F(TaskExpTest, ScriptExpressionsRunTheCustomEvent) {
  // Without script factories, the expression gives "NULL".
  EXPECT_EQ(task_->CalcReportExp("ZZSXGM", "SCRIPTEXP(\"join\",\"a\",2)"), "NULL") << "no scripts";
  TScriptFactories f;
  f.CreateScriptTaskMgr = [](const std::string&, TTask*) { return std::make_unique<TFakeScriptMgr>(); };
  SetScriptFactories(f);
  // Reopen is needed because the script factory is used when the task opens.
  Reopen();
  EXPECT_EQ(task_->CalcReportExp("ZZSXGM", "SCRIPTEXP(\"join\",\"a\",2)"), "NULL|a|2");
  EXPECT_EQ(task_->CalcReportExp("ZZSXGM", "SCRIPTEXP(\"other\",\"a\")"), "NULL");
  // The script's failure reaches the caller, the rows put back.
  auto* rows = dynamic_cast<IRpData2*>(Proxy("QJFYMXB").GetReportData());
  ASSERT_NE(rows, nullptr);
  // Two rows exist, so the restored cursor position below is a real check.
  for (int i = 0; i < 2; ++i) {
    rows->AppendRow();
    rows->SetString("A4", "0101");
    rows->Post();
  }
  rows->First();
  const int32_t here = rows->GetRecNo();
  TDataRec name, arg, result;
  DataRecSetStr(&name, "join");
  DataRecSetStr(&arg, "boom");
  TExpParams params;
  params.Add(&name);
  params.Add(&arg);
  ICalcExp& provider = *task_->GetTaskExpProvider();
  // The provider works in QJFYMXB's context, the report whose rows it may move.
  provider.SetReportName("QJFYMXB");
  EXPECT_THROW(provider.CallFunction(cfSCRIPTEXP, &params, &result), rtl::Exception);
  // After the exception, the rows' cursor is back where it was.
  EXPECT_EQ(rows->GetRecNo(), here);
}

TEST_F(TaskExpTest, OtherTaskCellsGoToTheHandler) {
  // With no handler set, the result is empty.
  EXPECT_EQ(task_->CalcReportExp("ZZSXGM", "TC(\"T1::A1\",\"b\",\"c\")"), "") << "no handler";
  std::string seen;
  task_->ExpProvider().SetOutCellHandler([&](const std::string& x, const std::string& y, TDataRec* result,
                                             const std::string& t1, const std::string& t2, const std::string& z) {
    // Traced from the cases: an empty report part becomes the current report, and "R@" gains it as
    // a suffix. The third and second arguments arrive as t1 and t2, and any text after the cell
    // (":X") stays with it.
    seen = x + "|" + y + "|" + t1 + "|" + t2 + "|" + z;
    DataRecSetFloat(result, 42);
  });
  struct Case {
    const char* zz;
    const char* seen;
  } cases[] = {
      {"TC(\"T1::A1\",\"b\",\"c\")", "T1|ZZSXGM|c|b|A1"},
      {"TC(\"T1:R@:A1:X\",\"b\",\"c\")", "T1|R@ZZSXGM|c|b|A1:X"},
      {"TC(\"T1:R2:A1\",\"b\",\"c\")", "T1|R2|c|b|A1"},
      {"TASK_CELL(\"T1\",\"R2\",\"c\",\"d\",\"A1\")", "T1|R2|d|c|A1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zz);
    seen.clear();
    EXPECT_EQ(task_->CalcReportExp("ZZSXGM", c.zz), "42");
    EXPECT_EQ(seen, c.seen);
  }
}

// PC reads the row of the same code in the period after the current one.
TEST_F(TaskExpTest, SameRowOfAnotherPeriod) {
  TTask& t = *task_;
  // One period forward, where the same code gets its own row.
  const std::string next = OffsetBbq(bbq_, t.getBbqType(), 1);
  t.addBbh(next, "U1", "0", "单位一", "UP1");
  t.setCurrentBbq(next);
  t.SetCurrentBbh(next, "U1", "0");
  auto* rows = dynamic_cast<IRpData2*>(Proxy("QJFYMXB").GetReportData());
  ASSERT_NE(rows, nullptr);
  rows->AppendRow();
  rows->SetString("A4", "0204");
  rows->SetString("C4", "55");
  rows->Post();
  t.setCurrentBbq(bbq_);
  t.SetCurrentBbh(bbq_, "U1", "0");
  rows->AppendRow();
  rows->SetString("A4", "0204");
  rows->Post();
  rows->AppendRow();
  rows->SetString("A4", "0101");
  rows->Post();

  TReport* report = Proxy("QJFYMXB").GetReport();
  // Gives the formula manager the current row, so PC looks up that row's code.
  report->GetExpMgr()->SetRecordData(rows);
  TDataRec ref, offset, result;
  DataRecSetStr(&ref, "QJFYMXB->C4");
  DataRecSetInt(&offset, 1);
  TExpParams params;
  params.Add(&ref);
  params.Add(&offset);
  ICalcExp& provider = *t.GetTaskExpProvider();
  ASSERT_TRUE(rows->First());
  // Moves to the row whose code is 0204.
  for (bool ok = true; ok && rows->GetString("A4") != "0204"; ok = rows->Next()) {
  }
  provider.CallFunction(cfPC, &params, &result);
  ASSERT_TRUE(DataRecIsFloat(&result));
  // The 0204 row of the next period holds 55.
  EXPECT_EQ(result.FloatValue, 55.0);
  rows->First();
  for (bool ok = true; ok && rows->GetString("A4") != "0101"; ok = rows->Next()) {
  }
  DataRecClear(&result);
  provider.CallFunction(cfPC, &params, &result);
  // The next period has no 0101 row, so the result is null.
  EXPECT_TRUE(DataRecIsNull(&result)) << "no such row in that period";
}

TEST_F(TaskExpTest, CompilerCellTypes) {
  TReportProxy& zz = Proxy("ZZSXGM");
  // The compiled form starts with the type letter of the cell, here C.
  EXPECT_EQ(ZzToHz(zz, "SWDJB->B1").substr(0, 1), "C");
  EXPECT_EQ(ErrorOf([&] { ZzToHz(zz, "NOSUCH->A1"); }), "报表不存在:NOSUCH");
  EXPECT_EQ(ErrorOf([&] { ZzToHz(zz, "ZZ999+1"); }), "在报表ZZSXGM中未找到表元ZZ999");
  EXPECT_EQ(ErrorOf([&] { ZzToHz(zz, "SWDJB->ZZ999"); }), "在报表SWDJB中未找到表元ZZ999");
  // A cell that holds no value.
  TReport* report = zz.GetReport();
  std::string label;
  // Looks for the first named cell that is not a data cell, and the check is skipped when there is
  // none.
  for (int32_t i = 0; i < report->getCellCount() && label.empty(); ++i)
    if (TCell* c = report->GetCellByIndex(i); c && !dynamic_cast<TDataCell*>(c) && !c->GetName().empty())
      label = c->GetName();
  if (!label.empty()) {
    EXPECT_EQ(ErrorOf([&] { ZzToHz(zz, label + "+1"); }), "报表ZZSXGM中的表元" + label + "不是变量表元");
  }

  // The letter the compiler gets for each type of the named cell.
  TDataCell* b1 = Proxy("SWDJB").GetReport()->GetDataCellByName("B1");
  ASSERT_NE(b1, nullptr);
  const char original = b1->getDataType();
  IntfPtr<Izz2hzCheck> checker = MakeIntf<TZZ2HzCheck>(&zz);
  const struct {
    char Type, Letter;
  } types[] = {{'C', 'C'}, {'M', 'C'}, {'T', 'C'}, {'D', 'D'}, {'I', 'I'}, {'L', 'L'}, {'N', 'N'}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.Type);
    b1->SetDataType(t.Type);
    EXPECT_EQ(checker->GetCellDataType("SWDJB->B1"), t.Letter);
  }
  // Restores B1's type for the rest of the test.
  b1->SetDataType(original);
  // An unknown cell name gives 'Z'.
  EXPECT_EQ(checker->GetCellDataType("SWDJB->null"), 'Z');
}

}  // namespace
}  // namespace folium
