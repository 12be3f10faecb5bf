// The task facade as the application drives it: opening a task, and
// switching to another report instance and reading every cell of every
// report. Two kinds of task: the sample, and generated ones of 50 reports
// (the info table and 49 fixed reports) with 100, 1,000 and 10,000 units,
// whose units are the facade's own (TAXUSER, TAXUSER@@2 ...); a switch
// should cost the same whatever the number of units. Each switch checks
// that the reports show the unit switched to (every report of a generated
// task, the VAT return of the sample). Peak memory is the
// process's resident peak after the runs.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "GeneratedTask.h"
#include "folium/facade/uReportComponents.h"
#include "platform/fs/path.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using folium::TFoliumTask;

// Group n + 1 names unit n; group 1 is the plain TAXUSER.
std::string FacadeUnitId(int u) { return u == 0 ? "TAXUSER" : "TAXUSER@@" + std::to_string(u + 1); }

const fs::path& SampleCopy() {
  return bench_task::SampleCopy([](const fs::path& dir) {
    TFoliumTask first;  // makes the tables and the first unit
    first.OpenTask(platform::FromNativePath(dir), TFoliumTask::omAll, true);
  });
}

// Made once a size, removed at exit.
const fs::path& LargeTask(int units) {
  static std::map<int, std::unique_ptr<levyra_test::TempDir>> made;
  std::unique_ptr<levyra_test::TempDir>& dir = made[units];
  if (!dir) {
    dir = std::make_unique<levyra_test::TempDir>();
    bench_task::GenerateLargeTask(dir->path() / "task", FacadeUnitId, units);
  }
  return dir->path();
}

void SetPeakMemory(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::unique_ptr<TFoliumTask> OpenFacade(const fs::path& dir, benchmark::State& state) {
  auto task = std::make_unique<TFoliumTask>();
  if (!task->OpenTask(platform::FromNativePath(dir), TFoliumTask::omAll, true))
    state.SkipWithError(("opening failed: " + std::to_string(folium::GetFoliumLastError())).c_str());
  return task;
}

void BM_FacadeOpenSample(benchmark::State& state) {
  const fs::path dir = SampleCopy() / "task";
  for (auto _ : state) benchmark::DoNotOptimize(OpenFacade(dir, state).get());
  SetPeakMemory(state);
}
BENCHMARK(BM_FacadeOpenSample)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FacadeOpen50Reports(benchmark::State& state) {
  const int units = int(state.range(0));
  const fs::path dir = LargeTask(units) / "task";
  for (auto _ : state) {
    std::unique_ptr<TFoliumTask> task = OpenFacade(dir, state);
    if (task->GetUserCount() != units) state.SkipWithError("units missing");
  }
  SetPeakMemory(state);
}
BENCHMARK(BM_FacadeOpen50Reports)->ArgName("units")->Arg(100)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(
    benchmark::kMillisecond);

// One iteration: select the next unit's instance and read every data cell of
// every report (GetReportData). `shows` tells whether a report's rows show
// the group's unit.
template <class Shows>
void SwitchAndReadAll(benchmark::State& state, const fs::path& dir, int units, Shows shows) {
  std::unique_ptr<TFoliumTask> task = OpenFacade(dir, state);
  const std::string bbq = task->GetCurBbq();
  int u = 0;
  int64_t cells = 0, wrong = 0;
  folium::TFoliumVarCellDatas rows;
  for (auto _ : state) {
    const int32_t group = ++u % units + 1;
    for (int32_t r = 0; r < task->GetReportCount(); ++r) {
      const folium::TFoliumInfo info{task->Task().GetListedProxy(r)->getName(), bbq, group, 1};
      task->GetReportData(info, rows, -1);
      for (const auto& row : rows) cells += static_cast<int64_t>(row.size());
      if (!shows(info, rows)) ++wrong;
    }
  }
  if (cells == 0 || wrong) state.SkipWithError(("reports not showing their unit: " + std::to_string(wrong)).c_str());
  state.counters["cells_per_switch"] = static_cast<double>(cells) / static_cast<double>(state.iterations());
  SetPeakMemory(state);
}

// The sample's VAT return of group g holds sales of 1000 + g.
void BM_FacadeSwitchUnitSample(benchmark::State& state) {
  const fs::path dir = SampleCopy() / "task";
  {
    TFoliumTask task;  // a second instance to switch between
    task.OpenTask(platform::FromNativePath(dir), TFoliumTask::omAll, true);
    for (int32_t group : {1, 2}) {
      const folium::TFoliumInfo vat{"ZZSXGM", task.GetCurBbq(), group, 1};
      folium::TFoliumInfos saved;
      if (!task.SelectReportUser(vat, true) || !task.SetCellValue(vat, "C5", -1, std::to_string(1000 + group)) ||
          !task.SaveReport(vat, saved, false))
        return state.SkipWithError("the VAT returns were not written");
    }
  }
  SwitchAndReadAll(state, dir, 2, [](const folium::TFoliumInfo& info, const folium::TFoliumVarCellDatas& rows) {
    if (info.Name != "ZZSXGM") return true;
    for (const auto& row : rows)
      for (const folium::TFoliumCellData& cell : row)
        if (cell.Name == "C5") return std::strtod(cell.Value.c_str(), nullptr) == 1000 + info.Group;
    return false;
  });
}
BENCHMARK(BM_FacadeSwitchUnitSample)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A generated task's first cell of every report holds the unit's id.
void BM_FacadeSwitchUnit50Reports(benchmark::State& state) {
  const int units = int(state.range(0));
  SwitchAndReadAll(state, LargeTask(units) / "task", units,
                   [](const folium::TFoliumInfo& info, const folium::TFoliumVarCellDatas& rows) {
                     return !rows.empty() && !rows[0].empty() && rows[0][0].Value == FacadeUnitId(info.Group - 1);
                   });
}
BENCHMARK(BM_FacadeSwitchUnit50Reports)->ArgName("units")->Arg(100)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(
    benchmark::kMicrosecond);

}  // namespace
