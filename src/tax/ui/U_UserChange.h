#pragma once
// The user dialog: adds a user to B_USER of the system database or changes
// one, with the rights granted to it, and clears a user's password. After a
// save the window to notify gets message 1029.

#include "folium/base/wintypes.h"

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace tax {

// The rights by their place in the list of all rights.
const std::vector<std::string>& RightNames();
// Position n+1 is "1" for each granted right n, "0" before it; nothing
// after the highest granted right.
std::string RightsString(const std::vector<int>& granted);
// The rights a stored string grants, in list order.
std::vector<int> RightsFromString(std::string_view rights);
// Grants the selected rights not yet granted; review needs the reports
// right, which comes first when it is missing.
void GrantRights(std::vector<int>& granted, const std::vector<int>& selected);
// Removes the selected rights; without the reports right review goes too.
void RevokeRights(std::vector<int>& granted, const std::vector<int>& selected);

class TF_UserChange : public QDialog {
 public:
  explicit TF_UserChange(QWidget* parent = nullptr);

  // Shows a box (kinds of ShowMessageBox); tests answer it themselves.
  std::function<int(QWidget* owner, std::string_view text, int kind)> ShowBox;

  int Mode = 1;  // 1 add, 2 change
  std::string LoginId;
  std::string UserName;
  std::string Description;
  int RowNo = 0;                    // N_XH of the row being changed
  folium::HWND NotifyWindow = 0;    // gets 1029 after a save

  // What showing the window does.
  void FormShow();
  void btbtSaveClick();
  void btbtClearClick();
  // False when the user wants to stay with unsaved changes.
  bool FormCloseQuery();

  void GrantAll();
  void GrantSelected();
  void RevokeSelected();
  void RevokeAll();
  const std::vector<int>& Granted() const { return FGranted; }

  QLineEdit* edtLoginID = nullptr;
  QLineEdit* edtUserXM = nullptr;
  QLineEdit* edtDesc = nullptr;
  QListWidget* lbxSrc = nullptr;
  QListWidget* lbxDest = nullptr;
  QPushButton* btnAddAll = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnRemove = nullptr;
  QPushButton* btnRemoveAll = nullptr;
  QPushButton* btbtClear = nullptr;
  QPushButton* btbtSave = nullptr;
  QPushButton* btbtClose = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  int Box(std::string_view text, int kind) { return ShowBox(this, text, kind); }
  void ShowGranted();
  void Changed();
  bool Refuse(std::string_view text, QLineEdit* focus);
  void SaveRow(const std::string& loginId, const std::string& name, const std::string& description);

  std::vector<int> FGranted;
  bool FLoading = false;
  bool FShown = false;
};

}  // namespace tax
