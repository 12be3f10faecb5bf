#pragma once
// Declaration results: the window that lists the rows of B_NET_DECLARE,
// filters them, asks the server for a waiting row's result, deletes and
// exports them; the same list as a frame for the payment window; and the
// read-only list of transport-invoice results.

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/DateUtils.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tax {

class TDeclareResultItem;

// The long text of a result status; "异常申报结果" outside 1 to 8.
std::string DeclareStatusText(int status);

using TShowBox = std::function<int(QWidget* owner, std::string_view text, int kind)>;

// A read-only list in report style: whole-row selection, font size 14, the
// columns' titles and widths (the last one fills the rest). A sortable list
// sorts ascending by the clicked column's text, without regard to case.
QTreeWidget* MakeReportList(QWidget* parent, const std::vector<std::pair<const char*, int>>& columns, bool sortable);
// A date picker's day.
rtl::TDateTime DateOfEdit(const QDateEdit* edit);

// The folder dialog of the exports, starting in the program folder; the
// native path, empty when cancelled.
std::string ChooseExportFolder(QWidget* owner);

// Writes `text` as `fileName` into the chosen folder (native path): asks
// before replacing a file, then tells the outcome. Shared by the exports
// of the result and bulletin lists.
void ExportTextFile(QWidget* owner, const TShowBox& box, const std::string& folder, const std::string& fileName,
                    const std::string& text, std::string_view doneText);

// The result list. As a frame (the payment window's first page) it has no
// buttons; its host calls the click operations and hears of selection
// changes. The window of its own (`standalone`) differs in the few ways its
// operations note.
class TFM_DeclareResult : public QWidget {
 public:
  explicit TFM_DeclareResult(QWidget* parent = nullptr, bool standalone = false);
  ~TFM_DeclareResult() override;

  // Boxes, the export folder, the clock and debug mode; tests set them.
  TShowBox ShowBox;
  std::function<std::string()> ChooseFolder;
  std::function<rtl::TDateTime()> Clock;
  std::function<bool()> DebugMode;
  // Called with the selected row's item, or null.
  std::function<void(TDeclareResultItem*)> OnSelectionChange;

  void CreateList();
  void ShowResults();
  TDeclareResultItem* GetSelected() const;
  int GetCount() const;
  void SetQueryPanelVisible(bool visible);
  void btnQueryClick();
  void btnDeleteClick();
  void btnExportClick();
  void btnSearchClick();
  void btnListClick();
  void chkDecTimeClick();
  void chkDecResultClick();
  // Row -1 clears the selection.
  void SelectRow(int row);
  void ColumnClick(int column);
  // The item of a shown row.
  TDeclareResultItem* ItemAt(int row) const;

  QWidget* pnlQuery = nullptr;
  QCheckBox* chkDecTime = nullptr;
  QDateEdit* dtpFrom = nullptr;
  QDateEdit* dtpTo = nullptr;
  QCheckBox* chkSync = nullptr;  // the window's only
  QCheckBox* chkDecResult = nullptr;
  QComboBox* cbbStatus = nullptr;
  QPushButton* btnSearch = nullptr;
  QPushButton* btnList = nullptr;
  QTreeWidget* lvwDecResult = nullptr;
  QPlainTextEdit* mmoInfo = nullptr;

 private:
  int Box(std::string_view text, int kind) { return ShowBox(this, text, kind); }
  void LoadDefault();
  void Fill();
  void FillRow(QTreeWidgetItem* row, const TDeclareResultItem& item) const;
  QTreeWidgetItem* RowOf(const TDeclareResultItem* item) const;
  void SelectionChanged();
  void InitFilters();
  void SetMemo(const std::string& text);
  bool RateLimited();
  void QueryWithoutQueryId(TDeclareResultItem& item);

  bool FStandalone;
  std::vector<std::unique_ptr<TDeclareResultItem>> FItems;
  rtl::TDateTime FLastQuery = 0;
};

class TF_DeclareResult : public QDialog {
 public:
  explicit TF_DeclareResult(QWidget* parent = nullptr);

  void UpdateButtons();

  TFM_DeclareResult* Frame = nullptr;
  QAction* actQuery = nullptr;
  QAction* actCancel = nullptr;
  QAction* actExport = nullptr;
  QAction* actDelete = nullptr;
  QAction* actExit = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

class TF_YsfpDecResult : public QDialog {
 public:
  explicit TF_YsfpDecResult(QWidget* parent = nullptr);
  void FormShow();

  QTreeWidget* lvwResult = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Opens the windows modally over `owner` (deleted on close).
void ShowDeclareResult(QWidget* owner);
void ShowYsfpDecResult(QWidget* owner);

// The main window's entries of results, payments, vouchers and bulletins.
void InstallDeclareResultWindows();

}  // namespace tax
