#pragma once
// The taxpayer dialog: the id and the short name of a taxpayer being added
// or changed, checked before the dialog closes with OK.

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tax {
class TPyrManager;
}

namespace pyr {

class TF_Pyrmc : public QDialog {
 public:
  explicit TF_Pyrmc(QWidget* parent = nullptr);

  // Also the id the dialog was opened with; ids are checked against others
  // only when they differ from it.
  void SetId(const std::string& id);
  // As typed (letters upper case).
  std::string GetId() const;
  void SetName(const std::string& name);
  std::string GetName() const;

  void btnOKClick();
  // The boxes in order, each refusal with a warning and the box concerned
  // focused.
  bool Validate();

  std::string OriginalId;  // empty when adding
  // The list ids are checked against; by default the main window's.
  tax::TPyrManager* Pyrs = nullptr;
  // Shows a box (kinds of ShowMessageBox); tests answer it themselves.
  std::function<int(QWidget* owner, std::string_view text, int kind)> ShowBox;

  QLabel* Label1 = nullptr;
  QLineEdit* edtPyrsbh = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* edtPyrmc = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  void Refuse(std::string_view text, QLineEdit* box);
};

}  // namespace pyr
