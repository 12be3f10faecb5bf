#pragma once
// The windows over the account list: the account dialog TFrmEditConnect
// (address, user, password and its confirmation, in four modes) and the
// connection manager TFrmConnectionMgr ("连接管理": a tree of addresses with
// their accounts and a pop-up menu). Every command of the manager is a
// method, so the form is driven without its menu; the dialogs and questions
// it opens go through replaceable functions.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;
class QMenu;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace folium {

class TServerConnection;
class TServerConnectionMgr;

class TFrmEditConnect : public QDialog {
 public:
  // 1 everything, 2 the address only, 3 and 4 user and passwords only.
  enum : int32_t { emNewConnection = 1, emEditConnection = 2, emNewAccount = 3, emEditAccount = 4 };

  TFrmEditConnect(const std::string& caption, TServerConnection& connection, int32_t mode, QWidget* parent = nullptr);

  QLineEdit* UrlEdit() const { return FUrl; }
  QLineEdit* UserEdit() const { return FUser; }
  QLineEdit* PasswordEdit() const { return FPassword; }
  QLineEdit* ConfirmEdit() const { return FConfirm; }
  // "确定": the checks, then the edits into the connection and the dialog
  // closed; a failed check shows its message and restores the passwords.
  void Confirm();

  // Shows a check's message; an information box by default.
  std::function<void(const std::string&)> OnMessage;

 private:
  TServerConnection& FConnection;
  QWidget *FTop, *FMiddle;
  QLineEdit *FUrl, *FUser, *FPassword, *FConfirm;
};

// Shows the dialog modally; true when confirmed with "确定".
bool EditConnection(const std::string& caption, TServerConnection& connection, int32_t mode);

class TFrmConnectionMgr : public QDialog {
 public:
  // fileName: where closing the form writes the list.
  TFrmConnectionMgr(TServerConnectionMgr& connections, std::string fileName, QWidget* parent = nullptr);

  QTreeWidget* Tree() const { return FTree; }
  // Rebuilds the tree from the list.
  void Fill();
  TServerConnection* ConnectionOf(QTreeWidgetItem* node) const;
  QTreeWidgetItem* AddressNode(const std::string& url) const;

  // The pop-up menu's state for the selected node.
  void UpdateMenu();
  QAction* ActivateAction() const { return FActivate; }
  QAction* TestAction() const { return FTest; }
  QAction* EditAccountAction() const { return FEditAccount; }
  QAction* EditConnectionAction() const { return FEditConnection; }
  QAction* NewAccountAction() const { return FNewAccount; }
  QAction* NewConnectionAction() const { return FNewConnection; }
  QAction* DeleteAction() const { return FDelete; }

  // The commands on the selected node.
  void ActivateSelected();
  void TestSelected();
  void NewConnection();
  void EditConnectionNode();
  void NewAccount();
  void EditAccount();
  void DeleteSelected();

  // Replaceable for tests: the account dialog, a yes/no question, a message.
  std::function<bool(const std::string& caption, TServerConnection&, int32_t mode)> OnEdit;
  std::function<bool(const std::string&)> OnAsk;
  std::function<void(const std::string&)> OnMessage;

  void done(int result) override;

 private:
  QTreeWidgetItem* AddAccountNode(QTreeWidgetItem* address, TServerConnection* connection);
  void RefreshAccountNode(QTreeWidgetItem* node);
  void Select(QTreeWidgetItem* node);

  TServerConnectionMgr& FConnections;
  std::string FFileName;
  QTreeWidget* FTree;
  QMenu* FMenu;
  QAction *FActivate, *FTest, *FEditAccount, *FEditConnection, *FNewAccount, *FNewConnection, *FDelete;
};

// The manager form over the process-wide list, shown modally.
void ShowConnectionManager();

}  // namespace folium
