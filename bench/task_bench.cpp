// Opening a task the way the component facade does: definitions, reports,
// calculation order, every data table, periods, the last period and the
// registered unit. Two tasks: the sample, and a generated one of 50 reports
// (the info table and 49 fixed reports) with 1,000 units each.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_io.h"
#include "platform/fs/path.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using folium::TTask;

constexpr int kReports = 50;
constexpr int kUnits = 1000;
constexpr int kCells = 10;
const char* const kBbq = "202601--";

std::unique_ptr<TTask> Open(const fs::path& dir) {
  auto task = std::make_unique<TTask>();
  task->LoadFromDir(platform::FromNativePath(dir), nullptr, false, false);
  task->LoadReports(nullptr);
  task->BindCalcSequence();
  task->RunClassAction<folium::TDefineTaskDataset>(nullptr);
  folium::TXXb* xxb = task->GetXxb();
  xxb->RefreshBbqList(true);
  const std::string bbq = xxb->GetBbq(xxb->GetBbqCount() - 1);
  task->setCurrentBbq(bbq);
  task->SetCurrentBbh(bbq, task->GetRegInfo().userId, task->GetRegInfo().GetRegType());
  return task;
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::string ReportText(const std::string& name, const std::string& type) {
  std::string t = "<head>\r\nID={118718B4-3B72-4490-929C-AA72F78729E5}\r\nversion=3.0\r\nname=" + name +
                  "\r\ncaption=" + name + "\r\nalias=" + name + "\r\ngrp=\r\nhash=\r\ntype=" + type +
                  "\r\n</head>\r\n\r\n<style>\r\nfn=宋体;sz=10;stl=;cl=0;lo=109;bkcl=16777215\r\n</style>\r\n\r\n"
                  "<border>\r\ncl=0;stl=0;w=1\r\n</border>\r\n\r\n<option>\r\nisVisible=true\r\n</option>\r\n\r\n"
                  "<audit>\r\n</audit>\r\n\r\n<body rowCount=2 colCount=" +
                  std::to_string(kCells) + ">\r\n<layout left=20 top=20>\r\ncolwidths=";
  for (int c = 0; c < kCells; ++c) t += "80;";
  t += "\r\nrowheights=28;28;\r\n</layout>\r\n";
  for (int c = 0; c < kCells; ++c) {
    const bool text = type == "xxb" || c == 0;
    t += "<cl r=1 c=" + std::to_string(c) + (text ? " t=C l=40>" : " t=N l=16.2>") + "\r\nid=" +
         std::to_string(c + 1) + "\r\n</cl>\r\n";
  }
  t += "</body>\r\n\r\n<exp>\r\n</exp>\r\n\r\n";
  return t;
}

// A task of kReports reports whose tables hold kUnits units of one period.
void GenerateLargeTask(const fs::path& dir) {
  fs::create_directories(dir / "_Reports");
  std::string tsk =
      "<head>\r\nID={8442AED7-6E28-45F1-92BD-803EA6CBD3E0}\r\nversion=3.0\r\nvalid=true\r\nbbqType=1\r\n"
      "guid={00000000-0000-0000-0000-000000000050}\r\nmajorVersion=1\r\nminorVersion=0\r\nname=BIG\r\n"
      "caption=BIG\r\n</head>\r\n\r\n<option>\r\nUserNameCell=B2\r\n</option>\r\n\r\n<reports>\r\n";
  for (int r = 0; r < kReports; ++r) {
    const std::string name = r == 0 ? "XXB" : "R" + std::to_string(r);
    const std::string type = r == 0 ? "xxb" : "basic";
    WriteFile(dir / "_Reports" / (name + ".rpt"), ReportText(name, type));
    tsk += "<report>\r\nname=" + name + "\r\ntype=" + type + "\r\ncaption=" + name + "\r\nalias=" + name +
           "\r\ngrp=\r\nfn=_Reports\\" + name + ".rpt\r\n</report>\r\n";
  }
  tsk += "</reports>\r\n\r\n";
  WriteFile(dir / "Task.TSK", tsk);
  WriteFile(dir / "task.reginfo", "registerType=0\r\nregUser=");
  WriteFile(dir / "task.userinfo", "upId=\r\nuserId=U0000\r\nuserName=U0000");

  std::unique_ptr<TTask> task = Open(dir);
  for (int r = 0; r < task->getReportCount(); ++r) {
    folium::IDataset* table = task->GetDataReportProxy(r)->GetDataset();
    const int32_t sys = task->GetDataReportProxy(r)->GetSystemFieldCount();
    for (int u = 0; u < kUnits; ++u) {
      char id[16];
      std::snprintf(id, sizeof id, "U%04d", u);
      table->Append();
      table->SetString("BBQ", kBbq);
      table->SetString("USERID", id);
      table->SetString("BTYPE", "0");
      if (r == 0) table->SetString("UPID", "");
      for (int c = 0; c < kCells; ++c) table->SetString(sys + c, r == 0 || c == 0 ? std::string(id) : "1.5");
      table->Post();
    }
  }
}

const fs::path& SampleCopy() {
  static levyra_test::TempDir dir;
  static const bool copied = [] {
    fs::copy(fs::path(LEVYRA_BENCH_DIR) / ".." / "data" / "sample", dir.path() / "task", fs::copy_options::recursive);
    Open(dir.path() / "task");  // the first opening creates the tables
    return true;
  }();
  (void)copied;
  return dir.path();
}

const fs::path& LargeTask() {
  static levyra_test::TempDir dir;
  static const bool made = [] {
    GenerateLargeTask(dir.path() / "task");
    return true;
  }();
  (void)made;
  return dir.path();
}

void BM_OpenSampleTask(benchmark::State& state) {
  const fs::path dir = SampleCopy() / "task";
  for (auto _ : state) {
    std::unique_ptr<TTask> task = Open(dir);
    benchmark::DoNotOptimize(task.get());
  }
}
BENCHMARK(BM_OpenSampleTask)->Unit(benchmark::kMillisecond);

void BM_OpenTask50Reports1000Units(benchmark::State& state) {
  const fs::path dir = LargeTask() / "task";
  for (auto _ : state) {
    std::unique_ptr<TTask> task = Open(dir);
    if (task->GetCurrentBbh().id != "U0000") state.SkipWithError("the registered unit was not found");
    benchmark::DoNotOptimize(task.get());
  }
}
BENCHMARK(BM_OpenTask50Reports1000Units)->Unit(benchmark::kMillisecond);

}  // namespace
