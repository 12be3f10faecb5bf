// The connection manager form and the account dialog, offscreen: the tree
// built from the list, the menu's state, the commands (with the dialogs and
// questions answered by the test), and the file written when it closes.

#include "folium/facade/uFrmConnectionMgr2.h"

#include "folium/facade/uServerConnection.h"
#include "platform/codec/qtext.h"
#include "platform/fs/path.h"

#include "support/Files.h"
#include "support/TempDir.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace folium {
namespace {

using platform::fromQ;
using platform::toQ;

// Gives the first column's caption of a tree node as a std::string, so captions compare with plain
// literals.
std::string Text(QTreeWidgetItem* node) { return fromQ(node->text(0)); }

class ConnectionForm : public ::testing::Test {
 protected:
  // Two accounts share an address that differs only in case ("h/a" and "H/A"), so they should fall
  // under one address node. a2 is made active. OnMessage and OnAsk record every text in messages,
  // and OnAsk answers yes so deletions go ahead without a dialog. Fill runs after the handlers are
  // set.
  void SetUp() override {
    a1 = mgr.Add(std::make_unique<TServerConnection>("", "h/a", "u1", "p1"));
    a2 = mgr.Add(std::make_unique<TServerConnection>("", "H/A", "u2", "p2"));
    b1 = mgr.Add(std::make_unique<TServerConnection>("", "h/b", "u3", "p3"));
    mgr.SetActive(a2);
    form.OnMessage = [this](const std::string& m) { messages.push_back(m); };
    form.OnAsk = [this](const std::string& q) {
      messages.push_back(q);
      return true;
    };
    form.Fill();
  }
  QTreeWidgetItem* Address(int i) { return form.Tree()->topLevelItem(i); }
  // Sets both the current item and the selection, so the node counts as chosen whichever of the
  // two the form reads.
  void Pick(QTreeWidgetItem* node) {
    form.Tree()->setCurrentItem(node);
    node->setSelected(true);
  }
  // The next dialog is answered by filling the connection.
  void Answer(const char* url, const char* user, const char* pw, bool ok = true) {
    // Each call is recorded as "caption/mode" in edits. A null argument leaves that field as the
    // form passed it, and ok becomes the dialog's result.
    form.OnEdit = [=, this](const std::string& caption, TServerConnection& c, int32_t mode) {
      edits.push_back(caption + "/" + std::to_string(mode));
      if (url) c.Url = url;
      if (user) c.UserId = user;
      if (pw) c.Password = pw;
      return ok;
    };
  }

  levyra_test::TempDir dir;
  TServerConnectionMgr mgr;
  TServerConnection *a1, *a2, *b1;
  // Members initialise in declaration order, so dir and mgr exist before the form. Its file lies
  // in the temporary directory, and closing writes there.
  TFrmConnectionMgr form{mgr, platform::FromNativePath(dir.path() / kServerConnectFile)};
  std::vector<std::string> messages, edits;
};

TEST_F(ConnectionForm, TheTreeGroupsAccountsByAddressAndMarksTheActiveOne) {
  ASSERT_EQ(form.Tree()->topLevelItemCount(), 2);
  EXPECT_EQ(Text(Address(0)), "h/a");
  ASSERT_EQ(Address(0)->childCount(), 2) << "addresses compare ignoring case";
  EXPECT_EQ(Text(Address(0)->child(0)), "u1@********");
  // Role UserRole+1 holds 2 on the active account a2; after a1 is activated it drops to 1.
  EXPECT_EQ(Address(0)->child(1)->data(0, Qt::UserRole + 1).toInt(), 2);
  EXPECT_EQ(Address(0)->child(1)->background(0).color(), QColor(Qt::green));
  // The picture is saved beside the test binary for people to look at; nothing checks it.
  form.grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("connection_manager.png")));

  // A null node means nothing is selected. The activate caption toggles: "激活" on an inactive
  // account, "断开" on the active one (child(1) is a2).
  struct {
    QTreeWidgetItem* node;
    bool activateVisible;
    const char* activate;
    bool accountOnly, addressOnly, del;
  } cases[] = {
      {nullptr, false, "激活", false, false, false},
      {Address(0), false, "激活", false, true, true},
      {Address(0)->child(0), true, "激活", true, false, true},
      {Address(0)->child(1), true, "断开", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.activate);
    // Clearing first keeps the previous case's selection from leaking into this one.
    form.Tree()->clearSelection();
    if (c.node) Pick(c.node);
    form.UpdateMenu();
    EXPECT_EQ(form.ActivateAction()->isVisible(), c.activateVisible);
    if (c.activateVisible) {
      EXPECT_EQ(fromQ(form.ActivateAction()->text()), c.activate);
    }
    EXPECT_EQ(form.TestAction()->isEnabled(), c.accountOnly);
    EXPECT_EQ(form.EditAccountAction()->isEnabled(), c.accountOnly);
    EXPECT_EQ(form.EditConnectionAction()->isEnabled(), c.addressOnly);
    EXPECT_EQ(form.NewAccountAction()->isEnabled(), c.addressOnly);
    EXPECT_TRUE(form.NewConnectionAction()->isEnabled());
    EXPECT_EQ(form.DeleteAction()->isEnabled(), c.del);
  }
}

TEST_F(ConnectionForm, CommandsChangeTheListAndClosingWritesIt) {
  Pick(Address(0)->child(0));
  // The first call moves the active mark from a2 to a1. The second, on the now active a1, leaves
  // none active. The third makes a1 active again, which the check after the deletion relies on.
  form.ActivateSelected();
  EXPECT_TRUE(mgr.IsActive(a1));
  EXPECT_TRUE(mgr.ActiveChanged());
  EXPECT_EQ(Address(0)->child(1)->data(0, Qt::UserRole + 1).toInt(), 1) << "the previous one is deactivated";
  form.ActivateSelected();
  EXPECT_FALSE(mgr.HasActive());
  form.ActivateSelected();

  // Deleting another account keeps the active one.
  Pick(Address(1)->child(0));
  // OnAsk said yes, so b1 goes. The question, with the password masked, is the last recorded
  // message.
  form.DeleteSelected();
  EXPECT_EQ(mgr.IndexOf(b1), -1);
  EXPECT_TRUE(mgr.IsActive(a1));
  EXPECT_EQ(messages.back(), "你确认删除该帐户:u3@********吗?");

  // Renaming an address to one that exists changes nothing.
  Answer("H/B", nullptr, nullptr);
  Pick(Address(0));
  form.EditConnectionNode();
  EXPECT_EQ(messages.back(), "连接:H/B已经存在！");
  EXPECT_EQ(a1->Url, "h/a");
  // A renamed address takes its accounts along.
  Answer("h/c", nullptr, nullptr);
  // Address(0) is still picked. This edit is mode 2, while a new connection is mode 1 and a new
  // account mode 3.
  form.EditConnectionNode();
  EXPECT_EQ(edits.back(), "修改连接/2");
  EXPECT_EQ(Text(Address(0)), "h/c");
  EXPECT_EQ(a1->Url, "h/c");
  EXPECT_EQ(a2->Url, "h/c");

  // A new address without a user is only a node.
  Answer("lonely/y", "", "");
  // Count stays 2 (a1 and a2 after b1's deletion), yet a third top-level node appears.
  form.NewConnection();
  EXPECT_EQ(edits.back(), "新建连接/1");
  EXPECT_EQ(mgr.Count(), 2);
  EXPECT_EQ(form.Tree()->topLevelItemCount(), 3);
  Answer("new/x", "u9", "p9");
  form.NewConnection();
  EXPECT_EQ(mgr.Count(), 3);

  Answer(nullptr, "u5", "p5");
  // Address(1) is still the "h/b" node even though its only account was deleted, so the new
  // account takes that address.
  Pick(Address(1));
  form.NewAccount();
  EXPECT_EQ(edits.back(), "新建帐户/3");
  ASSERT_EQ(mgr.Count(), 4);
  EXPECT_EQ(mgr.Get(3)->Url, "h/b");
  EXPECT_EQ(Text(form.Tree()->currentItem()), "u5@********");

  // Accepting writes the list to the file given to the constructor. Reading it back shows four
  // accounts, with "new/x" third and a1 first and still active.
  form.done(QDialog::Accepted);
  TServerConnectionMgr back;
  back.LoadFromFile(platform::FromNativePath(dir.path() / kServerConnectFile));
  ASSERT_EQ(back.Count(), 4);
  EXPECT_EQ(back.Get(2)->Url, "new/x");
  EXPECT_TRUE(back.IsActive(back.Get(0)));
}

// In emEditAccount mode the address field is hidden. A mismatched confirmation shows one message
// and puts the stored password back in the field, leaving c alone. Matching entries accept the
// dialog and copy the user and password into c; Url is untouched.
TEST(EditConnectDialog, ChecksItsEditsAndCopiesThemOnConfirmation) {
  TServerConnection c("", "h/a", "u1", "old");
  TFrmEditConnect dialog("修改帐户", c, TFrmEditConnect::emEditAccount);
  std::vector<std::string> messages;
  dialog.OnMessage = [&](const std::string& m) { messages.push_back(m); };
  EXPECT_FALSE(dialog.UrlEdit()->isVisibleTo(&dialog));
  EXPECT_TRUE(dialog.UserEdit()->isVisibleTo(&dialog));
  dialog.PasswordEdit()->setText(toQ("new"));
  dialog.ConfirmEdit()->setText(toQ("other"));
  dialog.Confirm();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "两次输入密码不相同！请重新输入密码");
  EXPECT_EQ(fromQ(dialog.PasswordEdit()->text()), "old") << "the stored password is put back";
  EXPECT_EQ(c.Password, "old");
  dialog.UserEdit()->setText(toQ("u2"));
  dialog.PasswordEdit()->setText(toQ("new"));
  dialog.ConfirmEdit()->setText(toQ("new"));
  dialog.Confirm();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(c.UserId, "u2");
  EXPECT_EQ(c.Password, "new");
  EXPECT_EQ(c.Url, "h/a");
}

}  // namespace
}  // namespace folium
