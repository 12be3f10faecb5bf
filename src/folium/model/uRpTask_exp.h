#pragma once
// The task's value provider: what a report's formula asks beyond the report
// itself (other reports' cells, other periods, planar totals, code texts,
// report parameters, the reporting unit and its registration), and the
// checker that gives the formula compiler the type of every cell a formula
// names.

#include <cstdint>
#include <functional>
#include <string>

#include "folium/calc/uRpCalcExp.h"
#include "folium/calc/uRpZz2Hz.h"
#include "folium/base/uInterface.h"

namespace folium {

class TTask;
class TReportProxy;
struct TTaskCalcHooks;

// A value text turned into a value by the cell's type letter.
void TypedValue(const std::string& text, char type, TDataRec* result);
// The type letter of a data cell ("REPORT->cell" reaches another report;
// reportName is used otherwise); a blank when the report or cell is missing.
char GetCellType(TTask& task, const std::string& reportName, const std::string& ref);

class TTaskExpProvider : public TMyInterfacedObject, public ICalcExp {
 public:
  // The other-task cell handler: report reference parts x and y, the result,
  // two texts and the rest of the reference; it fills the result.
  using TOutCellEvent = std::function<void(const std::string& x, const std::string& y, TDataRec* result,
                                           const std::string& text1, const std::string& text2,
                                           const std::string& rest)>;

  explicit TTaskExpProvider(TTask* task) : FTask(task) {}

  const std::string& ReportName() const { return FReportName; }
  void SetOutCellHandler(TOutCellEvent handler) { FOutCell = std::move(handler); }

  // ICalcExp
  void GetOtherBbqValue(int32_t offset, const std::string& name, TDataRec* result) override;
  void GetValue(const std::string& name, TDataRec* result) override;
  void GetCellArray(const std::string& range, IntfPtr<IIterator>& cells) override;
  void GetSelfName(std::string& name) override { name = "NULL"; }
  void GetTextValue(const std::string&, const std::string&, const std::string&, const std::string&,
                    std::string&) override {}
  void CallFunction(int32_t number, const TExpParams* params, TDataRec* result) override;
  bool IsCellName(const std::string&) override { return true; }
  void SetReportName(const std::string& name) override { FReportName = name; }

 private:
  void SumIf(const TExpParams& params, TDataRec* result);
  void CountIf(const TExpParams& params, TDataRec* result);
  void GetHjh(const std::string& ref, TDataRec* result);
  void IsFilled(const std::string& reportName, TDataRec* result);
  void OtherPeriodRow(const std::string& ref, int32_t offset, TDataRec* result);
  void OutCell(const std::string& ref, const std::string& text1, const std::string& text2, TDataRec* result);
  void OffsetCodeStr(const TExpParams& params, TDataRec* result);
  void Param(const std::string& name, TDataRec* result);
  std::string ScriptExp(const TExpParams* params);

  TTask* FTask;
  std::string FReportName;
  TOutCellEvent FOutCell;
};

// Cell types for the compiler over the task's reports; names without a
// report part are looked up in the checker's own report.
class TZZ2HzCheck : public TMyInterfacedObject, public Izz2hzCheck {
 public:
  explicit TZZ2HzCheck(TReportProxy* proxy) : FProxy(proxy) {}
  char GetCellDataType(const std::string& name) override;

 private:
  TReportProxy* FProxy;
};

// The infix formula compiled against the report's cells and the task's
// reports, report parameters ("@name") expanded first; the compiler's and
// the checker's failures reach the caller.
std::string ZzToHz(TReportProxy& proxy, const std::string& zz);
// Compiled, then calculated with the report's formula manager for the
// current unit.
std::string CalcZzExp(TReportProxy& proxy, const std::string& zz);

// Fills the infix expression hook.
void InstallTaskFormulas(TTaskCalcHooks& hooks);

}  // namespace folium
