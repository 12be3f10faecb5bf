// Number texts are made for every cell a report shows, prints or exports,
// and read back from every cell typed or imported. Each benchmark goes
// round a few values of the kinds reports hold and checks every text it
// made or number it read.
#include "rtl/SysUtils.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// Cycles through the cases, one conversion per iteration; after the last case the index wraps to
// 0, so with six cases iteration 6 checks the first again. The result is compared with ==, so the
// expected side only needs to compare with what make returns, such as a C string against a made
// text.
template <class Case, size_t N, class Make, class Expected>
void RoundCases(benchmark::State& state, const Case (&cases)[N], Make make, Expected expected) {
  size_t i = 0;
  for (auto _ : state) {
    const auto got = make(cases[i]);
    // The first wrong result ends the loop; the items processed still count the iterations run
    // before it.
    if (!(got == expected(cases[i]))) {
      state.SkipWithError("a wrong result");
      break;
    }
    benchmark::DoNotOptimize(got);
    if (++i == N) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

struct TFloatText {
  long double value;
  const char* text;
};

void BM_FloatToStr(benchmark::State& state) {
  // The expected texts fix how many digits the conversion keeps and when it turns to the exponent
  // form: 1.5e20 must give "1.5E20".
  static const TFloatText cases[] = {{1234.5678L, "1234.5678"},       {-1.5L, "-1.5"},
                                     {1.0L / 3.0L, "0.333333333333333"}, {100.0L, "100"},
                                     {1.5e20L, "1.5E20"},             {0.0001234L, "0.0001234"}};
  RoundCases(state, cases, [](const TFloatText& c) { return rtl::FloatToStr(c.value); },
             [](const TFloatText& c) { return c.text; });
}
BENCHMARK(BM_FloatToStr)->UseRealTime();

void BM_FormatFloat_Amount(benchmark::State& state) {
  // 999.999 rounds to two decimals across a thousands step, giving "1,000.00"; zero still shows
  // "0.00" because of the 0 placeholders.
  static const TFloatText cases[] = {
      {1234567.891L, "1,234,567.89"}, {0.0L, "0.00"}, {-1234.5L, "-1,234.50"}, {999.999L, "1,000.00"}, {12.3L, "12.30"}};
  RoundCases(state, cases, [](const TFloatText& c) { return rtl::FormatFloat("#,##0.00", c.value); },
             [](const TFloatText& c) { return c.text; });
}
BENCHMARK(BM_FormatFloat_Amount)->UseRealTime();

void BM_Format_Mixed(benchmark::State& state) {
  struct TCase {
    int row;
    const char* text;
  };
  static const TCase cases[] = {{1, "cell:(1) 3.25 [A1]"}, {42, "cell:(42) 3.25 [A1]"}, {-7, "cell:(-7) 3.25 [A1]"}};
  // Only the row changes between cases; the other arguments are fixed.
  RoundCases(state, cases, [](const TCase& c) { return rtl::Format("%s:(%d) %.2f [%s]", "cell", c.row, 3.25, "A1"); },
             [](const TCase& c) { return c.text; });
}
BENCHMARK(BM_Format_Mixed)->UseRealTime();

void BM_StrToFloat(benchmark::State& state) {
  struct TCase {
    const char* text;
    long double value;
  };
  // Spaces around the text must be accepted, and values are compared exactly as long doubles.
  static const TCase cases[] = {{" 1234567.891 ", 1234567.891L}, {"-0.5", -0.5L}, {"17", 17.0L}, {"1E10", 1e10L}};
  RoundCases(state, cases, [](const TCase& c) { return rtl::StrToFloat(c.text); },
             [](const TCase& c) { return c.value; });
}
BENCHMARK(BM_StrToFloat)->UseRealTime();

void BM_StrToInt(benchmark::State& state) {
  struct TCase {
    const char* text;
    int32_t value;
  };
  // The lowest 32-bit value and a text with a leading space are among the cases read back.
  static const TCase cases[] = {{"-2147483648", INT32_MIN}, {"0", 0}, {"123456", 123456}, {" 42", 42}};
  RoundCases(state, cases, [](const TCase& c) { return rtl::StrToInt(c.text); },
             [](const TCase& c) { return c.value; });
}
BENCHMARK(BM_StrToInt)->UseRealTime();

}  // namespace
