#pragma once
// The customs payment-book module: batches of a month (period keys
// yyyymmnn) in a year / month / batch / tax-category tree, the instances of
// a category in a list with their states, and the operations that create,
// edit, clear and delete them, hand them to the declaration wizard and lead
// to the upload results and the audit answers.

#include <QMainWindow>

#include <functional>
#include <string>

class QAction;
class QMenu;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace tax {

class TRI_Nsbb;

// What a tree node stands for, read from the node and its parents.
struct ProupProp {
  std::string Period;  // yyyymmnn for batch and category nodes
  int Category = 0;
  int Level = -1;  // 0 year ... 3 category, -1 no node
  int Batch = 0;
  int Year = 0;
  int Month = 0;
  int Group = 1;
};

class THGZYJKSForm : public QMainWindow {
 public:
  explicit THGZYJKSForm(QWidget* parent = nullptr);
  ~THGZYJKSForm() override;

  // Adds the keys of the pool that are not in the tree yet; a new batch
  // becomes the selected node.
  void BuildTree();
  ProupProp NodeProp(QTreeWidgetItem* node) const;
  void SelectNode(QTreeWidgetItem* node);
  // The instance of a list row (nullptr for none).
  TRI_Nsbb* RowReport(int row) const;
  TRI_Nsbb* SelectedReport() const;
  void UpdateActions();

  void CreateBatch();
  void EditReport();
  void DeleteData();
  void SetUnaudited();
  void DeleteNode();
  // Mode 0 file declaration, 1 online.
  void Declare(int mode);
  void RefreshStates();

  // The seams a test answers: the batch chooser (a key, "" when cancelled),
  // the report editor and the declaration wizard.
  std::function<std::string()> ChooseBatch;
  std::function<void(TRI_Nsbb&)> RunEditor;
  std::function<void(int mode)> RunSend;
  std::function<void()> ShowUploadResults;
  // The report the module creates its batches of.
  std::string FReportId = "HGWSPZY";

  QTreeWidget* HGTree = nullptr;
  QTreeWidget* lvwReport = nullptr;
  QPlainTextEdit* mmoHelp = nullptr;
  QAction* actCreate = nullptr;
  QAction* actEdit = nullptr;
  QAction* actClearData = nullptr;
  QAction* actDelete = nullptr;
  QAction* actUnaudit = nullptr;
  QAction* actFile = nullptr;
  QAction* actNet = nullptr;
  QMenu* mnuSubmit = nullptr;
  QMenu* mnuQuery = nullptr;
  QMenu* mnuNotice = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Deletes what the node holds; false when the pool refused.
  bool DeleteNodeData(QTreeWidgetItem* node);
  // After a rolled-back deletion the pool is read again from its rows.
  void ReloadPool();
  void RemoveNode(QTreeWidgetItem* node);
};

// The main window's entry "海关缴款书管理".
void ShowHGZYModule(QWidget* parent);
void InstallHGZYWindows();

}  // namespace tax
