// What a restore through the window takes: archives made from a genuine
// backup of the program and then altered, restored, and the program started
// on what is left, as the user's next start would.

#include "tax/ui/U_SysForm.h"

#include "platform/codec/qtext.h"
#include "platform/db/database.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "platform/zip/archive.h"
#include "tax/core/U_DBBase.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "SysFormFixture.h"
#include "support/Files.h"
#include "support/TaxStartUp.h"

namespace {

namespace fs = std::filesystem;
using levyra_test::AddEntries;
using levyra_test::Contains;
using levyra_test::FirstValue;
using levyra_test::ReadBytes;
using levyra_test::Stored;
using levyra_test::WriteBytes;

constexpr const char* kBroken = "备份文件损坏或者存在错误,无法正常恢复";
constexpr const char* kOtherRelease = "备份文件的版本与系统版本不一致！";
constexpr const char* kKeyMismatch = "备份文件中的密钥无法解开其中保存的密码,无法正常恢复";
constexpr const char* kNoTaxpayer = "备份文件中不存在当前帐号,或者备份文件损坏,系统不允许恢复";
constexpr const char* kOtherTaxpayer =
    "备份文件的版本与系统版本不一致！或者您纳税人信息表中的纳税人识别号与当前用户不符";


// Runs statements the program never writes on a database file.
void Exec(const fs::path& db, const std::string& sql) {
  platform::DbConnection c(db, platform::DbConnection::Mode::Create);
  c.ExecScript(sql);
}

// A change left in a write-ahead log beside the database, as another
// program that stopped before its checkpoint leaves it.
void LeaveInLog(const fs::path& db, const char* sql) {
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &c), SQLITE_OK);
  ASSERT_EQ(sqlite3_db_config(c, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(c, "pragma journal_mode = wal", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(c, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(c);
  ASSERT_TRUE(fs::exists(db.string() + "-wal"));
}

class SysFormSet : public levyra_test::SysFormFixture {
 protected:
  static constexpr const char* kPassword = "declare-pw";

  void SetUp() override {
    SysFormFixture::SetUp();
    if (HasFatalFailure()) return;
    // the second taxpayer's folder, its registration form naming it
    choose_ = kSecond;
    ASSERT_TRUE(tax::StartGlobal());
    tax::TRI_QYXX* form = tax::G_PoolManager->FindRegistrationForm();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->SetCellValue(form->GetQyxxSetting()->FTaxpayerIdCell, kSecond, -1));
    ASSERT_TRUE(form->SaveData(false));
    ASSERT_TRUE(tax::RebuildGlobal());
    ASSERT_EQ(tax::G_Global->FTaxpayerId, kSecond);
    choose_ = kFirst;
    ASSERT_TRUE(tax::StartGlobal());
    ASSERT_EQ(tax::G_Global->FTaxpayerId, kFirst);
    tax::G_DBBase->ExecParams("update B_NETOPTION set C_PASSWORD = :p", {tax::SealPassword(kPassword)});
    backup_ = Backup();
    ASSERT_FALSE(backup_.empty());
    genuine_ = tmp_.path() / "genuine";
    ASSERT_TRUE(platform::UnzipTo(backup_, genuine_));
    // what came after the backup: the restore takes it or leaves it
    tax::G_SysDBBase->ExecSQL("insert into B_USER (C_DLBS) values ('after')");
  }

  // The genuine backup, altered in a copy of its own.
  fs::path Altered(const std::string& name, const std::function<void(const fs::path&)>& change) {
    const fs::path folder = tmp_.path() / "sets" / name;
    EXPECT_TRUE(platform::CopyTree(genuine_, folder, true));
    change(folder);
    const fs::path archive = tmp_.path() / "sets" / (name + ".zip");
    EXPECT_TRUE(platform::ZipFolder(archive, folder));
    fs::remove_all(folder);
    return archive;
  }
  bool Starts() const { return levyra_test::TaxStarts(levyra_test::DataTemplate(), root_); }
  std::string Users() const {
    return FirstValue(root_ / "system",
                      "select group_concat(C_DLBS, ',') from (select C_DLBS from B_USER order by C_DLBS)");
  }
  std::string StoredPassword() const {
    return FirstValue(root_ / kFirst / "state", "select C_PASSWORD from B_NETOPTION");
  }

  fs::path backup_, genuine_;
};

fs::path SystemDb(const fs::path& set) { return set / "system" / "DB" / "Tax.db"; }
fs::path FirstDb(const fs::path& set) { return set / "110101000000001" / "state" / "DB" / "Tax.db"; }

// A change of the set: statements run on its system database, or on the
// first taxpayer's.
std::function<void(const fs::path&)> OnSystemDb(std::string sql) {
  return [sql](const fs::path& f) { Exec(SystemDb(f), sql); };
}
std::function<void(const fs::path&)> OnFirstDb(std::string sql) {
  return [sql](const fs::path& f) { Exec(FirstDb(f), sql); };
}

// Lists the second taxpayer under the set's own folder `dir`, its work
// folder moved there.
void ListSecondIn(const fs::path& set, const std::string& dir) {
  fs::rename(set / "110101000000002" / "state", set / dir / "state");
  Exec(SystemDb(set), "update B_Pyr set C_Path = '" + dir + "' where C_Pyrsbh = '110101000000002'");
}

// Each archive is refused, the live data stays as it was and the program
// starts on it, with its users.
TEST_F(SysFormSet, ArchivesThatAreNotThisProgramsStartableDataAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool whole;
    const char* refusal;
  };
  const Case cases[] = {
      // not the program's databases, though each passes the integrity check
      {"an empty system database", [](const fs::path& f) { WriteBytes(SystemDb(f), ""); }, true, kBroken},
      {"a system database without tables",
       [](const fs::path& f) {
         fs::remove(SystemDb(f));
         Exec(SystemDb(f), "pragma user_version = 1");
       },
       true, kBroken},
      {"another program's system database",
       [](const fs::path& f) {
         fs::remove(SystemDb(f));
         Exec(SystemDb(f), "create table B_OTHER (x text)");
       },
       true, kBroken},
      {"an empty taxpayer database", [](const fs::path& f) { WriteBytes(FirstDb(f), ""); }, true, kBroken},
      {"another program's taxpayer database",
       [](const fs::path& f) {
         fs::remove(FirstDb(f));
         Exec(FirstDb(f), "create table B_INFO (x text)");
       },
       true, kBroken},
      {"a log beside the system database that empties the users",
       [](const fs::path& f) { LeaveInLog(SystemDb(f), "delete from B_USER"); }, true, kBroken},
      {"the administrator gone",
       [](const fs::path& f) { Exec(SystemDb(f), "update B_USER set C_DLBS = 'Admin'"); }, true, kBroken},
      // schema objects this program never makes, each of which would pass
      // the start once and spoil the data at the next login or change
      {"a trigger emptying the users at the login",
       OnSystemDb("CREATE TRIGGER t AFTER UPDATE ON B_USER BEGIN DELETE FROM B_USER; END"), true, kBroken},
      {"a trigger refusing the login",
       OnSystemDb("CREATE TRIGGER t BEFORE UPDATE ON B_USER BEGIN SELECT RAISE(ABORT, 'no'); END"), true, kBroken},
      {"a trigger emptying the taxpayers",
       OnSystemDb("CREATE TRIGGER t AFTER UPDATE ON B_Pyr BEGIN DELETE FROM B_Pyr; END"), true, kBroken},
      {"a view", OnSystemDb("CREATE VIEW v AS SELECT * FROM B_USER"), true, kBroken},
      {"an index", OnSystemDb("CREATE INDEX i ON B_USER (C_XM)"), true, kBroken},
      {"a table", OnSystemDb("CREATE TABLE B_EXTRA (x)"), true, kBroken},
      {"a column added", OnSystemDb("ALTER TABLE B_VERSIONINFO ADD COLUMN N_EXTRA INTEGER NOT NULL DEFAULT 0"), true,
       kBroken},
      {"a trigger on a taxpayer's log",
       OnFirstDb("CREATE TRIGGER t AFTER INSERT ON B_LOG BEGIN DELETE FROM B_INFO; END"), true, kBroken},
      {"a table in a taxpayer database", OnFirstDb("CREATE TABLE B_EXTRA (x)"), true, kBroken},
      // passwords the login cannot check, or that no one could type
      {"the administrator's password as bytes",
       OnSystemDb("update B_USER set C_MM = x'00ff00' where C_DLBS = 'admin'"), true, kBroken},
      {"the administrator's password of another scheme",
       OnSystemDb("update B_USER set C_MM = '$2b$12$R9h/cIPz0gi.URNNX3kh2OPST9/PgBkqquzi.Ss7KIUgO2t0jWMUW' "
                  "where C_DLBS = 'admin'"),
       true, kBroken},
      {"another user's password of another scheme",
       OnSystemDb("insert into B_USER (C_DLBS, C_MM) values ('zhang', '5f4dcc3b5aa765d61d8327deb882cf99')"), true,
       kBroken},
      // the taxpayers the system database lists
      {"a listed taxpayer without a folder",
       [](const fs::path& f) { Exec(SystemDb(f), "insert into B_Pyr (C_Pyrsbh, C_Path) values ('9', '9')"); }, true,
       kBroken},
      {"a taxpayer in the program's folder",
       [](const fs::path& f) {
         fs::create_directories(f / "program" / "state" / "DB");
         fs::copy_file(FirstDb(f), f / "program" / "state" / "DB" / "Tax.db");
         Exec(SystemDb(f), "update B_Pyr set C_Path = 'program' where C_Pyrsbh = '110101000000002'");
       },
       true, kBroken},
      {"a taxpayer in the system folder", [](const fs::path& f) { ListSecondIn(f, "system"); }, true, kBroken},
      {"a taxpayer in the template folder",
       OnSystemDb("update B_Pyr set C_Path = 'Base' where C_Pyrsbh = '110101000000002'"), true, kBroken},
      {"a second taxpayer without its task",
       [](const fs::path& f) { fs::remove_all(f / "110101000000002" / "state" / "Task.ZUBO"); }, true, kBroken},
      {"a taxpayer outside the data root",
       [](const fs::path& f) { Exec(SystemDb(f), "update B_Pyr set C_Path = '..\\..\\etc'"); }, true, kBroken},
      {"a taxpayer without the work folder's database",
       [](const fs::path& f) { fs::remove_all(f / "110101000000002" / "state" / "DB"); }, true, kBroken},
      // the data versions
      {"another edition", [](const fs::path& f) { Exec(SystemDb(f), "update B_VERSIONINFO set N_VERSION = 1"); },
       true, kOtherRelease},
      {"no version record", [](const fs::path& f) { Exec(SystemDb(f), "delete from B_VERSIONINFO"); }, true,
       kOtherRelease},
      {"another taxpayer data version",
       [](const fs::path& f) { Exec(FirstDb(f), "update B_INFO set C_Version = '9.9'"); }, true, kOtherRelease},
      {"no taxpayer information record", [](const fs::path& f) { Exec(FirstDb(f), "delete from B_INFO"); }, true,
       kOtherRelease},
      {"a version text of 10 MB",
       [](const fs::path& f) { Exec(FirstDb(f), "update B_INFO set C_Version = hex(zeroblob(5242880))"); }, true,
       kOtherRelease},
      // the key that came with the set opens nothing the set sealed
      {"another install's key",
       [](const fs::path& f) { WriteBytes(f / "system" / "Secret.key", std::string(32, 'k')); }, true,
       kKeyMismatch},
      // the taxpayer's folder alone
      {"another taxpayer's data in the taxpayer's folder",
       [](const fs::path& f) {
         fs::remove_all(f / "110101000000001");
         fs::rename(f / "110101000000002", f / "110101000000001");
       },
       false, kOtherTaxpayer},
      {"another taxpayer data version, taxpayer",
       [](const fs::path& f) { Exec(FirstDb(f), "update B_INFO set C_Version = '9.9'"); }, false, kOtherTaxpayer},
      {"another program's taxpayer database, taxpayer",
       [](const fs::path& f) {
         fs::remove(FirstDb(f));
         Exec(FirstDb(f), "create table B_OTHER (x text)");
       },
       false, kNoTaxpayer},
      {"a trigger on the taxpayer's log, taxpayer",
       OnFirstDb("CREATE TRIGGER t AFTER INSERT ON B_LOG BEGIN DELETE FROM B_INFO; END"), false, kNoTaxpayer},
      {"the taxpayer without its task, taxpayer",
       [](const fs::path& f) { fs::remove_all(f / "110101000000001" / "state" / "Task.ZUBO"); }, false, kNoTaxpayer},
      {"a log beside the taxpayer database, taxpayer",
       [](const fs::path& f) { LeaveInLog(FirstDb(f), "drop table B_COMP_CFG"); }, false, kNoTaxpayer},
  };
  WriteBytes(root_ / "system" / "marker.txt", "live");
  const std::string users = Users(), password = StoredPassword();
  ASSERT_EQ(users, "admin,after");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = Restore(Altered(c.name, c.change), c.whole);
    EXPECT_TRUE(Contains(lines, c.refusal)) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, "数据恢复失败！"));
    EXPECT_FALSE(Contains(lines, "数据恢复成功！"));
    EXPECT_EQ(ReadBytes(root_ / "system" / "marker.txt"), "live");
    EXPECT_EQ(Users(), users);
    EXPECT_EQ(StoredPassword(), password);
    // the administrator logs in at each start, the second on what the
    // first one's login wrote
    EXPECT_TRUE(Starts());
    EXPECT_TRUE(Starts());
    EXPECT_EQ(Users(), users);
  }
}

// A genuine backup with what no backup holds added at its top level: the
// restore takes the data and leaves the rest out, and the program starts
// on the restored data.
TEST_F(SysFormSet, AWholeRestoreTakesOnlyWhatABackupHolds) {
  const fs::path archive = Altered("strays", [](const fs::path& f) {
    WriteBytes(f / "program.", "stray");
    WriteBytes(f / "stray.txt", "stray");
    fs::create_directories(f / "elsewhere");
    WriteBytes(f / "elsewhere" / "a.txt", "stray");
  });
  AddEntries(archive, {{"program\\Backup\\x", "stray"}, {"Program\\settings.ini", "stray"}});
  const auto lines = Restore(archive, true);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "数据恢复成功！") << ::testing::PrintToString(lines);
  // what the program keeps for itself stays as it was
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root_))
    if (e.path().filename() != "program") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kFirst, kSecond, "base", "system"}));
  EXPECT_EQ(Users(), "admin");
  EXPECT_EQ(tax::UnsealPassword(StoredPassword()), kPassword);
  EXPECT_TRUE(Starts());
}

// A taxpayer's folder from another install's backup: restored, and the
// declaration password it saved opens under this install's key.
TEST_F(SysFormSet, ATaxpayerRestoreFromAnotherInstallSealsItsSecretsAgain) {
  const std::string liveKey = ReadBytes(root_ / "system" / "Secret.key");
  const fs::path archive = Altered("other-install", [](const fs::path&) {});
  // the archive's key is no longer this install's
  WriteBytes(root_ / "system" / "Secret.key", std::string(32, 'n'));
  ASSERT_NE(ReadBytes(root_ / "system" / "Secret.key"), liveKey);
  const auto lines = Restore(archive, false);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "数据恢复成功！") << ::testing::PrintToString(lines);
  EXPECT_EQ(ReadBytes(root_ / "system" / "Secret.key"), std::string(32, 'n'));
  EXPECT_EQ(tax::UnsealPassword(StoredPassword()), kPassword);
  EXPECT_EQ(Users(), "admin,after");
  EXPECT_TRUE(Starts());
}

}  // namespace
