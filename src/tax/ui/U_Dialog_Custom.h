#pragma once
// A message dialog with two buttons captioned by the caller.

#include <QDialog>

#include <string>

class QPushButton;
class QPlainTextEdit;

namespace tax {

class TOKBottomDlg : public QDialog {
 public:
  explicit TOKBottomDlg(QWidget* owner = nullptr);
  QPlainTextEdit* RichEditMsg = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
};

// Shows the message modally; the caption of the button pressed (Cancel's
// when the window was closed).
std::string ShowCustomDialog(const std::string& caption, const std::string& message, const std::string& okCaption,
                             const std::string& cancelCaption, QWidget* owner = nullptr);

}  // namespace tax
