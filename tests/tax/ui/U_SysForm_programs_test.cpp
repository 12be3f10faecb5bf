#include "SysFormKilled.h"

#include "platform/codec/codec.h"
#include "platform/fs/datalock.h"
#include "platform/ipc/single_instance.h"
#include "support/Env.h"
#include "support/OtherUser.h"
#include "support/Programs.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

// Tax, the taxpayer manager and a restore on one data root, each program
// started as a user starts it from another place: under a runtime folder of
// its own or none at all. One of them decides or replaces the data at a
// time, and whoever is kept out is told who holds it.
namespace {

using namespace levyra_test;
using Holder = platform::DataRootLock::Holder;

class SysFormPrograms : public SysFormKilled {
 protected:
  // The program's start is the program's: the test's global object goes.
  void FreeTheTestsGlobal() {
    tax::FreeGlobal();
    tax::FreeCurUser();
  }
  // What a program started from elsewhere finds: a runtime folder of its
  // own (`runtimeFolder`) or none, and its settings apart; Tax timed
  // (`times`, in that place) waits for nobody.
  QProcessEnvironment Elsewhere(const std::string& place, bool runtimeFolder, const fs::path& root = {},
                                bool timed = false) {
    const fs::path folder = places_.path() / place;
    return ProgramEnvironment(root.empty() ? root_ : root, folder, runtimeFolder, timed ? folder / "times" : fs::path());
  }
  // A whole restore of the data as it is now, swapped in with the old data
  // waiting beside it, as a restore killed after its swap leaves it.
  void WholeRestoreWaits() {
    const TempDir set;
    ASSERT_TRUE(platform::CopyTree(root_, set.path() / "set", false));
    fs::remove_all(set.path() / "set" / platform::kProgramDataName);
    ASSERT_TRUE(platform::StageFolderCopy(set.path() / "set", root_));
    ASSERT_FALSE(platform::SwapInStagedFolder(root_, {platform::kProgramDataName}, true));
    ASSERT_TRUE(platform::OldFolderWaits(root_));
  }
  // A backup through the window into `folder`; the memo's lines.
  std::vector<std::string> BackupTo(const fs::path& folder) {
    auto w = Window(1);
    w->edtDirectory->setText(QString::fromStdString(folder.string()));
    w->btnStart->click();
    return w->InfoLines();
  }
  static bool Said(const TProgramRun& run, const std::string& gbk) {
    return run.errors.find(platform::GbkToUtf8(gbk)) != std::string::npos;
  }

  TempDir places_;
};

// The manager started from a terminal without a login session, beside a
// Tax under the test's runtime folder: a backup, and a restore in Tax,
// whole or the taxpayer's, are refused before anything is written or
// extracted, saying that the manager uses the data; once the manager has
// closed, the restore goes through. The
// locks were never packed nor replaced: the one Tax holds still keeps a
// second Tax out.
TEST_F(SysFormPrograms, ARestoreWaitsForAManagerStartedElsewhere) {
  platform::DataRootLock tax(root_, "SingleTaxApp");
  ASSERT_TRUE(tax.Take(platform::DataRootLock::Kind::Alone));
  const fs::path archive = Backup();
  ASSERT_FALSE(archive.empty());
  for (const std::string& entry : platform::ZipEntryNames(archive))
    EXPECT_NE(entry.rfind(std::string(platform::kProgramDataName) + "/", 0), 0u) << entry;
  const EnvGuard run("XDG_RUNTIME_DIR", (places_.path() / "tax-run").string());
  const std::unique_ptr<QProcess> pyr = StartBuiltProgram(LEVYRA_PYR, Elsewhere("pyr", false));
  const platform::DataRootLock probe(root_);
  ASSERT_TRUE(ReachedWhileRunning(*pyr, [&] { return probe.HeldBy() == Holder::Shared; }))
      << pyr->readAllStandardError().toStdString();
  const std::vector<std::string> beside = NamesIn(tmp_.path()), inRoot = NamesIn(root_);
  {
    SCOPED_TRACE("backup");
    EXPECT_EQ(BackupTo(tmp_.path() / "bk2"),
              std::vector<std::string>{"纳税人管理程序正在使用数据，请关闭纳税人管理程序后再备份数据。"});
    EXPECT_EQ(NamesIn(tmp_.path()), beside);
  }
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "taxpayer");
    EXPECT_EQ(Restore(archive, whole),
              std::vector<std::string>{"纳税人管理程序正在使用数据，请关闭纳税人管理程序后再恢复数据。"});
    EXPECT_FALSE(extractLeft_);
    EXPECT_EQ(NamesIn(tmp_.path()), beside);
    EXPECT_EQ(NamesIn(root_), inRoot);
  }
  EXPECT_EQ(pyr->state(), QProcess::Running);
  EndProgram(*pyr);
  const fs::path lockFile = root_ / platform::kProgramDataName / "SingleTaxApp.lock";
  struct stat before {}, after {};
  ASSERT_EQ(::stat(lockFile.c_str(), &before), 0);
  EXPECT_TRUE(Contains(Restore(archive, true), "数据恢复成功！"));
  ASSERT_EQ(::stat(lockFile.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  platform::DataRootLock second(root_, "SingleTaxApp");
  EXPECT_FALSE(second.Take(platform::DataRootLock::Kind::Alone));
}

// Two starts of Tax on one data root under different runtime folders (one
// of a session, one of none): the second says that Tax runs and ends, the
// first runs on. Tax on a data root of its own starts meanwhile.
TEST_F(SysFormPrograms, OneTaxPerDataRootWhereverItIsStarted) {
  FreeTheTestsGlobal();
  const fs::path other = tmp_.path() / "Other";
  ASSERT_TRUE(platform::CopyTree(root_, other, false));
  const std::unique_ptr<QProcess> first = StartBuiltProgram(LEVYRA_TAX, Elsewhere("first", true));
  const platform::DataRootLock probe(root_, "SingleTaxApp");
  // it waits at its login
  ASSERT_TRUE(ReachedWhileRunning(*first, [&] { return probe.HeldBy() == Holder::Alone; }))
      << first->readAllStandardError().toStdString();

  const TProgramRun second = RunBuiltProgram(LEVYRA_TAX, Elsewhere("second", false, {}, true));
  ASSERT_TRUE(second.finished) << second.errors;
  EXPECT_EQ(second.exitCode, 0) << second.errors;
  EXPECT_TRUE(Said(second, "您已经在运行Levyra。")) << second.errors;
  EXPECT_FALSE(fs::exists(places_.path() / "second" / "times")) << "no window of its own";

  const TProgramRun elsewhere = RunBuiltProgram(LEVYRA_TAX, Elsewhere("other", false, other, true));
  ASSERT_TRUE(elsewhere.finished) << elsewhere.errors;
  EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.errors;
  EXPECT_TRUE(fs::exists(places_.path() / "other" / "times")) << elsewhere.errors;

  EXPECT_EQ(first->state(), QProcess::Running);
  EndProgram(*first);
}

// Tax's start decides a waiting whole restore while starts of the manager
// are refused beside it over and over, in processes of their own under
// another runtime folder: a refused start holds nothing, so the decision is
// never refused for a manager that is not open.
TEST_F(SysFormPrograms, ManagerStartsRefusedBesideTheDecidingStartNeverStandInItsWay) {
  FreeTheTestsGlobal();
  WholeRestoreWaits();
  const fs::path managerRun = places_.path() / "pyr-run";
  std::vector<std::unique_ptr<Racer>> managers;
  for (int i = 0; i < 4; ++i)
    managers.push_back(std::make_unique<Racer>(false, [&](long n) {
      if (n == 0) ::setenv("XDG_RUNTIME_DIR", managerRun.c_str(), 1);
      platform::DataRootLock lock(root_);
      tax::ManagerStartOn(levyra_test::DataTemplate(), root_, lock);
    }));
  const TProgramRun tax = RunBuiltProgram(LEVYRA_TAX, Elsewhere("tax", true, {}, true));
  for (const auto& manager : managers) EXPECT_TRUE(manager->Running()) << "it started over until the end";
  managers.clear();
  ASSERT_TRUE(tax.finished) << tax.errors;
  EXPECT_EQ(tax.exitCode, 0) << tax.errors;
  EXPECT_TRUE(Said(tax, "上次的数据恢复已经完成，系统使用恢复后的数据。")) << tax.errors;
  EXPECT_FALSE(Said(tax, "纳税人管理程序正在使用数据")) << tax.errors;
  EXPECT_FALSE(RestoreWaits());
}

// A backup, a restore and the manager's start, each holding the data root
// while another comes: the one kept out is told who holds it, holds
// nothing and writes nothing.
TEST_F(SysFormPrograms, WhoHoldsTheDataIsNamedToTheOneKeptOut) {
  const struct {
    const char* holder;
    std::function<std::string(platform::DataRootLock& restore, tax::TBackupHold& backup,
                              platform::DataRootLock& manager)>
        take;
    const char* backupTold;   // "" where it is no backup's to be kept out
    const char* managerTold;  // "" where the manager starts
  } cases[] = {
      {"a backup", [](auto&, auto& backup, auto&) { return backup.Take(); },
       "系统正在备份数据，请在数据备份结束后再备份数据。", "系统正在备份数据，请在数据备份结束后再打开纳税人管理。"},
      {"a restore",
       [](auto& restore, auto&, auto&) {
         return restore.Take(platform::DataRootLock::Kind::Alone) ? std::string() : std::string("not taken");
       },
       "系统正在恢复数据，请在数据恢复结束后再备份数据。", "系统正在恢复数据，请在数据恢复结束后再打开纳税人管理。"},
      {"the manager",
       [this](auto&, auto&, auto& manager) {
         return tax::ManagerStartOn(levyra_test::DataTemplate(), root_, manager).Text;
       },
       "纳税人管理程序正在使用数据，请关闭纳税人管理程序后再备份数据。", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    platform::DataRootLock restore(root_), manager(root_);
    tax::TBackupHold backup(root_);
    ASSERT_EQ(c.take(restore, backup, manager), "");
    const std::vector<std::string> beside = NamesIn(tmp_.path());
    EXPECT_EQ(BackupTo(tmp_.path() / "bk"), std::vector<std::string>{c.backupTold});
    EXPECT_EQ(NamesIn(tmp_.path()), beside);
    platform::DataRootLock second(root_);
    EXPECT_EQ(tax::ManagerStartOn(levyra_test::DataTemplate(), root_, second).Text, c.managerTold);
    EXPECT_EQ(second.Held(), std::string(c.managerTold).empty());
  }
  // nobody holds it: the backup packs
  const std::vector<std::string> lines = BackupTo(tmp_.path() / "bk");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("数据备份成功！", 0), 0u) << lines.back();
}

// The taxpayer manager in a process of its own (OtherUser.h), as its start
// and its add go: after `delay` it starts on the data root (the lock taken
// shared until it ends, ManagerStartOn) and adds the taxpayer `id` as
// the add button does; what it came to ("added", why its start was
// refused, or the add's error) lands in `said`, and it ends.
std::unique_ptr<Racer> ManagerAdding(const fs::path& root, std::chrono::milliseconds delay, const std::string& id,
                                     const fs::path& said) {
  return std::make_unique<Racer>(false, [=](long) {
    std::this_thread::sleep_for(delay);
    std::string outcome;
    {
      platform::DataRootLock lock(root);
      outcome = tax::ManagerStartOn(levyra_test::DataTemplate(), root, lock).Text;
      if (outcome.empty()) {
        try {
          tax::TDBBase db;
          if (!db.Open(Stored(root / "system") + "\\", false)) throw rtl::Exception("no system database");
          tax::TPyrManager pyrs(db);
          pyrs.FProgramDir = pyrs.FDataRoot = Stored(root) + "\\";
          pyrs.Load();
          pyrs.Add(id, "丙公司");
          outcome = "added";
        } catch (const rtl::Exception& e) {
          outcome = "error: " + e.Message();
        }
      }
    }
    WriteBytes(said, outcome);
    ::_exit(0);
  });
}

// Backups beside a taxpayer manager that starts and adds a taxpayer at
// moments spread over a backup's length: a manager that has the data first
// refuses the backup, which says so and writes nothing; one that starts
// while the backup packs is refused, saying a backup runs, and adds
// nothing; and every archive the window says made is taken by a whole
// restore. Each new taxpayer is in the data root with its row and its
// folder, or with neither.
TEST_F(SysFormPrograms, ABackupPacksDataThatNoManagerChangesUnderIt) {
  const std::string managerWords = "纳税人管理程序正在使用数据，请关闭纳税人管理程序后再备份数据。";
  const std::string backupWords = "系统正在备份数据，请在数据备份结束后再打开纳税人管理。";
  // a data root that takes a while to pack
  std::mt19937 random(126);
  std::string bulk(16 << 20, '\0');
  for (char& c : bulk) c = static_cast<char>(random());
  WriteBytes(Taxpayer() / "state" / "bulk.bin", bulk);
  const auto packed = [](const std::vector<std::string>& lines) {
    return !lines.empty() && lines.back().rfind("数据备份成功！", 0) == 0;
  };
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(packed(BackupTo(tmp_.path() / "bk0")));
  // the length of one backup here, measured, never asserted
  const auto length =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);

  std::map<std::string, int> seen;
  const int quarters[] = {0, 1, 2, 3, 6};
  for (int run = 1; run <= static_cast<int>(std::size(quarters)); ++run) {
    const auto delay = length * quarters[run - 1] / 4;
    SCOPED_TRACE("the manager starts " + std::to_string(delay.count()) + " ms into the backup");
    const std::string id = "1101010000001" + std::to_string(10 + run);
    const fs::path folder = tmp_.path() / ("bk" + std::to_string(run)), said = tmp_.path() / "said";
    std::vector<std::string> lines;
    std::string outcome;
    {
      auto w = Window(1);
      w->edtDirectory->setText(QString::fromStdString(folder.string()));
      const std::unique_ptr<Racer> manager = ManagerAdding(root_, delay, id, said);
      w->btnStart->click();
      lines = w->InfoLines();
      while (manager->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(fs::exists(said)) << "the manager ended by itself";
      outcome = ReadBytes(said);
      fs::remove(said);
    }
    const bool listed = FirstValue(root_ / "system", "select count(*) from B_Pyr where C_Pyrsbh = '" + id + "'") == "1";
    EXPECT_EQ(listed, fs::is_directory(root_ / id));
    if (!packed(lines)) {
      // the manager had the data first
      EXPECT_EQ(lines, std::vector<std::string>{managerWords});
      EXPECT_FALSE(fs::exists(folder));
      EXPECT_EQ(outcome, "added");
      EXPECT_TRUE(listed);
      ++seen["backup refused"];
      continue;
    }
    if (outcome == backupWords) {
      EXPECT_FALSE(listed);
      ++seen["manager refused"];
    } else {
      EXPECT_EQ(outcome, "added");
      EXPECT_TRUE(listed);
      ++seen["one after the other"];
    }
    const std::vector<std::string> archives = NamesIn(folder);
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_TRUE(Contains(Restore(folder / archives.front(), true), "数据恢复成功！"));
    const bool stays = FirstValue(root_ / "system", "select count(*) from B_Pyr where C_Pyrsbh = '" + id + "'") == "1";
    EXPECT_EQ(stays, fs::is_directory(root_ / id));
  }
  for (const auto& [what, count] : seen) std::cout << what << ": " << count << "\n";
}

// Tax started under a runtime folder 100 bytes deep (more when the test's
// folder lies deeper), past what a local socket's path may hold with the
// socket's name, takes the manager's message (1134) there. Started where
// it cannot listen (the runtime folder's own folder a link to elsewhere),
// it runs all the same, and its engine log names the socket.
TEST_F(SysFormPrograms, TaxTakesMessagesUnderADeepRuntimeFolderAndLogsWhereItCannot) {
  FreeTheTestsGlobal();
  const platform::DataRootLock probe(root_, "SingleTaxApp");
  fs::path deep = places_.path() / "deep";
  deep /= std::string(std::max<size_t>(100, deep.string().size() + 2) - deep.string().size() - 1, 'd');
  fs::create_directories(deep);
  {
    QProcessEnvironment env = Elsewhere("deep", true);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(deep.string()));
    const std::unique_ptr<QProcess> tax = StartBuiltProgram(LEVYRA_TAX, env);
    const EnvGuard run("XDG_RUNTIME_DIR", deep.string());
    EXPECT_TRUE(ReachedWhileRunning(*tax, [&] {
      return probe.HeldBy() == Holder::Alone && platform::SingleInstance::Send("SingleTaxApp", root_, 1134, 2000);
    })) << tax->readAllStandardError().toStdString();
    EXPECT_EQ(tax->state(), QProcess::Running);
    EndProgram(*tax);
  }
  const fs::path linked = places_.path() / "linked", elsewhere = places_.path() / "elsewhere";
  fs::create_directories(linked);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, linked / "levyra");
  QProcessEnvironment env = Elsewhere("linked", true);
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(linked.string()));
  const std::unique_ptr<QProcess> tax = StartBuiltProgram(LEVYRA_TAX, env);
  const std::string said = "无法建立接收消息的套接字，纳税人管理程序将无法通知本程序关闭：" + (linked / "levyra").string() + "/";
  const auto logged = [&] {
    for (const auto& e : fs::directory_iterator(root_ / platform::kProgramDataName))
      if (e.path().filename().string().rfind("log", 0) == 0 && ReadBytes(e.path()).find(said) != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(ReachedWhileRunning(*tax, logged)) << tax->readAllStandardError().toStdString();
  EXPECT_EQ(tax->state(), QProcess::Running);
  EndProgram(*tax);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
