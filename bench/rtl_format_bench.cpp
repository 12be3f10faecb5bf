// Number texts are made for every cell a report shows, prints or exports.
#include "rtl/SysUtils.h"

#include <benchmark/benchmark.h>

namespace {

void BM_FloatToStr(benchmark::State& state) {
  long double v = 1234.5678L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rtl::FloatToStr(v));
    v += 0.01L;
  }
}
BENCHMARK(BM_FloatToStr);

void BM_FormatFloat_Amount(benchmark::State& state) {
  long double v = 1234567.891L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rtl::FormatFloat("#,##0.00", v));
    v += 0.01L;
  }
}
BENCHMARK(BM_FormatFloat_Amount);

void BM_Format_Mixed(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rtl::Format("%s:(%d) %.2f [%s]", "cell", ++i, 3.25, "A1"));
}
BENCHMARK(BM_Format_Mixed);

void BM_StrToFloat(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rtl::StrToFloat(" 1234567.891 "));
}
BENCHMARK(BM_StrToFloat);

void BM_StrToInt(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rtl::StrToInt("-2147483648"));
}
BENCHMARK(BM_StrToInt);

}  // namespace
