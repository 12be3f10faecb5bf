#pragma once
// Recording stand-ins of the report and task model for the sample task: they
// keep every piece the definition readers hand over and give it back to the
// writers unchanged, so a load and a save show exactly what the files hold.
// Also the formula compiler's cell-type checker over the loaded reports.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/calc/uRpZz2Hz.h"
#include "folium/model/uTextIO.h"

namespace sample {

struct RecCell : rtl::TObject {
  int32_t row = 0, col = 0, rowSpan = 1, colSpan = 1, len = 0, dec = 0;
  std::string kind, props;
  bool hasStyle = false;
  folium::TStyleRec style;
  folium::TCellBorders borders;
  std::string Name() const;  // "B3"
};

struct RecHeader : rtl::TObject {
  folium::TRect rect;
  std::string name, kind, props;
  int32_t len = 0, dec = 0;
  bool hasStyle = false;
  folium::TStyleRec style;
};

struct RecReport : rtl::TObject {
  std::string type, name, caption, alias, grp, hash, options, preserved, charts;
  int32_t rows = 0, cols = 0;
  folium::TPoint topLeft;
  std::vector<int32_t> rowHeights, colWidths;
  std::vector<std::unique_ptr<RecCell>> cells;
  std::vector<std::unique_ptr<RecHeader>> headers;
  std::vector<folium::TAuditItem> audits;
  std::vector<std::pair<std::string, folium::TCellExp>> formulas;

  // A data cell (grid or header) by name, ignoring case; null when none.
  const RecCell* DataCell(const std::string& name) const;
  const RecCell* CellAt(int32_t row, int32_t col) const;
};

struct RecTask : rtl::TObject {
  std::string guid, majorVersion, minorVersion, name, caption, bbqType, preserved, rptparams, optionText;
  std::vector<folium::TCalcItem> calcItems;
  std::vector<folium::TRelationTaskInfo> relations;
  std::vector<folium::TTaskReportEntry> reports;
};

std::unique_ptr<RecReport> LoadReportText(const std::string& text);
std::string SaveReportText(RecReport& report);
std::unique_ptr<RecTask> LoadTaskText(const std::string& text);
std::string SaveTaskText(RecTask& task);

// The task folder's files: Task.TSK and the report files it lists.
struct SampleTask {
  std::filesystem::path dir;
  std::unique_ptr<RecTask> task;
  std::vector<std::unique_ptr<RecReport>> reports;  // in task order
  std::vector<std::filesystem::path> reportFiles;

  void Load(const std::filesystem::path& taskDir);
  RecReport* Find(const std::string& name) const;
};

// Cell types as the report proxy's checker gives them: a cell of the own
// report, or REPORT->CELL of another; NULL is Z. Raises the checker's texts
// for a missing report or cell and for a fixed cell.
class SampleChecker : public folium::TMyInterfacedObject, public folium::Izz2hzCheck {
 public:
  SampleChecker(const SampleTask& task, const RecReport* own) : FTask(task), FOwn(own) {}
  char GetCellDataType(const std::string& name) override;

 private:
  const SampleTask& FTask;
  const RecReport* FOwn;
};

// Every formula of the task with the report it belongs to (null for the
// task's calculation items): where it is, its infix text and a reference to
// the stored postfix text.
struct FormulaRef {
  std::string where;
  const RecReport* report;
  const std::string* zz;
  std::string* hz;
};
std::vector<FormulaRef> AllFormulas(SampleTask& task);

// The postfix text our compiler makes for a formula of the given report.
std::string CompileFor(const SampleTask& task, const RecReport* report, const std::string& zz);

std::string ReadFile(const std::filesystem::path& path);

}  // namespace sample
