#pragma once
// Payment vouchers: asks the declaration server for the vouchers of a range
// of payment dates, shows them with the authority's seal and prints the
// chosen ones through the voucher template.

#include <QDialog>
#include <QDate>
#include <QImage>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tax/ui/U_DeclareResult.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tax {

class TPreviewFormnew;

struct TPayVoucher {
  bool NeedPrint = false;
  std::string Pzbh, Sphm, Sz, Sm, Ssqq, Ssqz;
  double Sjje = 0;
  std::string Jkrq, Bz;
};

class TNetJKPZForm : public QDialog {
 public:
  explicit TNetJKPZForm(QWidget* parent = nullptr);

  // Boxes, plain messages, the clock's day and the modal preview; tests set them.
  TShowBox ShowBox;
  std::function<void(std::string_view text)> ShowPlain;
  std::function<QDate()> Today;
  std::function<void(TPreviewFormnew& preview)> ShowPreview;

  void FormShow();
  void Button1Click();
  // Reads a reply file (stored path); the grid shows its vouchers.
  void DeCodeXml(const std::string& file);
  // The current row, or the ticked ones.
  void PrintCurrent();
  void PrintSelected();
  void SetDates(const QString& from, const QString& to);
  void SetTicked(int row, bool ticked);
  void SetCurrentRow(int row);

  const std::vector<TPayVoucher>& Vouchers() const { return FRows; }
  const QImage& Seal() const { return FSeal; }

  QLabel* LabPYRSBH = nullptr;
  QLabel* LabSWZSJG = nullptr;
  QLabel* LabPYRQC = nullptr;
  QLabel* LabYHZH = nullptr;
  QLineEdit* dteFrom = nullptr;
  QLineEdit* dteTo = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* btnPrintSelected = nullptr;
  QTableWidget* grid = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int Box(std::string_view text, int kind) { return ShowBox(this, text, kind); }
  void FillGrid();
  void Print(bool ticked);

  std::vector<TPayVoucher> FRows;
  QImage FSeal;
  bool FFilling = false;
};

void ShowNetJKPZ(QWidget* owner);

}  // namespace tax
