#pragma once
// The administrator's login asked before a taxpayer and all its data are
// deleted: the user name and password are checked against the system
// database's users, and only the administrator passes.

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tax {
class TDBBase;
}

namespace pyr {

class TF_AdminLogin : public QDialog {
 public:
  TF_AdminLogin(tax::TDBBase& db, QWidget* parent = nullptr);

  // Accepts the dialog when the administrator's password is right; a
  // refusal keeps it open.
  void btnOKClick();

  // Shows a box (kinds of ShowMessageBox); tests answer it themselves.
  std::function<int(QWidget* owner, std::string_view text, int kind)> ShowBox;

  QLabel* Label1 = nullptr;
  QLineEdit* edtname = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* edtpass = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  tax::TDBBase* FDB;
};

}  // namespace pyr
