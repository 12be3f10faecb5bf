/*
 * Drives the taxpayer dialog, the administrator login dialog and the wait message through their
 * real widgets. Each dialog's ShowBox hook is replaced by a lambda that records the message text
 * and answers tax::IDOK, so refusals can be checked without a modal box waiting for a click. The
 * fixture builds the main window before every test, and the taxpayer dialog takes its list of
 * taxpayers from that window. The login test first adds a user other than the administrator to the
 * stored system database, then opens the database again for the dialogs.
 */
#include "pyr/U_AdminLogin.h"
#include "pyr/U_Main.h"
#include "pyr/U_Pyrmc.h"

#include "platform/codec/qtext.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_User.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "PyrRoot.h"

using platform::fromQ;
using platform::toQ;

namespace {

class PyrDialogs : public levyra_test::PyrRoot {
 protected:
  // Runs after the base setup so the program and data directories exist; the main window has to be
  // built before any dialog, which looks it up when constructed.
  void SetUp() override {
    PyrRoot::SetUp();
    main_ = std::make_unique<pyr::TF_Main>(ProgramDir(), DataRoot());
  }
  std::unique_ptr<pyr::TF_Main> main_;
};

TEST_F(PyrDialogs, TheTaxpayerDialogChecksWhatWasTyped) {
  const struct {
    const char* rule;
    const char* original;  // "" when adding
    const char* id;        // as typed
    const char* name;
    const char* box;       // "" when the dialog closes with OK
    const char* focus;     // the box focused on a refusal
  } cases[] = {
      {"no id", "", "", "甲", "请填写纳税人识别号！", "edtPyrsbh"},
      {"an id of blanks", "", "   ", "甲", "请填写纳税人识别号！", "edtPyrsbh"},
      {"a name of blanks", "", "110101000000009", "  ", "请填写纳税人名称！", "edtPyrmc"},
      {"the id rule", "", "12345", "甲", nullptr, "edtPyrsbh"},
      {"blanks belong to no id", "", " 110101000000009", "甲", nullptr, "edtPyrsbh"},
      {"another taxpayer's id when adding", "", kFirst, "甲", "该纳税人识别号已存在，请重新填写！", "edtPyrsbh"},
      {"another taxpayer's id when changing", kInUse, kFirst, "甲", "该纳税人识别号已存在，请重新填写！",
       "edtPyrsbh"},
      {"the same id when changing", kFirst, kFirst, "甲公司改", "", ""},
      {"a new id", "", "110101000000009", "甲", "", ""},
      {"lower case typed", "", "11010100000000a", "甲", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    pyr::TF_Pyrmc dialog;
    EXPECT_EQ(dialog.Pyrs, &main_->Manager());  // ids are checked against the main window's list
    std::vector<std::string> boxes;
    // Every refusal must name the dialog as its owner and use kind 4; the texts are compared only
    // after OK has been clicked.
    dialog.ShowBox = [&](QWidget* owner, std::string_view text, int kind) {
      EXPECT_EQ(owner, &dialog);
      EXPECT_EQ(kind, 4);
      boxes.emplace_back(text);
      return tax::IDOK;
    };
    // When changing a taxpayer, SetId puts the original id in the box, so the box is cleared next
    // and the case's id typed key by key, which also goes through the dialog's upper-casing.
    if (*c.original) dialog.SetId(c.original);
    dialog.show();
    dialog.edtPyrsbh->clear();
    QTest::keyClicks(dialog.edtPyrsbh, QString::fromLatin1(c.id));
    dialog.SetName(c.name);
    dialog.btnOK->click();
    QApplication::processEvents();
    const bool accepted = dialog.result() == QDialog::Accepted;
    // Only an empty box text means acceptance; nullptr stands for the id rule's own message, which
    // TaxpayerIdError builds from the typed id.
    EXPECT_EQ(accepted, c.box && !*c.box);
    if (c.box && !*c.box) {
      // gtest evaluates the streamed message only when the check fails, so front() is reached only
      // when a box was recorded.
      EXPECT_TRUE(boxes.empty()) << boxes.front();
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.box ? std::string(c.box) : tax::TaxpayerIdError(c.id));
    ASSERT_TRUE(dialog.focusWidget());
    EXPECT_EQ(dialog.focusWidget()->objectName().toStdString(), c.focus);
  }
}

TEST_F(PyrDialogs, LettersOfTheIdAreTypedUpperCase) {
  pyr::TF_Pyrmc dialog;
  dialog.show();
  QTest::keyClicks(dialog.edtPyrsbh, QStringLiteral("11010100000000ab"));
  // Letters arrive upper case: "ab" typed at the end becomes "AB".
  EXPECT_EQ(dialog.GetId(), "11010100000000AB");
  dialog.edtPyrsbh->setCursorPosition(2);
  QTest::keyClicks(dialog.edtPyrsbh, QStringLiteral("x"));
  EXPECT_EQ(dialog.GetId(), "11X010100000000AB");
  EXPECT_EQ(dialog.edtPyrsbh->cursorPosition(), 3);  // typing goes on where it was
  dialog.grab().save("pyr_taxpayer_dialog.png");
}

TEST_F(PyrDialogs, OnlyTheAdministratorsLoginDeletes) {
  {
    tax::TDBBase db;
    ASSERT_TRUE(db.Open(levyra_test::Stored(root_ / "system"), false));
    db.ExecParams("insert into B_USER (C_DLBS, C_XM, C_MM, C_QX) values (:a, :b, :c, :d)",
                  {std::string("clerk"), std::string("会计"), tax::HashPassword("abc"), std::string("111")});
  }
  const struct {
    const char* name;
    const char* password;
    const char* box;  // "" when accepted
  } cases[] = {
      {"admin", "", ""},  // the template's administrator has the empty password
      {"admin", "x", "用户名或密码错误！"},
      {"Admin", "", "用户名或密码错误！"},  // the login id is compared exactly
      {"clerk", "abc", "只有系统管理员才能删除纳税人！"},
      {"clerk", "abd", "用户名或密码错误！"},
      {"nobody", "", "用户名或密码错误！"},
  };
  tax::TDBBase db;
  ASSERT_TRUE(db.Open(levyra_test::Stored(root_ / "system"), false));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    pyr::TF_AdminLogin dialog(db);
    std::vector<std::string> boxes;
    dialog.ShowBox = [&](QWidget*, std::string_view text, int) {
      boxes.emplace_back(text);
      return tax::IDOK;
    };
    // Only the accepted administrator case saves a picture of the dialog.
    if (!*c.box) dialog.grab().save("pyr_admin_login.png");
    dialog.edtname->setText(toQ(c.name));
    dialog.edtpass->setText(toQ(c.password));
    dialog.btnOK->click();
    // A refusal keeps the dialog from being accepted and shows exactly one message; "clerk" with
    // the right password gets the administrator-only message rather than the login error.
    EXPECT_EQ(dialog.result() == QDialog::Accepted, !*c.box);
    if (*c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], c.box);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
  // asking changed no one's login: the administrator is not made the default user
  tax::TDBQuery q(db.Connection());
  q.Open("select count(*) from B_USER where L_DEFAULTUSER = 1 and C_DLBS = 'clerk'");
  EXPECT_EQ(q.Fields(0).AsInteger(), 0);
}

TEST(PyrWait, ShowsTheFirstMessageUntilHidden) {
  // A second Show while the window is up keeps the first text, and after Hide the message reads
  // empty.
  pyr::ShowPyrWait("正在创建纳税人的文件");
  pyr::ShowPyrWait("正在删除纳税人的文件和数据");  // taken only by a new window
  EXPECT_EQ(pyr::PyrWaitMessage(), "正在创建纳税人的文件");
  pyr::HidePyrWait();
  EXPECT_EQ(pyr::PyrWaitMessage(), "");
  pyr::HidePyrWait();  // twice is harmless
  pyr::ShowPyrWait("正在删除纳税人的文件和数据");
  EXPECT_EQ(pyr::PyrWaitMessage(), "正在删除纳税人的文件和数据");
  pyr::HidePyrWait();
}

}  // namespace
