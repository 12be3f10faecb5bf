#include "tax/core/U_DataRoot.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codec/codec.h"
#include "platform/fs/datalock.h"
#include "tax/core/RestoreSettle.h"
#include "platform/fs/folders.h"
#include "platform/fs/tree.h"
#include "rtl/exceptions.h"
#include "support/ChildRun.h"
#include "support/CrashPoints.h"
#include "support/DeadPid.h"
#include "support/OtherUser.h"
#include "support/Env.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/Together.h"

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
  EXPECT_TRUE(tax::DataRootToPrepare(root));
  ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root, &reason)) << reason;
  EXPECT_FALSE(tax::DataRootToPrepare(root));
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

// A new data root is the user's alone: folders 0700, files 0600, the key
// among them, also when a start's lock made it first. An older root loses
// the access of others at its top.
TEST(DataRoot, ANewRootIsTheUsersAlone) {
  const levyra_test::TempDir folder;
  const fs::path& tmp = folder.path();
  fs::create_directories(tmp / "tmpl" / "base" / "state" / "CONFIG");
  std::ofstream(tmp / "tmpl" / "base" / "state" / "CONFIG" / "DeclareOption.ini") << "[Declare]\n";
  fs::permissions(tmp / "tmpl" / "base", fs::perms::all);
  const fs::perms folderMode = fs::perms::owner_all, fileMode = fs::perms::owner_read | fs::perms::owner_write;
  std::string reason;
  for (const bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "made by the lock" : "made from nothing");
    const fs::path root = tmp / (locked ? "locked" : "root");
    platform::DataRootLock lock(root);
    if (locked) {
      ASSERT_TRUE(lock.Take(platform::DataRootLock::Kind::Shared));
    }
    ASSERT_TRUE(tax::EnsureDataRoot(tmp / "tmpl", root, &reason)) << reason;
    EXPECT_EQ(fs::status(root).permissions(), folderMode);
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      files += e.is_regular_file();
      EXPECT_EQ(e.status().permissions(), e.is_directory() ? folderMode : fileMode) << e.path();
    }
    EXPECT_EQ(files, locked ? 5 : 4);  // two databases, the ini file, the key; the lock
  }
  const fs::path root = tmp / "root";
  EXPECT_EQ(fs::file_size(root / "system" / "Secret.key"), 32u);
  const std::string key = tax::DataRootKey(root);
  EXPECT_EQ(key.size(), 32u);

  // a second start keeps the key; an older, open root is closed at its top
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root / "system" / "Secret.key", fs::perms::others_read, fs::perm_options::add);
  ASSERT_TRUE(tax::EnsureDataRoot(tmp / "tmpl", root, &reason));
  EXPECT_EQ(fs::status(root).permissions(), folderMode);
  EXPECT_EQ(fs::status(root / "system" / "Secret.key").permissions(), fileMode);
  EXPECT_EQ(tax::DataRootKey(root), key);
}

// Read-only bits everywhere below `folder`, as an installed copy has them.
void MakeReadOnly(const fs::path& folder, bool readOnly) {
  const auto mode = [&](const fs::path& p) {
    const bool isFolder = fs::is_directory(fs::symlink_status(p));
    return readOnly ? (isFolder ? 0555 : 0444) : (isFolder ? 0755 : 0644);
  };
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_symlink()) ::chmod(e.path().c_str(), mode(e.path()));
  ::chmod(folder.c_str(), mode(folder));
}

// A read-only template (an installed copy's) makes a data root the user can
// write, as a writable one does: from nothing; over what an earlier start
// left when it copied the template's bits (read-only folders, no
// databases); over such a root in which the user opened system/DB by hand
// and a start then made the system database; and over a whole root whose
// copies of the template lost the user's rights. Each but the new one has
// something to prepare at the next start, and nothing after it. A copy
// that stays out of the user's reach is named, with what to do. Played
// where permission bits hold.
TEST(DataRoot, ARootFromAReadOnlyTemplateIsTheUsersToWrite) {
  const levyra_test::TempDir folder;
  const fs::path& tmp = folder.path();
  const fs::path tmpl = tmp / "tmpl";
  fs::create_directories(tmpl / "base" / "state" / "CONFIG");
  fs::create_directories(tmpl / "system" / "DB");
  std::ofstream(tmpl / "base" / "state" / "CONFIG" / "DeclareOption.ini") << "[Declare]\n";
  std::ofstream(tmpl / "system" / "DB" / ".keep");
  // what the earlier start left: the template with its bits, and the lock's folder
  const fs::path halfMade = tmp / "half", systemMade = tmp / "system-made", whole = tmp / "whole";
  for (const fs::path& root : {halfMade, systemMade}) {
    fs::copy(tmpl, root, fs::copy_options::recursive);
    fs::create_directories(root / platform::kProgramDataName);
    MakeReadOnly(root / "base", true);
    MakeReadOnly(root / "system", true);
  }
  ASSERT_EQ(::chmod((systemMade / "system" / "DB").c_str(), 0700), 0);
  tax::CreateDatabaseFile(systemMade / "system" / "DB" / "Tax.db", tax::TDatabaseKind::System);
  ASSERT_TRUE(tax::EnsureDataRoot(tmpl, whole));
  MakeReadOnly(whole / "base" / "state" / "CONFIG", true);
  MakeReadOnly(tmpl, true);
  for (const fs::path& root : {halfMade, systemMade, whole}) EXPECT_TRUE(tax::DataRootToPrepare(root, tmpl)) << root;
  const fs::path told = tmp / "told";
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::ObeyPermissionBits()) return 2;
        std::ofstream out(told);
        for (const fs::path& root : {tmp / "new", halfMade, systemMade, whole}) {
          std::string reason;
          out << tax::EnsureDataRoot(tmpl, root, &reason) << " " << reason << "\n";
        }
        return 0;
      },
      levyra_test::kChildBound);
  MakeReadOnly(tmpl, false);
  ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Ended();
  EXPECT_EQ(levyra_test::ReadBytes(told), "1 \n1 \n1 \n1 \n");
  for (const fs::path& root : {tmp / "new", halfMade, systemMade, whole}) {
    SCOPED_TRACE(root);
    EXPECT_TRUE(tax::DataRootWhole(root));
    EXPECT_FALSE(tax::DataRootToPrepare(root, tmpl));
    EXPECT_EQ(levyra_test::ReadBytes(root / "base" / "state" / "CONFIG" / "DeclareOption.ini"), "[Declare]\n");
    for (const fs::path& copied : {root / "base", root / "base" / "state", root / "base" / "state" / "CONFIG",
                                   root / "system", root / "system" / "DB"})
      EXPECT_EQ(fs::status(copied).permissions(), fs::perms::owner_all) << copied;
    EXPECT_EQ(fs::status(root / "base" / "state" / "CONFIG" / "DeclareOption.ini").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
  }

  // a copy of another user's, which no start of this user's can change
  if (!levyra_test::CanPlayOtherUser()) return;
  const fs::path theirs = tmp / "theirs";
  fs::copy(tmpl, theirs, fs::copy_options::recursive);
  MakeReadOnly(theirs / "system", true);
  ASSERT_EQ(::chown((theirs / "system" / "DB").c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid), 0);
  std::string reason;
  EXPECT_FALSE(tax::EnsureDataRoot(tmpl, theirs, &reason));
  EXPECT_EQ(reason, "无法写入数据目录中的" + (theirs / "system" / "DB").string() +
                        "，数据目录没有建完。请将它改为当前用户可以读写后重新启动本程序。");
  EXPECT_FALSE(fs::exists(theirs / "system" / "DB" / "Tax.db"));
  MakeReadOnly(theirs / "system", false);
}

// The repair of a half-made data root follows no link: where the user
// made the template's "base" a link to a read-only folder elsewhere, that
// folder and what it holds keep their bits, and the start fails in the
// program's words. Played where permission bits hold.
TEST(DataRoot, TheRepairOfAHalfMadeRootFollowsNoLink) {
  const levyra_test::TempDir folder;
  const fs::path& tmp = folder.path();
  const fs::path tmpl = tmp / "tmpl", root = tmp / "root", elsewhere = tmp / "elsewhere";
  fs::create_directories(tmpl / "base" / "state" / "CONFIG");
  std::ofstream(tmpl / "base" / "state" / "CONFIG" / "DeclareOption.ini") << "[Declare]\n";
  fs::copy(tmpl / "base", elsewhere, fs::copy_options::recursive);
  fs::create_directories(root);
  fs::create_directory_symlink(elsewhere, root / "base");
  MakeReadOnly(elsewhere, true);
  const fs::path told = tmp / "told";
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::ObeyPermissionBits()) return 2;
        std::string reason;
        const bool made = tax::EnsureDataRoot(tmpl, root, &reason);
        levyra_test::WriteBytes(told, reason);
        return made ? 1 : 0;
      },
      levyra_test::kChildBound);
  std::vector<std::pair<fs::path, mode_t>> bits;
  for (const fs::path& p : {elsewhere, elsewhere / "state", elsewhere / "state" / "CONFIG",
                            elsewhere / "state" / "CONFIG" / "DeclareOption.ini"}) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    bits.emplace_back(p, st.st_mode & 07777);
  }
  MakeReadOnly(elsewhere, false);
  ASSERT_TRUE(run.finished) << run.Ended();
  EXPECT_EQ(run.exitCode, 0) << levyra_test::ReadBytes(told);
  const std::vector<std::pair<fs::path, mode_t>> kept = {{elsewhere, 0555},
                                                         {elsewhere / "state", 0555},
                                                         {elsewhere / "state" / "CONFIG", 0555},
                                                         {elsewhere / "state" / "CONFIG" / "DeclareOption.ini", 0444}};
  EXPECT_EQ(bits, kept);
  EXPECT_TRUE(fs::is_symlink(root / "base"));
}

// Root's start on a data root of an ordinary user's, or on one it would
// make inside a folder of one, says whose it is and what to do, and makes
// and changes nothing there; on a data root of root's own it goes on.
TEST(DataRootStart, RootLeavesTheDataRootOfAnOrdinaryUserAlone) {
  if (!levyra_test::CanPlayOtherUser()) GTEST_SKIP() << "only root can give a folder to another user";
  const levyra_test::TempDir tmp;
  const fs::path users = tmp.path() / "home", theirs = users / "TaxReport", toMake = users / "a" / "TaxReport";
  fs::create_directories(theirs);
  ASSERT_EQ(::chown(users.c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid), 0);
  ASSERT_EQ(::chown(theirs.c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid), 0);
  const passwd* user = ::getpwuid(levyra_test::kOtherUid);
  const std::string name = user ? user->pw_name : std::to_string(levyra_test::kOtherUid);
  const std::string owned = "数据目录" + theirs.string() + "属于用户" + name +
                            "，以root身份启动的程序不能使用它。请以用户" + name + "的身份启动本程序。";
  const std::string inside = "数据目录" + toMake.string() + "将建在用户" + name + "的目录" + users.string() +
                             "中，以root身份启动的程序不能在那里建立数据目录。请以用户" + name +
                             "的身份启动本程序，或用LEVYRA_DATA指定root自己的数据目录。";
  EXPECT_EQ(tax::RootStartRefusal(theirs), owned);
  EXPECT_EQ(tax::RootStartRefusal(toMake), inside);
  EXPECT_EQ(tax::RootStartRefusal(tmp.path() / "mine" / "TaxReport"), "");
  for (const fs::path& root : {theirs, toMake}) {
    SCOPED_TRACE(root);
    platform::DataRootLock lock(root);
    const tax::TDataRootStart start = tax::ManagerStartOn(fs::path(), root, lock);
    EXPECT_EQ(start.Outcome, tax::TDataRootStart::TOutcome::Refused);
    EXPECT_EQ(start.Text, root == theirs ? owned : inside);
    EXPECT_FALSE(lock.Held());
  }
  EXPECT_TRUE(fs::is_empty(theirs));
  EXPECT_FALSE(fs::exists(users / "a"));
}

// Whatever change of the first start fails, the start says so in the
// program's own words: no word of the system's or the database's, only
// the paths it names.
TEST(DataRoot, EveryFailureOfTheFirstStartIsSaidInTheProgramsWords) {
  const levyra_test::TempDir tmp;
  const fs::path tmpl = tmp.path() / "tmpl", root = tmp.path() / "root";
  fs::create_directories(tmpl / "base" / "state" / "CONFIG");
  std::ofstream(tmpl / "base" / "state" / "CONFIG" / "DeclareOption.ini") << "[Declare]\n";
  std::string reason;
  bool made = false;
  int failed = 0;
  levyra_test::EveryFailure([&] { fs::remove_all(root); },
                            [&] { made = tax::EnsureDataRoot(tmpl, root, &reason); },
                            [&](int64_t, bool hit) {
                              if (!hit || made) return;
                              ++failed;
                              // in UTF-8, where no byte of a Chinese character is a letter
                              const std::string words =
                                  std::regex_replace(platform::GbkToUtf8(reason), std::regex("/[!-~]*"), "");
                              EXPECT_FALSE(std::regex_search(words, std::regex("[A-Za-z]"))) << reason;
                            });
  EXPECT_GT(failed, 0);
}

// Secrets sealed under one data root's key open there only, and a damaged
// value is refused rather than read wrongly.
TEST(DataRoot, SecretsOpenUnderTheirOwnKeyOnly) {
  const levyra_test::TempDir folder;
  const fs::path a = folder.path() / "a", b = folder.path() / "b";
  const std::string sealed = tax::SealSecret("pass word", a);
  EXPECT_TRUE(tax::IsSealedSecret(sealed));
  EXPECT_EQ(sealed.find("pass"), std::string::npos);
  EXPECT_NE(tax::SealSecret("pass word", a), sealed);  // a fresh nonce each time
  EXPECT_EQ(tax::UnsealSecret(sealed, a), "pass word");
  EXPECT_EQ(tax::UnsealSecret(tax::SealSecret("", a), a), "");
  EXPECT_THROW(tax::UnsealSecret(sealed, b), rtl::Exception);
  std::string damaged = sealed;
  damaged[damaged.size() - 40] = damaged[damaged.size() - 40] == '0' ? '1' : '0';
  EXPECT_THROW(tax::UnsealSecret(damaged, a), rtl::Exception);
  EXPECT_THROW(tax::UnsealSecret("AESGCM:00", a), rtl::Exception);
}

// A restore of the data root, or of a taxpayer's folder, that a crash cut
// short is settled before the start looks at the root (never taken for a
// first start), and the user is told which data is in use.
TEST(DataRoot, AnInterruptedRestoreIsSettledAndTold) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> moves;  // renames before the start
    std::string mine;                                        // what the start then finds in the folder
    const char* notice;
  } cases[] = {
      {"nothing left", {}, "old", ""},
      {"root moved aside, the restored one not yet in",
       {{"root", "root.swap-old"}, {"restored", "root.swap-new"}},
       "old",
       "上次的数据恢复没有完成，系统使用恢复前的数据，请重新恢复。"},
      {"restored one in, the old one not yet gone", {{"root", "root.swap-old"}, {"restored", "root"}}, "new",
       "上次的数据恢复已经完成，系统使用恢复后的数据。"},
      {"a taxpayer's folder half copied", {{"restored", "root/110101000000001.swap-new.part"}}, "old",
       "上次的数据恢复没有完成，系统使用恢复前的数据，请重新恢复。"},
      // the restored data waits for a start to decide: both stay, nothing said yet
      {"restored one in, the old one waiting", {{"root", "root.swap-kept"}, {"restored", "root"}}, "new", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const levyra_test::TempDir tmp;
    const fs::path root = tmp.path() / "root";
    std::string reason, notice;
    ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root, &reason)) << reason;
    fs::create_directories(root / "110101000000001");
    std::ofstream(root / "110101000000001" / "mine.txt") << "old";
    fs::copy(root, tmp.path() / "restored", fs::copy_options::recursive);
    std::ofstream(tmp.path() / "restored" / "110101000000001" / "mine.txt", std::ios::trunc) << "new";
    for (const auto& [from, to] : c.moves) fs::rename(tmp.path() / from, tmp.path() / to);

    // a start has to prepare what it then settles
    EXPECT_EQ(tax::DataRootToPrepare(root), !std::string(c.notice).empty());
    ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root, &reason, &notice)) << reason;
    EXPECT_EQ(notice, c.notice);
    EXPECT_FALSE(tax::DataRootToPrepare(root));
    std::ifstream in(root / "110101000000001" / "mine.txt");
    std::string mine;
    in >> mine;
    EXPECT_EQ(mine, c.mine);
    for (const char* left : {"root.swap-old", "root.swap-new", "root/110101000000001.swap-new.part"})
      EXPECT_FALSE(fs::exists(tmp.path() / left)) << left;
    EXPECT_EQ(platform::OldFolderWaits(root), std::string(c.notice).empty() && c.mine == "new");
  }
}

// The old data of a finished restore that the start cannot delete (a folder
// of the user's that the user may not change) is set aside and named once:
// the restore counts as completed, and later starts say nothing. Played
// where permission bits hold.
TEST(DataRoot, OldDataTheStartCannotDeleteIsSetAsideAndNamedOnce) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "root", old = tmp.path() / "root.swap-old";
  ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root));
  fs::create_directories(old / "mine" / "locked");
  std::ofstream(old / "mine" / "locked" / "kept.txt") << "mine";
  fs::permissions(old / "mine" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path told = tmp.path() / "told";
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::ObeyPermissionBits()) return 2;
        std::string reason, first, second;
        if (!tax::EnsureDataRoot(fs::path(), root, &reason, &first) ||
            !tax::EnsureDataRoot(fs::path(), root, &reason, &second))
          return 3;
        std::ofstream(told) << first << "\n" << second << "\n";
        return 0;
      },
      levyra_test::kChildBound);
  const fs::path left = tmp.path() / "root.swap-left";
  std::error_code ec;
  fs::permissions(left / "mine" / "locked", fs::perms::owner_all, ec);
  ASSERT_TRUE(run.finished && run.exitCode == 0) << run.exitCode;
  std::ifstream in(told);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, "上次的数据恢复已经完成，系统使用恢复后的数据。恢复时留下的目录" + left.string() +
                       "无法删除，可以手工删除。");
  EXPECT_EQ(second, "");
  EXPECT_TRUE(fs::exists(left / "mine" / "locked" / "kept.txt"));
  EXPECT_FALSE(fs::exists(old));
}

// The start removes the temporary folders a killed program left, under the
// data root's "program" and under $TMPDIR, and keeps those of a program that
// runs.
TEST(DataRoot, TheStartRemovesTheTemporaryFoldersOfKilledPrograms) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "root", shared = tmp.path() / "tmp";
  fs::create_directories(root / platform::kProgramDataName);
  fs::create_directories(shared);
  const levyra_test::EnvGuard tmpdir("TMPDIR", shared.native());
  const std::string dead = "levyra-temp-" + std::to_string(levyra_test::DeadPid()) + "-abcdef";
  const std::string running = "levyra-temp-" + std::to_string(::getppid()) + "-abcdef";
  for (const fs::path& parent : {root / platform::kProgramDataName, shared})
    for (const std::string& name : {dead, running}) {
      fs::create_directory(parent / name);
      ::chmod((parent / name).c_str(), 0700);
      std::ofstream(parent / name / "left.tmp") << "x";
    }
  std::string reason;
  ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root, &reason)) << reason;
  for (const fs::path& parent : {root / platform::kProgramDataName, shared}) {
    EXPECT_FALSE(fs::exists(parent / dead)) << parent;
    EXPECT_TRUE(fs::exists(parent / running / "left.tmp")) << parent;
  }
}

// First starts at once, each making the databases (the data root's lock
// keeps two starts apart; this is what stays when it does not): each is
// made under a name of its maker's alone, so every maker succeeds, one
// whole database stays and nothing beside it. What a killed maker left
// goes with the next database made there; a living maker's stays.
TEST(DataRoot, DatabasesAreMadeUnderNamesOfTheirMakerAlone) {
  const levyra_test::TempDir tmp;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const fs::path db = tmp.path() / std::to_string(round) / "DB" / "Tax.db";
    const std::vector<int> codes = levyra_test::RunTogether(3, [&](int) {
      try {
        tax::CreateDatabaseFile(db, tax::TDatabaseKind::System);
        return 0;
      } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
      }
    });
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Sqlite3(db, "pragma integrity_check"), "ok\n");
    EXPECT_EQ(Sqlite3(db, "select count(*) from B_USER where C_DLBS = 'admin'"), "1\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(db.parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Tax.db"});
  }
  const fs::path folder = tmp.path() / "left" / "DB";
  fs::create_directories(folder);
  const std::string dead = ".levyra-" + std::to_string(levyra_test::DeadPid()) + "-abcdef";
  const std::string living = ".levyra-" + std::to_string(::getppid()) + "-abcdef";
  for (const std::string& name : {dead, dead + "-journal", living}) std::ofstream(folder / name) << "part";
  tax::CreateDatabaseFile(folder / "Tax.db", tax::TDatabaseKind::Taxpayer);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{living, "Tax.db"}));
}

constexpr const char* kUndone = "上次的数据恢复没有完成，系统使用恢复前的数据，请重新恢复。";

// One start at a time prepares the data root, alone on it: a manager's
// start on nothing makes it and goes on sharing it; what a crash left while
// managers keep the data open waits, unsaid, for a start alone on it,
// unless the data root is not whole (refused, naming the manager); the
// start alone settles it and says so, and the next finds nothing to say.
TEST(DataRootStart, OneStartAtATimePreparesTheDataRoot) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "root";
  using Outcome = tax::TDataRootStart::TOutcome;
  platform::DataRootLock first(root), second(root), third(root);
  const tax::TDataRootStart made = tax::ManagerStartOn(fs::path(), root, first);
  EXPECT_EQ(made.Outcome, Outcome::Ready) << made.Text;
  EXPECT_EQ(made.Text, "");
  EXPECT_TRUE(first.Held());
  EXPECT_TRUE(tax::DataRootWhole(root));
  EXPECT_TRUE(tax::ManagerStartOn(fs::path(), root, second).Ready());
  EXPECT_TRUE(second.Held());

  const fs::path part = root / "110101000000001.swap-new.part";
  fs::create_directories(part);
  const tax::TDataRootStart beside = tax::TaxStartOn(fs::path(), root);
  EXPECT_EQ(beside.Outcome, Outcome::Ready) << beside.Text;
  EXPECT_EQ(beside.Text, "");
  EXPECT_TRUE(fs::exists(part));
  const fs::path db = root / "system" / "DB" / "Tax.db";
  fs::rename(db, tmp.path() / "Tax.db");
  const tax::TDataRootStart tax = tax::TaxStartOn(fs::path(), root);
  EXPECT_EQ(tax.Outcome, Outcome::Refused);
  EXPECT_EQ(tax.Text, "纳税人管理程序正在使用数据，请关闭纳税人管理程序后重新启动系统。");
  const tax::TDataRootStart manager = tax::ManagerStartOn(fs::path(), root, third);
  EXPECT_EQ(manager.Outcome, Outcome::Refused);
  EXPECT_EQ(manager.Text, "纳税人管理程序正在使用数据，请关闭纳税人管理程序后再打开纳税人管理。");
  EXPECT_FALSE(third.Held());
  fs::rename(tmp.path() / "Tax.db", db);

  first.Release();
  second.Release();
  EXPECT_EQ(tax::TaxStartOn(fs::path(), root).Text, kUndone);
  EXPECT_FALSE(fs::exists(part));
  const tax::TDataRootStart again = tax::ManagerStartOn(fs::path(), root, first);
  EXPECT_TRUE(again.Ready());
  EXPECT_EQ(again.Text, "");
  EXPECT_FALSE(tax::DataRootToPrepare(root));
}

// A start that finds the data root's lock held alone waits for another
// start preparing the data root, longer than a moment, and then finds
// nothing left to prepare or say; a holder that prepares nothing (a restore
// being made or decided) it waits for only a moment, and says that a
// restore runs.
TEST(DataRootStart, AStartWaitsForAnotherPreparingButNotForARestore) {
  const levyra_test::TempDir tmp;
  const fs::path root = tmp.path() / "root";
  ASSERT_TRUE(tax::EnsureDataRoot(fs::path(), root));
  const fs::path part = root / "110101000000001.swap-new.part";
  fs::create_directories(part);
  {
    platform::DataRootLock restore(root);
    ASSERT_TRUE(restore.Take(platform::DataRootLock::Kind::Alone));
    EXPECT_EQ(tax::TaxStartOn(fs::path(), root).Text, "系统正在恢复数据，请在数据恢复结束后重新启动系统。");
    platform::DataRootLock manager(root);
    EXPECT_EQ(tax::ManagerStartOn(fs::path(), root, manager).Text,
              "系统正在恢复数据，请在数据恢复结束后再打开纳税人管理。");
    EXPECT_FALSE(manager.Held());
    EXPECT_TRUE(fs::exists(part));
  }
  platform::DataRootLock other(root), preparing(root, tax::kPreparingLockName);
  ASSERT_TRUE(other.Take(platform::DataRootLock::Kind::Alone));
  ASSERT_TRUE(preparing.Take(platform::DataRootLock::Kind::Alone));
  std::string said;
  std::thread start([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    tax::EnsureDataRoot(fs::path(), root, nullptr, &said);
    preparing.Release();
    other.Share();
  });
  platform::DataRootLock manager(root);
  const tax::TDataRootStart waited = tax::ManagerStartOn(fs::path(), root, manager);
  start.join();
  EXPECT_EQ(said, kUndone);
  EXPECT_TRUE(waited.Ready()) << waited.Text;
  EXPECT_EQ(waited.Text, "");
  EXPECT_TRUE(manager.Held());
  EXPECT_FALSE(fs::exists(part));
}

}  // namespace
