// The task facade as the application drives it: opening a task, and
// switching to another report instance and reading every cell of every
// report. Two tasks: the sample, and a generated one of 50 reports (the info
// table and 49 fixed reports) with 1,000 units, whose units are the
// facade's own (TAXUSER, TAXUSER@@2 ...). Peak memory is the process's
// resident peak after the runs.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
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

const fs::path& LargeTask() {
  static levyra_test::TempDir dir;
  static const bool made = [] {
    bench_task::GenerateLargeTask(dir.path() / "task", FacadeUnitId);
    return true;
  }();
  (void)made;
  return dir.path();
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
BENCHMARK(BM_FacadeOpenSample)->Unit(benchmark::kMillisecond);

void BM_FacadeOpen50Reports1000Units(benchmark::State& state) {
  const fs::path dir = LargeTask() / "task";
  for (auto _ : state) {
    std::unique_ptr<TFoliumTask> task = OpenFacade(dir, state);
    if (task->GetUserCount() != bench_task::kUnits) state.SkipWithError("units missing");
  }
  SetPeakMemory(state);
}
BENCHMARK(BM_FacadeOpen50Reports1000Units)->Unit(benchmark::kMillisecond);

// One iteration: select the next unit's instance and read every data cell of
// every report (GetReportData).
void SwitchAndReadAll(benchmark::State& state, const fs::path& dir, int units) {
  std::unique_ptr<TFoliumTask> task = OpenFacade(dir, state);
  const std::string bbq = task->GetCurBbq();
  int u = 0;
  int64_t cells = 0;
  folium::TFoliumVarCellDatas rows;
  for (auto _ : state) {
    const int32_t group = ++u % units + 1;
    for (int32_t r = 0; r < task->GetReportCount(); ++r) {
      const folium::TFoliumInfo info{task->Task().GetListedProxy(r)->getName(), bbq, group, 1};
      task->GetReportData(info, rows, -1);
      for (const auto& row : rows) cells += static_cast<int64_t>(row.size());
    }
  }
  state.counters["cells_per_switch"] = static_cast<double>(cells) / static_cast<double>(state.iterations());
  SetPeakMemory(state);
}

void BM_FacadeSwitchUnitSample(benchmark::State& state) {
  const fs::path dir = SampleCopy() / "task";
  {
    TFoliumTask task;  // a second instance to switch between
    task.OpenTask(platform::FromNativePath(dir), TFoliumTask::omAll, true);
    task.SelectReportUser({"ZZSXGM", task.GetCurBbq(), 2, 1}, true);
  }
  SwitchAndReadAll(state, dir, 2);
}
BENCHMARK(BM_FacadeSwitchUnitSample)->Unit(benchmark::kMicrosecond);

void BM_FacadeSwitchUnit50Reports1000Units(benchmark::State& state) {
  SwitchAndReadAll(state, LargeTask() / "task", bench_task::kUnits);
}
BENCHMARK(BM_FacadeSwitchUnit50Reports1000Units)->Unit(benchmark::kMicrosecond);

}  // namespace
