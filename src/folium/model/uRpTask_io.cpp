// Reports read and written inside a task, and what the task asks of the
// table layer.

#include "folium/model/uRpTask_io.h"

#include "folium/model/uRpTaskInt.h"
#include "folium/model/uRpTask_data.h"
#include "folium/model/uRpTask_reportio.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/Streams.h"

namespace folium {

// ---------------------------------------------------------------------------
void TDefineTaskDataset::Execute(TTask* task, IProgress* progress) {
  // Each data report's proxy opens its table here. OpenDataset does nothing for a proxy whose
  // report is not loaded, or whose table is already open, so running this again opens only what is
  // still closed.
  if (progress) progress->StartRange(0, task->GetAllReportCount(), 1, 0);
  for (int32_t i = 0; i < task->getReportCount(); ++i) {
    task->GetDataReportProxy(i)->OpenDataset();
    StepProgressCheckCancel(progress);
  }
  // Switched only after the loop: binding reads each proxy's table through GetDatasetIntf, so a
  // report whose table is still closed at this point would be bound without a table.
  task->UseDefaultDataFactory();
}

// ---------------------------------------------------------------------------
// A report bound into its task.

void TTask::BindLoadedReport(TReportProxy& proxy) {
  TReport* report = proxy.GetLoadedReport();
  report->SetTask(this);
  report->SetCellTask(this);
  // The task flag is only ever raised here. Once any bound report has formulas, the task keeps
  // FHasFormulas true.
  if (report->HasFormulas()) FHasFormulas = true;
  // Both callbacks capture the task pointer, so the report must not call them once the task is
  // gone.
  report->OnFindCode = [this](TReport* r, const std::string& name) { return FindCodeTable(r, name); };
  report->OnFindReport = [this](TReport*, const std::string& name) { return GetReportByName(name); };
  // The proxy's name replaces whatever name the loaded file gave the report; lookups by name go
  // through the proxy's name.
  report->SetName(proxy.getName());
  // A data report starts as its own data source. A data factory's BindAll may later give it other
  // data through SetData.
  if (auto* data = dynamic_cast<TDataReport*>(report)) data->SetData(data);
  // Only a proxy of type "xxb" holding a TXXb sets the task's FXxb; when several are bound, the
  // last one wins.
  if (proxy.IsXxb()) {
    if (auto* xxb = dynamic_cast<TXXb*>(report)) {
      FXxb = xxb;
      xxb->SetXxbTask(this);
      // An empty "UserNameCell" option leaves the report's own name cell untouched.
      const std::string nameCell = FOptions->getValueDef("UserNameCell");
      if (!nameCell.empty()) xxb->SetNameCell(nameCell);
    }
  }
}

// ---------------------------------------------------------------------------
namespace rptask {

std::unique_ptr<TReport> LoadReportFile(TReportProxy& proxy, const std::string& fileName) {
  // The scope object unregisters the task's cell creator on every way out, including when
  // LoadReport throws, but only if RegisterCreator reported success. Brace initialisation
  // evaluates the creator before the registration call.
  struct TCreatorScope {
    ICellCreator* creator;
    bool registered;
    ~TCreatorScope() {
      if (registered) CellFactory().UnregisterCreator(creator);
    }
  } scope{proxy.GetTask()->CellCreator(), CellFactory().RegisterCreator(proxy.GetTask()->CellCreator())};
  TTaskReportLoader loader;
  // Only these three type names get a dedicated class; for any other name the factory returns
  // null.
  loader.SetReportFactory([](const std::string& type) -> std::unique_ptr<TReport> {
    if (type == "xxb") return std::make_unique<TXXb>();
    if (type == "RpType_View") return std::make_unique<TAnalysisReport_view>();
    if (type == "RPType_FormatCal") return std::make_unique<TAnalysisReport_FormatCal>();
    return nullptr;
  });
  std::unique_ptr<TReport> report = loader.LoadReport(LocalFileName(fileName));
  // Display condition and auto-sum are copied only after a successful load; a throwing LoadReport
  // leaves the proxy's earlier values.
  proxy.SetDisplayCondition(loader.DisplayCondition());
  proxy.SetAutoSum(loader.IsAutoSum());
  return report;
}

IntfPtr<IDataset> OpenReportTable(TReportProxy& proxy, const std::string& fileName) {
  return folium::OpenReportTable(proxy.GetLoadedReport(), fileName);
}

void OpenTaskTables(TTask& task, IProgress* progress) { task.RunClassAction<TDefineTaskDataset>(progress); }

IntfPtr<IDataset> NewScratchTable(TReport* report) {
  TDefineRpDataset definer;
  IntfPtr<IDataset> table = definer.NewDataset();
  // The table is given the report's layout and the "MAININDEX" tag that SeekBbh also selects
  // before it seeks.
  definer.DefineTable(report, table.get(), true, std::string());
  table->setTag("MAININDEX");
  return table;
}

namespace {
void PrepareBasicSaver(TTaskReportSaver& saver, TReportProxy& proxy) {
  // The head is always written as "basic", whatever the proxy's own type; ConvertPlanar relies on
  // this to turn a planar report into a fixed one.
  saver.SetProxyHead("basic", proxy.getName(), proxy.getCaption(), proxy.getAlias(), proxy.GetGroup());
  saver.SetPlanar(proxy.IsPlanar());
}
}  // namespace

void SaveReportAsBasic(TReportProxy& proxy, const std::string& fileName) {
  TTaskReportSaver saver;
  PrepareBasicSaver(saver, proxy);
  saver.SaveReport(LocalFileName(fileName), *proxy.GetLoadedReport());
}

std::string ReportTextAsBasic(TReportProxy& proxy) {
  TTaskReportSaver saver;
  PrepareBasicSaver(saver, proxy);
  return saver.SaveReportText(*proxy.GetLoadedReport());
}

IntfPtr<IRpData> NewTableData(TTask& task, IntfPtr<IDataset> table, TReport* report) {
  auto* data = new TReportDataImpl(&task, std::move(table), report);
  IntfPtr<IRpData> result(static_cast<IRpData*>(data));
  // The name cell is copied only from an xxb report that has one; other reports' data keep its
  // default.
  if (auto* xxb = dynamic_cast<TXXb*>(report); xxb && !xxb->NameCellName().empty())
    data->SetNameCell(xxb->NameCellName());
  return result;
}

IntfPtr<IRpData> NewPlanarData(TTask& task, IntfPtr<IDataset> table, TReport2* report) {
  // Null when the proxy is not planar, since GetReport2 gives null for those.
  if (!report) return nullptr;
  return IntfPtr<IRpData>(static_cast<IRpData*>(new TReportData2Impl(&task, std::move(table), report)));
}

void BindTableData(IRpData* data, const std::string& bbq, const TBbh& bbh) {
  // Only TReportDataImpl data are moved to the unit; data of any other class are left as they are.
  if (auto* impl = dynamic_cast<TReportDataImpl*>(data)) impl->BindUnit(bbq, bbh);
}

}  // namespace rptask
}  // namespace folium
