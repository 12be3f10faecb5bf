/*
 * Table-driven checks of the tax-period helpers, which read period texts of the form yyyymm or
 * yyyymmdd together with a numeric period kind. The first test fixes which text lengths are parsed
 * at all, the second the previous period and the start and end dates for each kind, the third
 * month stepping and the default period for a date, and the last the caption texts built from a
 * period.
 */
#include "tax/core/U_TaxPeriod.h"

#include "rtl/DateUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TaxPeriod, PartsOnlyOfSixAndEightCharacterTexts) {
  // Only six- and eight-character texts are split; any other length, empty included, gives zeros
  // and empty texts, and a six-character period has no day.
  struct Case {
    const char* period;
    int year, month, day;
    const char* yearText;
    const char* monthText;
    const char* dayText;
  } cases[] = {
      {"201305", 2013, 5, 0, "2013", "05", ""},
      {"20130517", 2013, 5, 17, "2013", "05", "17"},
      {"2013", 0, 0, 0, "", "", ""},
      {"2013051", 0, 0, 0, "", "", ""},
      {"", 0, 0, 0, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    EXPECT_EQ(tax::GetPeriodYear(c.period), c.year);
    EXPECT_EQ(tax::GetPeriodMonth(c.period), c.month);
    EXPECT_EQ(tax::GetPeriodDay(c.period), c.day);
    EXPECT_EQ(tax::GetPeriodYearText(c.period), c.yearText);
    EXPECT_EQ(tax::GetPeriodMonthText(c.period), c.monthText);
    EXPECT_EQ(tax::GetPeriodDayText(c.period), c.dayText);
  }
}

// Every kind, across year ends; a yearly period covers the year before when
// its month is before June.
TEST(TaxPeriod, ArithmeticByKind) {
  // Kind 1 steps by month, kind 2 by quarter, where previous is the first month of the quarter
  // before, and kind 4 by year; kind 3 returns the period unchanged with empty dates.
  struct Case {
    int kind;
    const char* period;
    const char* previous;
    const char* start;
    const char* end;
  } cases[] = {
      {1, "201305", "201304", "20130501", "20130531"},
      {1, "201301", "201212", "20130101", "20130131"},
      {1, "201302", "201301", "20130201", "20130228"},
      {1, "201202", "201201", "20120201", "20120229"},
      {2, "201305", "201301", "20130401", "20130630"},
      {2, "201302", "201210", "20130101", "20130331"},
      {2, "201312", "201307", "20131001", "20131231"},
      {4, "201403", "201301", "20130101", "20131231"},
      {4, "201306", "201301", "20130101", "20131231"},
      {4, "201312", "201301", "20130101", "20131231"},
      {4, "201301", "201201", "20120101", "20121231"},
      {3, "201305", "201305", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.period);
    EXPECT_EQ(tax::GetPreviousPeriod(c.kind, c.period), c.previous);
    EXPECT_EQ(tax::GetPeriodStartDate(c.kind, c.period), c.start);
    EXPECT_EQ(tax::GetPeriodEndDate(c.kind, c.period), c.end);
  }
  // The previous yearly period covers exactly the tax year before.
  for (const char* period : {"201403", "201306", "201312", "201305"})
    EXPECT_EQ(tax::GetTaxYear(tax::GetPreviousPeriod(4, period)), tax::GetTaxYear(period) - 1) << period;
}

TEST(TaxPeriod, NextMonthAndDefaultPeriod) {
  EXPECT_EQ(tax::GetNextMonth("201312"), "201401");
  EXPECT_EQ(tax::GetNextMonth("201305"), "201306");
  EXPECT_EQ(tax::GetNextMonth(""), "");
  // On or before the 15th the default is the month before; from the 16th it is the current month,
  // and January 10th falls back into December of the previous year.
  EXPECT_EQ(tax::GetDefaultPeriodAt(rtl::EncodeDate(2013, 5, 15)), "201304");
  EXPECT_EQ(tax::GetDefaultPeriodAt(rtl::EncodeDate(2013, 5, 16)), "201305");
  EXPECT_EQ(tax::GetDefaultPeriodAt(rtl::EncodeDate(2014, 1, 10)), "201312");
  EXPECT_EQ(tax::MakePeriod(2013, 5), "201305");
  EXPECT_EQ(tax::PadTo2("7"), "07");
}

TEST(TaxPeriod, Captions) {
  EXPECT_EQ(tax::GetPeriodCaption("201305"), "2013年5月");
  // For May the quarter starts in April, the first day of the second quarter.
  EXPECT_EQ(tax::GetQuarterStartCaption("201305"), "2013年04月 01 日");
  // February 2012 ends on the 29th because 2012 is a leap year.
  EXPECT_EQ(tax::FormatMonthEndDate("201202"), "2012 年 02 月 29 日");
  EXPECT_EQ(tax::BatchCaption(2), "批次2");
  EXPECT_EQ(tax::PeriodCaption("2013年"), "2013年所属期");
  std::string text = "A ";
  // AppendPeriodCaption adds to the text already there instead of replacing it; an empty period
  // gives the placeholder caption.
  tax::AppendPeriodCaption("201305", text);
  EXPECT_EQ(text, "A 税款所属期：2013年5月");
  text.clear();
  tax::AppendPeriodCaption("", text);
  EXPECT_EQ(text, "税款所属期：（无）");
}

}  // namespace
