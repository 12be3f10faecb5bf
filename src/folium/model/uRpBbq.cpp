/*
 * Implements the period-code functions declared in uRpBbq.h. Each code is split into a
 * four-character year and two two-character parts, which drive the per-type check, the display
 * text, the macro values and the offsets; offsets carry each part into the next larger one. TRpBbq
 * routes every call by type: built-in types go to the free functions, while type 11 evaluates the
 * task's postfix expressions after splicing the code in for "@bbq". Until SetTask (with a type-11
 * task) or SetRules supplies an evaluator, the type-11 calls yield ''.
 */
#include "folium/model/uRpBbq.h"

#include <cmath>

#include "folium/base/strfunc.h"
#include "folium/model/uRpAbstractTask.h"
#include "rtl/AnsiText.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

namespace folium {

namespace {

// Indexed by the period type number, so the order must follow TBBQType and the two extra
// constants, with BbqTypeCount entries.
constexpr const char* TypeNames[BbqTypeCount] = {"年报",   "月报",   "季报",   "半年报", "半月报",
                                                 "旬报",   "周报",   "日报",   "任意报", "五日报",
                                                 "年周报", "自定义报", "十三月报"};

// The text fields keep the parts exactly as written, leading zeros and dashes included; Y, M and D
// are meaningful only when the matching has flag is set.
struct TParts {
  std::string y, m, d;  // the three parts as written
  int32_t Y = 0, M = 0, D = 0;
  bool hasY = false, hasM = false, hasD = false;
};

// "201303--" gives y "2013", m "03", d "--"; "--" is no number, so hasD is false. A code shorter
// than 8 characters leaves the missing parts empty, and they count as not numeric.
TParts SplitParts(std::string_view code) {
  TParts p;
  p.y = std::string(code.substr(0, 4));
  p.m = code.size() > 4 ? std::string(code.substr(4, 2)) : std::string();
  p.d = code.size() > 6 ? std::string(code.substr(6, 2)) : std::string();
  p.hasY = rtl::TryStrToInt(p.y, p.Y);
  p.hasM = rtl::TryStrToInt(p.m, p.M);
  p.hasD = rtl::TryStrToInt(p.d, p.D);
  return p;
}

// Filled on the left with "0" to the width; a longer text keeps its rightmost characters.
std::string FitLeft(const std::string& text, std::size_t width) {
  // For example, "3" at width 2 becomes "03", and "12345" at width 4 becomes "2345".
  if (text.size() >= width) return text.substr(text.size() - width);
  return std::string(width - text.size(), '0') + text;
}

// The year is padded to 4 and each part to 2, so JoinCode(2013, "3", "--") gives "201303--".
std::string JoinCode(int32_t y, const std::string& m, const std::string& d) {
  return FitLeft(rtl::IntToStr(y), 4) + FitLeft(m, 2) + FitLeft(d, 2);
}
// Gives the bare number; the zero padding comes from JoinCode's FitLeft.
std::string Two(int32_t v) { return rtl::IntToStr(v); }

// Carries `value` into `upper` in cycles of n: 1..n, a result of 0 or less borrows.
void Carry(int64_t& upper, int64_t& value, int64_t n) {
  upper += value / n;
  value %= n;
  if (value <= 0) {
    upper -= 1;
    value += n;
  }
}

// Days 1-5 give 1 and day 25 gives 5; every day from 26 on gives 6, so each month has six parts.
int32_t FiveDayPart(int32_t day) { return day > 25 ? 6 : (day - 1) / 5 + 1; }

int32_t LastWeekOfMonth(int32_t year, int32_t month) {
  // A 28-day month gives 4; a month of 29 to 31 days gives 5.
  return (rtl::DaysInAMonth(year, month) - 1) / 7 + 1;
}

// A year's digits: 二〇一三.
const char* const ChineseDigit[10] = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// 1..99 as read aloud: 十, 十一, 二十, 三十一; 0 is the numeral 零, not a year's 〇.
std::string ChineseNumber(int32_t n) {
  // Values outside 0..99 fall back to Arabic digits. A tens digit of 1 is dropped, so 10 gives "十"
  // and 21 gives "二十一".
  if (n <= 0 || n > 99) return n == 0 ? std::string("零") : rtl::IntToStr(n);
  if (n < 10) return ChineseDigit[n];
  std::string r = n / 10 == 1 ? std::string() : std::string(ChineseDigit[n / 10]);
  r += "十";
  if (n % 10) r += ChineseDigit[n % 10];
  return r;
}

std::string ChineseDigits(const std::string& text) {
  std::string r;
  // Works byte by byte: each ASCII digit becomes its year digit and other bytes are copied
  // unchanged, so "2013" gives "二〇一三".
  for (char c : text) r += (c >= '0' && c <= '9') ? std::string(ChineseDigit[c - '0']) : std::string(1, c);
  return r;
}

// A part that did not parse as a number is never in range.
bool InRange(bool has, int32_t v, int32_t lo, int32_t hi) { return has && v >= lo && v <= hi; }

std::string FiveDayText(int32_t n) {
  // Part 2 gives "6日-10日"; any part above 5 gives the open end "26日-月末".
  if (n > 5) return "26日-月末";
  return rtl::IntToStr(5 * n - 4) + "日-" + rtl::IntToStr(5 * n) + "日";
}

// The text of each part for the display; `which` 0 gives all joined.
std::string DisplayParts(const TParts& p, int32_t type, int32_t which) {
  std::string y, m, d;
  auto yearText = [&] { return p.y + "年"; };
  switch (type) {
    case Pro_Type_year:
      if (p.hasY) y = yearText();
      break;
    case Pro_Type_month:
    case BbqType13Months:
      if (p.hasY) y = yearText();
      if (p.hasM) m = p.m + "月";
      break;
    case Pro_Type_quarter:
      if (p.hasY) y = yearText();
      if (p.hasM) m = "第" + p.m + "季度";
      break;
    case Pro_Type_HalfYear:
      // From here on the year text is added even when the year did not parse.
      y = yearText();
      m = p.m == "01" ? "上半年" : "下半年";
      break;
    case Pro_Type_HalfMonth:
      y = yearText();
      m = p.m + "月";
      d = p.d == "01" ? "上半月" : "下半月";
      break;
    case Pro_Type_10Days:
      y = yearText();
      m = p.m + "月";
      d = p.d == "01" ? "上旬" : p.d == "02" ? "中旬" : "下旬";
      break;
    case Pro_Type_Week: {
      static const char* const weeks[] = {"第一周", "第二周", "第三周", "第四周"};
      y = yearText();
      m = p.m + "月";
      d = p.d == "01" ? weeks[0] : p.d == "02" ? weeks[1] : p.d == "03" ? weeks[2] : p.d == "04" ? weeks[3] : "第五周";
      break;
    }
    case Pro_Type_Day:
      y = yearText();
      m = p.m + "月";
      d = p.d + "日";
      break;
    case Pro_Type_5Days:
      y = yearText();
      m = p.m + "月";
      d = p.hasD ? FiveDayText(p.D) : p.d;
      break;
    case Pro_Type_YWeek:
      y = yearText();
      m = "第" + p.m + "周";
      break;
    default:
      break;
  }
  // Any selector other than 1..3 joins all three texts.
  switch (which) {
    case 1: return y;
    case 2: return m;
    case 3: return d;
    default: return y + m + d;
  }
}

TDateTime DateOf(int32_t y, int32_t m, int32_t d) { return rtl::EncodeDate(y, m, d); }

}  // namespace

std::string GetBbqTypeName(int32_t type) {
  return type >= 0 && type < BbqTypeCount ? std::string(TypeNames[type]) : std::string();
}

int32_t WeekOfMonth(TDateTime date) {
  // Week of the month depends only on the day: day 8 gives 2.
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(date, y, m, d);
  return (d - 1) / 7 + 1;
}

int32_t WeekOfYear(TDateTime date, int32_t& dayInWeek) {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(date, y, m, d);
  // Counts whole days since 1 January of the date's own year, ignoring the time of day. 8 January
  // gives doy 7, which is week 2 with dayInWeek 0.
  const auto doy = static_cast<int32_t>(std::floor(date) - std::floor(DateOf(y, 1, 1)));
  dayInWeek = doy % 7;
  return doy / 7 + 1;
}

int32_t WeekOfYear(TDateTime date) {
  int32_t dow = 0;
  return WeekOfYear(date, dow);
}

// 365 days give 364 / 7 + 1 = 53, and 366 days give 365 / 7 + 1 = 53.
int32_t WeeksInYear(int32_t year) { return ((rtl::IsLeapYear(year) ? 366 : 365) - 1) / 7 + 1; }

bool IsValidBbq(std::string_view code, int32_t type) {
  // Every type, including 5Days, Custom and 13Months, requires exactly 8 characters; those three
  // types accept any 8-character text.
  if (code.size() != 8) return false;
  const TParts p = SplitParts(code);
  switch (type) {
    case Pro_Type_year: return p.hasY && code.substr(4) == "----";
    case Pro_Type_month: return p.hasY && p.d == "--" && InRange(p.hasM, p.M, 1, 12);
    case Pro_Type_quarter: return p.hasY && p.d == "--" && InRange(p.hasM, p.M, 1, 4);
    case Pro_Type_HalfYear: return p.hasY && p.d == "--" && InRange(p.hasM, p.M, 1, 2);
    case Pro_Type_HalfMonth: return p.hasY && InRange(p.hasM, p.M, 1, 12) && InRange(p.hasD, p.D, 1, 2);
    case Pro_Type_10Days: return p.hasY && InRange(p.hasM, p.M, 1, 12) && InRange(p.hasD, p.D, 1, 3);
    case Pro_Type_Week: return p.hasY && InRange(p.hasM, p.M, 1, 12) && InRange(p.hasD, p.D, 1, 5);
    case Pro_Type_Day: {
      TDateTime t = 0;
      return p.hasY && p.hasM && p.hasD && rtl::TryEncodeDate(p.Y, p.M, p.D, t);
    }
    case Pro_Type_Anny: return p.hasY && p.hasM && p.hasD;
    // The week must lie in 1..WeeksInYear, which is 53 for every year.
    case Pro_Type_YWeek: return p.hasY && p.d == "--" && p.hasM && p.M >= 1 && p.M <= WeeksInYear(p.Y);
    case Pro_Type_5Days:
    case BbqTypeCustom:
    case BbqType13Months: return true;
    default: return false;
  }
}

std::string GetBbqDisplayText(std::string_view code, int32_t type) {
  if (code.size() != 8) return {};
  // A sequence number drops its leading zeros, so "00000012" gives "第12期". When the code does not
  // parse, the zeros are stripped as text instead.
  if (type == Pro_Type_Anny) {
    int32_t n = 0;
    std::string digits(code);
    if (rtl::TryStrToInt(digits, n)) {
      digits = rtl::IntToStr(n);
    } else {
      const auto nz = digits.find_first_not_of('0');
      digits = nz == std::string::npos ? std::string() : digits.substr(nz);
    }
    return "第" + digits + "期";
  }
  return DisplayParts(SplitParts(code), type, 0);
}

std::string GetBbqPartText(std::string_view codeOrPart, int32_t type, int32_t selector) {
  if (selector <= 0 || selector > 3) return GetBbqDisplayText(codeOrPart, type);
  TParts p;
  // The single part fills all three slots so that DisplayParts picks it by selector: type 1 with
  // selector 2 and part "03" gives "03月".
  p.y = p.m = p.d = std::string(codeOrPart);
  p.hasY = p.hasM = p.hasD = rtl::TryStrToInt(p.y, p.Y);
  p.M = p.D = p.Y;
  if (type == Pro_Type_Anny) return {};
  return DisplayParts(p, type, selector);
}

std::string GetIdealBbq(int32_t type) { return GetIdealBbq(type, rtl::Now()); }

// Each type returns the last period that is due at `now`. On 2013-03-10 a month report gives
// "201302--", because the current month counts only from day 21.
std::string GetIdealBbq(int32_t type, TDateTime now) {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(now, y, m, d);
  auto prevMonth = [&](int& py, int& pm) {
    py = m == 1 ? y - 1 : y;
    pm = m == 1 ? 12 : m - 1;
  };
  int py = 0, pm = 0;
  switch (type) {
    case Pro_Type_year:
      return FitLeft(rtl::IntToStr(y), 4) + "----";
    case Pro_Type_month:
    case BbqType13Months:
      if (d >= 21) {
        py = y;
        pm = m;
      } else if (type == BbqType13Months && m == 1) {
        py = y;
        pm = 0;
      } else {
        prevMonth(py, pm);
      }
      return JoinCode(py, Two(pm), "--");
    case Pro_Type_quarter:
      // Months 3, 6, 9 and 12 give the quarter they close. January and February give Q4 of the
      // previous year; May gives (5 - 1) / 3 = Q1.
      if (m % 3 == 0) return JoinCode(y, Two(m / 3), "--");
      if (m <= 2) return JoinCode(y - 1, "04", "--");
      return JoinCode(y, Two((m - 1) / 3), "--");
    case Pro_Type_HalfYear:
      // June and December give the half they close. July to November give the first half; January
      // to May give the previous year's second half.
      if (m == 6) return JoinCode(y, "01", "--");
      if (m == 12) return JoinCode(y, "02", "--");
      if (m >= 7) return JoinCode(y, "01", "--");
      return JoinCode(y - 1, "02", "--");
    case Pro_Type_HalfMonth:
      if (d < 16) {
        prevMonth(py, pm);
        return JoinCode(py, Two(pm), "02");
      }
      return JoinCode(y, Two(m), "01");
    case Pro_Type_10Days:
      if (d > 20) return JoinCode(y, Two(m), "02");
      if (d <= 10) {
        prevMonth(py, pm);
        return JoinCode(py, Two(pm), "03");
      }
      return JoinCode(y, Two(m), "01");
    case Pro_Type_Week: {
      // Steps back DayOfWeek - 1 days to the start of the week. The code then takes that day's
      // year and month with its WeekOfMonth. A Wednesday 2013-03-06 goes back to 3 March and gives
      // "20130301".
      const TDateTime sunday = std::floor(now) - (rtl::DayOfWeek(now) - 1);
      int sy = 0, sm = 0, sd = 0;
      rtl::DecodeDate(sunday, sy, sm, sd);
      return JoinCode(sy, Two(sm), Two(WeekOfMonth(sunday)));
    }
    case Pro_Type_Day: {
      int hh = 0, nn = 0, ss = 0, ms = 0;
      rtl::DecodeTime(now, hh, nn, ss, ms);
      // Before 18:00 the ideal day is yesterday.
      const TDateTime day = hh < 18 ? std::floor(now) - 1 : std::floor(now);
      int dy = 0, dm = 0, dd = 0;
      rtl::DecodeDate(day, dy, dm, dd);
      return JoinCode(dy, Two(dm), Two(dd));
    }
    case Pro_Type_Anny:
      return "00000001";
    case Pro_Type_5Days: {
      // In the first five days this gives the previous month's part 6, since every month has more
      // than 25 days. Later, day 12 gives FiveDayPart(7) = part 2.
      if (d <= 5) {
        prevMonth(py, pm);
        return JoinCode(py, Two(pm), Two(FiveDayPart(rtl::DaysInAMonth(py, pm))));
      }
      return JoinCode(y, Two(m), Two(FiveDayPart(d - 5)));
    }
    case Pro_Type_YWeek:
      return JoinCode(y, Two(WeekOfYear(now)), "--");
    default:
      return {};
  }
}

std::string OffsetBbq(std::string_view code, int32_t type, int32_t offset) {
  // Invalid codes give ''; type 11 is returned unchanged because only TRpBbq can move it.
  if (!IsValidBbq(code, type)) return {};
  if (type == BbqTypeCustom) return std::string(code);
  const TParts p = SplitParts(code);
  const bool needYM = type == Pro_Type_month || type == Pro_Type_quarter || type == Pro_Type_HalfYear ||
                      type == Pro_Type_YWeek || type == BbqType13Months;
  const bool needAll = type == Pro_Type_HalfMonth || type == Pro_Type_10Days || type == Pro_Type_Week ||
                       type == Pro_Type_Day || type == Pro_Type_5Days;
  // Moving requires every part the type uses to be numeric, even where IsValidBbq accepts text.
  if (!p.hasY || (needYM && !p.hasM) || (needAll && !(p.hasM && p.hasD))) return {};
  int64_t Y = p.Y, M = p.M, D = p.D;
  switch (type) {
    case Pro_Type_year:
      Y += offset;
      if (Y < 0) return {};
      return JoinCode(static_cast<int32_t>(Y), "--", "--");
    case Pro_Type_month:
    case Pro_Type_quarter:
    case Pro_Type_HalfYear: {
      const int64_t n = type == Pro_Type_month ? 12 : type == Pro_Type_quarter ? 4 : 2;
      // For example, "201311--" plus 3 gives M = 14, which carries into "201402--".
      M += offset;
      Carry(Y, M, n);
      if (Y < 0) return {};
      return JoinCode(static_cast<int32_t>(Y), Two(static_cast<int32_t>(M)), "--");
    }
    case BbqType13Months: {
      // Periods 00..12: carry by floor so that +1 then -1 is the identity.
      int64_t t = Y * 13 + M + offset;
      if (t < 0) return {};
      return JoinCode(static_cast<int32_t>(t / 13), Two(static_cast<int32_t>(t % 13)), "--");
    }
    case Pro_Type_HalfMonth:
    case Pro_Type_10Days:
    case Pro_Type_5Days: {
      const int64_t k = type == Pro_Type_HalfMonth ? 2 : type == Pro_Type_10Days ? 3 : 6;
      // The last part carries into the month, then the month into the year. A 10-day code
      // "20131203" plus 1 gives D = 4, which becomes month 13 and part 1, then "20140101".
      D += offset;
      Carry(M, D, k);
      Carry(Y, M, 12);
      if (Y < 0) return {};
      return JoinCode(static_cast<int32_t>(Y), Two(static_cast<int32_t>(M)), Two(static_cast<int32_t>(D)));
    }
    case Pro_Type_Week: {
      // Normalise first: the check allows week 5 of a 28-day February.
      int32_t y = p.Y, m = p.M, w = p.D;
      if (y < 1 || y > 9999) return {};
      const int64_t steps = offset < 0 ? -static_cast<int64_t>(offset) : offset;
      // Moves one week at a time because the week count depends on each month. Week 5 is used only
      // in months of 29 days or more, so "20130204" plus 1 gives "20130301". The year must stay
      // within 1..9999.
      for (int64_t i = 0; i < steps; ++i) {
        if (offset > 0) {
          if (w <= 3) {
            ++w;
          } else if (w == 4 && rtl::DaysInAMonth(y, m) >= 29) {
            w = 5;
          } else {
            w = 1;
            if (++m > 12) {
              m = 1;
              ++y;
            }
          }
        } else {
          if (w >= 2) {
            --w;
          } else {
            if (--m < 1) {
              m = 12;
              --y;
            }
            w = LastWeekOfMonth(y, m);
          }
        }
        if (y < 1 || y > 9999) return {};
      }
      return JoinCode(y, Two(m), Two(w));
    }
    case Pro_Type_Day: {
      // Adds days to the date serial; results outside 0001-01-01 .. 9999-12-31 give ''.
      const double day = rtl::EncodeDate(p.Y, p.M, p.D) + offset;
      if (day < rtl::EncodeDate(1, 1, 1) || day >= rtl::EncodeDate(9999, 12, 31) + 1) return {};
      int y = 0, m = 0, d = 0;
      rtl::DecodeDate(day, y, m, d);
      return JoinCode(y, Two(m), Two(d));
    }
    case Pro_Type_Anny: {
      int64_t n = 0;
      if (!rtl::TryStrToInt64(std::string(code), n)) return {};
      n += offset;
      // The sequence number is clamped to 1..99999999, not refused, so "00000001" minus 1 stays
      // "00000001".
      if (n < 1) n = 1;
      if (n > 99999999) n = 99999999;
      return FitLeft(rtl::IntToStr(n), 8);
    }
    case Pro_Type_YWeek: {
      int64_t w = M + offset;
      // Years are stepped while the week falls outside 1..53, so "201353--" plus 1 gives
      // "201401--". Offset 0 takes the else branch, and its loop does not run.
      if (offset > 0) {
        while (w > WeeksInYear(static_cast<int32_t>(Y))) {
          w -= WeeksInYear(static_cast<int32_t>(Y));
          ++Y;
        }
      } else {
        while (w < 1) {
          --Y;
          w += WeeksInYear(static_cast<int32_t>(Y));
        }
      }
      if (Y < 0) return {};
      return JoinCode(static_cast<int32_t>(Y), Two(static_cast<int32_t>(w)), "--");
    }
    default:
      return {};
  }
}

std::string GetBbqMacroValue(std::string_view name, int32_t type, std::string_view bbq, std::string_view unitId,
                             std::string_view unitName, bool& found) {
  // found stays true when a known macro returns '' for another period type; only an unknown name
  // clears it.
  found = true;
  std::string upper = rtl::UpperCase(name);
  // Spelling decides the numerals: "YEAR" gives Chinese and "year" gives Arabic. A name without
  // letters, such as "T2", counts as upper case.
  const bool chinese = !name.empty() && upper == name;
  if (upper == "DM" || upper == "DWDM" || upper == "ID") upper = "USERID";
  if (upper == "MC" || upper == "DWMC" || upper == "NAME") upper = "USERNAME";
  if (upper == "USERID") return std::string(unitId);
  if (upper == "USERNAME") return std::string(unitName);
  // T1, T2 and T3 stand for the year, middle and last part, renamed by type to the macro that fits
  // it.
  if (upper == "T1") {
    if (type == Pro_Type_Anny || type == BbqTypeCustom) return {};
    upper = "YEAR";
  } else if (upper == "T2") {
    switch (type) {
      case Pro_Type_month: case Pro_Type_YWeek: case BbqType13Months: case Pro_Type_HalfMonth:
      case Pro_Type_10Days: case Pro_Type_Week: case Pro_Type_Day: case Pro_Type_5Days: upper = "MONTH"; break;
      case Pro_Type_quarter: upper = "JIDU"; break;
      case Pro_Type_HalfYear: upper = "HALFYEAR"; break;
      default: return {};
    }
  } else if (upper == "T3") {
    switch (type) {
      case Pro_Type_HalfMonth: upper = "HALFMONTH"; break;
      case Pro_Type_10Days: upper = "XUN"; break;
      case Pro_Type_Week: upper = "WEEK"; break;
      case Pro_Type_Day: upper = "DAY"; break;
      case Pro_Type_5Days: upper = "5DAY"; break;
      default: return {};
    }
  }
  const TParts p = SplitParts(bbq);
  auto numeral = [&](const std::string& part, bool has, int32_t v) {
    // Uses the numeric value, so month "03" gives "三". A part that did not parse is returned as
    // written.
    return chinese && has ? ChineseNumber(v) : part;
  };
  if (upper == "YEAR") {
    if (type == Pro_Type_Anny) return {};
    return chinese ? ChineseDigits(p.y) : p.y;
  }
  if (upper == "HALFYEAR") {
    if (type != Pro_Type_HalfYear) return {};
    return p.m == "01" ? "上" : "下";
  }
  if (upper == "JIDU") return type == Pro_Type_quarter ? numeral(p.m, p.hasM, p.M) : std::string();
  if (upper == "MONTH") {
    // The range Pro_Type_HalfMonth..Pro_Type_Day covers types 4 to 7.
    const bool applies = type == Pro_Type_month || (type >= Pro_Type_HalfMonth && type <= Pro_Type_Day) ||
                         type == Pro_Type_5Days || type == Pro_Type_YWeek || type == BbqType13Months;
    return applies ? numeral(p.m, p.hasM, p.M) : std::string();
  }
  if (upper == "HALFMONTH") {
    if (type != Pro_Type_HalfMonth) return {};
    return p.d == "01" ? "上" : "下";
  }
  if (upper == "XUN") {
    if (type != Pro_Type_10Days) return {};
    return p.d == "01" ? "上" : p.d == "02" ? "中" : "下";
  }
  if (upper == "WEEK") return type == Pro_Type_Week ? numeral(p.d, p.hasD, p.D) : std::string();
  if (upper == "DAY") return type == Pro_Type_Day ? numeral(p.d, p.hasD, p.D) : std::string();
  if (upper == "5DAY") {
    if (type != Pro_Type_5Days) return {};
    if (!p.hasD) return p.d;
    // Part 6 ends at 30 here, whereas FiveDayText writes "月末".
    return p.D >= 1 && p.D <= 6 ? rtl::IntToStr(5 * p.D - 4) + "日-" + rtl::IntToStr(p.D == 6 ? 30 : 5 * p.D) + "日"
                                : p.d;
  }
  found = false;
  // The unknown name comes back upper-cased between percent signs.
  return "%" + upper + "%";
}

std::string HzSafeValue(std::string_view value) {
  std::string r(value);
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return r;
}

// ---------------------------------------------------------------------------

TRpBbq::TRpBbq() = default;
TRpBbq::~TRpBbq() = default;

void TRpBbq::SetTask(ITask* task) {
  // Every call clears the rules and the evaluator first, so a null task or a built-in type leaves
  // the defaults and no evaluator.
  FTask = task;
  FRules = TRpBbqRules();
  FEvaluator = nullptr;
  if (!task || task->getBbqtype() != static_cast<TBBQType>(BbqTypeCustom)) return;
  FRules.PrevHz = task->getProperty("GetPreBbq_hz");
  FRules.NextHz = task->getProperty("GetNextBbq_hz");
  FRules.DisplayHz = task->getProperty("GetDisplayBbq_hz");
  FRules.IdealHz = task->getProperty("GetIdealBbq_hz");
  FRules.YearHz = task->getProperty("GetYear_hz");
  FRules.DayHz = task->getProperty("GetDay_hz");
  FRules.MonthHz = task->getProperty("GetMonth_hz");
  const std::string name = task->getProperty("custombbq_name");
  // An empty option keeps the default name "自定义报".
  if (!name.empty()) FRules.Name = name;
  // Captures the raw task pointer and asks it for its info table at each evaluation; '' when there
  // is none.
  FEvaluator = [task](const std::string& hz) {
    IntfPtr<IReport> xxb = task->getXxb();
    return xxb ? xxb->calcHzExp(hz) : std::string();
  };
}

void TRpBbq::SetRules(const TRpBbqRules& rules, TBbqEvaluator evaluator) {
  FRules = rules;
  FEvaluator = std::move(evaluator);
}

std::string TRpBbq::Evaluate(const std::string& hz) {
  // With no evaluator or an empty rule, every type-11 result is ''.
  if (!FEvaluator || hz.empty()) return {};
  return FEvaluator(hz);
}

std::string TRpBbq::EvalWithCode(const std::string& hz, const std::string& code) {
  // Every "@bbq", in any case, becomes the code as a quoted text.
  const std::string quoted = "\"" + HzSafeValue(code) + "\"";
  std::string text;
  std::size_t i = 0;
  while (i < hz.size()) {
    // A GBK lead byte and its trail byte are copied as a pair, since a trail byte may equal '@'. A
    // lead byte at the very end is copied alone. For example, `@BBQ 1 +` with code 20130301
    // becomes `"20130301" 1 +`.
    if (rtl::IsGBKLeadByte(hz[i]) && i + 1 < hz.size()) {
      text.append(hz, i, 2);
      i += 2;
    } else if (hz[i] == '@' && i + 4 <= hz.size() && rtl::SameText(std::string_view(hz).substr(i, 4), "@bbq")) {
      text += quoted;
      i += 4;
    } else {
      text += hz[i++];
    }
  }
  return Evaluate(text);
}

namespace {
std::string FitDash(std::string text) {
  // An empty result is returned before setStrLength, so a failed rule still reads as '' to
  // OffsetBbq and other callers.
  if (text.empty()) return text;
  setStrLength(text, 8, '-');
  return text;
}
}  // namespace

std::string TRpBbq::GetBbqDisplayText(const std::string& code, int32_t type) {
  if (type != BbqTypeCustom) return folium::GetBbqDisplayText(code, type);
  return EvalWithCode(FRules.DisplayHz, code);
}

std::string TRpBbq::GetIdealBbq(int32_t type) {
  if (type != BbqTypeCustom) return folium::GetIdealBbq(type);
  // The type-11 ideal period comes from its rule alone, without a moment.
  return FitDash(Evaluate(FRules.IdealHz));
}

std::string TRpBbq::GetNextBbq(const std::string& code, int32_t type) {
  if (type != BbqTypeCustom) return folium::OffsetBbq(code, type, 1);
  return FitDash(EvalWithCode(FRules.NextHz, code));
}

std::string TRpBbq::GetPrevBbq(const std::string& code, int32_t type) {
  if (type != BbqTypeCustom) return folium::OffsetBbq(code, type, -1);
  return FitDash(EvalWithCode(FRules.PrevHz, code));
}

std::string TRpBbq::OffsetBbq(const std::string& code, int32_t type, int32_t offset) {
  if (type != BbqTypeCustom) return folium::OffsetBbq(code, type, offset);
  std::string r = code;
  // Type 11 can only step one period at a time through its next and previous rules. An offset of 0
  // returns the code unchanged.
  const int64_t steps = offset < 0 ? -static_cast<int64_t>(offset) : offset;
  for (int64_t i = 0; i < steps; ++i) {
    std::string next = offset > 0 ? GetNextBbq(r, type) : GetPrevBbq(r, type);
    // A rule that gives nothing or stands still would never arrive.
    if (next.empty() || next == r) return {};
    r = std::move(next);
  }
  return r;
}

}  // namespace folium
