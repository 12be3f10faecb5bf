#include "tax/ui/U_SysForm.h"

#include "platform/codec/qtext.h"
#include "platform/db/database.h"
#include "platform/fs/changes.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "platform/process/process.h"
#include "platform/zip/archive.h"
#include "rtl/exceptions.h"
#include "tax/core/RestoreSettle.h"
#include "tax/core/U_AppPubFunc.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_LoadProgress.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <utility>

#include "SysFormFixture.h"
#include "support/ChildRun.h"
#include "support/OtherUser.h"
#include "support/DataTemplate.h"
#include "support/DeadPid.h"
#include "support/Files.h"
#include "support/StoredZip.h"
#include "support/TaxStartUp.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using levyra_test::AddEntries;
using levyra_test::Contains;
using levyra_test::Differences;
using levyra_test::FirstValue;
using levyra_test::NamesIn;
using levyra_test::ReadBytes;
using levyra_test::Snapshot;
using levyra_test::Stored;
using levyra_test::WriteBytes;

// Keeps the database's first page, which is all an opening reads, and
// spoils every other.
void DamagePastTheFirstPage(const fs::path& db) {
  std::string bytes = ReadBytes(db);
  ASSERT_GT(bytes.size(), 18u);
  size_t page = static_cast<unsigned char>(bytes[16]) << 8 | static_cast<unsigned char>(bytes[17]);
  if (page == 1) page = 65536;
  ASSERT_GT(bytes.size(), page);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(page), bytes.end(), 'x');
  WriteBytes(db, bytes);
}

class SysForm : public levyra_test::SysFormFixture {};

TEST_F(SysForm, BackupThenWholeRestoreGivesTheDataRootBackByteForByte) {
  const fs::path archive = Backup();
  ASSERT_FALSE(archive.empty());
  // what the archive holds, read by another unzip
  const fs::path check = tmp_.path() / "check";
  ASSERT_TRUE(platform::RunProgram("unzip", {"-q", archive.string(), "-d", check.string()}).Succeeded());
  const auto backedUp = Snapshot(check);
  ASSERT_TRUE(backedUp.count("system/DB/Tax.db"));

  WriteBytes(root_ / "system" / "added.txt", "not in the backup");
  // what the program keeps for itself is in no backup and outlives a restore
  fs::create_directories(root_ / "program" / "Backup");
  WriteBytes(root_ / "program" / "Backup" / "older.zip", "an older backup");
  fs::remove_all(root_ / "base" / "state" / "Task.ZUBO");
  WriteBytes(Taxpayer() / "state" / "CONFIG" / "XML_CONTROL" / "ReportDataImport.ini", "changed");

  std::map<std::string, std::string> restored;
  bool closeRefused = false;
  const auto lines = Restore(archive, true, [&](tax::TF_SysForm& w) {
    restored = Snapshot(root_);
    w.close();  // refused while it runs
    closeRefused = w.isVisible();
  });
  // the tables' indexes are written as a task opens, as the restore opens
  // each taxpayer's before it takes the data (rebuilt whenever stale)
  std::vector<std::string> differences;
  for (const std::string& name : Differences(restored, backedUp))
    if (!name.ends_with(".lvx")) differences.push_back(name);
  EXPECT_EQ(differences,
            (std::vector<std::string>{"program/Backup/older.zip", "program/backup.lock", "program/data.lock"}));
  EXPECT_EQ(ReadBytes(root_ / "program" / "Backup" / "older.zip"), "an older backup");
  EXPECT_TRUE(closeRefused);
  const std::vector<std::string> expected = {"开始恢复数据...", "正在关闭系统...", "开始解压数据...", "开始还原数据...",
                                             "重新启动系统...", "系统重新启动完毕", "数据恢复成功！"};
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(closed_);
  EXPECT_FALSE(extractLeft_);
  ASSERT_TRUE(tax::G_Global);
  EXPECT_EQ(tax::G_Global->FTaxpayerDir, kFirst);
  EXPECT_FALSE(fs::exists(root_.string() + ".old"));
  EXPECT_FALSE(fs::exists(root_.string() + ".restore"));
}

TEST_F(SysForm, TaxpayerRestoreReplacesOnlyTheTaxpayersFolder) {
  const fs::path archive = Backup();
  WriteBytes(Taxpayer() / "state" / "note.txt", "after the backup");
  WriteBytes(root_ / "system" / "kept.txt", "outside the taxpayer");
  const auto lines = Restore(archive, false);
  EXPECT_EQ(lines.back(), "数据恢复成功！");
  EXPECT_FALSE(fs::exists(Taxpayer() / "state" / "note.txt"));
  EXPECT_TRUE(fs::exists(Taxpayer() / "state" / "DB" / "Tax.db"));
  EXPECT_EQ(ReadBytes(root_ / "system" / "kept.txt"), "outside the taxpayer");
}

// A refused restore keeps every file and still rebuilds the global object.
TEST_F(SysForm, RefusedRestoresDeleteNothing) {
  const fs::path good = Backup();
  auto zipOf = [&](const std::string& name, const std::function<void(const fs::path&)>& change) {
    const fs::path folder = tmp_.path() / ("src_" + name);
    EXPECT_TRUE(platform::CopyTree(root_, folder, true));
    change(folder);
    const fs::path archive = tmp_.path() / (name + ".zip");
    EXPECT_TRUE(platform::ZipFolder(archive, folder));
    return archive;
  };
  const fs::path noBase = zipOf("nobase", [](const fs::path& f) { fs::remove_all(f / "base"); });
  const fs::path otherVersion = zipOf("version", [](const fs::path& f) {
    tax::TDBBase db;
    ASSERT_TRUE(db.Open(Stored(f / "base" / "state"), false));
    db.ExecSQL("update B_INFO set C_Version = '0.9'");
  });
  const fs::path otherTaxpayer = zipOf("other", [this](const fs::path& f) { fs::rename(f / kFirst, f / kSecond); });
  const fs::path climbing = tmp_.path() / "climbing.zip";
  fs::copy_file(good, climbing);
  AddEntries(climbing, {{"../../evil.txt", "x"}});
  // an entry that inflates past the size it declares, and an archive cut short
  const fs::path zeros = tmp_.path() / "zeros.zip", lying = tmp_.path() / "lying.zip";
  fs::copy_file(good, zeros);
  AddEntries(zeros, {{"system/zeros.bin", std::string(1 << 20, '\0')}});
  ASSERT_TRUE(levyra_test::DeclareEntrySize(zeros, "system/zeros.bin", 100, lying));
  const fs::path cut = tmp_.path() / "cut.zip";
  WriteBytes(cut, ReadBytes(good).substr(0, fs::file_size(good) / 2));
  // what a backup of this program always holds, missing or spoilt
  const fs::path noDatabase = zipOf("nodb", [](const fs::path& f) { fs::remove(f / "system" / "DB" / "Tax.db"); });
  const fs::path noKey = zipOf("nokey", [](const fs::path& f) { fs::remove(f / "system" / "Secret.key"); });
  const fs::path shortKey = zipOf("shortkey", [](const fs::path& f) { WriteBytes(f / "system" / "Secret.key", "k"); });
  const fs::path damagedSystem =
      zipOf("damagedsys", [](const fs::path& f) { DamagePastTheFirstPage(f / "system" / "DB" / "Tax.db"); });
  const fs::path damagedTaxpayer =
      zipOf("damagedtp", [this](const fs::path& f) { DamagePastTheFirstPage(f / kFirst / "state" / "DB" / "Tax.db"); });
  const fs::path noTemplateDatabase = zipOf("notemplate", [](const fs::path& f) {
    WriteBytes(f / "base" / "state" / "DB" / "Tax.db", "no database at all, only text");
  });
  const fs::path noTaxpayerDatabase =
      zipOf("notpdb", [this](const fs::path& f) { fs::remove_all(f / kFirst / "state" / "DB"); });

  struct Case {
    const char* name;
    fs::path archive;
    bool whole;
    const char* line;
    const char* reason = nullptr;  // the line after it
  };
  const Case cases[] = {
      {"no base folder", noBase, true, "备份文件损坏或者存在错误,无法正常恢复"},
      {"another data version", otherVersion, true, "备份文件的版本与系统版本不一致！"},
      {"another data version, taxpayer", otherVersion, false,
       "备份文件的版本与系统版本不一致！或者您纳税人信息表中的纳税人识别号与当前用户不符"},
      {"another taxpayer", otherTaxpayer, false, "备份文件中不存在当前帐号,或者备份文件损坏,系统不允许恢复"},
      {"an entry leaving the folder", climbing, true, "解压文件失败！", "备份文件中含有不允许的文件名：../../evil.txt"},
      {"an entry leaving the folder, taxpayer", climbing, false, "解压文件失败！",
       "备份文件中含有不允许的文件名：../../evil.txt"},
      {"an entry larger than it declares", lying, true, "解压文件失败！", "备份文件已损坏"},
      {"an archive cut short", cut, false, "解压文件失败！", "备份文件已损坏"},
      {"no system database", noDatabase, true, "备份文件损坏或者存在错误,无法正常恢复"},
      {"no key", noKey, true, "备份文件损坏或者存在错误,无法正常恢复"},
      {"a key cut short", shortKey, true, "备份文件损坏或者存在错误,无法正常恢复"},
      {"a damaged system database", damagedSystem, true, "备份文件损坏或者存在错误,无法正常恢复"},
      {"a damaged taxpayer database", damagedTaxpayer, true, "备份文件损坏或者存在错误,无法正常恢复"},
      {"the new taxpayers' database no database", noTemplateDatabase, true, "备份文件损坏或者存在错误,无法正常恢复"},
      {"a damaged taxpayer database, taxpayer", damagedTaxpayer, false,
       "备份文件中不存在当前帐号,或者备份文件损坏,系统不允许恢复"},
      {"no taxpayer database, taxpayer", noTaxpayerDatabase, false,
       "备份文件中不存在当前帐号,或者备份文件损坏,系统不允许恢复"},
  };
  WriteBytes(root_ / "system" / "marker.txt", "live");
  WriteBytes(Taxpayer() / "state" / "marker.txt", "live");
  fs::create_directories(root_ / "program" / "Backup");
  WriteBytes(root_ / "program" / "Backup" / "older.zip", "a local backup");
  // the task's first close writes its tables' indexes, restore or not
  ASSERT_TRUE(tax::RebuildGlobal());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot(root_);
    std::map<std::string, std::string> after;
    const auto lines = Restore(c.archive, c.whole, [&](tax::TF_SysForm&) { after = Snapshot(root_); });
    const auto at = std::find(lines.begin(), lines.end(), c.line);
    EXPECT_NE(at, lines.end()) << ::testing::PrintToString(lines);
    if (c.reason && at != lines.end()) {
      EXPECT_EQ(at + 1 < lines.end() ? at[1] : "", c.reason);
    }
    EXPECT_TRUE(Contains(lines, "系统重新启动完毕"));
    EXPECT_EQ(lines.back(), "请与Brellix联系");
    EXPECT_FALSE(closed_);
    EXPECT_EQ(Differences(after, before), std::vector<std::string>{});
    EXPECT_FALSE(extractLeft_);
    EXPECT_EQ(ReadBytes(root_ / "system" / "marker.txt"), "live");
    EXPECT_EQ(ReadBytes(Taxpayer() / "state" / "marker.txt"), "live");
    EXPECT_TRUE(tax::G_Global);
  }
  for (const fs::path& p : {tmp_.path() / "evil.txt", tmp_.path() / "prog" / "evil.txt", fs::path("evil.txt")})
    EXPECT_FALSE(fs::exists(p)) << p;

  // no file, or No to the question: nothing starts, nothing is rebuilt
  tax::T_Global* before = tax::G_Global;
  EXPECT_EQ(Restore(tmp_.path() / "missing.zip", true), std::vector<std::string>{"指定位置的文件不存在！"});
  answers_ = {tax::IDNO};
  EXPECT_TRUE(Restore(good, true).empty());
  EXPECT_EQ(tax::G_Global, before);
}

// A genuine backup with entries whose names hide ".." steps before a NUL
// (one step, three, and more than the extraction folder has above it): the
// restore is refused before anything is extracted, and nothing appears in
// any folder above the extraction folder.
TEST_F(SysForm, ARestoreOfEntriesHidingStepsBackBehindANulIsRefused) {
  const fs::path archive = Backup();
  ASSERT_FALSE(archive.empty());
  const std::string leaf = "escaped" + std::to_string(::getpid()) + ".txt";
  const auto climbing = [&leaf](int steps) {
    std::string name;
    for (int i = 0; i < steps; ++i) name += std::string("..\0/", 4);
    return name + leaf;
  };
  ASSERT_TRUE(levyra_test::AppendStoredEntries(archive, {{climbing(1), "x"}, {climbing(3), "x"}, {climbing(48), "x"}}));
  WriteBytes(root_ / "system" / "marker.txt", "live");
  // the task's first close writes its tables' indexes, restore or not
  ASSERT_TRUE(tax::RebuildGlobal());
  const auto before = Snapshot(root_);
  std::map<std::string, std::string> after;
  std::string extractDir;
  const auto lines = Restore(archive, true, [&](tax::TF_SysForm& w) {
    after = Snapshot(root_);
    extractDir = w.ExtractDir();
  });
  EXPECT_TRUE(Contains(lines, "解压文件失败！"));
  EXPECT_TRUE(Contains(lines, "备份文件中含有不允许的文件名"));
  EXPECT_EQ(lines.back(), "请与Brellix联系");
  EXPECT_FALSE(Contains(lines, "数据恢复成功！"));
  EXPECT_EQ(Differences(after, before), std::vector<std::string>{});
  EXPECT_FALSE(extractLeft_);
  ASSERT_FALSE(extractDir.empty());
  for (fs::path p = platform::ResolveStoredPath(extractDir).parent_path(); !p.empty(); p = p.parent_path()) {
    EXPECT_FALSE(fs::exists(p / leaf)) << p;
    if (p == p.parent_path()) break;
  }
}

// A user's own archive of a whole data folder holds the program's folder
// too: the restore leaves it out, and the live one, with the local backups,
// stays as it was.
TEST_F(SysForm, AnArchiveNeverBringsTheProgramsOwnFolder) {
  fs::create_directories(root_ / "program" / "Backup");
  WriteBytes(root_ / "program" / "Backup" / "older.zip", "a local backup");
  // the window works in a folder of its own, or in the live program folder
  // as the program's does
  for (const fs::path& programDir : {fs::path(), root_ / "program"}) {
    SCOPED_TRACE(programDir.string());
    programDir_ = programDir;
    const fs::path archive = Backup();
    ASSERT_FALSE(archive.empty());
    AddEntries(archive, {{"program/Backup/older.zip", "from the archive"},
                         {"program/Backup/planted.zip", "from the archive"},
                         {"Program/settings.ini", "from the archive"}});
    const auto kept = Snapshot(root_ / "program" / "Backup");
    const auto lines = Restore(archive, true);
    EXPECT_EQ(lines.back(), "数据恢复成功！");
    EXPECT_EQ(Snapshot(root_ / "program" / "Backup"), kept);
    EXPECT_FALSE(fs::exists(root_ / "Program"));
    EXPECT_FALSE(extractLeft_);
    fs::remove_all(tmp_.path() / "bk");
  }
}

// A restore whose data the program cannot start on is undone whole: the
// old data comes back byte for byte, the program starts on it again, and
// the window says the restore failed in its own words (the text of an
// internal error never reaches the user). A later start finds the old
// data and its users.
TEST_F(SysForm, ARestoreTheProgramCannotStartOnPutsTheOldDataBack) {
  const fs::path archive = Backup();
  ASSERT_FALSE(archive.empty());
  const fs::path db = Taxpayer() / "state" / "DB" / "Tax.db";
  struct Case {
    const char* name;
    bool whole;
    std::function<void()> spoil;  // the restored data, before the first start on it
  };
  const Case cases[] = {
      {"no taxpayer database", true, [&] { fs::remove(db); }},
      {"no taxpayer database, taxpayer", false, [&] { fs::remove(db); }},
      {"no user to log in with next time", true,
       [&] { platform::DbConnection(root_ / "system" / "DB" / "Tax.db").ExecScript("delete from B_USER"); }},
      // the rows are there, but no password anyone types would log in
      {"an administrator's password field the program never writes", true,
       [&] {
         platform::DbConnection(root_ / "system" / "DB" / "Tax.db")
             .ExecScript("update B_USER set C_MM = x'00ff00' where C_DLBS = 'admin'");
       }},
      {"an administrator's password hashed by another scheme", true,
       [&] {
         platform::DbConnection(root_ / "system" / "DB" / "Tax.db")
             .ExecScript("update B_USER set C_MM = '$2b$10$N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy' "
                         "where C_DLBS = 'admin'");
       }},
      {"the rebuild fails", true, [] { throw rtl::Exception("Connection not open"); }},
  };
  WriteBytes(root_ / "system" / "marker.txt", "old");
  WriteBytes(Taxpayer() / "state" / "marker.txt", "old");
  const std::vector<std::string> beside = NamesIn(tmp_.path());
  // the task's first close writes its tables' indexes, restore or not
  ASSERT_TRUE(tax::RebuildGlobal());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot(root_);
    std::map<std::string, std::string> back;
    int rebuilds = 0;
    const auto lines = Restore(archive, c.whole, [&](tax::TF_SysForm&) {
      if (rebuilds++ == 0) c.spoil();
      else back = Snapshot(root_);
    });
    EXPECT_TRUE(Contains(lines, "系统无法使用恢复的数据启动，正在还原原有数据..."));
    EXPECT_TRUE(Contains(lines, "原有数据已还原"));
    EXPECT_FALSE(Contains(lines, "Connection not open"));
    EXPECT_EQ(lines.end()[-3], "系统重新启动完毕");
    EXPECT_EQ(lines.back(), "请与Brellix联系");
    EXPECT_FALSE(closed_);
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(Differences(back, before), std::vector<std::string>{});
    EXPECT_EQ(NamesIn(tmp_.path()), beside);
    ASSERT_TRUE(tax::G_Global);
    EXPECT_EQ(tax::G_Global->FTaxpayerDir, kFirst);
    EXPECT_TRUE(levyra_test::TaxStarts(levyra_test::DataTemplate(), root_));
  }
}

// A backup of a data root holding a run of zeros, which packs a
// thousandfold, restores whole and as the taxpayer's folder.
TEST_F(SysForm, ABackupHoldingARunOfZerosIsRestored) {
  const std::string zeros(4 << 20, '\0');
  WriteBytes(Taxpayer() / "state" / "zeros.bin", zeros);
  const fs::path archive = Backup();
  ASSERT_FALSE(archive.empty());
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "taxpayer");
    WriteBytes(Taxpayer() / "state" / "zeros.bin", "after the backup");
    const auto lines = Restore(archive, whole);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "数据恢复成功！") << ::testing::PrintToString(lines);
    EXPECT_TRUE(ReadBytes(Taxpayer() / "state" / "zeros.bin") == zeros);
  }
}

// The start removes what a killed restore left in the program's temporary
// folder: the extracted set (the data root's key among it) and the working
// folders of extractions whose program no longer runs. A running
// program's, and the files a killed extraction had set aside, stay.
TEST_F(SysForm, TheStartRemovesWhatAKilledRestoreLeftInTheTemporaryFolder) {
  const fs::path temp = root_ / "program" / "temp";
  fs::create_directories(temp / "backup" / "system");
  WriteBytes(temp / "backup" / "system" / "Secret.key", std::string(32, 'k'));
  const std::string dead = ".levyra-unzip" + std::to_string(levyra_test::DeadPid()) + "-abcdef";
  const std::string running = ".levyra-unzip" + std::to_string(::getppid()) + "-abcdef";
  const std::string kept = ".levyra-unzip-kept-abcdef";
  for (const std::string& name : {dead, running, kept}) {
    fs::create_directories(temp / name / "x");
    WriteBytes(temp / name / "x" / "part.db", "extracted");
    fs::permissions(temp / name, fs::perms::owner_all);
  }
  EXPECT_EQ(tax::SettleRestore(root_), "");
  EXPECT_EQ(NamesIn(temp), (std::vector<std::string>{kept, running}));  // in byte order
  EXPECT_EQ(ReadBytes(temp / kept / "x" / "part.db"), "extracted");
}

// The newest backup that is a whole archive: one made and never written, or
// cut off part way, is passed over.
TEST_F(SysForm, RestoreProposesTheNewestWholeBackup) {
  const fs::path folder = tmp_.path() / "prog" / "Backup";
  fs::create_directories(folder);
  // shown as the platform writes them
  auto proposed = [&] { return platform::fromQ(Window(2)->edtDirectory->text()); };
  EXPECT_EQ(proposed(), folder.string());
  ASSERT_TRUE(platform::ZipFolder(tmp_.path() / "whole.zip", root_ / "system"));
  const std::string whole = ReadBytes(tmp_.path() / "whole.zip");
  const std::pair<const char*, std::string> files[] = {
      {"Backup2014_02_28_18_00_00_1_00.zip", whole},
      {"Backup2014_03_02_08_00_00_1_00.zip", whole},
      {"Backup2014_03_03_08_00_00_1_00.zip", ""},
      {"Backup2014_03_04_08_00_00_1_00.zip", whole.substr(0, whole.size() / 2)},
      {"zzz.zip", whole},
      {"backup2015.zip", whole},
  };
  for (const auto& [name, bytes] : files) WriteBytes(folder / name, bytes);
  EXPECT_EQ(proposed(), (folder / "Backup2014_03_02_08_00_00_1_00.zip").string());
  EXPECT_EQ(platform::fromQ(Window(1)->edtDirectory->text()), folder.string());
  // A newer one whose directory (1 GiB, a hole) would hold more than a
  // listing may is passed over unread, and named.
  const fs::path large = folder / "Backup2014_03_05_08_00_00_1_00.zip";
  levyra_test::WriteDeclaredDirectory(large, (uint64_t{1} << 30) + 22, 65535, uint64_t{1} << 30, false);
  const auto window = Window(2);
  EXPECT_EQ(platform::fromQ(window->edtDirectory->text()), (folder / "Backup2014_03_02_08_00_00_1_00.zip").string());
  EXPECT_EQ(window->InfoLines(), std::vector<std::string>{"备份文件过大，无法读取：" + large.string()});
  EXPECT_TRUE(window->pnlInfo->isVisible());
}

// The listing the restore window makes when it opens, in a child of its
// own: backups newer than a genuine one whose directories of names in the
// old DOS code page would hold more than a listing may, one of 210 MB
// (refused from its end record) and one of 105 MB (its names pass the
// bound as they are read), are passed over, named, never read whole, and a
// pipe of a backup's name is no backup and not waited on; the genuine one
// is proposed, within twice the listing's bound. The time bound only ends
// a listing that would not end.
TEST(SysFormListing, BackupsTooLargeToListArePassedOverAndNamed) {
  const levyra_test::TempDir tmp;
  const fs::path folder = tmp.path() / "Backup";
  fs::create_directories(folder);
  const std::vector<std::pair<std::string, std::string>> genuine = {{"system/DB/Tax.db", "db"}, {"a.ini", "[a]"}};
  levyra_test::WriteStoredZip(folder / "Backup2014_03_02_08_00_00_1_00.zip", genuine);
  const auto name = [](uint64_t i) { return levyra_test::HighBytesName(i, 65535); };
  levyra_test::WriteStoredZipWithNames(folder / "Backup2099_01_01_08_00_00_1_00.zip", genuine, 3200, name);
  levyra_test::WriteStoredZipWithNames(folder / "Backup2099_01_02_08_00_00_1_00.zip", genuine, 1600, name);
  ASSERT_EQ(::mkfifo((folder / "Backup2099_01_03_08_00_00_1_00.zip").c_str(), 0600), 0);
  const fs::path outcome = tmp.path() / "outcome";
  const int64_t idle = levyra_test::RunInChild([] { return 0; }, levyra_test::kChildBound).peakGrowth;
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        std::vector<std::string> tooLarge;
        std::string listed = tax::FindLatestBackup(Stored(folder), &tooLarge);
        for (const std::string& passed : tooLarge) listed += " " + passed;
        WriteBytes(outcome, listed);
        return 0;
      },
      levyra_test::kChildBound);
  ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
  EXPECT_EQ(ReadBytes(outcome),
            "Backup2014_03_02_08_00_00_1_00.zip Backup2099_01_02_08_00_00_1_00.zip Backup2099_01_01_08_00_00_1_00.zip");
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(run.peakGrowth - idle, 2 * static_cast<int64_t>(platform::kMaxListingBytes) + (int64_t{8} << 20));
#endif
}

// Sixteen damaged backups newer than a genuine one (`genuine`, copied in),
// each a directory of names in the old DOS code page that take about 127
// MiB once read, just within what one listing may hold: a listing reads the
// newest whole and finds it damaged, and what that reading spent of the
// listing's budget leaves the others unread from their end records; the
// genuine backup, small, fits in what is left and is proposed, the unread
// ones named. Should the budget's time run out first (on a machine loaded
// past reason), nothing is proposed and every backup is named.
struct TManyDamagedBackups {
  TManyDamagedBackups(const fs::path& backupFolder, const fs::path& genuine, const fs::path& work)
      : folder(backupFolder) {
    fs::create_directories(folder);
    fs::copy_file(genuine, folder / older);
    const std::vector<std::pair<std::string, std::string>> entries = {{"system/DB/Tax.db", "db"}, {"a.ini", "[a]"}};
    const auto name = [](uint64_t i) { return levyra_test::HighBytesName(i, 65535); };
    const fs::path damaged = work / "damaged.zip";
    const auto held = [&](uint64_t names) {
      levyra_test::WriteStoredZipWithNames(damaged, entries, names, name);
      platform::ZipReading reading;
      EXPECT_EQ(reading.Open(damaged), platform::ZipEntryRead::Read);
      return reading.DirectoryBytes();
    };
    const uint64_t base = held(0), perName = held(1) - base;
    const uint64_t names = ((uint64_t{127} << 20) - base) / perName;
    EXPECT_LE(held(names), platform::kMaxListingBytes);
    EXPECT_TRUE(levyra_test::DeclareOneEntryMore(damaged));
    // one file under sixteen names
    for (int day = 16; day >= 1; --day) {
      newer.push_back("Backup2099_01_" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "_08_00_00_1_00.zip");
      fs::create_hard_link(damaged, folder / newer.back());
    }
    fs::remove(damaged);
  }
  // The memo's lines naming backups left unread.
  std::vector<std::string> Named(std::vector<std::string> unread) const {
    for (std::string& n : unread) n = "备份文件未检查（读取限额已用完）：" + (folder / n).string();
    return unread;
  }
  // What the window shows once listed, path and memo: the genuine backup
  // proposed, the newer ones but the first named; or, out of time, the
  // folder and every backup named.
  std::vector<std::string> Proposed() const {
    std::vector<std::string> shown = Named({newer.begin() + 1, newer.end()});
    shown.insert(shown.begin(), (folder / older).string());
    return shown;
  }
  std::vector<std::string> OutOfTime() const {
    std::vector<std::string> all = newer;
    all.push_back(older);
    std::vector<std::string> shown = Named(all);
    shown.insert(shown.begin(), folder.string());
    return shown;
  }

  fs::path folder;
  std::string older = "Backup2014_03_02_08_00_00_1_00.zip";
  std::vector<std::string> newer;  // newest first
};

// Lines written by a child, one a line.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// The window's listing of such a folder, in a child of its own: within
// twice the listing's bound.
TEST_F(SysForm, AFolderOfManyDamagedBackupsIsListedWithinOneBudget) {
  programDir_ = tmp_.path() / "many";
  const fs::path small = tmp_.path() / "small.zip";
  levyra_test::WriteStoredZip(small.string(), {{"system/DB/Tax.db", "db"}, {"a.ini", "[a]"}});
  const TManyDamagedBackups backups(programDir_ / "Backup", small, tmp_.path());
  const fs::path outcome = tmp_.path() / "outcome";
  const int64_t idle = levyra_test::RunInChild([] { return 0; }, levyra_test::kChildBound).peakGrowth;
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        const auto window = Window(2);
        std::string shown = platform::fromQ(window->edtDirectory->text());
        for (const std::string& line : window->InfoLines()) shown += "\n" + line;
        WriteBytes(outcome, shown);
        return 0;
      },
      levyra_test::kChildBound);
  ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
  const std::vector<std::string> shown = LinesOf(ReadBytes(outcome));
  EXPECT_TRUE(shown == backups.Proposed() || shown == backups.OutOfTime()) << ::testing::PrintToString(shown);
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(run.peakGrowth - idle, 2 * static_cast<int64_t>(platform::kMaxListingBytes) + (int64_t{8} << 20));
#endif
}

// "开始" pressed while the window still lists such a folder: the restore
// waits for the listing and takes what it proposes, the genuine backup,
// restored; or, when the listing ran out of time, the folder, which is no
// file. Either way the window is usable again. In a child of its own.
TEST_F(SysForm, AStartPressedWhileManyDamagedBackupsAreListedTakesWhatTheListingProposes) {
  programDir_ = tmp_.path() / "many";
  const TManyDamagedBackups backups(programDir_ / "Backup", Backup(), tmp_.path());
  const fs::path outcome = tmp_.path() / "outcome";
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        const auto window = Window(2, false);
        // the listing is not shown yet: nothing in the memo
        std::string said = window->InfoLines().empty() ? "" : "listed before the start\n";
        std::string asked;
        window->ShowBox = [&, answer = window->ShowBox](QWidget* owner, std::string_view text, int kind) {
          if (asked.empty()) asked = platform::fromQ(window->edtDirectory->text());
          return answer(owner, text, kind);
        };
        QTest::mouseClick(window->btnStart, Qt::LeftButton);
        said += asked + "\n";
        for (const std::string& line : window->InfoLines()) said += line + "\n";
        if (!window->btnStart->isEnabled() || !window->btnClose->isEnabled() || !window->spbOpen->isEnabled())
          said += "left disabled\n";
        WriteBytes(outcome, said);
        return 0;
      },
      levyra_test::kChildBound);
  ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
  const std::vector<std::string> said = LinesOf(ReadBytes(outcome));
  ASSERT_FALSE(said.empty());
  if (said.front() == backups.Proposed().front()) {
    EXPECT_EQ(said.back(), "数据恢复成功！") << ::testing::PrintToString(said);
  } else {
    EXPECT_EQ(said, (std::vector<std::string>{backups.folder.string(), "指定位置的文件不存在！"}));
  }
}

// A backup folder the user may not read is named in the memo, nothing
// proposed; a folder not made yet is no failure. Each window in a child
// that obeys permission bits as any user does.
TEST_F(SysForm, ABackupFolderThatCannotBeReadIsNamed) {
  programDir_ = tmp_.path() / "unread";
  const fs::path folder = programDir_ / "Backup";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool named;
  };
  const Case cases[] = {
      {"no folder yet", [] {}, false},
      {"a folder the user may not read",
       [&] {
         fs::create_directories(folder);
         levyra_test::WriteStoredZip((folder / "Backup2014_03_02_08_00_00_1_00.zip").string(), {{"a.ini", "[a]"}});
         fs::permissions(folder, fs::perms::none);
       },
       true},
      {"a file at the folder's name", [&] { WriteBytes(folder, "no folder"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(programDir_);
    c.make();
    const fs::path outcome = tmp_.path() / "outcome";
    const levyra_test::TChildRun run = levyra_test::RunInChild(
        [&] {
          if (!levyra_test::ObeyPermissionBits()) return 2;
          const auto window = Window(2);
          std::string shown = platform::fromQ(window->edtDirectory->text()) + "\n";
          for (const std::string& line : window->InfoLines()) shown += line + "\n";
          WriteBytes(outcome, shown);
          return 0;
        },
        levyra_test::kChildBound);
    fs::permissions(programDir_, fs::perms::owner_all);
    if (fs::is_directory(folder)) fs::permissions(folder, fs::perms::owner_all);
    fs::remove_all(programDir_);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
    std::vector<std::string> expected = {folder.string()};
    if (c.named) expected.push_back("无法读取备份目录：" + folder.string());
    EXPECT_EQ(LinesOf(ReadBytes(outcome)), expected);
  }
}

// A chosen archive whose directory passes what a listing may cost is
// refused as too large before anything is written or closed, its
// directory never read whole: one of 262 MB of names in the old DOS code
// page (each byte two or three once read), refused from its end record;
// one of 59 MB of such names, which pass the bound only as they are read;
// and one whose directory of 200,000 entries spans 26 GiB of holes. Each
// restore runs in a child, within little more than the listing's bound.
TEST_F(SysForm, AChosenBackupPastTheListingsBudgetIsRefusedAsTooLarge) {
  const fs::path dos = tmp_.path() / "dos.zip", fewer = tmp_.path() / "fewer.zip",
                 hollow = tmp_.path() / "hollow.zip";
  const auto dosNames = [](uint64_t i) { return levyra_test::HighBytesName(i, 65535); };
  levyra_test::WriteStoredZipWithNames(dos, {{"system/DB/Tax.db", "db"}}, 4000, dosNames);
  levyra_test::WriteStoredZipWithNames(fewer, {{"system/DB/Tax.db", "db"}}, 900, dosNames);
  levyra_test::WriteHollowDirectory(hollow, 200000);
  const int64_t idle = levyra_test::RunInChild([] { return 0; }, levyra_test::kChildBound).peakGrowth;
  for (const fs::path& archive : {dos, fewer, hollow}) {
    SCOPED_TRACE(archive.filename());
    const auto before = Snapshot(root_);
    const fs::path outcome = tmp_.path() / "outcome";
    const levyra_test::TChildRun run = levyra_test::RunInChild(
        [&] {
          std::string said;
          for (const std::string& line : Restore(archive, true)) said += line + "\n";
          if (extractLeft_) said += "extracted\n";
          WriteBytes(outcome, said);
          return 0;
        },
        levyra_test::kChildBound);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
    EXPECT_EQ(ReadBytes(outcome), "备份文件过大\n");
    EXPECT_EQ(Differences(Snapshot(root_), before), std::vector<std::string>{});
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(run.peakGrowth - idle, static_cast<int64_t>(platform::kMaxListingBytes) + (int64_t{32} << 20));
#endif
    fs::remove(archive);
  }
}

// What a restore may write follows from the archive and the room on the
// data root's disk, not from fixed sizes: one the disk cannot hold (the
// files and the copy the swap makes of them) is refused before anything is
// written or closed, saying how much room it needs; with that room it is
// restored.
TEST_F(SysForm, ARestoreNeedsRoomForTheArchiveAndItsCopy) {
  // a backup larger than the room the window is given below, of bytes that
  // pack no better than real data
  std::string large(3 << 20, '\0');
  std::mt19937 bytes(7);
  for (char& b : large) b = static_cast<char>(bytes());
  WriteBytes(Taxpayer() / "state" / "large.bin", large + "end");
  const fs::path archive = Backup();
  std::uint64_t expanded = 0;
  ASSERT_TRUE(platform::ZipExpandedSize(archive, expanded));
  EXPECT_GT(expanded, std::uint64_t{3} << 20);
  const std::uint64_t needed = tax::RestoreRoomNeeded(expanded);
  EXPECT_GE(needed, 2 * expanded);
  const std::string refusal =
      "磁盘空间不足，恢复数据需要" + std::to_string((needed + (1 << 20) - 1) >> 20) + "MB可用空间";
  struct Case {
    const char* name;
    std::uint64_t room;
    std::vector<std::string> lines;  // the first and the last
  };
  const Case cases[] = {
      {"no room", 0, {refusal, refusal}},
      {"the archive's size but not its copy", expanded, {refusal, refusal}},
      {"one byte short", needed - 1, {refusal, refusal}},
      {"room enough", needed, {"开始恢复数据...", "数据恢复成功！"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Taxpayer() / "state" / "large.bin", "after the backup");
    roomOnDisk_ = [room = c.room](const std::string&) { return room; };
    const auto before = Snapshot(root_);
    tax::T_Global* global = tax::G_Global;
    bool rebuilt = false;
    const auto lines = Restore(archive, true, [&](tax::TF_SysForm&) { rebuilt = true; });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ((std::vector<std::string>{lines.front(), lines.back()}), c.lines) << ::testing::PrintToString(lines);
    const bool restored = c.lines.back() == "数据恢复成功！";
    EXPECT_EQ(rebuilt, restored);
    EXPECT_EQ(ReadBytes(Taxpayer() / "state" / "large.bin").size(), restored ? (3u << 20) + 3 : 16u);
    if (!restored) {
      EXPECT_EQ(Differences(Snapshot(root_), before), std::vector<std::string>{});
      EXPECT_EQ(tax::G_Global, global);
      EXPECT_FALSE(extractLeft_);
    }
  }
}

// A disk that fills up while the restored data is copied: the refusal says
// so, and the old data stays as it was.
TEST_F(SysForm, ADiskFilledDuringTheCopySaysSo) {
  const fs::path archive = Backup();
  std::uint64_t expanded = 0;
  ASSERT_TRUE(platform::ZipExpandedSize(archive, expanded));
  const std::uint64_t needed = tax::RestoreRoomNeeded(expanded);
  // asked before the extraction, before the copy and after it failed
  int asked = 0;
  roomOnDisk_ = [&](const std::string&) -> std::uint64_t {
    if (++asked == 2) platform::ChangeFaults::FailNth(1);
    return asked < 3 ? needed : 0;
  };
  WriteBytes(root_ / "system" / "marker.txt", "old");
  ASSERT_TRUE(tax::RebuildGlobal());
  const auto before = Snapshot(root_);
  std::map<std::string, std::string> after;
  const auto lines = Restore(archive, true, [&](tax::TF_SysForm&) { after = Snapshot(root_); });
  platform::ChangeFaults::Reset();
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(Contains(lines, "磁盘空间不足，恢复数据需要" + std::to_string((needed + (1 << 20) - 1) >> 20) + "MB可用空间"))
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(Contains(lines, "恢复系统数据库失败！"));
  EXPECT_EQ(lines.back(), "请与Brellix联系");
  EXPECT_EQ(Differences(after, before), std::vector<std::string>{});
}

// The progress window names each step of a restore as it comes, and goes
// when the restore ends.
TEST_F(SysForm, TheProgressWindowShowsEachStepOfARestore) {
  const fs::path archive = Backup();
  std::vector<std::string> shown;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* progress = dynamic_cast<tax::TF_Progress*>(top); progress && progress->isVisible()) {
        const std::string text = platform::fromQ(progress->lblMsg->text());
        if (shown.empty() || shown.back() != text) shown.push_back(text);
      }
  });
  watch.start(0);
  const auto lines = Restore(archive, true, [&](tax::TF_SysForm&) { QApplication::processEvents(); });
  watch.stop();
  EXPECT_EQ(lines.back(), "数据恢复成功！");
  const std::vector<std::string> steps = {"正在解压备份文件...", "正在检查备份数据...", "正在复制恢复的数据...",
                                          "系统重新启动中..."};
  auto at = shown.begin();
  for (const std::string& step : steps) {
    at = std::find(at, shown.end(), step);
    EXPECT_NE(at, shown.end()) << step << " in " << ::testing::PrintToString(shown);
  }
  for (QWidget* top : QApplication::topLevelWidgets()) EXPECT_FALSE(dynamic_cast<tax::TF_Progress*>(top));
}

}  // namespace
