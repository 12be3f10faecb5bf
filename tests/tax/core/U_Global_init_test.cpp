#include "tax/core/U_Global.h"

#include "folium/base/uUtilWindow.h"
#include "folium/facade/uReportComponents.h"
#include "platform/db/database.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/ReportSettings.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_PyrManager.h"
#include "tax/core/U_RIPool.h"
#include "tax/core/U_SZReportMapping.h"
#include "tax/core/U_SZXX.h"
#include "tax/core/U_User.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/CrashPoints.h"
#include "support/DataTemplate.h"
#include "support/Env.h"
#include "support/Files.h"
#include "support/TaxLogin.h"
#include "support/TaxStartUp.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using tax::T_Global;

const std::string kFirst = "110101000000001";
const std::string kSecond = "110101000000002";

// Every file of the data root with its content, apart from the databases
// (opening with compaction rewrites them, their rows stay, and keeps a copy)
// and the indexes that the engine rewrites whenever it opens its tables.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    if (name.find("/DB/") != std::string::npos || entry.path().extension() == ".lvx") continue;
    std::string content;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      content = text.str();
    }
    files[name] = content;
  }
  return files;
}

// A fresh data root made from the shipped template (its taxpayer template
// carrying the sample task, as the build ships it); the login is answered
// by the test, which logs in as the administrator and chooses the taxpayer
// in `choose_`, adding it first when it is missing, as the dialog does.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path() / "TaxReport";
    std::string reason;
    ASSERT_TRUE(tax::EnsureDataRoot(levyra_test::DataTemplate(), root_, &reason)) << reason;
    ASSERT_TRUE(platform::CopyTree(LEVYRA_SAMPLE_TASK, root_ / "base" / "state" / "Task.ZUBO", false));
    env_ = std::make_unique<levyra_test::EnvGuard>("LEVYRA_DATA", root_.string());

    tax::InstallApplicationParts([this] { upperInstalled_ = true; });
    tax::TStartupHooks& hooks = tax::StartupHooks();
    hooks.VennexDir = LEVYRA_VENNEX_DIR;
    hooks.ShowError = [this](const std::string& text) { errors_.push_back(text); };
    hooks.Login = levyra_test::LoginAs(choose_, logins_);
  }
  void TearDown() override {
    tax::FreeGlobal();
    tax::FreeCurUser();
    tax::G_Reloading = false;
    tax::G_MainForm = 0;
    tax::StartupHooks() = {};
    tax::GlobalParts() = {};
    tax::ReportServices() = {};
  }

  // The first start with the taxpayer, then the object freed again.
  void StartOnceWith(const std::string& id) {
    choose_ = id;
    ASSERT_TRUE(tax::StartGlobal()) << (errors_.empty() ? "" : errors_.front());
    tax::FreeGlobal();
  }

  fs::path WorkFolder(const std::string& id) { return root_ / id / "state"; }

  levyra_test::TempDir tmp_;
  fs::path root_;
  std::unique_ptr<levyra_test::EnvGuard> env_;
  std::string choose_;
  std::vector<std::string> errors_;
  int logins_ = 0;
  bool upperInstalled_ = false;
};

TEST_F(Startup, AFreshDataRootStartsThroughEveryStep) {
  EXPECT_TRUE(upperInstalled_);
  choose_ = kFirst;
  ASSERT_TRUE(tax::StartGlobal()) << (errors_.empty() ? "" : errors_.front());
  EXPECT_TRUE(errors_.empty());
  T_Global& g = *tax::G_Global;

  // system database, version record, taxpayer list, login
  EXPECT_TRUE(g.SysDB().Connected());
  EXPECT_EQ(g.FLastVer, 2);
  EXPECT_EQ(g.PyrManager()->Count(), 1);
  EXPECT_EQ(logins_, 1);
  ASSERT_NE(g.FUser, nullptr);
  EXPECT_EQ(tax::G_CurUser, g.FUser);
  EXPECT_EQ(g.GetUserName(), "系统管理员");
  // the taxpayer's database, compacted, and B_INFO
  EXPECT_EQ(g.FDataPath, platform::FromNativePath(WorkFolder(kFirst)) + "\\");
  EXPECT_TRUE(g.DB().Connected());
  EXPECT_TRUE(fs::exists(WorkFolder(kFirst) / "DB" / "Tax.db.bak"));
  EXPECT_EQ(g.FVersion, "1.0");
  EXPECT_TRUE(g.FFirstUse);
  // task, the import map before the settings that read it, pool
  EXPECT_GT(tax::G_ReportTask->GetReportCount(), 0);
  EXPECT_NE(g.ImportMap().getValueDef("ZZSXGM").find("report=ZZSXGM.xml"), std::string::npos);
  EXPECT_TRUE(g.NsbbSettings()->FindById("ZZSXGM")->FImportInfo.HasTemplate());
  EXPECT_GT(g.NsbbSettings()->Count(), 0);
  EXPECT_GT(g.QyxxSettings()->Count(), 0);
  EXPECT_NE(tax::G_SzxxList, nullptr);
  EXPECT_EQ(tax::G_PoolManager, g.PoolManager());
  EXPECT_NE(g.VennexLib(), nullptr);

  // the id comes from the registration form, read at every start
  tax::TRI_QYXX* form = g.PoolManager()->FindRegistrationForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(form->SetCellValue("D1", kSecond, -1));
  folium::TFoliumInfos saved;
  ASSERT_TRUE(tax::G_ReportTask->SaveReport(form->FKey, saved, false));
  ASSERT_TRUE(tax::RebuildGlobal());
  EXPECT_EQ(tax::G_Global->FTaxpayerId, kSecond);
  EXPECT_TRUE(tax::G_Global->FTaxpayerReady);  // and VAT is enabled
  tax::G_SzxxList->DisableAll();
  tax::G_Global->RefreshTaxpayerId();
  EXPECT_FALSE(tax::G_Global->FTaxpayerReady);
  EXPECT_TRUE(tax::G_Global->XmlTaxIDMaps()->FItems.empty());

  // without the import file the map stays empty; the declaration server's
  // switch brings the XML tax-id mapping
  const fs::path control = WorkFolder(kFirst) / "CONFIG" / "XML_CONTROL";
  fs::remove(control / "ReportDataImport.ini");
  std::ofstream(control / "DeclareOption.ini") << "[Declare]\r\nIsDeclareServerZC=1\r\n";
  ASSERT_TRUE(tax::RebuildGlobal()) << (errors_.empty() ? "" : errors_.front());
  EXPECT_EQ(tax::G_Global->ImportMap().count(), 0);
  EXPECT_EQ(tax::G_Global->XmlTaxIDMaps()->FItems.size(), 1u);
}

TEST_F(Startup, ACancelledLoginEndsSilently) {
  choose_.clear();
  EXPECT_FALSE(tax::StartGlobal());
  EXPECT_EQ(logins_, 1);
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(tax::G_Global->DB().Connected());
  EXPECT_EQ(tax::G_CurUser, nullptr);
}

// Each failure shows the one box and stops before the later steps; the
// files of the data root stay as they were.
TEST_F(Startup, AFailureShowsItsReasonOnceAndChangesNoFile) {
  StartOnceWith(kFirst);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string reason;
    bool taskOpened;
  };
  const fs::path task = WorkFolder(kFirst) / "Task.ZUBO";
  const fs::path aside = tmp_.path() / "aside";
  const std::vector<Case> cases = {
      {"no taxpayer to reload",
       [&] { tax::G_Global->SysDB().ExecSQL("delete from B_Pyr"); },
       "加载用户错误", false},
      {"taxpayer database missing",
       [&] { fs::rename(WorkFolder(kFirst) / "DB", aside); },
       "加载系统参数错误", false},
      {"task folder missing",
       [&] { fs::rename(task, aside); },
       "调用控件的加载任务接口时出错，错误序号：1001！", false},
      {"no Vennex library",
       [&] { tax::StartupHooks().VennexDir = (tmp_.path() / "nothing").string(); },
       "无法找到动态链接库libvennex.so，程序将退出！", true},
      {"Vennex without its exports",
       [&] { tax::StartupHooks().VennexDir = LEVYRA_VENNEX_FAKE_DIR "/noinit"; },
       "非法的动态链接库libvennex.so，程序将退出！", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // a copy of the data root to spoil
    const fs::path saved = tmp_.path() / "saved";
    fs::remove_all(saved);
    ASSERT_TRUE(platform::CopyTree(root_, saved, false));
    tax::CreateGlobal();
    ASSERT_TRUE(tax::OpenDatabaseAt(tax::G_Global->SysDB(), "system\\", false));
    c.arrange();
    tax::FreeGlobal();
    const auto before = Snapshot(root_);

    errors_.clear();
    tax::G_Reloading = true;
    T_Global& g = tax::CreateGlobal();
    EXPECT_FALSE(g.Initialize());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "系统初始化时出错：" + c.reason);
    EXPECT_EQ(g.NsbbSettings()->Count() > 0, c.taskOpened);
    EXPECT_EQ(g.VennexLib(), nullptr);
    tax::FreeGlobal();
    const auto after = Snapshot(root_);
    for (const auto& [name, content] : after) {
      auto it = before.find(name);
      EXPECT_TRUE(it != before.end() && it->second == content) << "changed: " << name;
    }
    for (const auto& [name, content] : before) EXPECT_TRUE(after.count(name)) << "gone: " << name;

    fs::remove_all(root_);
    fs::remove_all(aside);
    tax::StartupHooks().VennexDir = LEVYRA_VENNEX_DIR;
    ASSERT_TRUE(platform::CopyTree(saved, root_, false));
  }
}

TEST_F(Startup, ReloadingTakesTheTaxpayerInUseOrElseTheFirst) {
  StartOnceWith(kSecond);
  StartOnceWith(kFirst);
  tax::G_Reloading = true;
  choose_.clear();  // no login while reloading

  ASSERT_TRUE(tax::StartGlobal());
  EXPECT_EQ(tax::G_Global->FTaxpayerDir, kFirst);

  tax::G_Global->SysDB().ExecSQL("update B_Pyr set L_Use = 0");
  ASSERT_TRUE(tax::RebuildGlobal());
  EXPECT_EQ(logins_, 2);
  tax::TPyrManager& list = *tax::G_Global->PyrManager();
  EXPECT_EQ(tax::G_Global->FTaxpayerDir, list.GetItem(0)->FPath);
}

// After a switch every global reference names the new object's companions,
// and the user kept by the program is the new object's user.
TEST_F(Startup, ASwitchRebuildsWithNoStalePointer) {
  StartOnceWith(kSecond);
  {
    // without its registration form the taxpayer keeps the id chosen
    tax::TDBBase db;
    ASSERT_TRUE(db.Open(platform::FromNativePath(WorkFolder(kSecond)) + "\\", false));
    db.ExecSQL("update B_COMP_CFG set L_QYSY = 0");
  }
  choose_ = kFirst;
  ASSERT_TRUE(tax::StartGlobal());
  tax::TUser* user = tax::G_CurUser;
  T_Global* old = tax::G_Global;
  old->SetValue("old", "1");

  choose_.clear();  // cancelled: the old object stays
  EXPECT_FALSE(tax::SwitchTaxpayer());
  EXPECT_EQ(tax::G_Global, old);
  EXPECT_EQ(tax::G_Global->GetValue("old"), "1");

  choose_ = kSecond;
  ASSERT_TRUE(tax::SwitchTaxpayer()) << (errors_.empty() ? "" : errors_.front());
  T_Global& g = *tax::G_Global;
  EXPECT_EQ(g.GetValue("old"), "");
  EXPECT_EQ(g.FTaxpayerDir, kSecond);
  EXPECT_EQ(g.FTaxpayerId, kSecond);
  EXPECT_EQ(tax::G_SysDBBase, &g.SysDB());
  EXPECT_EQ(tax::G_DBBase, &g.DB());
  EXPECT_EQ(tax::G_SzxxList, g.SzxxList());
  EXPECT_EQ(tax::G_PoolManager, g.PoolManager());
  EXPECT_EQ(tax::G_ReportTask, g.ReportTask());
  EXPECT_EQ(tax::G_CurUser, user);
  EXPECT_EQ(g.FUser, user);
  EXPECT_EQ(g.GetUserName(), "系统管理员");
  EXPECT_EQ(g.FDataPath, platform::FromNativePath(WorkFolder(kSecond)) + "\\");
  EXPECT_GT(tax::G_ReportTask->GetReportCount(), 0);
}

TEST_F(Startup, PostedMessagesRebuildAndShowTheUser) {
  choose_ = kFirst;
  ASSERT_TRUE(tax::StartGlobal());
  tax::G_Global->SetValue("old", "1");
  std::vector<std::string> shown;
  folium::TUtilWindow window;
  window.SetOnMessage([&](folium::TMessage& msg) {
    tax::HandleGlobalMessage(msg, [&](const std::string& text) { shown.push_back(text); });
  });
  tax::G_MainForm = window.Handle();

  ASSERT_TRUE(folium::PostMessage(tax::G_MainForm, folium::WM_RELOAD_GLOBAL, 0, 0));
  ASSERT_TRUE(folium::PostMessage(tax::G_MainForm, folium::WM_REFRESH_USERS, 0, 0));
  EXPECT_EQ(tax::G_Global->GetValue("old"), "1");  // nothing until the loop runs
  QCoreApplication::processEvents();

  EXPECT_EQ(tax::G_Global->GetValue("old"), "");
  EXPECT_TRUE(tax::G_Global->DB().Connected());
  EXPECT_EQ(logins_, 1);
  EXPECT_EQ(shown, std::vector<std::string>{"登录人：系统管理员"});
  EXPECT_TRUE(errors_.empty());
  // sent, the rebuild answers whether the program started again
  EXPECT_EQ(folium::SendMessage(tax::G_MainForm, folium::WM_RELOAD_GLOBAL, 0, 0), 1);
}

// One value a query reads from a database file ("unreadable" when none).
std::string ValueIn(const fs::path& file, const char* sql) {
  try {
    platform::DbConnection db(file);
    platform::DbStatement query(db, sql);
    return query.Step() ? query.Column(0).AsString() : "unreadable";
  } catch (const std::exception&) {
    return "unreadable";
  }
}

// A run of the program killed at any change of its start or its end: the
// next start finds the taxpayer's database, compacted on every start,
// whole (the old one or the compacted one, never none), the users, the
// taxpayers and the taxpayer's rows with it, and nothing the compaction
// was making beside it. The run also makes the program folder and the
// taxpayer's report tables with their folder and indexes, so those
// changes are cut too.
TEST_F(Startup, AStartKilledAnywhereLeavesWholeDatabasesForTheNext) {
  StartOnceWith(kFirst);
  const fs::path taxpayerDb = WorkFolder(kFirst) / "DB" / "Tax.db", systemDb = root_ / "system" / "DB" / "Tax.db";
  {
    platform::DbConnection db(taxpayerDb);
    platform::DbStatement(db, "insert into B_NET_DECLARE (C_SZId) values ('mark')").Step();
  }
  fs::remove_all(WorkFolder(kFirst) / "Task.ZUBO" / "data");
  fs::remove_all(root_ / platform::kProgramDataName);
  // the template of new taxpayers is no part of a start: less to restore
  fs::remove_all(root_ / "base" / "state" / "Task.ZUBO");
  const std::string users = ValueIn(systemDb, "select count(*) from B_USER");
  const std::string taxpayers = ValueIn(systemDb, "select group_concat(C_Pyrsbh) from B_Pyr");
  ASSERT_EQ(taxpayers, kFirst);
  const levyra_test::KeptFolder pristine(root_, tmp_.path() / "pristine");
  auto attempt = [&] {
    if (tax::EnsureDataRoot(levyra_test::DataTemplate(), root_) && tax::StartGlobal())
      T_Global::GetProgramDataDir();  // as the main window looks for its background
    tax::FreeGlobal();                // the end: the engine closes its tables
  };
  auto check = [&](int64_t, bool) {
    for (const fs::path& file : {taxpayerDb, systemDb}) ASSERT_TRUE(fs::is_regular_file(file)) << file;
    ASSERT_TRUE(levyra_test::TaxStarts(levyra_test::DataTemplate(), root_));
    for (const fs::path& file : {taxpayerDb, systemDb}) EXPECT_EQ(ValueIn(file, "pragma integrity_check"), "ok");
    EXPECT_EQ(ValueIn(systemDb, "select count(*) from B_USER"), users);
    EXPECT_EQ(ValueIn(systemDb, "select group_concat(C_Pyrsbh) from B_Pyr"), taxpayers);
    EXPECT_EQ(ValueIn(taxpayerDb, "select count(*) from B_NET_DECLARE where C_SZId = 'mark'"), "1");
    for (const auto& e : fs::directory_iterator(taxpayerDb.parent_path())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == ".keep" || name == "Tax.db" || name == "Tax.db.bak") << name;
    }
  };
  const int64_t points = levyra_test::EveryCrashPoint([&] { pristine.Restore(); }, attempt, check);
  EXPECT_GT(points, 10);
  std::cout << "start: " << points << " crash points\n";
}

}  // namespace
