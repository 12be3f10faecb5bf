#include "SysFormFixture.h"

#include "platform/codec/codec.h"
#include "platform/fs/datalock.h"
#include "platform/fs/tree.h"
#include "tax/core/RestoreSettle.h"
#include "tax/core/U_DataRoot.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "support/BindMount.h"
#include "support/ChildRun.h"
#include "support/Env.h"
#include "support/Files.h"
#include "support/OtherUser.h"
#include "support/Programs.h"
#include "support/TempDir.h"

// The data root as the user keeps it (behind a link of the user's own, on
// a mount of its own) and opens it from several places at once: a whole
// restore works on the folder the setting leads to and never on the link;
// one it cannot replace where it is (a mount point) is refused before
// anything is extracted; Tax and the taxpayer manager started together
// change the data root's layout one at a time.
namespace {

using namespace levyra_test;
namespace fs = std::filesystem;
using Holder = platform::DataRootLock::Holder;

constexpr const char* kUndone = "上次的数据恢复没有完成，系统使用恢复前的数据，请重新恢复。";

// The template the built Tax copies, beside it, as a manager's start
// beside it would copy it.
fs::path BuiltTemplate() { return fs::path(LEVYRA_TAX).parent_path() / "base"; }

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

class SysFormRoots : public SysFormFixture {
 protected:
  // A backup of the data root as it is, with a file it holds that goes after
  // the backup and one that comes after it.
  fs::path BackupBetween() {
    WriteBytes(root_ / "system" / "before.txt", "in the backup");
    const fs::path archive = Backup();
    fs::remove(root_ / "system" / "before.txt");
    WriteBytes(root_ / "system" / "after.txt", "after the backup");
    return archive;
  }
  bool RestoredWhole() const {
    return fs::exists(root_ / "system" / "before.txt") && !fs::exists(root_ / "system" / "after.txt");
  }
  // The programs have the data root to themselves.
  void FreeTheTestsGlobal() {
    tax::FreeGlobal();
    tax::FreeCurUser();
  }
};

// A whole restore through the user's own link to the data root, in a
// program that took its data root through that link: the link stays a link
// to the same folder, which holds the restored data with the program's
// own folder carried into it, and nothing of the old data is left beside
// either. Tax started through the link and Tax started through the folder
// are then one instance, whichever comes first.
TEST_F(SysFormRoots, AWholeRestoreThroughTheUsersLinkRestoresTheFolderItLeadsTo) {
  const fs::path archive = BackupBetween();
  ASSERT_FALSE(archive.empty());
  const fs::path link = tmp_.path() / "MyData", folder = fs::canonical(root_);
  fs::create_directory_symlink(root_, link);
  const std::vector<std::string> beside = NamesIn(tmp_.path());
  const TempDir out;
  {
    const EnvGuard data("LEVYRA_DATA", link.string());
    const TChildRun run = RunInChild(
        [&] {
          if (platform::FollowDataRoot() != folder) return 2;
          const std::vector<std::string> lines = Restore(archive, true);
          WriteBytes(out.path() / "said", Joined(lines));
          return Contains(lines, "数据恢复成功！") ? 0 : 1;
        },
        kChildBound);
    ASSERT_TRUE(run.finished) << run.signal;
    EXPECT_EQ(run.exitCode, 0) << ReadBytes(out.path() / "said");
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), root_);
  EXPECT_TRUE(RestoredWhole());
  EXPECT_TRUE(fs::exists(root_ / platform::kProgramDataName / "data.lock"));
  EXPECT_EQ(NamesIn(tmp_.path()), beside);

  FreeTheTestsGlobal();
  for (const bool throughLink : {true, false}) {
    SCOPED_TRACE(throughLink ? "first through the link" : "first through the folder");
    const fs::path first = throughLink ? link : root_, second = throughLink ? root_ : link;
    const TempDir places;
    const std::unique_ptr<QProcess> running =
        StartBuiltProgram(LEVYRA_TAX, ProgramEnvironment(first, places.path() / "first", true));
    const platform::DataRootLock probe(root_, "SingleTaxApp");
    ASSERT_TRUE(ReachedWhileRunning(*running, [&] { return probe.HeldBy() == Holder::Alone; }))
        << running->readAllStandardError().toStdString();
    const TProgramRun again = RunBuiltProgram(
        LEVYRA_TAX, ProgramEnvironment(second, places.path() / "second", false, places.path() / "times"));
    ASSERT_TRUE(again.finished) << again.errors;
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_NE(again.errors.find(platform::GbkToUtf8("您已经在运行Levyra。")), std::string::npos) << again.errors;
    EXPECT_FALSE(fs::exists(places.path() / "times")) << "no window of its own";
    EndProgram(*running);
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(NamesIn(tmp_.path()), beside);
}

// A data root below a folder the user may enter but not list (0711 of
// root's, as some sites keep /home): a backup packs it and a whole restore
// of that backup puts it back, the folders on its way passed, never
// listed. Played where permission bits hold, the closed folder 0111 so that
// its owner, too, may only pass it; the test's data root is moved below it
// and named by a link where it was.
TEST_F(SysFormRoots, ABackupAndAWholeRestoreWorkBelowAFolderTheUserMayNotList) {
  const fs::path closed = tmp_.path() / "closed", folder = closed / "home" / "TaxReport";
  fs::create_directories(folder.parent_path());
  fs::rename(root_, folder);
  fs::create_directory_symlink(folder, root_);
  ::chmod(closed.c_str(), 0111);
  const TempDir out;
  const TChildRun run = RunInChild(
      [&] {
        if (!ObeyPermissionBits()) return 3;
        const EnvGuard data("LEVYRA_DATA", root_.string());
        if (platform::FollowDataRoot() != folder) return 2;
        const fs::path archive = BackupBetween();
        const std::vector<std::string> lines = archive.empty() ? std::vector<std::string>{} : Restore(archive, true);
        WriteBytes(out.path() / "said", Joined(lines));
        return Contains(lines, "数据恢复成功！") ? 0 : 1;
      },
      kChildBound);
  ::chmod(closed.c_str(), 0755);
  const bool restored = RestoredWhole();
  fs::remove(root_);
  fs::rename(folder, root_);
  ASSERT_TRUE(run.finished) << run.Ended();
  EXPECT_EQ(run.exitCode, 0) << ReadBytes(out.path() / "said");
  EXPECT_TRUE(restored);
}

// A data root that is a mount point of its own (a bind mount of the folder
// onto itself): a whole restore, which would have to replace it, is refused
// before anything is extracted, saying why, and nothing is left beside it
// nor in the program's temporary folder; the restore of the taxpayer's
// folder, which the refusal offers, goes through. A bind mount needs root.
TEST_F(SysFormRoots, AWholeRestoreOfADataRootThatIsAMountPointIsRefusedBeforeExtracting) {
  const fs::path archive = BackupBetween();
  ASSERT_FALSE(archive.empty());
  const std::vector<std::string> beside = NamesIn(tmp_.path()), inRoot = NamesIn(root_);
  const TempDir out;
  const TChildRun run = RunInChild(
      [&] {
        if (!BindMountOntoItself(root_)) return kNoBindMount;
        std::string said = Joined(Restore(archive, true));
        if (extractLeft_) said += "extracted\n";
        if (NamesIn(tmp_.path()) != beside || NamesIn(root_) != inRoot) said += "changed\n";
        said += "--\n" + Joined(Restore(archive, false));
        WriteBytes(out.path() / "said", said);
        return 0;
      },
      kChildBound);
  ASSERT_TRUE(run.finished) << run.signal;
  if (run.exitCode == kNoBindMount) GTEST_SKIP() << "no bind mount can be made here (root only)";
  ASSERT_EQ(run.exitCode, 0);
  const std::string said = ReadBytes(out.path() / "said");
  const std::string refusal = "数据目录" + root_.string() + "是一个挂载点，无法整体替换，不能恢复全部数据；可以恢复当前用户的数据。\n--\n";
  EXPECT_EQ(said.substr(0, said.find("--\n") + 3), refusal);
  EXPECT_NE(said.find("数据恢复成功！", said.find("--\n")), std::string::npos) << said;
  EXPECT_EQ(NamesIn(tmp_.path()), beside);
}

// -- programs started together ------------------------------------------

// The taxpayer manager's start, as its program body runs it, in a process
// of its own (as the other user with `otherUser`): started at the gate's
// opening and `delay` after, it writes what it made of the data root
// ("ready", "refused" or "failed", then the words) and keeps the data
// open, as a running manager does, until it is ended.
std::unique_ptr<Racer> StartManager(const fs::path& root, const fs::path& said, bool otherUser, const int (&gate)[2],
                                    std::chrono::microseconds delay) {
  return std::make_unique<Racer>(otherUser, [root, said, gate = std::array{gate[0], gate[1]}, delay](long) {
    // the gate opens when the test closes its end
    ::close(gate[1]);
    char byte = 0;
    while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(delay);
    ::setenv("LEVYRA_DATA", root.c_str(), 1);
    ::setenv("TMPDIR", root.parent_path().c_str(), 1);
    const fs::path followed = platform::FollowDataRoot();
    platform::DataRootLock lock(followed);
    const tax::TDataRootStart start = tax::ManagerStartOn(BuiltTemplate(), followed, lock);
    const char* outcome = start.Outcome == tax::TDataRootStart::TOutcome::Ready     ? "ready"
                          : start.Outcome == tax::TDataRootStart::TOutcome::Refused ? "refused"
                                                                                   : "failed";
    // whole once it is there
    WriteBytes(said.string() + ".part", std::string(outcome) + "\n" + platform::GbkToUtf8(start.Text));
    fs::rename(said.string() + ".part", said);
    for (;;) ::pause();
  });
}

// Cut short by a crash, a restore of the taxpayer's folder left it (k = 0)
// moved aside with the restored copy beside it, or (k = 1) its restored
// copy half made.
void CutTaxpayerSwap(const fs::path& root, const std::string& taxpayer, int k) {
  const fs::path folder = root / taxpayer;
  if (k == 0) {
    fs::copy(folder, root / (taxpayer + ".swap-new"), fs::copy_options::recursive);
    WriteBytes(root / (taxpayer + ".swap-new") / "mine.txt", "new");
    fs::rename(folder, platform::KeptOldFolder(folder));
  } else {
    fs::create_directories(platform::StagingFolder(folder) / "state");
    WriteBytes(platform::StagingFolder(folder) / "mine.txt", "new");
  }
}

class RootStarts : public SysFormRoots {
 protected:
  void SetUp() override {
    SysFormRoots::SetUp();
    if (HasFatalFailure()) return;
    FreeTheTestsGlobal();
    // the programs run as an ordinary user where the test can play one who
    // reaches them; a clone in a folder of root's alone runs them as root
    ::chmod(tmp_.path().c_str(), 0755);
    const std::string kept = OtherUserCannotRun(LEVYRA_TAX, {tmp_.path(), BuiltTemplate()});
    asOther_ = kept.empty();
    std::cout << (asOther_ ? "Tax and the managers run as an ordinary user\n"
                           : "Tax and the managers run as the current user: " + kept + "\n");
    WriteBytes(Taxpayer() / "mine.txt", "old");
  }

  // What the starts at once of a run left: the run's folder holds the data
  // root ("TaxReport") and the places the programs were started from.
  struct TSaid {
    std::vector<std::string> words;  // every start's words, one entry each
    int tax = -1;                    // Tax's exit code, when it ran
    std::vector<std::string> managers;  // each manager's outcome
  };

  // Starts Tax (with `tax`, the built program, timed: what it would show
  // goes to its error output) and `managers` taxpayer managers together on
  // the run's data root, the n-th run of its kind: the managers at the
  // gate's opening and a little after, the later the further Tax has come,
  // so that the runs meet at every step.
  TSaid StartTogether(const fs::path& run, bool tax, int managers, int n) {
    const fs::path root = run / "TaxReport";
    QProcessEnvironment env = ProgramEnvironment(root, run / "tax", false, run / "tax" / "times");
    env.insert("HOME", QString::fromStdString((run / "tax").string()));
    if (asOther_) GiveAway(run);
    std::mt19937 random(static_cast<unsigned>(n));
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) return {};
    std::vector<std::unique_ptr<Racer>> started;
    for (int m = 0; m < managers; ++m) {
      const auto spread = tax ? std::chrono::microseconds(random() % 600'000) : std::chrono::microseconds(random() % 3'000);
      started.push_back(StartManager(root, run / ("pyr" + std::to_string(m)), asOther_, gate, spread));
    }
    const std::unique_ptr<QProcess> program = tax ? StartBuiltProgram(LEVYRA_TAX, env, asOther_) : nullptr;
    ::close(gate[0]);
    ::close(gate[1]);
    TSaid said;
    if (program) {
      const TProgramRun ran = EndOf(*program);
      said.tax = ran.finished ? ran.exitCode : -1;
      said.words.push_back(ran.errors);
    }
    for (int m = 0; m < managers; ++m) {
      const fs::path file = run / ("pyr" + std::to_string(m));
      const auto until = std::chrono::steady_clock::now() + kChildBound;
      while (!fs::exists(file) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::string text = ReadBytes(file);
      said.managers.push_back(text.substr(0, text.find('\n')));
      said.words.push_back(text.find('\n') == std::string::npos ? std::string() : text.substr(text.find('\n') + 1));
    }
    return said;
  }

  // The run's folder made anew, with the data root as the test's, or none.
  fs::path FreshRun(bool withRoot) {
    const fs::path run = tmp_.path() / "run";
    fs::remove_all(run);
    fs::create_directories(run);
    if (withRoot) fs::copy(root_, run / "TaxReport", fs::copy_options::recursive);
    return run;
  }

  // Everything in the run's folder the other user's.
  static void GiveAway(const fs::path& run) {
    ::lchown(run.c_str(), kOtherUid, kOtherUid);
    for (const auto& e : fs::recursive_directory_iterator(run))
      ::lchown(e.path().c_str(), kOtherUid, kOtherUid);
  }

  // How many of the starts' words hold `text`.
  static int Saying(const TSaid& said, const std::string& text) {
    int count = 0;
    for (const std::string& words : said.words) count += words.find(platform::GbkToUtf8(text)) != std::string::npos;
    return count;
  }

  // What a swap left in or beside the data root, by name.
  static std::vector<std::string> SwapLeftovers(const fs::path& run) {
    std::vector<std::string> left;
    for (const fs::path& folder : {run, run / "TaxReport"})
      for (const std::string& name : NamesIn(folder))
        if (name.find(".swap-") != std::string::npos) left.push_back(name);
    return left;
  }

  // Tax and a manager (`withTax`), or two managers, started together on a
  // restore of the taxpayer's folder that a crash cut short, `runs` times:
  // between its renames or while its copy was made, every other run.
  void StartTogetherOnCutSwaps(bool withTax, int runs) {
    int settledByTax = 0;
    for (int n = 0; n < runs; ++n) {
      SCOPED_TRACE("run " + std::to_string(n));
      const fs::path run = FreshRun(true);
      CutTaxpayerSwap(run / "TaxReport", kFirst, n % 2);
      const TSaid said = StartTogether(run, withTax, withTax ? 1 : 2, n);
      EXPECT_EQ(Saying(said, kUndone), 1) << ::testing::PrintToString(said.words);
      EXPECT_EQ(Saying(said, "无法"), 0) << ::testing::PrintToString(said.words);
      EXPECT_EQ(Saying(said, "恢复时留下的目录"), 0) << ::testing::PrintToString(said.words);
      if (withTax) {
        EXPECT_EQ(said.tax, 0) << said.words.front();
        settledByTax += said.words.front().find(platform::GbkToUtf8(kUndone)) != std::string::npos;
      }
      for (const std::string& outcome : said.managers) EXPECT_EQ(outcome, "ready");
      EXPECT_EQ(SwapLeftovers(run), std::vector<std::string>{});
      EXPECT_EQ(ReadBytes(run / "TaxReport" / kFirst / "mine.txt"), "old");
      if (HasFailure()) break;
    }
    if (withTax)
      std::cout << "cut swaps: Tax settled " << settledByTax << " of " << runs << ", the manager the rest"
                << (asOther_ ? " (as an ordinary user)" : " (as the current user)") << "\n";
  }

  bool asOther_ = false;
};

// Tax and the taxpayer manager, or two managers, started together on a
// restore of the taxpayer's folder that a crash cut short (between its
// renames, or while its copy was made), 40 runs each: one start settles it
// and says so, the other says nothing (nothing false about a folder gone),
// both start, and the old folder is back with nothing of the swap left in
// or beside the data root.
TEST_F(RootStarts, TaxAndAManagerTogetherOnACutSwapSettleItOnce) { StartTogetherOnCutSwaps(true, 40); }

TEST_F(RootStarts, TwoManagersTogetherOnACutSwapSettleItOnce) { StartTogetherOnCutSwaps(false, 40); }

// Tax and the taxpayer manager, or two managers, started together where no
// data root is yet, 20 runs each: no start ends in an error, each either
// made the data root or found it made, and it is whole, its databases
// sound and nothing of their making left beside them.
TEST_F(RootStarts, FirstStartsTogetherMakeOneWholeDataRoot) {
  for (const bool withTax : {true, false}) {
    for (int n = 0; n < 20; ++n) {
      SCOPED_TRACE(std::string(withTax ? "Tax and a manager" : "two managers") + ", run " + std::to_string(n));
      const fs::path run = FreshRun(false);
      const TSaid said = StartTogether(run, withTax, withTax ? 1 : 2, n);
      if (withTax) {
        const std::string& tax = said.words.front();
        EXPECT_NE(said.tax, -1) << tax;
        for (const char* raw : {"系统初始化时出错", "无法创建", "readonly", "disk I/O", "database"})
          EXPECT_EQ(tax.find(platform::GbkToUtf8(raw)), std::string::npos) << raw << "\n" << tax;
      }
      for (size_t m = 0; m < said.managers.size(); ++m) {
        EXPECT_EQ(said.managers[m], "ready");
        EXPECT_EQ(said.words[said.words.size() - said.managers.size() + m], "");
      }
      const fs::path root = run / "TaxReport";
      EXPECT_TRUE(tax::DataRootWhole(root));
      EXPECT_FALSE(tax::DataRootToPrepare(root));
      for (const fs::path& db : {root / "system" / "DB", root / "base" / "state" / "DB"}) {
        std::vector<std::string> names = NamesIn(db);
        std::erase(names, ".keep");  // the template's
        EXPECT_EQ(names, std::vector<std::string>{"Tax.db"}) << db;
        EXPECT_EQ(FirstValue(db.parent_path(), "pragma integrity_check"), "ok") << db;
      }
      EXPECT_TRUE(fs::is_directory(root / "base" / "state" / "CONFIG"));
      if (HasFailure()) return;
    }
  }
}

// Root's start of Tax on an ordinary user's data root (an administrator's
// `sudo`, LEVYRA_DATA naming the user's data root) refuses before it makes
// or changes anything there, saying whose it is and what to do: on a
// half-made one whose "base" the user made a link to a read-only folder of
// root's, that folder keeps its bits; on a fresh, empty one, nothing is
// made, and the user's own start then makes it whole.
TEST_F(RootStarts, RootsStartLeavesAnOrdinaryUsersDataRootAlone) {
  if (!asOther_) GTEST_SKIP() << "the programs cannot run as an ordinary user here";
  const passwd* user = ::getpwuid(kOtherUid);
  const std::string name = user ? user->pw_name : std::to_string(kOtherUid);
  // root's read-only folder, 0555 and 0444 at every level
  const fs::path roots = tmp_.path() / "roots";
  fs::copy(root_ / "base", roots, fs::copy_options::recursive);
  const auto bitsOf = [&](bool readOnly) {
    std::vector<fs::path> all{roots};
    for (const auto& e : fs::recursive_directory_iterator(roots)) all.push_back(e.path());
    std::vector<std::string> bits;
    for (const fs::path& p : all) {
      const bool folder = fs::is_directory(p);
      if (readOnly) ::chmod(p.c_str(), folder ? 0555 : 0444);
      struct stat st {};
      ::lstat(p.c_str(), &st);
      bits.push_back(p.string() + " " + std::to_string(st.st_mode & 07777));
    }
    return bits;
  };
  const std::vector<std::string> shipped = bitsOf(true);
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "a fresh, empty data root" : "half made, base a link to a folder of root's");
    const fs::path run = FreshRun(!fresh), root = run / "TaxReport";
    if (fresh) {
      fs::create_directory(root);
    } else {
      fs::remove(root / "system" / "DB" / "Tax.db");
      fs::remove_all(root / "base");
      fs::create_directory_symlink(roots, root / "base");
    }
    GiveAway(run);
    const fs::path admin = tmp_.path() / "admin";
    fs::remove_all(admin);
    QProcessEnvironment env = ProgramEnvironment(root, admin, false, admin / "times");
    env.insert("HOME", QString::fromStdString(admin.string()));
    const TProgramRun refused = RunBuiltProgram(LEVYRA_TAX, env);
    ASSERT_TRUE(refused.finished) << refused.errors;
    EXPECT_EQ(refused.exitCode, 1) << refused.errors;
    const std::string said = "数据目录" + root.string() + "属于用户" + name +
                             "，以root身份启动的程序不能使用它。请以用户" + name + "的身份启动本程序。";
    EXPECT_NE(refused.errors.find(platform::GbkToUtf8(said)), std::string::npos) << refused.errors;
    EXPECT_EQ(bitsOf(false), shipped);
    // nothing of root's in the user's data root
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      struct stat st {};
      ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, kOtherUid) << e.path();
    }
    if (!fresh) continue;
    EXPECT_TRUE(fs::is_empty(root));
    QProcessEnvironment own = ProgramEnvironment(root, run / "tax", false, run / "tax" / "times");
    own.insert("HOME", QString::fromStdString((run / "tax").string()));
    GiveAway(run);
    const TProgramRun started = RunBuiltProgram(LEVYRA_TAX, own, true);
    ASSERT_TRUE(started.finished) << started.errors;
    EXPECT_EQ(started.exitCode, 0) << started.errors;
    EXPECT_TRUE(tax::DataRootWhole(root));
  }
}

}  // namespace
