/*
 * Checks the date and time routines against a serial day count in which 0 is 1899-12-30 and the
 * fraction is the time of day. Days before that date count down, while the time of day adds to the
 * size of the fraction, so 06:00 on 1899-12-29 is -1.25; the tests trace this through encoding,
 * decoding, timestamps, month steps, formatting and parsing. Failures are checked both through the
 * Try functions, which must leave their output untouched, and through the throwing forms, whose
 * message texts MessageOf captures. Parsing cases that depend on the clock take their year from
 * ThisYear.
 */
#include "rtl/DateUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <string>
#include <limits>

#include "rtl/exceptions.h"

namespace {

using rtl::TDateTime;

// Shorthand for EncodeDateTime, with the time parts defaulting to midnight.
TDateTime DT(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0) {
  return rtl::EncodeDateTime(y, m, d, h, n, s, z);
}

// Returns the message of an rtl::Exception thrown by f; when nothing is thrown, the fixed text
// makes a comparison fail with a readable value. Other exception types pass through.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

// The local calendar year read from the system clock through the POSIX localtime_r.
int ThisYear() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

// Worked: 1900-03-01 is 61, one more than 1900-02-28, because no 29 February lies between;
// 2000-02-29 and 1600-02-29 do exist.
TEST(DateUtils, EncodeDecodeEdgeDates) {
  struct Case {
    int y, m, d;
    double serial;
  } cases[] = {
      {1899, 12, 30, 0},        {1899, 12, 31, 1},      {1899, 12, 29, -1},
      {1900, 1, 1, 2},          {1900, 2, 28, 60},      {1900, 3, 1, 61},  // 1900 is no leap year
      {2000, 2, 29, 36585},     {2024, 1, 5, 45296},    {1, 1, 1, -693593},
      {100, 1, 1, -657434},     {9999, 12, 31, 2958465}, {1600, 2, 29, -109512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    EXPECT_EQ(rtl::EncodeDate(c.y, c.m, c.d), c.serial);
    int y = 0, m = 0, d = 0;
    rtl::DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    // 18:00 the same day; before the epoch the time is subtracted.
    uint16_t wy = 0, wm = 0, wd = 0;
    // Adding 0.75, or subtracting it before the epoch, moves to 18:00 on the same day: -1 becomes
    // -1.75, still 1899-12-29. This call decodes into uint16_t parts.
    rtl::DecodeDate(c.serial < 0 ? c.serial - 0.75 : c.serial + 0.75, wy, wm, wd);
    EXPECT_EQ(wy, c.y);
    EXPECT_EQ(wd, c.d);
  }
}

TEST(DateUtils, EncodeDateRefusesInvalidDates) {
  struct Case {
    int y, m, d;
  } cases[] = {{1900, 2, 29}, {2023, 2, 29}, {2100, 2, 29}, {0, 1, 1},  {10000, 1, 1},
               {2024, 13, 1}, {2024, 0, 1},  {2024, 4, 31}, {2024, 1, 0}, {-1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    // A failed Try must leave its output at the 123 it held.
    TDateTime v = 123;
    EXPECT_FALSE(rtl::TryEncodeDate(c.y, c.m, c.d, v));
    EXPECT_EQ(v, 123);
    EXPECT_EQ(MessageOf([&] { rtl::EncodeDate(c.y, c.m, c.d); }), "Invalid argument to date encode");
  }
  EXPECT_EQ(MessageOf([] { rtl::EncodeTime(24, 0, 0, 0); }), "Invalid argument to time encode");
  TDateTime t = 0;
  // Minutes and seconds stop at 59 and milliseconds at 999, and a negative part fails.
  EXPECT_FALSE(rtl::TryEncodeTime(0, 60, 0, 0, t));
  EXPECT_FALSE(rtl::TryEncodeTime(0, 0, 60, 0, t));
  EXPECT_FALSE(rtl::TryEncodeTime(0, 0, 0, 1000, t));
  EXPECT_FALSE(rtl::TryEncodeTime(-1, 0, 0, 0, t));
}

TEST(DateUtils, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(rtl::IsLeapYear(2024));
  EXPECT_TRUE(rtl::IsLeapYear(2000));
  EXPECT_TRUE(rtl::IsLeapYear(1600));
  EXPECT_FALSE(rtl::IsLeapYear(1900));
  EXPECT_FALSE(rtl::IsLeapYear(2100));
  EXPECT_FALSE(rtl::IsLeapYear(2023));
  EXPECT_EQ(rtl::DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(rtl::DaysInAMonth(1900, 2), 28);
  EXPECT_EQ(rtl::DaysInAMonth(2023, 4), 30);
  EXPECT_EQ(rtl::DaysInAMonth(2023, 12), 31);
  // A month outside 1 to 12 gives 0 rather than an error.
  EXPECT_EQ(rtl::DaysInAMonth(2023, 13), 0);
  EXPECT_EQ(rtl::DaysInAMonth(2023, 0), 0);
}

TEST(DateUtils, TimePartsAndNegativeDates) {
  int h = 0, n = 0, s = 0, z = 0;
  rtl::DecodeTime(rtl::EncodeTime(23, 59, 59, 999), h, n, s, z);
  // Packs the four parts into one number, so one comparison shows them all.
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + z, 235959999);
  rtl::DecodeTime(rtl::EncodeTime(12, 0, 0, 1), h, n, s, z);
  EXPECT_EQ(z, 1);

  // Before 1899-12-30 the day counts back, the time still forward.
  EXPECT_EQ(DT(1899, 12, 29, 6), -1.25);
  EXPECT_EQ(DT(1899, 12, 30, 6), 0.25);
  int y = 0, m = 0, d = 0;
  rtl::DecodeDateTime(-1.25, y, m, d, h, n, s, z);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  rtl::DecodeDateTime(-0.75, y, m, d, h, n, s, z);  // the same day as 0.75
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991230);
  EXPECT_EQ(h, 18);

  // A hair before midnight rounds to the next day at 00:00:00.000.
  rtl::DecodeDateTime(0.9999999999, y, m, d, h, n, s, z);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991231);
  EXPECT_EQ(h + n + s + z, 0);

  // Serial day 0 maps to DateDelta and the time is kept as milliseconds since midnight, so day -1
  // at 06:00 is DateDelta - 1 and 21600000.
  const auto stamp = rtl::DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(stamp.Date, rtl::DateDelta - 1);
  EXPECT_EQ(stamp.Time, 6 * 3600000);
  EXPECT_EQ(rtl::TimeStampToDateTime(stamp), -1.25);
  EXPECT_EQ(rtl::TimeStampToMSecs(rtl::MSecsToTimeStamp(123456789012)), 123456789012);
  // A timestamp whose day is 0 is refused with the message shown.
  EXPECT_EQ(MessageOf([] { rtl::TimeStampToDateTime({0, 0}); }), "'0.0' is not a valid timestamp");

  // Dates before year 1 decode to zeros instead of nonsense.
  rtl::DecodeDate(-700000, y, m, d);
  EXPECT_EQ(y + m + d, 0);
  // Values no clock can hold are an error, not undefined behaviour.
  EXPECT_THROW(rtl::DecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d), rtl::Exception);
  EXPECT_THROW(rtl::DecodeTime(1e300, h, n, s, z), rtl::Exception);
}

TEST(DateUtils, DayOfWeekStartsOnSunday) {
  // DayOfWeek numbers Sunday 1 to Saturday 7, and the time of day does not change it, as the 23:59
  // case shows.
  EXPECT_EQ(rtl::DayOfWeek(0), 7);               // 1899-12-30 was a Saturday
  EXPECT_EQ(rtl::DayOfWeek(DT(1899, 12, 24)), 1);  // a Sunday before the epoch
  EXPECT_EQ(rtl::DayOfWeek(DT(2024, 1, 5, 23, 59)), 6);
  EXPECT_EQ(rtl::DayOfWeek(DT(2024, 1, 7)), 1);
}

// Worked: 2024-05-31 plus 13 months is June 2025, which has 30 days, so the day becomes 30.
TEST(DateUtils, IncMonthClampsTheDay) {
  struct Case {
    TDateTime from;
    int months;
    TDateTime to;
  } cases[] = {
      {DT(2024, 1, 31), 1, DT(2024, 2, 29)},   {DT(2023, 1, 31), 1, DT(2023, 2, 28)},
      {DT(2024, 3, 31), -1, DT(2024, 2, 29)},  {DT(2024, 12, 15), 1, DT(2025, 1, 15)},
      {DT(2024, 1, 15), -1, DT(2023, 12, 15)}, {DT(2024, 5, 31), 13, DT(2025, 6, 30)},
      {DT(2024, 2, 29), 12, DT(2025, 2, 28)},  {DT(2024, 3, 10), -15, DT(2022, 12, 10)},
      {DT(2024, 12, 31), -12, DT(2023, 12, 31)}, {DT(2024, 8, 31), 0, DT(2024, 8, 31)},
      {DT(2024, 1, 31, 12), 1, DT(2024, 2, 29, 12)},  // the time is kept
      {DT(1899, 10, 15, 6), 1, DT(1899, 11, 15, 6)},  // ... also before the epoch
      {DT(1899, 11, 30, 6), 1, DT(1899, 12, 30, 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::DateTimeToStr(c.from) + " + " + std::to_string(c.months));
    EXPECT_EQ(rtl::IncMonth(c.from, c.months), c.to);
  }
  // Stepping past December 9999 fails with the date encoding message.
  EXPECT_EQ(MessageOf([] { rtl::IncMonth(DT(9999, 12, 1), 1); }), "Invalid argument to date encode");
}

TEST(DateUtils, FormatDateTimeSpecifiers) {
  const TDateTime v = DT(2024, 1, 5, 13, 4, 9, 7);  // a Friday afternoon
  // One value covers every specifier: runs of a letter, text quoted with ' or ", AM/PM markers
  // that switch to a 12-hour clock (13 shows as 01 pm), and GBK characters whose trail bytes look
  // like specifier letters.
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-01-05 13:04:09.007"},
      {"y/m/d", "24-1-5"},  // "/" is the date separator
      {"yy yyy yyyy", "24 2024 2024"},
      {"Mm", "11"},  // a run is one specifier only while the letter case stays
      {"mmm|mmmm", "一月|一月"},
      {"ddd|dddd", "星期五|星期五"},
      {"ddddd", "2024-01-05"},
      {"dddddd", "2024年1月5日"},
      {"c", "2024-01-05 13:04:09"},
      {"", "2024-01-05 13:04:09"},
      {"t|tt", "13:04|13:04:09"},
      {"h:m:s", "13:4:9"},  // m right after h means minutes
      {"hh:mm", "13:04"},
      {"hh'x'mm", "13x04"},
      {"z|zz|zzz|zzzz", "7|07|007|007"},
      {"hh am/pm", "01 pm"},
      {"hh AM/PM", "01 PM"},
      {"h a/p|h A/P", "1 p|1 P"},
      {"h ampm", "1 下午"},
      {"am/pm h", "pm 1"},
      {"hh 'am/pm'", "13 am/pm"},  // a quoted marker does not switch the clock
      {"'hh' \"mm\" hh", "hh mm 13"},
      {"'unclosed", "unclosed"},
      {"e|ee|eee|g|gg", "24|24|2024|公元|公元"},
      {"yyyy年m月d日", "2024年1月5日"},
      {"誨", "誨"},  // its trail byte is 'd' but it is one character
      {"'載'", "載"},
      {"x b a", "x b a"},
      {"ddddddd", "2024年1月5日"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(rtl::FormatDateTime(c.format, v), c.text);
  }
}

TEST(DateUtils, FormatDateTimeClockAndYears) {
  // On the 12-hour clock, hour 0 shows as 12 am and hour 12 as 12 pm.
  EXPECT_EQ(rtl::FormatDateTime("h:nn am/pm", DT(2024, 1, 5, 0, 30)), "12:30 am");
  EXPECT_EQ(rtl::FormatDateTime("h:nn am/pm", DT(2024, 1, 5, 12, 30)), "12:30 pm");
  EXPECT_EQ(rtl::FormatDateTime("ampm", DT(2024, 1, 5, 11, 59)), "上午");
  EXPECT_EQ(rtl::FormatDateTime("e|ee|yy|yyyy", DT(2005, 3, 1)), "5|05|05|2005");
  EXPECT_EQ(rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", -1.25), "1899-12-29 06:00:00");
  // The year is padded to four digits.
  EXPECT_EQ(rtl::FormatDateTime("yyyy", DT(1, 1, 1)), "0001");
  // A long format is never cut off.
  const std::string longFormat = std::string(300, '-') + "yyyy";
  EXPECT_EQ(rtl::FormatDateTime(longFormat, DT(2024, 1, 5)), std::string(300, '-') + "2024");
  // Literals alone never decode the value.
  EXPECT_EQ(rtl::FormatDateTime("'ok'", std::numeric_limits<double>::quiet_NaN()), "ok");
  EXPECT_THROW(rtl::FormatDateTime("yyyy", std::numeric_limits<double>::infinity()), rtl::Exception);
}

TEST(DateUtils, FixedTexts) {
  // DateTimeToStr leaves out the time when hours, minutes and seconds are all zero.
  EXPECT_EQ(rtl::DateToStr(DT(2024, 1, 5, 13)), "2024-01-05");
  EXPECT_EQ(rtl::TimeToStr(DT(2024, 1, 5, 13, 4, 9)), "13:04:09");
  EXPECT_EQ(rtl::TimeToStr(0), "00:00:00");
  EXPECT_EQ(rtl::DateTimeToStr(DT(2024, 1, 5)), "2024-01-05");
  EXPECT_EQ(rtl::DateTimeToStr(DT(2024, 1, 5, 0, 0, 0, 500)), "2024-01-05");  // milliseconds do not count
  EXPECT_EQ(rtl::DateTimeToStr(DT(2024, 1, 5, 0, 0, 1)), "2024-01-05 00:00:01");
  EXPECT_EQ(rtl::DateTimeToStr(-1.25), "1899-12-29 06:00:00");
}

enum Kind { kDate, kTime, kDateTime };

TEST(DateUtils, ParsingTexts) {
  // Two-digit years take the current century, worked out from the clock so the case holds in any
  // year; in 2024 this gives 2000.
  const int century = ThisYear() / 100 * 100;
  struct Case {
    Kind kind;
    const char* text;
    bool ok;
    TDateTime value;
  } cases[] = {
      {kDate, "2024-01-05", true, DT(2024, 1, 5)},
      {kDate, " 2024 - 1 - 5 ", true, DT(2024, 1, 5)},
      {kDate, "24-1-5", true, DT(century + 24, 1, 5)},  // two digits: the current century
      {kDate, "024-1-5", true, DT(24, 1, 5)},           // three digits are the year as written
      {kDate, "0024-01-05", true, DT(24, 1, 5)},
      {kDate, "1-5", true, DT(ThisYear(), 1, 5)},  // month and day of this year
      {kDate, "2024-01-05-", true, DT(2024, 1, 5)},
      {kDate, "1899-12-29", true, -1},
      {kDate, "2024/01/05", false, 0},  // only the locale's separator
      {kDate, "2024-02-30", false, 0},
      {kDate, "2024-01-05x", false, 0},
      {kDate, "2024-01-05 10:00", false, 0},
      {kDate, "12345-1-1", false, 0},  // a number has four digits at most
      {kDate, "2024--05", false, 0},
      {kDate, "", false, 0},
      {kDate, "2024\t-01-05", false, 0},  // only blanks are skipped
      {kTime, "13:04:09", true, DT(1899, 12, 30, 13, 4, 9)},
      {kTime, "13:04", true, DT(1899, 12, 30, 13, 4)},
      {kTime, "13", true, DT(1899, 12, 30, 13)},
      {kTime, " 1:02:03.500 ", true, DT(1899, 12, 30, 1, 2, 3, 500)},
      {kTime, "1:02:03.5", true, DT(1899, 12, 30, 1, 2, 3, 5)},  // digits after the point count ms
      {kTime, "1:30 PM", true, DT(1899, 12, 30, 13, 30)},
      {kTime, "pm 1:30", true, DT(1899, 12, 30, 13, 30)},
      {kTime, "12:00 am", true, 0},
      {kTime, "12:00 pm", true, 0.5},
      {kTime, "上午 9:00", true, DT(1899, 12, 30, 9)},
      {kTime, "9:00下午", true, DT(1899, 12, 30, 21)},
      {kTime, "13:00 pm", false, 0},
      {kTime, "0:00 am", false, 0},
      {kTime, "24:00", false, 0},
      {kTime, "12:60", false, 0},
      {kTime, "10:", false, 0},
      {kTime, "10:00:", false, 0},
      {kTime, "1:02:03.1234", false, 0},
      {kTime, "10.5", false, 0},
      {kTime, "abc", false, 0},
      {kDateTime, "2024-01-05 13:04:09", true, DT(2024, 1, 5, 13, 4, 9)},
      {kDateTime, "2024-01-05", true, DT(2024, 1, 5)},
      {kDateTime, "13:04", true, DT(1899, 12, 30, 13, 4)},
      {kDateTime, "1899-12-29 06:00", true, -1.25},
      {kDateTime, "2024-01-05 25:00", false, 0},
      {kDateTime, "2024-01-05 abc", false, 0},
      {kDateTime, "2024-01-05 10:00 junk", false, 0},
      {kDateTime, "", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind == kDate ? "date " : c.kind == kTime ? "time " : "datetime ") + c.text);
    // -99 marks the output as untouched; a failed parse must leave it there.
    TDateTime v = -99;
    const bool ok = c.kind == kDate   ? rtl::TryStrToDate(c.text, v)
                    : c.kind == kTime ? rtl::TryStrToTime(c.text, v)
                                      : rtl::TryStrToDateTime(c.text, v);
    EXPECT_EQ(ok, c.ok);
    if (c.ok)
      EXPECT_EQ(v, c.value);
    else
      EXPECT_EQ(v, -99);
  }
}

TEST(DateUtils, ParseErrorsAndDefaults) {
  // Each throwing parse quotes the text it refused.
  EXPECT_EQ(MessageOf([] { rtl::StrToDate("2024-02-30"); }), "'2024-02-30' is not a valid date");
  EXPECT_EQ(MessageOf([] { rtl::StrToTime("25:00"); }), "'25:00' is not a valid time");
  EXPECT_EQ(MessageOf([] { rtl::StrToDateTime("今天"); }), "'今天' is not a valid date and time");
  // The Def forms return the given default when the text does not parse.
  EXPECT_EQ(rtl::StrToDateDef("x", 7), 7);
  EXPECT_EQ(rtl::StrToTimeDef("x", 0.5), 0.5);
  EXPECT_EQ(rtl::StrToDateTimeDef("x", 3), 3);
  EXPECT_EQ(rtl::StrToDate("2024-01-05"), DT(2024, 1, 5));
  EXPECT_EQ(rtl::StrToTime("13:04:09"), DT(1899, 12, 30, 13, 4, 9));
}

TEST(DateUtils, TextsReadBackToTheSameValue) {
  // The values lie on both sides of the epoch and include the first and last representable years.
  const TDateTime values[] = {DT(2024, 1, 5), DT(2024, 2, 29, 23, 59, 59), DT(1, 1, 1, 0, 0, 1),
                              DT(9999, 12, 31, 12), DT(1899, 12, 29, 6), DT(1800, 7, 4, 18, 30)};
  for (const TDateTime v : values) {
    SCOPED_TRACE(rtl::DateTimeToStr(v));
    EXPECT_EQ(rtl::StrToDateTime(rtl::DateTimeToStr(v)), v);
    // DateToStr drops the time, and std::trunc rounds toward zero: -1.25 gives -1, which is the
    // same day, 1899-12-29.
    EXPECT_EQ(rtl::StrToDate(rtl::DateToStr(v)), std::trunc(v));
  }
}

TEST(DateUtils, LocalClock) {
  const TDateTime today = rtl::Date();
  const TDateTime now = rtl::Now();
  const TDateTime time = rtl::Time();
  // Date carries no time part.
  EXPECT_EQ(today, std::trunc(today));
  EXPECT_GE(now, today);
  EXPECT_LT(now, today + 2);  // midnight may pass between the calls
  EXPECT_GE(time, 0);
  EXPECT_LT(time, 1);
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(now, y, m, d);
  // ThisYear is read after Now, so a new year starting between the calls leaves the decoded year
  // one lower.
  EXPECT_GE(y, ThisYear() - 1);
  EXPECT_LE(y, ThisYear());
}

}  // namespace
