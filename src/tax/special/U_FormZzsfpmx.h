#pragma once
// The invoice-detail module window: months in a tree, the instances of the
// chosen month in a list with their states, and the operations that create,
// open, delete and reset instances and query the server's comparison.

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/DateUtils.h"

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QTreeWidget;

namespace tax {

class TDeclareResultItem;
class TFormZzsfpmx_SSQ;
class TFormZzsfpmxRepoprt;

// The list caption of a state ("新报表" ... "申报成功"; "" for others).
std::string FpmxStateCaption(const std::string& state);
// The declaration-result status of a state (3 -> 2, 4 -> 1, 5 -> 3, 6 -> 1,
// others 0).
int FpmxItemStatus(const std::string& state);

class TFormZzsfpmx : public QMainWindow {
 public:
  explicit TFormZzsfpmx(QWidget* parent = nullptr);
  ~TFormZzsfpmx() override;

  // The taxpayer kind of the current taxpayer; false when it is neither a
  // general nor a small-scale VAT payer (the window does not open).
  bool FormCreate();

  std::string FCategory = "1";
  std::string FTaxpayerKind;
  rtl::TDateTime FLastQuery = 0;

  // One listed instance.
  struct TRow {
    std::string Code, Name, Type, State, QueryId, CheckMessage;
    std::unique_ptr<TDeclareResultItem> Item;
  };
  void FillTree();
  // Fills the list for the month node's year and month.
  void FillList(const std::string& year, const std::string& month);
  void SelectMonth(const std::string& year, const std::string& month);
  std::string SelectedYear() const;
  std::string SelectedMonth() const;
  const std::vector<TRow>& Rows() const { return FRows; }
  void SelectRow(int row);
  int SelectedRow() const;

  // The operations; the chooser and the report window come from the makers
  // below, so tests can answer them.
  void CreateReports();
  // Creates the instances of the chosen types for the month.
  void CreateInstances(const std::string& year, const std::string& month, const std::string& typesQuoted,
                       const std::vector<std::string>& types);
  void DeleteReports();
  void EditReport();
  void SetUnaudited();
  void SetAllUnaudited();
  void DeleteData();
  void QueryStatus();
  // The popup's items enabled by the selected row.
  void UpdatePopup();

  std::function<bool(TFormZzsfpmx_SSQ&)> RunChooser;
  std::function<void(TFormZzsfpmxRepoprt&)> RunReport;

  QTreeWidget* BBQTree = nullptr;
  QTreeWidget* listViewRpt = nullptr;
  QMenu* pmEditRep = nullptr;
  QAction* actCreate = nullptr;
  QAction* actEdit = nullptr;
  QAction* actDelete = nullptr;
  QAction* mniUnaudit = nullptr;
  QAction* mniUnauditAll = nullptr;
  QAction* mniDeleteData = nullptr;
  QAction* mniQuery = nullptr;

 private:
  void Colour();
  const TRow* Selected() const;
  std::string InstanceOf(const TRow& row) const;

  std::vector<TRow> FRows;
  std::string FYear;
  std::string FMonth;
};

// Shows the module window (application-modal, freed when closed) for the
// current taxpayer; nothing when the taxpayer is no VAT payer.
void ShowZzsfpmxModule(QWidget* parent);
// The main window's entries of the module ("增值税发票明细管理") and of its
// send wizard ("增值税发票明细文件上报").
void InstallZzsfpmxWindows();

}  // namespace tax
