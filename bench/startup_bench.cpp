// Tax's start as a user meets it: the program beside this benchmark started
// as a process of its own (offscreen) and timed from before the process is
// made to the end of its main window's first paint, with the stages it
// reports (LEVYRA_START_TIMES): to main (the process made, libraries loaded),
// Qt's set-up, the data root's check, the login (as the administrator with
// the empty password, through the login's own check), the start-up on the
// taxpayer in use (its database, task, settings, pool, Vennex), the main
// window made and shown, its first paint. Each data root is started once
// before it is timed (a warm start: files cached, the first use's help
// already seen).
//
// Beside it, the global object's rebuild in this process, as a work-folder
// or taxpayer switch runs it.
//
// Two data roots made from the shipped template with the sample task: one
// taxpayer without reports, and 20 taxpayers of which the one in use holds
// two years of monthly periods.
//
// Everything runs with a home, data roots, settings, caches and runtime
// folder of the benchmark's own; the user's home is listed before and after,
// and a file that appeared there fails the run.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "BenchRun.h"
#include "platform/codec/codec.h"
#include "platform/fs/folders.h"
#include "platform/fs/tree.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PyrManager.h"
#include "tax/core/U_RIPool.h"
#include "tax/core/U_User.h"
#include "tax/special/TaxParts.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kSource = fs::path(LEVYRA_BENCH_DIR).parent_path() / "data";
constexpr const char* kUsed = "110101000000011";

[[noreturn]] void Fail(const std::string& step) {
  std::fprintf(stderr, "startup_bench: %s failed\n", step.c_str());
  std::abort();
}

// The benchmark's own folder, holding its home and everything else it makes.
const fs::path& Own() {
  static const fs::path folder = [] {
    std::string name = (fs::temp_directory_path() / "levyra-startup-XXXXXX").string();
    if (!::mkdtemp(name.data())) Fail("making its own folder");
    return fs::path(name);
  }();
  return folder;
}

// Points every folder a start-up may write to into Own().
void MoveHome() {
  const fs::path own = Own();
  for (const char* sub : {"home", "config", "cache", "data", "tmp", "run"}) fs::create_directories(own / sub);
  fs::permissions(own / "run", fs::perms::owner_all);
  const std::pair<const char*, fs::path> settings[] = {
      {"HOME", own / "home"},         {"XDG_CONFIG_HOME", own / "config"}, {"XDG_CACHE_HOME", own / "cache"},
      {"XDG_DATA_HOME", own / "data"}, {"XDG_RUNTIME_DIR", own / "run"},    {"TMPDIR", own / "tmp"},
      {"LEVYRA_CONFIG", own / "config" / "levyra"}};
  for (const auto& [name, folder] : settings) ::setenv(name, folder.c_str(), 1);
  ::unsetenv("LEVYRA_DATA");
  ::unsetenv("LEVYRA_START_TIMES");
}

// The entries of the user's home where programs keep their files: its first
// level, two levels of .cache, .config and .local, and whatever lies under
// the folders the program would use by default.
std::set<std::string> HomeListing(const fs::path& home) {
  std::set<std::string> entries;
  const auto list = [&](const fs::path& folder, int depth) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      entries.insert(it->path().string());
      if (it.depth() + 1 >= depth) it.disable_recursion_pending();
    }
  };
  list(home, 1);
  for (const char* folder : {".cache", ".config", ".local", ".local/share", ".local/state"}) list(home / folder, 2);
  for (const char* folder : {".local/share/TaxReport", ".config/levyra", ".cache/levyra"}) list(home / folder, 64);
  return entries;
}

// A data root with `taxpayers` taxpayers ("1101010000000nn"), the first one
// in use with `months` monthly periods of the sample's two reports.
class TRoot {
 public:
  TRoot(const std::string& name, int taxpayers, int months) : FRoot(Own() / "roots" / name / "TaxReport") {
    if (!tax::EnsureDataRoot(kSource / "base", FRoot) ||
        !platform::CopyTree(kSource / "sample", FRoot / "base" / "state" / "Task.ZUBO", false))
      Fail("making the data root");
    Start([taxpayers](tax::T_Global& g, std::string& dir) {
      if (!g.FUser->Login("admin", "")) return false;
      tax::TPyrManager& list = *g.PyrManager();
      for (int i = taxpayers; i >= 1; --i) list.Add("1101010000000" + std::to_string(10 + i), "");
      tax::TPyrInfo* first = list.Find(kUsed);
      list.SetUsed(first);
      dir = first->FPath;
      return true;
    });
    for (int m = 0; m < months; ++m) {
      const int year = 2024 + m / 12, month = m % 12 + 1;
      const std::string period = std::to_string(year * 100 + month);
      if (!tax::G_PoolManager->CreateReports(period, 1, nullptr, {"ZZSXGM", "QJFYMXB"})) Fail(period);
    }
    Stop();
  }

  const fs::path& Path() const { return FRoot; }

  // The global object started in this process, by default as the
  // administrator on the taxpayer in use.
  void Start(std::function<bool(tax::T_Global&, std::string&)> login = LoginToUsed) {
    ::setenv("LEVYRA_DATA", FRoot.c_str(), 1);
    tax::StartupHooks().Login = std::move(login);
    tax::G_Reloading = false;
    if (!tax::StartGlobal()) Fail("the start-up on " + FRoot.string());
  }
  static void Stop() {
    tax::FreeGlobal();
    tax::FreeCurUser();
    tax::StartupHooks().Login = {};
  }

  // Made once a run, for every benchmark and repetition on it.
  static TRoot& Get(const std::string& name, int taxpayers, int months) {
    static std::map<std::string, std::unique_ptr<TRoot>> roots;
    std::unique_ptr<TRoot>& root = roots[name];
    if (!root) root = std::make_unique<TRoot>(name, taxpayers, months);
    return *root;
  }

 private:
  static bool LoginToUsed(tax::T_Global& g, std::string& dir) {
    tax::TPyrInfo* used = g.PyrManager()->Find(kUsed);
    if (!used || !g.FUser->Login("admin", "")) return false;
    g.PyrManager()->SetUsed(used);
    dir = used->FPath;
    return true;
  }

  fs::path FRoot;
};

// --- the program started as a process ------------------------------------------

const char* const kStages[] = {"main", "qt", "data_root", "login", "startup", "shown", "painted"};
constexpr int kStageCount = static_cast<int>(std::size(kStages));

struct TStart {
  std::string error;                     // empty when the start went through to the first paint
  Clock::time_point stages[kStageCount]; // kStages' ends
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Tax started on the root, from before its process is made to its end; its
// output goes to a file beside the times it writes.
TStart StartTax(const fs::path& root, Clock::time_point& spawned) {
  static const std::string program = (platform::ProgramFolder() / "tax").string();
  const fs::path times = Own() / "times", output = Own() / "output";
  std::error_code ec;
  fs::remove(times, ec);
  ::setenv("LEVYRA_DATA", root.c_str(), 1);
  ::setenv("LEVYRA_START_TIMES", times.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  spawned = Clock::now();
  const int spawnError = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::unsetenv("LEVYRA_START_TIMES");
  TStart start;
  if (spawnError != 0) {
    start.error = "cannot start " + program;
    return start;
  }
  // bounded: a start that waits for a person is killed
  const Clock::time_point limit = Clock::now() + std::chrono::minutes(2);
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    start.error = "tax did not end within two minutes";
  } else if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    start.error = "tax ended with status ";
    start.error += std::to_string(status);
  }
  std::ifstream in(times);
  std::string stage;
  int64_t ns = 0;
  int count = 0;
  Clock::time_point last = spawned;
  while (start.error.empty() && in >> stage >> ns) {
    const Clock::time_point at{std::chrono::nanoseconds(ns)};
    if (count >= kStageCount || stage != kStages[count] || at < last)
      start.error = stage + ": out of order";
    else
      start.stages[count++] = last = at;
  }
  if (start.error.empty() && count != kStageCount) start.error = "tax reported no first paint";
  if (!start.error.empty()) start.error += '\n' + ReadText(output);
  return start;
}

void RunToFirstPaint(benchmark::State& state, const TRoot& root) {
  Clock::time_point spawned;
  if (const TStart warm = StartTax(root.Path(), spawned); !warm.error.empty()) {
    state.SkipWithError(warm.error.c_str());
    return;
  }
  double sums[kStageCount] = {};
  for (auto _ : state) {
    const TStart start = StartTax(root.Path(), spawned);
    if (!start.error.empty()) {
      state.SkipWithError(start.error.c_str());
      break;
    }
    Clock::time_point before = spawned;
    for (int i = 0; i < kStageCount; ++i) {
      sums[i] += std::chrono::duration<double, std::milli>(start.stages[i] - before).count();
      before = start.stages[i];
    }
    state.SetIterationTime(std::chrono::duration<double>(start.stages[kStageCount - 1] - spawned).count());
  }
  // each stage from the end of the one before, the first from before the
  // process was made; numbered, so that they print in their order
  for (int i = 0; i < kStageCount; ++i)
    state.counters[std::to_string(i + 1) + "_" + kStages[i] + "_ms"] =
        benchmark::Counter(sums[i], benchmark::Counter::kAvgIterations);
}

void BM_TaxToFirstPaintOneTaxpayer(benchmark::State& state) {
  RunToFirstPaint(state, TRoot::Get("one", 1, 0));
}
BENCHMARK(BM_TaxToFirstPaintOneTaxpayer)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TaxToFirstPaint20Taxpayers24Months(benchmark::State& state) {
  RunToFirstPaint(state, TRoot::Get("twenty", 20, 24));
}
BENCHMARK(BM_TaxToFirstPaint20Taxpayers24Months)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- the global object's rebuild in this process --------------------------------

void RunRebuild(benchmark::State& state, TRoot& root) {
  root.Start();
  for (auto _ : state) {
    if (!tax::RebuildGlobal() || !tax::G_Global || tax::G_Global->FTaxpayerDir.empty()) {
      state.SkipWithError("the rebuild failed");
      break;
    }
  }
  TRoot::Stop();
}

void BM_GlobalRebuildOneTaxpayer(benchmark::State& state) { RunRebuild(state, TRoot::Get("one", 1, 0)); }
BENCHMARK(BM_GlobalRebuildOneTaxpayer)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GlobalRebuild20Taxpayers24Months(benchmark::State& state) {
  RunRebuild(state, TRoot::Get("twenty", 20, 24));
}
BENCHMARK(BM_GlobalRebuild20Taxpayers24Months)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const fs::path home = platform::HomeFolder();
  const std::set<std::string> before = HomeListing(home);
  MoveHome();
  int result = 0;
  {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    tax::InstallTaxParts();
    tax::StartupHooks().VennexDir = LEVYRA_VENNEX_DIR;
    tax::StartupHooks().ShowError = [](const std::string& text) {
      std::fprintf(stderr, "%s\n", platform::GbkToUtf8(text).c_str());
    };
    result = levyra_bench::RunBenchmarks(&argc, argv);
  }
  std::error_code ec;
  fs::remove_all(Own(), ec);
  for (const std::string& entry : HomeListing(home))
    if (!before.count(entry)) {
      std::fprintf(stderr, "startup_bench: %s appeared in the user's home\n", entry.c_str());
      result = 1;
    }
  return result;
}
