/*
 * Checks TDBBase against a system database that SetUp creates in a fresh temporary folder. The
 * tests cover bound parameters, field lookup by name in any letter case, reading rows through the
 * shared query, nulls and rollback, and Open on a missing folder or with compaction. Each test
 * opens its own TDBBase on the folder string the fixture builds.
 */
#include "tax/core/U_DBBase.h"

#include "platform/fs/path.h"
#include "rtl/DateUtils.h"
#include "support/TempDir.h"
#include "tax/core/U_DataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class DBBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tax::CreateDatabaseFile(dir_ / "DB" / "Tax.db", tax::TDatabaseKind::System);
    // Open takes the folder holding DB/Tax.db, not the file, written with a trailing backslash;
    // the missing-folder case below relies on appending to it.
    folder_ = platform::FromNativePath(dir_) + "\\";
  }
  levyra_test::TempDir tmp_;
  // dir_ is declared after tmp_, so the temporary folder exists before its path is read.
  const std::filesystem::path dir_ = tmp_.path();
  std::string folder_;
};

TEST_F(DBBaseTest, QueriesWithParametersAndFieldsByName) {
  tax::TDBBase db;
  ASSERT_TRUE(db.Open(folder_, false));
  // The quote and SQL text must come back unchanged, which shows the value is bound rather than
  // pasted into the statement.
  const std::string name = "纳税人'; drop table B_Pyr; --";
  db.ExecParams("insert into B_Pyr (C_Pyrsbh, C_Pyrmc, C_Path, L_Use) values (:sbh, :mc, :path, :use)",
                {rtl::Variant("110101000000000AB"), rtl::Variant(name), rtl::Variant("110101000000000AB"),
                 rtl::Variant(true)});
  db.ExecParams("insert into B_Pyr (C_Pyrsbh, C_Pyrmc, C_Path, L_Use) values (:sbh, :mc, :path, :use)",
                {rtl::Variant("220101000000000CD"), rtl::Variant(""), rtl::Variant("x"), rtl::Variant(false)});

  auto q = db.NewQuery();
  // The lower-case "ab" still finds the row stored as "AB", so this comparison ignores letter
  // case.
  ASSERT_TRUE(db.OpenSQLParams(*q, "select * from b_pyr where c_pyrsbh = :id", {rtl::Variant("110101000000000ab")}));
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->FieldByName("C_PYRMC").AsString(), name);
  EXPECT_TRUE(q->FieldByName("l_use").AsBoolean());
  EXPECT_THROW(q->FieldByName("C_MISSING"), rtl::Exception);

  // insertion order without "order by"; the shared query keeps its rows
  tax::TDBQuery& shared = db.SharedQuery();
  db.OpenSQL(shared, "select C_Pyrsbh from B_Pyr");
  // The update runs while the shared query is open; its two rows stay readable afterwards.
  EXPECT_EQ(db.ExecSQL("update B_Pyr set L_Use = false"), 2);
  ASSERT_EQ(shared.RecordCount(), 2);
  EXPECT_EQ(shared.Fields(0).AsString(), "110101000000000AB");
  shared.Next();
  EXPECT_EQ(shared.Fields(0).AsString(), "220101000000000CD");
  shared.Next();
  EXPECT_TRUE(shared.Eof());
  // Reading a field past the last row throws instead of returning a value.
  EXPECT_THROW(shared.Fields(0), rtl::Exception);

  EXPECT_TRUE(db.HasRows("select * from B_USER"));  // no values: no parameters
  // The update above set every L_Use to false, so no row matches.
  EXPECT_FALSE(db.HasRows("select * from B_Pyr where L_Use = :u", {rtl::Variant(true)}));
}

TEST_F(DBBaseTest, NullsReadAsEmptyValuesAndRollbackUndoes) {
  tax::TDBBase db;
  ASSERT_TRUE(db.Open(folder_, false));
  auto q = db.NewQuery();
  // An aggregate over no rows still gives one row, whose nulls read as "" and 0.
  q->Open("select null as X, max(N_XH) as M from B_USER where 1 = 0");
  EXPECT_TRUE(q->FieldByName("x").IsNull());
  EXPECT_EQ(q->FieldByName("x").AsString(), "");
  EXPECT_EQ(q->FieldByName("m").AsInteger(), 0);

  db.BeginTrans();
  db.ExecSQL("delete from B_USER");
  db.RollbackTrans();
  EXPECT_TRUE(db.HasRows("select * from B_USER where C_DLBS = :id", {rtl::Variant("ADMIN")}));
}

TEST_F(DBBaseTest, OpenFailsQuietlyAndCompactionKeepsTheBackup) {
  tax::TDBBase missing;
  EXPECT_FALSE(missing.Open(folder_ + "nowhere\\", false));
  EXPECT_FALSE(missing.Connected());
  EXPECT_THROW(missing.NewQuery(), rtl::Exception);

  tax::TDBBase db;
  ASSERT_TRUE(db.Open(folder_, true));
  EXPECT_TRUE(fs::exists(dir_ / "DB" / "Tax.db.bak"));
  EXPECT_TRUE(db.HasRows("select * from B_VERSIONINFO"));

  // a database that cannot be compacted still opens as it was
  tax::TDBBase again;
  fs::remove(dir_ / "DB" / "Tax.db.bak");
  // A folder where the backup file would go stops compaction, yet Open still succeeds.
  fs::create_directories(dir_ / "DB" / "Tax.db.bak" / "blocked");
  ASSERT_TRUE(again.Open(folder_, true));
  EXPECT_TRUE(again.HasRows("select * from B_USER"));
}

}  // namespace
