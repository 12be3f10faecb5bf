/*
 * Shows a transformed data file in a fixed-size, read-only grid of seven columns, each bound to a
 * packet field by name. TGridModel reads straight from the form's TXmlDataSet, so Refresh must
 * follow any change to the data set for the view to re-read it. A click on a column title replaces
 * the single index "px" and flips the direction for the next click.
 */
#include "tax/ui/hgsort.h"

#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "rtl/exceptions.h"
#include "tax/ui/uShowMessage.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <filesystem>

namespace tax {

namespace {

struct TColumn {
  const char* Field;
  const char* Title;
  int Width;
};
// Field names are looked up in the packet without regard to case. A column whose field the packet
// lacks shows blank cells.
constexpr TColumn kColumns[] = {
    {"xh", "序号", 30},           {"zyjkshm", "专用缴款书号码", 100}, {"jkkamc", "进口口岸名称", 100},
    {"jkkadm", "进口口岸代码", 100}, {"tfrq", "填发日期", 100},        {"skje", "税款金额", 100},
    {"bz", "备注", 100},
};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

// Colours 0x00BBGGRR of the grid's cells and titles.
const QColor kCellColour(0xF8, 0xF3, 0xD1);
const QColor kTitleColour(0x9A, 0xBF, 0xF1);

}  // namespace

class TcheckhgForm::TGridModel : public QAbstractTableModel {
 public:
  TGridModel(TXmlDataSet& data, QObject* parent) : QAbstractTableModel(parent), FData(data) {}
  // RecordCount is 0 while the data set is closed, so the grid is empty before a load and after a
  // failed one.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : FData.RecordCount(); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumnCount; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) return platform::toQ(FData.Value(index.row(), kColumns[index.column()].Field));
    if (role == Qt::BackgroundRole) return kCellColour;
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return platform::toQ(kColumns[section].Title);
    if (role == Qt::BackgroundRole) return kTitleColour;
    return {};
  }
  // A full reset is needed because the data set sends no change notices; rows are re-read after
  // loading, sorting or closing.
  void Refresh() {
    beginResetModel();
    endResetModel();
  }

 private:
  TXmlDataSet& FData;
};

TcheckhgForm::TcheckhgForm(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  DataSource1 = new TGridModel(XmlDataSet, this);
  DBGrid1 = new QTableView(this);
  DBGrid1->setModel(DataSource1);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Title colours show only with a plain header style.
  DBGrid1->horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section { background-color: %1; }").arg(kTitleColour.name()));
  for (int c = 0; c < kColumnCount; ++c) DBGrid1->setColumnWidth(c, kColumns[c].Width);
  DBGrid1->horizontalHeader()->setSectionsClickable(true);
  connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { DBGrid1TitleClick(column); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(DBGrid1);
  setFixedSize(670, 224);
}

TcheckhgForm::~TcheckhgForm() = default;

bool TcheckhgForm::LoadData(const std::string& transformFile, const std::string& dataFile) {
  std::error_code ec;
  // The data file is checked first. Errors in the transformation file arrive as rtl::Exception
  // from TransformXmlFile.
  if (!std::filesystem::is_regular_file(platform::ResolveStoredPath(dataFile), ec)) {
    ShowMessage("数据文件不存在");
    return false;
  }
  try {
    XmlDataSet.Close();
    XmlDataSet.SetData(TransformXmlFile(dataFile, transformFile));
    XmlDataSet.Open();
    // Refreshed before the check, so a packet without fields still clears the grid before the
    // message.
    DataSource1->Refresh();
    if (!XmlDataSet.Active()) throw rtl::Exception("数据集加载失败");
    return true;
  } catch (const rtl::Exception& e) {
    ShowMessage(e.Message());
    return false;
  }
}

void TcheckhgForm::DBGrid1TitleClick(int column) {
  if (column < 0 || column >= kColumnCount || !XmlDataSet.Active()) return;
  try {
    // The old index is deleted first, which restores packet order. A failed AddIndex below
    // therefore leaves the grid unsorted.
    if (!XmlDataSet.IndexName().empty()) XmlDataSet.DeleteIndex(XmlDataSet.IndexName());
    XmlDataSet.AddIndex("px", kColumns[column].Field, FDescending);
    XmlDataSet.SetIndexName("px");
    // Flipped only on success and shared by all columns, so clicking column A and then column B
    // sorts B descending.
    FDescending = !FDescending;
  } catch (const rtl::Exception& e) {
    ShowMessage(e.Message());
  }
  DataSource1->Refresh();
}

void TcheckhgForm::done(int result) {
  // Closing the data set empties the grid before the dialog ends.
  XmlDataSet.Close();
  DataSource1->Refresh();
  QDialog::done(result);
}

}  // namespace tax
