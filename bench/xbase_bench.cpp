// The xBase engine on a report-sized table: append, seek by a unit's
// 27-byte key, iterate in tag order, open a 100,000-record table with its
// index. Each beside a peer that cannot be beaten by much, timed in turns
// within the same run (InTurns.h): the seek and a read of the found
// record's field beside a binary search over the same sorted keys that
// copies the record from memory and reads the field from the copy, the
// walk beside a walk over those keys reading the field from memory, the
// open beside a raw read of the same two files; and a change of records in
// place committed as a save commits it (the journal of the old bytes and
// the syncs). All in real time. What the appends and the changes wrote is
// read back from the file at the end.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "InTurns.h"
#include "folium/db/journal.h"
#include "folium/db/xbase.h"
#include "support/TempDir.h"

namespace {

using namespace folium::db;

constexpr int kRecords = 100000;

constexpr FIELD4INFO kFields[] = {
    {"BBQ", 'C', 8, 0, r4null},   {"USERID", 'C', 18, 0, r4null}, {"BTYPE", 'C', 1, 0, r4null},
    {"OPTION", 'C', 12, 0, r4null}, {"SHTAG", 'C', 1, 0, r4null}, {"BATCH", 'C', 8, 0, r4null},
    {"INDEX", 'C', 8, 0, r4null}, {"A1", 'B', 8, 2, r4null},      {"A2", 'B', 8, 2, r4null},
    {"A3", 'C', 40, 0, r4null},   {nullptr, 0, 0, 0, 0}};
constexpr TAG4INFO kTags[] = {{"MAININDEX", "BBQ+USERID+BTYPE", ".NOT. DELETED()", r4unique, 0},
                              {nullptr, nullptr, nullptr, 0, 0}};

std::string Key(int i) {
  char buf[40];
  // Spread over periods and units, appended out of key order.
  int unit = static_cast<int>((static_cast<long long>(i) * 7919) % kRecords);
  std::snprintf(buf, sizeof buf, "%-8s%-18s%s", i % 2 ? "20261201" : "20261101",
                ("9144" + std::to_string(1000000 + unit)).c_str(), "0");
  return buf;
}

void Fill(DATA4* d, int n) {
  for (int i = 0; i < n; ++i) {
    std::string k = Key(i);
    d4appendStart(d, 0);
    d4blank(d);
    f4assignN(d4field(d, "BBQ"), k.data(), 8);
    f4assignN(d4field(d, "USERID"), k.data() + 8, 18);
    f4assignN(d4field(d, "BTYPE"), k.data() + 26, 1);
    f4assignDouble(d4field(d, "A1"), i * 1.25);
    f4assign(d4field(d, "A3"), "项目");
    if (d4append(d) != 0) std::abort();
  }
}

// Empty when the table at p, opened afresh, holds n records in Fill's keys
// with A1 as a1Of(record index) gives it, and its tag lists each once in
// key order; else what is wrong.
template <class A1Of>
std::string ReadBack(const std::string& p, int n, A1Of a1Of) {
  CODE4* c4 = code4initP();
  DATA4* d = d4open(c4, p.c_str());
  std::string fault;
  if (!d || d4recCount(d) != n) fault = "records: " + std::to_string(d ? d4recCount(d) : -1);
  FIELD4* a1 = d ? d4field(d, "A1") : nullptr;
  auto key = [&] {
    std::string k;
    for (const char* name : {"BBQ", "USERID", "BTYPE"}) {
      FIELD4* f = d4field(d, name);
      k.append(f4str(f), f4len(f));
    }
    return k;
  };
  for (int i = 0; fault.empty() && i < n; ++i)
    if (d4go(d, i + 1) != 0 || key() != Key(i) || f4double(a1) != a1Of(i))
      fault = "record " + std::to_string(i + 1) + " reads " + key() + " " + std::to_string(f4double(a1));
  int listed = 0;
  std::string last;
  for (int rc = fault.empty() ? d4top(d) : -1; rc == 0 && fault.empty(); rc = d4skip(d, 1), ++listed) {
    const std::string k = key();
    if (k <= last) fault = "the tag lists " + k + " after " + last;
    last = k;
  }
  if (fault.empty() && listed != n) fault = "the tag lists " + std::to_string(listed) + " records";
  code4initUndo(c4);
  return fault;
}

const std::filesystem::path& Dir() {
  static levyra_test::TempDir dir;  // removed at exit
  return dir.path();
}

// The shared 100,000-record table, built once.
std::string BigTable() {
  static std::string path = [] {
    std::string p = (Dir() / "big.dbf").string();
    CODE4* c4 = code4initP();
    code4safety(c4, 0);
    DATA4* d = d4create(c4, p.c_str(), kFields, kTags);
    if (!d) std::abort();
    Fill(d, kRecords);
    code4initUndo(c4);
    return p;
  }();
  return path;
}

DATA4* OpenBig(CODE4* c4, benchmark::State& state) {
  DATA4* d = d4open(c4, BigTable().c_str());
  if (!d) state.SkipWithError("the table did not open");
  return d;
}

using bench_turns::InTurns;

// The big table read into memory by hand: its records, and its keys sorted
// with their record numbers.
struct TInMemory {
  static constexpr size_t kKey = 27;
  std::string file;
  size_t header = 0, recLen = 0, a1 = 0;
  std::string keys;           // kKey bytes each, in key order
  std::vector<uint32_t> recs;  // beside them
  const char* Record(uint32_t rec) const { return file.data() + header + size_t(rec - 1) * recLen; }
  const char* KeyAt(size_t i) const { return keys.data() + i * kKey; }
};

size_t ReadWhole(const std::filesystem::path& p, std::string& buf);

const TInMemory& InMemory() {
  static const TInMemory m = [] {
    TInMemory m;
    ReadWhole(BigTable(), m.file);
    auto u16 = [&](size_t at) { return size_t(uint8_t(m.file[at])) | size_t(uint8_t(m.file[at + 1])) << 8; };
    m.header = u16(8);
    m.recLen = u16(10);
    m.a1 = 1;  // after the deletion flag, the fields in order
    for (const FIELD4INFO* f = kFields; std::strcmp(f->name, "A1") != 0; ++f) m.a1 += f->len;
    std::vector<std::pair<std::string, uint32_t>> sorted;
    for (uint32_t rec = 1; rec <= uint32_t(kRecords); ++rec)
      sorted.emplace_back(std::string(m.Record(rec) + 1, TInMemory::kKey), rec);
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [key, rec] : sorted) {
      m.keys += key;
      m.recs.push_back(rec);
    }
    return m;
  }();
  return m;
}

void BM_Append(benchmark::State& state) {
  std::string p = (Dir() / "append.dbf").string();
  for (auto _ : state) {
    CODE4* c4 = code4initP();
    code4safety(c4, 0);
    DATA4* d = d4create(c4, p.c_str(), kFields, kTags);
    Fill(d, static_cast<int>(state.range(0)));
    state.PauseTiming();
    code4initUndo(c4);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  if (const std::string fault = ReadBack(p, static_cast<int>(state.range(0)), [](int i) { return i * 1.25; });
      !fault.empty())
    state.SkipWithError(fault.c_str());
}
BENCHMARK(BM_Append)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Every one of n records of a 10,000-record table changed in place (a
// deletion of a report's rows does this), then committed.
void BM_ChangeInPlaceAndCommit(benchmark::State& state) {
  const std::string p = (Dir() / "change.dbf").string();
  {
    CODE4* c4 = code4initP();
    code4safety(c4, 0);
    Fill(d4create(c4, p.c_str(), kFields, kTags), 10000);
    code4initUndo(c4);
  }
  CODE4* c4 = code4initP();
  DATA4* d = d4open(c4, p.c_str());
  FIELD4* a1 = d4field(d, "A1");
  double value = 0;
  for (auto _ : state) {
    value += 1;
    for (long rec = 1; rec <= state.range(0); ++rec) {
      d4go(d, rec);
      f4assignDouble(a1, value);
      if (d4flush(d) != 0) std::abort();
    }
    if (!CommitTableChanges()) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  code4initUndo(c4);
  const long changed = state.range(0);
  if (const std::string fault = ReadBack(p, 10000, [&](int i) { return i < changed ? value : i * 1.25; });
      !fault.empty())
    state.SkipWithError(fault.c_str());
}
BENCHMARK(BM_ChangeInPlaceAndCommit)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// A unit's row found by its key and one of its fields read: the engine
// seeks and reads the field; the peer searches, copies the record as a
// reader of the file would, and reads the field from the copy.
void BM_Seek27(benchmark::State& state) {
  CODE4* c4 = code4initP();
  DATA4* d = OpenBig(c4, state);
  FIELD4* a1 = d ? d4field(d, "A1") : nullptr;
  const TInMemory& m = InMemory();
  constexpr int kBatch = 4096;
  std::vector<std::string> keys;
  double expected = 0;  // record i + 1 holds Key(i) and A1 = i * 1.25
  std::mt19937 rng(42);
  for (int i = 0; i < kBatch; ++i) {
    const int at = static_cast<int>(rng() % kRecords);
    keys.push_back(Key(at));
    expected += at * 1.25;
  }
  int missed = 0;
  double engineSum = 0, peerSum = 0;
  std::vector<char> copy(m.recLen);
  auto engine = [&] {
    double sum = 0;
    for (const std::string& k : keys) {
      if (d4seekN(d, k.data(), 27) != r4success) ++missed;
      sum += f4double(a1);
    }
    engineSum = sum;
  };
  auto peer = [&] {
    double sum = 0;
    for (const std::string& k : keys) {
      size_t lo = 0, hi = m.recs.size();
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (std::memcmp(m.KeyAt(mid), k.data(), TInMemory::kKey) < 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      if (lo == m.recs.size() || std::memcmp(m.KeyAt(lo), k.data(), TInMemory::kKey) != 0) {
        ++missed;
        continue;
      }
      std::memcpy(copy.data(), m.Record(m.recs[lo]), copy.size());
      double v;
      std::memcpy(&v, copy.data() + m.a1, sizeof v);
      sum += v;
    }
    peerSum = sum;
  };
  if (a1) InTurns(state, kBatch, engine, peer);
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (missed) state.SkipWithError((std::to_string(missed) + " keys not found").c_str());
  if (engineSum != expected || peerSum != expected)
    state.SkipWithError(("wrong sums: " + std::to_string(engineSum) + " " + std::to_string(peerSum)).c_str());
  code4initUndo(c4);
}
BENCHMARK(BM_Seek27)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole table in tag order, reading a number field of each record.
void BM_IterateTag(benchmark::State& state) {
  CODE4* c4 = code4initP();
  DATA4* d = OpenBig(c4, state);
  FIELD4* a1 = d ? d4field(d, "A1") : nullptr;
  const TInMemory& m = InMemory();
  double engineSum = 0, peerSum = 0;
  auto engine = [&] {
    double sum = 0;
    for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) sum += f4double(a1);
    engineSum = sum;
  };
  auto peer = [&] {
    double sum = 0;
    for (uint32_t rec : m.recs) {
      double v = 0;
      std::memcpy(&v, m.Record(rec) + m.a1, sizeof v);
      sum += v;
    }
    peerSum = sum;
  };
  if (a1) InTurns(state, kRecords, engine, peer);
  state.SetItemsProcessed(state.iterations() * kRecords);
  // Every record's A1 is i * 1.25.
  const double expected = 1.25 * (double(kRecords) * (kRecords - 1) / 2);
  if (engineSum != expected || peerSum != expected)
    state.SkipWithError(("wrong sums: " + std::to_string(engineSum) + " " + std::to_string(peerSum)).c_str());
  code4initUndo(c4);
}
BENCHMARK(BM_IterateTag)->UseManualTime()->Unit(benchmark::kMillisecond);

size_t ReadWhole(const std::filesystem::path& p, std::string& buf) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  struct stat st{};
  ::fstat(fd, &st);
  buf.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < buf.size()) {
    ssize_t r = ::pread(fd, buf.data() + done, buf.size() - done, static_cast<off_t>(done));
    if (r <= 0) std::abort();
    done += static_cast<size_t>(r);
  }
  ::close(fd);
  return done;
}

void BM_Open100k(benchmark::State& state) {
  const std::filesystem::path p = BigTable();
  std::filesystem::path index = p;
  index.replace_extension(".lvx");
  {
    // The index is written at the last close; make sure it is there.
    CODE4* c4 = code4initP();
    OpenBig(c4, state);
    code4initUndo(c4);
  }
  long records = 0;
  auto engine = [&] {
    CODE4* c4 = code4initP();
    DATA4* d = d4open(c4, p.c_str());
    records = d ? d4recCount(d) : -1;
    code4initUndo(c4);
  };
  auto peer = [&] {
    std::string table, tags;
    benchmark::DoNotOptimize(ReadWhole(p, table) + ReadWhole(index, tags));
  };
  InTurns(state, 1, engine, peer);
  if (records != kRecords) state.SkipWithError(("records: " + std::to_string(records)).c_str());
}
BENCHMARK(BM_Open100k)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
