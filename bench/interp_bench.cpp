// The script interpreter against Lua 5.4 on the same small programs
// (bench/scripts/*.pas and bench/lua/*.lua). Lua runs as a child process;
// its start-up time (an empty chunk) is taken off. Both sides count their
// fastest run, so a busy machine skews them alike. The counter "ratio" is the
// interpreter's time over Lua's; the aim is at most 3. Run it from the build
// directory: the programs are found next to this source.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "folium/script/interp/interp.h"

namespace fs = std::filesystem;
using namespace folium::script::interp;

namespace {

const fs::path kDir = LEVYRA_BENCH_DIR;
constexpr const char* kLua = "/usr/bin/lua5.4";

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Seconds of the fastest of a few runs; the program's output in out.
double TimeLua(const std::string& args, std::string& out) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    FILE* p = ::popen((std::string(kLua) + " " + args + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    if (::pclose(p) != 0) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    out = text;
  }
  return best;
}

void BM_VsLua(benchmark::State& state, const char* name) {
  fs::path script = kDir / "scripts" / (std::string(name) + ".pas");
  if (!fs::exists(script)) {
    state.SkipWithError(("no " + script.string()).c_str());
    return;
  }
  auto compiled = Compile(ReadFile(script), name);
  if (!compiled.ok) {
    state.SkipWithError("the script does not compile");
    return;
  }
  std::string out;
  compiled.program->SetOutput([&](std::string_view s) { out += s; });
  double best = 1e9;
  for (auto _ : state) {
    out.clear();
    auto t0 = std::chrono::steady_clock::now();
    compiled.program->RunMain();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  if (!fs::exists(kLua)) return;  // no Lua: the interpreter's time alone
  std::string luaOut, empty;
  double lua = TimeLua((kDir / "lua" / (std::string(name) + ".lua")).string(), luaOut);
  double start = TimeLua("-e ''", empty);
  if (lua < 0 || start < 0) {
    state.SkipWithError("lua5.4 failed");
    return;
  }
  if (luaOut != out) state.SkipWithError(("different output: lua " + luaOut + " interpreter " + out).c_str());
  double luaRun = std::max(lua - start, 1e-6);
  double ours = best;
  state.counters["interp_ms"] = ours * 1000;
  state.counters["lua_ms"] = luaRun * 1000;
  state.counters["ratio"] = ours / luaRun;
}

BENCHMARK_CAPTURE(BM_VsLua, integer_loop, "loop")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, fib27, "fib")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, strings, "strings")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, records_arrays, "records")->Unit(benchmark::kMillisecond);

}  // namespace
