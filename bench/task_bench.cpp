// Opening a task the way the component facade does: definitions, reports,
// calculation order, every data table, periods, the last period and the
// registered unit. The sample, and generated tasks of 50 reports (the info
// table and 49 fixed reports) with 100, 1,000 and 10,000 units each.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "GeneratedTask.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using bench_task::GenerateLargeTask;
using bench_task::Open;
using folium::TTask;

const fs::path& SampleCopy() {
  return bench_task::SampleCopy([](const fs::path& dir) { Open(dir); });
}

// A generated task of `units` units, made once per size.
const fs::path& LargeTask(int units) {
  static std::map<int, std::unique_ptr<levyra_test::TempDir>> made;
  std::unique_ptr<levyra_test::TempDir>& dir = made[units];
  if (!dir) {
    dir = std::make_unique<levyra_test::TempDir>();
    GenerateLargeTask(dir->path() / "task", bench_task::DefaultUnitId, units);
  }
  return dir->path();
}

void BM_OpenSampleTask(benchmark::State& state) {
  const fs::path dir = SampleCopy() / "task";
  for (auto _ : state) {
    std::unique_ptr<TTask> task = Open(dir);
    if (task->getReportCount() == 0) state.SkipWithError("the sample opened without reports");
    benchmark::DoNotOptimize(task.get());
  }
}
BENCHMARK(BM_OpenSampleTask)->UseRealTime()->Unit(benchmark::kMillisecond);

// The time should grow no faster than the units.
void BM_OpenTask50Reports(benchmark::State& state) {
  const int units = static_cast<int>(state.range(0));
  const fs::path dir = LargeTask(units) / "task";
  for (auto _ : state) {
    std::unique_ptr<TTask> task = Open(dir);
    if (task->GetCurrentBbh().id != "U0000") state.SkipWithError("the registered unit was not found");
    if (task->getReportCount() != bench_task::kReports ||
        task->GetDataReportProxy(task->getReportCount() - 1)->GetDataset()->RecordCount() != units)
      state.SkipWithError("the reports or their units did not all open");
    benchmark::DoNotOptimize(task.get());
  }
  state.SetItemsProcessed(state.iterations() * units);
}
BENCHMARK(BM_OpenTask50Reports)->Arg(100)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
