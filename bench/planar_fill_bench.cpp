// Filling a planar report cell by cell through the task facade, as an import
// or a script does: row after row, each row's cells in turn, the first cell
// of a row past the last one appending it. The schedule of the sample task
// (code cell, amounts, note; its rows ordered by their codes) is filled for
// a fresh unit each time, so every fill starts from an empty report. The
// cost per row should not grow with the rows already written: the combined
// benchmark fills 1,000 and 10,000 rows in turns and reports both per-row
// times and their ratio. Every fill is read back and checked.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "GeneratedTask.h"
#include "folium/facade/uReportComponents.h"
#include "platform/fs/path.h"

namespace {

namespace fs = std::filesystem;
using folium::TFoliumTask;

const char* const kCodes[] = {"0101", "0102", "0103", "0104", "0199", "0201", "0202", "0203",
                              "0204", "0205", "0206", "0299", "0301", "0302", "0303", "0304"};
constexpr int kCodeCount = static_cast<int>(std::size(kCodes));

const fs::path& SampleCopy() {
  return bench_task::SampleCopy([](const fs::path& dir) {
    TFoliumTask first;  // makes the tables and the first unit
    first.OpenTask(platform::FromNativePath(dir), TFoliumTask::omAll, true);
  });
}

// Codes never fall as the rows go on, so each appended row stays the last.
std::string CodeOf(int row, int rows) { return kCodes[static_cast<int64_t>(row) * kCodeCount / rows]; }

class TFill {
 public:
  explicit TFill(benchmark::State& state) : FState(state) {
    FTask = std::make_unique<TFoliumTask>();
    if (!FTask->OpenTask(platform::FromNativePath(SampleCopy() / "task"), TFoliumTask::omAll, true))
      state.SkipWithError("the sample task did not open");
    FBbq = FTask->GetCurBbq();
  }

  // A unit no fill used yet.
  folium::TFoliumInfo NewUnit() {
    const folium::TFoliumInfo info{"QJFYMXB", FBbq, ++LastGroup(), 1};
    if (!FTask->SelectReportUser(info, true)) FState.SkipWithError("no new unit");
    return info;
  }

  // Seconds the rows took.
  double Fill(const folium::TFoliumInfo& info, int rows) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rows; ++r) {
      const std::string n = std::to_string(r);
      const bool ok = FTask->SetCellValue(info, "A4", r, CodeOf(r, rows)) &&
                      FTask->SetCellValue(info, "C4", r, n) && FTask->SetCellValue(info, "D4", r, n + ".5") &&
                      FTask->SetCellValue(info, "E4", r, "r" + n);
      if (!ok) {
        FState.SkipWithError("a cell was refused");
        break;
      }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // Every row in its place with its own values.
  void Check(const folium::TFoliumInfo& info, int rows) {
    folium::TFoliumVarCellDatas read;
    FTask->GetReportData(info, read, -1);
    if (static_cast<int>(read.size()) != rows) {
      FState.SkipWithError(("rows read back: " + std::to_string(read.size())).c_str());
      return;
    }
    for (int r = 0; r < rows; ++r) {
      std::string a4, c4, d4, e4;
      for (const folium::TFoliumCellData& cell : read[static_cast<size_t>(r)]) {
        if (cell.Name == "A4") a4 = cell.Value;
        if (cell.Name == "C4") c4 = cell.Value;
        if (cell.Name == "D4") d4 = cell.Value;
        if (cell.Name == "E4") e4 = cell.Value;
      }
      if (a4 != CodeOf(r, rows) || c4.empty() || std::strtod(c4.c_str(), nullptr) != r ||
          std::strtod(d4.c_str(), nullptr) != r + 0.5 || e4 != "r" + std::to_string(r)) {
        FState.SkipWithError(("row " + std::to_string(r) + " reads " + a4 + "/" + c4 + "/" + d4 + "/" + e4).c_str());
        return;
      }
    }
  }

 private:
  benchmark::State& FState;
  std::unique_ptr<TFoliumTask> FTask;
  std::string FBbq;

  // The units stay in the one sample copy: every benchmark of the process
  // takes groups none before it filled.
  static int32_t& LastGroup() {
    static int32_t group = 1;
    return group;
  }
};

// Argument: rows.
void BM_PlanarFill(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TFill fill(state);
  folium::TFoliumInfo info{};
  for (auto _ : state) {
    state.PauseTiming();
    if (!info.Name.empty()) fill.Check(info, rows);  // the fill before
    info = fill.NewUnit();
    state.ResumeTiming();
    fill.Fill(info, rows);
  }
  fill.Check(info, rows);
  state.counters["rows/s"] = benchmark::Counter(double(rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlanarFill)->ArgName("rows")->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Both sizes in turns within one iteration; the counters are microseconds
// per row (plain numbers) and their ratio, large over small.
void BM_PlanarFillSmallAndLarge(benchmark::State& state) {
  constexpr int kSmall = 1000, kLarge = 10000;
  TFill fill(state);
  double small = 0, large = 0;
  for (auto _ : state) {
    const folium::TFoliumInfo a = fill.NewUnit();
    small += fill.Fill(a, kSmall);
    fill.Check(a, kSmall);
    const folium::TFoliumInfo b = fill.NewUnit();
    large += fill.Fill(b, kLarge);
    fill.Check(b, kLarge);
  }
  const double n = double(state.iterations());
  state.counters["row_us_1000"] = small / n / kSmall * 1e6;
  state.counters["row_us_10000"] = large / n / kLarge * 1e6;
  state.counters["ratio"] = (large / kLarge) / (small / kSmall);
}
BENCHMARK(BM_PlanarFillSmallAndLarge)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
