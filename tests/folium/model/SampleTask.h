#pragma once
// Opening a task folder the way the engine facade does before a calculation,
// for the tests that run whole tasks.

#include <filesystem>
#include <string>

#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/uRpTask_io.h"
#include "folium/model/urpClass_exp.h"
#include "platform/fs/path.h"

namespace folium::test {

// The formula hooks the facade installs; tests clear them with
// SetTaskCalcHooks({}).
inline void InstallFormulaHooks() {
  TTaskCalcHooks hooks;
  InstallReportFormulas(hooks);
  InstallTaskFormulas(hooks);
  SetTaskCalcHooks(hooks);
}

// Definitions, reports, calculation order, every table, periods; the last
// period becomes current and is returned.
inline std::string OpenAtLastPeriod(TTask& task, const std::filesystem::path& dir) {
  task.LoadFromDir(platform::FromNativePath(dir), nullptr, false, false);
  task.LoadReports(nullptr);
  task.BindCalcSequence();
  task.RunClassAction<TDefineTaskDataset>(nullptr);
  TXXb* xxb = task.GetXxb();
  xxb->RefreshBbqList(true);
  const std::string bbq = xxb->GetBbq(xxb->GetBbqCount() - 1);
  task.setCurrentBbq(bbq);
  return bbq;
}

// Makes a basic unit current, adding it to the period's info table first
// when it is not there.
inline void SelectUnit(TTask& task, const std::string& bbq, const std::string& unit, const std::string& name,
                       const std::string& upid = "UP1") {
  if (!task.SeekBbhInXxb(bbq, unit, "0")) task.addBbh(bbq, unit, "0", name, upid);
  task.SetCurrentBbh(bbq, unit, "0");
}

}  // namespace folium::test
