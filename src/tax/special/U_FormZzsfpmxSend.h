#pragma once
// The send wizard of the invoice-detail module: the declaration wizard over
// the packages imported into audited invoice-detail instances (state 2, or 5
// after a failed comparison) instead of files generated from report cells.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tax/ui/U_Send.h"

namespace tax {

class TSendDeclare;

// One instance on offer, with the files its import folder holds for it.
struct TZzsFpmxReport {
  std::string FPeriod;  // year + month
  std::string FYear;
  std::string FMonth;
  std::string FReportCode;
  std::string FReportName;
  std::string FCategoryName;
  std::vector<std::string> FFiles;
};

// The instances of one period chosen for declaring.
struct TZzsFpmxReportList {
  std::string FPeriod;
  std::string FPackageName = "VURN$SSQ$_$PYRSBH$.zip";
  std::vector<std::unique_ptr<TZzsFpmxReport>> FReports;
};

// Every instance in state 2 or 5, by period, category and display order.
std::vector<std::unique_ptr<TZzsFpmxReport>> LoadFpmxSendReports();

// Copies the reports' imported files into the folder with a CRC file each,
// and the control file after them (none without any file); `step` runs
// after each report. Raises with the reason.
void ExportFpmxGroup(const TZzsFpmxReportList& group, const std::string& folder, std::vector<std::string>& files,
                     const std::function<void()>& step = {});

// Sets the job up for the groups: a TGroupProp per group, the export above,
// declared instances in state 3, no permit and no waiting check.
void PrepareFpmxJob(TSendDeclare& job, const std::vector<std::unique_ptr<TZzsFpmxReportList>>& groups);

class TFormZzsFpmxSend : public TF_Send {
 public:
  explicit TFormZzsFpmxSend(QWidget* parent = nullptr);
  ~TFormZzsFpmxSend() override;

  void FillTree() override;
  const std::vector<std::unique_ptr<TZzsFpmxReportList>>& Groups() const { return FGroups; }

 protected:
  bool FirstPageAction() override;

 private:
  std::vector<std::unique_ptr<TZzsFpmxReport>> FReports;  // the tree's
  std::vector<std::unique_ptr<TZzsFpmxReportList>> FGroups;
};

// The process-wide reference while the wizard is shown (null otherwise).
TFormZzsFpmxSend* CurrentFpmxSend();
// "增值税发票明细文件上报": online when online declaration is usable, else
// to files; shown modally.
void ShowZzsFpmxSend(QWidget* parent);

}  // namespace tax
