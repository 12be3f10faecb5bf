#pragma once
// The list of customs uploads with their states: the audit detail of an
// audited upload, deleting rows and exporting them to "申报结果.txt".

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "tax/declare/U_HGDeclareResultObj.h"

class QAction;
class QTreeWidget;

namespace tax {

class TF_HGDeclareResult : public QDialog {
 public:
  explicit TF_HGDeclareResult(QWidget* parent = nullptr);
  ~TF_HGDeclareResult() override;

  // Loads the rows of B_HGDECLARERESULT, newest query first.
  void LoadRows();
  void UpdateButtons();
  void QueryResult();
  void DeleteRow();
  // Writes the list into the chosen folder's "申报结果.txt".
  void Export();
  THGDeclareResultItem* SelectedItem() const;
  THGDeclareResultList& List() { return FList; }

  // The folder dialog; tests answer it. Empty: cancelled.
  std::function<std::string()> ChooseFolder;

  QTreeWidget* lvwResult = nullptr;
  QAction* btnQuery = nullptr;
  QAction* btnExport = nullptr;
  QAction* btnDelete = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  THGDeclareResultList FList;
};

// The export's lines of one upload.
std::string HgExportBlock(const THGDeclareResultItem& item);

}  // namespace tax
