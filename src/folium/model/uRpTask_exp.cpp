// The task's value provider and the compiler's cell-type checker.

#include "folium/model/uRpTask_exp.h"

#include <cmath>

#include "folium/db/uDataSet.h"
#include "folium/model/uRpBbq.h"
#include "folium/model/uRpDef.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTaskPub.h"
#include "folium/model/uRptParams.h"
#include "folium/model/urpClass.h"
#include "folium/model/urpClass_exp.h"
#include "folium/model/urpCodeMgr.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Reads parameter index as text. A string parameter answers its own text, and other kinds of value
// answer their DataRecToText form. It answers false for a null list, an index past the end, or a
// null or error value, so the calling case is skipped.
bool ParamStr(const TExpParams* params, int32_t index, std::string& value) {
  if (!params || index >= params->Count()) return false;
  const TDataRec* rec = params->Items(index);
  if (DataRecIsStr(rec)) return DataRecGetStr(rec, value);
  if (DataRecIsNull(rec) || DataRecIsError(rec)) return false;
  value = DataRecToText(rec);
  return true;
}

// A number parameter answers through DataRecGetInt. A string parameter is trimmed and parsed as a
// 64-bit integer, so " 12 " gives 12. Any other value answers false.
bool ParamInt(const TExpParams* params, int32_t index, int64_t& value) {
  if (!params || index >= params->Count()) return false;
  const TDataRec* rec = params->Items(index);
  if (DataRecIsNumber(rec)) return DataRecGetInt(rec, value);
  std::string s;
  if (DataRecIsStr(rec) && DataRecGetStr(rec, s)) return rtl::TryStrToInt64(rtl::Trim(s), value);
  return false;
}

// Text that cannot be parsed answers 0 rather than raising, so "abc" adds nothing to a SUMIF total
// and "NULL" becomes 0.
double TextToFloat(const std::string& text) {
  double v = 0;
  return rtl::TryStrToFloat(rtl::Trim(text), v) ? v : 0.0;
}

// The test ignores case, so "t" and "True" are true, while "1", "Y" and "yes" are false.
bool IsTrueText(const std::string& text) {
  const std::string u = rtl::UpperCase(text);
  return u == "T" || u == "TRUE";
}

// Points a planar report's formulas at its row set and puts the row and
// the record data back afterwards.
class TRowGuard {
 public:
  // Saves the manager's record data and the rows' current record number, then points formulas at
  // the rows. FSavedData reads FMgr in the initializer list, which is sound only because FMgr is
  // declared first and members initialize in declaration order.
  TRowGuard(TReport* report, IRpData2* rows)
      : FMgr(report->GetExpMgr()), FRows(rows), FSavedData(FMgr->RecordData()), FRecNo(rows->GetRecNo()) {
    FMgr->SetRecordData(rows);
  }
  // Runs on every way out of the guarded block, including SumIf's early return on an error value.
  // The row position and the previous record data are always put back.
  ~TRowGuard() {
    FRows->GotoRecNo(FRecNo);
    FMgr->SetRecordData(FSavedData);
  }
  // A copy would restore the same state twice, so copying is forbidden.
  TRowGuard(const TRowGuard&) = delete;
  TRowGuard& operator=(const TRowGuard&) = delete;

 private:
  TReportExpMgr* FMgr;
  IRpData2* FRows;
  IRpData* FSavedData;
  int32_t FRecNo;
};

// Only a planar proxy's data counts as a row set. A null proxy, a non-planar proxy, or data
// without IRpData2 answers null, which callers take as "no rows".
IRpData2* RowsOf(TReportProxy* proxy) {
  return proxy && proxy->IsPlanar() ? dynamic_cast<IRpData2*>(proxy->GetReportData()) : nullptr;
}

}  // namespace

// Empty text and "NULL" in any case become null before the type is looked at. For example, 'N'
// with "3.5" gives the float 3.5, 'I' with "x" gives 0, and the ' ' that GetCellType answers for
// an unknown cell gives null.
void TypedValue(const std::string& text, char type, TDataRec* result) {
  if (text.empty() || rtl::SameText(text, "NULL")) {
    DataRecSetNull(result);
    return;
  }
  switch (type) {
    case 'B':
    case 'N':
      DataRecSetFloat(result, TextToFloat(text));
      break;
    case 'C':
      DataRecSetStr(result, text);
      break;
    case 'D':
      DataRecSetDate(result, text);
      break;
    case 'I': {
      int64_t v = 0;
      DataRecSetInt(result, rtl::TryStrToInt64(rtl::Trim(text), v) ? v : 0);
      break;
    }
    case 'L':
      DataRecSetBool(result, IsTrueText(text));
      break;
    default:
      DataRecSetNull(result);
  }
}

// A reference without a report part is looked up in reportName. An unknown report or cell answers
// ' '.
char GetCellType(TTask& task, const std::string& reportName, const std::string& ref) {
  std::string rpt, cellName;
  SplitRptCellRef(ref, rpt, cellName);
  if (rpt.empty()) rpt = reportName;
  TReport* report = task.GetReportByName(rpt);
  TDataCell* cell = report ? report->GetDataCellByName(cellName) : nullptr;
  return cell ? cell->getDataType() : ' ';
}

// ---------------------------------------------------------------------------
// TTaskExpProvider

void TTaskExpProvider::GetOtherBbqValue(int32_t offset, const std::string& name, TDataRec* result) {
  // The result starts as null so that every early return below answers null.
  DataRecSetNull(result);
  std::string rpt, cellName;
  SplitRptCellRef(name, rpt, cellName);
  if (rpt.empty()) rpt = FReportName;
  TReportProxy* proxy = FTask->FindReportProxy(rpt, false);
  if (!proxy || !proxy->GetDataset()) return;
  // The period is shifted by the negated offset, so an offset of 1 passes -1 to OffsetBbq.
  const std::string bbq = OffsetBbq(FTask->getCurrentBbq(), FTask->getBbqType(), -offset);
  const TBbh& bbh = FTask->GetCurrentBbh();
  IDataset* table = proxy->GetDataset();
  TPositionGuard guard(table);
  if (!proxy->SeekBbh(bbq, bbh.id, nullptr, bbh.type_)) return;
  std::string field = cellName;
  // An info-table report keeps its name cell's value in the USERNAME field, so a reference to that
  // cell reads USERNAME instead.
  if (proxy->IsXxb()) {
    TXXb* xxb = FTask->GetXxb();
    if (xxb && !xxb->NameCellName().empty() && rtl::SameText(cellName, xxb->NameCellName())) field = "USERNAME";
  }
  // Reads the stored field straight from the table rather than through the report's data object.
  // The value is typed by the cell in the named report.
  TypedValue(table->GetString(field), GetCellType(*FTask, rpt, cellName), result);
}

// Only names with a report part are answered. A bare cell name, an unknown report or a missing
// data object leaves result as passed. When the proxy has no report data, the formula manager's
// record data answers instead.
void TTaskExpProvider::GetValue(const std::string& name, TDataRec* result) {
  std::string rpt, cellName;
  SplitRptCellRef(name, rpt, cellName);
  TReportProxy* proxy = rpt.empty() ? nullptr : FTask->FindReportProxy(rpt, false);
  if (!proxy || !proxy->GetReport()) return;
  IRpData* data = proxy->GetReportData();
  if (!data) data = proxy->GetReport()->GetExpMgr()->RecordData();
  if (!data) return;
  // The report just found answers the type, unless the name goes on to another report.
  char type = ' ';
  // After the split, a '>' left in the cell part means the reference reaches on into another
  // report. In that case GetCellType splits it again to find the right cell type.
  if (cellName.find('>') == std::string::npos) {
    TDataCell* cell = proxy->GetReport()->GetDataCellByName(cellName);
    type = cell ? cell->getDataType() : ' ';
  } else {
    type = GetCellType(*FTask, rpt, cellName);
  }
  TypedValue(data->GetString(cellName), type, result);
}

// Cell arrays are never offered: the iterator is always null.
void TTaskExpProvider::GetCellArray(const std::string&, IntfPtr<IIterator>& cells) { cells = nullptr; }

// Each function reads its parameters positionally. When a needed parameter is missing or does not
// convert, the result is left as the caller passed it. Function numbers not listed here also leave
// the result untouched.
void TTaskExpProvider::CallFunction(int32_t number, const TExpParams* params, TDataRec* result) {
  const TBbh& bbh = FTask->GetCurrentBbh();
  std::string s1, s2, s3, s4, s5;
  int64_t n = 0;
  switch (number) {
    case cfSUMIF:
      if (params) SumIf(*params, result);
      break;
    case cfCOUNTIF:
      if (params) CountIf(*params, result);
      break;
    case cfCODESTR:
      // An unknown code table gives an empty string instead of a lookup; column 0 of the code's
      // info is used.
      if (ParamStr(params, 0, s1) && ParamStr(params, 1, s2))
        DataRecSetStr(result, FTask->getCodeMgr()->TryFindCode(s1) ? FTask->getCodeMgr()->GetCodeInfo(s1, s2, 0) : "");
      break;
    case cfUPID:
      DataRecSetStr(result, bbh.upid);
      break;
    case cfUSERID:
      DataRecSetStr(result, bbh.id);
      break;
    case cfUSERNAME:
      DataRecSetStr(result, bbh.name);
      break;
    case cfISHZ:
      // True only for unit kind "9", the same kind that GetHjh gives to a unit written with a
      // leading '*'.
      DataRecSetBool(result, bbh.type_ == "9");
      break;
    case cfCODESTRN:
      if (ParamStr(params, 0, s1) && ParamStr(params, 1, s2) && ParamInt(params, 2, n))
        DataRecSetStr(result, FTask->getCodeMgr()->TryFindCode(s1)
                                  ? FTask->getCodeMgr()->GetCodeInfo(s1, s2, static_cast<int32_t>(n))
                                  : "");
      break;
    case cfGETHJH:
      if (ParamStr(params, 0, s1)) GetHjh(s1, result);
      break;
    case cfISFILLED:
      if (ParamStr(params, 0, s1)) IsFilled(s1, result);
      break;
    case cfL_ID:
      // An argument of 0 gives upId and 1 gives userId. Any other number gives the text "NULL",
      // which is a string value and not a null.
      if (ParamInt(params, 0, n))
        DataRecSetStr(result, n == 0   ? FTask->GetRegInfo().upId
                              : n == 1 ? FTask->GetRegInfo().userId
                                       : std::string("NULL"));
      break;
    case cfTASK_CELL:
      // Parameters 1, 2 and 5 are joined into the reference, and parameters 4 and 3 follow it. For
      // example, TASK_CELL("t","p","x","y","c") calls OutCell("t:p:c","y","x").
      if (ParamStr(params, 0, s1) && ParamStr(params, 1, s2) && ParamStr(params, 2, s3) && ParamStr(params, 3, s4) &&
          ParamStr(params, 4, s5))
        OutCell(s1 + ":" + s2 + ":" + s5, s4, s3, result);
      break;
    case cfBBQ:
      DataRecSetStr(result, FTask->getCurrentBbq());
      break;
    case cfTC:
      // TC passes its third parameter before its second, matching the order that TASK_CELL uses.
      if (ParamStr(params, 0, s1) && ParamStr(params, 1, s2) && ParamStr(params, 2, s3)) OutCell(s1, s3, s2, result);
      break;
    case cfPC:
      if (ParamStr(params, 0, s1) && ParamInt(params, 1, n)) OtherPeriodRow(s1, static_cast<int32_t>(n), result);
      break;
    case cfDATASET:
      // Always "main", the data folder that report tables live under.
      DataRecSetStr(result, "main");
      break;
    case cfLNAME:
      DataRecSetStr(result, FTask->GetRegInfo().userName);
      break;
    case cfSCRIPTEXP:
      DataRecSetStr(result, ScriptExp(params));
      break;
    case cfTHISRPT:
      DataRecSetStr(result, FReportName);
      break;
    case cfLOGININF:
      DataRecSetStr(result, "");
      break;
    case cfFINDCODE:
      // The result is set only when the code table is found and the text maps to a non-empty code.
      if (ParamStr(params, 0, s1) && ParamStr(params, 1, s2)) {
        if (TCode* code = FTask->getCodeMgr()->TryFindCode(s1)) {
          const std::string found = code->GetCodeByText(s2);
          if (!found.empty()) DataRecSetStr(result, found);
        }
      }
      break;
    case cfOFFSETCODESTR:
      if (params) OffsetCodeStr(*params, result);
      break;
    case cfPMI:
    case cfPMN:
    case cfPMC:
    case cfPMD:
    case cfPML:
      // Every PMx call goes through Param. The value's type comes from the parameter's declared
      // type, not from which PMx name was used.
      if (ParamStr(params, 0, s1)) Param(s1, result);
      break;
    default:
      break;  // QS, SUMCHILD and the rest: null
  }
}

// Answers the text "NULL" when there is no event name or no onCustomExp sub-event of that name.
// Parameters from index 1 are passed as p1, p2 and so on, and "value" is preset to "NULL" and read
// back after Execute. For example, ("ev", 5, "a") sets p1 to "5" and p2 to "a".
std::string TTaskExpProvider::ScriptExp(const TExpParams* params) {
  std::string text = "NULL", eventName;
  if (!ParamStr(params, 0, eventName)) return text;
  TScriptMgr* mgr = FTask->GetScriptMgr();
  IntfPtr<IScriptEvent> event = mgr ? mgr->GetEvent("onCustomExp") : nullptr;
  IntfPtr<IScriptSubEvent> sub = event ? event->GetSubEvent(eventName) : nullptr;
  if (!sub) return text;
  // A script may move the current report's rows: they are put back.
  IRpData2* rows = RowsOf(FTask->FindReportProxy(FReportName, false));
  const int32_t recNo = rows ? rows->GetRecNo() : 0;
  try {
    // params is not null here, since ParamStr already succeeded on index 0.
    for (int32_t i = 1; i < params->Count(); ++i)
      sub->SetParam("p" + rtl::IntToStr(i), rtl::Variant(DataRecToText(params->Items(i))));
    sub->SetParam("value", rtl::Variant(text));
    sub->Execute();
    text = rtl::VarToStr(sub->GetParam("value"));
  } catch (...) {
    if (rows) rows->GotoRecNo(recNo);
    throw;
  }
  if (rows) rows->GotoRecNo(recNo);
  return text;
}

// Takes a report name, a value postfix text and a condition postfix text. Only a planar report
// with rows is summed; otherwise the result is left as passed.
void TTaskExpProvider::SumIf(const TExpParams& params, TDataRec* result) {
  std::string rpt, valueHz, condHz;
  if (!ParamStr(&params, 0, rpt) || !ParamStr(&params, 1, valueHz) || !ParamStr(&params, 2, condHz)) return;
  TReportProxy* proxy = FTask->FindReportProxy(rpt, false);
  IRpData2* rows = RowsOf(proxy);
  if (!rows || !proxy->GetReport()) return;
  TReport* report = proxy->GetReport();
  TReportExpMgr* mgr = report->GetExpMgr();
  double sum = 0;
  {
    TRowGuard guard(report, rows);
    for (bool ok = rows->First(); ok && !rows->Eof(); ok = rows->Next()) {
      // A row counts only when the condition evaluates to exactly "T". Error text or any other
      // answer skips the row.
      if (mgr->CalcExp(condHz) != "T") continue;
      const std::string v = mgr->CalcExp(valueHz);
      // The first error value makes the whole result an error. The guard still restores the row
      // and the record data.
      if (v == ErrorText) {
        DataRecSetError(result);
        return;
      }
      sum += TextToFloat(v);
    }
  }
  // A report with no matching rows answers 0.
  DataRecSetFloat(result, sum);
}

void TTaskExpProvider::CountIf(const TExpParams& params, TDataRec* result) {
  // Preset to 0 so that bad parameters or a non-planar report answer 0, whereas SumIf leaves the
  // result untouched in those cases.
  DataRecSetInt(result, 0);
  std::string rpt, condHz;
  if (!ParamStr(&params, 0, rpt) || !ParamStr(&params, 1, condHz)) return;
  TReportProxy* proxy = FTask->FindReportProxy(rpt, false);
  IRpData2* rows = RowsOf(proxy);
  if (!rows || !proxy->GetReport()) return;
  TReport* report = proxy->GetReport();
  TReportExpMgr* mgr = report->GetExpMgr();
  int64_t count = 0;
  {
    TRowGuard guard(report, rows);
    for (bool ok = rows->First(); ok && !rows->Eof(); ok = rows->Next())
      if (mgr->CalcExp(condHz) == "T") ++count;
  }
  DataRecSetInt(result, count);
}

// With two colons, a non-empty period and unit replace the current ones, and a '*' before the unit
// id sets kind "9". For example, "P:*U7:R->A" seeks period P, unit U7, kind "9" in report R. With
// fewer than two colons, the whole text is the cell reference.
void TTaskExpProvider::GetHjh(const std::string& ref, TDataRec* result) {
  // [period ":" unit ":"] report "->" cell
  std::string bbq = FTask->getCurrentBbq(), id = FTask->GetCurrentBbh().id, kind = FTask->GetCurrentBbh().type_;
  std::string rest = ref;
  const size_t c1 = rest.find(':');
  if (c1 != std::string::npos) {
    const size_t c2 = rest.find(':', c1 + 1);
    if (c2 != std::string::npos) {
      const std::string p = rest.substr(0, c1), u = rest.substr(c1 + 1, c2 - c1 - 1);
      if (!p.empty()) bbq = p;
      if (!u.empty()) {
        if (u[0] == '*') {
          id = u.substr(1);
          kind = "9";
        } else {
          id = u;
        }
      }
      rest = rest.substr(c2 + 1);
    }
  }
  std::string rpt, cellName;
  SplitRptCellRef(rest, rpt, cellName);
  // The report part is required, and its absence raises an exception.
  if (rpt.empty()) throw rtl::Exception("合计行函数里表元必须带上表名!");
  std::string text = "NULL";
  TReportProxy* proxy = FTask->FindReportProxy(rpt, false);
  if (proxy && proxy->IsPlanar() && proxy->GetDataset()) {
    auto* report = dynamic_cast<TReport2*>(proxy->GetReport());
    IDataset* table = proxy->GetDataset();
    TPositionGuard guard(table);
    table->setTag("MAININDEX");
    // The trailing "1" selects the unit's total row, whose ISHJ is "1".
    if (report && table->Seek(MakeMainKey(bbq, id, kind) + "1")) {
      text = table->GetString(cellName);
      if (!text.empty()) {
        // Kept only for a column that has a cell of its own on the total row.
        TDataCell* cell = report->GetDataCellByName(cellName);
        TCellLayout* layout = report->getDraw();
        TContextCell* place = cell && layout ? layout->getContextCellByName(cell->GetName()) : nullptr;
        const int32_t hj = report->GetHjRow();
        TCell* total = place && hj >= 0 ? report->GetGridCell(hj, place->getCol()) : nullptr;
        // The value is kept only when the total row has a grid cell in that column whose area
        // starts on the total row itself.
        if (total && layout->GetCellArea(hj, place->getCol()).Row == hj)
          text = cell->CheckValueText(text);
        else
          text.clear();
      }
    }
  }
  // If the report, the table or the total row is not found, text is still "NULL", which
  // TextToFloat makes 0. A found but empty or uncovered value leaves the result as passed.
  if (!text.empty()) DataRecSetFloat(result, TextToFloat(text));
}

void TTaskExpProvider::IsFilled(const std::string& reportName, TDataRec* result) {
  TReportProxy* proxy = FTask->FindReportProxy(reportName, false);
  bool filled = false;
  if (proxy && proxy->GetDataset()) {
    IDataset* table = proxy->GetDataset();
    TPositionGuard guard(table);
    table->setTag("MAININDEX");
    const TBbh& bbh = FTask->GetCurrentBbh();
    // For a planar report the trailing "0" seeks a detail row, so a unit that has only its total
    // row is not filled. A fixed report seeks the unit's record.
    filled = table->Seek(MakeMainKey(FTask->getCurrentBbq(), bbh.id, bbh.type_) + (proxy->IsPlanar() ? "0" : ""));
  }
  DataRecSetBool(result, filled);
}

// Builds the main key of a shifted period plus "0" for a detail row. After it come the current
// values of the code cell and then the key cells, each padded with spaces to its length. For
// example, "ab" in a length-5 cell adds "ab   ". A missing or non-'C' key cell answers nothing.
void TTaskExpProvider::OtherPeriodRow(const std::string& ref, int32_t offset, TDataRec* result) {
  std::string rpt, cellName;
  SplitRptCellRef(ref, rpt, cellName);
  if (rpt.empty()) rpt = FReportName;
  TReportProxy* proxy = FTask->FindReportProxy(rpt, false);
  if (!proxy || !proxy->IsPlanar() || !proxy->GetDataset()) return;
  auto* report = dynamic_cast<TReport2*>(proxy->GetReport());
  if (!report) return;
  std::vector<std::string> keys;
  if (!report->GetCodeCellName().empty()) keys.push_back(report->GetCodeCellName());
  keys.insert(keys.end(), report->KeyCells().begin(), report->KeyCells().end());
  if (keys.empty()) return;
  const TBbh& bbh = FTask->GetCurrentBbh();
  std::string key = MakeMainKey(OffsetBbq(FTask->getCurrentBbq(), FTask->getBbqType(), offset), bbh.id, bbh.type_) + "0";
  TExpCalcProvider* own = report->GetExpMgr()->Provider();
  for (const std::string& k : keys) {
    TDataCell* cell = report->GetDataCellByName(k);
    if (!cell || cell->getDataType() != 'C') return;
    TDataRec v;
    // Key values come from the report's own provider, so they are those of the row currently being
    // calculated.
    own->GetValue(cell->GetName(), &v);
    std::string text;
    if (DataRecIsStr(&v)) DataRecGetStr(&v, text);
    const size_t len = static_cast<size_t>(std::max(0, cell->getDataLen()));
    if (text.size() < len) text.append(len - text.size(), ' ');
    key += text;
  }
  IDataset* table = proxy->GetDataset();
  TPositionGuard guard(table);
  table->setTag("MAININDEX");
  // The value is read through expValue rather than GetString, then typed by the cell.
  if (table->Seek(key)) TypedValue(table->expValue(cellName), GetCellType(*FTask, rpt, cellName), result);
}

void TTaskExpProvider::OutCell(const std::string& ref, const std::string& text1, const std::string& text2,
                               TDataRec* result) {
  // Without an output callback nothing is written and the result is left as passed.
  if (!FOutCell) return;
  std::string x, y, z;
  const size_t c1 = ref.find(':');
  if (c1 == std::string::npos) {
    x = ref;
  } else {
    x = ref.substr(0, c1);
    const size_t c2 = ref.find(':', c1 + 1);
    y = ref.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    if (c2 != std::string::npos) z = ref.substr(c2 + 1);
  }
  // A missing or empty second part, or one ending in '@', gets the current report's name appended.
  // For example, "t:p@:c" gives y "p@" plus the report name and z "c", while "t" alone gives y the
  // report name.
  if (y.empty() || y.back() == '@') y += FReportName;
  FOutCell(x, y, result, text1, text2, z);
}

void TTaskExpProvider::OffsetCodeStr(const TExpParams& params, TDataRec* result) {
  std::string table, code;
  int64_t column = 0, offset = 0;
  if (!ParamStr(&params, 0, table) || !ParamInt(&params, 2, column)) return;
  TCode* codes = FTask->getCodeMgr()->TryFindCode(table);
  if (!codes) return;
  // Column -3 answers the table's last code and -2 its first, without needing a code parameter. An
  // empty table answers nothing.
  if (column == -3 || column == -2) {
    if (codes->count() > 0) DataRecSetStr(result, codes->getCode(column == -3 ? codes->count() - 1 : 0));
    return;
  }
  // Columns below -3 answer nothing, -1 answers the code itself, and 0 or more answer that text
  // column.
  if (column < -1 || !ParamStr(&params, 1, code)) return;
  if (params.Count() > 3) {
    double f = 0;
    DataRecGetFloat(params.Items(3), f);
    // The optional fourth parameter is rounded to whole steps, so 2.6 moves three siblings. A
    // missing fourth parameter means no move.
    offset = static_cast<int64_t>(std::llround(f));
  }
  int32_t index = codes->indexOf(code);
  for (int64_t i = 0; index >= 0 && i < std::llabs(offset); ++i)
    index = offset > 0 ? codes->getNextSilbing(index) : codes->getPrevSilbing(index);
  // An unknown code, or a step past the first or last sibling, leaves the result untouched.
  if (index < 0) return;
  DataRecSetStr(result, column == -1 ? codes->getCode(index)
                                     : codes->GetCodeTextByindex(index, static_cast<int32_t>(column)));
}

void TTaskExpProvider::Param(const std::string& name, TDataRec* result) {
  TRptParamList& list = FTask->GetRptParams();
  TRptParam* param = list.FindParam(name);
  if (!param) return;
  const std::string type = param->GetParamType();
  if (type.empty()) return;
  const std::string value = FTask->getRptParamValue(name);
  // Only the first letter of the declared type counts, in any case, so "number" reads as 'N'.
  // Other letters, an empty type or an unknown parameter leave the result as passed.
  switch (rtl::UpperCase(type.substr(0, 1))[0]) {
    case 'C':
      DataRecSetStr(result, value);
      break;
    case 'D':
      DataRecSetDate(result, value);
      break;
    case 'I': {
      int64_t v = 0;
      DataRecSetInt(result, rtl::TryStrToInt64(rtl::Trim(value), v) ? v : 0);
      break;
    }
    case 'L':
      DataRecSetBool(result, IsTrueText(value));
      break;
    case 'N':
      DataRecSetFloat(result, TextToFloat(value));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// TZZ2HzCheck

char TZZ2HzCheck::GetCellDataType(const std::string& name) {
  // "@-1A1" names A1 of another period: the type is A1's.
  std::string ref = name;
  // Strips '@', '-' and the digits that follow. For example, "@-12R->A1" leaves "R->A1". At least
  // three characters are needed before anything is stripped.
  if (ref.size() > 2 && ref[0] == '@' && ref[1] == '-') {
    size_t i = 2;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') ++i;
    ref = ref.substr(i);
  }
  std::string rpt, cellName;
  SplitRptCellRef(ref, rpt, cellName);
  TReportProxy* proxy = FProxy;
  if (!rpt.empty()) proxy = FProxy->GetTask()->FindReportProxy(rpt, true);
  TReport* report = proxy->GetReport();
  const std::string reportName = proxy->getName();
  // "NULL" is checked after the report lookup and gives the null type 'Z' without looking for a
  // cell.
  if (rtl::SameText(cellName, "NULL")) return 'Z';
  TCell* cell = report ? report->FindCell(cellName) : nullptr;
  if (!cell) throw rtl::Exception(rtl::Format("在报表%s中未找到表元%s", {reportName, cellName}));
  auto* data = dynamic_cast<TDataCell*>(cell);
  if (!data) throw rtl::Exception(rtl::Format("报表%s中的表元%s不是变量表元", {reportName, cellName}));
  // C, M and T compile as text, and D, I, L and N keep their own letter. Blob cells ('X') and any
  // other type raise an exception.
  switch (data->getDataType()) {
    case 'C':
    case 'M':
    case 'T':
      return 'C';
    case 'D':
    case 'I':
    case 'L':
    case 'N':
      return data->getDataType();
    case 'X':
      throw rtl::Exception(rtl::Format("报表%s中的表元%s是Blob表元,不能参加运算", {reportName, cellName}));
    default:
      throw rtl::Exception(rtl::Format("无法获得报表%s中的表元%s的数据类型", {reportName, cellName}));
  }
}

// Empty input gives empty output. The checker answers cell types for references made from this
// proxy.
std::string ZzToHz(TReportProxy& proxy, const std::string& zz) {
  if (zz.empty()) return {};
  TZz2Hz compiler;
  compiler.SetChecker(MakeIntf<TZZ2HzCheck>(&proxy));
  // "@name" of a report parameter becomes the PMx call of its type first;
  // the compiler would take it for another period's cell.
  TTask* task = proxy.GetTask();
  return compiler.Compile(task ? task->ApplyRptParams(zz, proxy.getName()) : zz);
}

std::string CalcZzExp(TReportProxy& proxy, const std::string& zz) {
  TReport* report = proxy.GetReport();
  // A proxy without a report, or an empty formula, answers empty text without compiling anything.
  if (!report || zz.empty()) return {};
  return report->GetExpMgr()->CalcExp(ZzToHz(proxy, zz));
}

void InstallTaskFormulas(TTaskCalcHooks& hooks) {
  // The hook just forwards to CalcZzExp, so every task formula is compiled against and evaluated
  // in the proxy given.
  hooks.CalcZzExp = [](TReportProxy& proxy, const std::string& zz) { return CalcZzExp(proxy, zz); };
}

}  // namespace folium
