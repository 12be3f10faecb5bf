#pragma once
// Audits of a report: every data cell that does not allow nulls must hold a
// value, and every audit rule (a logical formula, optionally split into batch
// sub-rules) must give "T". Failures go to an IOutputAuditInfo with the
// rule's left and right values and their difference.
//
// A variable-length (planar) report is audited record by record; rules
// marked interrow compare records with each other and are left to the
// inter-record pass, which finds the records a failed rule read through TC
// references (REPORT->key) and clears their audit tags.
//
// The auditor works over the report's audit rules (GetAuditMgr()->Items())
// and its record data (GetExpMgr()->RecordData()); formulas are evaluated
// by a TCalcExp of its own over the value provider it is given.

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/base/uProgress.h"
#include "folium/calc/uRpCalcExp.h"
#include "folium/model/uRpDef.h"

namespace folium {

class TReport;
class TReport2;
class IRpData;

// The receiver of failures (the audit list, the component facade).
class IOutputAuditInfo : public virtual IInterface {
 public:
  // One failed rule; batchIndex is -1 for a rule without sub-rules.
  virtual void OutputAuditItem(const TAuditItem& item, int32_t batchIndex, const std::string& reportName,
                               const std::string& leftText, const std::string& rightText,
                               const std::string& diffText, const std::vector<std::string>& usedNames) = 0;
  // Cells that must not be empty and are.
  virtual void OutputNullCells(const std::string& reportName, const std::vector<std::string>& cellNames) = 0;
  // In a planar report, count records failed.
  virtual void OutputPlanarRows(const std::string& reportName, int32_t count) = 0;
};

// The kinds 0 to 7 of audit rules; kind 0 also selects the null-cell check.
using TAuditKinds = std::bitset<8>;

class TReportAuditor : public rtl::TObject {
 public:
  // provider answers the report's cells and everything else the formulas
  // read (the report's TExpCalcProvider); it may be null, then every cell
  // reference is null.
  TReportAuditor(TReport* report, IntfPtr<ICalcExp> provider);
  ~TReportAuditor() override;
  TReportAuditor(const TReportAuditor&) = delete;
  TReportAuditor& operator=(const TReportAuditor&) = delete;

  // Output and progress may be null. A rule without postfix text raises
  // "审核公式:" + zz + "没有后缀形式"; cancelling the progress raises
  // ECancelException. Planar reports audit every record (no progress).
  bool AuditAll(IOutputAuditInfo* output, IProgress* progress);
  // Only rules whose kind is in kinds; the null cells only with kind 0. The
  // record's audit tag is set to the answer.
  bool AuditByKinds(const TAuditKinds& kinds, IOutputAuditInfo* output, IProgress* progress);
  bool AuditNullCells(IOutputAuditInfo* output);
  // False when a named data cell's value holds an apostrophe.
  bool CheckQuotes();
  // Planar reports: the current record with all rules, its tag set to the answer.
  bool AuditCurrentRecord(IOutputAuditInfo* output);

  // The last failure.
  const std::string& LeftText() const { return FLeftText; }
  const std::string& RightText() const { return FRightText; }
  const std::string& DiffText() const { return FDiffText; }
  const std::vector<std::string>& UsedNames() const { return FUsedNames; }

  TReport* Report() const { return FReport; }
  TCalcExp& Evaluator() { return FEvaluator; }

 private:
  class TRecordingProvider;
  struct TFormula {
    int32_t BatchIndex;
    const std::string* zz;
    const std::string* hz;
    const std::string* lhz;
    const std::string* rhz;
  };

  std::string CalcExp(const std::string& hz);
  std::vector<std::string> NamesReadBy(const std::string& hz);
  IRpData* RecordData() const;
  std::vector<TFormula> FormulasOf(const TAuditItem& item) const;
  bool AuditFormula(const TAuditItem& item, const TFormula& f, IOutputAuditInfo* output);
  bool AuditRule(const TAuditItem& item, IOutputAuditInfo* output);
  bool FixedAudit(const TAuditKinds* kinds, IOutputAuditInfo* output, IProgress* progress);
  bool PlanarAudit(const TAuditKinds* kinds, IOutputAuditInfo* output);
  std::string KeyText(TReport2* report) const;
  // Counting mode with the current record's key (counting true), else
  // marking mode; answers the count. FInterFailures counts every failure.
  int32_t InterRowPass(bool counting, const std::string& key, IOutputAuditInfo* output);
  int32_t MarkRecord(const std::string& ref);
  void ClearTexts();

  TReport* FReport;
  TReport2* FReport2;  // null for a fixed report
  IntfPtr<TRecordingProvider> FProvider;
  TCalcExp FEvaluator;
  std::string FLeftText, FRightText, FDiffText;
  std::vector<std::string> FUsedNames;
  int32_t FInterFailures = 0;
};

// "%.5f" of the number, read back to its shortest decimal text.
std::string AuditNumberText(double value);

}  // namespace folium
