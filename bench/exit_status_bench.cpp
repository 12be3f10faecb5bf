// Two benchmarks for the test of the benchmarks' exit status: one whose
// check holds, one whose check fails.

#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

namespace {

void Sum(benchmark::State& state, int expected) {
  std::vector<int> values(100);
  std::iota(values.begin(), values.end(), 1);
  int sum = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sum = std::accumulate(values.begin(), values.end(), 0));
  if (sum != expected) state.SkipWithError("a wrong sum");
}

void BM_CheckHolds(benchmark::State& state) { Sum(state, 5050); }
BENCHMARK(BM_CheckHolds)->Iterations(1);

void BM_CheckFails(benchmark::State& state) { Sum(state, 5051); }
BENCHMARK(BM_CheckFails)->Iterations(1);

}  // namespace
