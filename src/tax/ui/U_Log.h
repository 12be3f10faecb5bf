#pragma once
// The log viewer: the current taxpayer's log entries, one shown in full,
// sorted by any column, exported to a text file, cleared (administrator only).

#include <QDialog>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QPlainTextEdit;
class QStandardItemModel;
class QToolBar;
class QTreeView;

namespace tax {

// One list row: kind name, time text, user, content.
using TLogRow = std::array<std::string, 4>;

// "信息", "警告", "错误"; the number itself for any other kind.
std::string LogKindName(int kind);
// The column's texts compared without regard to case; ascending when
// `ascending`, else descending. Rows with equal texts keep their order.
void SortLogRows(std::vector<TLogRow>& rows, int column, bool ascending);
// The memo text of a row: "caption：text" per column, CR LF between.
std::string LogRowDetails(const TLogRow& row);

class TF_Log : public QDialog {
 public:
  explicit TF_Log(QWidget* parent = nullptr);

  // Shows a box (kinds of ShowMessageBox) and opens help; tests answer them.
  std::function<int(QWidget* owner, std::string_view text, int kind)> ShowBox;
  std::function<void(std::string_view topic)> ShowHelp;
  // Chooses the export folder (native path); empty when cancelled.
  std::function<std::string()> ChooseFolder;

  // Reads the log again (what showing the window does).
  void FormShow();
  void SelectRow(int row);
  void ColumnClick(int column);
  void Export();
  void Clear();

  const std::vector<TLogRow>& Rows() const { return FRows; }
  int SortColumn() const { return FSortColumn; }

  QToolBar* ToolBar = nullptr;
  QTreeView* lvwList = nullptr;
  QStandardItemModel* Model = nullptr;
  QPlainTextEdit* mmoContent = nullptr;
  QAction* actOutput = nullptr;
  QAction* actClear = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Fill();
  void SetTextLabels(bool on);

  std::vector<TLogRow> FRows;
  int FSortColumn = 0;
  int FSortFlag = 0;  // 1 ascending, 0 descending; flips on every click
};

}  // namespace tax
