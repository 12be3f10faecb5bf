// A program that ends with a whole task open, held by a static made before
// the engine's first context (as a benchmark keeps the tasks it builds), so
// the task goes after the engine's finalizer. It saves a value of the
// registered unit and posts a schedule row first; its end must keep both.
// Argument: the task folder (a copy of the sample).

#include <filesystem>
#include <memory>

#include "folium/model/SampleTask.h"
#include "folium/model/uRpTask.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  static std::unique_ptr<folium::TTask> kept;
  kept = std::make_unique<folium::TTask>();
  folium::TTask& task = *kept;
  const std::string bbq = folium::test::OpenAtLastPeriod(task, std::filesystem::path(argv[1]));
  const std::string id = task.GetRegInfo().userId;
  task.addBbh(bbq, id, "0", task.GetRegInfo().userName, "");
  task.SetCurrentBbh(bbq, id, "0");
  folium::TReportProxy* vat = task.FindReportProxy("ZZSXGM", true);
  folium::TDataReport* report = vat->GetDataReport();
  report->SetString(report->getDataICell(0)->GetName(), "12345.67");
  vat->SaveCurrentData();
  auto* rows = dynamic_cast<folium::IRpData2*>(task.FindReportProxy("QJFYMXB", true)->GetReportData());
  rows->AppendRow();
  rows->SetString("A4", "0101");
  rows->Post();
  return 0;
}
