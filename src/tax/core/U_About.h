#pragma once
// The About box "关于": product name, version and patch number of the data,
// the support line.

#include <QDialog>

#include <string_view>

class QLabel;
class QPushButton;

namespace tax {

class TF_About : public QDialog {
 public:
  // Version and patch number as B_INFO holds them.
  TF_About(std::string_view version, std::string_view patchNo, QWidget* parent = nullptr);

  QLabel* imgHeader = nullptr;   // the header picture
  QLabel* imgIcon = nullptr;     // the program icon
  QLabel* lblProduct = nullptr;  // "Levyra"
  QLabel* lblVersion = nullptr;  // "版本号：" + version
  QLabel* lblPatch = nullptr;    // "补丁号：" + patch number
  QLabel* lblSupport = nullptr;  // the support line
  QPushButton* btnOK = nullptr;  // "确定"
};

// The About box of the global object's version, shown modally.
void ShowAbout();

}  // namespace tax
