#pragma once
// TDateTime: days since 1899-12-30 in the integral part, the time of day in
// the fraction. Before that day the value is negative and the fraction still
// counts forward from midnight: -1.25 is 1899-12-29 06:00. Texts use the fixed
// locale (rtl/Locale.h): "yyyy-mm-dd" and "hh:nn:ss".

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

using TDateTime = double;

inline constexpr int32_t DateDelta = 693594;  // days from 0001-01-01 (day 1) to 1899-12-30
inline constexpr int32_t MSecsPerDay = 86400000;
inline constexpr TDateTime MinDateTime = -657434.0;       // 0100-01-01
inline constexpr TDateTime MaxDateTime = 2958465.99999;   // 9999-12-31 23:59:59.999

// Date: days since 0001-01-01 counted from 1; Time: milliseconds since midnight.
struct TTimeStamp {
  int32_t Time;
  int32_t Date;
};

// Milliseconds are rounded half to even. NaN, infinities and values beyond
// some two billion days throw "Invalid floating point operation".
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Throws "'%d.%d' is not a valid timestamp" for Time < 0 or Date <= 0.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(int64_t msecs);
int64_t TimeStampToMSecs(const TTimeStamp& stamp);

bool IsLeapYear(int year) noexcept;
// 0 for a month outside 1..12.
int DaysInAMonth(int year, int month) noexcept;

// Year 1..9999, month 1..12, day within the month; else false or
// "Invalid argument to date encode".
bool TryEncodeDate(int year, int month, int day, TDateTime& date) noexcept;
TDateTime EncodeDate(int year, int month, int day);
// Hour < 24, min < 60, sec < 60, msec < 1000; else false or
// "Invalid argument to time encode".
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) noexcept;
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// Date and time joined with the time's sign following the date's.
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& value) noexcept;
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// Dates before 0001-01-01 decode as 0, 0, 0 (DecodeDateFully: day of week 0).
// DecodeDateFully returns whether the year is a leap year.
bool DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& dow);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min,
                    int& sec, int& msec);

// The local clock, to the millisecond.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Same day n months on, clamped to the last day of a shorter month; the time
// of day is kept.
TDateTime IncMonth(TDateTime value, int32_t months = 1);
// Keeps the date of value and puts in the time of newTime (or the reverse).
void ReplaceTime(TDateTime& value, TDateTime newTime);
void ReplaceDate(TDateTime& value, TDateTime newDate);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// Format specifiers (letters without regard to case): c d dd ddd dddd ddddd
// dddddd e ee g gg m mm mmm mmmm y yy yyyy h hh n nn s ss z zzz t tt am/pm
// a/p ampm / : 'literal' "literal"; m right after h means minutes. An empty
// format acts as "c".
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string DateToStr(TDateTime value);      // "yyyy-mm-dd"
std::string TimeToStr(TDateTime value);      // "hh:nn:ss"
std::string DateTimeToStr(TDateTime value);  // date, then " hh:nn:ss" unless the time is 00:00:00

// Reading: year, month, day separated by "-" (blanks allowed around the
// parts), a two-digit year in the current century, month-day alone in the
// current year; times h[:n[:s[.z]]] with an optional AM/PM or 上午/下午
// before or after. Errors: "'%s' is not a valid date", "'%s' is not a valid
// time", "'%s' is not a valid date and time".
TDateTime StrToDate(std::string_view s);
TDateTime StrToDateDef(std::string_view s, TDateTime def);
bool TryStrToDate(std::string_view s, TDateTime& value);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTimeDef(std::string_view s, TDateTime def);
bool TryStrToTime(std::string_view s, TDateTime& value);
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def);
bool TryStrToDateTime(std::string_view s, TDateTime& value);

}  // namespace rtl
