/*
 * Tests how a report's audit manager runs audit rules. Each rule is a formula text compiled to
 * postfix form, with every name treated as a number cell. The rules run against a fixed report R1
 * or a planar report PL whose records live in memory. Failures go to a recording output as the
 * rule, its rounded sides, their difference and the cells it read. Planar audits also clear each
 * failing record's audit tag and add counts to PlanarRows. A task-side provider supplies values of
 * other reports and the TC function. Each fixture resets the shared global data, which collects
 * the notes of failed rules and holds the planar flag.
 */
#include "folium/model/RecordingAuditOutput.h"
#include "folium/model/urpClass_audit.h"

#include <gtest/gtest.h>


#include <functional>
#include <map>

#include "folium/base/strfunc.h"
#include "folium/base/uProgress.h"
#include "folium/calc/uRpZz2Hz.h"
#include "folium/base/uFoliumGlobalData.h"
#include "folium/model/RecordsStub.h"
#include "folium/model/ReportCells.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/urpClass.h"
#include "folium/model/urpClass_exp.h"
#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {
namespace {

// Every name is a number cell for the compiler.
class TNumberChecker : public TMyInterfacedObject, public Izz2hzCheck {
 public:
  // Answering 'N' for every name lets any rule compile, including names of other reports such as
  // R2->A1.
  char GetCellDataType(const std::string&) override { return 'N'; }
};

std::string Hz(const std::string& zz) {
  TZz2Hz c;
  c.SetChecker(IntfPtr<Izz2hzCheck>(new TNumberChecker));
  return c.Compile(zz);
}

// The note "审核:"+zz is what ends up in the global names when the rule fails. Sides are compiled
// only when given, so a rule without sides keeps empty side texts.
TAuditItem Rule(const std::string& zz, const std::string& lzz = {}, const std::string& rzz = {}, int32_t kind = 0) {
  TAuditItem item;
  item.zz = zz;
  item.hz = Hz(zz);
  item.kind = kind;
  item.note = "审核:" + zz;
  item.lzz = lzz;
  item.rzz = rzz;
  if (!lzz.empty()) item.lhz = Hz(lzz);
  if (!rzz.empty()) item.rhz = Hz(rzz);
  return item;
}

// The task's side of the report's provider: names of other reports from a
// table, TC to a test hook.
class TTaskSide : public TMyInterfacedObject, public ICalcExp {
 public:
  // Values are keyed by the full name, such as "R2->A1". A name that is not found leaves the
  // result untouched.
  std::map<std::string, double> Values;
  std::function<void(const TExpParams*, TDataRec*)> OnTC;

  void GetOtherBbqValue(int32_t, const std::string&, TDataRec*) override {}
  void GetValue(const std::string& name, TDataRec* result) override {
    if (auto it = Values.find(name); it != Values.end()) DataRecSetFloat(result, it->second);
  }
  void GetCellArray(const std::string&, IntfPtr<IIterator>&) override {}
  void GetSelfName(std::string& name) override { name = "NULL"; }
  void GetTextValue(const std::string&, const std::string&, const std::string&, const std::string&,
                    std::string& text) override {
    text = "NULL";
  }
  void CallFunction(int32_t number, const TExpParams* params, TDataRec* result) override {
    // Only TC calls reach the hook, and any other function leaves the result untouched.
    if (number == cfTC && OnTC) OnTC(params, result);
  }
  bool IsCellName(const std::string&) override { return true; }
  void SetReportName(const std::string&) override {}
};

using test::TOutputItem;
using test::TRecordingOutput;

// Every cell is a number cell of width 6. With allowNull false the cell takes part in the null
// check.
TDataCell* AddData(TReport& r, int32_t row, int32_t col, bool allowNull = true) {
  TDataCell* d = model::test::AddData(r, row, col, 'N', 6);
  d->SetAllowNull(allowNull);
  return d;
}

// A fixed report R1 with the number cells A1, B1, C1 (C1 must not be empty).
class FixedAudit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names are cleared so that NamesText shows only the notes of this test's failed rules.
    GetGlobalData().ClearNames();
    Report = CreateReportOfType("basic");
    Report->SetName("R1");
    Report->SetRowCount(1);
    Report->SetColCount(3);
    AddData(*Report, 0, 0);
    AddData(*Report, 0, 1);
    AddData(*Report, 0, 2, false);
    Data = dynamic_cast<TDataReport*>(Report.get());
    // A1 has six decimals, so rounding to five shows in Left and Diff.
    Set("A1", "100.123456");
    Set("B1", "100");
    Set("C1", "1");
  }
  void Set(const std::string& name, const std::string& value) { Data->SetString(name, value); }
  TReportAuditMgr& Auditor() { return *Report->GetAuditMgr(); }
  std::vector<TAuditItem>& Rules() { return Report->GetAuditMgr()->Items(); }

  std::unique_ptr<TReport> Report;
  TDataReport* Data = nullptr;
  TRecordingOutput Output;
};

TEST_F(FixedAudit, FailedRuleReportsRoundedSidesTheirDifferenceAndTheCellsItRead) {
  Rules().push_back(Rule("A1=B1", "A1", "B1"));
  Rules().push_back(Rule("A1>=B1", "A1", "B1"));  // passes
  auto& a = Auditor();
  // The first rule fails and the second passes, so there is one output item and the answer is
  // false.
  EXPECT_FALSE(a.AuditAll(&Output, nullptr));
  ASSERT_EQ(Output.Items.size(), 1u);
  const TOutputItem& o = Output.Items[0];
  EXPECT_EQ(o.Rule, "A1=B1");
  // Batch -1 marks a rule with no sub-rules.
  EXPECT_EQ(o.Batch, -1);
  EXPECT_EQ(o.Report, "R1");
  // 100.123456 is rounded to five decimals, and Diff is left minus right: 100.12346 - 100 =
  // 0.12346.
  EXPECT_EQ(o.Left, "100.12346");
  EXPECT_EQ(o.Right, "100");
  EXPECT_EQ(o.Diff, "0.12346");
  // Used lists the cells in the order the rule reads them.
  EXPECT_EQ(o.Used, (std::vector<std::string>{"A1", "B1"}));
  EXPECT_EQ(a.DiffText(), "0.12346");
  EXPECT_EQ(GetGlobalData().NamesText(), "审核:A1=B1");

  // Without sides the three texts stay empty; everything passing answers true.
  Output.Items.clear();
  Rules()[0] = Rule("A1=B1");
  EXPECT_FALSE(a.AuditAll(&Output, nullptr));
  ASSERT_EQ(Output.Items.size(), 1u);
  EXPECT_EQ(Output.Items[0].Left + Output.Items[0].Right + Output.Items[0].Diff, "");
  // Once A1 equals B1 and C1 still has a value, every check passes.
  Set("B1", "100.123456");
  EXPECT_TRUE(a.AuditAll(&Output, nullptr));
}

// Rules go through the report's formula manager: names of other reports
// reach the task's side of its provider, and its calculation hook sees them.
TEST_F(FixedAudit, RulesReadOtherReportsThroughTheFormulaManager) {
  IntfPtr<TTaskSide> task(new TTaskSide);
  task->Values["R2->A1"] = 100;
  // With the task as parent, names the report cannot resolve itself, such as R2->A1, are asked of
  // the task side.
  Report->GetExpMgr()->Provider()->SetParent(IntfPtr<ICalcExp>(task.get()));
  int32_t calculations = 0;
  Report->GetExpMgr()->OnBeforeCalc = [&](TReportExpMgr&, const std::string&) { ++calculations; };
  Rules().push_back(Rule("R2->A1=A1", "R2->A1", "A1"));
  auto& a = Auditor();
  EXPECT_FALSE(a.AuditAll(&Output, nullptr));
  ASSERT_EQ(Output.Items.size(), 1u);
  EXPECT_EQ(Output.Items[0].Left, "100");
  // The difference is 100 - 100.123456 = -0.123456, which is shown as -0.12346.
  EXPECT_EQ(Output.Items[0].Diff, "-0.12346");
  EXPECT_EQ(Output.Items[0].Used, (std::vector<std::string>{"R2->A1", "A1"}));
  EXPECT_EQ(calculations, 4);  // the rule, its two sides, the rule again for the names it reads
  task->Values["R2->A1"] = 100.123456;
  // A null output still runs the audit and answers the result.
  EXPECT_TRUE(a.AuditAll(nullptr, nullptr));
}

TEST_F(FixedAudit, EverySubRuleIsAuditedAndReportedWithItsIndex) {
  TAuditItem item = Rule("batch");
  // A1<B1 fails (100.12 is not below 100), A1>B1 passes, and C1=2 fails because C1 is 1. So two
  // items come out, with the sub-rule indices 0 and 2.
  for (const char* zz : {"A1<B1", "A1>B1", "C1=2"}) {
    TBatchAuditItem b;
    b.zz = zz;
    b.hz = Hz(zz);
    item.BatchItems.push_back(b);
  }
  item.hz.clear();  // the rule's own text is not used when it has sub-rules
  Rules().push_back(item);
  auto& a = Auditor();
  EXPECT_FALSE(a.AuditAll(&Output, nullptr));
  ASSERT_EQ(Output.Items.size(), 2u);
  EXPECT_EQ(Output.Items[0].Batch, 0);
  EXPECT_EQ(Output.Items[1].Batch, 2);
  EXPECT_EQ(Output.Items[1].Used, std::vector<std::string>{"C1"});
}

TEST_F(FixedAudit, KindsChooseRulesAndTheNullCheckAndSetTheAuditTag) {
  // C1 may not be empty, so emptying it makes the null check fail whenever it runs.
  Set("C1", "");
  Rules().push_back(Rule("A1=B1", {}, {}, 0));
  Rules().push_back(Rule("A1=1", {}, {}, 1));
  Rules().push_back(Rule("A1=2", {}, {}, 9));  // beyond the kinds: never audited
  struct {
    const char* Name;
    TAuditKinds Kinds;
    std::vector<std::string> Failed;
    bool NullsChecked;
  } cases[] = {
      {"kind 1", TAuditKinds("00000010"), {"A1=1"}, false},
      {"kind 0", TAuditKinds("00000001"), {"A1=B1"}, true},
      {"kinds 2-7", TAuditKinds("11111100"), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordingOutput out;
    // Setting the tag to the opposite of the coming result proves that AuditByKinds writes it.
    Data->SetShTag(!c.Failed.empty() || c.NullsChecked);  // the opposite of the answer to come
    auto& a = Auditor();
    const bool ok = a.AuditByKinds(c.Kinds, &out, nullptr);
    std::vector<std::string> failed;
    for (const auto& o : out.Items) failed.push_back(o.Rule);
    EXPECT_EQ(failed, c.Failed);
    EXPECT_EQ(out.NullCells, c.NullsChecked ? std::vector<std::string>{"C1"} : std::vector<std::string>{});
    EXPECT_EQ(ok, c.Failed.empty() && !c.NullsChecked);
    EXPECT_EQ(Data->IsShTagSet(), ok);
  }
  // AuditAll checks the nulls; an answer without output is still false.
  EXPECT_FALSE(Auditor().AuditNullCells(nullptr));
  EXPECT_FALSE(Auditor().AuditAll(nullptr, nullptr));
}

TEST_F(FixedAudit, RuleWithoutPostfixTextStopsTheAudit) {
  // Clearing the postfix text makes the rule uncompiled, and AuditAll throws instead of skipping
  // it.
  TAuditItem item = Rule("A1=B1");
  item.hz.clear();
  Rules().push_back(item);
  try {
    Auditor().AuditAll(&Output, nullptr);
    FAIL() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "审核公式:A1=B1没有后缀形式 (src\\控件\\Folium\\pub\\urpClass, line 5396)");
  }
}

TEST_F(FixedAudit, ApostropheInAValueFailsCheckQuotes) {
  EXPECT_TRUE(Auditor().CheckQuotes());
  // B1 is made a text cell first so that it can hold an apostrophe.
  Data->GetDataCellByName("B1")->SetDataType('C');
  Set("B1", "O'Brien");
  EXPECT_FALSE(Auditor().CheckQuotes());
}

// Records what the audit tells it; cancels at the given step.
class TScriptedProgress : public TMyInterfacedObject, public IProgress {
 public:
  TScriptedProgress() : TMyInterfacedObject(false) {}
  std::vector<std::string> Log;
  int32_t CancelAtStep = -1;
  int32_t Steps = 0;

  void SetCaption(const std::string&) override {}
  void SetStatusText(const std::string& text) override { Log.push_back(text); }
  void AddLogLine(const std::string&) override {}
  void StartRange(int32_t, int32_t maximum, int32_t, int32_t) override { Log.push_back(std::to_string(maximum)); }
  void MoveBy(int32_t, int32_t) override {}
  void StepIt(int32_t) override { ++Steps; }
  void SetPosition(int32_t, int32_t) override {}
  // Cancellation follows the step count, so CancelAtStep 2 cancels once two steps have been taken.
  bool GetCancelled() override { return Steps == CancelAtStep; }
  void CheckCancel() override {
    if (GetCancelled()) throw rtl::ECancelException();
  }
  void SetCancelButton(bool, TCancelEvent) override {}
  void ShowTimeLeft(bool, int32_t) override {}
  void ProcessMessages() override {}
  HWND GetHandle() override { return 0; }
};

TEST_F(FixedAudit, ProgressShowsBothStagesAndItsCancelEndsTheAudit) {
  Rules().push_back(Rule("A1=B1"));
  Rules().push_back(Rule("C1=1"));
  TScriptedProgress progress;
  EXPECT_FALSE(Auditor().AuditAll(&Output, &progress));
  // The first range is 1, for the one cell that may not be empty, then comes a range of 2 for the
  // two rules. One step each gives 3.
  EXPECT_EQ(progress.Log, (std::vector<std::string>{"1", "正在审核非空表元", "2", "正在对数据进行逐条审核..."}));
  EXPECT_EQ(progress.Steps, 3);

  TScriptedProgress cancelling;
  cancelling.CancelAtStep = 2;
  TRecordingOutput out;
  EXPECT_THROW(Auditor().AuditAll(&out, &cancelling), rtl::ECancelException);
  EXPECT_EQ(out.Items.size(), 1u);  // the second rule was never reached
}

TEST(AuditNumberText, FiveDecimalsThenShortest) {
  struct {
    double Value;
    const char* Text;
  } cases[] = {{100.123456, "100.12346"}, {100, "100"}, {-0.000004, "0"}, {2.5, "2.5"}, {-7.123456, "-7.12346"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(AuditNumberText(c.Value), c.Text);
  }
}

// The records of a planar report in memory; keys are the values of A1.
class TMemRecords : public model::test::TRecordsStub {
 public:
  struct TRec {
    std::map<std::string, std::string> Values;
    // Tag is the record's audit tag, which the planar audit clears on failure.
    bool Tag = false;
  };
  std::vector<TRec> Recs;
  TReport* Report = nullptr;
  int32_t Pos = 0;

  std::string GetString(const std::string& name) override {
    // Names are upper-cased so lookups ignore case. A position past the last record reads as an
    // empty string.
    return Pos < Count() ? Recs[Pos].Values[rtl::UpperCase(name)] : std::string();
  }
  void SetString(const std::string& name, const std::string& value) override {
    Recs[Pos].Values[rtl::UpperCase(name)] = value;
  }
  // Index access goes through the report's data-cell list to the cell's name.
  std::string GetString(int32_t index) override { return GetString(Report->getDataICell(index)->GetName()); }
  void SetString(int32_t index, const std::string& value) override {
    SetString(Report->getDataICell(index)->GetName(), value);
  }
  double GetFloat(const std::string& name) override { return rtl::StrToFloatDef(GetString(name), 0); }
  void SetFloat(const std::string& name, double value) override { SetString(name, rtl::FloatToStr(value)); }
  double GetFloat(int32_t index) override { return rtl::StrToFloatDef(GetString(index), 0); }
  void SetFloat(int32_t index, double value) override { SetString(index, rtl::FloatToStr(value)); }
  int32_t GetFieldCount() override { return Report->getDataCellCount(); }
  bool IsShTagSet() override { return Recs[Pos].Tag; }
  void SetShTag(bool value) override { Recs[Pos].Tag = value; }

  // First moves to record 0 and answers whether there is any record.
  bool First() override { return (Pos = 0) < Count(); }
  bool Last() override { return (Pos = Count() - 1) >= 0; }
  void MoveBy(int32_t n) override { Pos += n; }
  bool Next() override { return ++Pos < Count(); }
  bool Prior() override { return --Pos >= 0; }
  bool Eof() override { return Pos >= Count(); }
  bool Bof() override { return Pos <= 0; }
  int32_t GetRecNo() override { return Pos + 1; }
  bool GotoRecNo(int32_t recNo) override {
    Pos = recNo - 1;
    return Pos >= 0 && Pos < Count();
  }
  // There is no total row in these records.
  bool SeekHjRow(bool) override { return false; }
  // Keys are matched against A1, the key cell the fixture names in D2KeyCells.
  bool Seek(const std::string& key) override {
    for (int32_t i = 0; i < Count(); ++i)
      if (Recs[i].Values["A1"] == key) return (Pos = i), true;
    return false;
  }

 private:
  int32_t Count() const { return static_cast<int32_t>(Recs.size()); }
};

// A planar report PL keyed by A1 with the value B1, five records.
class PlanarAudit : public ::testing::Test {
 protected:
  void SetUp() override {
    GetGlobalData().ClearNames();
    // The planar flag starts off. Tests that set it also reset it, because it lives in the shared
    // global data.
    GetGlobalData().PlanarAudit = false;
    Report = CreateReportOfType("planar");
    Report->SetName("PL");
    Report->SetRowCount(1);
    Report->SetColCount(2);
    AddData(*Report, 0, 0);
    AddData(*Report, 0, 1);
    Report->SetOptionText("D2KeyCells=A1\r\n");
    Records.Report = Report.get();
    // Each record i holds A1=i and B1=10*i and starts tagged, so a cleared tag shows a failure.
    for (int i = 1; i <= 5; ++i) Records.Recs.push_back({{{"A1", std::to_string(i)}, {"B1", std::to_string(i * 10)}}, true});
    static_cast<TReport2*>(Report.get())->SetData2(&Records);
    Provider = new TTaskSide;
    Report->GetExpMgr()->Provider()->SetParent(IntfPtr<ICalcExp>(Provider.get()));
    // TC(":key@PL", "B1", "") reads B1 of the record with that key.
    Provider->OnTC = [this](const TExpParams* params, TDataRec* result) {
      std::string ref;
      for (int32_t i = 0; i < params->Count(); ++i)
        if (params->Items(i)->StrValue.find('@') != std::string::npos) ref = params->Items(i)->StrValue;
      const std::string key = ref.substr(1, ref.find('@') - 1);
      for (auto& r : Records.Recs)
        if (r.Values["A1"] == key) DataRecSetFloat(result, rtl::StrToFloatDef(r.Values["B1"], 0));
    };
  }
  TReportAuditMgr2& Auditor() { return *static_cast<TReportAuditMgr2*>(Report->GetAuditMgr()); }
  std::vector<TAuditItem>& Rules() { return Report->GetAuditMgr()->Items(); }
  std::vector<bool> Tags() {
    std::vector<bool> tags;
    for (const auto& r : Records.Recs) tags.push_back(r.Tag);
    return tags;
  }

  std::unique_ptr<TReport> Report;
  TMemRecords Records;
  IntfPtr<TTaskSide> Provider;
  TRecordingOutput Output;
};

TEST_F(PlanarAudit, FailedRecordsAreCountedAndLoseTheirTag) {
  // Records 2 and 4 now hold 21 and 41 instead of 20 and 40, so B1=A1*10 fails for them.
  Records.Recs[1].Values["B1"] = "21";
  Records.Recs[3].Values["B1"] = "41";
  Rules().push_back(Rule("B1=A1*10", "B1", "A1*10"));
  auto& a = Auditor();
  EXPECT_FALSE(a.AuditAll(&Output, nullptr));
  // The two failed records are counted in one PlanarRows entry of 2.
  EXPECT_EQ(Output.PlanarRows, std::vector<int32_t>{2});
  EXPECT_TRUE(Output.Items.empty());  // records are audited without output
  EXPECT_EQ(Tags(), (std::vector<bool>{true, false, true, false, true}));

  // By kinds the failures are shown only while the planar flag is set.
  for (bool planarFlag : {false, true}) {
    SCOPED_TRACE(planarFlag);
    GetGlobalData().PlanarAudit = planarFlag;
    TRecordingOutput out;
    // set(0) selects kind 0, the kind the rule was built with.
    EXPECT_FALSE(a.AuditByKinds(TAuditKinds().set(0), &out, nullptr));
    EXPECT_EQ(out.PlanarRows, std::vector<int32_t>{2});
    // With the flag set there is one output item for each failed record.
    EXPECT_EQ(out.Items.size(), planarFlag ? 2u : 0u);
    EXPECT_EQ(Tags(), (std::vector<bool>{true, false, true, false, true}));
  }
  GetGlobalData().PlanarAudit = false;

  Records.Recs[1].Values["B1"] = "20";
  Records.Recs[3].Values["B1"] = "40";
  TRecordingOutput clean;
  EXPECT_TRUE(a.AuditAll(&clean, nullptr));
  EXPECT_TRUE(clean.PlanarRows.empty());
  // Correct values restore every tag on the next full audit.
  EXPECT_EQ(Tags(), std::vector<bool>(5, true));
}

TEST_F(PlanarAudit, InterRecordRuleFailsTheRecordItReads) {
  // Record 3's value must be 30; it is not.
  Records.Recs[2].Values["B1"] = "33";
  // The rule reads record 3 through TC, where B1 is now 33, so it fails by 33 - 30 = 3.
  TAuditItem item = Rule("TC(\":3@PL\",\"B1\",\"\")=30", "TC(\":3@PL\",\"B1\",\"\")", "30");
  item.interrow = true;
  Rules().push_back(item);
  auto& a = Auditor();
  EXPECT_FALSE(a.AuditAll(&Output, nullptr));
  // Counted for record 3 only; the marking pass reports it with the sides as calculated.
  EXPECT_EQ(Tags(), (std::vector<bool>{true, true, false, true, true}));
  ASSERT_EQ(Output.Items.size(), 1u);
  EXPECT_EQ(Output.Items[0].Left, "33");
  EXPECT_EQ(Output.Items[0].Right, "30");
  EXPECT_EQ(Output.Items[0].Diff, "3");
  EXPECT_EQ(Output.PlanarRows, std::vector<int32_t>{1});

  // The current record alone: record 3 fails, record 1 passes.
  Records.GotoRecNo(3);
  EXPECT_FALSE(a.AuditCurrentRecord(nullptr));
  EXPECT_FALSE(Records.Recs[2].Tag);
  Records.GotoRecNo(1);
  EXPECT_TRUE(a.AuditCurrentRecord(nullptr));
  EXPECT_TRUE(Records.Recs[0].Tag);
}

TEST_F(PlanarAudit, ByKindsAnswersFailureWhenTheInterRecordPassReportedOne) {
  Records.Recs[2].Values["B1"] = "33";
  TAuditItem item = Rule("TC(\":3@PL\",\"B1\",\"\")=30");
  item.interrow = true;
  item.kind = 1;
  Rules().push_back(item);
  GetGlobalData().PlanarAudit = true;
  auto& a = Auditor();
  // set(1) selects kind 1, the kind this rule now has.
  EXPECT_FALSE(a.AuditByKinds(TAuditKinds().set(1), &Output, nullptr));
  EXPECT_EQ(Output.Items.size(), 1u);
  EXPECT_EQ(Output.PlanarRows, std::vector<int32_t>{1});
  EXPECT_FALSE(Records.Recs[2].Tag);
  GetGlobalData().PlanarAudit = false;

  // A failure that names no record marks none, yet it was reported: the
  // audit fails.
  Rules()[0] = Rule("TC(\":9@PL\",\"B1\",\"\")=30");
  Rules()[0].interrow = true;
  TRecordingOutput out;
  auto& b = Auditor();
  EXPECT_FALSE(b.AuditByKinds(TAuditKinds().set(1), &out, nullptr));
  EXPECT_EQ(out.Items.size(), 1u);
  EXPECT_TRUE(out.PlanarRows.empty());
  EXPECT_EQ(Tags(), std::vector<bool>(5, true));
}

}  // namespace
}  // namespace folium
