#pragma once
// The payment window: the declaration results (the result frame), the due
// payments paid online and asked about, and the local history of payments.
// While it is open, G_NetPaymentList holds the records its rows show.

#include <QDialog>

#include <memory>
#include <string>

#include "tax/ui/U_DeclareResult.h"

class QAction;
class QCheckBox;
class QDateEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace tax {

class TNetPaymentItem;
class TNetPaymentList;

class TF_NetPayment : public QDialog {
 public:
  explicit TF_NetPayment(QWidget* parent = nullptr);
  ~TF_NetPayment() override;

  TShowBox ShowBox;

  void FormShow();
  void ShowPage(int page);
  void FillDuePayments();
  void FillHistory();
  void UpdatePayButtons();
  void ResultSelectionChanged(TDeclareResultItem* item);
  void btnNetPayClick();
  void btnQueryClick();
  void btnResultQueryClick();
  void btnResultDeleteClick();
  // The due row's item; null without a selection.
  TNetPaymentItem* SelectedDue() const;
  void SelectDue(int row);

  TFM_DeclareResult* Frame = nullptr;
  QTabWidget* pgcMain = nullptr;
  QTreeWidget* lvwDue = nullptr;
  QCheckBox* chkPayTime = nullptr;
  QDateEdit* dtpFrom = nullptr;
  QDateEdit* dtpTo = nullptr;
  QPushButton* btnFind = nullptr;
  QTreeWidget* lvwHistory = nullptr;
  QAction* actNetPay = nullptr;
  QAction* actPayQuery = nullptr;
  QAction* actResultQuery = nullptr;
  QAction* actCancel = nullptr;
  QAction* actExport = nullptr;
  QAction* actDelete = nullptr;
  QAction* actSeparator = nullptr;
  QAction* actExit = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int Box(std::string_view text, int kind) { return ShowBox(this, text, kind); }
  void FillDueRow(int row, const TNetPaymentItem& item);

  std::unique_ptr<TNetPaymentList> FList;
};

// Opens the window modally on a page (1 the due payments, 2 the history).
void ShowNetPayment(QWidget* owner, int page);

}  // namespace tax
