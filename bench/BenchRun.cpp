#include "BenchRun.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace levyra_bench {
namespace {

// Hands every report on to the display the flags chose, counting the runs
// whose check failed.
class TCountingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit TCountingReporter(benchmark::BenchmarkReporter& display) : FDisplay(display) {}

  bool ReportContext(const Context& context) override { return FDisplay.ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) FFailed += run.error_occurred;
    FDisplay.ReportRuns(runs);
  }
  void Finalize() override { FDisplay.Finalize(); }

  int Failed() const { return FFailed; }

 private:
  benchmark::BenchmarkReporter& FDisplay;
  int FFailed = 0;
};

}  // namespace

int RunBenchmarks(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return 1;
  // the library's own display, kept by it for the whole process
  TCountingReporter reporter(*benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.Failed() == 0) return 0;
  std::fprintf(stderr, "%d benchmark run(s) failed their check\n", reporter.Failed());
  return 1;
}

}  // namespace levyra_bench
