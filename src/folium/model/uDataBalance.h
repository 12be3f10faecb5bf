#pragma once
// Hooks for balancing a task's data against another source: the extension
// point ITaskBalance, a process-wide slot holding a report-data factory, and
// the one factory the program registers there, which gives an empty table
// with a report's structure.

#include <string>

#include "folium/base/uInterface.h"
#include "folium/db/uDataSet.h"
#include "folium/model/uRpAbstractTask.h"

namespace folium {

class TTask;

// Left open: nothing in the program balances data yet.
class ITaskBalance : public virtual IInterface {};

class IReportDataFactory : public virtual IInterface {
 public:
  virtual void CreateReportDataset(IReport* report, IntfPtr<IDataset>& dataset) = 0;
};

// The slot; it holds its reference until another one is set or the program ends.
void SetBalanceDataFactory(IntfPtr<IReportDataFactory> factory);
IntfPtr<IReportDataFactory> GetBalanceDataFactory();

class TRptBalanceDataFactoryImpl : public TMyInterfacedObject, public IReportDataFactory {
 public:
  // The report's task and proxy are found by the report's name; raises
  // "报表不存在:" + name when the task has no such report.
  void CreateReportDataset(IReport* report, IntfPtr<IDataset>& dataset) override;
};

// A new table from the process-wide dataset factory with the fields and tags
// of the task's report of that name, created without a file, MAININDEX
// selected. Raises "报表不存在:" + name for a report the task does not list.
IntfPtr<IDataset> CreateBalanceDataset(TTask& task, const std::string& reportName);

// Puts a TRptBalanceDataFactoryImpl into the slot. The program calls it once
// at start-up, before the first task is opened.
void InstallBalanceDataFactory();

}  // namespace folium
