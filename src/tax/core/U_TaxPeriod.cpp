/*
 * Works with tax periods written as "YYYYMM", or with a day as "YYYYMMDD". Parts are read only
 * from strings of those lengths and come back as 0 or empty otherwise. From these it builds
 * previous and next periods, start and end dates for the monthly, quarterly or yearly kind, and
 * captions. The yearly kind uses a tax year in which months before June belong to the previous
 * year. The last functions set report cells through G_ReportTask, sending a name of the form
 * "report:cell" to the linked report.
 */
#include "tax/core/U_TaxPeriod.h"

#include "rtl/SysUtils.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"

namespace tax {

namespace {

bool HasParts(std::string_view period) { return period.size() == 6 || period.size() == 8; }

// For example month 8 gives (8-1)/3*3 = 6, so its quarter runs from month 7 to month 9.
int32_t QuarterFirstMonth(int32_t month) { return (month - 1) / 3 * 3 + 1; }
int32_t QuarterLastMonth(int32_t month) { return (month - 1) / 3 * 3 + 3; }

std::string LastDayOf(int32_t year, int32_t month) {
  // For example year 2023 and month 2 give "20230228".
  return MakePeriod(year, month) + PadTo2(rtl::IntToStr(rtl::DaysInAMonth(year, month)));
}

}  // namespace

int32_t GetPeriodYear(std::string_view period) {
  // Non-digit text reads as 0.
  return HasParts(period) ? rtl::StrToIntDef(period.substr(0, 4), 0) : 0;
}
int32_t GetPeriodMonth(std::string_view period) {
  return HasParts(period) ? rtl::StrToIntDef(period.substr(4, 2), 0) : 0;
}
int32_t GetPeriodDay(std::string_view period) {
  return period.size() == 8 ? rtl::StrToIntDef(period.substr(6, 2), 0) : 0;
}
std::string GetPeriodYearText(std::string_view period) {
  return HasParts(period) ? std::string(period.substr(0, 4)) : std::string();
}
std::string GetPeriodMonthText(std::string_view period) {
  return HasParts(period) ? std::string(period.substr(4, 2)) : std::string();
}
std::string GetPeriodDayText(std::string_view period) {
  return period.size() == 8 ? std::string(period.substr(6, 2)) : std::string();
}

std::string MakePeriod(int32_t year, int32_t month) { return rtl::IntToStr(year) + PadTo2(rtl::IntToStr(month)); }

std::string PadTo2(std::string_view text) { return PadText(text, '0', 2, true); }

std::string GetNextMonth(std::string_view period) {
  if (period.empty()) return {};
  int32_t year = GetPeriodYear(period);
  int32_t month = GetPeriodMonth(period) + 1;
  // For example "202312" gives "202401".
  if (month > 12) {
    month = 1;
    ++year;
  }
  return MakePeriod(year, month);
}

int32_t GetTaxYear(std::string_view period) {
  int32_t year = GetPeriodYear(period);
  // For example "202405" gives 2023 and "202406" gives 2024.
  return GetPeriodMonth(period) < 6 ? year - 1 : year;
}

std::string GetPreviousPeriod(int32_t kind, std::string_view period) {
  int32_t year = GetPeriodYear(period);
  int32_t month = GetPeriodMonth(period);
  switch (kind) {
    case kPeriodMonthly:
      --month;
      break;
    case kPeriodQuarterly:
      // For example "202402" has first month 1, and minus 3 gives -2, which the wrap below turns
      // into "202310".
      month = QuarterFirstMonth(month) - 3;
      break;
    case kPeriodYearly:
      // January of the year after the previous tax year: only a period before
      // June belongs to the year before its own, so from June on the year
      // stays (taking one off there would skip a tax year).
      year = GetTaxYear(period);
      month = 1;
      break;
    default:
      break;
  }
  // A monthly "202401" drops to month 0 here and becomes "202312".
  if (month <= 0) {
    month += 12;
    --year;
  }
  return MakePeriod(year, month);
}

std::string GetDefaultPeriod() { return GetDefaultPeriodAt(rtl::Date()); }

std::string GetDefaultPeriodAt(rtl::TDateTime today) {
  int year = 0, month = 0, day = 0;
  rtl::DecodeDate(today, year, month, day);
  // Short-circuit evaluation decrements the month only when the day is 15 or less: 10 January 2024
  // gives "202312" and 16 January gives "202401".
  if (day <= 15 && --month == 0) {
    month = 12;
    --year;
  }
  return MakePeriod(year, month);
}

std::string GetPeriodStartDate(int32_t kind, std::string_view period) {
  switch (kind) {
    case kPeriodMonthly:
      // Appends the day to the whole period, so it expects the six-character form.
      return std::string(period) + "01";
    case kPeriodQuarterly:
      // For example "202405" gives "20240401".
      return GetPeriodYearText(period) + PadTo2(rtl::IntToStr(QuarterFirstMonth(GetPeriodMonth(period)))) + "01";
    case kPeriodYearly:
      // For example "202403" gives "20230101", the start of its tax year.
      return rtl::IntToStr(GetTaxYear(period)) + "0101";
    default:
      return {};
  }
}

std::string GetPeriodEndDate(int32_t kind, std::string_view period) {
  switch (kind) {
    case kPeriodMonthly:
      return LastDayOf(GetPeriodYear(period), GetPeriodMonth(period));
    case kPeriodQuarterly:
      // For example "202405" gives "20240630".
      return LastDayOf(GetPeriodYear(period), QuarterLastMonth(GetPeriodMonth(period)));
    case kPeriodYearly:
      return rtl::IntToStr(GetTaxYear(period)) + "1231";
    default:
      return {};
  }
}

// --- captions ------------------------------------------------------------------

std::string GetQuarterStartCaption(std::string_view period) {
  return GetPeriodYearText(period) + "年" + PadTo2(rtl::IntToStr(QuarterFirstMonth(GetPeriodMonth(period)))) +
         "月 01 日";
}

std::string FormatMonthEndDate(std::string_view period) {
  const int32_t year = GetPeriodYear(period);
  const int32_t month = GetPeriodMonth(period);
  // The year is padded to four digits, and the day is the month's last.
  return PadText(rtl::IntToStr(year), '0', 4, true) + " 年 " + PadTo2(rtl::IntToStr(month)) + " 月 " +
         PadTo2(rtl::IntToStr(rtl::DaysInAMonth(year, month))) + " 日";
}

std::string GetPeriodCaption(std::string_view period) {
  return YearCaption(GetPeriodYear(period)) + MonthCaption(GetPeriodMonth(period));
}
std::string YearCaption(int32_t year) { return rtl::IntToStr(year) + "年"; }
std::string MonthCaption(int32_t month) { return rtl::IntToStr(month) + "月"; }
std::string BatchCaption(int32_t group) { return "批次" + rtl::IntToStr(group); }
std::string PeriodCaption(std::string_view text) { return std::string(text) + "所属期"; }

void AppendPeriodCaption(std::string_view period, std::string& text) {
  // An empty period gives a fixed text instead of a caption.
  text += period.empty() ? std::string("税款所属期：（无）") : "税款所属期：" + GetPeriodCaption(period);
}

std::string GetReportCaption(const std::string& reportId) {
  folium::TFoliumProperty property;
  // Empty when there is no report task or the task has no property for the id.
  if (!G_ReportTask || !G_ReportTask->GetReportProperty(reportId, property)) return {};
  return property.Caption;
}

int CompareReportInfos(const TReportInfo* a, const TReportInfo* b) {
  // An instance without a setting sorts as category and order 0.
  const int32_t kindA = a->FSetting ? a->FSetting->FKind : 0;
  const int32_t kindB = b->FSetting ? b->FSetting->FKind : 0;
  // Sorts by category, then display order, then multi-index, returning differences so that the
  // sign gives the order.
  if (kindA != kindB) return kindA - kindB;
  const int32_t orderA = a->FSetting ? a->FSetting->FDisplayOrder : 0;
  const int32_t orderB = b->FSetting ? b->FSetting->FDisplayOrder : 0;
  if (orderA != orderB) return orderA - orderB;
  return a->FMultiIndex - b->FMultiIndex;
}

std::string GetQcjcsjId() { return "QCJCSJ"; }

void MakeQcjcsjKey(folium::TFoliumInfo& key, std::string_view period, int32_t group, int32_t multiIndex) {
  MakeReportKey(key, GetQcjcsjId(), PadPeriod(period), multiIndex, group);
}

bool SetReportCell(const folium::TFoliumInfo& key, const std::string& cellName, const std::string& value,
                   ITaskBook* book, int32_t row) {
  // A name with a colon goes to the linked report, and in that case the book does not move to the
  // cell.
  if (cellName.find(':') != std::string::npos) return SetOtherReportCell(key, cellName, value, row);
  if (!G_ReportTask) return false;
  const bool ok = G_ReportTask->SetCellValue(key, cellName, row, value);
  // The book moves to the cell even when setting the value failed.
  if (book) book->GotoCell(cellName, row);
  return ok;
}

bool SetOtherReportCell(const folium::TFoliumInfo& key, const std::string& name, const std::string& value,
                        int32_t row) {
  const size_t colon = name.find(':');
  if (colon == std::string::npos || !G_ReportTask) return false;
  std::string linked;
  // The part before the colon names a report linked to key; when none is found nothing is set.
  G_ReportTask->GetLinkedReportName(key, name.substr(0, colon), linked);
  if (linked.empty()) return false;
  // Only the key's name changes; the period and the other fields stay.
  folium::TFoliumInfo other = key;
  other.Name = linked;
  return G_ReportTask->SetCellValue(other, name.substr(colon + 1), row, value);
}

}  // namespace tax
