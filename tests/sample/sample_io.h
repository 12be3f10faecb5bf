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
#include "support/RecModel.h"

namespace sample {

using levyra_test::RecCell;
using levyra_test::RecHeader;
using levyra_test::RecReport;

struct RecTask : levyra_test::RecTaskBase {
  std::string optionText;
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
