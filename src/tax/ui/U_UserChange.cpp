/*
 * Dialog that adds a row to B_USER or changes one, with rights moved between the list of all
 * rights and the granted list. Rights are indexes into RightNames; RightsString stores them in
 * C_QX as '0'/'1' text and RightsFromString reads them back. FormShow runs once, on first show,
 * and in change mode loads the fields and stored rights; edits enable Save except while FLoading
 * is set. btbtSaveClick validates the trimmed text and SaveRow inserts or updates. After an insert
 * the dialog switches to change mode, so later saves update the same row. Closing while Save is
 * enabled asks first.
 */
#include "tax/ui/U_UserChange.h"

#include "folium/base/winmsg.h"
#include "platform/codec/qtext.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_User.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace tax {

namespace {

// Linear search; the lists hold at most three rights.
bool Has(const std::vector<int>& list, int right) { return std::find(list.begin(), list.end(), right) != list.end(); }

// Trims spaces only, not tabs. "  ab " gives "ab"; an all-space text gives "".
std::string Trimmed(const std::string& text) {
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

// Quotes and the colon would break the rows the system writes as text; GBK
// trail bytes never take these values, so a byte search is exact.
bool HasQuoteOrColon(const std::string& text) { return text.find_first_of("'\":") != std::string::npos; }

// Maps each selected row to the right shown at that row; rows past the end of shown are skipped.
// For lbxDest, shown is FGranted, which ShowGranted lists in the same order.
std::vector<int> SelectedRights(const QListWidget* list, const std::vector<int>& shown) {
  std::vector<int> rights;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected() && i < static_cast<int>(shown.size())) rights.push_back(shown[i]);
  return rights;
}

}  // namespace

const std::vector<std::string>& RightNames() {
  static const std::vector<std::string> names = {"用户管理权限", "报表权限", "报表审查权限"};
  return names;
}

// Examples: {0,2} gives "101", {1} gives "01", {} gives "". Negative rights are skipped and
// duplicates change nothing.
std::string RightsString(const std::vector<int>& granted) {
  std::string rights;
  for (int right : granted) {
    if (right < 0) continue;
    if (rights.size() <= static_cast<size_t>(right)) rights.resize(right + 1, '0');
    rights[right] = '1';
  }
  return rights;
}

// Characters past the number of names are ignored. "101" gives {0,2}; "1" gives {0}.
std::vector<int> RightsFromString(std::string_view rights) {
  std::vector<int> granted;
  const int count = static_cast<int>(RightNames().size());
  for (int i = 0; i < count && i < static_cast<int>(rights.size()); ++i)
    if (rights[i] == '1') granted.push_back(i);
  return granted;
}

// Granted keeps push order, not list order: {} with {review} selected gives {reports, review}.
void GrantRights(std::vector<int>& granted, const std::vector<int>& selected) {
  for (int right : selected) {
    if (Has(granted, right)) continue;
    if (right == kRightReview && !Has(granted, kRightReports)) granted.push_back(kRightReports);
    granted.push_back(right);
  }
}

// {users, reports, review} with {reports} selected gives {users}.
void RevokeRights(std::vector<int>& granted, const std::vector<int>& selected) {
  std::vector<int> removed = selected;
  if (Has(removed, kRightReports)) removed.push_back(kRightReview);
  std::erase_if(granted, [&](int right) { return Has(removed, right); });
}

TF_UserChange::TF_UserChange(QWidget* parent) : QDialog(parent) {
  setObjectName("TF_UserChange");
  // The default shows a real box; tests replace ShowBox to answer themselves.
  ShowBox = [](QWidget* owner, std::string_view text, int kind) { return ShowMessageBox(owner, text, kind); };

  // Every edit calls Changed on each text change. Lengths are limited to 16, 32 and 255
  // characters.
  auto edit = [this](int maxLength) {
    auto* e = new QLineEdit(this);
    e->setMaxLength(maxLength);
    connect(e, &QLineEdit::textChanged, this, [this] { Changed(); });
    return e;
  };
  edtLoginID = edit(16);
  edtUserXM = edit(32);
  edtDesc = edit(255);
  auto* boxes = new QFormLayout;
  boxes->addRow(platform::toQ("登录标识*："), edtLoginID);
  boxes->addRow(platform::toQ("用户姓名*："), edtUserXM);
  boxes->addRow(platform::toQ("用户描述："), edtDesc);

  lbxSrc = new QListWidget(this);
  lbxDest = new QListWidget(this);
  for (QListWidget* list : {lbxSrc, lbxDest}) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // lbxSrc rows follow RightNames order, which GrantSelected pairs with its list of all rights.
  for (const std::string& name : RightNames()) lbxSrc->addItem(platform::toQ(name));
  auto button = [this](const char* caption, void (TF_UserChange::*slot)()) {
    auto* b = new QPushButton(platform::toQ(caption), this);
    // The slot is called through a member pointer so one helper serves every button.
    connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
    return b;
  };
  btnAddAll = button(">>", &TF_UserChange::GrantAll);
  btnAdd = button(">", &TF_UserChange::GrantSelected);
  btnRemove = button("<", &TF_UserChange::RevokeSelected);
  btnRemoveAll = button("<<", &TF_UserChange::RevokeAll);
  connect(lbxSrc, &QListWidget::itemDoubleClicked, this, [this] { GrantSelected(); });
  connect(lbxDest, &QListWidget::itemDoubleClicked, this, [this] { RevokeSelected(); });

  auto* rights = new QGridLayout;
  rights->addWidget(new QLabel(platform::toQ("所有权限"), this), 0, 0);
  rights->addWidget(new QLabel(platform::toQ("现有权限"), this), 0, 2);
  rights->addWidget(lbxSrc, 1, 0);
  auto* moves = new QVBoxLayout;
  for (QPushButton* b : {btnAddAll, btnAdd, btnRemove, btnRemoveAll}) moves->addWidget(b);
  rights->addLayout(moves, 1, 1);
  rights->addWidget(lbxDest, 1, 2);

  btbtClear = button("清空密码", &TF_UserChange::btbtClearClick);
  btbtSave = button("保存", &TF_UserChange::btbtSaveClick);
  btbtClose = new QPushButton(platform::toQ("关闭"), this);
  connect(btbtClose, &QPushButton::clicked, this, &QDialog::close);
  // Stops these buttons from becoming the dialog's default button, so Enter does not press one of
  // them.
  for (QPushButton* b : {btbtClear, btbtSave, btbtClose}) b->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btbtClear);
  buttons->addStretch();
  buttons->addWidget(btbtSave);
  buttons->addWidget(btbtClose);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(boxes);
  layout->addLayout(rights);
  layout->addLayout(buttons);
  // Save stays off until something changes.
  btbtSave->setEnabled(false);
}

void TF_UserChange::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FShown makes FormShow run only on the first show.
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TF_UserChange::FormShow() {
  // Setting the edits' text fires Changed; FLoading keeps that from enabling Save.
  FLoading = true;
  if (Mode == 1) {
    setWindowTitle(platform::toQ("增加用户"));
  } else {
    setWindowTitle(platform::toQ("修改用户"));
    edtLoginID->setText(platform::toQ(LoginId));
    edtUserXM->setText(platform::toQ(UserName));
    edtDesc->setText(platform::toQ(Description));
    FGranted.clear();
    try {
      TDBBase& db = G_Global->SysDB();
      auto q = db.NewQuery();
      db.OpenSQLParams(*q, "select C_QX from B_USER where C_DLBS = :C_DLBS", {LoginId});
      if (!q->Eof()) FGranted = RightsFromString(q->Fields(0).AsString());
    } catch (const std::exception& e) {
      // On a read error the message is shown and the granted list stays empty.
      Box(e.what(), 1);
    }
  }
  ShowGranted();
  FLoading = false;
  // Set again here, after loading, so the dialog starts unchanged.
  btbtSave->setEnabled(false);
}

void TF_UserChange::ShowGranted() {
  lbxDest->clear();
  // at() throws for a right past RightNames; RightsFromString never yields one.
  for (int right : FGranted) lbxDest->addItem(platform::toQ(RightNames().at(right)));
}

void TF_UserChange::Changed() {
  if (!FLoading) btbtSave->setEnabled(true);
}

void TF_UserChange::GrantAll() {
  FGranted = {kRightUsers, kRightReports, kRightReview};
  ShowGranted();
  Changed();
}

void TF_UserChange::GrantSelected() {
  // Same order as the rows of lbxSrc.
  std::vector<int> all = {kRightUsers, kRightReports, kRightReview};
  GrantRights(FGranted, SelectedRights(lbxSrc, all));
  ShowGranted();
  Changed();
}

void TF_UserChange::RevokeSelected() {
  // Rows of lbxDest pair with FGranted because ShowGranted built them in that order.
  RevokeRights(FGranted, SelectedRights(lbxDest, FGranted));
  ShowGranted();
  Changed();
}

void TF_UserChange::RevokeAll() {
  FGranted.clear();
  ShowGranted();
  Changed();
}

// Returns false so the checks in btbtSaveClick can end with a single return statement.
bool TF_UserChange::Refuse(std::string_view text, QLineEdit* focus) {
  Box(text, 7);
  focus->setFocus();
  return false;
}

void TF_UserChange::btbtSaveClick() {
  const std::string loginId = Trimmed(platform::fromQ(edtLoginID->text()));
  const std::string name = Trimmed(platform::fromQ(edtUserXM->text()));
  const std::string description = Trimmed(platform::fromQ(edtDesc->text()));
  if (loginId.empty()) return (void)Refuse("用户的登录标识不能为空！", edtLoginID);
  if (name.empty()) return (void)Refuse("用户名不能为空！", edtUserXM);
  if (HasQuoteOrColon(loginId)) return (void)Refuse("用户的登录标识中不能有半角引号或者冒号！", edtLoginID);
  if (HasQuoteOrColon(name)) return (void)Refuse("用户名中不能有半角引号或者冒号！", edtUserXM);
  if (HasQuoteOrColon(description)) return (void)Refuse("用户描述中不能有半角引号或者冒号！", edtDesc);
  // Disabled before writing, so a second click cannot start another save.
  btbtSave->setEnabled(false);
  try {
    SaveRow(loginId, name, description);
  } catch (const std::exception& e) {
    // nothing was stored: the changes are still there to save
    btbtSave->setEnabled(true);
    Box(e.what(), 1);
  }
}

void TF_UserChange::SaveRow(const std::string& loginId, const std::string& name, const std::string& description) {
  TDBBase& db = G_Global->SysDB();
  auto q = db.NewQuery();
  const std::string rights = RightsString(FGranted);
  if (Mode == 1) {
    // Add mode refuses a clash on either the login id or the name.
    db.OpenSQLParams(*q, "select count(*) from B_USER where C_DLBS = :C_DLBS or C_XM=:C_XM", {loginId, name});
    if (q->Fields(0).AsInteger() >= 1) return (void)Box("已经有相同的登录标识或者用户姓名存在！", 7);
    // A new user starts with an empty password.
    db.ExecSQLParams(*q,
                     "insert into B_USER (C_DLBS, C_XM, C_MM, C_QX, C_MS)  values (:C_DLBS, :C_XM, '',:C_QX,:C_MS)",
                     {loginId, name, rights, description});
    db.OpenSQL(*q, "select max(N_XH) from B_USER");
    // The new row is taken to be the one with the highest N_XH; Mode 2 then makes the next save an
    // update of it.
    RowNo = q->Fields(0).AsInteger();
    Mode = 2;
    btbtClear->setVisible(true);
    edtLoginID->setEnabled(false);
  } else {
    // Change mode counts only rows with another login id and the same name.
    db.OpenSQLParams(*q, "select count(*) from B_USER where C_DLBS <> :C_DLBS and C_XM=:C_XM", {loginId, name});
    if (q->Fields(0).AsInteger() >= 1) return (void)Box("已经有相同的登录标识或者用户姓名存在！", 7);
    db.ExecSQLParams(*q,
                     "update B_USER set C_DLBS = :C_DLBS,C_XM= :C_XM, C_MS = :C_MS,C_QX = :C_QX where N_XH = :N_XH",
                     {loginId, name, description, rights, RowNo});
    TUser* current = G_Global->FUser ? G_Global->FUser : G_CurUser;
    // Keeps the logged-in user's name in step when that user is the one edited.
    if (current && current->GetLoginId() == loginId) current->SetName(name);
  }
  LoginId = loginId;
  UserName = name;
  Description = description;
  Box("保存成功！", 0);
  // Tells the owning window to refill its list.
  if (NotifyWindow) folium::SendMessage(NotifyWindow, folium::WM_REFRESH_USERS, 0, 0);
}

void TF_UserChange::btbtClearClick() {
  try {
    // Uses the field text untrimmed.
    TUser().SetUserPassword(platform::fromQ(edtLoginID->text()), "");
    Box("修改完毕", 0);
  } catch (const std::exception& e) {
    Box(e.what(), 1);
  }
}

bool TF_UserChange::FormCloseQuery() {
  // An enabled Save means unsaved changes.
  return !btbtSave->isEnabled() || Box("尚未保存，确实要退出吗？", 2) == IDYES;
}

void TF_UserChange::reject() {
  // Declining keeps the dialog open.
  if (FormCloseQuery()) QDialog::reject();
}

}  // namespace tax
