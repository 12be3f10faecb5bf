// Conversion cost at the edges: every text shown, stored in SQLite or written
// as XML passes through here. Each conversion runs in turns with iconv(3)
// doing the same work (InTurns.h): one call over the whole text into a new
// string sized as a plain caller would size it, so the two rates compare
// within a run. Both results are checked against each other. A turn
// converts the text as often as it takes to make about 100 KB, so the
// clock's own cost stays out of the short texts' figures.
#include "platform/codec/codec.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "InTurns.h"

namespace {

std::string Repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

const std::string kChinese = "增值税纳税申报表（一般纳税人适用）";

std::string ChineseText(benchmark::State& state) { return Repeat(kChinese, static_cast<int>(state.range(0))); }

// iconv as a caller that wants a string back uses it: room for `ratio`
// times the input, more when that was not enough, cut to the length made.
class TIconv {
 public:
  TIconv(const char* to, const char* from, double ratio) : cd_(iconv_open(to, from)), ratio_(ratio) {}
  ~TIconv() { iconv_close(cd_); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  std::string operator()(const std::string& text) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(static_cast<size_t>(double(text.size()) * ratio_) + 16, '\0');
    char* src = const_cast<char*>(text.data());
    size_t srcLeft = text.size();
    size_t used = 0;
    while (srcLeft > 0) {
      char* dst = out.data() + used;
      size_t dstLeft = out.size() - used;
      const size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (rc != static_cast<size_t>(-1)) break;
      if (errno != E2BIG) return "(refused)";
      out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
  double ratio_;
};

template <class Convert>
void RunBeside(benchmark::State& state, const std::string& text, Convert convert, const TIconv& peer) {
  const int times = std::max<int>(1, static_cast<int>(100000 / text.size()));
  std::string got, want;
  auto engine = [&] {
    for (int k = 0; k < times; ++k) {
      got = convert(text);
      benchmark::DoNotOptimize(got.data());
    }
  };
  auto iconvTurn = [&] {
    for (int k = 0; k < times; ++k) {
      want = peer(text);
      benchmark::DoNotOptimize(want.data());
    }
  };
  const int64_t bytes = static_cast<int64_t>(times) * static_cast<int64_t>(text.size());
  const bench_turns::TTurns t = bench_turns::InTurns(state, bytes, engine, iconvTurn);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["iconv_MB/s"] = double(state.iterations()) * double(bytes) / t.PeerSeconds / 1e6;
  if (got != want) state.SkipWithError("the conversion differs from iconv's");
}

void BM_GbkToUtf8_Ascii(benchmark::State& state) {
  static const TIconv peer("UTF-8", "GBK", 1.5);
  RunBeside(state, Repeat("A1=B2+C3*0.17;", static_cast<int>(state.range(0))),
            [](const std::string& t) { return platform::GbkToUtf8(t); }, peer);
}
BENCHMARK(BM_GbkToUtf8_Ascii)->Arg(1)->Arg(1000)->UseManualTime()->Apply(bench_turns::Spread);

// Every character two bytes in and three out; the text begins with one.
void BM_GbkToUtf8_Chinese(benchmark::State& state) {
  static const TIconv peer("UTF-8", "GBK", 1.5);
  RunBeside(state, ChineseText(state), [](const std::string& t) { return platform::GbkToUtf8(t); }, peer);
}
BENCHMARK(BM_GbkToUtf8_Chinese)->Arg(1)->Arg(1000)->Arg(100000)->UseManualTime()->Apply(bench_turns::Spread);

void BM_Utf8ToGbk_Chinese(benchmark::State& state) {
  static const TIconv peer("GBK", "UTF-8", 1.0);
  RunBeside(state, platform::GbkToUtf8(ChineseText(state)), [](const std::string& t) { return platform::Utf8ToGbk(t); },
            peer);
}
BENCHMARK(BM_Utf8ToGbk_Chinese)->Arg(1)->Arg(1000)->Arg(100000)->UseManualTime()->Apply(bench_turns::Spread);

}  // namespace
