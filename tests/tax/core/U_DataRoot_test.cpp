#include "tax/core/U_DataRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string Sqlite3(const fs::path& db, const char* sql) {
  std::string out;
  FILE* p = popen(("sqlite3 '" + db.string() + "' \"" + sql + "\"").c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

TEST(DataRoot, FreshRootFromNothingOpensWithSqlite3) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "root";
  std::string reason;
  ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root, &reason)) << reason;
  const fs::path sys = root / "system" / "DB" / "Tax.db";
  EXPECT_EQ(Sqlite3(sys, "select C_DLBS, C_QX, L_DEFAULTUSER from B_USER"), "admin|111|1\n");
  EXPECT_EQ(Sqlite3(sys, "select N_LASTVER, N_VERSION from B_VERSIONINFO"), "2|2\n");
  EXPECT_EQ(Sqlite3(sys, "select count(*) from B_USER where C_DLBS = 'ADMIN'"), "1\n");  // COLLATE NOCASE
  const fs::path base = root / "base" / "state" / "DB" / "Tax.db";
  EXPECT_EQ(Sqlite3(base, "select C_Version, L_FIRSTUSE from B_INFO"), "1.0|1\n");
  EXPECT_EQ(Sqlite3(base, "pragma integrity_check"), "ok\n");

  // a second start keeps what is there
  Sqlite3(sys, "insert into B_Pyr (C_Pyrsbh) values ('110101000000000')");
  ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root, &reason));
  EXPECT_EQ(Sqlite3(sys, "select count(*) from B_Pyr"), "1\n");
}

TEST(DataRoot, TemplateCopiedWhenTheRootIsNew) {
  const levyra_test::TempDir folder;
  const fs::path& tmp = folder.path();
  fs::create_directories(tmp / "tmpl" / "base" / "state" / "CONFIG" / "XML_CONTROL");
  std::ofstream(tmp / "tmpl" / "base" / "state" / "CONFIG" / "XML_CONTROL" / "DeclareOption.ini") << "[Declare]\n";
  std::string reason;
  ASSERT_TRUE(tax::EnsureDataRoot(tmp / "tmpl", tmp / "root", &reason)) << reason;
  EXPECT_TRUE(fs::exists(tmp / "root" / "base" / "state" / "CONFIG" / "XML_CONTROL" / "DeclareOption.ini"));
  EXPECT_TRUE(fs::exists(tmp / "root" / "system" / "DB" / "Tax.db"));
  EXPECT_FALSE(fs::exists(tmp / "root" / "system" / "DB" / "Tax.db.new"));
}

}  // namespace
