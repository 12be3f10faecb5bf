#pragma once
// The dialog that lists a task's reports in a tree by report kind, with
// check boxes, and answers the names of the reports ticked.

#include <cstdint>
#include <string>
#include <vector>

#include "folium/kit/uDlgRes.h"
#include "folium/model/uRpAbstractTask.h"
#include "rtl/Classes.h"

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace folium {

inline constexpr int32_t kSelectRptDlgId = 322;

class TSelectRptDlg : public kit::TModalDlg {
 public:
  // Labels of the report nodes, as the popup menu chooses them.
  enum TLabels : int32_t { lbNames = 0, lbShortNames = 1, lbFullNames = 2 };

  TSelectRptDlg(HWND parent, ITask& task, rtl::TStrings& result);
  ~TSelectRptDlg() override;

  void SetKinds(std::vector<std::string> kinds) { FKinds = std::move(kinds); }
  void SetCaption(std::string caption) { FCaption = std::move(caption); }
  void SetPrompt(std::string prompt) { FPrompt = std::move(prompt); }
  void SetMultiSelect(bool on) { FMultiSelect = on; }

  QTreeWidget* Tree() const { return FTree; }
  QMenu* PopupMenu() const { return FMenu; }
  void ShowLabels(TLabels labels);

 protected:
  void InitDialog() override;
  bool CanClose(int32_t result) override;

 private:
  void AddKind(const std::string& kind);
  void AddReport(QTreeWidgetItem* kindNode, IReport& report, bool analysis);
  std::vector<QTreeWidgetItem*> ReportNodes() const;
  void Layout();

  ITask& FTask;
  rtl::TStrings& FResult;
  std::vector<std::string> FKinds;
  std::string FCaption, FPrompt;
  bool FMultiSelect = false;
  QTreeWidget* FTree = nullptr;
  QMenu* FMenu = nullptr;
  std::vector<std::string> FNames, FShortNames, FFullNames;  // in tree order
  class TEvents;
  TEvents* FEvents = nullptr;
};

// Shows the dialog with check boxes over the active window; true when it
// closed with OK, result then having the chosen report names appended. No
// kinds: every kind of report.
bool SelectReports(ITask& task, rtl::TStrings& result, const std::vector<std::string>& kinds,
                   const std::string& prompt, const std::string& caption);

// Registers the dialog's layout (done by SelectReports).
void RegisterSelectRptDlg();

}  // namespace folium
