#pragma once
// The user list: the rows of B_USER with their login id, name and
// description; adds, changes and deletes users. The administrator and the
// logged-in user are neither changed nor deleted here. Message 1029 from the
// user dialog fills the list again and goes on to the main window.

#include "folium/base/wintypes.h"
#include "tax/ui/U_ViewMenu.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QLabel;
class QStatusBar;
class QToolBar;
class QTreeWidget;

namespace folium {
class TUtilWindow;
}

namespace tax {

class TF_UserChange;

class TF_UserManager : public QDialog {
 public:
  explicit TF_UserManager(QWidget* parent = nullptr);
  ~TF_UserManager() override;

  // Shows a box (kinds of ShowMessageBox) and opens help; tests answer them.
  std::function<int(QWidget* owner, std::string_view text, int kind)> ShowBox;
  std::function<void(std::string_view topic)> ShowHelp;
  // Shows the user dialog modally; tests drive it themselves.
  std::function<void(TF_UserChange& dialog)> ShowChange;

  // What showing the window does; false when the list could not be read.
  bool FormShow();
  bool FillList();
  void lvwUsersSelectItem();
  void actAddExecute();
  void actModifyExecute();
  void actDeleteExecute();
  folium::HWND Handle() const;

  QToolBar* tlbButtonBar = nullptr;
  QTreeWidget* lvwUsers = nullptr;
  QStatusBar* stbMain = nullptr;
  QLabel* stbPanel = nullptr;
  QAction* actAdd = nullptr;
  QAction* actModify = nullptr;
  QAction* actDelete = nullptr;
  TToolBarView View;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int Box(std::string_view text, int kind) { return ShowBox(this, text, kind); }
  // The selected row's login id; empty when none is selected.
  std::string SelectedLoginId() const;
  void OpenChange(TF_UserChange& dialog);

  std::unique_ptr<folium::TUtilWindow> FMessages;
  bool FShown = false;
};

}  // namespace tax
