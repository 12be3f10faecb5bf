#pragma once
// Cells of other installed tasks for the formula functions TC and TASK_CELL,
// read straight from the other task's table (kept open for the process),
// and the file copy of the data tables an upgrade takes over whole.

#include <cstdint>
#include <map>
#include <string>

#include "folium/base/uInterface.h"
#include "folium/calc/uRpCalcExp.h"
#include "folium/db/uDataSet.h"

namespace folium {

class IProgress;
class ITask;
class TTask;
class TTaskCorresponding;

// One open dataset per table file, by lower-cased file name, for the rest of
// the process.
class TOutCellDatasets {
 public:
  // Opened on first use with the tag MAININDEX.
  IntfPtr<IDataset> GetDataset(const std::string& fileName);

 private:
  std::map<std::string, IntfPtr<IDataset>> FDatasets;
};
TOutCellDatasets& GetOutCellDatasets();

// The value of a cell of the related task of that alias (of task itself for
// an empty alias); null when anything is missing. ReportRef may be
// "row@REPORT" (row "HJH" is the unit's total row, any other a planar row's
// sort key). PeriodSpec: empty or "@[n]" for the current period (moved by n
// periods), else a period code of task's own type. UnitSpec: "*[id]" a
// summary unit, "id" a unit, empty the current unit.
void OutCellValue(TTask& task, const std::string& taskAlias, const std::string& reportRef,
                  const std::string& cellName, const std::string& periodSpec, const std::string& unitSpec,
                  TDataRec* value);
// The period type of the alias's task (of task itself for a blank alias).
bool GetTaskBbqType(TTask& task, const std::string& taskAlias, int32_t& periodType);
// The installed task file of the alias: that major version, else the first
// installed one of the GUID; '' when none.
std::string GetRelatedTaskFile(TTask& task, const std::string& taskAlias);
std::string ConvertBbq(const std::string& period, int32_t fromType, int32_t toType);

// The ".dbf", ".cdx" and ".fpt" files of base name source over those of
// dest; false when one of them existed and could not be copied.
bool CopyTableFiles(const std::string& sourceBase, const std::string& destBase);
// The tables of the reports taken over whole (and not also copied cell by
// cell), from the source task's "data\main" into the destination's; false
// when a table could not be copied. Raises on a cancel request.
bool CopyWholeTables(ITask& sourceTask, ITask& destTask, const TTaskCorresponding& correspondence,
                     IProgress* progress);

}  // namespace folium
