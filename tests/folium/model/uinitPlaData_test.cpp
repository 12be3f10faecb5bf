// Fill plans: settings read and written back, kept through a report's
// definition text, described; row-copying and code-group plans filling the
// rows of the sample's variable-length report in its table.

#include "folium/model/uinitPlaData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "folium/db/uCodeBaseDataset.h"
#include "folium/model/uRpTask_data.h"
#include "folium/model/urpClass.h"
#include "folium/model/urpClass_io.h"
#include "folium/model/urpCodeMgr.h"
#include "platform/fs/path.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "support/TempDir.h"

namespace folium {
namespace {

const std::filesystem::path kSample = std::filesystem::path(LEVYRA_SAMPLE_TASK);

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return {};
}

// Settings texts as the plans write them: each reads back into the kind
// and fields named, is written back byte for byte, and is described.
TEST(FillPlanSettings, ReadWrittenBackAndDescribed) {
  struct Case {
    const char* text;
    const char* className;
    const char* describe;
    std::function<void(TinitplaDataPlan&)> check;
  };
  const Case cases[] = {
      {"type=_codegroup\r\nwhen=,wNewUser,WManual\r\nwhenbbh=whenAll\r\nrptchangedataexists=false\r\ncellid=1\r\n"
       "sltbyexp=true\r\nfilter.zzexp=\"LEFT(%code%,2)=\"\"01\"\"\"\r\nleafonly=true\r\ncodes=0101,0102",
       "TinitplaDataPlan_CODEGROUP", "没有指定代码组表元,或者代码组表元不合法",
       [](TinitplaDataPlan& p) {
         auto& c = dynamic_cast<TinitplaDataPlan_CODEGROUP&>(p);
         EXPECT_EQ(c.When, WhenBit(wNewUser) | WhenBit(WManual));
         EXPECT_EQ(c.CellId, 1);
         EXPECT_TRUE(c.SelectByExp);
         EXPECT_TRUE(c.LeafOnly);
         EXPECT_EQ(c.FilterZz, "LEFT(%code%,2)=\"01\"");
         EXPECT_EQ(c.Selected.CommaText(), "0101,0102");
       }},
      {"type=_fixrows\r\nwhen=,wrptChange\r\nwhenbbh=whenHuizong\r\nrptchangedataexists=true\r\ncells=*A4,B4>E4\r\n"
       "datas=\"r1=0101,职工薪酬\r\nr2=0102,广告费\"",
       "TinitplaDataPlan_FixRows", "添加由*A4等指定的2行数据!",
       [](TinitplaDataPlan& p) {
         auto& f = dynamic_cast<TinitplaDataPlan_FixRows&>(p);
         EXPECT_EQ(f.When, WhenBit(wrptChange));
         EXPECT_EQ(f.WhenBbh, whenHuizong);
         EXPECT_TRUE(f.RptChangeDataExists);
         ASSERT_EQ(f.Datas.RowCount(), 2);
         EXPECT_EQ(f.Datas.GetRow(1)->Fields.CommaText(), "0102,广告费");
       }},
      {"type=outtable\r\nwhen=,WManual\r\nwhenbbh=whenBasic\r\nrptchangedataexists=false\r\nothertask=GS\r\n"
       "otherrpt=MXB\r\nsrcid=*\r\nfrombbq.zzexp=-1\r\nsltexp.zzexp=A4<>\"\"\r\ncells=*A4,C4>D4",
       "TinitplaDataPlan_othertable", "从关联任务:GS报表:MXB的上1期数据添加.",
       [](TinitplaDataPlan& p) {
         auto& o = dynamic_cast<TinitplaDataPlan_othertable&>(p);
         EXPECT_EQ(o.WhenBbh, whenBasic);
         EXPECT_EQ(o.SltExpZz, "A4<>\"\"");
         EXPECT_EQ(o.Cells.Count(), 2);
       }},
      {"type=URL\r\nwhen=,wNewUser\r\nwhenbbh=whenAll\r\nrptchangedataexists=false\r\ndatasource=ds1\r\n"
       "options=a\r\nmapping=\"*A:C,E=A,B\"",
       "TinitplaDataPlan_URL", "从数据源ds1中取数",
       [](TinitplaDataPlan& p) {
         auto& u = dynamic_cast<TinitplaDataPlan_URL&>(p);
         EXPECT_EQ(u.SourceCols.CommaText(), "A,B,C,E");
         EXPECT_EQ(u.TargetCols.CommaText(), "A,B");
       }},
      {"type=basicurl\r\nwhen=,wNewUser\r\nwhenbbh=whenAll\r\nrptchangedataexists=false\r\ndatasource=ds\r\n"
       "options=\r\nmapping=\"B,*C=B,C\"\r\nrect=A3:D9",
       "TinitBasicDataPlan_URL", "基本表从url初始化数据",
       [](TinitplaDataPlan& p) {
         auto& b = dynamic_cast<TinitBasicDataPlan_URL&>(p);
         EXPECT_EQ(b.RectFrom, "A3");
         EXPECT_EQ(b.RectTo, "D9");
         EXPECT_EQ(b.KeyCols.CommaText(), "1") << "key columns are positions of the text's columns";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    TinitplaDataPlans plans;
    TinitplaDataPlan* plan = CreateFillPlan(plans, c.text);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->ClassName(), c.className);
    EXPECT_EQ(plan->SaveToText(), c.text);
    EXPECT_EQ(plan->Describe(), c.describe);
    EXPECT_FALSE(plan->Caption().empty());
    c.check(*plan);

    // A copy through AssignTo carries every setting.
    TinitplaDataPlans others;
    const TinitplaDataPlanClassitem* item = InitplaDataPlanClasses().FindClass(plan->TypeName());
    ASSERT_NE(item, nullptr);
    auto copy = item->Create(&others);
    plan->AssignTo(*copy);
    EXPECT_EQ(copy->SaveToText(), c.text);
  }
}

TEST(FillPlanSettings, KindsScopesAndRefusals) {
  TinitplaDataPlans plans;
  // Kind names match ignoring case; an unknown kind makes nothing.
  auto* plan = CreateFillPlan(plans, "type=_CODEGROUP\r\nwhen=,wmanual");
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->ClassName(), "TinitplaDataPlan_CODEGROUP");
  EXPECT_EQ(plan->When, WhenBit(WManual));
  EXPECT_EQ(plan->WhenBbh, whenAll) << "no whenbbh is every unit";
  // An unknown kind returns null instead of throwing. An unknown when name throws, as the next
  // check shows.
  EXPECT_EQ(CreateFillPlan(plans, "type=nosuchkind\r\nwhen=,WManual"), nullptr);
  EXPECT_EQ(ErrorOf([&] { CreateFillPlan(plans, "type=_codegroup\r\nwhen=,nothing"); }),
            "TinitplaDataPlan_CODEGROUPhas no whentype!");

  // Scope: a summary-only plan adds nothing for a basic unit and the reverse.
  struct Scope {
    const char* whenbbh;
    bool basic, summary;
  } scopes[] = {{"whenBasic", true, false}, {"whenHuizong", false, true}, {"whenAll", true, true},
                {"", true, true}, {"odd", true, false}};
  // AppliesTo takes a unit type, where "0" is a basic unit and "9" a summary unit. An empty
  // whenbbh covers both kinds of unit, while an unrecognised value such as "odd" acts like
  // whenBasic.
  for (const Scope& s : scopes) {
    SCOPED_TRACE(s.whenbbh);
    // The same plan is reloaded for each scope and only its whenbbh changes, so each case starts
    // from the new text and not from the previous scope.
    plan->LoadFromText(std::string("when=,WManual\r\nwhenbbh=") + s.whenbbh);
    EXPECT_EQ(plan->AppliesTo("0"), s.basic);
    EXPECT_EQ(plan->AppliesTo("9"), s.summary);
  }

  TinitplaDataPlan_FixRows fix(&plans);
  // AssignTo between different kinds throws, and the message names the target class.
  EXPECT_EQ(ErrorOf([&] { plan->AssignTo(fix); }), "can not assign to TinitplaDataPlan_FixRows");
  TinitplaDataPlanClasses registry;
  // The second field is matched ignoring case, so "K" collides with "k" and the second
  // registration throws with the new class's name.
  registry.Register({"TA", "k", nullptr});
  EXPECT_EQ(ErrorOf([&] { registry.Register({"TB", "K", nullptr}); }), "TB already exists!");
}

TEST(FillPlanSettings, OtherTablePeriodTexts) {
  struct Case {
    const char* fromBbq;
    const char* describe;
  } cases[] = {{"", "从本任务本表的本期数据添加."},
               {"-2", "从本任务本表的上2期数据添加."},
               {"1", "从本任务本表的下1期数据添加."},
               {"BBQ", "从本任务本表的报表期:BBQ数据添加."}};
  TinitplaDataPlans plans;
  TinitplaDataPlan_othertable plan(&plans);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromBbq);
    // An empty FromBbqZz means the current period. A negative number counts periods back and a
    // positive one counts forward, so "-2" gives 上2期 and "1" gives 下1期. Any other text is shown as
    // a named period.
    plan.FromBbqZz = c.fromBbq;
    EXPECT_EQ(plan.Describe(), c.describe);
  }
  // A leading "*" sets Key, and "source>target" splits at the ">". Without ">", as in "C4", the
  // target is the cell itself.
  const TCopyCellinfo info = ParseCopyCellinfo("*B3>D3");
  EXPECT_TRUE(info.Key);
  EXPECT_EQ(info.Source, "B3");
  EXPECT_EQ(info.Target, "D3");
  EXPECT_EQ(ParseCopyCellinfo("C4").Target, "C4");
}

// ---------------------------------------------------------------------------
// Plans in a report definition

const char* const kCodeGroupSection = "type=_codegroup\r\nwhen=,wNewUser\r\ncellid=1\r\ncodes=0101\r\n";
// Keys in another order and an unknown key: the text is kept as written.
const char* const kFixRowsSection = "cells=*A4,B4\r\ntype=_FIXROWS\r\nwhen=,WManual\r\nnote=x\r\ndatas=\"0=0101,a\"\r\n";
// No registered kind has this type, so its section must survive loading and saving as plain text.
const char* const kUnknownSection = "type=later\r\nwhen=,WManual\r\n";

// The saver ends the text with the preserved sections, each after a CR LF, and an empty line.
std::string WithSections(const std::string& base, const std::vector<std::string>& contents) {
  // The base must end in the blank line the saver writes. Its four characters are cut off and
  // restored after the sections, so "...X\r\n\r\n" with one section "c" becomes
  // "...X\r\n<initdata>\r\nc</initdata>\r\n\r\n".
  EXPECT_TRUE(base.ends_with("\r\n\r\n"));
  std::string text = base.substr(0, base.size() - 4);
  // Each content already ends in CR LF, so the closing tag follows it directly.
  for (const std::string& c : contents) text += "\r\n<initdata>\r\n" + c + "</initdata>";
  return text + "\r\n\r\n";
}

TEST(FillPlansInReport, WrittenBackUnchangedAndAsEdited) {
  // The sample report written once by us is the canonical form.
  const std::string sample = ReadFile(kSample / "_Reports" / "QJFYMXB.rpt");
  // Loading and saving the sample once normalises it, so later comparisons do not depend on how
  // the file on disk is laid out.
  const std::string base = SaveReportToText(*LoadReportFromText(sample));
  const std::string text = WithSections(base, {kCodeGroupSection, kUnknownSection, kFixRowsSection});

  std::unique_ptr<TReport> report = LoadReportFromText(text);
  auto* plans = dynamic_cast<TinitplaDataPlans*>(report->FillPlans());
  ASSERT_NE(plans, nullptr);
  // There are three sections but only two plans: the unknown kind is kept as text and never
  // becomes a plan.
  ASSERT_EQ(plans->Count(), 2);
  // Loading sets each plan's Report to the report that holds it.
  EXPECT_EQ(plans->Items(0)->Report, report.get());
  EXPECT_EQ(plans->Items(0)->Describe(), "添加由A4指定的选定的:0101等代码。");
  EXPECT_EQ(plans->Items(1)->ClassName(), "TinitplaDataPlan_FixRows");
  EXPECT_EQ(SaveReportToText(*report), text) << "the whole definition comes back byte for byte";

  // An edited plan is written as it is now, a deleted one drops its section,
  // a new one follows; the unknown section stays.
  auto* fix = dynamic_cast<TinitplaDataPlan_FixRows*>(plans->Items(1));
  // This renames the second field of the fixed-rows plan's first data row, so the saved text must
  // change for that plan only.
  fix->Datas.GetRow(0)->Fields.SetStrings(1, "b");
  // The code-group plan is deleted, so the fixed-rows plan becomes item 0.
  plans->Delete(0);
  TinitplaDataPlan* added = plans->Add(std::make_unique<TinitplaDataPlan_URL>(plans));
  added->When = WhenBit(WManual);
  const std::string saved = SaveReportToText(*report);
  // The unknown section comes first, then the plans in list order. SaveToText ends without a line
  // break, so CR LF is added to match what the saver writes.
  EXPECT_EQ(saved, WithSections(base, {kUnknownSection, fix->SaveToText() + "\r\n", added->SaveToText() + "\r\n"}));

  std::unique_ptr<TReport> again = LoadReportFromText(saved);
  auto* plans2 = dynamic_cast<TinitplaDataPlans*>(again->FillPlans());
  ASSERT_NE(plans2, nullptr);
  ASSERT_EQ(plans2->Count(), 2);
  // The reloaded plan carries the edited field, which proves the edit was written out.
  EXPECT_EQ(dynamic_cast<TinitplaDataPlan_FixRows*>(plans2->Items(0))->Datas.GetRow(0)->Fields.CommaText(),
            "0101,b");
  EXPECT_EQ(plans2->Items(1)->ClassName(), "TinitplaDataPlan_URL");
  EXPECT_EQ(SaveReportToText(*again), saved);
}

TEST(FillPlansInReport, AReportWithoutPlansGainsOne) {
  const std::string sample = ReadFile(kSample / "_Reports" / "QJFYMXB.rpt");
  std::unique_ptr<TReport> report = LoadReportFromText(sample);
  const std::string base = SaveReportToText(*report);
  // The sample defines no fill plans, so FillPlans answers null.
  EXPECT_EQ(report->FillPlans(), nullptr);
  auto plans = std::make_unique<TinitplaDataPlans>();
  TinitplaDataPlan* plan = plans->Add(std::make_unique<TinitplaDataPlan_othertable>(plans.get()));
  plan->When = WhenBit(wNewUser);
  // The report takes the list, and plan still points into it, so its text can be used for the
  // expected output.
  report->SetFillPlans(std::move(plans));
  EXPECT_EQ(SaveReportToText(*report), WithSections(base, {plan->SaveToText() + "\r\n"}));
}

// ---------------------------------------------------------------------------
// Filling the sample's variable-length report in its table

class FillRowsTest : public ::testing::Test {
 protected:
  // The steps run in dependency order. The code list is loaded before the hook hands it out, and
  // the table is created under a fresh temporary directory, so each test starts with no rows. The
  // data object joins that table to the report before it is attached.
  void SetUp() override {
    std::unique_ptr<TReport> loaded = LoadReportFromText(ReadFile(kSample / "_Reports" / "QJFYMXB.rpt"));
    // Ownership passes to report_ only as a TReport2, and the assertion stops the test when the
    // cast yields null.
    report_.reset(dynamic_cast<TReport2*>(loaded.release()));
    ASSERT_NE(report_, nullptr);
    codes_.LoadFromFile((kSample / "_Resource" / "FYXM.COD").string(), false);
    report_->OnFindCode = [this](TReport*, const std::string&) { return &codes_; };
    table_ = OpenReportTable(report_.get(), platform::FromNativePath(dir_.path()) + "\\data\\main\\QJFYMXB.dbf");
    data_ = MakeIntf<TReportData2Impl>(nullptr, table_, report_.get());
    report_->SetData2(data_.get());
  }
  // TearDown runs SetUp in reverse. The data is detached from the report before it is released,
  // then the table and the engine are closed.
  void TearDown() override {
    report_->SetData2(nullptr);
    data_ = nullptr;
    table_->Close();
    CloseCodeBaseEngine();
  }

  void AddRow(const std::string& unit, const std::string& code, const std::string& name, const std::string& amount) {
    // Every row goes to period "2024-06-" under a basic unit (type "0") of the given unit, which
    // is the same binding Fill uses in these tests.
    data_->BindUnit("2024-06-", MakeBbh(unit, "", "0", ""));
    data_->AppendRow();
    data_->SetString("A4", code);
    data_->SetString("B4", name);
    data_->SetString("C4", amount);
    data_->Post();
  }
  // The unit's rows as "code|name|amount" in the view's order.
  std::vector<std::string> Rows(const std::string& unit) {
    data_->BindUnit("2024-06-", MakeBbh(unit, "", "0", ""));
    std::vector<std::string> out;
    // Amounts pass through FloatToStr, so an empty or unset C4 shows as "0" and 10.0 shows as
    // "10".
    for (bool on = data_->First(); on; on = data_->Next())
      out.push_back(rtl::Trim(data_->GetString("A4")) + "|" + rtl::Trim(data_->GetString("B4")) + "|" +
                    rtl::FloatToStr(data_->GetFloat("C4")));
    return out;
  }
  template <class T>
  T& Plan(const std::string& text) {
    // The plan stays owned by plans_, so the returned reference lives as long as the fixture. The
    // report is set so that Fill can reach the cells and the data.
    auto* plan = dynamic_cast<T*>(CreateFillPlan(plans_, text));
    EXPECT_NE(plan, nullptr);
    plan->Report = report_.get();
    return *plan;
  }

  levyra_test::TempDir dir_;
  TCode codes_;
  std::unique_ptr<TReport2> report_;
  IntfPtr<IDataset> table_;
  IntfPtr<TReportData2Impl> data_;
  TinitplaDataPlans plans_;
};

TEST_F(FillRowsTest, FixedRowsAppendOnceThenUpdateByKey) {
  // A row of another unit shows that Fill touches only the unit it is given.
  AddRow("U2", "0101", "other unit", "1");
  auto& plan = Plan<TinitplaDataPlan_FixRows>(
      "type=_fixrows\r\nwhen=,WManual\r\ncells=*A4,B4,C4\r\ndatas=\"0=0101,职工薪酬,10\r\n1=0102,广告费\r\n"
      "2=0101,again,30,extra\"");
  int added = 0;
  plan.OnRowAdded = [&](rtl::TObject* r) {
    EXPECT_EQ(r, report_.get());
    ++added;
  };
  // Equal key values in two rows still give two rows; short rows are padded.
  EXPECT_EQ(plan.Fill("2024-06-", "U1", "", "0"), 3);
  EXPECT_EQ(added, 3);
  EXPECT_EQ(Rows("U1"), (std::vector<std::string>{"0101|职工薪酬|10", "0101|again|30", "0102|广告费|0"}));

  // Running again updates those rows instead of repeating them.
  plan.Datas.GetRow(1)->Fields.Add("20");
  // The second run still writes three rows, but the unit keeps three rows and gains none.
  EXPECT_EQ(plan.Fill("2024-06-", "U1", "", "0"), 3);
  EXPECT_EQ(Rows("U1"), (std::vector<std::string>{"0101|职工薪酬|10", "0101|again|30", "0102|广告费|20"}));
  EXPECT_EQ(Rows("U2"), (std::vector<std::string>{"0101|other unit|1"}));

  // Out of scope: nothing.
  plan.WhenBbh = whenHuizong;
  // whenHuizong with unit type "0" is out of scope, so Fill answers 0 and writes nothing.
  EXPECT_EQ(plan.Fill("2024-06-", "U3", "", "0"), 0);
  EXPECT_TRUE(Rows("U3").empty());
}

TEST_F(FillRowsTest, OtherTableUpdatesMatchingRowsAndAppendsTheRest) {
  AddRow("U1", "0101", "old name", "5");
  AddRow("U1", "0201", "kept", "7");
  auto& plan = Plan<TinitplaDataPlan_othertable>(
      "type=outtable\r\nwhen=,WManual\r\notherrpt=QJFYMXB\r\nfrombbq.zzexp=\r\ncells=*A4,B4,C4");
  // Without an OnFetchOtherRows hook there is no source of rows, and Fill answers 0.
  EXPECT_EQ(plan.Fill("2024-06-", "U1", "", "0"), 0) << "no row provider, no rows";

  std::vector<std::string> calls;
  plan.OnFetchOtherRows = [&](TTask*, const std::string& otherTask, const std::string& rpt,
                              const std::string& bbq, const std::string& id, const std::string& type, TMemoGrid& grid,
                              const rtl::TStrings& names, const std::string&) {
    // The call's arguments are joined with "/". The expectation below therefore checks an empty
    // other task, the report, the period, the unit, the unit type "0" and the cell list.
    calls.push_back(otherTask + "/" + rpt + "/" + bbq + "/" + id + "/" + type + "/" + names.CommaText());
    // 0101 matches an existing key and is updated, 0102 is new and is appended, and 0201 is not
    // supplied and stays as it was.
    for (const char* row : {"0101,newname,8", "0102,added,3"}) {
      TRow* r = grid.GetRow(grid.AddRow("x"));
      r->Fields.SetCommaText(row);
    }
  };
  // Fill answers 2, one for each supplied row, whether updated or appended.
  EXPECT_EQ(plan.Fill("2024-06-", "U1", "", "0"), 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"/QJFYMXB/2024-06-/U1/0/*A4,B4,C4"}));
  EXPECT_EQ(Rows("U1"), (std::vector<std::string>{"0101|newname|8", "0102|added|3", "0201|kept|7"}));

  // A summary source unit: "*" with an id.
  plan.SrcId = "*G1";
  plan.Fill("2024-06-", "U1", "", "0");
  EXPECT_EQ(calls.back(), "/QJFYMXB/2024-06-/G1/9/*A4,B4,C4");
  EXPECT_EQ(Rows("U1").size(), 3u) << "a second run repeats no row";
}

TEST_F(FillRowsTest, KeysOfNumberCellsAndTargetsThatAreNoCells) {
  TCopyCellsCalcFactory factory(nullptr);
  factory.Report = report_.get();
  factory.CellInfos = {ParseCopyCellinfo("*C4")};
  // 5 and 5.00 are the same number in a number cell, so they must give the same key.
  rtl::TStringList five, fivePointZero;
  five.Add("5");
  fivePointZero.Add("5.00");
  EXPECT_EQ(factory.BuildKey(five), factory.BuildKey(fivePointZero));
  EXPECT_EQ(factory.BuildKey(five).size(), 16u) << "padded to the cell's length";

  // A5 is not a cell of the report's definition, so Fill throws and names the target.
  auto& plan = Plan<TinitplaDataPlan_FixRows>("type=_fixrows\r\nwhen=,WManual\r\ncells=*A4>A5\r\ndatas=0=01");
  EXPECT_EQ(ErrorOf([&] { plan.Fill("2024-06-", "U1", "", "0"); }), "A5不是表元或者不存在!");
}

TEST_F(FillRowsTest, CodeGroupAddsTheMissingSelectedCodes) {
  // U1 already holds 0101 and 0102.
  AddRow("U1", "0101", "", "0");
  AddRow("U1", "0102", "", "0");
  auto& plan = Plan<TinitplaDataPlan_CODEGROUP>(
      "type=_codegroup\r\nwhen=,WManual\r\ncellid=1\r\ncodes=0102,0103,0101,01,9999,0104");
  EXPECT_EQ(plan.Describe(), "添加由A4指定的选定的:0102等代码。");
  int added = 0;
  plan.OnRowAdded = [&](rtl::TObject*) { ++added; };
  // 01 has children: allowed without leafonly; 9999 is no code.
  EXPECT_EQ(plan.Fill("2024-06-", "U1", "", "0"), 3);
  EXPECT_EQ(added, 3);
  EXPECT_EQ(Rows("U1").size(), 5u);

  plan.LeafOnly = true;
  // BuildCodeList has to run again after LeafOnly changes. It returns the codes in code order,
  // with 01 dropped because it has children and 9999 dropped as before.
  plan.BuildCodeList();
  EXPECT_EQ(plan.Codes.CommaText(), "0101,0102,0103,0104") << "leaf codes only";
  // U2 has no rows, so all four leaf codes are added.
  EXPECT_EQ(plan.Fill("2024-06-", "U2", "", "0"), 4);

  // A filter that does not compile selects nothing.
  plan.SelectByExp = true;
  plan.FilterZz = "LEFT(%code%,";
  plan.BuildCodeList();
  // A filter that fails to compile gives an empty list instead of an exception.
  EXPECT_EQ(plan.Codes.Count(), 0);
}

// The period the other table is read for.
TEST_F(FillRowsTest, OtherTablePeriodFromItsExpression) {
  // With "2024----" the task's periods are years, so "-1" gives 2023 and "1+1" evaluates to 2 and
  // gives 2026. A text is padded with "-" or cut to eight characters, so both "2023-05" and
  // "2023-05-01X" give "2023-05-".
  struct Case {
    const char* zz;
    const char* bbq;
    const char* want;
  } cases[] = {
      {"", "2024-06-", "2024-06-"},
      {"-1", "2024----", "2023----"},  // a number moves by periods of the task's kind (years here)
      {"1+1", "2024----", "2026----"},
      {"\"2023-05\"", "2024----", "2023-05-"},  // a text is padded with "-"
      {"\"2023-05-01X\"", "2024----", "2023-05-"},
  };
  auto& plan = Plan<TinitplaDataPlan_othertable>("type=outtable\r\nwhen=,WManual\r\ncells=*A4");
  std::string fromBbq;
  plan.OnFetchOtherRows = [&](TTask*, const std::string&, const std::string&, const std::string& bbq,
                              const std::string&, const std::string&, TMemoGrid&, const rtl::TStrings&,
                              const std::string&) { fromBbq = bbq; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zz);
    plan.FromBbqZz = c.zz;
    // Resetting to "?" makes a case where the hook is never called show up.
    fromBbq = "?";
    // The hook adds no rows, so Fill answers 0 even though it asked for the period.
    EXPECT_EQ(plan.Fill(c.bbq, "U1", "", "0"), 0);
    EXPECT_EQ(fromBbq, c.want);
  }
}

// Data-source texts: tab-separated lines into an empty unit, mapped by column
// letters; a name typed for a code becomes its code, "合计" marks the total row.
TEST_F(FillRowsTest, DataSourceTextFillsAnEmptyUnitOnly) {
  std::string text;
  std::vector<std::string> asked;
  // OnFetchText lives on the shared class registry. The Restore guard clears it even when an
  // assertion ends the test early, so later tests never see this lambda.
  InitplaDataPlanClasses().OnFetchText = [&](const std::string& source, const std::string& options) {
    asked.push_back(source + "/" + options);
    return text;
  };
  struct Restore {
    ~Restore() { InitplaDataPlanClasses().OnFetchText = nullptr; }
  } restore;
  // Naming A4 as the code cell lets a name given in a text line be turned into its code.
  report_->Options().setValue("CodeCell", "A4");
  auto& plan = Plan<TinitplaDataPlan_URL>(
      "type=URL\r\nwhen=,WManual\r\ndatasource=ds\r\noptions=o\r\nmapping=\"A,C:D=A,C:D\"");
  // The range C:D expands to C and D.
  ASSERT_EQ(plan.SourceCols.CommaText(), "A,C,D");

  // An empty text, a text starting with "EXCEPTION" and a text starting with a control byte each
  // fill nothing. Each is still fetched, so the hook is called three times.
  for (const char* refused : {"", "EXCEPTION no source", "\x01" "0101\t1"}) {
    SCOPED_TRACE(refused);
    text = refused;
    EXPECT_EQ(plan.Fill("2024-06-", "U1", "", "0"), 0);
  }
  EXPECT_TRUE(Rows("U1").empty());
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], "ds/o");

  // The name in the first line becomes code 0102. Its second and third values go to C4 and D4,
  // since A, C and D map to the same letters. " 0201 " is trimmed. The "合 计" line fills the total
  // row instead of a normal row, and Fill counts all three lines.
  text = "广告费和业务宣传费\t8\t80\r\n 0201 \t2.5\r\n合 计\t10.5\t80";
  EXPECT_EQ(plan.Fill("2024-06-", "U1", "", "0"), 3);
  // B is not mapped, so B4 stays empty in both rows.
  EXPECT_EQ(Rows("U1"), (std::vector<std::string>{"0102||8", "0201||2.5"}));
  data_->BindUnit("2024-06-", MakeBbh("U1", "", "0", ""));
  // SeekHjRow finds the total row written from the last line, which holds 10.5.
  ASSERT_TRUE(data_->SeekHjRow(false));
  EXPECT_EQ(data_->GetFloat("C4"), 10.5);

  // A unit that has rows is left alone.
  EXPECT_EQ(plan.Fill("2024-06-", "U1", "", "0"), 0);
  // The second Fill answers 0 because the unit already has rows.
  EXPECT_EQ(Rows("U1").size(), 2u);
}

// A fixed report filled from a data-source text: line by line from the
// area's first row, or to the row whose key cells hold the line's keys.
TEST(BasicDataSourcePlan, LinesGoToRowsInOrderOrByKey) {
  // The definition text is read once, and each case loads a fresh report from it so cells filled
  // by one case do not leak into the next.
  const std::string definition = ReadFile(kSample / "_Reports" / "SWDJB.rpt");
  std::string text;
  InitplaDataPlanClasses().OnFetchText = [&](const std::string&, const std::string&) { return text; };
  struct Restore {
    ~Restore() { InitplaDataPlanClasses().OnFetchText = nullptr; }
  } restore;
  struct Case {
    const char* rule;
    const char* mapping;
    const char* rect;
    const char* text;
    // read is the number Fill answers. It counts every line handled, including a skipped label and
    // the line that falls outside the area.
    int32_t read;
    std::vector<std::pair<const char*, const char*>> cells;  // cell, value
  } cases[] = {
      {"in order from the area's first row", "", "A4:D5", "x\t地址\ty\t100000\r\nx\t银行", 2,
       {{"B1", ""}, {"B4", "地址"}, {"D4", "100000"}, {"B5", "银行"}}},
      {"mapped columns", "B,D=B,D", "", "b1\td1\r\nb2", 2, {{"B1", "b1"}, {"D1", "d1"}, {"B2", "b2"}}},
      {"rows found by their labels, an unknown label skipped", "*A,B=A,B", "",
       "联系电话\tnot a label of column A\r\n法定代表人（负责人）\t张三\r\n纳税人名称\t甲公司", 3,
       {{"B1", "甲公司"}, {"B2", "张三"}, {"D2", ""}}},
      {"a line beyond the area ends the fill", "", "A1:D1", "x\tfirst\r\nx\tsecond", 2,
       {{"B1", "first"}, {"B2", ""}}},
  };
  // Without a mapping, a line's values go to columns A, B, C and so on of successive rows from the
  // area's first row. In the first case "x\t地址\ty\t100000" fills A4 to D4 and B1 stays empty.
  // Without a rect the rows start at row 1. "*A" makes column A a key, so each line goes to the
  // row whose A cell holds its first value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::unique_ptr<TReport> report = LoadReportFromText(definition);
    // The report itself is the IRpData used to read the filled cells back.
    auto* data = dynamic_cast<IRpData*>(report.get());
    ASSERT_NE(data, nullptr);
    TinitplaDataPlans plans;
    auto* plan = dynamic_cast<TinitBasicDataPlan_URL*>(CreateFillPlan(
        plans, std::string("type=basicurl\r\nwhen=,WManual\r\nmapping=\"") + c.mapping + "\"\r\nrect=" + c.rect));
    ASSERT_NE(plan, nullptr);
    plan->Report = report.get();
    text = c.text;
    EXPECT_EQ(plan->Fill("2024-06-", "U1", "", "0"), c.read);
    // Values are trimmed because cells can come back padded.
    for (const auto& [cell, value] : c.cells) EXPECT_EQ(rtl::Trim(data->GetString(cell)), value) << cell;
  }
}

}  // namespace
}  // namespace folium
