// Opening a task the way the component facade does: definitions, reports,
// calculation order, every data table, periods, the last period and the
// registered unit. Two tasks: the sample, and a generated one of 50 reports
// (the info table and 49 fixed reports) with 1,000 units each.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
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
