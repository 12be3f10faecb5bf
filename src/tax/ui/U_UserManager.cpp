/*
 * Lists B_USER rows and opens TF_UserChange to add or change one, or deletes one. Each item
 * carries its row number N_XH under kRowNoRole, and change and delete act on that number. A hidden
 * message window, FMessages, receives the change dialog's refresh message; it refills the list and
 * passes the message on to the main form. Modify and delete are enabled only for a selected user
 * other than admin and the logged-in one. ShowBox, ShowHelp and ShowChange default to real boxes,
 * help and a modal exec, and can be replaced.
 */
#include "tax/ui/U_UserManager.h"

#include "folium/base/uUtilWindow.h"
#include "platform/codec/qtext.h"
#include "rtl/SysUtils.h"
#include "tax/core/HHCtrlAPI.h"
#include "tax/core/U_About.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_User.h"
#include "tax/ui/U_UserChange.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tax {

namespace {

// Role under which each item keeps its row number.
constexpr int kRowNoRole = Qt::UserRole;

std::string LoggedInLoginId() {
  // Prefers G_Global's user and falls back to G_CurUser; the result is empty when neither is set.
  const TUser* user = G_Global && G_Global->FUser ? G_Global->FUser : G_CurUser;
  return user ? user->GetLoginId() : std::string();
}

}  // namespace

TF_UserManager::TF_UserManager(QWidget* parent) : QDialog(parent), FMessages(std::make_unique<folium::TUtilWindow>()) {
  setObjectName("TF_UserManager");
  setWindowTitle(platform::toQ("用户管理"));
  resize(420, 360);
  ShowBox = [](QWidget* owner, std::string_view text, int kind) { return ShowMessageBox(owner, text, kind); };
  ShowHelp = [](std::string_view topic) { ShowHelpTopic(topic); };
  ShowChange = [](TF_UserChange& dialog) { dialog.exec(); };
  FMessages->SetOnMessage([this](folium::TMessage& msg) {
    // Other messages are ignored.
    if (msg.Msg != folium::WM_REFRESH_USERS) return;
    FillList();
    if (G_MainForm) folium::SendMessage(G_MainForm, folium::WM_REFRESH_USERS, 0, 0);
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* menu = new QMenuBar(this);
  layout->setMenuBar(menu);

  auto action = [this](const char* caption, const char* hint) {
    auto* a = new QAction(platform::toQ(caption), this);
    a->setToolTip(platform::toQ(hint));
    return a;
  };
  actAdd = action("新增", "新增用户");
  actModify = action("修改", "修改用户信息");
  actDelete = action("删除", "删除用户");
  auto* actExit = action("退出", "退出用户列表");
  connect(actAdd, &QAction::triggered, this, [this] { actAddExecute(); });
  connect(actModify, &QAction::triggered, this, [this] { actModifyExecute(); });
  connect(actDelete, &QAction::triggered, this, [this] { actDeleteExecute(); });
  connect(actExit, &QAction::triggered, this, &QDialog::reject);

  tlbButtonBar = new QToolBar(this);
  tlbButtonBar->setObjectName("tlbButtonBar");
  for (QAction* a : {actAdd, actModify, actDelete}) tlbButtonBar->addAction(a);
  tlbButtonBar->addSeparator();
  tlbButtonBar->addAction(actExit);
  layout->addWidget(tlbButtonBar);

  lvwUsers = new QTreeWidget(this);
  lvwUsers->setObjectName("lvwUsers");
  lvwUsers->setColumnCount(3);
  lvwUsers->setHeaderLabels({platform::toQ("登录标识"), platform::toQ("用户姓名"), platform::toQ("描述")});
  lvwUsers->setColumnWidth(0, 80);
  lvwUsers->setColumnWidth(1, 100);
  lvwUsers->setColumnWidth(2, 160);
  lvwUsers->setRootIsDecorated(false);
  lvwUsers->setAllColumnsShowFocus(true);
  lvwUsers->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(lvwUsers, &QTreeWidget::itemSelectionChanged, this, [this] { lvwUsersSelectItem(); });
  connect(lvwUsers, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (actModify->isEnabled()) actModifyExecute();
  });
  layout->addWidget(lvwUsers, 1);

  stbMain = new QStatusBar(this);
  stbMain->setObjectName("stbMain");
  stbPanel = new QLabel(stbMain);
  stbPanel->setMinimumWidth(220);
  stbMain->addWidget(stbPanel);
  layout->addWidget(stbMain);

  QMenu* system = menu->addMenu(platform::toQ("系统(&S)"));
  connect(system->addAction(platform::toQ("退出(&X)")), &QAction::triggered, this, &QDialog::reject);
  QMenu* functions = menu->addMenu(platform::toQ("功能(&F)"));
  connect(functions->addAction(platform::toQ("新增(&A)")), &QAction::triggered, actAdd, &QAction::trigger);
  connect(functions->addAction(platform::toQ("修改(&M)")), &QAction::triggered, actModify, &QAction::trigger);
  connect(functions->addAction(platform::toQ("删除(&D)")), &QAction::triggered, actDelete, &QAction::trigger);
  View = AddToolBarViewMenu(menu->addMenu(platform::toQ("查看(&V)")), tlbButtonBar, stbMain, "状态栏(&S)",
                            QSize(31, 35), QSize(29, 26));
  QMenu* help = menu->addMenu(platform::toQ("帮助(&H)"));
  connect(help->addAction(platform::toQ("帮助(&H)")), &QAction::triggered, this, [this] { ShowHelp("76"); });
  connect(help->addAction(platform::toQ("关于(&A)")), &QAction::triggered, this, [] { ShowAbout(); });
}

TF_UserManager::~TF_UserManager() = default;

// The message window's handle; OpenChange passes it to the dialog so a save triggers a refill.
folium::HWND TF_UserManager::Handle() const { return FMessages->Handle(); }

void TF_UserManager::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FShown keeps the list from being filled again on later shows.
  if (FShown) return;
  FShown = true;
  // a list that cannot be read closes the window once it is up
  if (!FormShow()) QTimer::singleShot(0, this, &QDialog::reject);
}

bool TF_UserManager::FormShow() {
  // Off until FillList's selection check turns them on again.
  actModify->setEnabled(false);
  actDelete->setEnabled(false);
  return FillList();
}

bool TF_UserManager::FillList() {
  // On a read exception the rows read so far stay in the list and false is returned.
  lvwUsers->clear();
  bool ok = true;
  try {
    TDBBase& db = G_Global->SysDB();
    auto q = db.NewQuery();
    db.OpenSQL(*q, "select * from B_USER ");
    for (; !q->Eof(); q->Next()) {
      auto* item = new QTreeWidgetItem(lvwUsers);
      item->setText(0, platform::toQ(q->FieldByName("C_DLBS").AsString()));
      item->setText(1, platform::toQ(q->FieldByName("C_XM").AsString()));
      item->setText(2, platform::toQ(q->FieldByName("C_MS").AsString()));
      item->setData(0, kRowNoRole, q->FieldByName("N_XH").AsInteger());
    }
  } catch (...) {
    Box("读数据库时发生异常！", 1);
    ok = false;
  }
  // The count covers only the rows actually listed.
  stbPanel->setText(platform::toQ(rtl::Format("共%d个用户", {lvwUsers->topLevelItemCount()})));
  // clear() dropped the selection, so the actions are rechecked.
  lvwUsersSelectItem();
  return ok;
}

std::string TF_UserManager::SelectedLoginId() const {
  const QList<QTreeWidgetItem*> items = lvwUsers->selectedItems();
  // Column 0 holds the login id; the result is empty when nothing is selected.
  return items.isEmpty() ? std::string() : platform::fromQ(items.front()->text(0));
}

void TF_UserManager::lvwUsersSelectItem() {
  const std::string id = SelectedLoginId();
  // Examples: nothing selected, "admin", or the logged-in user's id each disable both actions.
  const bool changeable = !id.empty() && id != "admin" && id != LoggedInLoginId();
  actModify->setEnabled(changeable);
  actDelete->setEnabled(changeable);
}

void TF_UserManager::OpenChange(TF_UserChange& dialog) {
  // The dialog uses the same box function, so replaced boxes apply there too.
  dialog.ShowBox = ShowBox;
  dialog.NotifyWindow = Handle();
  ShowChange(dialog);
}

void TF_UserManager::actAddExecute() {
  // The dialog lives on the stack, so ShowChange must finish with it before this returns. Clear is
  // hidden in add mode until SaveRow shows it after an insert.
  TF_UserChange dialog(this);
  dialog.Mode = 1;
  dialog.btbtClear->setVisible(false);
  OpenChange(dialog);
}

void TF_UserManager::actModifyExecute() {
  const QList<QTreeWidgetItem*> items = lvwUsers->selectedItems();
  // Repeats the admin guard for calls that bypass the action's enabled state.
  if (items.isEmpty() || platform::fromQ(items.front()->text(0)) == "admin") return;
  QTreeWidgetItem* item = items.front();
  TF_UserChange dialog(this);
  dialog.Mode = 2;
  dialog.LoginId = platform::fromQ(item->text(0));
  dialog.UserName = platform::fromQ(item->text(1));
  dialog.Description = platform::fromQ(item->text(2));
  dialog.RowNo = item->data(0, kRowNoRole).toInt();
  dialog.edtLoginID->setEnabled(false);
  OpenChange(dialog);
}

void TF_UserManager::actDeleteExecute() {
  const QList<QTreeWidgetItem*> items = lvwUsers->selectedItems();
  // Kind 8 is answered with IDOK to confirm.
  if (items.isEmpty() || Box("您确定要删除该用户吗？", 8) != IDOK) return;
  try {
    G_Global->SysDB().ExecParams("delete from  B_USER where N_XH = :N_XH", {items.front()->data(0, kRowNoRole).toInt()});
  } catch (const std::exception& e) {
    Box(e.what(), 1);
  }
  // Refilled whether or not the delete succeeded.
  FillList();
}

}  // namespace tax
