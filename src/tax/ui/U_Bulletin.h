#pragma once
// Bulletins: downloads the tax authority's notices newer than the last one
// received into B_NET_BULLETIN, lists, shows (in a browser view that runs no
// scripts and loads nothing beside the text), marks read, searches, deletes
// and exports them.

#include <QDialog>
#include <QTextBrowser>

#include <memory>
#include <string>
#include <vector>

#include "tax/core/U_DBBase.h"
#include "tax/declare/U_NetOption.h"
#include "tax/ui/U_DeclareResult.h"

class QAction;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tax {

// The greater of two bulletin ids: as numbers when both are, else as texts.
bool BulletinIdLess(const std::string& a, const std::string& b);

// Shows rich or plain text only: links are not followed and no resource
// (picture, style sheet, file) is fetched.
class TBulletinView : public QTextBrowser {
 public:
  explicit TBulletinView(QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;
};

class TF_Bulletin : public QDialog {
 public:
  explicit TF_Bulletin(QWidget* parent = nullptr);
  ~TF_Bulletin() override;

  TShowBox ShowBox;
  std::function<std::string()> ChooseFolder;

  void FormShow();
  void LoadList();
  void btnQueryClick();
  void btnSearchClick();
  void btnDeleteClick();
  void btnExportClick();
  void SelectRow(int row);
  void UpdateButtons();
  void FilterClick();

  const TBulletin* RowBulletin(int row) const;
  int RowCount() const;

  QAction* actQuery = nullptr;
  QAction* actExport = nullptr;
  QAction* actDelete = nullptr;
  QAction* actExit = nullptr;
  QCheckBox* chkTime = nullptr;
  QDateEdit* dtpFrom = nullptr;
  QDateEdit* dtpTo = nullptr;
  QCheckBox* chkTitle = nullptr;
  QLineEdit* edtTitle = nullptr;
  QCheckBox* chkDept = nullptr;
  QLineEdit* edtDept = nullptr;
  QPushButton* btnSearch = nullptr;
  QPushButton* btnList = nullptr;
  QTreeWidget* lvwBulletin = nullptr;
  TBulletinView* wbContent = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int Box(std::string_view text, int kind) { return ShowBox(this, text, kind); }
  void FillFrom(const std::string& sql, const TDBValues& values);
  void AddRows(std::vector<std::unique_ptr<TBulletin>> read);
  void ClearList();

  std::vector<std::unique_ptr<TBulletin>> FRows;  // in list order
};

void ShowBulletin(QWidget* owner);

}  // namespace tax
