#include "tax/ui/MainGraph.h"

#include "folium/base/winmsg.h"
#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_RIPool.h"
#include "tax/ui/U_SWDJ.h"
#include "tax/ui/U_Send.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QToolBar>

#include <fstream>
#include <stdexcept>

#include "StartedTax.h"

namespace {

using tax::TF_FormGraph;

class MainWindow : public levyra_test::StartedTax {
 protected:
  void SetUp() override {
    StartedTax::SetUp();
    if (HasFatalFailure()) return;
    window_ = std::make_unique<TF_FormGraph>();
    window_->ShowBox = Boxes();
    window_->ShowHelp = [this](std::string_view topic) { help_.emplace_back(topic); };
  }
  void TearDown() override {
    window_.reset();
    StartedTax::TearDown();
  }
  void Show() {
    window_->resize(1100, 720);
    window_->show();
    QApplication::processEvents();
  }
  std::string Panel(int i) { return platform::fromQ(window_->stbPanels[i]->text()); }
  // Triggers the entry; the name of the modal window it opened (closed at once).
  std::string OpenedWindow(const char* action) {
    std::string name;
    QTimer::singleShot(0, [&] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        name = dialog->objectName().toStdString();
        dialog->reject();
      }
    });
    window_->Action(action)->trigger();
    return name;
  }

  std::unique_ptr<TF_FormGraph> window_;
  std::vector<std::string> help_;
};

TEST_F(MainWindow, ShowsMenusToolBarSideBarAndStatus) {
  tax::G_Global->FFirstUse = true;
  Show();
  EXPECT_TRUE(tax::G_Reloading == false);
  EXPECT_EQ(tax::G_MainForm, window_->Handle());

  std::vector<std::string> menus;
  for (QAction* a : window_->menuBar()->actions()) menus.push_back(platform::fromQ(a->text()));
  const std::vector<std::string> expected = {"纳税人信息(&R)", "纳税申报(&D)", "四小票(&Y)", "海关缴款书管理",
                                             "增值税发票信息管理(&Z)", "税款缴纳(&P)", "通知公告(&B)",
                                             "网上申报配置(&I)", "软件升级(&U)", "系统维护(&M)", "查看(&V)", "帮助(&H)"};
  EXPECT_EQ(menus, expected);
  // outside debug mode: no invoice details and no side bar
  EXPECT_FALSE(window_->Action("mniZzsFpxxGL")->isVisible());
  EXPECT_FALSE(window_->Panel1->isVisible());
  // the sample taxpayer has online declaration off: its entries are hidden
  EXPECT_FALSE(window_->Action("mniPayMan")->isVisible());
  EXPECT_FALSE(window_->Action("actNetDeclare")->isVisible());
  EXPECT_EQ(platform::fromQ(window_->Action("mniSetNetUse")->text()), "启用网上申报(&N)");
  EXPECT_TRUE(window_->tlbButtonBar->isVisible());

  EXPECT_EQ(Panel(0), "登录人：系统管理员");
  EXPECT_EQ(Panel(1).rfind("税款所属期：", 0), 0u) << Panel(1);
  EXPECT_EQ(Panel(2).rfind("当前时间：", 0), 0u) << Panel(2);
  const std::string title = platform::fromQ(window_->windowTitle());
  EXPECT_EQ(title, "Levyra_V" + tax::G_Global->FVersion + "(" + tax::G_Global->FPatchNo + ")");
  EXPECT_EQ(platform::fromQ(window_->lblVersion->text()), "版本号：" + tax::G_Global->FPatchNo + " 号 ");

  // first use: the help once, and the flag written off
  EXPECT_EQ(help_, std::vector<std::string>{"12"});
  tax::TDBQuery query(tax::G_Global->DB().Connection());
  query.Open("select L_FIRSTUSE from B_INFO");
  ASSERT_FALSE(query.Eof());
  EXPECT_FALSE(query.Fields(0).AsBoolean());

  window_->grab().save("tax_main_window.png");

  // "  工具栏(&T)" hides the tool bar and the items that go with it
  window_->Action("mniToolBar")->trigger();
  EXPECT_FALSE(window_->tlbButtonBar->isVisible());
  EXPECT_FALSE(window_->Action("mniTextLabels")->isVisible());
  window_->Action("mniStatusBar")->trigger();
  EXPECT_FALSE(window_->statusBar()->isVisible());
}

TEST_F(MainWindow, GuideOnlyForATaxpayerNotReadyAndOnlyOnce) {
  for (bool ready : {true, false}) {
    SCOPED_TRACE(ready);
    boxes_.clear();
    tax::G_Global->FTaxpayerReady = ready;
    window_->tmrGuide.start();
    window_->GuideTick();
    window_->GuideTick();  // a late tick after the stop
    EXPECT_FALSE(window_->tmrGuide.isActive());
    EXPECT_EQ(boxes_.size(), ready ? 0u : 1u);
  }
}

TEST_F(MainWindow, ClosingAsksUnlessTheOtherProgramAsks) {
  Show();
  answers_ = {tax::IDNO};
  window_->Action("actExit")->trigger();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(boxes_, std::vector<std::string>{"您确定要退出本系统吗？"});

  answers_ = {tax::IDYES};
  EXPECT_TRUE(window_->close());
  EXPECT_FALSE(window_->isVisible());

  boxes_.clear();
  Show();
  folium::SendMessage(window_->Handle(), folium::WM_CLOSE_MAIN, 0, 0);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindow, AnUnhandledExceptionIsShownThenTheExitQuestion) {
  Show();
  std::string seen;
  bool result = true;
  EXPECT_FALSE(tax::DeliverGuarded([]() -> bool { throw std::runtime_error("磁盘已满"); }, result,
                                   [&](const std::string& message) { seen = message; }));
  EXPECT_FALSE(result);
  EXPECT_EQ(seen, "磁盘已满");
  EXPECT_TRUE(tax::DeliverGuarded([] { return true; }, result, {}));
  EXPECT_TRUE(result);

  answers_ = {tax::IDOK, tax::IDNO};
  window_->ShowUnhandledException(seen);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"磁盘已满", "您确定要退出本系统吗？"}));
  EXPECT_TRUE(window_->isVisible());
  window_->ShowUnhandledException(seen);
  EXPECT_FALSE(window_->isVisible());
}

// A rebuild or a switch sets the reloading flag, under which the login takes
// a user without the password; afterwards it is clear again.
TEST_F(MainWindow, ReloadsLeaveNoPasswordlessLoginBehind) {
  Show();
  tax::TUser* user = tax::G_CurUser;
  tax::T_Global* old = tax::G_Global;
  ASSERT_TRUE(folium::PostMessage(window_->Handle(), folium::WM_RELOAD_GLOBAL, 0, 0));
  QApplication::processEvents();
  EXPECT_NE(tax::G_Global, old);
  EXPECT_EQ(tax::G_Global->FUser, user);
  EXPECT_FALSE(tax::G_Reloading);

  choose_.clear();  // the switch cancelled in the login
  window_->Action("actChangePyr")->trigger();
  EXPECT_FALSE(tax::G_Reloading);
  choose_ = kSecond;
  window_->Action("actChangePyr")->trigger();
  EXPECT_EQ(tax::G_Global->FTaxpayerDir, kSecond);
  EXPECT_FALSE(tax::G_Reloading);
  EXPECT_TRUE(errors_.empty()) << errors_.front();

  tax::TUser stranger;
  EXPECT_FALSE(stranger.Login("admin", "wrong password"));
  EXPECT_TRUE(tax::IsDebugFor({"tax", "DEBUG"}, tax::G_Global->FUser));
  EXPECT_FALSE(tax::IsDebugFor({"tax", "DEBUG"}, &stranger));  // not logged in: no developer functions
  EXPECT_FALSE(tax::IsDebugFor({"tax"}, tax::G_Global->FUser));
}

TEST_F(MainWindow, ActionsSayWhatTheyCannotDoYet) {
  Show();
  boxes_.clear();
  struct Case {
    const char* action;
    const char* box;
  } cases[] = {
      {"actRepSend", "没有可申报的表！"},
      {"actSXP", "没有可申报的四小票报表！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    boxes_.clear();
    window_->Action(c.action)->trigger();
    EXPECT_EQ(boxes_, std::vector<std::string>{c.box});
  }
  window_->Action("actHelp")->trigger();
  EXPECT_EQ(help_.back(), "14");
}

TEST_F(MainWindow, EntriesOpenTheirWindows) {
  Show();
  boxes_.clear();
  const std::pair<const char*, const char*> cases[] = {
      {"actBackupFile", "TF_SysForm"},       {"actDataRestore", "TF_SysForm"}, {"actNetOption", "TF_NetOption"},
      {"mniViewEncrypted", "TF_ShowFloppy"}, {"mniLocalUpdate", "TF_ShowFloppy"}, {"mniSaveEncrypted", "TF_ReportDev"},
      {"actUser", "TF_UserManager"},         {"actPyrxx", "TF_SWDJ"},          {"mniReCfgReport", "TF_ReCfgReport"},
      {"actReportList", "TF_ReportList"},    {"mniReportList", "TF_ReportList"},  // the item runs its action
  };
  for (const auto& [action, window] : cases) {
    window_->Action(action)->setEnabled(true);
    EXPECT_EQ(OpenedWindow(action), window) << action;
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindow, ActivationOpensTheTaxPageReadyToSave) {
  Show();
  std::string page;
  bool saveEnabled = false;
  QTimer::singleShot(0, [&] {
    if (auto* w = dynamic_cast<tax::TF_SWDJ*>(QApplication::activeModalWidget())) {
      page = w->pgcMain->currentWidget()->objectName().toStdString();
      saveEnabled = w->btnSave->isEnabled();
      answers_ = {tax::IDNO};  // leave without saving
      w->close();
    }
  });
  EXPECT_FALSE(window_->ActivateTaxpayerInfo());
  EXPECT_EQ(page, "tsSZ");
  EXPECT_TRUE(saveEnabled);
}

TEST_F(MainWindow, FileDeclarationOpensTheWizardOnTheAuditedReports) {
  ASSERT_TRUE(tax::G_PoolManager->CreateReports("201305", 1, nullptr, {"ZZSXGM"}));
  auto* vat = static_cast<tax::TRI_Nsbb*>(tax::G_PoolManager->FindGroupPool("201305", 1)->FindReport("ZZSXGM", 1));
  vat->SaveData(false);
  vat->SetState(tax::kStateAudited);
  Show();
  boxes_.clear();
  int periods = -1;
  QTimer::singleShot(0, [&] {
    if (auto* w = dynamic_cast<tax::TF_Send*>(QApplication::activeModalWidget())) {
      periods = w->tvwReport->topLevelItemCount();
      w->reject();
    }
  });
  window_->Action("actRepSend")->trigger();
  EXPECT_EQ(periods, 1) << "the wizard did not come up";
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindow, SwitchingOnlineDeclarationSavesAndUpdatesTheMenus) {
  Show();
  boxes_.clear();
  const std::string opened = OpenedWindow("actSetNetUse");
  EXPECT_TRUE(tax::G_Global->GetNetOption()->FNetDeclare);
  EXPECT_EQ(platform::fromQ(window_->Action("mniSetNetUse")->text()), "关闭网上申报(&N)");
  EXPECT_TRUE(window_->Action("actNetDeclare")->isVisible());
  EXPECT_FALSE(window_->Action("actNetDeclare")->isEnabled());  // no password yet
  // switched on, the network options come next
  EXPECT_EQ(opened, "TF_NetOption");
  EXPECT_TRUE(boxes_.empty());

  tax::TNetOption stored(&tax::G_Global->DB(), tax::G_Global);
  ASSERT_TRUE(stored.LoadFromDB());
  EXPECT_TRUE(stored.FNetDeclare);
}

TEST(MainWindowBackground, ChosenByItsIniFile) {
  levyra_test::TempDir dir;
  const std::string programDir = platform::FromNativePath(dir.path()) + "\\";
  std::filesystem::create_directories(dir.path() / "image");
  struct Case {
    const char* name;
    const char* ini;  // null: no file
    std::string file;
  } cases[] = {
      {"no ini file", nullptr, ""},
      {"default in capitals", "[background]\nDefault=TRUE\npath=/pictures/sea.jpg\n",
       programDir + "image\\background.jpg"},
      {"a picture of the user's", "[background]\nDefault=false\npath=/pictures/sea.jpg\n", "/pictures/sea.jpg"},
      {"nothing chosen", "[background]\nDefault=False\npath=\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.path() / "image" / "background.ini");
    if (c.ini) std::ofstream(dir.path() / "image" / "background.ini") << c.ini;
    EXPECT_EQ(tax::BackgroundPictureFile(programDir), c.file);
  }
}

}  // namespace

namespace {

TEST_F(MainWindow, InstalledWindowsOpenFromTheirEntries) {
  Show();
  boxes_.clear();
  QWidget* owner = nullptr;
  tax::MainWindowOpeners()["ActZzsFpmxWjsb"] = [&owner](QWidget* w) { owner = w; };
  QAction* entry = window_->Action("ActZzsFpmxWjsb");
  entry->setEnabled(true);
  entry->trigger();
  tax::MainWindowOpeners().clear();
  EXPECT_EQ(owner, window_.get());
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
