// Code subtotals and totals of variable-length reports: sums carried up the
// code tree into subtotal records, stale subtotal records removed, totals
// over ordinary records only; and the same on the sample task's expense
// schedule, with SUMIF/COUNTIF seeing the current record.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/strfunc.h"
#include "folium/model/RecordsStub.h"
#include "folium/model/SampleTask.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/uRpTask_io.h"
#include "folium/model/urpClass_exp.h"
#include "folium/model/urpCodeMgr.h"
#include "platform/fs/path.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

namespace folium {
namespace {

using levyra_test::ErrorOf;

namespace fs = std::filesystem;

// Turns space-separated tokens into the compiled (hz) form used by these tests, with each space
// replaced by '\x01'; for example "N B1 10 *" becomes four tokens joined by '\x01'.
std::string Hz(const std::string& tokens) {
  std::string s = tokens;
  for (char& c : s)
    if (c == ' ') c = '\x01';
  return s;
}

// Splits on '|' and always returns at least one element, so "" gives {""} and "a||b" gives {"a",
// "", "b"}; the evaluator below relies on this to index fixed positions.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out(1);
  for (char c : s)
    if (c == '|')
      out.emplace_back();
    else
      out.back() += c;
  return out;
}

// The rows of one unit of a planar report in memory, the code in A1. Deleted
// records keep their number; the total record is kept apart.
class TMemRows : public model::test::TRecordsStub {
 public:
  // Sub marks a subtotal record and is what IsOptionFlagSet reports; Deleted only flags the slot,
  // so positions and record numbers of later records never shift.
  struct TRec {
    std::map<std::string, std::string> Values;
    bool Sub = false;
    bool Deleted = false;
  };
  // Pointers handed out by Live point into this vector, so they are invalidated by any push_back,
  // including the one in SeekCodeRow.
  std::vector<TRec> Recs;
  std::map<std::string, std::string> Total;
  bool HasTotal = false;
  TReport* Report = nullptr;
  // Pos indexes Recs when OnTotal is false; while OnTotal is true, reads and writes go to Total
  // instead.
  int32_t Pos = 0;
  bool OnTotal = false;
  // LockDepth is the current nesting, so it must be back to 0 after a calculation; Locks only ever
  // grows and counts every Lock call.
  int32_t LockDepth = 0, Locks = 0;

  // Locks and LockDepth are not cleared, so their counts carry over between cases that call Reset.
  void Reset() {
    Recs.clear();
    Total.clear();
    HasTotal = OnTotal = false;
    Pos = 0;
  }
  void Add(const std::string& code, const std::string& amount, bool sub = false) {
    Recs.push_back({{{"A1", code}, {"B1", amount}}, sub, false});
  }
  std::vector<const TRec*> Live(bool sub) const {
    std::vector<const TRec*> out;
    for (const TRec& r : Recs)
      if (!r.Deleted && r.Sub == sub) out.push_back(&r);
    return out;
  }

  std::map<std::string, std::string>& Cur() { return OnTotal ? Total : Recs.at(size_t(Pos)).Values; }
  std::string GetString(const std::string& name) override {
    // Names are upper-cased on both read and write; past the end the read yields "" instead of
    // throwing from Recs.at.
    return OnTotal || Pos < Count() ? Cur()[rtl::UpperCase(name)] : std::string();
  }
  void SetString(const std::string& name, const std::string& value) override { Cur()[rtl::UpperCase(name)] = value; }
  // An index is resolved through the report's data cell of that index, so indexed and named access
  // share one map.
  std::string GetString(int32_t index) override { return GetString(Report->getDataICell(index)->GetName()); }
  void SetString(int32_t index, const std::string& value) override {
    SetString(Report->getDataICell(index)->GetName(), value);
  }
  // Text that does not parse as a number reads as 0.
  double GetFloat(const std::string& name) override { return rtl::StrToFloatDef(GetString(name), 0); }
  void SetFloat(const std::string& name, double value) override { SetString(name, rtl::FloatToStr(value)); }
  double GetFloat(int32_t index) override { return rtl::StrToFloatDef(GetString(index), 0); }
  void SetFloat(int32_t index, double value) override { SetString(index, rtl::FloatToStr(value)); }
  int32_t GetFieldCount() override { return Report->getDataCellCount(); }
  bool IsShTagSet() override { return false; }
  void SetShTag(bool) override {}

  // All cursor moves go through MoveTo, which skips deleted records in the direction of travel.
  bool First() override { return MoveTo(0, 1); }
  bool Last() override { return MoveTo(Count() - 1, -1); }
  void MoveBy(int32_t n) override { MoveTo(Pos + n, n < 0 ? -1 : 1); }
  bool Next() override { return MoveTo(Pos + 1, 1); }
  bool Prior() override { return MoveTo(Pos - 1, -1); }
  // On the total record the cursor is neither at Eof nor at Bof.
  bool Eof() override { return !OnTotal && Pos >= Count(); }
  bool Bof() override { return !OnTotal && Pos < 0; }
  int32_t GetRecNo() override { return Pos + 1; }
  // Pos is set even when the target is deleted or out of range; only the return value tells the
  // caller.
  bool GotoRecNo(int32_t recNo) override {
    OnTotal = false;
    Pos = recNo - 1;
    return Pos >= 0 && Pos < Count() && !Recs[size_t(Pos)].Deleted;
  }
  // Without create this finds the total only after something created it; HasTotal therefore shows
  // whether a calculation reached the total.
  bool SeekHjRow(bool create) override {
    if (!HasTotal && !create) return false;
    HasTotal = OnTotal = true;
    return true;
  }
  // Matches the first live record with that code, subtotal or ordinary alike.
  bool Seek(const std::string& key) override {
    for (int32_t i = 0; i < Count(); ++i)
      if (!Recs[size_t(i)].Deleted && Recs[size_t(i)].Values["A1"] == key) return (Pos = i, OnTotal = false, true);
    return false;
  }
  bool IsOptionFlagSet() override { return !OnTotal && Pos < Count() && Recs[size_t(Pos)].Sub; }
  // An existing record of the code is reused; otherwise a new subtotal record holding only A1 is
  // appended and the cursor is placed on it.
  bool SeekCodeRow(const std::string& code, bool create) override {
    if (Seek(code)) return true;
    if (!create) return false;
    Recs.push_back({{{"A1", code}}, true, false});
    Pos = Count() - 1;
    OnTotal = false;
    return true;
  }
  void Delete() override { Recs.at(size_t(Pos)).Deleted = true; }
  void Lock() override {
    ++LockDepth;
    ++Locks;
  }
  void Unlock() override { --LockDepth; }

 private:
  int32_t Count() const { return static_cast<int32_t>(Recs.size()); }
  // Example: with Recs[1] deleted, Next from position 0 tries 1, steps on to 2 and returns true if
  // a record exists there.
  bool MoveTo(int32_t p, int32_t step) {
    OnTotal = false;
    Pos = p;
    while (Pos >= 0 && Pos < Count() && Recs[size_t(Pos)].Deleted) Pos += step;
    return Pos >= 0 && Pos < Count();
  }
};

// The field name equals the cell name, so the values the engine writes land under keys such as
// "C1" in TMemRows.
TDataCell* AddCell(TReport& r, int32_t col, char type, const std::string& props) {
  auto cell = CellFactory().CreateCell(std::string(1, type), props);
  auto* d = static_cast<TDataCell*>(cell.get());
  d->SetDataType(type);
  d->SetDataLen(20);
  d->SetDecLen(0);
  d->SetName(GetCellNameByRowCol(0, col));
  d->SetFieldName(d->GetName());
  return static_cast<TDataCell*>(r.PlaceCell(std::move(cell), 0, col, 1, 1));
}

// zz keeps the space-separated text; hz gets the '\x01'-joined form built by Hz.
void SetFormula(TDataCell* cell, const std::string& hz) {
  auto f = std::make_unique<TCellExp>();
  f->Exp.zz = hz;
  f->Exp.hz = Hz(hz);
  cell->SetFormula(std::move(f));
}

// Report PL: A1 the code (table KM), B1 an amount, C1 = B1*10 summed, D1 =
// B1*2 not summed; row 2 is the total row. KM has three levels (2, 2, 2).
class Subtotals : public ::testing::Test {
 protected:
  void SetUp() override {
    Report = CreateReportOfType("planar");
    Report->SetName("PL");
    Report->SetRowCount(2);
    Report->SetColCount(4);
    // The option text names A1 as the code cell that subtotals are keyed on.
    Report->SetOptionText("D2HZCodeCellName=A1\r\nD2SubHJ=1\r\n");
    AddCell(*Report, 0, 'C', "input.type=code\r\ninput.CodeName=KM");
    AddCell(*Report, 1, 'N', "");
    SetFormula(AddCell(*Report, 2, 'N', ""), "N B1 10 *");
    SetFormula(AddCell(*Report, 3, 'N', "IsAutoSum=false"), "N B1 2 *");
    // The first line gives the level widths; the rest build the tree 01 > 0101 > {010101, 010102},
    // 01 > 0102 > 010201, 02 > 0201 and 03 > 0301.
    LoadCodes({"2\t2\t2", "01\t", "0101\t", "010101\t", "010102\t", "0102\t", "010201\t", "02\t", "0201\t", "03\t",
               "0301\t"});
    // Only KM resolves; FlatOrMissingCodeTables clears this hook to get the not-found error.
    Report->OnFindCode = [this](TReport*, const std::string& name) { return name == "KM" ? Codes.get() : nullptr; };
    Rows.Report = Report.get();
    // The same rows serve as the report data and as the expression manager's current record, so
    // formulas read and write the record under the cursor.
    Report2().SetData2(&Rows);
    Report->GetExpMgr()->SetRecordData(&Rows);
  }
  TReport2& Report2() { return static_cast<TReport2&>(*Report); }
  void LoadCodes(const std::vector<std::string>& lines) {
    rtl::TStringList list;
    for (const auto& l : lines) list.Add(l);
    Codes = std::make_unique<TCode>();
    Codes->LoadFromStrings(list, "KM", false);
  }
  void CalcAll() { Report->GetExpMgr()->CalcAll(nullptr); }
  // code -> "B1|C1|D1" of the live subtotal records.
  std::map<std::string, std::string> SubRows() const {
    std::map<std::string, std::string> out;
    for (const auto* r : Rows.Live(true)) {
      auto v = r->Values;
      EXPECT_EQ(out.count(v["A1"]), 0u) << "one subtotal record per code: " << v["A1"];
      out[v["A1"]] = v["B1"] + "|" + v["C1"] + "|" + v["D1"];
    }
    return out;
  }
  std::string TotalRow() {
    return Rows.Total["B1"] + "|" + Rows.Total["C1"] + "|" + Rows.Total["D1"];
  }

  std::unique_ptr<TReport> Report;
  std::unique_ptr<TCode> Codes;
  TMemRows Rows;
};

TEST_F(Subtotals, AncestorsGetOneRecordEachAndStaleOnesGo) {
  // Sums: 0101 = 10 + 5 = 15, 0102 = 7, 01 = 15 + 7 = 22, 02 = 3; C1 is ten times these and D1 is
  // twice B1 on each subtotal record.
  Rows.Add("010101", "10");
  Rows.Add("03", "99", true);  // an earlier subtotal whose code no longer has records
  Rows.Add("010102", "5");
  Rows.Add("01", "1", true);  // an earlier subtotal that is written again
  Rows.Add("010201", "7");
  Rows.Add("0201", "3");
  const std::map<std::string, std::string> expected = {
      {"01", "22|220|44"}, {"0101", "15|150|30"}, {"0102", "7|70|14"}, {"02", "3|30|6"}};
  // A second run finds its own subtotal records and counts none of them twice.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    CalcAll();
    EXPECT_EQ(SubRows(), expected);
    // 10 + 5 + 7 + 3 = 25; the earlier subtotal values 99 and 1 do not enter the total.
    EXPECT_EQ(TotalRow(), "25|250|50") << "ordinary records only";
    // Recs[1] is the stale 03 subtotal: 03 has no ordinary record here, so it is removed.
    EXPECT_TRUE(Rows.Recs[1].Deleted);
    EXPECT_FALSE(Rows.Recs[3].Deleted) << "the earlier 01 record is reused";
    EXPECT_EQ(Rows.LockDepth, 0);
  }
  // Four subtotal records per run over two runs gives 8.
  EXPECT_EQ(Rows.Locks, 8) << "each subtotal record written under the lock";
  // The first ordinary record is 010101, whose C1 is 10 * 10.
  EXPECT_EQ(Rows.Live(false)[0]->Values.at("C1"), "100");
}

// Conditions of the code table: "@code @parent @cell" reach the evaluator.
TEST_F(Subtotals, CodeTableConditionsDecideWhatIsCarried) {
  // toParent is asked per code, parent and cell, with an empty parent meaning the total; sumNode
  // is asked per code.
  struct Case {
    const char* name;
    std::function<bool(const std::string& code, const std::string& parent, const std::string& cell)> toParent;
    std::function<bool(const std::string& code)> sumNode;
    std::map<std::string, std::string> rows;
    const char* total;
  } cases[] = {
      {"plain",
       [](auto&, auto&, auto&) { return true; },
       [](auto&) { return true; },
       {{"01", "10|100|20"}, {"0101", "10|100|20"}, {"03", "4|40|8"}},
       "14|140|28"},
      // 0301 stays out of 03, which still shows as an empty summing node.
      {"not into 03",
       [](auto& code, auto& parent, auto&) { return !(code == "0301" && parent == "03"); },
       [](auto&) { return true; },
       {{"01", "10|100|20"}, {"0101", "10|100|20"}, {"03", "||0"}},
       "14|140|28"},
      // ... and is passed over when it is no summing node.
      {"03 no node",
       [](auto& code, auto& parent, auto&) { return !(code == "0301" && parent == "03"); },
       [](auto& code) { return code != "03"; },
       {{"01", "10|100|20"}, {"0101", "10|100|20"}},
       "14|140|28"},
      // A field-wise condition: C1 is not carried into 01; 0301 not to the top.
      {"by field",
       [](auto& code, auto& parent, auto& cell) {
         // Dropping 0301 at the top leaves the total as 010101 alone; blocking C1 into 01 leaves
         // C1 of 01 at 0 while B1 and D1 still arrive.
         return !(cell == "C1" && parent == "01") && !(code == "0301" && parent.empty());
       },
       [](auto&) { return true; },
       {{"01", "10|0|20"}, {"0101", "10|100|20"}, {"03", "4|40|8"}},
       "10|100|20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows.Reset();
    Rows.Add("010101", "10");
    Rows.Add("0301", "4");
    // The evaluator receives these hz strings with the placeholders filled in, '|' still
    // separating them, and the report name last.
    Codes->LoadOptions(
        "code.codesumtoparentcondition=x\r\ncode.codesumtoparentconditionhzexp=P|@code|@parent|@cell|@rpt\r\n"
        "code.codesumcondition=x\r\ncode.codesumconditionhzexp=N|@code|@cell|@rpt\r\n");
    Codes->SetEvaluator([&c](const std::string& hz) {
      const std::vector<std::string> p = Split(hz);
      EXPECT_EQ(p.back(), "PL");
      // p[0] tells a to-parent condition from a summing-node one; the answer is returned as "T" or
      // "F".
      const bool ok = p[0] == "P" ? c.toParent(p[1], p[2], p[3]) : c.sumNode(p[1]);
      return std::string(ok ? "T" : "F");
    });
    CalcAll();
    EXPECT_EQ(SubRows(), c.rows);
    EXPECT_EQ(TotalRow(), c.total);
  }
}

TEST_F(Subtotals, FlatOrMissingCodeTables) {
  Rows.Add("01", "10");
  Rows.Add("0201", "1", true);  // left from when the table was a tree
  Rows.Add("02", "5");
  // A single level of width 2 leaves no parents, so no subtotal is written and the old 0201
  // subtotal record is deleted.
  LoadCodes({"2", "01\t", "02\t"});
  CalcAll();
  EXPECT_TRUE(SubRows().empty());
  EXPECT_TRUE(Rows.Recs[1].Deleted);
  EXPECT_EQ(TotalRow(), "15|150|30");

  Report->OnFindCode = nullptr;
  // Without the lookup hook, calculation fails with the error naming table KM.
  EXPECT_EQ(ErrorOf([&] { CalcAll(); }), "没有找到代码组:KM");
}

TEST_F(Subtotals, CancellingWhileASubtotalIsWrittenReleasesTheLock) {
  Rows.Add("010101", "10");
  // Throws only while some Lock is held, that is while the first subtotal record is being written.
  Report->GetExpMgr()->OnBeforeCalc = [this](TReportExpMgr&, const std::string&) {
    if (Rows.LockDepth > 0) throw rtl::ECancelException();
  };
  EXPECT_THROW(CalcAll(), rtl::ECancelException);
  // One lock was taken, and LockDepth 0 shows it was released as the exception passed.
  EXPECT_EQ(Rows.Locks, 1);
  EXPECT_EQ(Rows.LockDepth, 0);
  EXPECT_FALSE(Rows.HasTotal) << "the calculation ended there";
}

TEST_F(Subtotals, AnOrdinaryRecordOfASummingCodeKeepsItsValues) {
  // The record of code 02 is ordinary, so 0201 must not overwrite its 50; the total counts both,
  // 50 + 3 = 53.
  Rows.Add("02", "50");
  Rows.Add("0201", "3");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    CalcAll();
    EXPECT_EQ(Rows.Recs[0].Values["B1"], "50");
    EXPECT_TRUE(SubRows().empty());
    EXPECT_EQ(TotalRow(), "53|530|106");
  }
}

// ---------------------------------------------------------------------------
// The sample task's expense schedule: A4 code (FYXM, two levels), B4 its
// name, C4 and D4 amounts, E4 a remark; the total row follows.

class SampleSubtotals : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InstallFormulaHooks();
    // Works on a copy of the sample task in a temporary directory, so writes made by the tests do
    // not reach the sample.
    fs::copy(fs::path(LEVYRA_SAMPLE_TASK), dir_.path() / "task", fs::copy_options::recursive);
    task_ = std::make_unique<TTask>();
    const std::string bbq = test::OpenAtLastPeriod(*task_, dir_.path() / "task");
    test::SelectUnit(*task_, bbq, "U1", "单位一");
  }
  void TearDown() override {
    // The task is destroyed before the calculation hooks are cleared.
    task_.reset();
    SetTaskCalcHooks({});
  }
  TReportProxy& Proxy() { return *task_->FindReportProxy("QJFYMXB", true); }
  IRpData2& Rows() { return *dynamic_cast<IRpData2*>(Proxy().GetReportData()); }
  void SetFormula(const std::string& cellName, const std::string& zz) {
    TDataCell* cell = Proxy().GetReport()->GetDataCellByName(cellName);
    ASSERT_NE(cell, nullptr);
    auto f = std::make_unique<TCellExp>();
    f->Exp.zz = zz;
    // The zz text is compiled against this report proxy.
    f->Exp.hz = ZzToHz(Proxy(), zz);
    cell->SetFormula(std::move(f));
  }
  // code -> "B4|C4|D4|E4" for subtotal ("*" prefix) and ordinary records.
  std::multimap<std::string, std::string> Records() {
    std::multimap<std::string, std::string> out;
    IRpData2& rows = Rows();
    for (bool ok = rows.First(); ok && !rows.Eof(); ok = rows.Next())
      out.emplace((rows.IsOptionFlagSet() ? "*" : "") + rtl::Trim(rows.GetString("A4")),
                  rows.GetString("B4") + "|" + rows.GetString("C4") + "|" + rows.GetString("D4") + "|" +
                      rows.GetString("E4"));
    return out;
  }

  levyra_test::TempDir dir_;
  std::unique_ptr<TTask> task_;
};

TEST_F(SampleSubtotals, SubtotalAndTotalRowsOfTheExpenseSchedule) {
  // D4 sums C4 over the rows of the same code; E4 counts those rows.
  SetFormula("D4", "SUMIF(\"QJFYMXB\",C4,A4=QJFYMXB->A4)");
  SetFormula("E4", "COUNTIF(\"QJFYMXB\",A4=QJFYMXB->A4)");
  task_->BindCalcSequence();
  IRpData2& rows = Rows();
  const struct {
    const char* code;
    const char* amount;
  } data[] = {{"0204", "100.5"}, {"0101", "10"}, {"0204", "20"}, {"0102", "5"}, {"0301", "-3"}};
  for (const auto& d : data) {
    rows.AppendRow();
    rows.SetString("A4", d.code);
    rows.SetString("C4", d.amount);
    // Post commits each appended record before the next one is added.
    rows.Post();
  }
  const std::multimap<std::string, std::string> expected = {
      {"0101", "职工薪酬|10|10|1"},        {"0102", "广告费和业务宣传费|5|5|1"},
      {"0204", "差旅费|100.5|120.5|2"},    {"0204", "差旅费|20|120.5|2"},
      {"0301", "利息支出|-3|-3|1"},        {"*01", "销售费用|15|15|1"},
      {"*02", "管理费用|120.5|241|1"},     {"*03", "财务费用|-3|-3|1"},
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Proxy().CalcReport();
    EXPECT_EQ(Records(), expected);
    // Without create this succeeds only if the calculation wrote a total record.
    ASSERT_TRUE(rows.SeekHjRow(false));
    // Ordinary rows only: 10 + 5 + 100.5 + 20 - 3 = 132.5, and D4 gives 10 + 5 + 120.5 + 120.5 - 3
    // = 253.
    EXPECT_DOUBLE_EQ(rows.GetFloat("C4"), 132.5);
    EXPECT_DOUBLE_EQ(rows.GetFloat("D4"), 253.0);
  }

  // The only 03 record goes: its subtotal goes with it.
  for (bool ok = rows.First(); ok && !rows.Eof(); ok = rows.Next())
    if (rtl::Trim(rows.GetString("A4")) == "0301") {
      rows.Delete();
      break;
    }
  Proxy().CalcReport();
  EXPECT_EQ(Records().count("*03"), 0u);
  ASSERT_TRUE(rows.SeekHjRow(false));
  // Without the -3 record, the total becomes 132.5 + 3 = 135.5.
  EXPECT_DOUBLE_EQ(rows.GetFloat("C4"), 135.5);
}

}  // namespace
}  // namespace folium
