// The installed copy: `cmake --install` into a temporary prefix, which is then
// made read-only as it is for a user who did not install it. The installed
// Tax starts on a fresh data root from the installed files, and a user's road
// (login, a period, a save, a backup, a declaration to a folder) is walked
// in-process from the installed program folder (tax_installed_road, copied
// in beside the program). Nothing may be written under the prefix; a root
// user, whom the permissions do not stop, is caught by comparing the prefix
// before and after. Root runs the installed programs as an ordinary user
// would, bound by permission bits. The prefix and the users' home folders
// lie below a folder the programs may enter but not list, as some sites
// keep /home or a shared /srv (0711 of root's there; here 0311 of the
// test's own, which its owner may not list either).

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/OtherUser.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Every entry under the folder: kind, size, time and permissions.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    entries[fs::relative(e.path(), root).string()] =
        std::to_string(st.st_mode) + " " + std::to_string(e.is_regular_file() ? st.st_size : 0) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return entries;
}

// What differs between two snapshots: an entry made, changed or gone.
std::vector<std::string> Changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> changes;
  for (const auto& [name, state] : after) {
    const auto was = before.find(name);
    if (was == before.end()) changes.push_back("made " + name);
    else if (was->second != state) changes.push_back("changed " + name);
  }
  for (const auto& [name, state] : before)
    if (!after.count(name)) changes.push_back("gone " + name);
  return changes;
}

void SetWritable(const fs::path& root, bool writable) {
  const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  const auto change = [&](const fs::path& p) {
    fs::permissions(p, writable ? fs::perms::owner_write : write,
                    (writable ? fs::perm_options::add : fs::perm_options::remove) | fs::perm_options::nofollow);
  };
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_symlink()) change(e.path());
  change(root);
}

// A process started with the environment of a user of its own under `home`
// (data root, settings, temporary and runtime folders).
struct TRun {
  QProcess Process;
  std::string Output() { return (Process.readAllStandardOutput() + Process.readAllStandardError()).toStdString(); }
};

std::unique_ptr<TRun> Start(const fs::path& program, const QStringList& args, const fs::path& home) {
  for (const char* sub : {"run", "tmp"}) fs::create_directories(home / sub);
  fs::permissions(home / "run", fs::perms::owner_all);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "LEVYRA_CONFIG"}) env.remove(name);
  env.insert("HOME", QString::fromStdString(home.string()));
  env.insert("LEVYRA_DATA", QString::fromStdString((home / "TaxReport").string()));
  env.insert("TMPDIR", QString::fromStdString((home / "tmp").string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "run").string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  auto run = std::make_unique<TRun>();
  run->Process.setProcessEnvironment(env);
  run->Process.setChildProcessModifier([] {
    if (!levyra_test::ObeyPermissionBitsInPrograms()) ::_exit(126);
  });
  run->Process.setWorkingDirectory(QString::fromStdString(home.string()));
  run->Process.start(QString::fromStdString(program.string()), args);
  return run;
}

// The shared objects the process has mapped, by path.
std::vector<std::string> MappedLibraries(qint64 pid) {
  std::vector<std::string> libraries;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) libraries.push_back(line.substr(slash));
  }
  return libraries;
}

class InstalledCopy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new levyra_test::TempDir;
    closed_ = tmp_->path() / "closed";
    fs::create_directories(closed_);
    prefix_ = closed_ / "prefix";
    QProcess install;
    install.start(LEVYRA_CMAKE, {"--install", LEVYRA_BUILD_DIR, "--prefix", QString::fromStdString(prefix_.string())});
    installed_ = install.waitForFinished(120000) && install.exitStatus() == QProcess::NormalExit &&
                 install.exitCode() == 0;
    if (!installed_) {
      installLog_ = (install.readAllStandardOutput() + install.readAllStandardError()).toStdString();
      return;
    }
    // the person's hands, beside the program as the program's own parts are
    fs::copy_file(LEVYRA_INSTALLED_ROAD, Programs() / "installed_road");
    fs::permissions(closed_, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_exec |
                                 fs::perms::others_exec);
    SetWritable(prefix_, false);
    before_ = Snapshot(prefix_);
  }
  static void TearDownTestSuite() {
    // the prefix, and what a failed start left read-only
    fs::permissions(closed_, fs::perms::owner_all);
    SetWritable(tmp_->path(), true);
    delete tmp_;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << installLog_; }
  void TearDown() override {
    if (!installed_) return;
    EXPECT_EQ(Changes(before_, Snapshot(prefix_)), std::vector<std::string>{}) << "under the prefix";
  }

  static fs::path Programs() { return prefix_ / LEVYRA_INSTALL_PROGRAMS; }
  static fs::path Home(const char* name) { return closed_ / name; }

  static inline levyra_test::TempDir* tmp_ = nullptr;
  static inline fs::path closed_;
  static inline fs::path prefix_;
  static inline bool installed_ = false;
  static inline std::string installLog_;
  static inline std::map<std::string, std::string> before_;
};

TEST_F(InstalledCopy, HoldsTheProgramsTheirLibrariesAndTheShippedFiles) {
  for (const char* file : {"tax", "pyr", "update", "libvennex.so", "libvostrin.so", "base/system", "base/base/state",
                           "base/base/state/Task.ZUBO", "help", "_script/SUPPORTEVENT"})
    EXPECT_TRUE(fs::exists(Programs() / file)) << file;
  for (const char* program : {"tax", "pyr"})
    EXPECT_EQ(fs::canonical(prefix_ / "bin" / program), fs::canonical(Programs() / program)) << program;
}

// The installed Tax (or taxpayer manager) started as a user starts it, by
// its name in <prefix>/bin, on the data root under `home`: it has made the
// data root whole, the user's alone, and waits at its login.
std::unique_ptr<TRun> StartedToTheLogin(const fs::path& program, const fs::path& home) {
  auto tax = Start(program, {}, home);
  EXPECT_TRUE(tax->Process.waitForStarted(30000));
  const fs::path root = home / "TaxReport";
  const fs::path made[] = {root / "system" / "DB" / "Tax.db", root / "base" / "state" / "DB" / "Tax.db"};
  // the databases come before the root is closed to others
  const auto whole = [&] {
    std::error_code ec;
    return fs::exists(made[0]) && fs::exists(made[1]) && fs::status(root, ec).permissions() == fs::perms::owner_all;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!whole() && tax->Process.state() == QProcess::Running && std::chrono::steady_clock::now() < end)
    tax->Process.waitForFinished(50);
  for (const fs::path& file : made) EXPECT_TRUE(fs::exists(file)) << file << "\n" << tax->Output();
  EXPECT_EQ(tax->Process.state(), QProcess::Running) << "it waits at the login\n" << tax->Output();
  EXPECT_EQ(fs::status(root).permissions(), fs::perms::owner_all);
  return tax;
}

// Every folder of the data root the user's to write, and every file the
// user's to read and write, whatever bits the installed template has.
void ExpectTheUsersToWrite(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_symlink()) continue;
    const fs::perms own = e.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(e.symlink_status().permissions() & own, own) << e.path();
  }
}

// Tax, or the taxpayer manager, started as a user starts it on no data
// root: it makes the data root from the installed template, the user's to
// write, and waits at its login, running on the installed libraries, not
// the build's.
TEST_F(InstalledCopy, TaxAndPyrStartOnAFreshDataRoot) {
  for (const char* program : {"tax", "pyr"}) {
    SCOPED_TRACE(program);
    const fs::path home = Home(program);
    auto started = StartedToTheLogin(prefix_ / "bin" / program, home);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(fs::exists(home / "TaxReport" / "base" / "state" / "Task.ZUBO"));
    ExpectTheUsersToWrite(home / "TaxReport");
    bool ours = false;
    for (const std::string& library : MappedLibraries(started->Process.processId())) {
      EXPECT_EQ(library.rfind(LEVYRA_BUILD_DIR, 0), std::string::npos) << library;
      ours |= library.rfind(Programs().string(), 0) == 0;
    }
    EXPECT_TRUE(ours || !LEVYRA_SHARED_LIBS) << "the installed libraries are used";
    started->Process.kill();
    started->Process.waitForFinished(30000);
  }
}

// A data root that an earlier start left half made from the installed
// template, with its read-only bits and no databases, is made whole; so is
// one in which the user then opened system/DB by hand and a start made the
// system database (here: one a fresh start made elsewhere).
TEST_F(InstalledCopy, TaxMakesWholeADataRootLeftReadOnly) {
  for (const bool systemMade : {false, true}) {
    SCOPED_TRACE(systemMade ? "its system database made" : "no database");
    const fs::path home = Home(systemMade ? "half-system" : "half"), root = home / "TaxReport";
    fs::create_directories(root / "program");
    const fs::path shipped = Programs() / "base";
    for (const auto& e : fs::recursive_directory_iterator(shipped)) {
      const fs::path copy = root / e.path().lexically_relative(shipped);
      if (e.is_directory()) fs::create_directories(copy);
      else if (e.is_regular_file()) fs::copy_file(e.path(), copy);
    }
    SetWritable(root / "base", false);
    SetWritable(root / "system", false);
    if (systemMade) {
      const fs::path fresh = Home("fresh-system");
      StartedToTheLogin(prefix_ / "bin" / "tax", fresh)->Process.kill();
      ASSERT_FALSE(HasFailure());
      fs::permissions(root / "system" / "DB", fs::perms::owner_all);
      fs::copy_file(fresh / "TaxReport" / "system" / "DB" / "Tax.db", root / "system" / "DB" / "Tax.db");
    }
    auto tax = StartedToTheLogin(prefix_ / "bin" / "tax", home);
    ASSERT_FALSE(HasFailure());
    ExpectTheUsersToWrite(root);
    tax->Process.kill();
    tax->Process.waitForFinished(30000);
  }
}

TEST_F(InstalledCopy, RoadFromTheLoginToADeclarationInAFolder) {
  const fs::path home = Home("user");
  auto road = Start(Programs() / "installed_road", {}, home);
  ASSERT_TRUE(road->Process.waitForFinished(180000)) << road->Output();
  const std::string output = road->Output();
  EXPECT_EQ(road->Process.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(road->Process.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
