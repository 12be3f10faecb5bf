// What listing a backup folder costs when newer than its genuine backup lie
// damaged archives whose directories of names in the old DOS code page take
// about 127 MiB each once read: with one budget for the whole listing, a
// folder of sixty such archives should cost about what a folder of one
// does. Each listing must still propose the genuine backup. A listing waits
// on the disk, so the time is the wall clock's.
#include "tax/ui/U_SysForm.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/StoredZip.h"
#include "support/TempDir.h"
#include "platform/fs/path.h"
#include "platform/zip/archive.h"

namespace {

namespace fs = std::filesystem;

void BM_ListBackupFolder(benchmark::State& state) {
  const levyra_test::TempDir tmp;
  const fs::path folder = tmp.path() / "Backup";
  fs::create_directories(folder);
  const std::vector<std::pair<std::string, std::string>> genuine = {{"system/DB/Tax.db", "db"}};
  const std::string older = "Backup2014_03_02_08_00_00_1_00.zip";
  levyra_test::WriteStoredZip((folder / older).string(), genuine);
  // 810 names of 65,535 bytes: about 127 MiB once read
  const fs::path damaged = tmp.path() / "damaged.zip";
  levyra_test::WriteStoredZipWithNames(damaged, genuine, 810,
                                       [](uint64_t i) { return levyra_test::HighBytesName(i, 65535); });
  if (!levyra_test::DeclareOneEntryMore(damaged)) state.SkipWithError("no damaged archive");
  for (int64_t i = 0; i < state.range(0); ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Backup2099_%05d.zip", static_cast<int>(i));
    fs::create_hard_link(damaged, folder / name);
  }
  const std::string stored = platform::FromNativePath(folder);
  std::string latest;
  for (auto _ : state) {
    platform::ZipBudget budget;
    latest = tax::ListBackups(stored, budget).Latest;
  }
  state.counters["archives"] = static_cast<double>(state.range(0));
  if (latest != older) state.SkipWithError("the genuine backup was not proposed");
}
BENCHMARK(BM_ListBackupFolder)->Arg(1)->Arg(16)->Arg(60)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
