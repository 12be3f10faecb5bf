/*
 * Tests the global object and its free helpers against a temporary data root copied from the data
 * template, with LEVYRA_DATA pointed at it. Most fixture tests follow the start-up order: open the
 * system database, read the version record, set the taxpayer folder, build the data path, then
 * open the taxpayer database and read its B_INFO. Process-wide pointers such as G_SysDBBase,
 * G_DBBase and G_MainForm are set by the object under test and checked from outside. Each test
 * that installs companion makers in GlobalParts() clears them again, so none leak into the next
 * test.
 */
#include "tax/core/U_Global.h"

#include "folium/base/uUtilWindow.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_NetCallIntf.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/DataTemplate.h"
#include "support/Env.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using tax::T_Global;

// The companions' classes come with the units built on this one; the global
// object never looks inside them, so a test object of its own class stands
// in, handed over under the companion's type and freed as what it is.
template <class T, class Local>
tax::TPart<T> StandIn(std::unique_ptr<Local> local) {
  // Ownership passes to the TPart, and its deleter casts back to Local so the real destructor
  // runs. That is how Pool logs and FailingTask throws when the global object frees them.
  return tax::TPart<T>(reinterpret_cast<T*>(local.release()),
                       tax::TPartDeleter<T>{[](T* p) { delete reinterpret_cast<Local*>(p); }});
}

// Its destructor records whether G_SzxxList is still set, so the companions test can check that
// the pool is freed while the categories are still alive.
struct Pool {
  explicit Pool(std::vector<std::string>& log) : FLog(log) {}
  ~Pool() { FLog.push_back(tax::G_SzxxList ? "pool freed, categories alive" : "pool freed after categories"); }
  std::vector<std::string>& FLog;
};
struct Empty {};
// Handed to the global object as a TUser pointer; the UserName maker casts it back to read Name.
struct User {
  std::string Name;
};
// noexcept(false) lets the throw leave the destructor instead of ending the process, so the test
// can check that freeing goes on past it.
struct FailingTask {
  ~FailingTask() noexcept(false) { throw std::runtime_error("close failed"); }
};

// Used both as the taxpayer's folder name under the root and as the taxpayer id.
const std::string kTaxpayer = "110101000000000";

// A data root from the template of data/base with one taxpayer whose "state"
// work folder is a copy of the template's.
class GlobalRoot : public ::testing::Test {
 protected:
  // The root and the taxpayer's copy of base/state must exist before LEVYRA_DATA is set, because
  // every T_Global made in a test body reads the root from that variable.
  void SetUp() override {
    root_ = tmp_.path() / "TaxReport";
    std::string reason;
    ASSERT_TRUE(tax::EnsureDataRoot(levyra_test::DataTemplate(), root_, &reason)) << reason;
    ASSERT_TRUE(platform::CopyTree(root_ / "base" / "state", root_ / kTaxpayer / "state", false));
    env_ = std::make_unique<levyra_test::EnvGuard>("LEVYRA_DATA", root_.string());
  }
  // Clears any companion makers a test installed, so they cannot reach the next test's global
  // object.
  void TearDown() override { tax::GlobalParts() = {}; }

  // Gives the separator-terminated form that GetDataRoot and FDataPath are compared against.
  std::string Stored(const fs::path& p) { return platform::FromNativePath(p) + "\\"; }

  void WriteControlFile(const char* name, const std::string& text) {
    // IsDeclareServerZC and LoadImportMap read their files from this folder inside the taxpayer's
    // current work folder.
    const fs::path dir = root_ / kTaxpayer / "state" / "CONFIG" / "XML_CONTROL";
    fs::create_directories(dir);
    // Binary mode keeps the \r\n of the text byte for byte.
    std::ofstream(dir / name, std::ios::binary) << text;
  }

  // Opens both databases and the taxpayer's work folder as the start-up does.
  void OpenTaxpayer(T_Global& g) {
    // The system database comes first because LoadVersionInfo reads B_VERSIONINFO from it, and the
    // version folder it yields picks the folder the taxpayer database is opened from.
    ASSERT_TRUE(tax::OpenDatabaseAt(g.SysDB(), "system\\", false));
    g.LoadVersionInfo();
    g.FTaxpayerDir = kTaxpayer;
    g.BuildDataPath();
    ASSERT_TRUE(tax::OpenDatabaseAt(g.DB(), kTaxpayer + "\\" + g.GetVersionFolder(), true));
    // Reads the taxpayer database's B_INFO, which supplies FVersion, FFirstUse and FUseCA.
    g.LoadSystemInfo();
  }

  levyra_test::TempDir tmp_;
  fs::path root_;
  std::unique_ptr<levyra_test::EnvGuard> env_;
};

TEST_F(GlobalRoot, PathsAndTaxpayerFromTheDataRoot) {
  T_Global g;
  EXPECT_EQ(g.GetDataRoot(), Stored(root_));
  EXPECT_EQ(tax::G_SysDBBase, &g.SysDB());
  EXPECT_EQ(tax::G_DBBase, &g.DB());
  OpenTaxpayer(g);
  g.SetTaxpayerId(kTaxpayer);

  const std::string work = Stored(root_) + kTaxpayer + "\\state\\";
  // The template's version record holds 2, which maps to the "state\\" folder.
  EXPECT_EQ(g.FLastVer, 2);
  EXPECT_EQ(g.FVersionKind, 2);
  EXPECT_EQ(g.FDataPath, work);
  EXPECT_EQ(g.FTaxpayerId, kTaxpayer);
  EXPECT_EQ(g.GetTaskFile(), work + "Task.ZUBO");
  EXPECT_EQ(g.GetResourceDir(), work + "Task.ZUBO\\_Resource");
  // B_INFO of the template
  EXPECT_EQ(g.FVersion, "1.0");
  EXPECT_TRUE(g.FFirstUse);
  EXPECT_FALSE(g.FUseCA);

  // the log goes into the taxpayer database
  g.WriteLog(tax::LOG_WARNING, "切换纳税人");
  auto q = g.DB().NewQuery();
  q->Open("select N_TYPE, C_CONTENT from B_LOG");
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->Fields(0).AsInteger(), tax::LOG_WARNING);
  EXPECT_EQ(q->Fields(1).AsString(), "切换纳税人");

  // after FreeDatabases the log meets a closed connection, not a freed one
  g.FreeDatabases();
  EXPECT_FALSE(g.DB().Connected());
  EXPECT_THROW(g.WriteLog(tax::LOG_INFO, "x"), std::exception);
}

TEST_F(GlobalRoot, WorkFolderFollowsTheVersionRecord) {
  struct Case {
    const char* sql;  // run on the system database first
    const char* folder;
  };
  // Only 1 and 4 pick folders other than "state\\". The cases share one system database file, so
  // the drop must stay last, or the later updates would fail on the missing table.
  const Case cases[] = {
      {"update B_VERSIONINFO set N_LASTVER = 1", "local\\"},
      {"update B_VERSIONINFO set N_LASTVER = 2", "state\\"},
      {"update B_VERSIONINFO set N_LASTVER = 3", "state\\"},
      {"update B_VERSIONINFO set N_LASTVER = 4", "ckts\\"},
      {"delete from B_VERSIONINFO", "state\\"},
      {"drop table B_VERSIONINFO", "state\\"},  // unreadable: the error is swallowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // A fresh object for each case, so no version value from an earlier case lingers in memory.
    T_Global g;
    ASSERT_TRUE(tax::OpenDatabaseAt(g.SysDB(), "system\\", false));
    g.SysDB().ExecSQL(c.sql);
    g.LoadVersionInfo();
    EXPECT_EQ(g.GetVersionFolder(), c.folder);
    g.FTaxpayerDir = kTaxpayer;
    g.BuildDataPath();
    EXPECT_EQ(g.FDataPath, Stored(root_) + kTaxpayer + "\\" + c.folder);
  }
}

TEST_F(GlobalRoot, TaxpayerFolderNeverLeavesTheRoot) {
  T_Global g;
  // Each entry is rejected: empty, a parent reference, a nested path, a drive path, a
  // forward-slash path and the current folder.
  for (const char* dir : {"", "..", "..\\other", "a\\b", "C:\\x", "../x", "."}) {
    SCOPED_TRACE(dir);
    g.FTaxpayerDir = dir;
    EXPECT_THROW(g.BuildDataPath(), rtl::Exception);
  }
  g.FTaxpayerDir = kTaxpayer + "\\";  // as B_Pyr may keep it
  g.BuildDataPath();
  EXPECT_EQ(g.FDataPath, Stored(root_) + kTaxpayer + "\\state\\");
}

TEST_F(GlobalRoot, SwitchingTheWorkFolderStoresItAndAsksForARebuild) {
  // Messages posted to this window arrive only when the event loop runs, which is what lets the
  // test tell posted messages from sent ones.
  folium::TUtilWindow mainForm;
  std::vector<uint32_t> received;
  mainForm.SetOnMessage([&](folium::TMessage& m) { received.push_back(m.Msg); });
  tax::G_MainForm = mainForm.Handle();
  User user;
  tax::TUser* const kept = reinterpret_cast<tax::TUser*>(&user);
  {
    T_Global g;
    OpenTaxpayer(g);
    g.FUser = kept;
    // Folder 4 is "ckts\\". It is stored in the system database, so a later object reads it back.
    g.SwitchVersionFolder(4);
    EXPECT_EQ(tax::G_CurUser, kept);
    EXPECT_TRUE(received.empty());  // posted, not sent
    QCoreApplication::processEvents();
    EXPECT_EQ(received, std::vector<uint32_t>{folium::WM_RELOAD_GLOBAL});

    g.CloseMainForm();  // sent at once
    EXPECT_EQ(received.back(), folium::WM_CLOSE_MAIN);
  }
  // Made after g is destroyed, so it can only learn the folder from the stored record.
  T_Global next;
  ASSERT_TRUE(tax::OpenDatabaseAt(next.SysDB(), "system\\", false));
  next.LoadVersionInfo();
  EXPECT_EQ(next.GetVersionFolder(), "ckts\\");
  // Restores the process-wide pointers so later tests see no main form and no current user.
  tax::G_MainForm = 0;
  tax::G_CurUser = nullptr;
}

TEST_F(GlobalRoot, OptionFilesOfTheWorkFolder) {
  T_Global g;
  OpenTaxpayer(g);
  EXPECT_FALSE(g.IsDeclareServerZC());  // no file
  // The template brings an import map of its own; without one the map stays empty.
  fs::remove(root_ / kTaxpayer / "state" / "CONFIG" / "XML_CONTROL" / "ReportDataImport.ini");
  g.LoadImportMap();
  EXPECT_EQ(g.ImportMap().count(), 0);

  WriteControlFile("DeclareOption.ini", "[Declare]\r\nIsDeclareServerZC=1\r\n");
  WriteControlFile("ReportDataImport.ini",
                   "[ZZS001]\r\nSheet=1\r\nStartRow=5\r\n[QYSDS]\r\nSheet=主表\r\n");
  EXPECT_TRUE(g.IsDeclareServerZC());
  g.LoadImportMap();
  EXPECT_EQ(g.ImportMap().count(), 2);
  // The section lookup ignores case, and the value is the section's lines joined by \r\n, without
  // a trailing break.
  EXPECT_EQ(g.ImportMap().getValueDef("zzs001"), "Sheet=1\r\nStartRow=5");
  EXPECT_EQ(g.ImportMap().getValueDef("QYSDS"), "Sheet=主表");
}

TEST_F(GlobalRoot, PatchNumberOfTheTemplate) {
  EXPECT_EQ(T_Global::GetBasePatchNo(Stored(root_)), "0");  // the template as shipped
  {
    // The scope closes this connection before GetBasePatchNo opens the same database again.
    tax::TDBBase db;
    ASSERT_TRUE(tax::OpenDatabaseAt(db, "base\\state\\", false));
    db.ExecSQL("update B_INFO set C_PatchNo = 'SP3'");
  }
  EXPECT_EQ(T_Global::GetBasePatchNo(Stored(root_)), "SP3");

  // without the system folder nothing is opened
  fs::rename(root_ / "system", root_ / "system.away");
  EXPECT_EQ(T_Global::GetBasePatchNo(Stored(root_)), "");
  fs::rename(root_ / "system.away", root_ / "system");
  // without base\state no database file appears
  fs::rename(root_ / "base" / "state", root_ / "base" / "old");
  EXPECT_EQ(T_Global::GetBasePatchNo(Stored(root_)), "");
  // Confirms that a failed lookup leaves no database file or folder behind.
  EXPECT_FALSE(fs::exists(root_ / "base" / "state"));
}

TEST_F(GlobalRoot, UpdateIniCarriesTheDataVersion) {
  T_Global g;
  OpenTaxpayer(g);
  // Returns the full path of the file it wrote.
  const std::string file = g.WriteUpdateIniIn(Stored(tmp_.path()));
  EXPECT_EQ(file, Stored(tmp_.path()) + "LOXMIR_UPDATE.ini");
  std::ifstream in(tmp_.path() / "LOXMIR_UPDATE.ini", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Both versions come from FVersion, read from the template's B_INFO.
  EXPECT_EQ(text, "[Configuration]\r\nNewVersion=1.0\r\nOldVersion=1.0\r\n");
}

// With LEVYRA_DATA and XDG_DATA_HOME empty, the root falls back to HOME/.local/share/TaxReport,
// given in the stored drive-and-backslash form.
TEST(Global, DataRootUnderTheHomeFolder) {
  levyra_test::EnvGuard data("LEVYRA_DATA", "");
  levyra_test::EnvGuard xdg("XDG_DATA_HOME", "");
  levyra_test::EnvGuard home("HOME", "/nonexistent-home");
  EXPECT_EQ(T_Global::GetDataRoot(), "C:\\nonexistent-home\\.local\\share\\TaxReport\\");
}

TEST(Global, DerivedValues) {
  struct Folder {
    int lastVer;
    const char* name;
  };
  // Every value other than 1 and 4, from 0 up to 255, gives "state\\".
  for (const Folder& f : {Folder{0, "state\\"}, Folder{1, "local\\"}, Folder{2, "state\\"}, Folder{3, "state\\"},
                          Folder{4, "ckts\\"}, Folder{255, "state\\"}}) {
    SCOPED_TRACE(f.lastVer);
    EXPECT_EQ(T_Global::VersionFolderOf(f.lastVer), f.name);
  }

  struct Args {
    std::vector<std::string> args;
    bool debug;
  };
  // args[0] is the program name. Only args[1] is compared, ignoring case and matching the whole
  // word, and an empty list is never debug.
  const Args args[] = {
      {{"tax"}, false},
      {{"tax", "debug"}, true},
      {{"tax", "DEBUG"}, true},
      {{"tax", "Debug"}, true},
      {{"tax", "debugx"}, false},
      {{"tax", "x", "debug"}, false},  // only the first parameter counts
      {{}, false},
  };
  for (const Args& a : args) EXPECT_EQ(tax::IsDebugArgs(a.args), a.debug) << ::testing::PrintToString(a.args);

  struct Between {
    const char* start;
    const char* end;
    const char* text;
    const char* result;
  };
  // The last start marker is taken, then the first end after it. For "<a>1</a><a>2</a>" the second
  // "<a>" is followed by "2</a>", giving "2".
  const Between between[] = {
      {"<a>", "</a>", "<a>1</a><a>2</a>", "2"},  // the last start marker
      {"<a>", "</a>", "<a>1</a><a>2", ""},       // no end after it
      {"<a>", "</a>", "x</a>", ""},
      {"[", "]", "[]", ""},
      {"返回", "。", "返回成功。返回失败。", "失败"},
  };
  for (const Between& b : between) EXPECT_EQ(tax::ExtractLastBetween(b.start, b.end, b.text), b.result) << b.text;

  T_Global g;
  // An empty name falls back to the default "System".
  EXPECT_EQ(g.GetLocationName(), "System");
  g.SetLocationName("");
  EXPECT_EQ(g.GetLocationName(), "System");
  g.SetLocationName("北京");
  EXPECT_EQ(g.GetLocationName(), "北京");
  EXPECT_TRUE(g.FShowBulletin);
  // A missing key reads as an empty string, and keys match regardless of case.
  EXPECT_EQ(g.GetValue("ExcelSavePath"), "");
  g.SetValue("ExcelSavePath", "C:\\out\\");
  EXPECT_EQ(g.GetValue("excelsavepath"), "C:\\out\\");
}

TEST(Global, ReadWholeFileKeepsEveryByte) {
  const levyra_test::TempDir tmp;
  // The explicit length of 6 keeps the embedded NUL, which a plain literal would end at.
  const std::string bytes("a\0b\r\n\xff", 6);
  std::ofstream(tmp.path() / "f.bin", std::ios::binary) << bytes;
  EXPECT_EQ(tax::ReadWholeFile(platform::FromNativePath(tmp.path() / "f.bin")), bytes);
  // A missing file throws rather than returning an empty string.
  EXPECT_THROW(tax::ReadWholeFile(platform::FromNativePath(tmp.path() / "missing")), rtl::Exception);
}

TEST(Global, CompanionsMadeInOrderAndFreedWithTheObject) {
  std::vector<std::string> log;
  tax::TGlobalParts& parts = tax::GlobalParts();
  // The log entry records the globals when the maker runs. The expected text shows the taxpayers
  // companion is made after G_SysDBBase is set but before G_DBBase is.
  parts.PyrManager = [&](T_Global&) {
    log.push_back(tax::G_SysDBBase && !tax::G_DBBase ? "taxpayers after the system database" : "taxpayers");
    return StandIn<tax::TPyrManager>(std::make_unique<Empty>());
  };
  parts.SzxxList = [&](T_Global&) { return StandIn<tax::TSzxxList>(std::make_unique<Empty>()); };
  parts.PoolManager = [&](T_Global&) {
    log.push_back(tax::G_SzxxList ? "pool after the categories" : "pool");
    return StandIn<tax::TPoolManager>(std::make_unique<Pool>(log));
  };
  parts.ReportTask = [](T_Global&) { return StandIn<folium::TFoliumTask>(std::make_unique<FailingTask>()); };
  int netOptionsMade = 0;
  parts.NetOption = [&](T_Global&) {
    ++netOptionsMade;
    return StandIn<tax::TNetOption>(std::make_unique<Empty>());
  };
  parts.UserName = [](const tax::TUser& u) { return reinterpret_cast<const User&>(u).Name; };

  {
    // The reference lives only in this block; the object itself stays owned through G_Global.
    T_Global& g = tax::CreateGlobal();
    EXPECT_EQ(tax::G_Global, &g);
    EXPECT_EQ(tax::G_PoolManager, g.PoolManager());
    EXPECT_NE(tax::G_ReportTask, nullptr);
    EXPECT_EQ(g.Relations(), nullptr);  // no maker: none
    EXPECT_EQ(netOptionsMade, 0);            // made on first use only
    tax::TNetOption* options = g.GetNetOption();
    EXPECT_EQ(g.GetNetOption(), options);
    EXPECT_EQ(netOptionsMade, 1);

    User user{"张三"};
    EXPECT_EQ(g.GetUserName(), "");
    g.FUser = reinterpret_cast<tax::TUser*>(&user);
    EXPECT_EQ(g.GetUserName(), "张三");
    g.FUser = nullptr;
  }
  // the engine task throws while it is freed; the rest is freed all the same
  tax::CreateGlobal();
  // The second object never called GetNetOption, so its maker was not run again.
  EXPECT_EQ(netOptionsMade, 1);
  tax::FreeGlobal();
  EXPECT_EQ(tax::G_Global, nullptr);
  EXPECT_EQ(tax::G_SysDBBase, nullptr);
  EXPECT_EQ(tax::G_DBBase, nullptr);
  EXPECT_EQ(tax::G_PoolManager, nullptr);
  EXPECT_EQ(tax::G_ReportTask, nullptr);
  // The third entry comes before the fourth, so the second CreateGlobal freed the first object
  // before making new companions. Each time, the pool was freed while the categories were still
  // alive.
  EXPECT_EQ(log, (std::vector<std::string>{"taxpayers after the system database", "pool after the categories",
                                           "pool freed, categories alive", "taxpayers after the system database",
                                           "pool after the categories", "pool freed, categories alive"}));
  tax::GlobalParts() = {};
}

TEST(Global, MakerThatFailsLeavesNoDanglingReference) {
  tax::GlobalParts().PoolManager = [](T_Global&) -> tax::TPart<tax::TPoolManager> {
    throw rtl::Exception("pool");
  };
  // The constructor throws after publishing the database pointers, and they must be cleared again
  // rather than left pointing into the lost object.
  EXPECT_THROW(T_Global g, rtl::Exception);
  EXPECT_EQ(tax::G_SysDBBase, nullptr);
  EXPECT_EQ(tax::G_DBBase, nullptr);
  tax::GlobalParts() = {};
}

// Counts BeforeUse calls so the test can tell making the object apart from readying it.
class CountingNetCall : public tax::INetCall {
 public:
  explicit CountingNetCall(int& uses) : FUses(uses) {}
  void BeforeUse() override { ++FUses; }
  int& FUses;
};

TEST(Global, NetCallMadeOnceReadiedOnEveryFetch) {
  EXPECT_EQ(tax::GetNetCall(), nullptr);  // no global object
  int made = 0, uses = 0;
  tax::GlobalParts().NetCall = [&](T_Global&) {
    ++made;
    return std::make_unique<CountingNetCall>(uses);
  };
  tax::CreateGlobal();
  tax::INetCall* first = tax::GetNetCall();
  EXPECT_EQ(tax::GetNetCall(), first);
  EXPECT_EQ(made, 1);
  // Two fetches give one construction but two BeforeUse calls.
  EXPECT_EQ(uses, 2);
  tax::FreeGlobal();
  tax::GlobalParts() = {};
}

}  // namespace
