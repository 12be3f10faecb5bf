#pragma once
// The report list of the current taxpayer ("报表列表"): a tree of periods
// (year, month, batch when groups are used) with their tax categories, and
// the instances of the chosen node with their states. From here periods are
// created and deleted, a period's report set is chosen, reports are opened,
// set back to not audited or emptied, and further instances of multi-instance
// reports are added and removed. Every instance belongs to the pool; the
// window only points at them.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tax/declare/U_GroupProp.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace tax {

class TRI_Nsbb;
class TF_ReCfgReport;

// Opens an instance in the report editor and returns when the editor has
// closed. The editor window installs it; empty while there is none.
std::function<void(QWidget* owner, TRI_Nsbb& report)>& EditReportHook();

// The row colour of an instance (TColor, blue byte first).
uint32_t ReportRowColour(int32_t state, bool selected);
// "月报", "季报", "年报" by period kind; empty for others.
std::string ReportKindCaption(int32_t periodKind);

// Whether the registration data issued in month `d23` fit a new period of
// the chosen kinds (mask 1, 2, 4) in the month `today` ("yyyymm").
bool RegistrationFitsPeriod(const std::string& d23, const std::string& today, const std::string& period, int32_t kinds,
                            const std::function<bool(int32_t, const std::string&, const std::string&)>& isFilingPeriod);

class TF_ReportList : public QDialog {
 public:
  explicit TF_ReportList(QWidget* owner = nullptr);
  ~TF_ReportList() override;

  // --- what the window asks of its user; tests answer themselves -------------
  // Message boxes (kinds of ShowMessageBox).
  std::function<int(QWidget* owner, std::string_view text, int kind)> ShowBox;
  // A warning box with a caption of its own: OK, or Yes/No when asked.
  std::function<int(const std::string& caption, const std::string& text, bool yesNo)> ShowWarning;
  // The period dialog: false on cancel, else the period and the kinds.
  std::function<bool(std::string& period, int32_t& kinds)> ChoosePeriod;
  // Runs the report choice window of a period, set up by the caller; returns
  // its result (exec() unless a test drives it).
  std::function<int(TF_ReCfgReport& window)> RunReportChoice;
  // Asked when the registration form cannot be brought up to date: true
  // creates an offline period.
  std::function<bool()> AskOffline;
  // Switches online declaration off (the main window's command).
  std::function<void()> SwitchNetUse;

  QAction* Action(const std::string& name) const;

  void BuildTree();
  void FillList();
  void UpdateActions();
  // The instances shown, in list order.
  std::vector<TRI_Nsbb*> ListedReports() const;
  TRI_Nsbb* SelectedReport() const;
  int32_t ListLevel() const;
  const TGroupProp& Selection() const { return FSelection; }

  void actCreateReportExecute();
  void actSelReportExecute();
  void actEditExecute();
  void actDeleteExecute();
  void actUnAuthExecute();
  void actUnAuthAllExecute();
  void actUnEditExecute();
  void actAddMultiReportExecute();
  void actDelMultiReportExecute();

  QToolBar* tlbButtonBar = nullptr;
  QTreeWidget* tvwReport = nullptr;
  QTreeWidget* lvwReport = nullptr;
  QStatusBar* stbMain = nullptr;
  QLabel* stbPanels[3] = {};
  QProgressBar* FProgress = nullptr;
  QMenu* pmCtrlReport = nullptr;
  QMenu* pmEditRep = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void tvwReportChange();
  void SelectFirstPeriod();
  void SetPeriodPanel();
  void SetCountPanel();
  void PaintRows();
  void RefreshStates();
  // Deletes the node and every ancestor it leaves without children.
  void DeleteNodeAndEmptyAncestors(QTreeWidgetItem* node);
  void AppendCategoryNodes(QTreeWidgetItem* parent, const std::vector<int32_t>& categories);
  int Box(std::string_view text, int kind);
  bool CreatePeriodReports(const std::string& period, int32_t kinds);
  // Runs the pool's creation with the progress bar; raises what it raises.
  bool CreateWithProgress(const std::string& period, int32_t group, const std::vector<std::string>& ids);
  std::string ReportCaptionOf(const std::string& id) const;

  std::map<std::string, QAction*> FActions;
  TGroupProp FSelection;
  bool FShown = false;
};

// Opens the report list modally over the owner.
void ShowReportList(QWidget* owner);

}  // namespace tax
