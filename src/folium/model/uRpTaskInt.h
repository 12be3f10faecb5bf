#pragma once
// What the task asks of the report reader and writer and of the table
// layer, kept in one place (uRpTask_data.cpp) so the rest of the unit does
// not depend on how reports are read or tables defined.

#include <memory>
#include <string>

#include "folium/base/uProgress.h"
#include "folium/db/uDataSet.h"
#include "folium/model/uRpData.h"
#include "folium/model/uRpTaskPub.h"

namespace folium {

class TTask;
class TReport;
class TReport2;
class TReportProxy;

namespace rptask {

// A stored path ("\\" separators, any letter case) as a name the runtime's
// file streams open: the existing file or folder found without regard to case.
std::string LocalFileName(const std::string& stored);

// Reads the proxy's definition file through the task's report reader;
// the end-of-load steps of a report inside a task are done there.
std::unique_ptr<TReport> LoadReportFile(TReportProxy& proxy, const std::string& fileName);
// Opens (creating when missing) the proxy's table and checks its structure.
IntfPtr<IDataset> OpenReportTable(TReportProxy& proxy, const std::string& fileName);
// Opens every data report's table of the task, then binds the default factory.
void OpenTaskTables(TTask& task, IProgress* progress);
// A table of the report's structure without a file, MAININDEX selected.
IntfPtr<IDataset> NewScratchTable(TReport* report);
// The report's definition written with the proxy's texts and type "basic".
void SaveReportAsBasic(TReportProxy& proxy, const std::string& fileName);
// The text SaveReportAsBasic writes.
std::string ReportTextAsBasic(TReportProxy& proxy);
// Record-data objects over a table.
IntfPtr<IRpData> NewTableData(TTask& task, IntfPtr<IDataset> table, TReport* report);
IntfPtr<IRpData> NewPlanarData(TTask& task, IntfPtr<IDataset> table, TReport2* report);
void BindTableData(IRpData* data, const std::string& bbq, const TBbh& bbh);

}  // namespace rptask
}  // namespace folium
