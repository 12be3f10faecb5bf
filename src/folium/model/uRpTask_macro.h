#pragma once
// What a task gives its reports beyond one report: the values of the
// macros written between two "%" signs in captions and fixed cells, the
// row and column visibility conditions, whether a cell may be edited, and
// which formula cells of a summary unit are left to summation. Installed on
// every report the task loads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace folium {

namespace kit {
class TCanvas;
}

class TTask;
class TReportProxy;
class TReportDraw;
class TReportExpMgr;
class TContextCell;
class TDataCell;

// Period and unit macros of the task's current period and unit.
std::string GetPeriodMacroText(TTask& task, const std::string& name, bool& found);
// "DM", "MC", "T1".. mapped to the name they stand for in the task's period type.
std::string MapMacroAlias(TTask& task, const std::string& name);
// Info-table cell, calculation item, report parameter, then period macro.
void GetMacroValue(TTask& task, const std::string& name, bool& found, std::string& value,
                   const std::string& reportName);
// True while GetMacroValue runs for the task.
bool IsMacroEvaluationRunning(const TTask& task);
// The first "%" and the next "%" after it.
std::optional<std::pair<size_t, size_t>> FindMacroBounds(const std::string& text);
// Known macros replaced by their values (by nothing with blankKnown);
// unknown ones stay as written.
std::string ExpandMacros(TTask& task, const std::string& text, bool blankKnown, const std::string& reportName);

// A postfix text evaluated with the info table's formula manager.
std::string CalcInfoTableExp(TTask& task, const std::string& hz);

void FormatDisplayTextHandler(TTask& task, TContextCell& cell, std::string& text);
// The onPaintReport sub-event of a painting part (0 background, 1 borders,
// 2 content) decides defaultDraw; a failing script leaves it true.
void PaintCellHandler(TTask& task, kit::TCanvas& canvas, TContextCell& cell, const std::string& rowText,
                      bool& defaultDraw, int32_t styleFlags, int32_t part);
void RowColVisibleHandler(TTask& task, const std::string& reportName, bool isRow, int32_t index, bool& visible);
std::string GetRowVisibleExp(TTask& task, const std::string& reportName, int32_t index);
std::string GetColVisibleExp(TTask& task, const std::string& reportName, int32_t index);
// The condition names what is hidden: visible when it gives '' or "F".
bool EvalVisibilityExp(TTask& task, const std::string& condition, const std::string& marker, int32_t number,
                       const std::string& reportName);

bool CanEditCell(TTask& task, TContextCell& cell);
bool CheckCellVisibleCondition(TTask& task, const std::string& reportName, const std::string& cellName);
bool CheckCellEditCondition(TTask& task, const std::string& reportName, const std::string& cellName);
void CalcFilterHandler(TTask& task, TReportExpMgr& mgr, TDataCell* cell, bool& isCalc);

// Hooks the handlers into a loaded report's drawing and formula manager.
void InstallTaskHandlers(TReportProxy& proxy);

}  // namespace folium
