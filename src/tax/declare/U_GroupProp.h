#pragma once
// Report groups: the report instances of one period that the send wizard and
// the report lists handle together, and the captions of instance states and
// period kinds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tax {

class TReportInfo;

class TGroupProp {
 public:
  // Year and month follow a text of 6 or 8 characters, else they are 0.
  void SetPeriod(std::string_view text);
  void SetYear(int32_t year);
  void SetMonth(int32_t month);
  const std::string& Period() const { return FPeriod; }
  int32_t Year() const { return FYear; }
  int32_t Month() const { return FMonth; }

  // The instances are not owned.
  void AddReport(TReportInfo* report) { FReports.push_back(report); }
  int32_t Count() const { return static_cast<int32_t>(FReports.size()); }
  TReportInfo* GetReport(int32_t index) const { return FReports.at(index); }

  // 0 year; 1 year and month; 2 and the batch (taxpayers using groups) or
  // the tax category; 3 both; anything else nothing.
  std::string GetPeriodText() const;

  int32_t FBatch = 0;
  int32_t FCategory = 0;
  int32_t FTextKind = -1;
  std::string FPackageName;

 private:
  std::vector<TReportInfo*> FReports;
  std::string FPeriod;
  int32_t FYear = 0;
  int32_t FMonth = 0;
};

std::string ReportStateCaption(int32_t state);
std::string ReportGroupCaption(int32_t periodKind);
bool CanSetUnaudited(int32_t state);
bool CanSetUnsaved(const TReportInfo& report);
bool CanSetUnsavedIn(const TReportInfo& report, bool debugMode);

}  // namespace tax
