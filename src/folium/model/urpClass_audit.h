#pragma once
// The receiver of audit failures and the number text of their sides. The
// audits themselves are the report's audit manager (TReportAuditMgr,
// TReportAuditMgr2 in urpClass.h).

#include <cstdint>
#include <string>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/model/uRpDef.h"
#include "folium/model/urpClass.h"

namespace folium {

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

// "%.5f" of the number, read back to its shortest decimal text.
std::string AuditNumberText(double value);

}  // namespace folium
