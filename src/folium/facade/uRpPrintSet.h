#pragma once
// The property sheet "打印设置": a report's print options on four pages
// ("page", "margin", "pagination", "other"), applied to the report and, on
// request, copied to other reports of the task.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "folium/kit/uWizard.h"
#include "folium/model/uRpAbstractTask.h"
#include "folium/model/uRpDef.h"

class QMenu;
class QPushButton;
class QWidget;

namespace folium {

// Dialog resources of the four pages.
inline constexpr int32_t kPrintSetPageDlg = 312;
inline constexpr int32_t kPrintSetMarginDlg = 309;
inline constexpr int32_t kPrintSetPaginationDlg = 311;
inline constexpr int32_t kPrintSetOtherDlg = 313;

class TRpPrintSet : public kit::TWizard {
 public:
  using TAppliedEvent = std::function<void()>;

  TRpPrintSet(IntfPtr<IReport> report, IntfPtr<ITask> task, TAppliedEvent onApplied);
  ~TRpPrintSet() override;

  // The caption and the four pages.
  void AddPages();

  bool ApplyEnabled() const { return FApplyEnabled; }
  // The options as the opened pages show them; pages never opened keep the
  // report's values.
  TrpfPrintOption ReadControls();
  // "cmd_all", "cmd_page" or "cmd_zerovalue" for the named reports.
  void ApplyToReports(const std::string& command, const std::vector<std::string>& names);
  // The menu of "应用到所有表" (null before the first page was made).
  QMenu* ApplyMenu() const { return FMenu; }
  QPushButton* ApplyAllButton() const { return FApplyAll; }
  // The page's control by id (null when the page was never opened).
  QWidget* Control(const std::string& page, int32_t id) const;

  LRESULT InitPage(kit::TWzdPage& page) override;
  LRESULT DestroyPage(kit::TWzdPage& page) override;
  LRESULT Apply(kit::TWzdPage& page, bool& allow) override;
  LRESULT QueryCancel(kit::TWzdPage& page, bool& allow) override;
  LRESULT PageCommand(kit::TWzdPage& page, int32_t itemId) override;

 protected:
  // The printer set-up dialog over the program's printer; true when accepted.
  virtual bool RunPrinterSetupDialog();
  // Chooses the reports for ApplyToReports; false when cancelled.
  virtual bool ChooseReports(std::vector<std::string>& names);

 private:
  void FillPage(kit::TWzdPage& page);
  void FillPaperList();
  void Connect(kit::TWzdPage& page);
  void Changed();
  void EnablePagination(int32_t type);
  void PutPagePaperOnPrinter();
  void PrinterSetup();
  void MenuCommand(const std::string& command);
  HWND PageWindow(const std::string& name) const;

  IntfPtr<IReport> FReport;
  IntfPtr<ITask> FTask;
  TAppliedEvent FOnApplied;
  QPushButton* FApplyAll = nullptr;
  QMenu* FMenu = nullptr;
  std::vector<int32_t> FPaperCodes;
  bool FOrientPaperChanged = false;
  bool FPrinterSetupAccepted = false;
  bool FLoading = false;
  bool FLandscape = false;
  bool FApplyEnabled = false;
  int32_t FPaginationType = 0;
  bool FPaginationFilled = false;
};

// Opens the sheet modally for the report; onApplied runs after options were
// written to the report. No printer: "尚未安装打印机！" and nothing opens.
void ShowPrintSetup(IntfPtr<IReport> report, IntfPtr<ITask> task, TRpPrintSet::TAppliedEvent onApplied);

// Registers the four page layouts (done by the sheet itself).
void RegisterPrintSetPages();

}  // namespace folium
