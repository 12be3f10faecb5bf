/*
 * Exercises the platform database layer on a real file in a temporary folder. DbTest's SetUp
 * creates the file with one table, B_T, and each test then opens its own DbConnection on it,
 * writes rows through Insert and reads them back through DbStatement. Other tests call the free
 * functions for date text, compaction and the integrity check, and inspect the files on disk with
 * ReadAll and CompactionLeftovers. The compaction tests depend on the backup name "Tax.db.bak" and
 * on temporary names that contain ".compact" or ".bak.tmp". The crash test repeats one compaction
 * through prepare, attempt and check callbacks.
 */
#include "platform/db/database.h"

#include "rtl/DateUtils.h"
#include "support/ChildRun.h"
#include "support/CrashPoints.h"
#include "support/DeadPid.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using platform::DbConnection;
using platform::DbStatement;

namespace {

class DbTest : public ::testing::Test {
 protected:
  // The creating connection closes at the end of SetUp, so every test starts with a file that
  // holds an empty B_T. Opening without Mode::Create needs that file to exist, as the test at the
  // end of the database tests shows.
  void SetUp() override {
    file_ = dir_ / "Tax.db";
    DbConnection db(file_, DbConnection::Mode::Create);
    db.ExecScript(
        "CREATE TABLE B_T (N_ID INTEGER PRIMARY KEY AUTOINCREMENT, C_NAME TEXT COLLATE NOCASE, "
        "D_TIME DATETIME, L_OK BOOLEAN, N_AMT REAL);");
  }

  // Values bind by position in the order name, time, ok, amt. A new statement is prepared on each
  // call and stepped once, so one call inserts one row.
  void Insert(DbConnection& db, const platform::DbValues& v) {
    DbStatement st(db, "insert into B_T (C_NAME, D_TIME, L_OK, N_AMT) values (:name, :time, :ok, :amt)");
    st.Bind(v);
    st.Step();
  }

  // tmp_ must stay declared before dir_: members are built in declaration order, and dir_ reads
  // tmp_.path().
  levyra_test::TempDir tmp_;
  const fs::path dir_ = tmp_.path();
  fs::path file_;
};

// Returns the file's raw bytes. A file that cannot be opened leaves the stream failed, so the
// result is an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Temporary files of a compaction found in the folder.
int CompactionLeftovers(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The bool adds 0 or 1, so a name that holds both markers still counts once.
    n += name.find(".compact") != std::string::npos || name.find(".bak.tmp") != std::string::npos;
  }
  return n;
}

TEST_F(DbTest, ValuesBoundByPositionComeBackUnchanged) {
  DbConnection db(file_);
  // Quotes, an SQL comment and non-ASCII text must come back byte for byte. That only holds if the
  // value is bound, not spliced into the SQL.
  const std::string hostile = "O'Brien'); delete from B_T; --中文";
  const double when = rtl::EncodeDateTime(2013, 5, 31, 23, 59, 58, 7);
  Insert(db, {rtl::Variant(hostile), rtl::VarFromDateTime(when), rtl::Variant(true), rtl::Variant(12.5)});

  DbStatement st(db, "select C_NAME, D_TIME, L_OK, N_AMT, N_ID from B_T where C_NAME = :name");
  st.Bind({rtl::Variant(hostile)});
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Column(0).AsString(), hostile);
  // The DATETIME and BOOLEAN column types come back as varDate and varBoolean rather than as raw
  // numbers.
  EXPECT_EQ(st.Column(1).VarType(), rtl::varDate);
  EXPECT_DOUBLE_EQ(st.Column(1).AsDateTime(), when);
  EXPECT_EQ(st.Column(2).VarType(), rtl::varBoolean);
  EXPECT_TRUE(st.Column(2).AsBoolean());
  EXPECT_DOUBLE_EQ(st.Column(3).AsDouble(), 12.5);
  EXPECT_EQ(st.ColumnName(4), "N_ID");
  EXPECT_FALSE(st.Step());
}

TEST_F(DbTest, StatementsAreCheckedBeforeTheyRun) {
  DbConnection db(file_);
  DbStatement st(db, "select * from B_T where C_NAME = :a or C_NAME = :b or C_NAME = :a");
  EXPECT_EQ(st.ParamCount(), 2);  // a repeated name takes one value
  // Two distinct parameters get only one value, so binding is refused before the statement runs.
  EXPECT_THROW(st.Bind({rtl::Variant("x")}), platform::EDatabaseError);
  // Two statements in one text are refused, while a single trailing semicolon (below) is accepted.
  EXPECT_THROW(DbStatement(db, "delete from B_T; delete from B_T"), platform::EDatabaseError);
  EXPECT_THROW(DbStatement(db, "select nothing from nowhere"), platform::EDatabaseError);
  EXPECT_NO_THROW(DbStatement(db, "UPDATE B_T SET L_OK = FALSE;"));
}

TEST_F(DbTest, TextMatchesWithoutCaseAndDatesSortInTimeOrder) {
  DbConnection db(file_);
  // Insertion order differs from time order on purpose. The year boundary, a one-second gap and a
  // 500 ms gap all have to sort correctly.
  const double times[] = {rtl::EncodeDateTime(2024, 1, 2, 10, 0, 0, 0), rtl::EncodeDateTime(2023, 12, 31, 9, 0, 0, 0),
                          rtl::EncodeDateTime(2024, 1, 2, 10, 0, 0, 500), rtl::EncodeDateTime(2024, 1, 2, 9, 59, 59, 0)};
  for (double t : times) Insert(db, {rtl::Variant("Abc"), rtl::VarFromDateTime(t), rtl::Variant(false), rtl::Variant(0)});

  DbStatement count(db, "select count(*) from B_T where C_NAME = :n and L_OK = false");
  // "aBC" matches the stored "Abc" through COLLATE NOCASE, so all four rows count.
  count.Bind({rtl::Variant("aBC")});
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Column(0).AsInteger(), 4);

  DbStatement ordered(db, "select D_TIME from B_T order by D_TIME");
  std::vector<double> got;
  while (ordered.Step()) got.push_back(ordered.Column(0).AsDateTime());
  std::vector<double> want(std::begin(times), std::end(times));
  std::sort(want.begin(), want.end());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
}

TEST_F(DbTest, TransactionRollsBackUnlessCommitted) {
  DbConnection db(file_);
  {
    // The transaction is destroyed without Commit, so the "lost" row is rolled back.
    platform::DbTransaction tr(db);
    Insert(db, {rtl::Variant("lost"), rtl::Null(), rtl::Variant(false), rtl::Variant(1)});
  }
  {
    platform::DbTransaction tr(db);
    Insert(db, {rtl::Variant("kept"), rtl::Null(), rtl::Variant(false), rtl::Variant(1)});
    tr.Commit();
  }
  EXPECT_FALSE(db.InTransaction());
  DbStatement st(db, "select C_NAME, D_TIME from B_T");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Column(0).AsString(), "kept");
  EXPECT_TRUE(st.Column(1).IsNull());
  EXPECT_FALSE(st.Step());
}

// Each case parses a text and, on success, formats the value back. This shows which inputs are
// accepted and their one stored form: a space rather than 'T', seconds always present, and
// milliseconds as three digits.
TEST(DbDateTime, StoredTexts) {
  struct Case {
    const char* text;
    bool ok;
    const char* stored;  // FormatDbDateTime of the parsed value
  } cases[] = {
      {"2024-02-29", true, "2024-02-29 00:00:00"},
      {"2024-02-29 13:05", true, "2024-02-29 13:05:00"},
      {"2024-02-29 13:05:09", true, "2024-02-29 13:05:09"},
      {"2024-02-29T13:05:09.5", true, "2024-02-29 13:05:09.500"},
      {"2023-02-29", false, ""},  // no such day
      {"2024-2-29", false, ""},
      {"2024-02-29 13:05:09.1234", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double v = 0;
    ASSERT_EQ(platform::ParseDbDateTime(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(platform::FormatDbDateTime(v), c.stored);
    }
  }
}

// 500 rows of 200 bytes are inserted and all but the first are deleted. This leaves free pages, so
// a working compaction must shrink the file.
TEST_F(DbTest, CompactionKeepsABackupAndTheData) {
  {
    DbConnection db(file_);
    {
      // One transaction: the pages to reclaim are the point, not 500 syncs.
      platform::DbTransaction tx(db);
      for (int i = 0; i < 500; ++i)
        Insert(db, {rtl::Variant(std::string(200, 'x')), rtl::Null(), rtl::Variant(i % 2 == 0), rtl::Variant(i)});
      tx.Commit();
    }
    db.ExecScript("delete from B_T where N_ID > 1;");
  }
  const auto before = fs::file_size(file_);
  const std::string old = ReadAll(file_);
  // a database only its user may read stays so, and so does its backup
  const fs::perms userOnly = fs::perms::owner_read | fs::perms::owner_write;
  // Sets the file to owner read and write only. The compaction must carry that mode over to both
  // the new file and the backup.
  fs::permissions(file_, userOnly);
  std::string reason;
  ASSERT_TRUE(platform::CompactDatabaseFile(file_, &reason)) << reason;
  EXPECT_LT(fs::file_size(file_), before);
  EXPECT_EQ(ReadAll(dir_ / "Tax.db.bak"), old);
  EXPECT_EQ(fs::status(file_).permissions(), userOnly);
  EXPECT_EQ(fs::status(dir_ / "Tax.db.bak").permissions(), userOnly);
  EXPECT_EQ(CompactionLeftovers(dir_), 0);
  DbConnection db(file_);
  DbStatement st(db, "select count(*) from B_T");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Column(0).AsInteger(), 1);
}

TEST_F(DbTest, FailedCompactionLeavesTheOriginalUntouched) {
  // 1: the file is no database; 2: the backup cannot be written (a folder
  // with content stands in its place) -- the original must survive both.
  {
    std::ofstream(dir_ / "Bad.db", std::ios::binary) << "not a database at all, just some bytes";
    const std::string old = ReadAll(dir_ / "Bad.db");
    EXPECT_FALSE(platform::CompactDatabaseFile(dir_ / "Bad.db"));
    EXPECT_EQ(ReadAll(dir_ / "Bad.db"), old);
    EXPECT_EQ(CompactionLeftovers(dir_), 0);
  }
  {
    { DbConnection db(file_); Insert(db, {rtl::Variant("a"), rtl::Null(), rtl::Variant(true), rtl::Variant(1)}); }
    // A non-empty folder at the backup name blocks the backup, so the compaction must fail, give a
    // reason and leave the original as it was.
    fs::create_directories(dir_ / "Tax.db.bak" / "inside");
    const std::string old = ReadAll(file_);
    std::string reason;
    EXPECT_FALSE(platform::CompactDatabaseFile(file_, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(ReadAll(file_), old);
    EXPECT_EQ(CompactionLeftovers(dir_), 0);
  }
}

// A compaction killed at any change, or with any one change failing: the
// file is the old database or the compacted one, whole, with its rows (never
// missing); a backup is the old file whole; the next opening leaves nothing
// of the compaction beside them; one that answered true left the compacted
// file.
TEST_F(DbTest, ACompactionCutAnywhereLeavesTheOldFileOrTheCompactedOne) {
  {
    DbConnection db(file_);
    platform::DbTransaction tx(db);
    for (int i = 0; i < 50; ++i)
      Insert(db, {rtl::Variant(std::string(500, 'x')), rtl::Null(), rtl::Variant(true), rtl::Variant(i)});
    tx.Commit();
    db.ExecScript("delete from B_T where N_ID > 10;");
  }
  const std::string old = ReadAll(file_);
  const fs::path backup = dir_ / "Tax.db.bak";
  bool done = false;
  // Restores the same starting state before each run: no backup, and the old bytes written back
  // over the file.
  auto prepare = [&] {
    fs::remove(backup);
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << old;
    done = false;
  };
  auto attempt = [&] { done = platform::CompactDatabaseFile(file_); };
  // cut tells whether this run was interrupted. A smaller file counts as compacted; otherwise the
  // file must equal the old bytes exactly. A run that was not cut, or that returned true, must
  // have compacted.
  auto check = [&](int64_t, bool cut) {
    ASSERT_TRUE(fs::is_regular_file(file_));
    const bool compacted = fs::file_size(file_) < old.size();
    EXPECT_TRUE(compacted || ReadAll(file_) == old);
    if (!cut || done) {
      EXPECT_TRUE(compacted);
    }
    if (fs::exists(backup)) {
      EXPECT_EQ(ReadAll(backup), old);
    }
    DbConnection db(file_);
    for (const char* sql : {"pragma integrity_check", "select count(*) from B_T"}) {
      DbStatement st(db, sql);
      ASSERT_TRUE(st.Step());
      // Rows with IDs 1 to 10 survive the delete, so the count reads "10". The first character
      // picks the integrity check, whose answer must be "ok".
      EXPECT_EQ(st.Column(0).AsString(), *sql == 'p' ? "ok" : "10") << sql;
    }
    EXPECT_EQ(CompactionLeftovers(dir_), 0);
  };
  // At least five cut points and five failure points make sure the harness really interrupted
  // several steps.
  EXPECT_GE(levyra_test::EveryCrashPoint(prepare, attempt, check), 5);
  EXPECT_GE(levyra_test::EveryFailure(prepare, attempt, check), 5);
}

// A database at a name that is not the user's own plain file with one name
// (a link or a second name that leads to a private database of the user's,
// a fifo, another user's file) is refused, naming it, without waiting for
// anything: nothing it leads to is read or written, nothing is left beside
// it. (In a child with a bound, so that one that waits fails rather than
// hangs.)
TEST_F(DbTest, CompactingRefusesANameThatIsNotTheUsersOwnFile) {
  { DbConnection db(file_); Insert(db, {rtl::Variant("private"), rtl::Null(), rtl::Variant(true), rtl::Variant(1)}); }
  // mine is a folder only the owner can enter. shared is made below as world-writable with the
  // sticky bit, and holds the planted name at.
  const fs::path mine = dir_ / "mine", shared = dir_ / "shared", at = shared / "Tax.db";
  fs::create_directories(mine);
  fs::permissions(mine, fs::perms::owner_all);
  fs::copy_file(file_, mine / "p.db");
  fs::permissions(mine / "p.db", fs::perms::owner_read | fs::perms::owner_write);
  const std::string before = ReadAll(mine / "p.db");
  struct Case {
    const char* what;
    std::function<bool()> plant;
    const char* why;
  } cases[] = {
      {"link", [&] { fs::create_symlink(mine / "p.db", at); return true; }, "是符号链接"},
      {"second name", [&] { fs::create_hard_link(mine / "p.db", at); return true; }, "另有其他名字（硬链接）"},
      {"fifo", [&] { return ::mkfifo(at.c_str(), 0666) == 0; }, "是FIFO"},
      {"another user's file",
       [&] {
         fs::copy_file(mine / "p.db", at);
         return levyra_test::CanPlayOtherUser() && ::chown(at.c_str(), levyra_test::kOtherUid, 0) == 0;
       },
       "属于其他用户"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(shared);
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    // A plant that cannot be set up skips its case. This happens when mkfifo fails, or when the
    // process cannot play another user.
    if (!c.plant()) continue;
    const std::string expected = at.string() + " " + c.why;
    // Runs in a child with a 60-second bound. Opening a fifo could block, so a false finished
    // means the compaction waited.
    const levyra_test::TChildRun run = levyra_test::RunInChild(
        [&] {
          std::string reason;
          return !platform::CompactDatabaseFile(at, &reason) && reason == expected ? 0 : 1;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(run.finished) << "waited";
    EXPECT_EQ(run.exitCode, 0) << expected;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(shared)) names.push_back(e.path().filename().string());
    // Only the planted name may remain in shared. Any temporary or backup file beside it fails the
    // test.
    EXPECT_EQ(names, std::vector<std::string>{"Tax.db"});
    EXPECT_EQ(ReadAll(mine / "p.db"), before);
  }
}

TEST_F(DbTest, OpeningClearsWhatAKilledCompactionLeft) {
  // The dead pid belongs to no running process, so its files count as leftovers. The parent's pid
  // is alive, so files carrying it belong to a compaction still running.
  const std::string dead = std::to_string(levyra_test::DeadPid());
  const std::string running = std::to_string(::getppid());
  for (const std::string& name : {"Tax.db.compact" + dead, "Tax.db.compact" + dead + "-journal", "Tax.db.bak.tmp" + dead})
    std::ofstream(dir_ / name) << "half a copy";
  // A compaction running in another process keeps its files.
  std::ofstream(dir_ / ("Tax.db.compact" + running)) << "being written";
  std::ofstream(dir_ / ("Tax.db.bak.tmp" + running)) << "being written";
  // Five files: three carry the dead pid and two carry the running one.
  ASSERT_EQ(CompactionLeftovers(dir_), 5);
  DbConnection db(file_);
  // Opening removes only the three files of the dead pid.
  EXPECT_EQ(CompactionLeftovers(dir_), 2);
  EXPECT_TRUE(fs::exists(dir_ / ("Tax.db.compact" + running)));
  EXPECT_TRUE(fs::exists(dir_ / ("Tax.db.bak.tmp" + running)));
}

TEST_F(DbTest, OpeningRefusesMissingFilesAndNonDatabases) {
  EXPECT_THROW(DbConnection(dir_ / "missing.db"), platform::EDatabaseError);
  // A refused open must not create the missing file.
  EXPECT_FALSE(fs::exists(dir_ / "missing.db"));
  std::ofstream(dir_ / "junk.db") << "junk junk junk junk junk junk junk junk junk junk junk junk";
  EXPECT_THROW(DbConnection(dir_ / "junk.db"), platform::EDatabaseError);
}

// A file that opens as a database can still be damaged past its first page:
// only a read of every page tells.
TEST_F(DbTest, IntegrityCheckReadsEveryPage) {
  {
    DbConnection db(file_);
    platform::DbTransaction rows(db);
    for (int i = 0; i < 400; ++i)
      Insert(db, {rtl::Variant(std::string(200, 'a' + i % 26)), rtl::Variant(), rtl::Variant(true), rtl::Variant(1.0)});
    rows.Commit();
  }
  const std::string whole = ReadAll(file_);
  // The cases cut and overwrite at 4096-byte boundaries up to the ninth block. More than 16 such
  // blocks keep every cut inside the file.
  ASSERT_GT(whole.size(), 16u * 4096);
  struct Case {
    const char* name;
    std::string bytes;
    bool intact;
  };
  const Case cases[] = {
      {"whole", whole, true},
      {"pages after the first overwritten", whole.substr(0, 4096) + std::string(whole.size() - 4096, 'x'), false},
      {"a page in the middle overwritten",
       whole.substr(0, 8 * 4096) + std::string(4096, '\0') + whole.substr(9 * 4096), false},
      {"cut after a few pages", whole.substr(0, 4 * 4096), false},
      {"no database", "junk junk junk junk junk junk junk junk junk junk junk junk junk", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "case.db";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(platform::DatabaseFileIntact(file), c.intact);
    if (c.intact) {
      // Checking an intact file must not change its bytes.
      EXPECT_EQ(ReadAll(file), c.bytes);
    }
  }
  // A missing file is not intact, and checking it must not create it.
  EXPECT_FALSE(platform::DatabaseFileIntact(dir_ / "missing.db"));
  EXPECT_FALSE(fs::exists(dir_ / "missing.db"));
}

}  // namespace
