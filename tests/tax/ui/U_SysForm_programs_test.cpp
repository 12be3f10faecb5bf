#include "SysFormKilled.h"

#include "platform/codec/codec.h"
#include "platform/fs/datalock.h"
#include "support/Env.h"
#include "support/OtherUser.h"
#include "support/Programs.h"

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
  static bool Said(const TProgramRun& run, const std::string& gbk) {
    return run.errors.find(platform::GbkToUtf8(gbk)) != std::string::npos;
  }

  TempDir places_;
};

// The manager started from a terminal without a login session, beside a
// Tax under the test's runtime folder: a restore in Tax, whole or the
// taxpayer's, is refused before anything is extracted, saying that the
// manager uses the data; once the manager has closed, it goes through. The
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

}  // namespace
