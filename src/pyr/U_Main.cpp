/*
 * Shows the taxpayer manager's window. It opens the system database under the data root, loads the
 * taxpayers through a TPyrManager and shows one row per taxpayer, each row carrying a pointer to
 * its record. Add, Modify and Delete run guarded, so an exception becomes a message box. Before
 * Modify and Delete, the taxpayer's in-use mark decides, together with the command line, whether
 * to refuse or to ask the running Tax to close. Long file work runs under one shared wait window,
 * and closing the window may start Tax again.
 */
#include "pyr/U_Main.h"

#include "folium/base/wintypes.h"
#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "platform/ipc/single_instance.h"
#include "platform/process/process.h"
#include "pyr/U_AdminLogin.h"
#include "pyr/U_Pyrmc.h"
#include "rtl/SysUtils.h"
#include "tax/core/F_Wait.h"
#include "tax/core/U_PubFunc.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pyr {

using platform::fromQ;
using platform::toQ;

namespace {

// The taxpayer an item stands for rides in its first column.
constexpr int kPyrRole = Qt::UserRole + 1;

// Set by the constructor and cleared by this window's destructor; GetPyrManager reads it so that
// other code reaches the list without holding the window.
TF_Main* G_MainWindow = nullptr;
// Being a QPointer, it reads null once the wait window is destroyed, and ShowPyrWait then makes a
// new one.
QPointer<tax::TF_ProInfo> G_PyrWait;
std::string G_PyrWaitMessage;

// The wait window for the length of an action, closed however it ends.
class TPyrWait {
 public:
  // ShowPyrWait keeps a window already shown, so a nested TPyrWait shows the outer message, and
  // its destructor already hides the window.
  explicit TPyrWait(std::string_view message) { ShowPyrWait(message); }
  ~TPyrWait() { HidePyrWait(); }
  TPyrWait(const TPyrWait&) = delete;
  TPyrWait& operator=(const TPyrWait&) = delete;
};

// Reads back the pointer AddListItem stored; the record belongs to FManager, not to the item.
tax::TPyrInfo* PyrOf(QTreeWidgetItem* item) {
  return static_cast<tax::TPyrInfo*>(item->data(0, kPyrRole).value<void*>());
}

}  // namespace

TF_Main::TF_Main(const std::string& programDir, const std::string& dataRoot, std::vector<std::string> params,
                 QWidget* parent)
    : QDialog(parent), FProgramDir(programDir), FParams(std::move(params)) {
  setObjectName(QStringLiteral("F_Main"));
  setWindowTitle(toQ("纳税人管理"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  lvwPyr = new QTreeWidget(this);
  lvwPyr->setObjectName(QStringLiteral("lvwPyr"));
  lvwPyr->setRootIsDecorated(false);
  lvwPyr->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvwPyr->setSelectionMode(QAbstractItemView::SingleSelection);
  lvwPyr->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvwPyr->setStyleSheet(QStringLiteral(
      "QTreeView::item { border: 1px solid #d0d0d0; }"
      "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }"));
  QFont font = lvwPyr->font();
  font.setPixelSize(14);
  lvwPyr->setFont(font);
  lvwPyr->setHeaderLabels({toQ("纳税人识别号"), toQ("纳税人名称"), toQ("对应目录"), toQ("最后使用")});
  const int widths[] = {120, 140, 120, 70};
  for (int i = 0; i < 4; ++i) lvwPyr->header()->resizeSection(i, widths[i]);

  pnlRight = new QWidget(this);
  pnlRight->setObjectName(QStringLiteral("pnlRight"));
  auto* buttons = new QVBoxLayout(pnlRight);
  auto makeButton = [&](const char* name, const char* text) {
    auto* b = new QPushButton(toQ(text), pnlRight);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  btnAdd = makeButton("btnAdd", "新增");
  btnDelete = makeButton("btnDelete", "删除");
  btnModify = makeButton("btnModify", "修改");
  btnClose = makeButton("btnClose", "退出");
  buttons->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(lvwPyr, 1);
  layout->addWidget(pnlRight);
  setFixedSize(560, 277);

  // Each action runs in Guarded, so an exception shows as a box and the list stays as it was;
  // double-clicking a row modifies it.
  connect(btnAdd, &QPushButton::clicked, this, [this] { Guarded([this] { btnAddClick(); }); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { Guarded([this] { btnDeleteClick(); }); });
  connect(btnModify, &QPushButton::clicked, this, [this] { Guarded([this] { btnModifyClick(); }); });
  connect(lvwPyr, &QTreeWidget::itemDoubleClicked, this, [this] { Guarded([this] { btnModifyClick(); }); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

  // The same system database and taxpayer list as the main program.
  FDB.Open(tax::JoinPath(dataRoot, "system\\"), false);
  FManager = std::make_unique<tax::TPyrManager>(FDB);
  FManager->FProgramDir = programDir;
  FManager->FDataRoot = dataRoot;
  // Load runs only when the database connected, while FillList below runs either way.
  if (FDB.Connected()) FManager->Load();
  G_MainWindow = this;
  FillList();
}

TF_Main::~TF_Main() {
  if (G_MainWindow == this) G_MainWindow = nullptr;
  // The manager was built on FDB, so it is released before the database closes.
  FManager.reset();
  FDB.Close();
}

void TF_Main::FillList() {
  lvwPyr->clear();
  for (int i = 0; i < FManager->Count(); ++i) AddListItem(FManager->GetItem(i));
  // Selecting the first row gives Delete and Modify a row to act on without a click.
  if (lvwPyr->topLevelItemCount() > 0) lvwPyr->setCurrentItem(lvwPyr->topLevelItem(0));
}

void TF_Main::AddListItem(tax::TPyrInfo* pyr) {
  auto* item = new QTreeWidgetItem(lvwPyr);
  ShowItem(item, *pyr);
  item->setText(3, pyr->FUsed ? toQ("是") : QString());
  item->setData(0, kPyrRole, QVariant::fromValue(static_cast<void*>(pyr)));
}

void TF_Main::ShowItem(QTreeWidgetItem* item, const tax::TPyrInfo& pyr) {
  item->setText(0, toQ(pyr.FPyrsbh));
  item->setText(1, toQ(pyr.FPyrmc));
  item->setText(2, toQ(pyr.FPath));
}

QTreeWidgetItem* TF_Main::SelectedItem() const {
  const QList<QTreeWidgetItem*> selected = lvwPyr->selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

int TF_Main::Box(std::string_view text, int kind) {
  return ShowBox ? ShowBox(this, text, kind) : tax::ShowMessageBox(this, text, kind);
}

// The lambda returns true only to fit DeliverGuarded; the result is ignored, and messages use kind
// 1.
void TF_Main::Guarded(const std::function<void()>& action) {
  bool unused = false;
  tax::DeliverGuarded(
      [&] {
        action();
        return true;
      },
      unused, [this](const std::string& message) { Box(message, 1); });
}

void TF_Main::btnAddClick() {
  TF_Pyrmc dialog(this);
  dialog.Pyrs = FManager.get();
  // A test's ShowPyrmc replaces the modal exec; either way, a refusal changes nothing.
  if (ShowPyrmc ? !ShowPyrmc(dialog) : dialog.exec() != QDialog::Accepted) return;
  TPyrWait wait("正在创建纳税人的文件");
  // Appends one row for the new record instead of refilling the list.
  AddListItem(FManager->Add(dialog.GetId(), dialog.GetName()));
}

void TF_Main::btnDeleteClick() {
  QTreeWidgetItem* item = SelectedItem();
  if (!item) {
    Box("请选择要删除的纳税人！", 4);
    return;
  }
  const tax::TPyrInfo* pyr = PyrOf(item);
  // Checked before the admin login, so a taxpayer held by a foreign Tax is refused without asking
  // for a password.
  if (RefusedWhileTaxHolds(*pyr)) return;
  // Deleting a taxpayer loses all its data: only the administrator may.
  if (AskAdminLogin ? !AskAdminLogin(this) : TF_AdminLogin(FDB, this).exec() != QDialog::Accepted) return;
  if (Box("您要删除的纳税人为“" + pyr->GetDisplayText() +
              "”，删除后此纳税人的数据将无法恢复。\r\n\r\n确定要删除此纳税人吗？",
          8) != tax::IDOK)
    return;
  // Tax is asked to close only once the deletion is sure, so a cancelled
  // question keeps its unsaved work.
  if (InUse(*pyr) && !NotifyTax()) return;
  // Copied so that Delete gets the id without reading pyr during the deletion; the row goes
  // afterwards.
  const std::string id = pyr->FPyrsbh;
  TPyrWait wait("正在删除纳税人的文件和数据");
  FManager->Delete(id);
  delete item;
}

void TF_Main::btnModifyClick() {
  QTreeWidgetItem* item = SelectedItem();
  if (!item) {
    Box("请选择要修改的纳税人！", 4);
    return;
  }
  tax::TPyrInfo* pyr = PyrOf(item);
  if (RefusedWhileTaxHolds(*pyr)) return;
  TF_Pyrmc dialog(this);
  dialog.Pyrs = FManager.get();
  dialog.SetId(pyr->FPyrsbh);
  dialog.SetName(pyr->FPyrmc);
  if (ShowPyrmc ? !ShowPyrmc(dialog) : dialog.exec() != QDialog::Accepted) return;
  // As for deleting: Tax closes only for a change that will be made.
  if (InUse(*pyr) && !NotifyTax()) return;
  TPyrWait wait("正在移动纳税人的文件和数据");
  // Rename changes the record in place, so the same row is redrawn; its in-use column stays as it
  // was.
  FManager->Rename(pyr, dialog.GetId(), dialog.GetName());
  ShowItem(item, *pyr);
}

bool TF_Main::NotifyTax() {
  // Without "MainForm" and a handle there is no Tax to close here; in that case
  // RefusedWhileTaxHolds is what guarded the taxpayer.
  if (FParams.size() < 2 || FParams[0] != "MainForm") return true;
  rtl::StrToInt(FParams[1]);  // the handle Tax gave; not a number stops the action
  // The message only asks; the taxpayer's files are free once Tax has ended.
  platform::SingleInstance::Send(TaxInstanceName, TaxDataRoot(), folium::WM_CLOSE_MAIN);
  // Waits up to TaxEndTimeoutMs, 15 seconds by default, for Tax's instance on this data root to
  // let go.
  if (platform::SingleInstance::WaitForRelease(TaxInstanceName, TaxDataRoot(), TaxEndTimeoutMs)) return true;
  Box("Levyra没有退出，此纳税人的数据仍在使用中。请先退出Levyra再试。", 4);
  return false;
}

std::filesystem::path TF_Main::TaxDataRoot() const { return platform::ResolveStoredPath(FManager->FDataRoot); }

bool TF_Main::InUse(const tax::TPyrInfo& pyr) {
  try {
    tax::TDBQuery q(FDB.Connection());
    q.Open("select L_Use from B_Pyr where C_Pyrsbh = :id", {pyr.FPyrsbh});
    // A row found decides, even when it says the taxpayer is not in use.
    if (!q.Eof()) return q.Fields(0).AsBoolean();
  } catch (const std::exception&) {
    // the mark as the list was filled
  }
  // No row, or the query raised: the mark read when the list was filled.
  return pyr.FUsed;
}

bool TF_Main::RefusedWhileTaxHolds(const tax::TPyrInfo& pyr) {
  // Tax's main window handed over its taxpayer: NotifyTax asks it to close.
  if (FParams.size() >= 2 && FParams[0] == "MainForm") return false;
  // A timeout of 0 only looks once: the action goes on when the taxpayer is not marked, or when no
  // Tax holds this data root now.
  if (!InUse(pyr) || platform::SingleInstance::WaitForRelease(TaxInstanceName, TaxDataRoot(), 0)) return false;
  Box("Levyra正在使用此纳税人的数据，不能删除或修改。请先退出Levyra再试。", 4);
  return true;
}

void TF_Main::FormClose() {
  if (FParams.empty() || FParams[0] != "Login") return;
  // "tax" is joined to the stored program folder; the hook gets that stored path, the real start a
  // resolved one.
  const std::string program = tax::JoinPath(FProgramDir, "tax");
  if (StartProgram) {
    StartProgram(program, {});
    return;
  }
  const platform::RunResult r = platform::StartProgram(platform::ResolveStoredPath(program).string(), {});
  if (!r.started) Box("无法启动Levyra：" + r.error, 1);
}

void TF_Main::done(int result) {
  QDialog::done(result);
  // QDialog::done runs for accept, reject and closing alike; FClosed makes FormClose run only
  // once.
  if (FClosed) return;
  FClosed = true;
  FormClose();
}

tax::TPyrManager* GetPyrManager() { return G_MainWindow ? &G_MainWindow->Manager() : nullptr; }

void ShowPyrWait(std::string_view message) {
  // Only the first call makes the window and sets its message; later calls just show and raise it.
  if (!G_PyrWait) {
    G_PyrWait = new tax::TF_ProInfo(QApplication::activeWindow());
    G_PyrWait->SetMessage(message);
    G_PyrWaitMessage = message;
  }
  G_PyrWait->show();
  G_PyrWait->raise();
  // Lets pending events run, so the window paints before the caller's long file work blocks the
  // event loop.
  QApplication::processEvents();
}

void HidePyrWait() {
  if (G_PyrWait) G_PyrWait->close();  // closing frees it
  G_PyrWait = nullptr;
  G_PyrWaitMessage.clear();
}

// Empty once the window is gone, even when HidePyrWait was not called.
std::string PyrWaitMessage() { return G_PyrWait ? G_PyrWaitMessage : std::string(); }

}  // namespace pyr
