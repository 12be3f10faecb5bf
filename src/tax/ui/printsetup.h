#pragma once
// Print set-up of the template preview: the orientation of the template's
// first page and the printer's own settings taken into the report.

#include <QDialog>

#include <functional>

class QPushButton;
class QRadioButton;
class QTabWidget;

namespace tax {

class TPreviewFormnew;

class TPrintSetupForm : public QDialog {
 public:
  explicit TPrintSetupForm(TPreviewFormnew& preview, QWidget* parent = nullptr);

  // The printer's orientation, paper code and size into page "page1", its
  // name into the print options, and the same paper into every prepared page.
  void saveconfig();
  // The printer set-up dialog, then saveconfig when it is confirmed.
  void showprintersetup();

  // The printer set-up dialog; true when confirmed. Tests replace it.
  std::function<bool(QWidget* owner)> PrinterSetupDialog1;

  QTabWidget* PageControl1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;  // 纵向
  QRadioButton* RadioButton2 = nullptr;  // 横向
  QPushButton* Button1 = nullptr;        // 详细设置
  QPushButton* Button2 = nullptr;        // 确定
  QPushButton* Button3 = nullptr;        // 取消

 private:
  void SetOrientation(bool landscape);
  TPreviewFormnew& FPreview;
};

}  // namespace tax
