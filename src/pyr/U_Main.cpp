#include "pyr/U_Main.h"

#include "platform/codec/qtext.h"
#include "tax/core/U_PubFunc.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pyr {

using platform::toQ;

namespace {

// The taxpayer an item stands for rides in its first column.
constexpr int kPyrRole = Qt::UserRole + 1;

}  // namespace

TF_Main::TF_Main(const std::string& programDir, const std::string& dataRoot, QWidget* parent) : QDialog(parent) {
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

  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

  // The same system database and taxpayer list as the main program.
  FDB.Open(tax::JoinPath(dataRoot, "system\\"), false);
  FManager = std::make_unique<tax::TPyrManager>(FDB);
  FManager->FProgramDir = programDir;
  FManager->FDataRoot = dataRoot;
  if (FDB.Connected()) FManager->Load();
  FillList();
}

TF_Main::~TF_Main() {
  FManager.reset();
  FDB.Close();
}

void TF_Main::FillList() {
  lvwPyr->clear();
  for (int i = 0; i < FManager->Count(); ++i) AddListItem(FManager->GetItem(i));
  if (lvwPyr->topLevelItemCount() > 0) lvwPyr->setCurrentItem(lvwPyr->topLevelItem(0));
}

void TF_Main::AddListItem(tax::TPyrInfo* pyr) {
  auto* item = new QTreeWidgetItem(lvwPyr);
  item->setText(0, toQ(pyr->FPyrsbh));
  item->setText(1, toQ(pyr->FPyrmc));
  item->setText(2, toQ(pyr->FPath));
  item->setText(3, pyr->FUsed ? toQ("是") : QString());
  item->setData(0, kPyrRole, QVariant::fromValue(static_cast<void*>(pyr)));
}

}  // namespace pyr
