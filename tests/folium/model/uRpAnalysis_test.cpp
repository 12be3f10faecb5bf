// Analysis regions: reading the section, sums over the rows a source gives,
// and a fixed report of the sample task filled from the expense schedule.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "folium/base/strfunc.h"
#include "folium/model/SampleTask.h"
#include "folium/model/uRpAnalysis.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/uRpTask_io.h"
#include "folium/model/uRpTask_reportio.h"
#include "folium/model/urpClass_exp.h"
#include "platform/fs/path.h"
#include "rtl/exceptions.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

namespace folium {
namespace {

using levyra_test::ErrorOf;

namespace fs = std::filesystem;

TEST(FxqText, RegionsTakeTheirShapeFromTheRectangle) {
  struct Case {
    const char* line;
    int32_t width, height, conditions, indicators;
    bool rowIsCondition;
  } cases[] = {
      {"<fxq rowIsCondition=true rect=2.3.4.5 expRpf=R>", 3, 3, 3, 3, true},
      {"<fxq rowIsCondition=true rect=2.3.3.7>", 2, 5, 5, 2, true},
      {"<fxq rowIsCondition=false rect=2.3.3.7>", 2, 5, 2, 5, false},
      {"<fxq rowIsCondition=TRUE rect=2.3.3.7>", 2, 5, 2, 5, false},  // only "true" is true
      {"<fxq rect=x.y>", 1, 1, 1, 1, false},                          // 0.0.0.0
      {"<fxq rowIsCondition=true rect=5.5.4.4>", 0, 0, 0, 0, true},    // inverted: no cells
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto regions = TFxqs::ReadFromText(std::string(c.line) + "\r\n</fxq>\r\n");
    ASSERT_EQ(regions->Count(), 1);
    TFxq& r = *regions->GetRegion(0);
    EXPECT_EQ(r.Width(), c.width);
    EXPECT_EQ(r.Height(), c.height);
    EXPECT_EQ(r.ConditionCount(), c.conditions);
    EXPECT_EQ(r.IndicatorCount(), c.indicators);
    EXPECT_EQ(r.RowIsCondition(), c.rowIsCondition);
  }
  // A rectangle no grid can hold is refused rather than allocated.
  EXPECT_EQ(ErrorOf([] { TFxqs::ReadFromText("<fxq rect=1.1.2000000000.2000000000>\r\n"); }), "非法报表格式！");
  // Asking for a region in an empty list fails with an index error rather than returning null.
  EXPECT_EQ(ErrorOf([] { TFxqs().GetRegion(0); }), "List index out of bounds (0)");
}

TEST(FxqText, LinesFillConditionsAndIndicatorsInOrder) {
  // The literal is split after each \x01 because a hex escape takes every following hex digit, so
  // \x01A4 would be a single different character.
  const std::string hz1 = std::string("L\x01") + "A4\x01\"0204\"\x01=";
  // The first region is one column and two rows, so it holds one condition and two indicators; the
  // junk line and each beyond line are dropped, and method=x reads as 0.
  const std::string text = "<fxq rowIsCondition=false rect=3.8.3.9 expRpf=QJFYMXB>\r\n"
                           "junk line\r\n"
                           "<calcConditions>\r\n"
                           "zz=A4=\"0204\";hz=" + EscapeStr(hz1) + "\r\n"
                           "zz=beyond;hz=x\r\n"
                           "</calcConditions>\r\n"
                           "<zbs>\r\n"
                           "zz=C4;hz=N\\u01C4;conditionzz=;conditionhz=;method=2\r\n"
                           "zz=1;hz=I\\u011;conditionzz=C4>0;conditionhz=L\\u01C4\\u010\\u01>;method=x\r\n"
                           "zz=beyond;hz=y\r\n"
                           "</zbs>\r\n"
                           "</fxq>\r\n"
                           "<fxq rect=1.1.1.1>\r\n"
                           "</fxq>\r\n";
  auto regions = TFxqs::ReadFromText(text);
  ASSERT_EQ(regions->Count(), 2);
  TFxq& r = *regions->GetRegion(0);
  EXPECT_EQ(r.ExpRpf(), "QJFYMXB");
  ASSERT_EQ(r.ConditionCount(), 1);
  EXPECT_EQ(r.Condition(0).zz, "A4=\"0204\"");
  EXPECT_EQ(r.Condition(0).hz, hz1);
  ASSERT_EQ(r.IndicatorCount(), 2);
  EXPECT_EQ(r.Indicator(0).hz, std::string("N\x01") + "C4");
  EXPECT_EQ(r.Indicator(0).method, 2);
  EXPECT_EQ(r.Indicator(1).conditionzz, "C4>0");
  EXPECT_EQ(r.Indicator(1).conditionhz, std::string("L\x01") + "C4\x01" + "0\x01>");
  EXPECT_EQ(r.Indicator(1).method, 0);
  // The second region has no expRpf attribute, so its report name is empty.
  EXPECT_EQ(regions->GetRegion(1)->ExpRpf(), "");
}

// Rows of named reports; a postfix text here is a field name, or
// "field=value" for a condition.
class TRowsSource : public TMyInterfacedObject, public IFxqDataSource {
 public:
  using TRow = std::map<std::string, std::string>;
  std::map<std::string, std::vector<TRow>> reports;  // '' = own rows

  // Each region sets the report name, then walks its rows with First and Next; the conditions and
  // values are evaluated against the current row.
  void SetReportName(const std::string& name) override { FName = name; }
  bool First() override {
    FAt = 0;
    return FAt < reports[FName].size();
  }
  bool Next() override { return ++FAt < reports[FName].size(); }
  bool CheckCondition(const std::string& hz) override {
    const size_t eq = hz.find('=');
    // The condition text is split at its first '=', giving the field and the value it must equal;
    // for k=b only rows whose k is b pass.
    return Row()[hz.substr(0, eq)] == hz.substr(eq + 1);
  }
  // A "0" prefix makes a missing or empty field read as 0, while "0"+"10" still reads as 10.
  long double CalcValue(const std::string& hz) override { return std::stold("0" + Row()[hz]); }

 private:
  TRow& Row() { return reports[FName][FAt]; }
  std::string FName;
  size_t FAt = 0;
};

TEST(Fxq, SumsCrossIndicatorsWithConditionsFromTheirOwnRows) {
  IntfPtr<TRowsSource> holder = MakeIntf<TRowsSource>();
  TRowsSource& src = *holder;
  src.reports[""] = {{{"k", "a"}, {"v", "1"}, {"w", "10"}}, {{"k", "b"}, {"v", "2"}, {"w", "20"}},
                     {{"k", "a"}, {"v", "4"}, {"w", "40"}}};
  src.reports["R"] = {{{"k", "a"}, {"v", "100"}, {"w", "1000"}}};
  TFxqs regions;
  // Conditions down the rows, indicators across the columns.
  TFxq& down = *regions.AddRegion(1, 1, 2, 3, true);
  down.Condition(0) = {"k a", "k=a"};
  down.Condition(1) = {"k b", "k=b"};
  down.Condition(2) = {};  // every row
  down.Indicator(0).zz = down.Indicator(0).hz = "v";
  // The fields are zz, hz, conditionzz, conditionhz and method; this indicator sums w only over
  // rows that also have k=b.
  down.Indicator(1) = {"w", "w", "k b", "k=b", 0};  // counts rows with k=b only
  // The other orientation over another report.
  TFxq& across = *regions.AddRegion(1, 1, 2, 1, false);
  across.SetExpRpf("R");
  across.Condition(0) = {"k a", "k=a"};
  across.Condition(1) = {"k b", "k=b"};
  across.Indicator(0).zz = across.Indicator(0).hz = "v";

  for (int pass = 0; pass < 2; ++pass) {  // a second calculation starts from 0
    SCOPED_TRACE(pass);
    regions.Calculate(src);
    // Value(column, row)
    EXPECT_EQ(down.Value(0, 0), 5);
    EXPECT_EQ(down.Value(0, 1), 2);
    EXPECT_EQ(down.Value(0, 2), 7);
    EXPECT_EQ(down.Value(1, 0), 0);
    EXPECT_EQ(down.Value(1, 1), 20);
    EXPECT_EQ(down.Value(1, 2), 20);
    // R's only row has k=a and v=100, so the k=b column sums to 0.
    EXPECT_EQ(across.Value(0, 0), 100);
    EXPECT_EQ(across.Value(1, 0), 0);
  }
}

// ---------------------------------------------------------------------------
// The sample task: ZZSXGM gets regions over the expense schedule QJFYMXB
// (code A4, this period C4, this year D4).

struct TZb {
  const char* zz;
  const char* conditionzz;
};

class AnalysisTaskTest : public ::testing::Test {
 protected:
  // The task is opened once so that ZzToHz can translate the section's formulas, the section is
  // appended to ZZSXGM.rpt, and the task is reopened so that the report is read with the regions.
  void SetUp() override {
    test::InstallFormulaHooks();
    fs::copy(LEVYRA_SAMPLE_TASK, dir_.path() / "task", fs::copy_options::recursive);
    Open("U1");
    section_ = BuildSection();
    std::ofstream(dir_.path() / "task" / "_Reports" / "ZZSXGM.rpt", std::ios::app | std::ios::binary)
        << "\r\n" << section_ << "\r\n";
    Open("U1");
  }
  void TearDown() override {
    task_.reset();
    // The task is released before the calc hooks installed in SetUp are cleared.
    SetTaskCalcHooks({});
  }
  void Open(const std::string& unit) {
    task_.reset();
    task_ = std::make_unique<TTask>();
    bbq_ = test::OpenAtLastPeriod(*task_, dir_.path() / "task");
    SelectUnit(unit);
  }
  void SelectUnit(const std::string& unit) {
    // A unit row is added for the period only when the task cannot find one already.
    if (!task_->SeekBbhInXxb(bbq_, unit, "0")) task_->addBbh(bbq_, unit, "0", "单位" + unit, "UP1");
    task_->SetCurrentBbh(bbq_, unit, "0");
  }
  // An empty formula gives an empty translation, as for the catch-all condition.
  std::string Hz(const std::string& zz) { return zz[0] ? ZzToHz(Proxy("QJFYMXB"), zz) : std::string(); }
  std::string ConditionLine(const std::string& zz) { return "zz=" + QuoteIfNeeded(zz) + ";hz=" + EscapeStr(Hz(zz)); }
  std::string ZbLine(const TZb& zb) {
    return "zz=" + QuoteIfNeeded(zb.zz) + ";hz=" + EscapeStr(Hz(zb.zz)) + ";conditionzz=" +
           QuoteIfNeeded(zb.conditionzz) + ";conditionhz=" + EscapeStr(Hz(zb.conditionzz)) + ";method=0";
  }
  // setValue writes x=<value> in its own encoding; dropping the first two characters keeps the
  // value exactly as it would appear in a section line.
  static std::string QuoteIfNeeded(const std::string& v) {
    std::string line;
    setValue(line, "x", v, ";", "=");
    return line.substr(2);
  }
  // Rows 5-7 of columns C-D: a condition per row, an indicator per column;
  // rows 8-9 of column C: one condition, an indicator per row.
  std::string BuildSection() {
    std::string s = "<fxqs>\r\n<fxq rowIsCondition=true rect=3.5.4.7 expRpf=QJFYMXB>\r\n<calcConditions>\r\n";
    for (const char* c : {"A4=\"0204\"", "LEFT(A4,2)=\"01\"", ""}) s += ConditionLine(c) + "\r\n";
    s += "</calcConditions>\r\n<zbs>\r\n";
    for (const TZb& zb : {TZb{"C4", ""}, TZb{"D4", "C4>10"}}) s += ZbLine(zb) + "\r\n";
    s += "</zbs>\r\n</fxq>\r\n<fxq rowIsCondition=false rect=3.8.3.9 expRpf=QJFYMXB>\r\n<calcConditions>\r\n";
    s += ConditionLine("A4=\"0204\"") + "\r\n</calcConditions>\r\n<zbs>\r\n";
    for (const TZb& zb : {TZb{"C4", ""}, TZb{"1", ""}}) s += ZbLine(zb) + "\r\n";
    s += "</zbs>\r\n</fxq>\r\n</fxqs>";
    return s;
  }
  TReportProxy& Proxy(const std::string& name) { return *task_->FindReportProxy(name, true); }
  IRpData2& Rows() { return *dynamic_cast<IRpData2*>(Proxy("QJFYMXB").GetReportData()); }
  void AddRow(const char* code, const char* amount, const char* year) {
    IRpData2& rows = Rows();
    rows.AppendRow();
    rows.SetString("A4", code);
    rows.SetString("C4", amount);
    rows.SetString("D4", year);
    rows.Post();
  }
  double Cell(const char* name) { return Proxy("ZZSXGM").GetReportData()->GetFloat(name); }

  levyra_test::TempDir dir_;
  std::unique_ptr<TTask> task_;
  std::string bbq_, section_;
};

TEST_F(AnalysisTaskTest, RegionsSumTheCurrentUnitsRowsOfTheSchedule) {
  ASSERT_NE(Proxy("ZZSXGM").GetFxqs(), nullptr);
  ASSERT_EQ(Proxy("ZZSXGM").GetFxqs()->Count(), 2);
  // Rows: 0204 100.5/300, 0101 7/50, 0204 20/40, 0102 12/30.
  AddRow("0204", "100.5", "300");
  AddRow("0101", "7", "50");
  AddRow("0204", "20", "40");
  AddRow("0102", "12", "30");
  // The total row holds the same fields; it is no detail row.
  ASSERT_TRUE(Rows().SeekHjRow(true));
  // The total row is given 999 in C4; if it were counted as a detail row it would show up in every
  // C sum below.
  Rows().SetString("C4", "999");
  Rows().Post();
  ASSERT_TRUE(Rows().First());
  Rows().Next();
  // The current record is noted here so the test can check below that calculating leaves it
  // unchanged.
  const int32_t here = Rows().GetRecNo();

  struct Case {
    const char* cell;
    double sum;
  } cases[] = {
      {"C5", 120.5}, {"C6", 19}, {"C7", 139.5},  // C4 by code 0204, codes 01.., every row
      {"D5", 340},   {"D6", 30}, {"D7", 370},    // D4 of rows whose C4 > 10
      {"C8", 120.5}, {"C9", 2},                  // the other orientation: C4 and a count, code 0204
  };
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Proxy("ZZSXGM").CalcReport();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.cell);
      EXPECT_DOUBLE_EQ(Cell(c.cell), c.sum);
    }
  }
  EXPECT_EQ(Rows().GetRecNo(), here) << "the schedule's rows stay where they were";
  // The formulas run after the regions: C11 = ROUND(C5*0.03+C8*0.02,2).
  EXPECT_DOUBLE_EQ(Cell("C11"), 6.03);

  // Another unit sums its own rows only.
  SelectUnit("U2");
  // U2 has only this one row, so C5 is 5, no 01 code gives 0 and the count is 1.
  AddRow("0204", "5", "6");
  Proxy("ZZSXGM").CalcReport();
  EXPECT_DOUBLE_EQ(Cell("C5"), 5);
  EXPECT_DOUBLE_EQ(Cell("C6"), 0);
  EXPECT_DOUBLE_EQ(Cell("C9"), 1);
}

TEST_F(AnalysisTaskTest, TheSectionIsWrittenBackAsRead) {
  TReport* report = Proxy("ZZSXGM").GetReport();
  const fs::path out = dir_.path() / "saved.rpt";
  TTaskReportSaver saver;
  // The saved report must contain the section exactly as built, byte for byte.
  saver.SaveReport(out.string(), *report);
  std::ostringstream saved;
  saved << std::ifstream(out, std::ios::binary).rdbuf();
  EXPECT_NE(saved.str().find(section_), std::string::npos);

  // Read again through a task: the same regions.
  fs::copy_file(out, dir_.path() / "task" / "_Reports" / "ZZSXGM.rpt", fs::copy_options::overwrite_existing);
  Open("U1");
  TFxqs* regions = Proxy("ZZSXGM").GetFxqs();
  ASSERT_NE(regions, nullptr);
  ASSERT_EQ(regions->Count(), 2);
  TFxq& r = *regions->GetRegion(0);
  EXPECT_EQ(r.Left(), 3);
  EXPECT_EQ(r.Top(), 5);
  EXPECT_EQ(r.Right(), 4);
  EXPECT_EQ(r.Bottom(), 7);
  EXPECT_EQ(r.Condition(1).zz, "LEFT(A4,2)=\"01\"");
  EXPECT_EQ(r.Condition(1).hz, Hz("LEFT(A4,2)=\"01\""));
  EXPECT_EQ(r.Indicator(1).conditionhz, Hz("C4>10"));
  // Reports without the section have no regions.
  EXPECT_EQ(Proxy("SWDJB").GetFxqs(), nullptr);
}

TEST_F(AnalysisTaskTest, ADamagedRectangleFailsTheReportsLoad) {
  // A 99999 by 99999 rectangle is appended to SWDJB, a report that otherwise has no regions.
  std::ofstream(dir_.path() / "task" / "_Reports" / "SWDJB.rpt", std::ios::app | std::ios::binary)
      << "\r\n<fxqs>\r\n<fxq rect=1.1.99999.99999>\r\n</fxq>\r\n</fxqs>\r\n";
  // The fixture's task is released before a second task loads the same folder.
  task_.reset();
  TTask t;
  t.LoadFromDir(platform::FromNativePath(dir_.path() / "task"), nullptr, false, false);
  // The error surfaces from LoadReports, not from LoadFromDir, and its message contains the format
  // error text.
  EXPECT_NE(ErrorOf([&] { t.LoadReports(nullptr); }).find("非法报表格式！"), std::string::npos);
}

}  // namespace
}  // namespace folium
