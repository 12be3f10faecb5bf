/*
 * Tests the user-rights helpers and the user manager and user change windows, on a started tax
 * environment. Users are inserted directly into B_USER and read back column by column. Boxes are
 * answered from answers_ and logged in boxes_. The manager opens the change dialog through its
 * ShowChange hook, which the tests replace so they can drive the dialog and check it.
 */
#include "tax/ui/U_UserManager.h"

#include "folium/base/uUtilWindow.h"
#include "platform/codec/qtext.h"
#include "platform/fs/folders.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_PubFunc.h"
#include "tax/ui/U_UserChange.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "StartedTax.h"

namespace {

using tax::TF_UserChange;
using tax::TF_UserManager;

// Rights are indexes 0 to 2. Granting 2 first grants 1, and revoking 1 also takes 2. A right
// already held is not added twice, and the order of granting is kept. The stored string has a '1'
// or '0' per index up to the highest held, and is empty for none.
TEST(UserRights, StringsAndMovesKeepReviewWithReports) {
  struct Case {
    const char* name;
    std::vector<int> granted;
    std::vector<int> grant;
    std::vector<int> revoke;
    std::vector<int> after;
    const char* stored;
  } cases[] = {
      {"nothing", {}, {}, {}, {}, ""},
      {"review alone brings reports first", {}, {2}, {}, {1, 2}, "011"},
      {"users only", {}, {0}, {}, {0}, "1"},
      {"granted twice counts once", {1}, {1, 0}, {}, {1, 0}, "11"},
      {"reports removed takes review", {0, 1, 2}, {}, {1}, {0}, "1"},
      {"reports alone removed", {1}, {}, {1}, {}, ""},
      {"review removed leaves reports", {1, 2}, {}, {2}, {1}, "01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> granted = c.granted;
    tax::GrantRights(granted, c.grant);
    tax::RevokeRights(granted, c.revoke);
    EXPECT_EQ(granted, c.after);
    EXPECT_EQ(tax::RightsString(granted), c.stored);
  }
  EXPECT_EQ(tax::RightsFromString("101"), (std::vector<int>{0, 2}));
  // Characters past the third right are ignored, so "0001" gives no rights.
  EXPECT_EQ(tax::RightsFromString("0001"), std::vector<int>{});  // no fourth right
}

class UserWindows : public levyra_test::StartedTax {
 protected:
  void SetUp() override {
    StartedTax::SetUp();
    if (HasFatalFailure()) return;
    // "011" gives bob rights 1 and 2.
    AddUser("bob", "鲍勃", "011");
  }
  static void AddUser(const std::string& id, const std::string& name, const std::string& rights) {
    // Parameters bind in order to :a, :b and :c. The password and the description start empty.
    tax::G_Global->SysDB().ExecParams("insert into B_USER (C_DLBS, C_XM, C_MM, C_QX, C_MS) values (:a, :b, '', :c, '')",
                                      {id, name, rights});
  }
  static std::string Column(const std::string& column, const std::string& id) {
    tax::TDBQuery q(tax::G_Global->SysDB().Connection());
    q.Open("select " + column + " from B_USER where C_DLBS = :id", {id});
    return q.Eof() ? "<none>" : q.Fields(0).AsString();
  }
  std::unique_ptr<TF_UserManager> Manager() {
    auto w = std::make_unique<TF_UserManager>();
    w->ShowBox = Boxes();
    // Events are processed after showing, before any test reads the list widgets.
    w->show();
    QApplication::processEvents();
    return w;
  }
  static void Select(TF_UserManager& w, const std::string& id) {
    // Column 0 of the list holds the login id.
    for (int i = 0; i < w.lvwUsers->topLevelItemCount(); ++i)
      if (platform::fromQ(w.lvwUsers->topLevelItem(i)->text(0)) == id) w.lvwUsers->setCurrentItem(w.lvwUsers->topLevelItem(i));
  }
  static void Type(QLineEdit* edit, const std::string& text) { edit->setText(platform::toQ(text)); }
};

TEST_F(UserWindows, ListsUsersAndKeepsTheAdministratorAndOneselfUnchanged) {
  AddUser("carl", "卡尔", "");
  // bob logs in: he may change carl, not himself nor the administrator
  ASSERT_TRUE(tax::G_Global->FUser->Login("bob", ""));
  auto w = Manager();
  // The list holds the administrator, bob and carl, with bob in the second row.
  ASSERT_EQ(w->lvwUsers->topLevelItemCount(), 3);
  EXPECT_EQ(platform::fromQ(w->lvwUsers->topLevelItem(1)->text(1)), "鲍勃");
  EXPECT_EQ(platform::fromQ(w->stbPanel->text()), "共3个用户");
  w->grab().save(QString::fromStdString((platform::ProgramFolder() / "usermanager.png").string()));
  const std::pair<const char*, bool> cases[] = {{"admin", false}, {"bob", false}, {"carl", true}};
  for (const auto& [id, changeable] : cases) {
    Select(*w, id);
    // Logged in as bob, Modify and Delete are enabled only for carl.
    EXPECT_EQ(w->actModify->isEnabled(), changeable) << id;
    EXPECT_EQ(w->actDelete->isEnabled(), changeable) << id;
  }

  // The delete confirmation answered with Cancel keeps carl. OK removes him and updates the status
  // text.
  answers_ = {tax::IDCANCEL};
  w->actDelete->trigger();
  EXPECT_EQ(Column("C_XM", "carl"), "卡尔");
  answers_ = {tax::IDOK};
  w->actDelete->trigger();
  EXPECT_EQ(boxes_.back(), "您确定要删除该用户吗？");
  EXPECT_EQ(Column("C_XM", "carl"), "<none>");
  EXPECT_EQ(platform::fromQ(w->stbPanel->text()), "共2个用户");
}

TEST_F(UserWindows, AddingChecksTheTextsStoresRightsAndRefreshesTheList) {
  auto w = Manager();
  int mainWindowNotes = 0;
  folium::TUtilWindow main;
  // This counts the refresh notes that the manager sends to the window set as G_MainForm.
  main.SetOnMessage([&](folium::TMessage& msg) { mainWindowNotes += msg.Msg == folium::WM_REFRESH_USERS; });
  tax::G_MainForm = main.Handle();

  w->ShowChange = [&](TF_UserChange& d) {
    d.show();
    QApplication::processEvents();
    EXPECT_EQ(platform::fromQ(d.windowTitle()), "增加用户");
    EXPECT_FALSE(d.btbtClear->isVisible());
    EXPECT_FALSE(d.btbtSave->isEnabled());
    struct Case {
      const char* id;
      const char* name;
      const char* desc;
      const char* box;
    } refused[] = {
        {"  ", "丹", "", "用户的登录标识不能为空！"},
        {"dan", " ", "", "用户名不能为空！"},
        {"d'an", "丹", "", "用户的登录标识中不能有半角引号或者冒号！"},
        {"dan", "丹:", "", "用户名中不能有半角引号或者冒号！"},
        {"dan", "丹", "say \"hi\"", "用户描述中不能有半角引号或者冒号！"},
        {"dan", "鲍勃", "", "已经有相同的登录标识或者用户姓名存在！"},  // bob's name
    };
    for (const Case& c : refused) {
      Type(d.edtLoginID, c.id);
      Type(d.edtUserXM, c.name);
      Type(d.edtDesc, c.desc);
      d.btbtSaveClick();
      EXPECT_EQ(boxes_.back(), c.box);
    }
    EXPECT_EQ(Column("C_XM", "dan"), "<none>");

    // The id stays "dan" from the last refused case. The name is trimmed, as the stored "丹" shows.
    Type(d.edtUserXM, " 丹 ");
    Type(d.edtDesc, "出纳");
    // Granting review alone also grants reports, listed first, so "011" is stored.
    d.lbxSrc->item(2)->setSelected(true);  // review only
    d.GrantSelected();
    ASSERT_EQ(d.lbxDest->count(), 2);
    EXPECT_EQ(platform::fromQ(d.lbxDest->item(0)->text()), "报表权限");
    d.btbtSaveClick();
    EXPECT_EQ(boxes_.back(), "保存成功！");
    // After a save the dialog is in mode 2. Its id is locked and the clear button is shown.
    EXPECT_EQ(d.Mode, 2);
    EXPECT_TRUE(d.btbtClear->isVisible());
    EXPECT_FALSE(d.edtLoginID->isEnabled());
    // saved: closing asks nothing
    const size_t shown = boxes_.size();
    d.close();
    EXPECT_EQ(boxes_.size(), shown);
  };
  w->actAdd->trigger();
  EXPECT_EQ(Column("C_XM", "dan"), "丹");
  EXPECT_EQ(Column("C_QX", "dan"), "011");
  EXPECT_EQ(Column("C_MM", "dan"), "");
  EXPECT_EQ(Column("C_MS", "dan"), "出纳");
  // Admin, bob and dan.
  EXPECT_EQ(w->lvwUsers->topLevelItemCount(), 3);  // filled again on 1029
  EXPECT_EQ(mainWindowNotes, 1);
}

TEST_F(UserWindows, ChangingReadsRightsRenamesTheLoggedInUserAndClearsThePassword) {
  AddUser("carl", "卡尔", "1");
  // carl starts with right 0 and a password, to show that the change clears both.
  tax::TUser().SetUserPassword("carl", "secret");
  auto w = Manager();
  Select(*w, "carl");
  w->ShowChange = [&](TF_UserChange& d) {
    d.show();
    QApplication::processEvents();
    EXPECT_EQ(platform::fromQ(d.windowTitle()), "修改用户");
    EXPECT_EQ(platform::fromQ(d.edtUserXM->text()), "卡尔");
    ASSERT_EQ(d.lbxDest->count(), 1);
    EXPECT_EQ(platform::fromQ(d.lbxDest->item(0)->text()), "用户管理权限");
    EXPECT_FALSE(d.btbtSave->isEnabled());

    // an edit not saved: No stays, Yes leaves
    Type(d.edtUserXM, "卡尔二");
    // Closing with unsaved edits asks first, and No keeps the dialog open.
    answers_ = {tax::IDNO};
    d.close();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(boxes_.back(), "尚未保存，确实要退出吗？");

    // A name held by another user is refused.
    Type(d.edtUserXM, "鲍勃");  // another user's name
    d.btbtSaveClick();
    EXPECT_EQ(boxes_.back(), "已经有相同的登录标识或者用户姓名存在！");
    Type(d.edtUserXM, "卡尔二");
    // Revoking everything stores an empty rights string. The save also leaves only an empty
    // password valid.
    d.RevokeAll();
    d.btbtSaveClick();
    EXPECT_EQ(boxes_.back(), "保存成功！");

    // The clear button finishes the change with its own box.
    d.btbtClearClick();
    EXPECT_EQ(boxes_.back(), "修改完毕");
  };
  w->actModify->trigger();
  EXPECT_EQ(Column("C_XM", "carl"), "卡尔二");
  EXPECT_EQ(Column("C_QX", "carl"), "");
  EXPECT_TRUE(tax::VerifyPassword("", Column("C_MM", "carl")));
  EXPECT_FALSE(tax::VerifyPassword("secret", Column("C_MM", "carl")));

  // the logged-in user's new name reaches the user in memory
  ASSERT_TRUE(tax::G_Global->FUser->Login("carl", ""));
  TF_UserChange d;
  d.ShowBox = Boxes();
  d.Mode = 2;
  d.LoginId = "carl";
  d.UserName = "卡尔二";
  d.RowNo = std::stoi(Column("N_XH", "carl"));
  d.show();
  QApplication::processEvents();
  Type(d.edtUserXM, "卡尔三");
  d.btbtSaveClick();
  EXPECT_EQ(tax::G_Global->FUser->GetName(), "卡尔三");
}

}  // namespace
