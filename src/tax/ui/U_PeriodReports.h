#pragma once
// Which of the taxpayer's enabled report kinds belong to a tax period: the
// editions replaced at fixed dates, the reports only some taxpayers file (by
// registration type, industry, accounting system or the other report
// families they use) and the families that exclude each other.

#include "tax/core/U_ReportIdLists.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tax {

// What the rules ask of the taxpayer besides the registration values handed
// to them; read once per selection.
struct TReportRuleFacts {
  const TReportIdLists* Lists = nullptr;
  bool HideTaxAllocationForms = false;
  bool RegB15IsYes = false;
  bool RegD15IsYes = false;
  bool RegD14NotGeneral = false;
  bool RegD14Special = false;
  bool HasPersonalRegData = false;
  bool AnyXqycFinanceEnabled = false;
  bool AnyIndustryFinanceEnabled = false;
};
// The facts of the global object; raises without one.
TReportRuleFacts CurrentReportRuleFacts();

// The registration values a selection reads once (CheckRegistrationCodes).
struct TRegistrationCodes {
  std::vector<std::string> IndustryPrefixes;  // first two characters of B8, D10, D11, D12
  std::vector<std::string> AccountingSystem;  // D8
  std::vector<std::string> IndustryDetail;    // B13
  std::vector<std::string> RegistrationTypes;  // B3
};

// True when the report does not belong to the period ("yyyymm"); the texts
// explaining a financial-statement exclusion are added to `messages`, each
// once. The quarterly flag is taken but no rule reads it.
bool IsReportExcluded(const TReportRuleFacts& facts, std::string_view period, std::string_view id,
                      bool allocationUser, bool quarterly, bool reformUser, std::vector<std::string>& messages,
                      const TRegistrationCodes& codes);

// The ids of the reports to create for the period and the chosen period
// kinds (a mask of 1 monthly, 2 quarterly, 4 yearly), in settings order.
// Reads the registration codes (their own warning when incomplete: nothing
// is selected) and shows the explanations of excluded reports in one
// warning box.
std::vector<std::string> SelectReportsForPeriod(const std::string& period, int32_t kinds);

// Adds the text unless it is there already.
void AddMessageOnce(std::vector<std::string>& messages, const std::string& text);

}  // namespace tax
