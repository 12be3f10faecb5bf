/*
 * Resolves the macros written between two "%" signs and runs the task's side of each loaded
 * report's drawing, visibility, edit and calculation callbacks. GetMacroValue looks a name up in a
 * fixed order: an info-table cell, a calculation item, a report parameter (compiled with ZzToHz,
 * then evaluated), and finally the period and unit macros. A per-task depth counter stays raised
 * for the whole lookup, so IsMacroEvaluationRunning is also true during nested lookups. Conditions
 * are evaluated through the CalcInfoTableExp hook, and a missing hook gives "". Where the scripts
 * define a matching sub-event, it sees each handler's result and has the final say.
 */
#include "folium/model/uRpTask_macro.h"

#include <map>

#include "folium/model/uRpBbq.h"
#include "folium/model/uRpCells.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTaskPub.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/uRptParams.h"
#include "folium/model/urpClass.h"
#include "folium/model/urpCodeMgr.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/Variants.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Nesting depth of macro evaluation per task: a macro's value may itself
// evaluate formulas that ask for macros.
std::map<const TTask*, int32_t>& RunningMacros() {
  // The map is keyed by task address. An entry is erased when its depth drops back to zero, so the
  // mere presence of a key means "running".
  static std::map<const TTask*, int32_t> running;
  return running;
}

struct TMacroRunning {
  const TTask* task;
  // operator[] creates the entry at zero before the increment.
  explicit TMacroRunning(const TTask* t) : task(t) { ++RunningMacros()[t]; }
  ~TMacroRunning() {
    auto it = RunningMacros().find(task);
    if (it != RunningMacros().end() && --it->second <= 0) RunningMacros().erase(it);
  }
  TMacroRunning(const TMacroRunning&) = delete;
  TMacroRunning& operator=(const TMacroRunning&) = delete;
};

// Below " " in text order: empty.
bool IsBlankResult(const std::string& s) { return s < " "; }

std::string ReplaceAll(const std::string& s, const std::string& from, const std::string& to, bool ignoreCase) {
  return rtl::StringReplace(s, from, to, ignoreCase ? rtl::rfReplaceAll | rtl::rfIgnoreCase : rtl::rfReplaceAll);
}

std::string CellReportName(TContextCell& cell) {
  TCellHost* host = cell.Report();
  return host ? host->GetName() : std::string();
}

// A task condition on a cell: true when absent or when it gives "F".
bool CellConditionAllows(TTask& task, const std::string& hz, const std::string& reportName,
                         const std::string& cellName) {
  if (hz.empty()) return true;
  // The placeholders are matched case-sensitively here, unlike in EvalVisibilityExp. For example,
  // "@rpt.@cell" for report R1 and cell A1 becomes "R1.A1".
  std::string exp = ReplaceAll(hz, "@rpt", reportName, false);
  exp = ReplaceAll(exp, "@cell", cellName, false);
  // Only "F" allows the cell. With a condition set but no hook, "" comes back and the cell is
  // refused.
  return CalcInfoTableExp(task, exp) == "F";
}

// A unit whose type_ is "9" is treated as a summary unit: CanEditCell locks its auto-sum cells and
// CalcFilterHandler skips their formulas.
bool IsSummaryUnit(const TTask& task) { return task.GetCurrentBbh().type_ == "9"; }

// A sub-event of the task's scripts; null without a script manager or when
// the scripts do not define it.
IntfPtr<IScriptSubEvent> ScriptSubEvent(TTask& task, const std::string& event, const std::string& sub) {
  TScriptMgr* mgr = task.GetScriptMgr();
  IntfPtr<IScriptEvent> e = mgr ? mgr->GetEvent(event) : nullptr;
  return e ? e->GetSubEvent(sub) : nullptr;
}

// What scripts get for a cell: its wrapper when the scripting layer makes
// one, else the cell itself.
rtl::TObject* CellForScripts(TTask& task, TContextCell& cell) {
  IntfPtr<IContextCell> intf = task.GetContextCellIntf(&cell);
  // GetContextCellIntf may give null; the bare cell is then passed instead.
  return intf ? intf->GetSelf() : &cell;
}

// The AROW entry of a planar row's text ("...;AROW=3;..."), or -1.
int32_t PlanarRowOf(const std::string& rowText) {
  // The text is upper-cased and the keys are trimmed, so "x=1; arow = 3;ACOL=2" gives 3. An entry
  // without "=" is skipped, the first AROW wins, and "AROW=x" gives -1.
  std::string rest = rtl::UpperCase(rowText);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string entry = rest.substr(0, end);
    // The text after the last ";" is still examined as a final entry.
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    const size_t eq = entry.find('=');
    if (eq != std::string::npos && rtl::Trim(entry.substr(0, eq)) == "AROW")
      return rtl::StrToIntDef(rtl::Trim(entry.substr(eq + 1)), -1);
  }
  return -1;
}

}  // namespace

bool IsMacroEvaluationRunning(const TTask& task) { return RunningMacros().count(&task) != 0; }

std::string MapMacroAlias(TTask& task, const std::string& name) {
  // Any name without a mapping comes back upper-cased, so callers always compare against an
  // upper-case result.
  const std::string upper = rtl::UpperCase(name);
  const int32_t type = task.getBbqType();
  if (upper == "DM" || upper == "DWDM" || upper == "ID") return "USERID";
  if (upper == "MC" || upper == "DWMC" || upper == "NAME") return "USERNAME";
  if (upper == "T1")
    return type != Pro_Type_Anny && type != BbqTypeCustom && type >= 0 && type < BbqTypeCount ? "YEAR" : upper;
  if (upper == "T2") {
    switch (type) {
      case Pro_Type_month: case Pro_Type_HalfMonth: case Pro_Type_10Days: case Pro_Type_Week: case Pro_Type_Day:
      case Pro_Type_5Days: case Pro_Type_YWeek: case BbqType13Months: return "MONTH";
      case Pro_Type_quarter: return "JIDU";
      case Pro_Type_HalfYear: return "HALFYEAR";
      default: return upper;
    }
  }
  if (upper == "T3") {
    switch (type) {
      case Pro_Type_HalfMonth: return "HALFMONTH";
      case Pro_Type_10Days: return "XUN";
      case Pro_Type_Week: return "WEEK";
      case Pro_Type_Day: return "DAY";
      case Pro_Type_5Days: return "5DAY";
      default: return upper;
    }
  }
  return upper;
}

std::string GetPeriodMacroText(TTask& task, const std::string& name, bool& found) {
  const std::string upper = rtl::UpperCase(name);
  // An alias of a part the period type lacks names no macro at all, rather
  // than an empty one.
  if ((upper == "T1" || upper == "T2" || upper == "T3") && MapMacroAlias(task, name) == upper) {
    found = false;
    return "%" + upper + "%";
  }
  const TBbh& bbh = task.GetCurrentBbh();
  // The name is passed as written, not upper-cased.
  return GetBbqMacroValue(name, task.getBbqType(), task.getCurrentBbq(), bbh.id, bbh.name, found);
}

std::string CalcInfoTableExp(TTask& task, const std::string& hz) {
  const auto& eval = TaskCalcHooks().CalcInfoTableExp;
  return eval ? eval(task, hz) : std::string();
}

void GetMacroValue(TTask& task, const std::string& name, bool& found, std::string& value,
                   const std::string& reportName) {
  // The guard is raised before any lookup, so formulas evaluated below see the task as running.
  // Its destructor lowers the depth on return and on throw alike.
  TMacroRunning running(&task);
  found = false;
  value.clear();
  if (TXXb* xxb = task.GetXxb()) {
    // An info-table cell shadows any calculation item, parameter or period macro of the same name.
    if (TDataCell* cell = xxb->GetDataCellByName(name)) {
      found = true;
      value = cell->GetDisplayText();
      TCellInput input;
      cell->GetInputInfo(input);
      // Only character cells whose input type is "code" get their code text formatted in. Without
      // a matching code table, the display text is used as it is.
      if (cell->getDataType() == 'C' && rtl::SameText(input.InputType, "code")) {
        if (TCode* code = task.FindCodeTable(xxb, input.CodeName))
          value = FormatCodeText(value, code->GetCodeTextByname(value), input.CodeDisplayFormat);
      }
      return;
    }
  }
  if (const TCalcItem* item = task.CalcItems().Find(name)) {
    found = true;
    value = CalcInfoTableExp(task, item->hz);
    return;
  }
  if (TRptParam* param = task.GetRptParams().FindParam(name)) {
    // A parameter needs the proxy of reportName to be compiled against. When no such proxy exists,
    // the lookup falls through to the period macros.
    if (TReportProxy* proxy = task.FindReportProxy(reportName)) {
      found = true;
      value = CalcInfoTableExp(task, ZzToHz(*proxy, param->GetExpText()));
      return;
    }
  }
  value = GetPeriodMacroText(task, name, found);
}

std::optional<std::pair<size_t, size_t>> FindMacroBounds(const std::string& text) {
  // For example, "a%X%b%" gives (1, 3); text with fewer than two signs gives nothing.
  const size_t first = text.find('%');
  if (first == std::string::npos) return std::nullopt;
  const size_t second = text.find('%', first + 1);
  if (second == std::string::npos) return std::nullopt;
  return std::make_pair(first, second);
}

std::string ExpandMacros(TTask& task, const std::string& text, bool blankKnown, const std::string& reportName) {
  std::string result;
  std::string rest = text;
  // Each value is appended to result, never to rest, so a value that itself contains "%" is not
  // expanded again. A lone trailing "%" stays in rest and is appended as written.
  while (auto bounds = FindMacroBounds(rest)) {
    const auto [first, second] = *bounds;
    const std::string name = rest.substr(first + 1, second - first - 1);
    bool found = false;
    std::string value;
    GetMacroValue(task, name, found, value, reportName);
    result += rest.substr(0, first);
    // For example, "A%N%B%Z%" with N known as "v" and Z unknown gives "AvB%Z%", or "AB%Z%" when
    // blankKnown is set.
    if (!found)
      result += "%" + name + "%";
    else if (!blankKnown)
      result += value;
    rest.erase(0, second + 1);
  }
  return result + rest;
}

void FormatDisplayTextHandler(TTask& task, TContextCell& cell, std::string& text) {
  // Macros are expanded only in cells without a data cell. With no current unit, known macros are
  // dropped rather than shown with values of no unit.
  if (!cell.GetDataCell()) text = ExpandMacros(task, text, task.HasNoCurrentUnit(), CellReportName(cell));
  IntfPtr<IScriptSubEvent> sub = ScriptSubEvent(task, "onPaintReport", "onFormatDisplayText");
  if (!sub) return;
  sub->SetObjectParam("cl", CellForScripts(task, cell));
  sub->SetParam("diaplaytext", rtl::Variant(text));
  sub->Execute();
  // The script reads the text from its parameter and may rewrite it; whatever it leaves there
  // becomes the displayed text.
  text = rtl::VarToStr(sub->GetParam("diaplaytext"));
}

void PaintCellHandler(TTask& task, kit::TCanvas& canvas, TContextCell& cell, const std::string& rowText,
                      bool& defaultDraw, int32_t styleFlags, int32_t part) {
  static const char* const subEvents[] = {"onPaintCellBkGrd", "onPaintCellBorder", "onPaintCellContent"};
  // Any part outside 0..2 is ignored and leaves defaultDraw unchanged.
  if (part < 0 || part > 2) return;
  std::string subName = subEvents[part];
  int32_t gridRow = -1;
  TCellHost* host = cell.Report();
  // A planar report's background with non-blank row text and a valid AROW uses the grid sub-event,
  // which also gets ARow and ACol.
  if (part == 0 && host && host->IsPlanar() && !IsBlankResult(rowText)) {
    gridRow = PlanarRowOf(rowText);
    if (gridRow >= 0) subName = "onPaintGridCellBkGrd";
  }
  try {
    IntfPtr<IScriptSubEvent> sub = ScriptSubEvent(task, "onPaintReport", subName);
    if (!sub) return;
    sub->SetCanvasParam("canvas", &canvas);
    sub->SetObjectParam("cl", CellForScripts(task, cell));
    if (gridRow >= 0) {
      sub->SetParam("ARow", rtl::Variant(gridRow));
      sub->SetParam("ACol", rtl::Variant(cell.getCol()));
    }
    sub->SetParam("defaultDraw", rtl::Variant(defaultDraw));
    // The bit value 32 of styleFlags is handed to the script as isprint.
    sub->SetParam("isprint", rtl::Variant((styleFlags & 32) != 0));
    sub->Execute();
    defaultDraw = sub->GetParam("defaultDraw").AsBoolean();
  } catch (const std::exception&) {
    // Painting goes on: a faulty paint script must not stop a view or a print.
    defaultDraw = true;
  }
}

std::string GetRowVisibleExp(TTask& task, const std::string& reportName, int32_t index) {
  TStringMap& map = task.RowVisibleMap();
  // A per-report, per-index entry is tried first, then "all"; for report R and index 3 the key is
  // "R.exp3".
  std::string exp = map.getValueDef(reportName + ".exp" + rtl::IntToStr(index));
  return exp.empty() ? map.getValueDef("all") : exp;
}

std::string GetColVisibleExp(TTask& task, const std::string& reportName, int32_t index) {
  TStringMap& map = task.ColVisibleMap();
  std::string exp = map.getValueDef(reportName + ".exp" + rtl::IntToStr(index));
  return exp.empty() ? map.getValueDef("all") : exp;
}

bool EvalVisibilityExp(TTask& task, const std::string& condition, const std::string& marker, int32_t number,
                       const std::string& reportName) {
  std::string exp = ReplaceAll(condition, "@rpt", reportName, true);
  // For example, "@row" in the condition is replaced by the number given.
  exp = ReplaceAll(exp, marker, rtl::IntToStr(number), true);
  const std::string result = CalcInfoTableExp(task, exp);
  // The condition names what to hide, so any result other than blank or "F", such as "T", hides
  // the row or column.
  return IsBlankResult(result) || result == "F";
}

void RowColVisibleHandler(TTask& task, const std::string& reportName, bool isRow, int32_t index, bool& visible) {
  // The index arrives 0-based, while keys and markers are 1-based: index 2 reads "R.exp3" and puts
  // "3" in place of "@row".
  const std::string cond =
      isRow ? GetRowVisibleExp(task, reportName, index + 1) : GetColVisibleExp(task, reportName, index + 1);
  // A row or column that is already hidden stays hidden, and its condition is not evaluated.
  if (cond.empty() || !visible) return;
  visible = EvalVisibilityExp(task, cond, isRow ? "@row" : "@col", index + 1, reportName);
}

bool CheckCellVisibleCondition(TTask& task, const std::string& reportName, const std::string& cellName) {
  return CellConditionAllows(task, task.VisibleAndEditCondition().cellvisibleHz, reportName, cellName);
}

bool CheckCellEditCondition(TTask& task, const std::string& reportName, const std::string& cellName) {
  return CellConditionAllows(task, task.VisibleAndEditCondition().celleditHz, reportName, cellName);
}

bool CanEditCell(TTask& task, TContextCell& cell) {
  const std::string reportName = CellReportName(cell);
  TReportProxy* proxy = task.FindReportProxy(reportName);
  // A cell whose report is not one of the task's proxies is refused with an exception.
  if (!proxy) throw rtl::Exception("Assertion failure");
  bool editable = true;
  const std::string enabledExp = cell.GetProperty("enabledexp.zz");
  // An "F" from the cell's own enabled expression skips every other check; the script below can
  // still change the result.
  if (!enabledExp.empty() && proxy->CalcZzExp(enabledExp) == "F") {
    editable = false;
  } else {
    TDataCell* data = cell.GetDataCell();
    const std::string cellName = data ? data->GetName() : cell.GetName();
    // In a summary unit, an auto-sum number cell of an auto-sum report is locked, because its
    // value comes from summation.
    if (IsSummaryUnit(task) && data && data->IsNumber() && data->IsAutoSum() && proxy->AutoSum()) editable = false;
    if (editable) editable = CheckCellVisibleCondition(task, reportName, cellName);
    if (editable) editable = CheckCellEditCondition(task, reportName, cellName);
  }
  // When the script defines the sub-event, its canedit value is the answer, whatever the checks
  // above decided.
  IntfPtr<IScriptSubEvent> sub = ScriptSubEvent(task, "onEditReport", "onCanEditCell");
  if (!sub) return editable;
  sub->SetObjectParam("cl", CellForScripts(task, cell));
  sub->SetParam("canedit", rtl::Variant(editable));
  sub->Execute();
  return sub->GetParam("canedit").AsBoolean();
}

void CalcFilterHandler(TTask& task, TReportExpMgr& mgr, TDataCell* cell, bool& isCalc) {
  // This handler can only switch calculation off, and only for cells of a summary unit.
  if (!isCalc || !cell || !IsSummaryUnit(task)) return;
  TReport* report = mgr.Report();
  TReportProxy* proxy = report ? task.FindReportProxy(report->GetName()) : nullptr;
  if (proxy && proxy->AutoSum() && cell->IsAutoSum()) isCalc = false;
}

void InstallTaskHandlers(TReportProxy& proxy) {
  TReport* report = proxy.GetLoadedReport();
  TTask* task = proxy.GetTask();
  // Without a loaded report or a task, nothing is installed.
  if (!report || !task) return;
  if (TReportDraw* draw = report->GetReportDraw()) {
    // Each handler captures the task pointer by value; the task must outlive the report's drawing
    // and formula manager.
    draw->OnDisplayText = [task](TContextCell& cell, std::string& text) {
      FormatDisplayTextHandler(*task, cell, text);
    };
    draw->OnDrawCell = [task](kit::TCanvas& canvas, TContextCell& cell, const std::string& extra, bool& allow,
                              std::string&, int32_t state, int32_t phase, const TRect&) {
      PaintCellHandler(*task, canvas, cell, extra, allow, state, phase);
    };
    draw->OnVisible = [task](TReportDraw& d, bool isRow, bool& visible, int32_t index) {
      if (TReport* r = d.Report()) RowColVisibleHandler(*task, r->GetName(), isRow, index, visible);
    };
  }
  if (TReportExpMgr* mgr = report->GetExpMgr()) {
    mgr->OnCheckCalcCell = [task](TReportExpMgr& m, TDataCell* cell, bool& isCalc) {
      CalcFilterHandler(*task, m, cell, isCalc);
    };
  }
}

}  // namespace folium
