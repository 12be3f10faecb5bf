/*
 * Asks for a login before a taxpayer is deleted and accepts only when it is the user named by
 * kAdminId. The name field starts with that id and the password field has the focus. OK runs
 * btnOKClick, which checks the pair against the database given here and either accepts or leaves
 * the dialog open with a message.
 */
#include "pyr/U_AdminLogin.h"

#include "platform/codec/qtext.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_User.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pyr {

using platform::fromQ;
using platform::toQ;

namespace {

// The one user who may delete taxpayers.
constexpr const char* kAdminId = "admin";

}  // namespace

TF_AdminLogin::TF_AdminLogin(tax::TDBBase& db, QWidget* parent) : QDialog(parent), FDB(&db) {
  setObjectName(QStringLiteral("F_AdminLogin"));
  setWindowTitle(toQ("管理员登录"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  Label1 = new QLabel(toQ("用户名："), this);
  edtname = new QLineEdit(toQ(kAdminId), this);
  edtname->setObjectName(QStringLiteral("edtname"));
  Label2 = new QLabel(toQ("密  码："), this);
  edtpass = new QLineEdit(this);
  edtpass->setObjectName(QStringLiteral("edtpass"));
  edtpass->setEchoMode(QLineEdit::Password);
  btnOK = new QPushButton(toQ("确定"), this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(toQ("取消"), this);

  auto* grid = new QGridLayout;
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(edtname, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(edtpass, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(toQ("删除纳税人需要系统管理员登录。"), this));
  layout->addLayout(grid);
  layout->addLayout(buttons);
  edtpass->setFocus();

  // OK goes through btnOKClick rather than straight to accept, so a wrong login leaves the dialog
  // open.
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TF_AdminLogin::btnOKClick() {
  const std::string name = fromQ(edtname->text());
  // ShowBox, when a test sets it, replaces the real box.
  const auto box = [this](std::string_view text) {
    if (ShowBox) ShowBox(this, text, 4);
    else tax::ShowMessageBox(this, text, 4);
  };
  if (!tax::CheckLogin(*FDB, name, fromQ(edtpass->text()))) {
    box("用户名或密码错误！");
    edtpass->setFocus();
    return;
  }
  // Checked only after the login succeeded, so another user's correct password gets its own
  // message, and the focus moves to the name rather than the password.
  if (name != kAdminId) {
    box("只有系统管理员才能删除纳税人！");
    edtname->setFocus();
    return;
  }
  accept();
}

}  // namespace pyr
