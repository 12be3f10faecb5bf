// The system start-up as a rebuild runs it (no login): system database,
// taxpayer list, the taxpayer's database compacted, task, settings, pool,
// rules and the Vennex library. Two data roots made from the shipped
// template with the sample task: one taxpayer without reports, and 20
// taxpayers of which the one started holds two years of monthly periods.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/codec/codec.h"
#include "platform/fs/tree.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PyrManager.h"
#include "tax/core/U_RIPool.h"
#include "tax/core/U_User.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(LEVYRA_BENCH_DIR).parent_path() / "data";

[[noreturn]] void Fail(const char* step) {
  std::fprintf(stderr, "startup_bench: %s failed\n", step);
  std::abort();
}

// A data root with `taxpayers` taxpayers ("1101010000000nn"), the first one
// in use with `months` monthly periods of the sample's two reports.
class TRoot {
 public:
  TRoot(int taxpayers, int months) {
    const fs::path root = FDir.path() / "TaxReport";
    if (!tax::EnsureDataRoot(kSource / "base", root) ||
        !platform::CopyTree(kSource / "sample", root / "base" / "state" / "Task.ZUBO", false))
      Fail("making the data root");
    setenv("LEVYRA_DATA", root.c_str(), 1);
    tax::StartupHooks().Login = [taxpayers](tax::T_Global& g, std::string& dir) {
      g.FUser->Login("admin", "");
      tax::TPyrManager& list = *g.PyrManager();
      for (int i = taxpayers; i >= 1; --i) list.Add("1101010000000" + std::to_string(10 + i), "");
      tax::TPyrInfo* first = list.Find("110101000000011");
      list.SetUsed(first);
      dir = first->FPath;
      return true;
    };
    tax::G_Reloading = false;  // the first start logs in
    if (!tax::StartGlobal()) Fail("the first start");
    for (int m = 0; m < months; ++m) {
      const int year = 2024 + m / 12, month = m % 12 + 1;
      const std::string period = std::to_string(year * 100 + month);
      if (!tax::G_PoolManager->CreateReports(period, 1, nullptr, {"ZZSXGM", "QJFYMXB"})) Fail(period.c_str());
    }
    tax::FreeGlobal();
  }
  ~TRoot() {
    tax::FreeGlobal();
    tax::FreeCurUser();
  }

 private:
  levyra_test::TempDir FDir;
};

void Run(benchmark::State& state, int taxpayers, int months) {
  TRoot root(taxpayers, months);
  for (auto _ : state) {
    if (!tax::RebuildGlobal()) state.SkipWithError("start-up failed");
    benchmark::DoNotOptimize(tax::G_Global);
  }
}

void BM_StartupSample(benchmark::State& state) { Run(state, 1, 0); }
BENCHMARK(BM_StartupSample)->Unit(benchmark::kMillisecond);

void BM_Startup20Taxpayers24Months(benchmark::State& state) { Run(state, 20, 24); }
BENCHMARK(BM_Startup20Taxpayers24Months)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tax::InstallApplicationParts();
  tax::StartupHooks().VennexDir = LEVYRA_VENNEX_DIR;
  tax::StartupHooks().ShowError = [](const std::string& text) {
    std::fprintf(stderr, "%s\n", platform::GbkToUtf8(text).c_str());
  };
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
