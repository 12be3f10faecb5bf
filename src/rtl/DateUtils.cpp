/*
 * Converts between TDateTime values, timestamps and calendar fields, and formats and parses date
 * and time text under the fixed locale. Day arithmetic goes through day counts from 0001-01-01.
 * DateTimeToTimeStamp splits a value into those days and milliseconds, and DecodeDateFully and
 * DecodeTime unpack them into fields. DateFormatter walks a format string specifier by specifier,
 * decoding the value only when needed and recursing once into named locale formats. Scanner reads
 * date and time pieces from one text with a moving position; ScanWhole, ParseOrRaise and ParseOr
 * turn its two scan methods into the Try, throwing and defaulting variants.
 */
#include "rtl/DateUtils.h"

#include <cmath>
#include <ctime>

#include "rtl/AnsiText.h"
#include "rtl/Locale.h"
#include "rtl/exceptions.h"

namespace rtl {
namespace {

// The Chinese system defaults the program always ran with.
const char* const kShortMonthNames[12] = {"一月", "二月", "三月", "四月", "五月", "六月",
                                          "七月", "八月", "九月", "十月", "十一月", "十二月"};
const char* const kLongMonthNames[12] = {"一月", "二月", "三月", "四月", "五月", "六月",
                                         "七月", "八月", "九月", "十月", "十一月", "十二月"};
const char* const kShortDayNames[7] = {"星期日", "星期一", "星期二", "星期三",
                                       "星期四", "星期五", "星期六"};
const char* const kLongDayNames[7] = {"星期日", "星期一", "星期二", "星期三",
                                      "星期四", "星期五", "星期六"};
// The era of the Gregorian calendar under the Chinese locale ("g", "gg").
const char* const kEraName = "公元";

// Row 0 is a common year and row 1 a leap year; callers index with IsLeapYear(y) ? 1 : 0 and month
// - 1.
constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Two-digit years fall into the current century (a century window of 0).
int CurrentYear() {
  // Only Scanner::ScanDate uses this, to complete a one- or two-digit year and to supply the year
  // for month-day input; localtime_r fills the caller's tm rather than shared static storage.
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

// A month outside 1..12, such as the 0 from a date that cannot be decoded, gives an empty name
// instead of indexing outside the table; DayName does the same for weekdays.
std::string MonthName(const char* const (&names)[12], int month) {
  return month >= 1 && month <= 12 ? names[month - 1] : std::string();
}

std::string DayName(const char* const (&names)[7], int dow) {
  return dow >= 1 && dow <= 7 ? names[dow - 1] : std::string();
}

// Pads with zeros after the sign up to `digits`, and never truncates: (-5, 3) gives "-005", and
// 2024 with 2 digits stays "2024".
void AppendNumber(std::string& out, int64_t number, int digits) {
  std::string text = std::to_string(number < 0 ? -number : number);
  if (number < 0) out.push_back('-');
  if (static_cast<int>(text.size()) < digits) out.append(static_cast<size_t>(digits) - text.size(), '0');
  out.append(text);
}

// False when the word would run past the end of s; otherwise the comparison goes through SameText.
bool SameAsciiPrefix(std::string_view s, size_t at, std::string_view word) {
  return at + word.size() <= s.size() && SameText(s.substr(at, word.size()), word);
}

// Formats as the runtime's DateTimeToString does. Date and time are decoded
// on first use, so a format of literals never decodes the value. Named
// formats (c, ddddd, t ...) expand one level deep only.
class DateFormatter {
 public:
  explicit DateFormatter(TDateTime value) : FValue(value) {}

  // An empty format runs as "C", which is how DateTimeToStr("") gets the short date plus, when
  // needed, the long time. FOut is moved out, so each formatter serves a single Run.
  std::string Run(std::string_view format) {
    Append(format.empty() ? std::string_view("C") : format);
    return std::move(FOut);
  }

 private:
  // The flags cache the decode for the whole Run, including nested Append calls, so repeated
  // specifiers decode only once.
  void GetDate() {
    if (!FDateDecoded) {
      DecodeDate(FValue, FYear, FMonth, FDay);
      FDateDecoded = true;
    }
  }
  void GetTime() {
    if (!FTimeDecoded) {
      DecodeTime(FValue, FHour, FMin, FSec, FMSec);
      FTimeDecoded = true;
    }
  }

  // FLevel caps nesting: the top call runs at level 1 and a named format inside it at level 2. Any
  // named format met at level 2 returns at once, so a locale format that names itself cannot
  // recurse without end.
  void Append(std::string_view f) {
    if (FLevel >= 2) return;
    ++FLevel;
    // Only letters update lastToken, so in "hh:mm" the ':' leaves it at 'H' and the following m is
    // still read as minutes. A multibyte character resets it.
    char lastToken = ' ';
    // Once set, by the look-ahead of an hour or by an am/pm marker, this stays on for the rest of
    // this Append call.
    bool use12HourClock = false;
    size_t i = 0;
    while (i < f.size()) {
      const char starter = f[i];
      // The whole multibyte character is copied, so its trailing byte is never taken for a
      // specifier.
      if (IsGBKLeadByte(starter)) {
        const size_t n = CharLenAt(f, i);
        FOut.append(f.substr(i, n));
        i += n;
        lastToken = ' ';
        continue;
      }
      ++i;
      char token = starter;
      // Only the switch token is upper-cased. A run must repeat starter exactly, so "Yy" is two
      // one-letter specifiers, and literal output keeps the original letter.
      if (token >= 'a' && token <= 'z') token = static_cast<char>(token - 32);
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      // Runs of the same character (case included) make one specifier.
      auto getCount = [&]() {
        int count = 1;
        while (i < f.size() && f[i] == starter) {
          ++i;
          ++count;
        }
        return count;
      };
      switch (token) {
        case 'Y': {
          // A single y and yy both give two digits (2024 gives "24"); three or more letters give
          // four digits.
          const int count = getCount();
          GetDate();
          if (count <= 2)
            AppendNumber(FOut, FYear % 100, 2);
          else
            AppendNumber(FOut, FYear, 4);
          break;
        }
        case 'G': {
          getCount();
          GetDate();
          // The era is written once however many g's there are, and only for a positive year, so
          // an undecodable date writes nothing.
          if (FYear > 0) FOut += kEraName;
          break;
        }
        case 'E': {
          const int count = getCount();
          GetDate();
          if (FYear <= 0) break;
          std::string year;
          if (count <= 2) {
            AppendNumber(year, FYear % 100, 2);
            // A single e drops one leading zero of the two-digit year: year 2005 gives "05", then
            // "5".
            if (count == 1 && year[0] == '0') year.erase(0, 1);
          } else {
            AppendNumber(year, FYear, 4);
          }
          FOut += year;
          break;
        }
        case 'M': {
          // m and mm pad the month to one or two digits; mmm uses the short names and four or more
          // letters the long names.
          const int count = getCount();
          GetDate();
          if (count <= 2)
            AppendNumber(FOut, FMonth, count);
          else
            FOut += MonthName(count == 3 ? kShortMonthNames : kLongMonthNames, FMonth);
          break;
        }
        case 'D': {
          const int count = getCount();
          // Only d and dd decode the date. ddd and dddd need just DayOfWeek. Five letters expand
          // the short date format and six or more the long date format, one level down.
          if (count <= 2) {
            GetDate();
            AppendNumber(FOut, FDay, count);
          } else if (count == 3) {
            FOut += DayName(kShortDayNames, DayOfWeek(FValue));
          } else if (count == 4) {
            FOut += DayName(kLongDayNames, DayOfWeek(FValue));
          } else {
            Append(count == 5 ? locale::ShortDateFormat : locale::LongDateFormat);
          }
          break;
        }
        case 'H': {
          int count = getCount();
          GetTime();
          // An am/pm marker before the next hour (outside quotes) selects the
          // 12-hour clock for this hour already.
          bool betweenQuotes = false;
          // Looks from after the hour up to the next h. The first unquoted a/A decides, and only
          // AM/PM, A/P or AMPM there switch on the 12-hour clock. In "h:nn am/pm" the marker comes
          // later, but it already changes this hour.
          for (size_t p = i; p < f.size();) {
            const char c = f[p];
            if (IsGBKLeadByte(c)) {
              p += CharLenAt(f, p);
              continue;
            }
            if ((c == 'A' || c == 'a') && !betweenQuotes) {
              if (SameAsciiPrefix(f, p, "AM/PM") || SameAsciiPrefix(f, p, "A/P") ||
                  SameAsciiPrefix(f, p, "AMPM"))
                use12HourClock = true;
              break;
            }
            if (c == 'H' || c == 'h') break;
            if (c == '\'' || c == '"') betweenQuotes = !betweenQuotes;
            ++p;
          }
          int h = FHour;
          // In 12-hour mode 0 becomes 12 and 13..23 become 1..11; 12 stays 12.
          if (use12HourClock) {
            if (h == 0)
              h = 12;
            else if (h > 12)
              h -= 12;
          }
          // Three or more h's are still written with two digits; n and s clamp the same way below.
          if (count > 2) count = 2;
          AppendNumber(FOut, h, count);
          break;
        }
        case 'N': {
          int count = getCount();
          GetTime();
          AppendNumber(FOut, FMin, count > 2 ? 2 : count);
          break;
        }
        case 'S': {
          int count = getCount();
          GetTime();
          AppendNumber(FOut, FSec, count > 2 ? 2 : count);
          break;
        }
        case 'T': {
          const int count = getCount();
          Append(count == 1 ? locale::ShortTimeFormat : locale::LongTimeFormat);
          break;
        }
        case 'Z': {
          int count = getCount();
          GetTime();
          // z pads the milliseconds to one digit, zz to two, and zzz or longer to three.
          AppendNumber(FOut, FMSec, count > 3 ? 3 : count);
          break;
        }
        case 'A': {
          GetTime();
          // p points back at the a just consumed, so the marker is matched from its first letter,
          // and i then skips the marker's remaining letters.
          const size_t p = i - 1;
          if (SameAsciiPrefix(f, p, "AM/PM")) {
            // The marker keeps the letter case the format gives it.
            FOut.append(f.substr(FHour >= 12 ? p + 3 : p, 2));
            i += 4;
            use12HourClock = true;
          } else if (SameAsciiPrefix(f, p, "A/P")) {
            FOut.append(f.substr(FHour >= 12 ? p + 2 : p, 1));
            i += 2;
            use12HourClock = true;
          } else if (SameAsciiPrefix(f, p, "AMPM")) {
            // AMPM writes the locale strings instead of text taken from the format.
            FOut += FHour < 12 ? locale::TimeAMString : locale::TimePMString;
            i += 3;
            use12HourClock = true;
          } else {
            // An a that starts no marker is copied as written.
            FOut.push_back(starter);
          }
          break;
        }
        case 'C': {
          // c writes the short date. A blank and the long time follow only when the hour, minute
          // or second is non-zero, so milliseconds alone are not shown.
          getCount();
          Append(locale::ShortDateFormat);
          GetTime();
          if (FHour != 0 || FMin != 0 || FSec != 0) {
            FOut.push_back(' ');
            Append(locale::LongTimeFormat);
          }
          break;
        }
        // The separators come from the locale, not from the format characters.
        case '/':
          FOut.push_back(locale::DateSeparator);
          break;
        case ':':
          FOut.push_back(locale::TimeSeparator);
          break;
        case '\'':
        case '"': {
          // Copies up to the next quote of the same kind, stepping whole characters; an unclosed
          // quote copies to the end of the format.
          const size_t from = i;
          while (i < f.size() && f[i] != starter) i += CharLenAt(f, i);
          FOut.append(f.substr(from, i - from));
          // The closing quote is skipped only when there is one.
          if (i < f.size()) ++i;
          break;
        }
        // Any other character, including letters that are not specifiers, is copied unchanged.
        default:
          FOut.push_back(starter);
          break;
      }
    }
    --FLevel;
  }

  TDateTime FValue;
  std::string FOut;
  // FYear through FMSec below hold meaningful values only after GetDate or GetTime has run.
  int FLevel = 0;
  bool FDateDecoded = false;
  bool FTimeDecoded = false;
  int FYear = 0, FMonth = 0, FDay = 0;
  int FHour = 0, FMin = 0, FSec = 0, FMSec = 0;
};

// The runtime's ScanDate/ScanTime over the fixed locale. Every scan step
// skips blanks (only ' ') first.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : FS(s) {}

  // Callers use this after a scan to refuse trailing text. ScanDate and ScanTime have already
  // skipped trailing blanks.
  bool AtEnd() const { return FPos >= FS.size(); }

  // At least two numbers joined by the date separator are needed. With a third number the parts
  // are year-month-day; with two they are month-day in the current year.
  bool ScanDate(TDateTime& date) {
    int n1 = 0, n2 = 0, n3 = 0;
    int l1 = 0, l3 = 0;
    int l2 = 0;
    if (!(ScanNumber(n1, l1) && ScanChar(locale::DateSeparator) && ScanNumber(n2, l2))) return false;
    int y, m, d;
    // The order is year, month, day, as in "yyyy-mm-dd".
    if (ScanChar(locale::DateSeparator)) {
      if (!ScanNumber(n3, l3)) return false;
      y = n1;
      m = n2;
      d = n3;
      // Only a year written with one or two digits moves into the current century: "24-5-6" takes
      // the current century's 24, while "0024-5-6" stays year 24.
      if (l1 <= 2) y += CurrentYear() / 100 * 100;
    } else {
      y = CurrentYear();
      m = n1;
      d = n2;
    }
    // One trailing separator is allowed, so "2024-5-6-" still parses.
    ScanChar(locale::DateSeparator);
    ScanBlanks();
    return TryEncodeDate(y, m, d, date);
  }

  bool ScanTime(TDateTime& time) {
    int baseHour = -1;
    // The locale strings are tried before the literal AM/PM. Matching goes through SameText.
    if (ScanString(locale::TimeAMString) || ScanString("AM"))
      baseHour = 0;
    else if (ScanString(locale::TimePMString) || ScanString("PM"))
      baseHour = 12;
    if (baseHour >= 0) ScanBlanks();
    int hour = 0, min = 0, sec = 0, msec = 0, junk = 0;
    // Digit counts do not matter for times, so they go to junk.
    if (!ScanNumber(hour, junk)) return false;
    if (ScanChar(locale::TimeSeparator)) {
      if (!ScanNumber(min, junk)) return false;
      if (ScanChar(locale::TimeSeparator)) {
        if (!ScanNumber(sec, junk)) return false;
        // The digits after the point are a count of milliseconds as written
        // (".5" is 5 ms), as the runtime reads them.
        if (ScanChar(locale::DecimalSeparator) && !ScanNumber(msec, junk)) return false;
      }
    }
    // A trailing marker is looked for only when none came before the numbers.
    if (baseHour < 0) {
      if (ScanString(locale::TimeAMString) || ScanString("AM"))
        baseHour = 0;
      else if (ScanString(locale::TimePMString) || ScanString("PM"))
        baseHour = 12;
    }
    if (baseHour >= 0) {
      // With a marker the hour must be 1..12. 12 counts as 0 before the base is added, so 12 AM is
      // 0, 12 PM is 12 and 3 PM is 15.
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += baseHour;
    }
    ScanBlanks();
    return TryEncodeTime(hour, min, sec, msec, time);
  }

 private:
  void ScanBlanks() {
    while (FPos < FS.size() && FS[FPos] == ' ') ++FPos;
  }

  // At most four digits make a number (reading stops once it reaches 1000).
  bool ScanNumber(int& number, int& charCount) {
    // Reading stops once the value reaches 1000, so "12345" reads 1234 and leaves the 5 for the
    // next step.
    ScanBlanks();
    size_t i = FPos;
    int n = 0;
    while (i < FS.size() && FS[i] >= '0' && FS[i] <= '9' && n < 1000) {
      n = n * 10 + (FS[i] - '0');
      ++i;
    }
    // With no digit this fails, having moved FPos only past the blanks.
    if (i == FPos) return false;
    charCount = static_cast<int>(i - FPos);
    FPos = i;
    number = n;
    return true;
  }

  bool ScanString(std::string_view symbol) {
    ScanBlanks();
    if (FS.size() - FPos < symbol.size() || !SameText(symbol, FS.substr(FPos, symbol.size()))) return false;
    FPos += symbol.size();
    return true;
  }

  bool ScanChar(char c) {
    ScanBlanks();
    if (FPos >= FS.size() || FS[FPos] != c) return false;
    ++FPos;
    return true;
  }

  std::string_view FS;
  size_t FPos = 0;
};

// Builds "'<s>' <pattern>", e.g. "'abc' is not a valid date", and throws it as an Exception.
[[noreturn]] void ConvertError(const char* pattern, std::string_view s) {
  std::string message = "'";
  message.append(s);
  message += "' ";
  message += pattern;
  throw Exception(std::move(message));
}

// s holds nothing but what `part` reads.
bool ScanWhole(std::string_view s, bool (Scanner::*part)(TDateTime&), TDateTime& value) {
  // value is written only when the whole text was read, so a failed Try leaves the caller's value
  // unchanged.
  Scanner scan(s);
  TDateTime read = 0;
  if (!(scan.*part)(read) || !scan.AtEnd()) return false;
  value = read;
  return true;
}

using TryParse = bool (*)(std::string_view, TDateTime&);

// Any failure throws through ConvertError; ParseOr below returns def instead.
TDateTime ParseOrRaise(TryParse tryParse, std::string_view s, const char* pattern) {
  TDateTime value = 0;
  if (!tryParse(s, value)) ConvertError(pattern, s);
  return value;
}

TDateTime ParseOr(TryParse tryParse, std::string_view s, TDateTime def) {
  TDateTime value = 0;
  return tryParse(s, value) ? value : def;
}

}  // namespace

// ms is the value in milliseconds. The time is |ms| modulo a day, and the day count is truncated
// toward zero and then shifted by DateDelta. For -1.25: ms = -108000000, a = 108000000, date = -1,
// Time = 21600000 (06:00), Date = DateDelta - 1.
TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Extended precision and round-half-even, as the FPU does it.
  const long double ms = std::nearbyint(static_cast<long double>(value) * MSecsPerDay);
  // The negated comparison also holds for NaN, so NaN throws as the infinities do.
  if (!(std::fabs(ms) < 2.0e9L * MSecsPerDay)) throw Exception("Invalid floating point operation");
  const int64_t m = static_cast<int64_t>(ms);
  // Before 1899-12-30 the day counts back while the time still counts forward.
  const int64_t a = m < 0 ? -m : m;
  int64_t date = a / MSecsPerDay;
  if (m < 0) date = -date;
  return TTimeStamp{static_cast<int32_t>(a % MSecsPerDay), static_cast<int32_t>(date + DateDelta)};
}

// This inverts DateTimeToTimeStamp. Below the epoch the time is subtracted: Date = DateDelta - 1
// with Time = 21600000 gives -86400000 - 21600000 ms, which is -1.25.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Date <= 0)
    throw Exception("'" + std::to_string(stamp.Date) + "." + std::to_string(stamp.Time) +
                    "' is not a valid timestamp");
  int64_t ms = (static_cast<int64_t>(stamp.Date) - DateDelta) * MSecsPerDay;
  ms = ms < 0 ? ms - stamp.Time : ms + stamp.Time;
  return static_cast<TDateTime>(static_cast<long double>(ms) / MSecsPerDay);
}

// There is no DateDelta shift here; TimeStampToMSecs undoes this split as long as the day count
// fits in int32.
TTimeStamp MSecsToTimeStamp(int64_t msecs) {
  return TTimeStamp{static_cast<int32_t>(msecs % MSecsPerDay), static_cast<int32_t>(msecs / MSecsPerDay)};
}

int64_t TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<int64_t>(stamp.Date) * MSecsPerDay + stamp.Time;
}

bool IsLeapYear(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) noexcept {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) noexcept {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  const int(&table)[12] = kMonthDays[IsLeapYear(year) ? 1 : 0];
  for (int i = 0; i < month - 1; ++i) day += table[i];
  const int y = year - 1;
  // For 1899-12-30: y = 1898 gives 693230 days before the year, day 364 of the year makes 693594,
  // and subtracting DateDelta gives 0.
  date = y * 365 + y / 4 - y / 100 + y / 400 + day - DateDelta;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime date = 0;
  if (!TryEncodeDate(year, month, day, date)) throw Exception("Invalid argument to date encode");
  return date;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) noexcept {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  // 12:00:00.000 gives 43200000 / 86400000 = 0.5. The largest sum, 86399999, fits in int.
  const long double ms = static_cast<long double>(hour * 3600000 + min * 60000 + sec * 1000 + msec);
  time = static_cast<TDateTime>(ms / MSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime time = 0;
  if (!TryEncodeTime(hour, min, sec, msec, time)) throw Exception("Invalid argument to time encode");
  return time;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& value) noexcept {
  TDateTime date = 0;
  TDateTime time = 0;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time)) return false;
  // A date below zero takes the time subtracted, so its fraction still counts forward from
  // midnight: date -1 at 06:00 gives -1.25.
  value = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, min, sec, msec);
  return date >= 0 ? date + time : date - time;
}

bool DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& dow) {
  // D1, D4, D100 and D400 are the day counts of 1-, 4-, 100- and 400-year cycles: 365, 1461, 36524
  // and 146097.
  constexpr int D1 = 365;
  constexpr int D4 = D1 * 4 + 1;
  constexpr int D100 = D4 * 25 - 1;
  constexpr int D400 = D100 * 4 + 1;
  int t = DateTimeToTimeStamp(value).Date;
  if (t <= 0) {
    year = month = day = dow = 0;
    return false;
  }
  // Day 1 (0001-01-01) gives 1 % 7 + 1 = 2, a Monday in the 1 = Sunday numbering.
  dow = t % 7 + 1;
  // From here t is zero-based, so t = 0 is year 1, month 1, day 1.
  --t;
  int y = 1;
  y += t / D400 * 400;
  t %= D400;
  int i = t / D100;
  int d = t % D100;
  // t = 146096 gives i = 4, d = 0. Folding back to i = 3, d = 36524 keeps the day inside the
  // fourth century.
  if (i == 4) {  // the last day of a 400-year cycle
    --i;
    d += D100;
  }
  y += i * 100;
  y += d / D4 * 4;
  d %= D4;
  i = d / D1;
  d %= D1;
  // d = 1460 gives i = 4, d = 0, which becomes i = 3 with d = 365: day 366 of the leap year.
  if (i == 4) {  // the last day of a leap cycle
    --i;
    d += D1;
  }
  y += i;
  const bool leap = IsLeapYear(y);
  int m = 1;
  // This subtracts whole months until d is inside the month; d is then the zero-based day of that
  // month.
  while (d >= kMonthDays[leap ? 1 : 0][m - 1]) {
    d -= kMonthDays[leap ? 1 : 0][m - 1];
    ++m;
  }
  year = y;
  month = m;
  day = d + 1;
  // The leap flag is the return value; DecodeDate discards it along with dow.
  return leap;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int dow = 0;
  DecodeDateFully(value, year, month, day, dow);
}

// The fields are narrowed with static_cast. An undecodable date still gives zeros.
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day) {
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  // Time is at least 0 and below a day, so 45296789 gives 12:34:56.789.
  const int ms = DateTimeToTimeStamp(value).Time;
  hour = ms / 3600000;
  min = ms / 60000 % 60;
  sec = ms / 1000 % 60;
  msec = ms % 1000;
}

void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  int h = 0, n = 0, s = 0, z = 0;
  DecodeTime(value, h, n, s, z);
  hour = static_cast<uint16_t>(h);
  min = static_cast<uint16_t>(n);
  sec = static_cast<uint16_t>(s);
  msec = static_cast<uint16_t>(z);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min,
                    int& sec, int& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

namespace {

struct LocalClock {
  std::tm tm{};
  int msec = 0;
  // The clock is read once, so Now takes its date and its time from the same instant.
  LocalClock() {
    std::timespec ts{};
    std::timespec_get(&ts, TIME_UTC);
    localtime_r(&ts.tv_sec, &tm);
    if (tm.tm_sec > 59) tm.tm_sec = 59;  // a leap second stays in its minute
    // Nanoseconds are truncated to whole milliseconds.
    msec = static_cast<int>(ts.tv_nsec / 1000000);
  }
  TDateTime DatePart() const { return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday); }
  TDateTime TimePart() const { return EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, msec); }
};

}  // namespace

TDateTime Now() {
  const LocalClock clock;
  return clock.DatePart() + clock.TimePart();
}

TDateTime Date() { return LocalClock().DatePart(); }

TDateTime Time() { return LocalClock().TimePart(); }

TDateTime IncMonth(TDateTime value, int32_t months) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  // months / 12 and months % 12 truncate toward zero, so for a negative count the month can drop
  // below 1.
  const int sign = months >= 0 ? 1 : -1;
  year += months / 12;
  month += months % 12;
  // March (3) minus 5 months gives month -2, which wraps to month 10 of the previous year;
  // November plus 3 gives 14, which wraps to February of the next year.
  if (month < 1 || month > 12) {
    year += sign;
    month -= 12 * sign;
  }
  const int last = DaysInAMonth(year, month);
  // Jan 31 plus one month clamps to the last day of February.
  if (day > last) day = last;
  TDateTime result = EncodeDate(year, month, day);
  // This copies the original time of day onto the new date.
  ReplaceTime(result, value);
  return result;
}

void ReplaceTime(TDateTime& value, TDateTime newTime) {
  // trunc keeps the day. The time is taken as a magnitude and added or subtracted by the date's
  // sign: ReplaceTime(-1.0, 0.25) gives -1.25.
  value = std::trunc(value);
  const TDateTime frac = std::fabs(newTime - std::trunc(newTime));
  value = value >= 0 ? value + frac : value - frac;
}

void ReplaceDate(TDateTime& value, TDateTime newDate) {
  // This reuses ReplaceTime with the roles swapped: the new date takes value's time.
  TDateTime temp = newDate;
  ReplaceTime(temp, value);
  value = temp;
}

// This is the same formula DecodeDateFully uses for dow.
int DayOfWeek(TDateTime value) { return DateTimeToTimeStamp(value).Date % 7 + 1; }

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return DateFormatter(value).Run(format);
}

std::string DateToStr(TDateTime value) { return FormatDateTime(locale::ShortDateFormat, value); }
std::string TimeToStr(TDateTime value) { return FormatDateTime(locale::LongTimeFormat, value); }
// An empty format runs as "C".
std::string DateTimeToStr(TDateTime value) { return FormatDateTime("", value); }

bool TryStrToDate(std::string_view s, TDateTime& value) { return ScanWhole(s, &Scanner::ScanDate, value); }
TDateTime StrToDate(std::string_view s) { return ParseOrRaise(TryStrToDate, s, "is not a valid date"); }
TDateTime StrToDateDef(std::string_view s, TDateTime def) { return ParseOr(TryStrToDate, s, def); }

bool TryStrToTime(std::string_view s, TDateTime& value) { return ScanWhole(s, &Scanner::ScanTime, value); }
TDateTime StrToTime(std::string_view s) { return ParseOrRaise(TryStrToTime, s, "is not a valid time"); }
TDateTime StrToTimeDef(std::string_view s, TDateTime def) { return ParseOr(TryStrToTime, s, def); }

bool TryStrToDateTime(std::string_view s, TDateTime& value) {
  // The date may stand alone or be followed by a time. If either fails, the whole text is retried
  // as a time alone, so "10:30" gives a value with day part 0.
  Scanner scan(s);
  TDateTime date = 0;
  TDateTime time = 0;
  // Text after the time is refused; the runtime let it pass unread.
  if (!scan.ScanDate(date) || !(scan.AtEnd() || (scan.ScanTime(time) && scan.AtEnd())))
    return TryStrToTime(s, value);
  // The same sign rule as TryEncodeDateTime keeps times of negative dates counting forward.
  value = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime StrToDateTime(std::string_view s) {
  return ParseOrRaise(TryStrToDateTime, s, "is not a valid date and time");
}
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def) { return ParseOr(TryStrToDateTime, s, def); }

}  // namespace rtl
