#pragma once
// The engine and a peer doing the same work, timed in turns within one
// benchmark (each first every other time), so a machine that is busier at
// one moment than another weighs on both alike. The iteration time is the
// engine's real time (register with ->UseManualTime()); "peer_ns" is the
// peer's time per item, "ratio" the engine's time over the peer's (sums),
// "ratio_best" the same of the fastest turns.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

namespace bench_turns {

struct TTurns {
  double EngineSeconds = 0, PeerSeconds = 0;
  double EngineBest = std::numeric_limits<double>::max(), PeerBest = EngineBest;
};

// `untimed` runs after each of the two, outside the time (what one left
// that the next must not find, say).
template <class Engine, class Peer, class Untimed>
TTurns InTurns(benchmark::State& state, int64_t items, Engine engine, Peer peer, Untimed untimed) {
  using Clock = std::chrono::steady_clock;
  auto timed = [&untimed](auto& f) {
    const auto start = Clock::now();
    f();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    untimed();
    return seconds;
  };
  TTurns t;
  bool peerFirst = false;
  for (auto _ : state) {
    double p = peerFirst ? timed(peer) : 0;
    const double e = timed(engine);
    if (!peerFirst) p = timed(peer);
    peerFirst = !peerFirst;
    state.SetIterationTime(e);
    t.EngineSeconds += e;
    t.PeerSeconds += p;
    t.EngineBest = std::min(t.EngineBest, e);
    t.PeerBest = std::min(t.PeerBest, p);
  }
  const double n = double(state.iterations()) * double(items);
  state.counters["peer_ns"] = t.PeerSeconds * 1e9 / n;
  state.counters["ratio"] = t.EngineSeconds / t.PeerSeconds;
  state.counters["ratio_best"] = t.EngineBest / t.PeerBest;
  return t;
}

template <class Engine, class Peer>
TTurns InTurns(benchmark::State& state, int64_t items, Engine engine, Peer peer) {
  return InTurns(state, items, engine, peer, [] {});
}

// The least and the greatest of each figure over the repetitions, beside
// their median: how far one run strays from another (->Apply(Spread)).
inline void Spread(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

}  // namespace bench_turns
