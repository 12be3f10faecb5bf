#pragma once
// The order in which reports of one period must be filled: schedules before
// the main VAT return, allocation tables before or after the income-tax
// returns by the taxpayer's registration, the basic-information form before
// the annual income-tax schedules. Checked before a report of the list is
// opened; only the instances listed with it take part.

#include "tax/core/U_ReportIdLists.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tax {

class TRI_Nsbb;

struct TListedReport {
  std::string Id;
  int32_t State = 0;
};

struct TFillOrderInput {
  // the report to be opened
  std::string Id;
  int32_t State = 0;
  int32_t PeriodKind = 0;
  std::string DisplayName;
  // the instances of the list, in list order
  std::vector<TListedReport> Listed;
  const TReportIdLists* Lists = nullptr;
  // The first integer value of a registration cell ("D17" ...), -1 when none.
  std::function<int32_t(const char* cell)> RegCellInt;
  // A cell of the annual form-selection report of the report's period.
  std::function<std::string(const std::string& cell)> FormSelectionCell;
};

struct TFillOrderBlock {
  int32_t Check = 0;  // 0: the report may be opened
  std::string Caption;
  std::string Text;
};

TFillOrderBlock CheckFillOrder(const TFillOrderInput& input);

// The input for an instance and the instances listed with it, read from the
// global object.
TFillOrderInput FillOrderInputOf(TRI_Nsbb& report, const std::vector<TRI_Nsbb*>& listed);

}  // namespace tax
