// Navigation, unique tags, memos, index rebuilds and damaged files.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <vector>

#include "folium/db/file_io.h"
#include "folium/db/journal.h"
#include "folium/db/xbase.h"
#include "platform/fs/path.h"
#include "platform/fs/temp.h"
#include "support/CrashPoints.h"
#include "support/DeadPid.h"
#include "xbase_test_util.h"

namespace folium::db::test {
namespace {

constexpr FIELD4INFO kFields[] = {
    {"KEY", 'C', 4, 0, r4null},  {"NAME", 'C', 6, 0, r4null}, {"AMT", 'B', 8, 2, r4null},
    {"NOTE", 'M', 4, 0, r4null}, {"BLOB", 'X', 4, 0, r4null}, {nullptr, 0, 0, 0, 0}};

constexpr TAG4INFO kTags[] = {{"K", "KEY+NAME", ".NOT. DELETED()", 0, 0},
                              {"UNAME", "NAME", ".NOT. DELETED()", r4unique, 0},
                              {nullptr, nullptr, nullptr, 0, 0}};

class NavigationTest : public XbaseTest {
 protected:
  // Records: 1 A/n1, 2 B/n2, 3 A/n3, 4 C/n4 (deleted), 5 B/n5, 6 A/n6 (deleted).
  DATA4* MakeTable() {
    DATA4* d = d4create(c4_, Path("nav.dbf").c_str(), kFields, kTags);
    EXPECT_NE(d, nullptr) << code4errorCode(c4_, 0);
    const char* rows[][2] = {{"A", "n1"}, {"B", "n2"}, {"A", "n3"}, {"C", "n4"}, {"B", "n5"}, {"A", "n6"}};
    for (auto& r : rows) {
      EXPECT_EQ(d4appendStart(d, 0), 0);
      d4blank(d);
      Set(d, "KEY", r[0]);
      Set(d, "NAME", r[1]);
      EXPECT_EQ(d4append(d), 0);
    }
    for (long rec : {4L, 6L}) {
      EXPECT_EQ(d4go(d, rec), 0);
      d4delete(d);
      EXPECT_EQ(d4flush(d), 0);
    }
    return d;
  }
};

enum class Op { Top, Bottom, Skip, Seek, SeekNext, Go, NoTag };
struct Step {
  Op op;
  long n;
  const char* key;
  int rc;
  long rec;  // expected record number; 7 = end of file
};

TEST_F(NavigationTest, CaseTable) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"seek first of duplicates, then seekNext through them and past",
       {{Op::Seek, 0, "A", 0, 1}, {Op::SeekNext, 0, "A", 0, 3}, {Op::SeekNext, 0, "A", r4after, 2}}},
      {"seekNext without a matching current record seeks", {{Op::Go, 5, "", 0, 5}, {Op::SeekNext, 0, "A", 0, 1}}},
      {"a miss stands on the next greater key", {{Op::Seek, 0, "AB", r4after, 2}}},
      {"a key only deleted records have is past the end", {{Op::Seek, 0, "C", r4eof, 7}}},
      {"a full-width key and the empty prefix", {{Op::Seek, 0, "B   n5", 0, 5}, {Op::Seek, 0, "", 0, 1}}},
      {"skip follows tag order and leaves out deleted records",
       {{Op::Top, 0, "", 0, 1}, {Op::Skip, 1, "", 0, 3}, {Op::Skip, 1, "", 0, 2}, {Op::Skip, 1, "", 0, 5},
        {Op::Skip, 1, "", r4eof, 7}, {Op::Skip, -1, "", 0, 5}}},
      {"backwards to the beginning",
       {{Op::Bottom, 0, "", 0, 5}, {Op::Skip, -1, "", 0, 2}, {Op::Skip, -3, "", r4bof, 1}}},
      {"go to a record, then skip in tag order",
       {{Op::Go, 3, "", 0, 3}, {Op::Skip, 1, "", 0, 2}, {Op::Go, 3, "", 0, 3}, {Op::Skip, -1, "", 0, 1}}},
      {"from a deleted record skipping continues where its key stands",
       {{Op::Go, 6, "", 0, 6}, {Op::Skip, 1, "", 0, 2}, {Op::Go, 6, "", 0, 6}, {Op::Skip, -1, "", 0, 3},
        {Op::Go, 4, "", 0, 4}, {Op::Skip, 1, "", r4eof, 7}}},
      {"record-number order keeps deleted records",
       {{Op::NoTag, 0, "", 0, 0}, {Op::Top, 0, "", 0, 1}, {Op::Skip, 3, "", 0, 4}, {Op::Skip, 3, "", r4eof, 7}}},
      {"a record number out of range", {{Op::Go, 9, "", r4entry, -1}}},
  };
  DATA4* d = MakeTable();
  ASSERT_NE(d, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d4tagSelect(d, d4tag(d, "K"));
    for (const Step& s : c.steps) {
      int rc = 0;
      switch (s.op) {
        case Op::Top: rc = d4top(d); break;
        case Op::Bottom: rc = d4bottom(d); break;
        case Op::Skip: rc = d4skip(d, s.n); break;
        case Op::Seek: rc = d4seek(d, s.key); break;
        case Op::SeekNext: rc = d4seekNext(d, s.key); break;
        case Op::Go: rc = d4go(d, s.n); break;
        case Op::NoTag: rc = d4tagSelect(d, nullptr); break;
      }
      SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(s.op) << " " << s.n << " '" << s.key << "'");
      EXPECT_EQ(rc, s.rc);
      if (s.rec > 0) {
        EXPECT_EQ(d4recNo(d), s.rec);
      }
      if (s.rec == 7) {
        EXPECT_TRUE(d4eof(d));
      }
      if (s.rc == r4bof) {
        EXPECT_TRUE(d4bof(d));
      }
    }
    code4errorCode(c4_, 0);
  }
}

TEST_F(NavigationTest, TwoHandlesSeeEachOthersWrites) {
  DATA4* a = MakeTable();
  ASSERT_NE(a, nullptr);
  DATA4* b = d4open(c4_, Path("nav").c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(d4seek(b, "A"), 0);  // b stands on record 1
  ASSERT_EQ(d4seek(a, "B   n5"), 0);
  Set(a, "KEY", "A");
  ASSERT_EQ(d4flush(a), 0);
  EXPECT_EQ(d4seek(b, "A   n5"), 0);
  EXPECT_EQ(d4recNo(b), 5);
  EXPECT_EQ(d4skip(b, 1), 0);  // A n5 is now between A n3 and B n2
  EXPECT_EQ(d4recNo(b), 2);
  ASSERT_EQ(d4appendStart(a, 0), 0);
  d4blank(a);
  Set(a, "KEY", "0");
  Set(a, "NAME", "new");
  ASSERT_EQ(d4append(a), 0);
  EXPECT_EQ(d4recCount(b), 7);
  EXPECT_EQ(d4top(b), 0);
  EXPECT_EQ(Str(b, "NAME"), "new   ");
}

// A handle reads its record where the table holds it until it changes the
// record: it sees another handle's write at once, keeps its own unwritten
// change, and reads safely while the table grows under it.
TEST_F(NavigationTest, AHandleReadsTheTablesRecordUntilItChangesIt) {
  DATA4* a = MakeTable();
  ASSERT_NE(a, nullptr);
  DATA4* b = d4open(c4_, Path("nav").c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(d4seek(a, "B   n2"), 0);
  ASSERT_EQ(d4seek(b, "B   n2"), 0);
  f4assignDouble(d4field(a, "AMT"), 12.5);
  EXPECT_EQ(f4double(d4field(b, "AMT")), 0.0) << "not written yet";
  ASSERT_EQ(d4flush(a), 0);
  EXPECT_EQ(f4double(d4field(b, "AMT")), 12.5);
  EXPECT_EQ(d4deleted(b), 0);

  Set(b, "NAME", "mine");  // b's own change, unwritten
  f4assignDouble(d4field(a, "AMT"), 7.25);
  ASSERT_EQ(d4flush(a), 0);
  EXPECT_EQ(Str(b, "NAME"), "mine  ");
  EXPECT_EQ(f4double(d4field(b, "AMT")), 12.5) << "b's copy was taken at its change";
  ASSERT_EQ(d4flush(b), 0);  // b's copy is written whole
  ASSERT_EQ(d4seek(a, "B   mine"), 0);
  EXPECT_EQ(d4recNo(a), 2);
  EXPECT_EQ(f4double(d4field(a, "AMT")), 12.5);

  // Many appends through a while b stands on record 3.
  ASSERT_EQ(d4go(b, 3), 0);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(d4appendStart(a, 0), 0);
    d4blank(a);
    Set(a, "KEY", "Z");
    Set(a, "NAME", "z" + std::to_string(i));
    ASSERT_EQ(d4append(a), 0);
  }
  EXPECT_EQ(Str(b, "NAME"), "n3    ");
  d4delete(b);
  EXPECT_EQ(d4deleted(b), 1);
  ASSERT_EQ(d4go(a, 3), 0);
  EXPECT_EQ(d4deleted(a), 0) << "the deletion is b's until written";
  ASSERT_EQ(d4flush(b), 0);
  EXPECT_EQ(d4deleted(a), 1);
}

TEST_F(NavigationTest, UniqueTagRefusesDuplicateAtTheCall) {
  DATA4* d = MakeTable();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d4appendStart(d, 0), 0);
  d4blank(d);
  Set(d, "KEY", "Z");
  Set(d, "NAME", "n2");
  EXPECT_EQ(d4append(d), r4unique);
  EXPECT_EQ(d4recCount(d), 6);
  // Reported at the append and nowhere later.
  EXPECT_EQ(code4errorCode(c4_, 0), 0);
  EXPECT_EQ(d4top(d), 0);
  EXPECT_EQ(code4errorCode(c4_, 0), 0);
  // A change to an existing record is refused the same way and not written.
  ASSERT_EQ(d4go(d, 1), 0);
  Set(d, "NAME", "n5");
  EXPECT_EQ(d4flush(d), r4unique);
  d4changed(d, 0);
  d4refreshRecord(d);
  EXPECT_EQ(Str(d, "NAME"), "n1    ");
  // A deleted record's key is free again: n4 and n6 are deleted.
  ASSERT_EQ(d4appendStart(d, 0), 0);
  d4blank(d);
  Set(d, "NAME", "n4");
  EXPECT_EQ(d4append(d), 0);
}

TEST_F(XbaseTest, MemoRoundTripOfBinaryContent) {
  std::string binary;
  for (int i = 0; i < 700; ++i) binary.push_back(static_cast<char>(i * 7));
  std::string longer = binary + binary + binary;
  {
    DATA4* d = d4create(c4_, Path("memo.dbf").c_str(), kFields, nullptr);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(d4appendStart(d, 0), 0);
      d4blank(d);
      f4memoAssignN(d4field(d, "BLOB"), binary.data(), static_cast<unsigned>(binary.size()));
      f4memoAssign(d4field(d, "NOTE"), "备注文本");
      ASSERT_EQ(d4append(d), 0);
    }
    // Growing the middle memo must leave its neighbours intact.
    ASSERT_EQ(d4go(d, 2), 0);
    f4memoAssignN(d4field(d, "BLOB"), longer.data(), static_cast<unsigned>(longer.size()));
    f4assignNull(d4field(d, "NOTE"));
    ASSERT_EQ(d4flush(d), 0);
    ASSERT_EQ(d4close(d), 0);
  }
  // The layout a raw reader of our files relies on: records start at
  // 32 * fields + 328 (header, descriptors with _NullFlags, terminator,
  // back-link area) and the memo block size sits big-endian at bytes 6-7.
  const std::string dbf = ReadFile(dir_ / "memo.dbf");
  const std::string fpt = ReadFile(dir_ / "memo.fpt");
  EXPECT_EQ(static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8, 32 * 5 + 328);
  EXPECT_EQ(static_cast<unsigned char>(fpt[6]) << 8 | static_cast<unsigned char>(fpt[7]), 64);
  DATA4* d = d4open(c4_, Path("MEMO.DBF").c_str());
  ASSERT_NE(d, nullptr);
  for (long rec = 1; rec <= 3; ++rec) {
    SCOPED_TRACE(rec);
    ASSERT_EQ(d4go(d, rec), 0);
    FIELD4* blob = d4field(d, "BLOB");
    EXPECT_EQ(f4type(blob), 'X');
    EXPECT_EQ(std::string(f4memoStr(blob), f4memoLen(blob)), rec == 2 ? longer : binary);
    FIELD4* note = d4field(d, "NOTE");
    EXPECT_EQ(f4null(note), rec == 2 ? 1 : 0);
    EXPECT_EQ(std::string(f4memoStr(note)), rec == 2 ? "" : "备注文本");
  }
  EXPECT_EQ(code4errorCode(c4_, 0), 0);
}

// A memo update cut off after any of its writes, as by a crash, leaves the
// old record with its old memo or the new record with its new memo.
TEST_F(XbaseTest, MemoUpdateCutOffAnywhereLeavesOldOrNewRecord) {
  constexpr FIELD4INFO kMemoFields[] = {
      {"NAME", 'C', 6, 0, r4null}, {"NOTE", 'M', 4, 0, r4null}, {nullptr, 0, 0, 0, 0}};
  using Row = std::pair<std::string, std::string>;
  const Row before{"old   ", "the old memo, longer than the new one"};
  const Row after{"new   ", "new memo"};  // fits where the old text stands
  {
    DATA4* d = d4create(c4_, Path("orig.dbf").c_str(), kMemoFields, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d4appendStart(d, 0), 0);
    d4blank(d);
    Set(d, "NAME", before.first);
    f4memoAssign(d4field(d, "NOTE"), before.second.c_str());
    ASSERT_EQ(d4append(d), 0);
    code4close(c4_);
  }
  auto read = [&] {
    DATA4* d = d4open(c4_, Path("cut.dbf").c_str());
    EXPECT_NE(d, nullptr);
    if (!d || d4go(d, 1) != 0) return Row{};
    Row row{Str(d, "NAME"), f4memoStr(d4field(d, "NOTE"))};
    code4close(c4_);
    return row;
  };
  for (int writes = 0; writes < 20; ++writes) {
    SCOPED_TRACE(writes);
    for (const char* ext : {".dbf", ".fpt"})
      std::filesystem::copy_file(dir_ / ("orig" + std::string(ext)), dir_ / ("cut" + std::string(ext)),
                                 std::filesystem::copy_options::overwrite_existing);
    DATA4* d = d4open(c4_, Path("cut.dbf").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d4go(d, 1), 0);
    Set(d, "NAME", after.first);
    f4memoAssign(d4field(d, "NOTE"), after.second.c_str());
    gWritesLeft = writes;
    d4flush(d);
    code4close(c4_);  // the process is dead: later writes fail too
    const bool cut = gWritesLeft == 0;
    gWritesLeft = -1;
    code4errorCode(c4_, 0);
    Row row = read();
    if (cut) {
      EXPECT_TRUE(row == before || row == after) << row.first << "/" << row.second;
    } else {
      EXPECT_EQ(row, after);
      return;
    }
  }
  ADD_FAILURE() << "the update never completed";
}

// Changes of two records and their memos, one of them appended, are
// committed together: killed anywhere, the next open plays the journal
// back and finds the table as before, or as committed, never between.
TEST_F(XbaseTest, ChangesAreFoundAsTheLastCommitLeftThem) {
  constexpr FIELD4INFO kMemoFields[] = {
      {"NAME", 'C', 6, 0, r4null}, {"NOTE", 'M', 4, 0, r4null}, {nullptr, 0, 0, 0, 0}};
  using Rows = std::vector<std::pair<std::string, std::string>>;
  const Rows before{{"one   ", "the first memo"}};
  const Rows after{{"uno   ", "changed"}, {"two   ", "a second record's memo"}};
  {
    DATA4* d = d4create(c4_, Path("t.dbf").c_str(), kMemoFields, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d4appendStart(d, 0), 0);
    d4blank(d);
    Set(d, "NAME", before[0].first);
    f4memoAssign(d4field(d, "NOTE"), before[0].second.c_str());
    ASSERT_EQ(d4append(d), 0);
    code4close(c4_);
  }
  const levyra_test::TempDir keep;
  const levyra_test::KeptFolder pristine(dir_, keep.path() / "orig");
  auto read = [&] {
    Rows rows;
    DATA4* d = d4open(c4_, Path("t.dbf").c_str());
    EXPECT_NE(d, nullptr);
    for (int rc = d ? d4top(d) : -1; rc == 0; rc = d4skip(d, 1))
      rows.emplace_back(Str(d, "NAME"), f4memoStr(d4field(d, "NOTE")));
    code4close(c4_);
    return rows;
  };
  auto attempt = [&] {
    DATA4* d = d4open(c4_, Path("t.dbf").c_str());
    if (d && d4go(d, 1) == 0) {
      Set(d, "NAME", after[0].first);
      f4memoAssign(d4field(d, "NOTE"), after[0].second.c_str());
      if (d4flush(d) == 0 && d4appendStart(d, 0) == 0) {
        d4blank(d);
        Set(d, "NAME", after[1].first);
        f4memoAssign(d4field(d, "NOTE"), after[1].second.c_str());
        if (d4append(d) == 0) CommitTableChanges();
      }
    }
    code4close(c4_);
  };
  const int64_t points = levyra_test::EveryCrashPoint([&] { pristine.Restore(); }, attempt, [&](int64_t, bool killed) {
    const Rows rows = read();
    EXPECT_TRUE(rows == before || rows == after) << rows.size();
    if (!killed) {
      EXPECT_EQ(rows, after);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / kJournalName));
  });
  EXPECT_GT(points, 5);
  std::cout << "journaled commit: " << points << " crash points\n";
}

// A table made anew and closed, killed at any change: the next open finds
// no table, or the new table whole with its memo file (its tags, defined
// after it, may be missing: the report tables define theirs again); the
// next creation of a missing one succeeds and leaves nothing beside it.
TEST_F(XbaseTest, ANewTableIsThereWholeOrNotAtAll) {
  auto attempt = [&] {
    d4create(c4_, Path("t.dbf").c_str(), kFields, kTags);
    code4close(c4_);
  };
  const int64_t points = levyra_test::EveryCrashPoint(
      [&] {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
      },
      attempt,
      [&](int64_t, bool killed) {
        if (!std::filesystem::exists(dir_ / "t.dbf")) {
          ASSERT_TRUE(killed);
          ASSERT_NE(d4create(c4_, Path("t.dbf").c_str(), kFields, kTags), nullptr);
          code4close(c4_);
        }
        DATA4* d = d4open(c4_, Path("t.dbf").c_str());
        ASSERT_NE(d, nullptr) << code4errorCode(c4_, 0);
        EXPECT_EQ(d4recCount(d), 0);
        if (!killed) {
          EXPECT_NE(d4tag(d, "UNAME"), nullptr);
        }
        code4close(c4_);
        for (const auto& e : std::filesystem::directory_iterator(dir_))
          EXPECT_TRUE(e.path().extension() == ".dbf" || e.path().extension() == ".fpt" ||
                      e.path().extension() == ".lvx")
              << e.path().filename();
      });
  EXPECT_GE(points, 4);
  std::cout << "table creation: " << points << " crash points\n";
}

// In a folder others can write, a second name of a file of the user's,
// put at any name a table's writing makes (its memo file, the file it is
// written under before its rename, its index's), leaves that file as it
// was, whatever the kernel's link protections. (One at the journal's name
// refuses the table: see shared_folder_test.cpp.)
TEST_F(XbaseTest, ATableInASharedFolderWritesIntoNoNamePutThere) {
  namespace fs = std::filesystem;
  const fs::path shared = dir_ / "shared", victim = dir_ / "victim.txt";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  WriteFile(victim, "the victim's own");
  const std::string pid = std::to_string(::getpid());
  for (const std::string& name : {std::string("t.fpt"), "t.dbf.new" + pid, "t.lvx.tmp" + pid})
    fs::create_hard_link(victim, shared / name);
  const std::string table = (shared / "t.dbf").string();
  DATA4* d = d4create(c4_, table.c_str(), kFields, kTags);
  ASSERT_NE(d, nullptr) << code4errorCode(c4_, 0);
  ASSERT_EQ(d4appendStart(d, 0), 0);
  d4blank(d);
  Set(d, "KEY", "A");
  f4memoAssign(d4field(d, "NOTE"), "note");
  ASSERT_EQ(d4append(d), 0);
  ASSERT_EQ(d4flush(d), 0);
  code4close(c4_);
  EXPECT_EQ(ReadFile(victim), "the victim's own");
  d = d4open(c4_, table.c_str());
  ASSERT_NE(d, nullptr) << code4errorCode(c4_, 0);
  ASSERT_EQ(d4go(d, 1), 0);
  EXPECT_EQ(Str(d, "KEY"), "A   ");
  EXPECT_EQ(std::string(f4memoStr(d4field(d, "NOTE"))), "note");
  code4close(c4_);
}

TEST_F(XbaseTest, OpeningClearsIndexTempFilesOfEndedProcesses) {
  ASSERT_NE(d4create(c4_, Path("t.dbf").c_str(), kFields, kTags), nullptr);
  code4close(c4_);
  const auto stale = dir_ / ("t.lvx.tmp" + std::to_string(levyra_test::DeadPid()));
  const auto live = dir_ / ("t.lvx.tmp" + std::to_string(::getppid()));
  WriteFile(stale, "half an index");
  WriteFile(live, "being written");
  ASSERT_NE(d4open(c4_, Path("t.dbf").c_str()), nullptr);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
}

TEST_F(XbaseTest, TableWithoutANameIsTemporary) {
  DATA4* d = d4create(c4_, "", kFields, nullptr);
  ASSERT_NE(d, nullptr);
  const std::filesystem::path file = platform::ToNativePath(d4fileName(d));
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::path own;
  ASSERT_FALSE(platform::OwnTempFolder(own));
  EXPECT_TRUE(std::filesystem::equivalent(file.parent_path(), own)) << "never in the shared temporary folder";
  ASSERT_EQ(d4appendStart(d, 0), 0);
  d4blank(d);
  f4memoAssign(d4field(d, "NOTE"), "临时");
  ASSERT_EQ(d4append(d), 0);
  EXPECT_EQ(d4recCount(d), 1);
  ASSERT_EQ(d4close(d), 0);
  std::filesystem::path memo = file;
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(memo.replace_extension(".fpt")));
  EXPECT_TRUE(std::filesystem::is_empty(own));
}

TEST_F(NavigationTest, IndexDeletedDamagedOrStaleIsRebuilt) {
  ASSERT_NE(MakeTable(), nullptr);
  code4close(c4_);
  const auto lvx = dir_ / "nav.lvx";
  ASSERT_TRUE(std::filesystem::exists(lvx));
  const std::string good = ReadFile(lvx);

  auto expectOrder = [&](const char* what, std::vector<long> order) {
    SCOPED_TRACE(what);
    DATA4* d = d4open(c4_, Path("nav.dbf").c_str());
    ASSERT_NE(d, nullptr);
    std::vector<long> seen;
    for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) seen.push_back(d4recNo(d));
    EXPECT_EQ(seen, order);
    EXPECT_EQ(d4seek(d, "B   n5"), 0);
    EXPECT_EQ(d4recNo(d), 5);
    code4close(c4_);
    EXPECT_TRUE(std::filesystem::exists(lvx));
  };
  std::filesystem::remove(lvx);
  expectOrder("deleted", {1, 3, 2, 5});
  std::string damaged = good;
  for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 8; ++i) damaged[i] = '\x5A';
  WriteFile(lvx, damaged);
  expectOrder("damaged", {1, 3, 2, 5});
  WriteFile(lvx, "CDX\0\0\0 not ours");
  expectOrder("foreign", {1, 3, 2, 5});
  // Another program changes record 1's key from A to D behind our back.
  WriteFile(lvx, good);
  std::string dbf = ReadFile(dir_ / "nav.dbf");
  size_t first = dbf.find("A   n1");
  ASSERT_NE(first, std::string::npos);
  dbf[first] = 'D';
  WriteFile(dir_ / "nav.dbf", dbf);
  expectOrder("stale", {3, 2, 5, 1});
  // The same change with the file's time put back (a copy tool, a clock):
  // size, count and time agree with the index, the file's identity does not.
  const std::string fresh = ReadFile(lvx);
  const auto when = std::filesystem::last_write_time(dir_ / "nav.dbf");
  dbf[first] = 'A';
  WriteFile(dir_ / "nav.dbf", dbf);
  std::filesystem::last_write_time(dir_ / "nav.dbf", when);
  WriteFile(lvx, fresh);
  expectOrder("stale, time put back", {1, 3, 2, 5});
  // An index of the older layout is rebuilt.
  std::string older = ReadFile(lvx);
  older[6] = '1';
  WriteFile(lvx, older);
  expectOrder("older layout", {1, 3, 2, 5});
  EXPECT_EQ(ReadFile(lvx)[6], '2');
}

TEST_F(XbaseTest, DamagedFilesGiveAnErrorCode) {
  {
    DATA4* d = d4create(c4_, Path("good.dbf").c_str(), kFields, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d4appendStart(d, 0), 0);
    d4blank(d);
    f4memoAssign(d4field(d, "NOTE"), "x");
    ASSERT_EQ(d4append(d), 0);
    code4close(c4_);
  }
  const std::string good = ReadFile(dir_ / "good.dbf");
  const std::string fpt = ReadFile(dir_ / "good.fpt");
  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
    bool truncate;
  };
  const Case cases[] = {
      {"too short for a header", 10, "", true},
      {"unknown version", 0, "\x07", false},
      {"record count beyond the file", 4, std::string("\xFF\xFF\x00\x00", 4), false},
      {"header length beyond the file", 8, std::string("\xFF\xFF", 2), false},
      {"record length zero", 10, std::string("\x00\x00", 2), false},
      {"field wider than the record", 32 + 16, "\xF0", false},
      {"unknown field type", 32 + 11, "Q", false},
      {"integer of the wrong width", 32 + 32 * 2 + 16, "\x05", false},
      {"no terminator", 32 + 32 * 6, "\x20", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    if (c.truncate) bytes.resize(c.at);
    else bytes.replace(c.at, c.bytes.size(), c.bytes);
    if (std::string(c.name) == "no terminator")  // move the terminator out of the header
      for (size_t i = 32 + 32 * 6; i < bytes.size() && i < 32u + 32 * 6 + 264; ++i) bytes[i] = 0x20;
    WriteFile(dir_ / "bad.dbf", bytes);
    WriteFile(dir_ / "bad.fpt", fpt);
    EXPECT_EQ(d4open(c4_, Path("bad.dbf").c_str()), nullptr);
    int code = code4errorCode(c4_, 0);
    EXPECT_LT(code, 0);
    EXPECT_STRNE(error4text(c4_, code), "");
  }
  // The same through the kept fixtures: a header claiming records that are
  // not there, and a memo pointer far past the end of its memo file.
  EXPECT_EQ(d4open(c4_, LEVYRA_TEST_DATA "/folium/db/count_beyond_file.dbf"), nullptr);
  EXPECT_EQ(code4errorCode(c4_, 0), e4data);
  DATA4* d = d4open(c4_, LEVYRA_TEST_DATA "/folium/db/memo_pointer_past_end.dbf");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d4top(d), 0);
  EXPECT_STREQ(f4memoStr(d4field(d, "NOTE")), "");
  EXPECT_EQ(code4errorCode(c4_, 0), e4memo);
}

TEST_F(NavigationTest, RandomDamageNeverCrashesOrHangs) {
  ASSERT_NE(MakeTable(), nullptr);
  DATA4* d = d4open(c4_, Path("nav.dbf").c_str());
  ASSERT_EQ(d4go(d, 2), 0);
  f4memoAssign(d4field(d, "NOTE"), "memo of two");
  ASSERT_EQ(d4flush(d), 0);
  code4close(c4_);
  const std::string files[] = {"nav.dbf", "nav.fpt", "nav.lvx"};
  std::string good[3];
  for (int i = 0; i < 3; ++i) good[i] = ReadFile(dir_ / files[i]);
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 3; ++i) {
      std::string bytes = good[i];
      if (next() % 3 == 0) {
        for (int flips = 1 + static_cast<int>(next() % 4); flips > 0; --flips)
          bytes[next() % bytes.size()] = static_cast<char>(next());
      }
      WriteFile(dir_ / files[i], bytes);
    }
    DATA4* t = d4open(c4_, Path("nav.dbf").c_str());
    if (!t) {
      EXPECT_LT(code4errorCode(c4_, 0), 0);
      continue;
    }
    int steps = 0;
    for (int rc = d4top(t); rc == 0 && steps < 100; rc = d4skip(t, 1), ++steps) {
      for (int j = 1; j <= d4numFields(t); ++j) {
        FIELD4* f = d4fieldJ(t, j);
        (void)f4str(f);
        (void)f4memoLen(f);
        (void)f4double(f);
      }
    }
    EXPECT_LT(steps, 100);
    if (d4appendStart(t, 0) == 0) {
      d4blank(t);
      f4memoAssign(d4field(t, "NOTE"), "appended");
      (void)d4append(t);
    }
    code4close(c4_);
    EXPECT_LT(std::filesystem::file_size(dir_ / "nav.fpt"), 1u << 20);
    code4errorCode(c4_, 0);
  }
}

TEST_F(XbaseTest, ExpressionsAndFieldValues) {
  constexpr FIELD4INFO fields[] = {{"CODE", 'C', 3, 0, r4null}, {"NUM", 'B', 8, 2, r4null},
                                   {"CNT", 'I', 4, 0, r4null},  {"DAY", 'D', 8, 0, r4null},
                                   {"OK", 'L', 1, 0, r4null},   {nullptr, 0, 0, 0, 0}};
  constexpr TAG4INFO tags[] = {{"BYNUM", "CODE+ASCEND(NUM)", ".NOT. DELETED()", 0, 0},
                               {nullptr, nullptr, nullptr, 0, 0}};
  DATA4* d = d4create(c4_, Path("expr").c_str(), fields, tags);
  ASSERT_NE(d, nullptr);
  const double nums[] = {10.5, -3, 2, -100.25, 0};
  for (double v : nums) {
    ASSERT_EQ(d4appendStart(d, 0), 0);
    d4blank(d);
    Set(d, "CODE", "X");
    f4assignDouble(d4field(d, "NUM"), v);
    ASSERT_EQ(d4append(d), 0);
  }
  std::vector<double> order;
  for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) order.push_back(f4double(d4field(d, "NUM")));
  EXPECT_EQ(order, (std::vector<double>{-100.25, -3, 0, 2, 10.5}));

  // A descending tag walks the other way and still seeks by prefix.
  constexpr TAG4INFO down[] = {{"DOWN", "CODE+ASCEND(NUM)", "", 0, r4descending},
                               {nullptr, nullptr, nullptr, 0, 0}};
  ASSERT_NE(i4create(d, nullptr, down), nullptr);
  d4tagSelect(d, d4tag(d, "DOWN"));
  order.clear();
  for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) order.push_back(f4double(d4field(d, "NUM")));
  EXPECT_EQ(order, (std::vector<double>{10.5, 2, 0, -3, -100.25}));
  EXPECT_EQ(d4seek(d, "X"), 0);
  EXPECT_EQ(f4double(d4field(d, "NUM")), 10.5);

  ASSERT_EQ(d4go(d, 1), 0);
  EXPECT_EQ(f4null(d4field(d, "CNT")), 1);  // a blank record is null in every field
  f4assign(d4field(d, "DAY"), "20261213");
  f4assignInt(d4field(d, "CNT"), -42);
  f4assign(d4field(d, "OK"), "T");
  EXPECT_EQ(f4long(d4field(d, "CNT")), -42);
  EXPECT_TRUE(f4true(d4field(d, "OK")));
  EXPECT_STREQ(f4str(d4field(d, "NUM")), "10.5");
  EXPECT_STREQ(f4str(d4field(d, "CNT")), "-42");

  EXPR4* e = expr4parse(d, "CODE+DAY");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(expr4type(e), 'C');
  EXPECT_STREQ(expr4str(e), "X  20261213");
  EXPECT_EQ(expr4len(e), 11);
  u4free(e);
  e = expr4parse(d, "num");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(expr4type(e), 'B');
  EXPECT_EQ(expr4double(e), 10.5);
  u4free(e);
  for (const char* bad : {"NOPE", "CODE+", "UPPER(CODE)", "((((((((((((((((((((((((((((((((((CODE))))))))))))))))))))))))))))))))))", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(expr4parse(d, bad), nullptr);
    EXPECT_LT(code4errorCode(c4_, 0), 0);
  }
  EXPECT_EQ(d4field(d, "MISSING"), nullptr);
  EXPECT_EQ(code4errorCode(c4_, 0), e4fieldName);
  EXPECT_EQ(d4tag(d, "MISSING"), nullptr);
  EXPECT_EQ(code4errorCode(c4_, 0), e4tagName);
}

TEST_F(XbaseTest, TagInfoAndRecreatedTags) {
  DATA4* d = d4create(c4_, Path("tags.dbf").c_str(), kFields, kTags);
  ASSERT_NE(d, nullptr);
  TAG4INFO* info = i4tagInfo(d4index(d, nullptr));
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info[0].name, "K");
  EXPECT_STREQ(info[1].expression, "NAME");
  EXPECT_EQ(info[1].unique, r4unique);
  EXPECT_EQ(info[2].name, nullptr);
  u4free(info);
  // Rebuilding the tags as the dataset does: reopened without its index,
  // new tags created, then opened again with them.
  std::string name = d4fileName(d);
  ASSERT_EQ(d4close(d), 0);
  code4autoOpen(c4_, 0);
  d = d4open(c4_, name.c_str());
  code4autoOpen(c4_, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d4index(d, nullptr), nullptr);
  constexpr TAG4INFO other[] = {{"BYNAME", "NAME+KEY", ".NOT. DELETED()", 0, 0},
                                {nullptr, nullptr, nullptr, 0, 0}};
  ASSERT_NE(i4create(d, nullptr, other), nullptr);
  ASSERT_EQ(i4reindex(d4index(d, nullptr)), 0);
  code4close(c4_);
  // The definitions survive the loss of the index file.
  std::filesystem::remove(dir_ / "tags.lvx");
  d = d4open(c4_, Path("tags.dbf").c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d4tag(d, "BYNAME"), nullptr);
  EXPECT_EQ(d4tag(d, "K"), nullptr);
  code4errorCode(c4_, 0);
  // Never a .cdx, and never the header's structural-index flag.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tags.cdx"));
  EXPECT_EQ(ReadFile(dir_ / "tags.dbf")[28] & 0x01, 0);
  // The stored name the table gives back opens it again.
  DATA4* again = d4open(c4_, d4fileName(d));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(d4recCount(again), 0);
}

TEST_F(NavigationTest, AppendAfterAnInterruptedAppend) {
  ASSERT_NE(MakeTable(), nullptr);
  code4close(c4_);
  // A crash after a record's bytes but before the header's count: the
  // header still tells the truth, and the next append takes the place.
  std::string dbf = ReadFile(dir_ / "nav.dbf");
  dbf.pop_back();  // the end mark
  dbf += std::string(" Z   half", 9);
  WriteFile(dir_ / "nav.dbf", dbf);
  DATA4* d = d4open(c4_, Path("nav.dbf").c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d4recCount(d), 6);
  EXPECT_EQ(d4seek(d, "Z"), r4eof);
  ASSERT_EQ(d4appendStart(d, 0), 0);
  d4blank(d);
  Set(d, "KEY", "Y");
  Set(d, "NAME", "n7");
  ASSERT_EQ(d4append(d), 0);
  code4close(c4_);
  d = d4open(c4_, Path("nav.dbf").c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d4recCount(d), 7);
  EXPECT_EQ(d4seek(d, "Y   n7"), 0);
  EXPECT_EQ(d4recNo(d), 7);
}

}  // namespace
}  // namespace folium::db::test
