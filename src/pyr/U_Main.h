#pragma once
// The taxpayer manager's main window: the installation's taxpayers in a list,
// with the buttons to add, change and delete them.

#include "tax/core/U_DBBase.h"
#include "tax/core/U_PyrManager.h"

#include <QDialog>

#include <memory>
#include <string>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace pyr {

class TF_Main : public QDialog {
 public:
  // `programDir` and `dataRoot` are stored paths ending in "\"; the system
  // database under the data root's "system\" is opened here.
  TF_Main(const std::string& programDir, const std::string& dataRoot, QWidget* parent = nullptr);
  ~TF_Main() override;

  // False when the system database could not be opened.
  bool Connected() const { return FDB.Connected(); }
  tax::TPyrManager& Manager() { return *FManager; }

  // One row per taxpayer of the list.
  void FillList();

  QTreeWidget* lvwPyr = nullptr;
  QWidget* pnlRight = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnModify = nullptr;
  QPushButton* btnClose = nullptr;

 private:
  void AddListItem(tax::TPyrInfo* pyr);

  tax::TDBBase FDB;
  std::unique_ptr<tax::TPyrManager> FManager;
};

}  // namespace pyr
