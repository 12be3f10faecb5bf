#pragma once
// The taxpayer information window: the company-information reports the
// taxpayer uses (at most one registration form), filled in the report
// editor, and the tax categories with their items, whose page is built from
// the categories when the window shows. Saving stores the chosen forms, the
// categories and the items' choices, and enables the reports they name.

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>

class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QWidget;

namespace tax {

class TReportInfo;
class TSZOption;
class TSzxx;

// Opens a report instance in the report editor and returns when the editor
// closes; the report editor installs it. Empty: there is no editor.
std::function<void(QWidget* owner, TReportInfo& report)>& ReportEditorOpener();

class TF_SWDJ : public QDialog {
 public:
  explicit TF_SWDJ(QWidget* parent = nullptr);
  ~TF_SWDJ() override;

  // Shows a box (kinds of ShowMessageBox); tests answer it themselves.
  std::function<int(QWidget* owner, std::string_view text, int kind)> ShowBox;

  bool FModified = false;
  bool FSaved = false;  // the result of the last save, read by the opener

  void SetModified(bool value);
  void ShowTaxCategoryPage();

  // What showing the window does: the registration list and the tax page.
  void FormShow();
  void FillRegistrationList();
  void BuildTaxPage();
  void LayoutItems(TSzxx& category);
  // The registration list's check changed on the entry.
  void chklstSWDJClickCheck(QListWidgetItem* entry);
  void chklstSWDJClick();
  void btnTianBiaoClick();
  // The whole save with its checks; true when the window may close.
  bool Save();
  bool SaveAll();
  // False keeps the window open.
  bool FormCloseQuery();

  QTabWidget* pgcMain = nullptr;
  QWidget* tsDJ = nullptr;
  QWidget* tsSZ = nullptr;
  QListWidget* chklstSWDJ = nullptr;
  QPushButton* btnTianBiao = nullptr;
  QScrollArea* sbxSz = nullptr;
  QWidget* sbxContent = nullptr;  // what the scroll box scrolls
  QPushButton* btnSave = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  int Box(std::string_view text, int kind) { return ShowBox(this, text, kind); }
  void BuildCategory(TSzxx& category, int& top);
  void CreateItemControl(TSZOption& item, QWidget* panel);
  void PlaceItem(TSZOption& item, bool& newRow, int half);
  bool FitsInColumn(QWidget* control, QWidget* label, int half) const;
  void RepositionPanels(QWidget* panel);
  void ApplyRelatedOptionsUI(TSZOption& item, int value);
  void CategoryCheckClick(TSzxx& category);
  void ItemChanged(TSZOption& item);
  int TextWidth(const std::string& text) const;
  void ClearControlReferences();
  bool CheckRegistration();
  bool VatCheck();

  bool FLoading = false;
  bool FShown = false;
};

}  // namespace tax
