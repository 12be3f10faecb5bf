#pragma once
// The form shown before a report prints: the printer, the pages (all, the
// page in view, or a page list) and the copies with or without collation.

#include <QDialog>

#include <string>

#include "folium/facade/uPrintSelectInfo.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace folium {

class TFrmPrintSelectPage : public QDialog {
 public:
  explicit TFrmPrintSelectPage(const std::string& printerName, QWidget* parent = nullptr);

  // The choice made, filled when the form closes with OK.
  const TPrintSelectInfo& Info() const { return FInfo; }
  // OK's check and the record; false keeps the form open.
  bool Confirm();
  void done(int result) override;

  QComboBox* ComboPrintName;
  QLabel *lbStatus, *lbtype, *lbposition, *lbdetail;
  QPushButton *btnPrintSet, *BtnPrintPreView;
  QRadioButton *RbtnAllPage, *RbtnCurPage, *RbtnSelectPage;
  QLineEdit* edtPageRange;
  QSpinBox* edtpageNum;
  QCheckBox* CheckBox1;
  QLabel *Image1, *Image2;
  QPushButton *Button1, *Button2;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RadioClick();
  void CollateClick();
  std::string FPrinterName;
  TPrintSelectInfo FInfo;
};

// True when the user chose OK; info then holds the choice (CurrentPage 0),
// otherwise it is left as it was.
bool SelectPrintPages(const std::string& printerName, TPrintSelectInfo& info);

// A typed page list as the page rules read it: full-width commas and full
// stops become ",".
std::string NormalizePageRange(const std::string& text);
// Whether the page-list edit takes a typed character: digits, ",", "-" and
// the full-width punctuation of GBK (lead byte 0xA3).
bool PageRangeKeyAllowed(const std::string& gbkChar);

}  // namespace folium
