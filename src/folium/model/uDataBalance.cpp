// The balance-data hooks and the factory of empty report tables.

#include "folium/model/uDataBalance.h"

#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_data.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Function-local static: the slot is built on first use by either SetBalanceDataFactory or
// GetBalanceDataFactory, whatever the static start-up order.
IntfPtr<IReportDataFactory>& Slot() {
  static IntfPtr<IReportDataFactory> slot;
  return slot;
}

}  // namespace

// Moving the new pointer in releases the previous factory's reference.
void SetBalanceDataFactory(IntfPtr<IReportDataFactory> factory) { Slot() = std::move(factory); }

IntfPtr<IReportDataFactory> GetBalanceDataFactory() { return Slot(); }

IntfPtr<IDataset> CreateBalanceDataset(TTask& task, const std::string& reportName) {
  TReportProxy* proxy = task.FindReportProxy(reportName);
  // A name the task does not list has no structure to copy.
  if (!proxy) throw rtl::Exception("报表不存在:" + reportName);
  TDefineRpDataset definer;
  IntfPtr<IDataset> dataset = definer.NewDataset();
  TReport* report = proxy->GetReport();
  definer.DefineTable(report, dataset.get(), true, std::string());
  dataset->setTag("MAININDEX");
  return dataset;
}

void TRptBalanceDataFactoryImpl::CreateReportDataset(IReport* report, IntfPtr<IDataset>& dataset) {
  // Cleared first, so a throw leaves dataset null. A null report gives an empty name and ends in
  // the throw below.
  dataset = nullptr;
  const std::string name = report ? report->getName() : std::string();
  IntfPtr<ITask> itask = report ? report->getTask() : nullptr;
  auto* task = itask ? dynamic_cast<TTask*>(itask->GetSelf()) : nullptr;
  if (!task) throw rtl::Exception("报表不存在:" + name);
  dataset = CreateBalanceDataset(*task, name);
}

void InstallBalanceDataFactory() { SetBalanceDataFactory(MakeIntf<TRptBalanceDataFactoryImpl>()); }

}  // namespace folium
