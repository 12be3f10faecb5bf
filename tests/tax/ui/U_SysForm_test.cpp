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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "SysFormFixture.h"
#include "support/BoxCloser.h"
#include "support/ChildRun.h"
#include "support/CrashPoints.h"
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
using levyra_test::FirstValue;
using levyra_test::ReadBytes;
using levyra_test::Snapshot;
using levyra_test::Stored;
using levyra_test::WriteBytes;

// The names whose bytes differ or that only one side has.
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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
  EXPECT_EQ(differences, std::vector<std::string>{"program/Backup/older.zip"});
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
  ASSERT_TRUE(run.finished) << "ended by signal " << run.signal;
  EXPECT_EQ(ReadBytes(outcome),
            "Backup2014_03_02_08_00_00_1_00.zip Backup2099_01_02_08_00_00_1_00.zip Backup2099_01_01_08_00_00_1_00.zip");
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(run.peakGrowth - idle, 2 * static_cast<int64_t>(platform::kMaxListingBytes) + (int64_t{8} << 20));
#endif
}

// The data root as the program finds it: its files but the databases,
// the tables' indexes (rebuilt whenever stale) and what the program keeps
// for itself, and a mark of each database (the rows added after the
// backup).
struct TRootState {
  std::map<std::string, std::string> files;
  std::string marks;
  bool operator==(const TRootState&) const = default;
};

class SysFormKilled : public SysForm {
 protected:
  TRootState State() const {
    TRootState state;
    for (auto& [name, bytes] : Snapshot(root_))
      if (name.rfind("program/", 0) != 0 && name.find("DB/") == std::string::npos &&
          !name.ends_with(".lvx"))
        state.files[name] = bytes;
    state.marks = FirstValue(root_ / "system", "select count(*) from B_USER where C_DLBS = 'after'") + "/" +
                  FirstValue(Taxpayer() / "state", "select count(*) from B_NET_DECLARE where C_SZId = 'after'");
    return state;
  }
  // The program's start (the data root settled, a waiting restore decided,
  // the global object started and the administrator logged in) in a child.
  bool Starts() const { return levyra_test::TaxStarts(levyra_test::DataTemplate(), root_); }
  bool RestoreWaits() const { return platform::OldFolderWaits(root_) || platform::OldFolderWaits(Taxpayer()); }
  // The start on what a kill left: the data root settled, a waiting
  // restore decided (that part of the start in a child) and the temporary
  // leftovers removed every time, the rest of the start once for each
  // different data root this leaves (most leave the same old or new one,
  // and that part is costly). Nothing of the restore is left in the
  // program's temporary folder.
  void StartsAfterAKill() {
    std::string reason;
    ASSERT_TRUE(tax::EnsureDataRoot(levyra_test::DataTemplate(), root_, &reason)) << reason;
    if (RestoreWaits()) {
      ++decided_;
      const levyra_test::TChildRun run = levyra_test::RunInChild(
          [this] { return tax::SettleRestore(root_).empty() ? 1 : 0; }, levyra_test::kChildBound);
      ASSERT_TRUE(run.finished && run.exitCode == 0);
      EXPECT_FALSE(RestoreWaits());
    }
    EXPECT_EQ(tax::SettleRestore(root_), "");
    std::string all;
    for (const auto& [name, bytes] : Snapshot(root_)) all += name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
    if (started_.insert(std::hash<std::string>()(all)).second) {
      ASSERT_TRUE(Starts());
    }
    const fs::path temp = root_ / "program" / "temp";
    EXPECT_EQ(fs::exists(temp) ? NamesIn(temp) : std::vector<std::string>{}, std::vector<std::string>{});
  }

  // What a backup of the data root made now holds, with the template of
  // new taxpayers and the print templates left out (no part of a start:
  // the restore makes fewer changes, each a kill point); then changes after
  // the backup. The window works in the program's folder of the data root
  // from here on, as the program's does: what a killed restore leaves there
  // is the start's to remove.
  fs::path BackupThenChange() {
    programDir_ = root_ / "program";
    fs::remove_all(root_ / "base" / "state" / "Task.ZUBO");
    fs::remove_all(root_ / "base" / "state" / "CONFIG");
    fs::remove_all(Taxpayer() / "state" / "CONFIG" / "XML_REPORT");
    const fs::path archive = Backup();
    EXPECT_FALSE(archive.empty());
    WriteBytes(root_ / "system" / "after.txt", "after the backup");
    WriteBytes(Taxpayer() / "state" / "after.txt", "after the backup");
    tax::G_SysDBBase->ExecSQL("insert into B_USER (C_DLBS) values ('after')");
    tax::G_DBBase->ExecSQL("insert into B_NET_DECLARE (C_SZId) values ('after')");
    return archive;
  }
  // The data root as the kills find it, nothing beside it but what was.
  void RootAsItWas(const levyra_test::KeptFolder& pristine, const std::vector<std::string>& beside) {
    pristine.Restore();
    for (const std::string& name : NamesIn(tmp_.path()))
      if (std::find(beside.begin(), beside.end(), name) == beside.end()) fs::remove_all(tmp_.path() / name);
  }

  enum class TFirstStart { Works, FailsOnce, CannotStart };

  // A restore through the window, killed at every change. With FailsOnce
  // the window's first start on the restored data fails (a start after it
  // would work) and the restore undoes itself; with CannotStart the
  // extracted set loses the taxpayer's task once every check of it has
  // passed (a fault no check sees), and no start on the restored data works.
  void KilledRestore(bool whole, TFirstStart first = TFirstStart::Works) {
    const fs::path archive = BackupThenChange();
    ASSERT_FALSE(archive.empty());
    const levyra_test::TempDir keep;
    const levyra_test::KeptFolder pristine(root_, keep.path() / "root");
    const fs::path said = keep.path() / "said", refused = keep.path() / "refused";
    const std::vector<std::string> beside = NamesIn(tmp_.path());
    auto prepare = [&] {
      RootAsItWas(pristine, beside);
      fs::remove(said);
      fs::remove(refused);
    };
    // the window as the user fills it in, made here: each child clicks
    auto w = Window(2);
    w->edtDirectory->setText(platform::toQ(Stored(archive)));
    (whole ? w->rbAll : w->rbcur)->setChecked(true);
    QObject::connect(w->mmoInfo, &QPlainTextEdit::textChanged, [&w, &said, &refused] {
      if (Contains(w->InfoLines(), "数据恢复成功！")) WriteBytes(said, "");
      if (Contains(w->InfoLines(), "原有数据已还原") && w->InfoLines().back() == "请与Brellix联系")
        WriteBytes(refused, "");
    });
    if (first == TFirstStart::CannotStart) {
      // asked before the copy of the checked set
      w->RoomOnDisk = [&w, room = w->RoomOnDisk](const std::string& folder) {
        fs::remove_all(platform::ResolveStoredPath(w->ExtractDir()) / kFirst / "state" / "Task.ZUBO");
        return room(folder);
      };
    }
    auto attempt = [&] { w->btnStart->click(); };
    prepare();
    ASSERT_TRUE(Starts());
    const TRootState before = State();
    EXPECT_EQ(before.marks, "1/1");
    TRootState restored = before;
    if (first != TFirstStart::CannotStart) {
      prepare();
      ASSERT_TRUE(levyra_test::RunInChild([&] { return attempt(), 0; }, levyra_test::kChildBound).finished);
      ASSERT_TRUE(fs::exists(said));
      ASSERT_TRUE(Starts());
      restored = State();
      ASSERT_NE(restored.files, before.files);
      EXPECT_EQ(restored.marks, whole ? "0/0" : "1/0");
    }
    if (first == TFirstStart::FailsOnce) {
      // each child starts from the parent's count
      w->RebuildSystem = [rebuild = w->RebuildSystem, first = true]() mutable {
        const bool started = rebuild();
        return !std::exchange(first, false) && started;
      };
    }

    decided_ = 0;
    const int64_t points = levyra_test::EveryCrashPoint(prepare, attempt, [&](int64_t, bool killed) {
      ASSERT_NO_FATAL_FAILURE(StartsAfterAKill());
      const TRootState now = State();
      EXPECT_TRUE(now == before || now == restored)
          << ::testing::PrintToString(Differences(now.files, restored.files)) << " differ from the restored data, "
          << Differences(now.files, before.files).size() << " from the old, marks " << now.marks;
      if (fs::exists(said)) {
        EXPECT_EQ(now, restored);
      }
      if (!killed) {
        EXPECT_EQ(now, first == TFirstStart::Works ? restored : before);
        EXPECT_EQ(fs::exists(first == TFirstStart::Works ? said : refused), true);
      }
      EXPECT_EQ(NamesIn(tmp_.path()), beside);
    });
    EXPECT_GT(points, 20);
    // the kills between the swap and the window's decision left it to the start
    EXPECT_GT(decided_, 0);
    std::cout << (whole ? "whole restore" : "taxpayer restore") << ": " << points << " crash points, " << decided_
              << " left to the start\n";
  }

  std::set<size_t> started_;
  int decided_ = 0;
};

// A restore through the window, of the whole data root or of the
// taxpayer's folder, killed at any change: the program starts on what is
// left, and finds the data as it was or as restored, whole, nothing left
// beside it or in its temporary folder; once the window said the restore
// succeeded, the restored data.
TEST_F(SysFormKilled, AWholeRestoreKilledAnywhereStartsOnTheOldDataOrTheRestoredData) { KilledRestore(true); }

TEST_F(SysFormKilled, ATaxpayerRestoreKilledAnywhereStartsOnTheOldDataOrTheRestoredData) { KilledRestore(false); }

// The same when the window's start on the restored data fails once:
// killed anywhere, before or while the old data comes back, the program
// starts on the old data or on the restored data, whole; run to its end,
// on the old.
TEST_F(SysFormKilled, AnUndoneRestoreKilledAnywhereStartsOnTheOldDataOrTheRestoredData) {
  KilledRestore(true, TFirstStart::FailsOnce);
}

// A restore of data the program cannot start on (the taxpayer's task
// missing past every check), killed at any change, whole or the taxpayer's
// folder: the next start tries the restored data when the window had not
// decided, puts the old data back, and the program starts on it with its
// users; run to its end, the window puts it back itself.
TEST_F(SysFormKilled, ARestoreTheProgramCannotStartOnKilledAnywhereStartsOnTheOldData) {
  KilledRestore(true, TFirstStart::CannotStart);
}

TEST_F(SysFormKilled, ATaxpayerRestoreTheProgramCannotStartOnKilledAnywhereStartsOnTheOldData) {
  KilledRestore(false, TFirstStart::CannotStart);
}

// The start that decides a waiting restore, killed at any change: the
// restored data the program cannot start on gives way to the old data, one
// it starts on stays, and the program starts on that with its users; run
// to its end, the start says which in its own words.
TEST_F(SysFormKilled, AStartDecidingARestoreKilledAnywhereKeepsOldOrNewDataWhole) {
  for (const bool restoredStarts : {false, true}) {
    SCOPED_TRACE(restoredStarts ? "the restored data starts" : "the restored data cannot start");
    fs::remove_all(tmp_.path() / "bk");
    const fs::path archive = BackupThenChange();
    ASSERT_FALSE(archive.empty());
    const levyra_test::TempDir keep;
    const fs::path extracted = keep.path() / "extracted", notice = keep.path() / "notice";
    ASSERT_TRUE(platform::UnzipTo(archive, extracted));
    // the taxpayer's task missing: the program cannot start on it
    if (!restoredStarts) fs::remove_all(extracted / kFirst / "state" / "Task.ZUBO");
    const levyra_test::KeptFolder pristine(root_, keep.path() / "root");
    const std::vector<std::string> beside = NamesIn(tmp_.path());
    // the restore swapped in, the old data waiting beside it, and killed
    // before it knew
    auto prepare = [&] {
      RootAsItWas(pristine, beside);
      fs::remove(notice);
      ASSERT_TRUE(platform::StageFolderCopy(extracted, root_));
      ASSERT_FALSE(platform::SwapInStagedFolder(root_, {platform::kProgramDataName}, true));
    };
    prepare();
    ASSERT_TRUE(RestoreWaits());
    RootAsItWas(pristine, beside);
    ASSERT_TRUE(Starts());
    const TRootState before = State();
    prepare();
    ASSERT_TRUE(Starts());
    const TRootState after = State();
    EXPECT_EQ(after == before, !restoredStarts);
    const int64_t points = levyra_test::EveryCrashPoint(
        prepare,
        [&] {
          if (tax::EnsureDataRoot(levyra_test::DataTemplate(), root_)) WriteBytes(notice, tax::SettleRestore(root_));
        },
        [&](int64_t, bool killed) {
          ASSERT_NO_FATAL_FAILURE(StartsAfterAKill());
          EXPECT_EQ(State(), after);
          if (!killed) {
            EXPECT_EQ(ReadBytes(notice), restoredStarts ? "上次的数据恢复已经完成，系统使用恢复后的数据。"
                                                         : "上次的数据恢复没有完成，系统使用恢复前的数据，请重新恢复。");
          }
          EXPECT_EQ(NamesIn(tmp_.path()), beside);
        });
    EXPECT_GT(points, 2);
    std::cout << "a start deciding a restore: " << points << " crash points\n";
    RootAsItWas(pristine, beside);
    tax::RebuildGlobal();
  }
}

// A restore whose changes fail one at a time, of the whole data root or of
// one taxpayer's folder: the next start finds the old data or the restored
// data, whole, and starts; a restore that answered true left the restored
// data.
TEST(SysFormCrash, ARestoreWithAFailingChangeLeavesTheOldDataOrTheRestoredData) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "TaxReport", extracted = tmp.path() / "extract";
  const std::string taxpayer = "110101000000001";
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole root" : "one taxpayer");
    std::map<std::string, std::string> before, restored;
    bool done = false;
    auto prepare = [&] {
      fs::remove_all(tmp.path());
      fs::create_directories(tmp.path());
      ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root));
      fs::create_directories(root / taxpayer);
      WriteBytes(root / taxpayer / "mine.txt", "old");
      fs::copy(root, extracted, fs::copy_options::recursive);
      WriteBytes(extracted / taxpayer / "mine.txt", "new");
      WriteBytes(extracted / "system" / "more.txt", "restored");
      before = Snapshot(root);
      restored = whole ? Snapshot(extracted) : before;
      restored[taxpayer + "/mine.txt"] = "new";
    };
    auto attempt = [&] {
      done = whole ? tax::ReplaceFolderWith(Stored(extracted), Stored(root))
                   : tax::ReplaceFolderWith(Stored(extracted / taxpayer), Stored(root / taxpayer));
    };
    auto check = [&](int64_t, bool hit) {
      std::string reason, notice;
      ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root, &reason, &notice)) << reason;
      const auto now = Snapshot(root);
      EXPECT_TRUE(now == before || now == restored) << Differences(now, before).size();
      if (done || !hit) {
        EXPECT_EQ(now, restored);
      }
      EXPECT_EQ(NamesIn(tmp.path()), (std::vector<std::string>{"TaxReport", "extract"}));
      EXPECT_TRUE(fs::is_directory(root / taxpayer));
    };
    levyra_test::EveryFailure(prepare, attempt, check);
  }
}

// A backup through the window killed at any change: the program starts on
// its data as it was, and the restore window proposes no backup or a whole
// one, which gives the data back.
TEST_F(SysFormKilled, ABackupKilledAnywhereIsNeverProposedUnlessWhole) {
  const fs::path folder = tmp_.path() / "prog" / "Backup", out = tmp_.path() / "out";
  ASSERT_TRUE(Starts());
  const TRootState before = State();
  std::map<std::string, std::string> backedUp;
  auto prepare = [&] {
    fs::remove_all(folder);
    fs::remove_all(out);
    backedUp.clear();
    for (auto& [name, bytes] : Snapshot(root_))
      if (name.rfind("program/", 0) != 0) backedUp[name] = bytes;
  };
  auto attempt = [&] { Window(1)->btnStart->click(); };
  const int64_t points = levyra_test::EveryCrashPoint(prepare, attempt, [&](int64_t, bool killed) {
    ASSERT_TRUE(Starts());
    EXPECT_EQ(State(), before);
    const fs::path proposed = platform::fromQ(Window(2)->edtDirectory->text());
    if (!killed) {
      EXPECT_NE(proposed, folder);
    }
    // nothing but the whole backup shows in the folder
    for (const std::string& name : fs::exists(folder) ? NamesIn(folder) : std::vector<std::string>{})
      if (name[0] != '.') {
        EXPECT_EQ(folder / name, proposed);
      }
    if (proposed == folder) return;
    EXPECT_EQ(proposed.parent_path(), folder);
    ASSERT_TRUE(platform::UnzipTo(proposed, out));
    EXPECT_EQ(Snapshot(out), backedUp);
  });
  EXPECT_GE(points, 3);
  std::cout << "backup: " << points << " crash points\n";
}

// A backup whose changes fail one at a time leaves nothing behind, or a
// whole backup that the restore window proposes and that restores the data.
TEST(SysFormCrash, ABackupWithAFailingChangeLeavesAWholeOneOrNothing) {
  const levyra_test::TempDir tmp;
  const fs::path source = tmp.path() / "root", folder = tmp.path() / "Backup";
  fs::create_directories(source / "system" / "DB");
  WriteBytes(source / "system" / "DB" / "Tax.db", std::string(70000, 'd'));
  WriteBytes(source / "a.ini", "[a]\r\n");
  levyra_test::BoxCloser boxes;
  std::string archive;
  auto prepare = [&] {
    fs::remove_all(folder);
    fs::remove_all(tmp.path() / "out");
  };
  auto attempt = [&] {
    archive = tax::BackupFolderTo(Stored(source), Stored(folder), Stored(tmp.path() / "ziptemp"));
  };
  levyra_test::EveryFailure(prepare, attempt, [&](int64_t, bool) {
    const std::string proposed = tax::FindLatestBackup(Stored(folder));
    if (archive.empty()) {
      EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
    } else {
      EXPECT_EQ(Stored(folder / proposed), archive);
      ASSERT_TRUE(platform::UnzipTo(folder / proposed, tmp.path() / "out"));
      EXPECT_EQ(Snapshot(tmp.path() / "out"), Snapshot(source));
    }
  });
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
