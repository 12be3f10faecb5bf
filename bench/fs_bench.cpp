// What walking folders by descriptor costs the copies, deletes and
// whole-file writes of the program. Each runs in turns (InTurns.h) with a
// plain counterpart doing the same work by path, which checks no link on
// its way: std::filesystem's recursive copy and removal for a folder tree,
// and a write to a temporary name, synced and renamed over the file, the
// folder synced then, for a whole-file write. The results are compared byte
// for byte.
#include "platform/fs/tree.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "InTurns.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// `folders` folders of `files` files of 2 KB each, two levels deep.
void MakeTree(const fs::path& root, int folders, int files) {
  for (int f = 0; f < folders; ++f) {
    const fs::path folder = root / ("folder" + std::to_string(f)) / "sub";
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i)
      levyra_test::WriteBytes(folder / ("file" + std::to_string(i) + ".dbf"), std::string(2048, char('a' + i % 26)));
  }
}

void BM_CopyTree(benchmark::State& state) {
  const levyra_test::TempDir tmp;
  const fs::path from = tmp.path() / "from", ours = tmp.path() / "ours", plain = tmp.path() / "plain";
  const int folders = static_cast<int>(state.range(0)), files = 20;
  MakeTree(from, folders, files);
  bool copied = true;
  auto engine = [&] {
    fs::remove_all(ours);
    const platform::TreeResult r = platform::CopyTree(from, ours, true);
    copied = copied && r && r.failures == 0;
  };
  auto peer = [&] {
    fs::remove_all(plain);
    fs::copy(from, plain, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  };
  bench_turns::InTurns(state, int64_t{folders} * files, engine, peer);
  state.SetItemsProcessed(state.iterations() * folders * files);
  if (!copied || levyra_test::Snapshot(ours) != levyra_test::Snapshot(from) ||
      levyra_test::Snapshot(plain) != levyra_test::Snapshot(from))
    state.SkipWithError("a copy differs from its source");
}
BENCHMARK(BM_CopyTree)->Arg(1)->Arg(20)->UseManualTime()->Apply(bench_turns::Spread);

void BM_DeleteTree(benchmark::State& state) {
  const levyra_test::TempDir tmp;
  const fs::path from = tmp.path() / "from", ours = tmp.path() / "ours", plain = tmp.path() / "plain";
  const int folders = static_cast<int>(state.range(0)), files = 20;
  MakeTree(from, folders, files);
  bool deleted = true;
  auto engine = [&] { deleted = deleted && platform::DeleteTree(ours); };
  auto peer = [&] { fs::remove_all(plain); };
  // each turn deletes a tree of its own, made again untimed
  auto remake = [&] {
    for (const fs::path& p : {ours, plain})
      if (!fs::exists(p)) fs::copy(from, p, fs::copy_options::recursive);
  };
  remake();
  bench_turns::InTurns(state, int64_t{folders} * files, engine, peer, remake);
  state.SetItemsProcessed(state.iterations() * folders * files);
  if (!deleted) state.SkipWithError("a delete failed");
}
BENCHMARK(BM_DeleteTree)->Arg(1)->Arg(20)->UseManualTime()->Apply(bench_turns::Spread);

void BM_WriteFileAtomic(benchmark::State& state) {
  const levyra_test::TempDir tmp;
  // a few folders deep, as a taxpayer's files are
  const fs::path folder = tmp.path() / "TaxReport" / "110101000000001" / "state" / "CONFIG";
  fs::create_directories(folder);
  const std::string bytes(static_cast<size_t>(state.range(0)), 'x');
  bool written = true;
  auto engine = [&] { written = written && !platform::WriteFileAtomic(folder / "ours.ini", bytes); };
  auto peer = [&] {
    const int fd = ::open((folder / ".plain.tmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    written = written && fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    fs::rename(folder / ".plain.tmp", folder / "plain.ini");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
  };
  bench_turns::InTurns(state, 1, engine, peer);
  if (!written || levyra_test::ReadBytes(folder / "ours.ini") != bytes ||
      levyra_test::ReadBytes(folder / "plain.ini") != bytes)
    state.SkipWithError("a write differs from its bytes");
}
BENCHMARK(BM_WriteFileAtomic)->Arg(100)->Arg(100000)->UseManualTime()->Apply(bench_turns::Spread);

}  // namespace
