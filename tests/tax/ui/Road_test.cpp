// A new user's whole road through the real windows, offscreen: the taxpayer
// opened at login, its registration form, a period's reports, the VAT return
// filled, calculated, audited and saved, a declaration into a folder and one
// online over https with a client certificate, the result queried and shown,
// and the program started again on the same data root. Each step's window is
// saved as a PNG in the build folder for a person to look at.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QMessageBox>

#include "StartedTax.h"
#include "peers/declare_server.h"
#include "peers/test_ca.h"
#include "support/BoxCloser.h"
#include "tax/core/U_Login.h"
#include "platform/codec/qtext.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_TaxPeriod.h"
#include "tax/declare/U_DeclareResultObj.h"
#include "tax/declare/U_NetDeclare.h"
#include "tax/declare/U_NetPack.h"
#include "tax/declare/U_TaxMLExport.h"
#include "tax/declare/U_TaxResultInfoObject.h"
#include "tax/ui/U_DeclareResult.h"
#include "tax/ui/U_ReportList.h"
#include "tax/ui/U_SWDJ.h"
#include "tax/ui/U_Send.h"
#include "tax/ui/U_TaxEditForm.h"

namespace {

namespace fs = std::filesystem;

void Shot(QWidget& w, const char* name) {
  QApplication::processEvents();
  w.grab().save(QString::fromStdString((platform::ProgramFolder() / (std::string("road_") + name + ".png")).string()));
}

std::string ZipListing(const fs::path& zip) {
  QProcess p;
  p.start("unzip", {"-Z1", QString::fromStdString(zip.native())});
  p.waitForFinished(30000);
  return p.readAllStandardOutput().toStdString();
}

class Road : public levyra_test::StartedTax {
 protected:
  Road()
      : ca_(tmp_.path()),
        caFile_("LEVYRA_CA_FILE", ca_.CaFile().string()),
        config_("LEVYRA_CONFIG", (tmp_.path() / "config").string()),
        server_(tax::GetDeclareKey(), ca_.Issue("server", {"127.0.0.1"}), ca_.CaFile()) {
    // the tax authority's client certificate, as the program's certificate folder holds it
    const fs::path certs = tmp_.path() / "config" / "certs";
    fs::create_directories(certs);
    const levyra_peers::TServerCert client = ca_.IssueClient("Tarnholm tax client");
    fs::copy_file(client.CertFile, certs / "tarnholm.pem");
    fs::copy_file(client.KeyFile, certs / "tarnholm.key");
  }
  void SetUp() override {
    StartedTax::SetUp();
    if (HasFatalFailure()) return;
    Online();
  }
  void TearDown() override {
    tax::SetExportClock({});
    tax::SetOnlineDeclare(false);
    tax::NetCallImports() = {};
    StartedTax::TearDown();
  }
  // What a started program needs for online declaration on the loopback server.
  void Online() {
    tax::InstallNetDeclare();
    tax::InstallTaxResultSync();
    server_.AddTaxpayer(tax::G_Global->FTaxpayerId, "pw");
    tax::TNetOption* option = tax::G_Global->GetNetOption();
    ASSERT_TRUE(option);
    option->FNetDeclare = true;
    option->FServer = server_.Address();
    option->FPassword = "pw";
  }
  tax::TRI_Nsbb* Vat() {
    tax::TRIPool* pool = tax::G_PoolManager->FindGroupPool(kPeriod, 1);
    return pool ? static_cast<tax::TRI_Nsbb*>(pool->FindReport("ZZSXGM", 1)) : nullptr;
  }
  std::string Cell(tax::TReportInfo& report, const char* cell) {
    std::string value;
    report.GetCellValue(cell, -1, value);
    return value;
  }
  std::string AllBoxes() const {
    std::string all;
    for (const std::string& b : boxes_) all += b + "\n";
    for (const std::string& e : errors_) all += e + "\n";
    for (const std::string& b : realBoxes_.texts_) all += b + "\n";
    return all;
  }

  static constexpr const char* kPeriod = "201306";
  levyra_peers::TTestCa ca_;
  levyra_test::EnvGuard caFile_;
  levyra_test::EnvGuard config_;
  levyra_peers::TDeclareServer server_;
  // the windows without a box hook of their own ask through real boxes
  levyra_test::BoxCloser realBoxes_{QMessageBox::Yes};
};

TEST_F(Road, FromLoginToADeclaredReportAndBackAfterARestart) {
  // Logged in as the administrator on the sample taxpayer.
  EXPECT_EQ(logins_, 1);
  const std::string id = tax::G_Global->FTaxpayerId;  // as the registration form says
  ASSERT_FALSE(id.empty());
  tax::G_Global->SetCellReader([](const folium::TFoliumInfo& key, const std::string& cell) {
    static const std::map<std::string, std::string> reg = {{"B3", "110"}, {"D8", "05"}, {"B8", "1010"}, {"B13", "1234"}};
    const auto it = reg.find(cell);
    return key.Name == "SWDJB" && it != reg.end() ? std::vector<std::string>{it->second} : std::vector<std::string>{};
  });

  // The registration form is chosen in the taxpayer information window.
  {
    tax::TF_SWDJ info;
    info.ShowBox = Boxes();
    info.show();
    Shot(info, "1_taxpayer_info");
    ASSERT_GT(info.chklstSWDJ->count(), 0);
    EXPECT_EQ(info.chklstSWDJ->item(0)->checkState(), Qt::Checked);
    info.close();
  }

  // The period's reports, made in the report list.
  tax::G_Global->NsbbSettings()->FindById("ZZSXGM")->FEnabled = true;
  tax::TF_ReportList list;
  list.ShowBox = Boxes();
  list.ShowWarning = [](const std::string&, const std::string&, bool) { return tax::IDYES; };
  list.ChoosePeriod = [](std::string& period, int32_t& kinds) {
    period = kPeriod;
    kinds = tax::kPeriodMonthly;
    return true;
  };
  list.AskOffline = [] { return true; };
  list.resize(900, 600);
  list.show();
  list.Action("actCreateReport")->trigger();
  ASSERT_TRUE(tax::G_PoolManager->PeriodExists(kPeriod)) << AllBoxes();
  ASSERT_TRUE(Vat());
  Shot(list, "2_report_list");

  // The VAT return opened from the list in the real editor: filled,
  // calculated, audited and saved.
  const auto realEditor = tax::EditReportHook();
  std::string editorTrouble;
  tax::EditReportHook() = [&](QWidget* owner, tax::TRI_Nsbb& report) {
    tax::TF_TaxEdit editor(owner);
    editor.ShowBox = [&](QWidget*, std::string_view text, int kind) {
      boxes_.emplace_back(text);
      return kind == 2 || kind == 3 ? tax::IDYES : tax::IDOK;
    };
    if (!editor.OpenReport(report)) {
      editorTrouble = "not opened";
      return;
    }
    editor.FormShow();
    editor.resize(1000, 700);
    editor.show();
    if (!report.SetCellValue("C5", "12000", -1)) editorTrouble = "C5 not set";
    editor.actSave->setEnabled(true);
    editor.actSave->trigger();
    if (editor.actAuditing->isEnabled()) editor.actAuditing->trigger();
    Shot(editor, "3_report_editor");
    editor.actExit->trigger();
  };
  list.lvwReport->clearSelection();
  list.lvwReport->topLevelItem(0)->setSelected(true);
  list.Action("actEdit")->trigger();
  tax::EditReportHook() = realEditor;
  ASSERT_EQ(editorTrouble, "") << AllBoxes();
  EXPECT_EQ(Cell(*Vat(), "C5"), "12000.00");
  EXPECT_EQ(Cell(*Vat(), "C11"), "360.00");  // the tax, calculated at 3%
  ASSERT_EQ(Vat()->FState, tax::kStateAudited) << AllBoxes();
  Shot(list, "4_report_list_audited");

  // Declared into a folder: the package holds the taxML document.
  tax::SetExportClock([] { return rtl::EncodeDate(2013, 7, 10) + rtl::EncodeTime(9, 8, 7, 0); });
  const fs::path target = tmp_.path() / "target";
  fs::create_directories(target);
  {
    tax::TF_Send send;
    send.SetDeclareMode(0);
    send.SetDeclareKind(0);
    send.FillTree();
    send.show();
    ASSERT_EQ(send.tvwReport->topLevelItemCount(), 1);
    if (!send.IsTicked(send.tvwReport->topLevelItem(0))) send.ToggleNode(send.tvwReport->topLevelItem(0));
    send.btnNext->click();
    if (send.Page() == 2) send.btnNext->click();
    ASSERT_EQ(send.Page(), 3) << AllBoxes();
    send.rbtCustomFormat->setChecked(true);
    send.SetSelectedDir(platform::FromNativePath(target));
    send.btnNext->click();
    Shot(send, "5_declare_to_folder");
    ASSERT_EQ(send.Page(), 4) << AllBoxes();
    send.btnNext->click();
  }
  const fs::path zip = target / ("VURN" + std::string(kPeriod) + "_" + id + ".zip");
  ASSERT_TRUE(fs::exists(zip));
  EXPECT_NE(ZipListing(zip).find(".xml"), std::string::npos) << ZipListing(zip);

  // The folder declaration marked the return declared; the wizard offers
  // audited reports only, so it is audited again for the online road.
  EXPECT_EQ(Vat()->FState, tax::kStateDeclared);
  Vat()->SetState(tax::kStateAudited);

  // Declared online: the period was created offline, so it is marked as
  // made online the way an online creation would.
  ASSERT_EQ(tax::G_DBBase->ExecParams("update B_SB_REPORT set N_OnlineCreate=1 where C_SSQX=?",
                                      {std::string(kPeriod)}), 1);
  server_.SetResponder([](const levyra_peers::TDeclareRequest& r) {
    if (r.Type == 202) return std::string("<R><I><id>ZZSXGM</id><Code>0</Code><Message>可以申报</Message></I></R>");
    if (r.Type == 103) return std::string("QID:Q" + r.Param("DECLAREID") + ";ZZS:ACK:");
    if (r.Type == 104) return std::string("ZZS:ACK:12.5:1000:0.01");
    return std::string();
  });
  {
    tax::TF_Send send;
    ASSERT_TRUE(send.SetDeclareMode(1));
    send.FillTree();
    send.show();
    ASSERT_EQ(send.tvwReport->topLevelItemCount(), 1) << AllBoxes();
    send.btnNext->click();
    if (send.Page() == 2) send.btnNext->click();
    ASSERT_EQ(send.Page(), 3) << AllBoxes();
    send.btnNext->click();
    Shot(send, "6_declare_online");
    ASSERT_EQ(send.Page(), 4) << AllBoxes();
    send.btnNext->click();
  }
  bool sent = false;
  for (const levyra_peers::TDeclareRequest& r : server_.Requests())
    if (r.Type == 103) {
      sent = true;
      EXPECT_TRUE(r.SignOk);
      EXPECT_NE(r.ClientSubject.find("Tarnholm tax client"), std::string::npos) << r.ClientSubject;
    }
  ASSERT_TRUE(sent) << AllBoxes();

  // The result queried and shown in the result window.
  {
    tax::TF_DeclareResult result;
    result.Frame->ShowBox = Boxes();
    result.show();
    QApplication::processEvents();
    ASSERT_GE(result.Frame->GetCount(), 1) << AllBoxes();
    result.Frame->SelectRow(0);
    if (result.Frame->ItemAt(0)->GetStatus() == tax::kDeclareWaiting) result.Frame->btnQueryClick();
    EXPECT_EQ(result.Frame->ItemAt(0)->GetStatus(), tax::kDeclareDone) << AllBoxes();
    Shot(result, "7_declare_result");
    result.close();
  }
  const int32_t declaredState = Vat()->FState;
  EXPECT_EQ(declaredState, tax::kStateDeclared);

  // The program started again on the same data root finds it all.
  // This time the login is the real dialog, answered with its own button:
  // the administrator, the taxpayer in use.
  tax::FreeGlobal();
  tax::FreeCurUser();
  tax::StartupHooks().Login = {};
  std::string loginSeen;
  QTimer::singleShot(50, [&] {
    auto* login = dynamic_cast<tax::TF_Login*>(QApplication::activeModalWidget());
    if (!login) return;
    loginSeen = platform::fromQ(login->cbbPyr->currentText());
    Shot(*login, "8_login_again");
    login->btbtMain->click();
  });
  ASSERT_TRUE(tax::StartGlobal()) << AllBoxes();
  EXPECT_NE(loginSeen.find(kFirst), std::string::npos) << loginSeen;
  EXPECT_EQ(tax::G_Global->FTaxpayerId, id);
  ASSERT_TRUE(tax::G_PoolManager->PeriodExists(kPeriod));
  ASSERT_TRUE(Vat());
  EXPECT_EQ(Vat()->FState, declaredState);
  EXPECT_EQ(Cell(*Vat(), "C5"), "12000.00");
  EXPECT_EQ(Cell(*Vat(), "C11"), "360.00");
  EXPECT_TRUE(fs::exists(zip));
  {
    tax::TF_DeclareResult result;
    result.Frame->ShowBox = Boxes();
    result.show();
    QApplication::processEvents();
    ASSERT_GE(result.Frame->GetCount(), 1);
    EXPECT_EQ(result.Frame->ItemAt(0)->GetStatus(), tax::kDeclareDone);
    Shot(result, "9_result_after_restart");
  }
}

}  // namespace
