#pragma once
// The sample task opened for the print windows' tests: its reports are
// XXB (info table), SWDJB and ZZSXGM (basic) and QJFYMXB (variable-length).

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "folium/model/SampleTask.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/script/uScriptMgr.h"
#include "folium/script/uSupportEvent.h"
#include "support/TempDir.h"

namespace folium::test {

class PrintUiTask : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallScripting();
    ScriptSupportEvent().LoadFromFile(LEVYRA_SUPPORTEVENT);
    InstallFormulaHooks();
    std::filesystem::copy(LEVYRA_SAMPLE_TASK, dir_.path() / "task", std::filesystem::copy_options::recursive);
    PrepareTask(dir_.path() / "task");
    task_ = std::make_unique<TTask>();
    bbq_ = OpenAtLastPeriod(*task_, dir_.path() / "task");
    SelectUnit(*task_, bbq_, "U1", "单位一");
  }
  void TearDown() override {
    task_.reset();
    SetTaskCalcHooks({});
    SetScriptFactories({});
    ScriptSupportEvent().LoadFromText("");
  }
  // The copied task folder before it opens.
  virtual void PrepareTask(const std::filesystem::path&) {}
  IntfPtr<ITask> Task() { return task_->GetITask(); }
  // A file the test writes and reads back: in its own folder, as other runs
  // of the same build may write the same name at once.
  QString Own(const char* name) const { return QString::fromStdString((dir_.path() / name).string()); }
  IntfPtr<IReport> Report(const char* name) { return Task()->getReportByName(name); }
  // n detail rows of the current unit in the variable-length report.
  void AddRows(int n) {
    IntfPtr<IReportData2> d = Report("QJFYMXB")->getData2();
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(d->addBbh(bbq_, "U1", "0", ""));
      d->post();
    }
  }

  levyra_test::TempDir dir_;
  std::unique_ptr<TTask> task_;
  std::string bbq_;
};

}  // namespace folium::test
