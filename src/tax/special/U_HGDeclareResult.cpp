/*
 * Lists the customs upload results held in a THGDeclareResultList, one tree row per item. Each row
 * keeps its item's list index in column 0's UserRole data, and SelectedItem maps the current row
 * back to the item through it. Showing the dialog reloads the rows, and so does a deletion, so
 * stored indexes always match the list as it stands. UpdateButtons sets the actions from the
 * selection. Export joins HgExportBlock for every item and writes the text into the folder that
 * the replaceable ChooseFolder callback returns.
 */
#include "tax/special/U_HGDeclareResult.h"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "platform/codec/qtext.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "rtl/SysUtils.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubDefs.h"
#include "tax/core/U_PubFunc.h"
#include "tax/special/HGJHNewResult.h"
#include "tax/ui/U_DeclareResult.h"

namespace tax {

namespace {

using platform::toQ;

// The text of an upload status (1 to 8; "" for others, where the
// declaration result window's DeclareStatusText says "异常申报结果").
std::string UploadStatusText(int status) {
  // Status 1 maps to DeclareStatusTexts[0]; zero, negatives and anything past the table's size
  // give "".
  return status >= 1 && status <= static_cast<int>(DeclareStatusTexts.size()) ? DeclareStatusTexts[status - 1] : "";
}

}  // namespace

// Seven labelled lines joined by CRLF, then a rule of 44 dashes, so blocks for several items can
// simply be concatenated into one export text.
std::string HgExportBlock(const THGDeclareResultItem& item) {
  // rtl::FormatDateTime notation: "m" and "d" print month and day unpadded and "nn" is minutes,
  // unlike the padded "yyyy-mm-dd" the list shows.
  const char* kTime = "yyyy-m-d hh:nn:ss";
  return "序号：" + rtl::IntToStr(item.FId) + "\r\n所属期：" + item.FPeriod + "\r\n批次：" + rtl::IntToStr(item.FBatch) +
         "\r\n申报状态：" + UploadStatusText(item.FStatus) + "\r\n申报时间：" +
         rtl::FormatDateTime(kTime, item.FDeclareTime) + "\r\n查询时间：" +
         rtl::FormatDateTime(kTime, item.FFeedbackTime) + "\r\n错误信息：" + item.GetErrorInfo() + "\r\n" +
         std::string(44, '-') + "\r\n";
}

// Builds the toolbar and the four-column list. A double-click on a row runs QueryResult exactly as
// the query action does, and the exit action rejects the dialog.
TF_HGDeclareResult::TF_HGDeclareResult(QWidget* parent) : QDialog(parent) {
  setObjectName("F_HGDeclareResult");
  setWindowTitle(toQ("海关票稽核结果管理"));
  resize(785, 465);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  btnQuery = bar->addAction(toQ("查询稽核结果"));
  btnExport = bar->addAction(toQ("导出"));
  btnDelete = bar->addAction(toQ("删除"));
  bar->addSeparator();
  QAction* exit = bar->addAction(toQ("退出"));
  layout->setMenuBar(bar);
  lvwResult = new QTreeWidget(this);
  lvwResult->setRootIsDecorated(false);
  lvwResult->setHeaderLabels({toQ("所属期"), toQ("批次"), toQ("上传时间"), toQ("处理结果")});
  lvwResult->setColumnWidth(0, 80);
  lvwResult->setColumnWidth(1, 150);
  lvwResult->setColumnWidth(2, 145);
  lvwResult->setSelectionBehavior(QAbstractItemView::SelectRows);
  QFont font = lvwResult->font();
  font.setPixelSize(14);
  lvwResult->setFont(font);
  layout->addWidget(lvwResult);
  connect(btnQuery, &QAction::triggered, this, [this] { QueryResult(); });
  connect(btnExport, &QAction::triggered, this, [this] { Export(); });
  connect(btnDelete, &QAction::triggered, this, [this] { DeleteRow(); });
  connect(exit, &QAction::triggered, this, &QDialog::reject);
  connect(lvwResult, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(lvwResult, &QTreeWidget::itemDoubleClicked, this, [this] { QueryResult(); });
  // The default callback opens a directory dialog starting in the home folder. Cancelling returns
  // "", which Export treats as "do nothing"; otherwise the Qt path is converted with
  // FromNativePath.
  ChooseFolder = [this] {
    const QString dir = QFileDialog::getExistingDirectory(
        this, toQ("请您选择一个目录"),
        QString::fromStdString(platform::HomeFolder().string()));
    return dir.isEmpty() ? std::string() : platform::FromNativePath(std::filesystem::path(dir.toStdString()));
  };
}

TF_HGDeclareResult::~TF_HGDeclareResult() = default;

// Reloading on every show makes the rows reflect the stored results at the moment the dialog
// appears.
void TF_HGDeclareResult::showEvent(QShowEvent* event) {
  LoadRows();
  QDialog::showEvent(event);
}

// The tree is cleared before the list is reloaded, so no row ever holds an index into a list it
// was not built from.
void TF_HGDeclareResult::LoadRows() {
  lvwResult->clear();
  FList.Clear();
  FList.Load();
  for (size_t i = 0; i < FList.Count(); ++i) {
    const THGDeclareResultItem& item = *FList.GetItem(i);
    auto* row = new QTreeWidgetItem(
        lvwResult, {toQ(item.FPeriod), QString::number(item.FBatch),
                    toQ(rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", item.FDeclareTime)),
                    toQ(UploadStatusText(item.FStatus))});
    // This index is the only link from a row to its item; it is valid only until the list is next
    // reloaded.
    row->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
  }
  UpdateButtons();
}

// Returns null when there is no current row or when the current row has been deselected, because
// currentItem can outlive the selection. It also returns null for an index that is out of range
// for the list.
THGDeclareResultItem* TF_HGDeclareResult::SelectedItem() const {
  QTreeWidgetItem* row = lvwResult->currentItem();
  if (!row || !row->isSelected()) return nullptr;
  const size_t index = row->data(0, Qt::UserRole).toULongLong();
  return index < FList.Count() ? FList.GetItem(index) : nullptr;
}

void TF_HGDeclareResult::UpdateButtons() {
  const THGDeclareResultItem* item = SelectedItem();
  // Export covers the whole list, so it needs rows but not a selection; the query action needs an
  // uploaded or audited item.
  btnExport->setEnabled(FList.Count() > 0);
  btnDelete->setEnabled(item != nullptr);
  btnQuery->setEnabled(item && (item->FStatus == kHgUploaded || item->FStatus == kHgAudited));
}

void TF_HGDeclareResult::QueryResult() {
  THGDeclareResultItem* item = SelectedItem();
  // A waiting upload has nothing stored to show yet.
  if (!item || item->FStatus != kHgAudited) return;
  // The detail is looked up by period and batch, not through the item object.
  HgShowUploadDetail(this, item->FPeriod, item->FBatch);
}

void TF_HGDeclareResult::DeleteRow() {
  THGDeclareResultItem* item = SelectedItem();
  if (!item) return;
  // Rows still waiting for a query are refused with a message before the confirmation box is
  // shown.
  if (item->IsWaiting()) {
    MsgInfoOwned(this, "状态为等待查询的申报结果不能删除！");
    return;
  }
  if (MsgConfirmOwned(this, "确实要删除此申报记录吗？") != IDYES) return;
  item->Delete();
  // The reload is required: removing an item shifts the list, and the indexes stored in the
  // remaining rows would otherwise point at the wrong items.
  LoadRows();
}

// Exports every item, not only the selected one. It stops with a message on an empty list and
// silently when no folder is chosen, then hands the resolved folder, the fixed name "申报结果.txt" and
// a success text to ExportTextFile.
void TF_HGDeclareResult::Export() {
  if (FList.Count() == 0) {
    MsgInfoOwned(this, "列表中没有申报记录！");
    return;
  }
  const std::string folder = ChooseFolder ? ChooseFolder() : std::string();
  if (folder.empty()) return;
  std::string text;
  for (size_t i = 0; i < FList.Count(); ++i) text += HgExportBlock(*FList.GetItem(i));
  ExportTextFile(this, ShowMessageBox, platform::ResolveStoredPath(folder).string(), "申报结果.txt", text,
                 "海关票申报结果导出成功！");
}

}  // namespace tax
