// Conversion cost at the edges: every text shown, stored in SQLite or written
// as XML passes through here.
#include "platform/codec/codec.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string Repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

void BM_GbkToUtf8_Ascii(benchmark::State& state) {
  const std::string text = Repeat("A1=B2+C3*0.17;", static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::GbkToUtf8(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_GbkToUtf8_Ascii)->Arg(1)->Arg(1000);

void BM_GbkToUtf8_Chinese(benchmark::State& state) {
  const std::string text = Repeat("增值税纳税申报表（一般纳税人适用）", static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::GbkToUtf8(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_GbkToUtf8_Chinese)->Arg(1)->Arg(1000);

void BM_Utf8ToGbk_Chinese(benchmark::State& state) {
  const std::string text =
      platform::GbkToUtf8(Repeat("增值税纳税申报表（一般纳税人适用）", static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(platform::Utf8ToGbk(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Utf8ToGbk_Chinese)->Arg(1)->Arg(1000);

}  // namespace
