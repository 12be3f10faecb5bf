// A new user's road through the program with the user's own hands: keys and
// clicks into the real windows, from the first login on a fresh data root to
// the declaration package, then a restart. What the user typed is checked
// where it lands: the report's table file, the package's taxML. Each step's
// window is saved as a PNG in the build's tests folder.

#include <QPointer>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RoadFixture.h"
#include "rtl/SysUtils.h"

namespace levyra_test {
namespace {

TEST_F(Road, FirstDeclarationByHand) {
  bool ended = false;
  RunTax(
      [&](TUserHands& me) {
        tax::TF_FormGraph* main = LogInNewTaxpayer(me);
        ASSERT_TRUE(main);
        // The first start opens the help on its first page.
        EXPECT_TRUE(me.WaitForWindow<QTextBrowser>());
        Shot(me, main, "2_main");
        FillTaxpayerInfo(me, main);
        ASSERT_FALSE(HasFatalFailure());
        tax::TF_ReportList* list = MakePeriod(me, main, "2026", "9");  // a quarter's end: the schedule is quarterly
        ASSERT_TRUE(list);
        FillExpenseSchedule(me, list);
        FillVatReturn(me, list);
        ClickButton(me, list, "退出");
        DeclareToFolder(me, main, tmp_.path() / "declared");
        Quit(me, main);
      },
      &ended);
  EXPECT_TRUE(ended) << "the program ends after 退出";

  // What the user typed is in the table file and in the package.
  const fs::path taxpayer = tmp_.path() / "TaxReport" / kTaxpayer / "state";
  EXPECT_EQ(TableFields(taxpayer / "Task.ZUBO" / "data" / "main" / "ZZSXGM.dbf", "202609--", "C5,C11"),
            "12000.00 360.00\n");
  // The schedule's typed rows, their subtotals and total in the table file.
  EXPECT_EQ(TableFields(taxpayer / "Task.ZUBO" / "data" / "main" / "QJFYMXB.dbf", "202609--", "ISHJ,A4,C4,D4"),
            "1  150.00 380.00\n"
            "0 0101 100.00 300.00\n"
            "0 01 100.00 300.00\n"
            "0 0204 50.00 80.00\n"
            "0 02 50.00 80.00\n");
  const fs::path zip = tmp_.path() / "declared" / (std::string("VURN202609_") + kTaxpayer + ".zip");
  ASSERT_TRUE(fs::exists(zip));
  const std::string taxml = FromPackage(zip, "taxML_ZZSXGM_");
  EXPECT_EQ(Element(taxml, "nsrsbh"), kTaxpayer);
  EXPECT_EQ(Element(taxml, "nsrmc"), "北京示例商贸有限公司");
  EXPECT_EQ(rtl::StrToFloatDef(Element(taxml, "yzzzsbhsxse"), 0), 12000);
  EXPECT_EQ(rtl::StrToFloatDef(Element(taxml, "bqynse"), 0), 360);
  const std::string schedule = FromPackage(zip, "taxML_QJFYMXB_");
  EXPECT_EQ(Element(schedule, "nsrsbh"), kTaxpayer);
  using Texts = std::vector<std::string>;
  EXPECT_EQ(Elements(schedule, "xmdm"), (Texts{"01", "0101", "02", "0204"}));
  EXPECT_EQ(Elements(schedule, "bqje"), (Texts{"100", "100", "50", "50"}));
  EXPECT_EQ(Elements(schedule, "bnljje"), (Texts{"300", "300", "80", "80"}));

  // The next day: the program started again finds the return as it was left.
  ended = false;
  RunTax(
      [&](TUserHands& me) {
        auto* login = me.WaitForModal<tax::TF_Login>();
        ASSERT_TRUE(login) << Windows(me);
        me.Click(login->cbbPyr);
        me.Key(Qt::Key_A, Qt::ControlModifier);
        me.Type("11010100");  // the box completes the id from its list
        Shot(me, login, "13_login_again");
        const QPointer<QWidget> loginShown = me.Guard(login);
        me.Key(Qt::Key_Return);  // one Return logs in
        EXPECT_NE(me.AnswerBox().find("密码"), std::string::npos) << Windows(me);
        EXPECT_TRUE(me.WaitClosed(loginShown));
        auto* main = me.WaitForWindow<tax::TF_FormGraph>();
        ASSERT_TRUE(main) << Windows(me);
        ASSERT_TRUE(me.ChooseMenu(main, "纳税申报", "报表录入及审核")) << Windows(me);
        auto* list = me.WaitForModal<tax::TF_ReportList>();
        ASSERT_TRUE(list) << Windows(me);
        auto* vat = OpenFromList(me, list, "增值税纳税申报表（小规模纳税人适用）");
        ASSERT_TRUE(vat) << Windows(me);
        folium::TReportView* sheet = ShownReport(me, vat);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(Shown(me, sheet, "C5"), "12,000.00");
        EXPECT_EQ(Shown(me, sheet, "C11"), "360.00");
        EXPECT_EQ(Shown(me, sheet, "B2"), kTaxpayer);
        EXPECT_EQ(Shown(me, sheet, "C17"), "150.00");  // the schedule's total, read back
        Shot(me, vat, "14_vat_return_again");
        ClickButton(me, vat, "关闭");
        ClickButton(me, list, "退出");
        ClickButton(me, main, "退出");
        me.AnswerBox(QMessageBox::Yes);
      },
      &ended);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace levyra_test
