// The report formula manager and the report's value provider.

#include "folium/model/urpClass_exp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>

#include "folium/base/strfunc.h"
#include "folium/base/uProgress.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_calcorder.h"
#include "folium/model/uRpTask_data.h"
#include "folium/model/urpCodeMgr.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Separator between the elements of a formula's text; RewriteAggregates splits a condition on it
// and rejoins the pieces with the same separator, so the rebuilt text keeps its shape.
constexpr char Sep = '\x01';

// An exact match against ErrorText only; a result that merely contains that text is not treated as
// an error.
bool IsErrorText(const std::string& s) { return s == ErrorText; }

std::string RemoveChar(std::string s, char c) {
  s.erase(std::remove(s.begin(), s.end(), c), s.end());
  return s;
}

}  // namespace

// An empty result counts as true, so an empty condition passes. Otherwise only "T" or "TRUE", in
// any case, is true; "1" or "YES" is false.
bool ExpResultIsTrue(const std::string& result) {
  if (result.empty()) return true;
  const std::string u = rtl::UpperCase(result);
  return u == "T" || u == "TRUE";
}

// ---------------------------------------------------------------------------
// TExpCalcProvider

TExpCalcProvider::TExpCalcProvider(TReport* report) : FReport(report) {
  // FOwnRecord is set only for a data report. ResolveCell and GetSlotValue compare against it to
  // tell the report's own record from any other record bound to the provider.
  if (auto* own = dynamic_cast<TDataReport*>(report)) FOwnRecord = own;
}

// The task's provider is looked up once and kept in FParent; after that it is returned without
// asking the report for its task again.
ICalcExp* TExpCalcProvider::Parent() const {
  if (FParent) return FParent.get();
  if (IReportExpTask* task = ReportExpTaskOf(FReport)) {
    // Kept, so the task's provider outlives the calls that use it.
    const_cast<TExpCalcProvider*>(this)->FParent = task->GetTaskExpProvider();
  }
  return FParent.get();
}

// Handed whole to the task's provider; with no task, result is left as the caller passed it.
void TExpCalcProvider::GetOtherBbqValue(int32_t offset, const std::string& name, TDataRec* result) {
  if (ICalcExp* p = Parent()) p->GetOtherBbqValue(offset, name, result);
}

// While recording, every requested name is logged before any lookup, including names that end as
// null or error. Names containing '>' refer to another report and go to the parent; all others
// read the bound record.
void TExpCalcProvider::GetValue(const std::string& name, TDataRec* result) {
  if (FRecording) FNames.push_back(name);
  if (name.find('>') != std::string::npos) {
    if (ICalcExp* p = Parent()) p->GetValue(name, result);
    return;
  }
  // With no record bound, result keeps whatever the caller put in it.
  if (!FRecordData) return;
  const std::string text = FRecordData->GetString(name);
  // Empty text is null for every type, so an empty numeric cell reads as null, not 0.
  if (text.empty()) {
    DataRecSetNull(result);
    return;
  }
  TDataCell* cell = FReport ? FReport->GetDataCellByName(name) : nullptr;
  // A name with text in the record but no data cell in this report gives an error value.
  if (!cell) {
    DataRecSetError(result);
    return;
  }
  switch (cell->getDataType()) {
    case 'C':
    case 'M':
    case 'T':
      DataRecSetStr(result, text);
      break;
    case 'D':
      DataRecSetDate(result, text);
      break;
    case 'I': {
      int64_t v = 0;
      // Integer text that does not parse, e.g. "12a", reads as 0 rather than as an error.
      DataRecSetInt(result, rtl::TryStrToInt64(rtl::Trim(text), v) ? v : 0);
      break;
    }
    case 'L': {
      const std::string u = rtl::UpperCase(text);
      // Empty text never reaches here, because it was already made null above; other text is true
      // only for "T" or "TRUE".
      DataRecSetBool(result, u == "T" || u == "TRUE");
      break;
    }
    case 'N':
      // Rounded to the cell's decimals, as the cell shows it.
      DataRecSetFloat(result, ShownNumber(FRecordData->GetFloat(name), cell->getDecLen()));
      break;
    default:
      DataRecSetError(result);
  }
}

// Returns a data-cell index that a formula can use as a slot, or -1 to keep resolving by name.
// Names holding '>' and reports that are not data reports always get -1.
int32_t TExpCalcProvider::ResolveCell(const std::string& name) {
  if (!FOwnRecord || name.find('>') != std::string::npos) return -1;
  // Only a cell found as itself: one reached through its "linkcell" reads
  // another cell's value with its own type.
  TDataCell* cell = FReport->GetDataCellByName(name);
  return cell ? FReport->IndexOfDataCell(cell) : -1;
}

// 0 when the provider has no report.
uint64_t TExpCalcProvider::CellsVersion() { return FReport ? FReport->CellsVersion() : 0; }

// The slot path reads the cell's held formula value only while the report's own record is bound.
// Any other record, or a cell whose FormulaValue gives nothing, falls back to GetValue. GetValue
// does its own recording, so the name is logged once on either path.
void TExpCalcProvider::GetSlotValue(int32_t slot, const std::string& name, TDataRec* result) {
  TDataCell* cell = FRecordData == FOwnRecord ? FReport->getDataICell(slot) : nullptr;
  if (!cell || !cell->FormulaValue(*result)) {
    GetValue(name, result);
    return;
  }
  if (FRecording) FNames.push_back(name);
}

// The iterator is built from the report and the range text; the range is not checked here.
void TExpCalcProvider::GetCellArray(const std::string& range, IntfPtr<IIterator>& cells) {
  cells = MakeIntf<TCellArrayIterator>(FReport, range);
}

void TExpCalcProvider::GetTextValue(const std::string& a, const std::string& b, const std::string& c,
                                    const std::string& d, std::string& text) {
  // Without a parent the text is "NULL", which ResultToText turns into empty text.
  if (ICalcExp* p = Parent())
    p->GetTextValue(a, b, c, d, text);
  else
    text = "NULL";
}

void TExpCalcProvider::CallFunction(int32_t number, const TExpParams* params, TDataRec* result) {
  if (ICalcExp* p = Parent()) p->CallFunction(number, params, result);
}

// False when the provider has no report.
bool TExpCalcProvider::IsCellName(const std::string& name) { return FReport && FReport->FindCell(name) != nullptr; }

void TExpCalcProvider::SetReportName(const std::string& name) {
  if (ICalcExp* p = Parent()) p->SetReportName(name);
}

// ---------------------------------------------------------------------------
// TReportExpMgr

TReportExpMgr::TReportExpMgr(TReport* report)
    : FReport(report),
      FDataReport(dynamic_cast<TDataReport*>(report)),
      FEvaluator(std::make_unique<TCalcExp>()),
      FProvider(new TExpCalcProvider(report)) {
  // The evaluator calls back into FProvider for names, slots, functions and ranges. The manager
  // keeps the same object as a raw pointer, which Provider() returns.
  FEvaluator->SetProvider(IntfPtr<ICalcExp>(FProvider));
}

TReportExpMgr::~TReportExpMgr() = default;

// The record bound here is what GetValue reads and what Store and StoreNumber write; the manager
// keeps no record of its own.
IRpData* TReportExpMgr::RecordData() const { return FProvider->RecordData(); }
void TReportExpMgr::SetRecordData(IRpData* data) { FProvider->SetData(data); }
TExpCalcProvider* TReportExpMgr::Provider() const { return FProvider; }

// The lookup is cached against the report's task object and redone only when FReport->Task()
// returns a different object.
IReportExpTask* TReportExpMgr::ExpTask() const {
  rtl::TObject* owner = FReport ? FReport->Task() : nullptr;
  if (owner != FTaskObject) {
    FTaskObject = owner;
    FExpTask = ReportExpTaskOf(FReport);
  }
  return FExpTask;
}

// A report with no task is always shown. FReport uses the cached ExpTask; any other report gets a
// fresh lookup.
bool TReportExpMgr::IsShown(TReport* report) const {
  IReportExpTask* task = report == FReport ? ExpTask() : ReportExpTaskOf(report);
  return !task || task->IsReportShown(report);
}

// The evaluator's report name is set only on the first calculation. Recorded names are cleared so
// that each calculation records only its own names. OnBeforeCalc runs after the provider is
// prepared.
void TReportExpMgr::BeforeCalc(const std::string& expr) {
  if (FEvaluator->ReportName().empty()) FEvaluator->SetReportName(FReport->GetName());
  if (FProvider->Recording()) FProvider->ClearRecorded();
  FProvider->SetReportName(FReport->GetName());
  if (OnBeforeCalc) OnBeforeCalc(*this, expr);
}

void TReportExpMgr::CalcExpValue(const std::string& expr, TDataRec& result) {
  BeforeCalc(expr);
  FEvaluator->Calc(expr, &result);
}

// kept goes to the evaluator together with the text; CalcCell passes the cell's CompiledFormula
// here.
void TReportExpMgr::CalcExpValue(const std::string& expr, std::shared_ptr<const TCompiledHz>& kept,
                                 TDataRec& result) {
  BeforeCalc(expr);
  FEvaluator->Calc(expr, kept, &result);
}

// The result comes back as text; for example, a true condition gives "T", which IsCalcCell
// compares against.
std::string TReportExpMgr::CalcExp(const std::string& expr) {
  TDataRec r;
  CalcExpValue(expr, r);
  return DataRecToText(&r);
}

// The cell becomes the provider's self name before its condition runs. A cell is calculated only
// when formulas are on, its Exp.zz is non-empty, and either Condition.zz is empty or the
// condition's text is exactly "T". OnCheckCalcCell is then given the decision.
bool TReportExpMgr::IsCalcCell(TDataCell* cell) {
  FProvider->SetSelfName(cell->GetName());
  bool isCalc = false;
  if (!FReport->FormulasOff()) {
    const TCellExp* f = cell->Formula();
    if (f && !f->Exp.zz.empty())
      isCalc = f->Condition.zz.empty() || CalcExp(f->Condition.hz) == "T";
  }
  if (OnCheckCalcCell) OnCheckCalcCell(*this, cell, isCalc);
  return isCalc;
}

namespace {

// SUMIF and COUNTIF of a planar report: the conditions' references to the
// report's own cells become the current record's values.
std::string RewriteAggregates(TReport& report, IRpData* data, const std::string& hz) {
  // Own references are matched by a case-insensitive prefix; for example, report "Sales" matches
  // an element "sales->QTY".
  const std::string own = rtl::UpperCase(report.GetName()) + "->";
  // An aggregate runs from its function name, ';' and Sep up to the next "%)%". The text after the
  // last Sep;Sep inside it is taken as the condition.
  const std::string sumif = std::string("(SUMIF;") + Sep, countif = std::string("(COUNTIF;") + Sep;
  const std::string condSep = std::string(1, Sep) + ";" + Sep;
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t a = hz.find(sumif, pos), b = hz.find(countif, pos);
    const size_t start = std::min(a, b);
    // start is npos only when neither function remains. An aggregate with no closing "%)%" stops
    // the scan, and the rest of the text is appended unchanged.
    if (start == std::string::npos) break;
    const size_t end = hz.find("%)%", start);
    if (end == std::string::npos) break;
    const std::string piece = hz.substr(start, end - start);
    const size_t cut = piece.rfind(condSep);
    out += hz.substr(pos, start - pos);
    // An aggregate with no condition part is copied as it stands.
    if (cut == std::string::npos) {
      out += piece;
    } else {
      const std::string head = piece.substr(0, cut + condSep.size());
      const std::string cond = piece.substr(cut + condSep.size());
      std::string rebuilt;
      size_t p = 0;
      while (p < cond.size()) {
        size_t q = cond.find(Sep, p);
        const bool hasSep = q != std::string::npos;
        if (!hasSep) q = cond.size();
        std::string element = cond.substr(p, q - p);
        // Only references to this report are replaced, and only while a record is bound; every
        // other element is kept as it is, with its separators.
        if (rtl::UpperCase(element).rfind(own, 0) == 0 && data) {
          const std::string name = element.substr(own.size());
          const std::string v = data->GetString(name);
          TDataCell* cell = report.GetDataCellByName(name);
          const char type = cell ? cell->getDataType() : ' ';
          // Numbers become bare text, with empty giving "0"; 'C' values are quoted; 'D' values are
          // wrapped in '#'; logicals become T or F, with empty giving F. For example, an 'N' cell
          // holding "12.5" becomes 12.5, and a 'C' cell holding abc becomes "abc".
          if (type == 'B' || type == 'I' || type == 'N')
            element = v.empty() ? "0" : v;
          else if (type == 'C')
            element = "\"" + v + "\"";
          else if (type == 'D')
            element = "#" + v + "#";
          else if (type == 'L')
            element = ExpResultIsTrue(v) && !v.empty() ? "T" : "F";
          else
            element = v;
        }
        rebuilt += element;
        if (hasSep) rebuilt += Sep;
        // When no Sep remained, q equals the size, so p moves past the end and the loop stops.
        p = q + 1;
      }
      out += head + rebuilt;
    }
    out += "%)%";
    // Skips the three characters of "%)%" that were appended above.
    pos = end + 3;
  }
  return out + hz.substr(pos);
}

}  // namespace

// Cancellation is rethrown unchanged. Any other std::exception is rethrown with the report and
// cell names added to its message.
void TReportExpMgr::CalcCell(TDataCell* cell) {
  if (!cell || !IsShown(FReport)) return;
  try {
    FProvider->SetSelfName(cell->GetName());
    if (!IsCalcCell(cell)) return;
    const std::string& hz = cell->Formula()->Exp.hz;
    // Planar formulas using SUMIF or COUNTIF are rewritten for each record, so they skip the
    // cell's compiled form; all other formulas reuse it.
    TDataRec r;
    // A COUNTIF's conditions see the current record as a SUMIF's do.
    if (FReport->IsPlanar() &&
        (hz.find("(SUMIF;") != std::string::npos || hz.find("(COUNTIF;") != std::string::npos))
      CalcExpValue(RewriteAggregates(*FReport, RecordData(), hz), r);
    else
      CalcExpValue(std::string(hz), cell->CompiledFormula(), r);
    // StoreNumber writes 'I' and 'N' results without going through text; when it declines, the
    // result takes Store's text route.
    if (!StoreNumber(cell, r)) Store(cell, DataRecToText(&r));
  } catch (const ECancelException&) {
    throw;
  } catch (const std::exception& e) {
    throw rtl::Exception("计算报表" + FReport->GetName() + "的表元" + cell->GetName() + "出现异常:" + e.what());
  }
}

// A default is calculated only when Default.zz is non-empty. No condition is checked, and the
// result is always stored through the text route.
void TReportExpMgr::CalcDefaultValue(TDataCell* cell) {
  if (!cell || !IsShown(FReport)) return;
  FProvider->SetSelfName(cell->GetName());
  const TCellExp* f = cell->Formula();
  if (f && !f->Default.zz.empty()) Store(cell, CalcExp(f->Default.hz));
}

void TReportExpMgr::CalcDefaultValues() {
  if (!IsShown(FReport)) return;
  for (int32_t i = 0; i < FReport->getDataCellCount(); ++i) CalcDefaultValue(FReport->getDataICell(i));
}

// Every data cell is calculated in index order, not in the task's calculation sequence.
void TReportExpMgr::CalcDataCells() {
  if (!IsShown(FReport)) return;
  for (int32_t i = 0; i < FReport->getDataCellCount(); ++i) CalcCell(FReport->getDataICell(i));
}

// "NULL" becomes empty and the error text becomes "ERR". Text wrapped in quotes loses the quotes;
// text wrapped in '#' loses the '#' and every '-'.
std::string TReportExpMgr::ResultToText(const std::string& result) {
  if (result == "NULL") return {};
  if (IsErrorText(result)) return "ERR";
  if (result.size() >= 2 && result.front() == '"' && result.back() == '"') return result.substr(1, result.size() - 2);
  if (result.size() >= 2 && result.front() == '#' && result.back() == '#')
    return RemoveChar(result.substr(1, result.size() - 2), '-');
  return result;
}

void TReportExpMgr::Store(TDataCell* cell, const std::string& result) {
  IRpData* data = RecordData();
  // With no cell or no bound record, nothing is written.
  if (!cell || !data) return;
  std::string text = result;
  const char type = cell->getDataType();
  if (text == "NULL") {
    text.clear();
  } else if (IsErrorText(text)) {
    text = "ERR";
  } else {
    switch (type) {
      case 'C':
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        break;
      case 'D':
        if (text.size() >= 2 && text.front() == '#' && text.back() == '#') text = text.substr(1, text.size() - 2);
        text = RemoveChar(text, '-');
        break;
      case 'I': {
        // Rounded as an integer cell rounds a number set on it.
        double v = 0;
        // nearbyint follows the current rounding mode, by default half to even, so "2.5" gives "2"
        // and "3.5" gives "4". Text that does not parse is left for CheckValueText.
        if (rtl::TryStrToFloat(rtl::Trim(text), v)) text = rtl::IntToStr(static_cast<int64_t>(std::nearbyint(v)));
        break;
      }
      case 'L':
        // Empty stays empty; other text becomes T only for T or TRUE, so "yes" becomes F.
        if (!text.empty()) text = ExpResultIsTrue(text) ? "T" : "F";
        break;
      default:
        break;
    }
    // Both numeric types pass through the cell's CheckValueText, including text that failed to
    // parse.
    if (type == 'I' || type == 'N') text = cell->CheckValueText(text);
  }
  data->SetString(cell->GetName(), text);
}

namespace {

// The number the text of a result reads back as (the text holds 15
// significant digits), found without writing and reading the text.
bool ResultNumber(const TDataRec& r, bool integerCell, long double& value) {
  // 2^53 = 9007199254740992. Integers beyond it return false, so Store's text route handles them.
  constexpr int64_t kExactInt = int64_t(1) << 53;
  if (r.Kind == dkInt) {
    if (r.IntValue > kExactInt || r.IntValue < -kExactInt) return false;
    value = static_cast<long double>(r.IntValue);
    return true;
  }
  // An integer cell reads a fraction's text another way.
  if (r.Kind != dkFloat || integerCell || !std::isfinite(r.FloatValue)) return false;
  rtl::TFloatRec rec;
  rtl::FloatToDecimal(rec, r.FloatValue, 15, 9999);
  // No digits means the value is zero.
  if (rec.Digits.empty()) {
    value = 0;  // written "0", whatever the sign
    return true;
  }
  // Only the plain form, from 1E-5 below 1E15.
  return rec.Exponent >= -4 && rec.Exponent <= 15 && DecimalDigitsValue(rec, value);
}

}  // namespace

// Returns true when the result was written or left as already held. False sends the caller to
// Store: this happens for non-numeric cells, for results ResultNumber refuses, or when
// NumberValueText declines.
bool TReportExpMgr::StoreNumber(TDataCell* cell, const TDataRec& result) {
  IRpData* data = RecordData();
  if (!cell || !data) return false;
  const char type = cell->getDataType();
  if (type != 'I' && type != 'N') return false;
  // A value kept in the report's own cell: found without its name, and the
  // same result as last time leaves the text it made.
  TDataReport* own = FDataReport && cell->Report() == FReport && data == static_cast<IRpData*>(FDataReport)
                         ? FDataReport
                         : nullptr;
  // An unchanged result in the own record skips formatting and writing entirely.
  if (own && cell->HoldsResult(result)) return true;
  long double value = 0;
  std::string text;
  if (!ResultNumber(result, type == 'I', value) || !cell->NumberValueText(value, text)) return false;
  // Other records get a plain SetString. Only the own record goes through SetDataCellValue and
  // keeps the result for the next HoldsResult check.
  if (!own) {
    data->SetString(cell->GetName(), text);
    return true;
  }
  own->SetDataCellValue(cell, text);
  cell->KeepResult(result);
  return true;
}

// Without a task, formula cells are taken in data-cell order. With a task, only this report's
// share of the task's sequence is taken, in sequence order.
void TReportExpMgr::CalcInSequence(IProgress* progress, bool skipAutoSum) {
  IReportExpTask* task = ExpTask();
  if (!task) {
    // A report on its own: its formula cells in data-cell order.
    for (int32_t i = 0; i < FReport->getDataCellCount(); ++i) {
      TDataCell* cell = FReport->getDataICell(i);
      if (cell && cell->Formula() && !(skipAutoSum && cell->IsAutoSum())) CalcCell(cell);
    }
    return;
  }
  TExpCalcSequence& seq = task->GetCalcSequence();
  if (progress) {
    // The range covers the whole sequence, even though only this report's share is walked.
    progress->StartRange(0, seq.Count(), 1, 0);
    progress->SetPosition(0, 0);
  }
  // A copy: a script run by a formula may rebuild the order.
  const std::vector<int32_t> share = seq.ShareOf(FReport);
  for (const int32_t i : share) {
    // An index past a sequence that has shrunk ends the walk.
    if (i >= seq.Count()) break;
    TExpCell* e = seq.Items(i);
    TDataCell* cell = e->Cell();
    if (cell && IsShown(FReport) && !(skipAutoSum && cell->IsAutoSum())) {
      if (progress) {
        progress->SetPosition(0, 0);
        progress->SetStatusText("正在计算公式表元:" + e->Name());
      }
      CalcCell(cell);
    } else if (cell) {
      continue;
    }
    StepProgressCheckCancel(progress);
  }
}

void TReportExpMgr::CalcAll(IProgress* progress) { CalcInSequence(progress, false); }

void TReportExpMgr::RecalcDependents(const std::string& cellName) {
  IReportExpTask* task = ExpTask();
  if (!task) return;
  // Dependants are found by the upper-cased "REPORT->CELL"; for example, "a1" in report "Sales"
  // becomes "SALES->A1". A name that already holds "->" is only upper-cased.
  const std::string ref =
      rtl::UpperCase(cellName.find("->") == std::string::npos ? FReport->GetName() + "->" + cellName : cellName);
  std::vector<TExpCell*> deps;
  task->GetCalcSequence().CollectDependants(ref, deps);
  const bool planarHere = FReport->IsPlanar();
  for (TExpCell* e : deps) {
    TDataCell* cell = e->Cell();
    auto* report = cell ? dynamic_cast<TReport*>(cell->Report()) : nullptr;
    if (!report) continue;
    // A planar report's dependants are recalculated only when the change came from a planar
    // report.
    if (report->IsPlanar() && !planarHere) continue;
    // Each dependant is calculated by its own report's manager and then repainted by name.
    report->GetExpMgr()->CalcCell(cell);
    report->NotifyCellNeedPaint(e->Name());
  }
}

// ---------------------------------------------------------------------------
// TReportExpMgr2

void TReportExpMgr2::RecalcDependents(const std::string&) { TReportExpMgr::CalcAll(nullptr); }

// The same walk as CalcAll, but auto-sum cells are left alone, so sums written on subtotal and
// total records are not overwritten.
void TReportExpMgr2::CalcBySequence(IProgress* progress) { CalcInSequence(progress, true); }

namespace {

// Whether the code table's summing conditions depend on the field ("@cell").
// The sums of a planar report's ordinary records carried up its code tree:
// one row per ancestor code, sorted by code; a row's tag is 1 once it has
// received values.
class TCodeSums {
 public:
  // FRows has one column per data cell and is kept sorted, so Locate can find a code's row.
  TCodeSums(TReport2& report, TCode& table, const std::vector<int32_t>& autoSum)
      : FReport(report),
        FTable(table),
        FAutoSum(autoSum),
        FRows(report.getDataCellCount()),
        FFieldConditions(table.SumConditionsUseCell()) {
    FRows.SetSorted(true);
  }

  TFloatPlanar& Rows() { return FRows; }

  // Walks the parents of code's node, nearest first; a code not in the table carries nothing. Each
  // parent that may receive from code gets the record's auto-sum fields added, using a row created
  // at 0 if needed, and its tag set to 1. A parent that may not receive still gets an empty row
  // when its own condition holds and it is a sum node.
  void Carry(IRpData2& record, const std::string& code) {
    const std::string& rpt = FReport.GetName();
    const int32_t index = FTable.indexOf(code);
    for (int32_t p = index >= 0 ? FTable.getParent(index) : -1; p >= 0; p = FTable.getParent(p)) {
      const std::string parent = FTable.getCode(p);
      // SetValue, GetValue and SetRowTag below act on the row that Locate or AddRow made current.
      const bool present = FRows.Locate(parent);
      if (FTable.CanSumToParent(code, parent, {}, rpt)) {
        if (!present) FRows.AddRow(parent, 0);
        for (int32_t field : FAutoSum) {
          // With field conditions, each field is checked against each parent, so a field may sum
          // into one parent and not another.
          if (FFieldConditions) {
            const std::string cell = FReport.getDataICell(field)->GetName();
            if (!FTable.IsCodeSumNode(parent, cell, rpt) || !FTable.CanSumToParent(code, parent, cell, rpt)) continue;
          }
          FRows.SetValue(field, FRows.GetValue(field) + record.GetFloat(field));
        }
        FRows.SetRowTag(1);
      } else if (!present && FTable.CheckCodeCondition(parent, rpt) && FTable.IsCodeSumNode(parent, {}, rpt)) {
        FRows.AddRow(parent, 0);
      }
    }
  }

  // An empty parent name asks whether code sums into the top, which decides whether its record
  // joins the total.
  bool SumsToTop(const std::string& code) const { return FTable.CanSumToParent(code, {}, {}, FReport.GetName()); }

 private:
  TReport2& FReport;
  TCode& FTable;
  const std::vector<int32_t>& FAutoSum;
  TFloatPlanar FRows;
  bool FFieldConditions;
};

// Runs body with the record set locked; unlocked also when body fails.
template <typename F>
void Locked(IRpData2& rows, F&& body) {
  // Unlock runs on both paths; a failing body rethrows the same exception after unlocking.
  rows.Lock();
  try {
    body();
  } catch (...) {
    rows.Unlock();
    throw;
  }
  rows.Unlock();
}

}  // namespace

// Each record is calculated in turn. Ordinary records are carried up the code tree and into the
// total; then subtotal records are refilled from the sums, subtotal records left from the last run
// are deleted, and the total record is written last.
void TReportExpMgr2::CalcAll(IProgress* progress) {
  IRpData2* set = FReport2->RecordSet();
  if (!set) return;
  IRpData2& rows = *set;
  const bool hasTotal = FReport2->HasHjRow();
  const std::string codeCellName = FReport2->GetCodeCellName();
  TDataCell* codeCell = codeCellName.empty() ? nullptr : FReport2->GetCodeCell();
  // A code cell that names no data cell gives no codes to sum by.
  bool codeSums = FReport2->SubTotals() && codeCell;

  std::vector<int32_t> autoSum;
  for (int32_t i = 0; i < FReport2->getDataCellCount(); ++i)
    if (TDataCell* c = FReport2->getDataICell(i); c && c->IsAutoSum()) autoSum.push_back(i);

  TCode* table = nullptr;
  std::set<int32_t> earlier;  // subtotal records of the last calculation
  if (codeSums) {
    TCellInput input;
    codeCell->GetInputInfo(input);
    table = FReport2->FindCode(input.CodeName, true);
    // Records with the option flag are subtotal records from the last run; their numbers are kept
    // so that any not refilled can be deleted.
    for (bool ok = rows.First(); ok && !rows.Eof(); ok = rows.Next())
      if (rows.IsOptionFlagSet()) earlier.insert(rows.GetRecNo());
    // A flat table has no tree to sum up, so the walk takes the plain path while earlier still
    // holds the old subtotal records.
    if (table->IsFlatCode()) codeSums = false;
  }
  std::unique_ptr<TCodeSums> sums;
  if (codeSums) sums = std::make_unique<TCodeSums>(*FReport2, *table, autoSum);

  // Accumulators are indexed by data-cell number; only the auto-sum entries are used.
  std::vector<long double> totals(static_cast<size_t>(FReport2->getDataCellCount()), 0.0L);
  auto addToTotals = [&] {
    for (int32_t field : autoSum) totals[size_t(field)] += rows.GetFloat(field);
  };

  for (bool ok = rows.First(); ok && !rows.Eof(); ok = rows.Next()) {
    const int32_t recNo = rows.GetRecNo();
    if (codeSums) {
      const std::string code = rtl::Trim(rows.GetString(codeCellName));
      // A subtotal record keeps its sums and recalculates only its other formulas; an ordinary
      // record gets a full calculation and is then carried.
      if (rows.IsOptionFlagSet()) {
        CalcBySequence(progress);
      } else {
        TReportExpMgr::CalcAll(progress);
        sums->Carry(rows, code);
        if (hasTotal && sums->SumsToTop(code)) addToTotals();
      }
      // A calculation may move the cursor, so the walk returns to this record before Next.
      rows.GotoRecNo(recNo);
    } else {
      // Subtotal records left from a tree table that is now flat are
      // deleted below; counting them would count their records twice.
      if (earlier.count(recNo)) continue;
      TReportExpMgr::CalcAll(progress);
      if (hasTotal) addToTotals();
    }
  }

  if (codeSums) {
    TFloatPlanar& planar = sums->Rows();
    for (int32_t r = 0; r < planar.RowCount(); ++r) {
      planar.SetRowIndex(r);
      const std::string code = planar.GetRowName();
      const bool received = planar.GetRowTag() != 0;
      std::vector<long double> values;
      for (int32_t field : autoSum) values.push_back(planar.GetValue(field));
      // When SeekCodeRow fails, the refill stops for this row and every later one.
      if (!rows.SeekCodeRow(code, true)) break;
      // An ordinary record that carries a summing code keeps what was typed
      // into it: overwriting it would lose that and count it twice later.
      if (!rows.IsOptionFlagSet()) continue;
      // A refilled record is taken off earlier so that the delete pass keeps it.
      earlier.erase(rows.GetRecNo());
      Locked(rows, [&] {
        rows.SetString(codeCellName, code);
        for (size_t k = 0; k < autoSum.size(); ++k) {
          // A row that received nothing gets its sum fields cleared rather than set to 0.
          if (received)
            rows.SetFloat(autoSum[k], static_cast<double>(values[k]));
          else
            rows.SetString(autoSum[k], std::string());
        }
        CalcBySequence(progress);
        rows.Post();
      });
    }
  }

  // The numbers left are subtotal records that no code refilled; each is found by number and
  // deleted.
  for (int32_t recNo : earlier)
    if (rows.GotoRecNo(recNo)) rows.Delete();

  // The totals are written after the subtotal changes; CalcBySequence then recalculates the total
  // record's other formulas from them.
  if (hasTotal && rows.SeekHjRow(true)) {
    for (int32_t field : autoSum) rows.SetFloat(field, static_cast<double>(totals[size_t(field)]));
    CalcBySequence(progress);
    rows.Post();
  }
}

// ---------------------------------------------------------------------------

void InstallReportFormulas(TTaskCalcHooks& hooks) {
  SetRpDataExpEvaluator([](TReport* report, const std::string& hz) {
    // A null report gives empty text.
    return report ? report->GetExpMgr()->CalcExp(hz) : std::string();
  });
  hooks.BindCalcSequence = [](TTask& task) {
    // Tasks that do not implement IReportExpTask get no sequence bound.
    if (auto* t = dynamic_cast<IReportExpTask*>(&task)) BindCalcSequence(*t);
  };
  hooks.CalcReport = [](TReportProxy& proxy, IProgress* progress) {
    if (TReport* r = proxy.GetReport()) r->GetExpMgr()->CalcAll(progress);
  };
  hooks.CalcDefaultValues = [](TReportProxy& proxy) {
    if (TReport* r = proxy.GetReport()) r->GetExpMgr()->CalcDefaultValues();
  };
  hooks.CalcInfoTableExp = [](TTask& task, const std::string& hz) {
    TXXb* xxb = task.GetXxb();
    // A task with no info table gives empty text.
    return xxb ? xxb->GetExpMgr()->CalcExp(hz) : std::string();
  };
}

}  // namespace folium
