#pragma once
// Tax periods (C_SSQX) and the writing of report cells.
//
// A period is a digit text: "yyyymm" for declaration reports, "yyyymmdd" for
// the daily customs periods. What stretch of time it covers follows from the
// report's period kind: 1 monthly, 2 quarterly (the quarter holding the
// month), 4 yearly (the tax year: the period's year, less 1 before June).

#include "rtl/DateUtils.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace folium {
struct TFoliumInfo;
}

namespace tax {

class TReportInfo;
class ITaskBook;

inline constexpr int32_t kPeriodMonthly = 1;
inline constexpr int32_t kPeriodQuarterly = 2;
inline constexpr int32_t kPeriodYearly = 4;

// Parts of a period; only texts of 6 or 8 characters have them (the day only
// 8): 0 or an empty text otherwise.
int32_t GetPeriodYear(std::string_view period);
int32_t GetPeriodMonth(std::string_view period);
int32_t GetPeriodDay(std::string_view period);
std::string GetPeriodYearText(std::string_view period);
std::string GetPeriodMonthText(std::string_view period);
std::string GetPeriodDayText(std::string_view period);

std::string MakePeriod(int32_t year, int32_t month);
std::string PadTo2(std::string_view text);
std::string GetNextMonth(std::string_view period);
// The tax year a yearly period covers.
int32_t GetTaxYear(std::string_view period);
// The period before: the month before, the quarter before (its first month),
// or for a yearly period January of the year after the previous tax year.
std::string GetPreviousPeriod(int32_t kind, std::string_view period);
// The period a new report usually belongs to: the month of `today`, or the
// month before up to the 15th.
std::string GetDefaultPeriod();
std::string GetDefaultPeriodAt(rtl::TDateTime today);
// "yyyymmdd" of the first and last day the period covers; empty for an
// unknown kind.
std::string GetPeriodStartDate(int32_t kind, std::string_view period);
std::string GetPeriodEndDate(int32_t kind, std::string_view period);

// --- captions ------------------------------------------------------------------
std::string GetQuarterStartCaption(std::string_view period);
std::string FormatMonthEndDate(std::string_view period);
std::string GetPeriodCaption(std::string_view period);
std::string YearCaption(int32_t year);
std::string MonthCaption(int32_t month);
std::string BatchCaption(int32_t group);
std::string PeriodCaption(std::string_view text);
void AppendPeriodCaption(std::string_view period, std::string& text);
// The engine's caption of the report; empty when it has none.
std::string GetReportCaption(const std::string& reportId);

// Sort order of instances: category, display order, multi index.
int CompareReportInfos(const TReportInfo* a, const TReportInfo* b);

std::string GetQcjcsjId();
void MakeQcjcsjKey(folium::TFoliumInfo& key, std::string_view period, int32_t group, int32_t multiIndex);

// Writes a cell of the instance the key names (row -1: a fixed cell); a name
// "link:cell" writes into the report the link cell points to. The book, when
// given, moves its selection to the written cell.
bool SetReportCell(const folium::TFoliumInfo& key, const std::string& cellName, const std::string& value,
                   ITaskBook* book, int32_t row);
bool SetOtherReportCell(const folium::TFoliumInfo& key, const std::string& name, const std::string& value,
                        int32_t row);

}  // namespace tax
