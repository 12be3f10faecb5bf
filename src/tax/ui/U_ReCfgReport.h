#pragma once
// The report selection window: every declaration report kind in a tree by
// tax category, each with a check mark, checked against the combination
// rules. Mode 1 enables exactly the checked reports; mode 2 chooses the
// reports of one period and closes with OK, leaving the rest to the report
// list.

#include "tax/ui/U_ViewMenu.h"

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QLabel;
class QSplitter;
class QStatusBar;
class QToolBar;
class QTreeWidget;

namespace tax {

class TRepConfig;

class TF_ReCfgReport : public QDialog {
 public:
  explicit TF_ReCfgReport(QWidget* parent = nullptr);

  // Shows a box (kinds of ShowMessageBox) and opens help; tests answer them.
  std::function<int(QWidget* owner, std::string_view text, int kind)> ShowBox;
  std::function<void(std::string_view topic)> ShowHelp;

  int FMode = 1;
  std::string FPeriod;  // mode 2: the period whose reports are chosen
  std::vector<std::string> FInitialIds;
  std::vector<std::string> FCheckedIds;

  void SetUp(int mode, const std::vector<std::string>& ids, const std::string& caption);
  void FillTree(const std::vector<std::string>& checkedIds);
  // What showing the window does.
  void FormShow();
  void tvwReportChange();
  // True when the choice was stored (mode 1) or taken (mode 2).
  bool actSaveExecute();
  // In mode 1 asks whether to save changed marks; false keeps the window
  // open.
  bool FormCloseQuery();
  std::string StatusText() const;

  QToolBar* tlbButtonBar = nullptr;
  TRepConfig* tvwReport = nullptr;
  QSplitter* splMain = nullptr;
  QTreeWidget* lvwInfo = nullptr;
  QStatusBar* stbmain = nullptr;
  QLabel* stbPanel = nullptr;
  QAction* actSave = nullptr;
  TToolBarView View;

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  int Box(std::string_view text, int kind) { return ShowBox(this, text, kind); }
  std::vector<std::string> CheckedIds() const;

  bool FShown = false;
};

}  // namespace tax
