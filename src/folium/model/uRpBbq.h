#pragma once
// Report periods: the 8-character period code (BBQ) of every period type,
// its check, display text, the ideal period for a moment, moving a code by a
// number of periods, the period and unit macros of captions, and TRpBbq, the
// per-task helper that adds the type the task defines by expressions.
//
// Layout by type (year YYYY, then two 2-character parts, "--" where unused):
//   0 年报 2013----   1 月报 201303--   2 季报 201302--   3 半年报 201301--
//   4 半月报 20130302  5 旬报 20130303  6 周报 20130304  7 日报 20130315
//   8 任意报 00000012 (a sequence number)  9 五日报 20130306
//   10 年周报 201312--  11 自定义报 (the task's)  12 十三月报 201300-- (00-12)
//
// Offsets carry every part into the next larger one so that moving by +n and
// then by -n gives the code back, also across years.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rtl/Classes.h"

namespace folium {

class ITask;

using TDateTime = double;

// Report-period types. The interfaces name 0..10; the engine also knows 11
// and 12, which the interfaces leave unnamed.
enum TBBQType : int32_t {
  Pro_Type_year = 0,
  Pro_Type_month,
  Pro_Type_quarter,
  Pro_Type_HalfYear,
  Pro_Type_HalfMonth,
  Pro_Type_10Days,
  Pro_Type_Week,
  Pro_Type_Day,
  Pro_Type_Anny,  // a sequence number
  Pro_Type_5Days,
  Pro_Type_YWeek,  // week of the year
};
inline constexpr int32_t BbqTypeCustom = 11;
inline constexpr int32_t BbqType13Months = 12;
inline constexpr int32_t BbqTypeCount = 13;
static_assert(Pro_Type_YWeek + 1 == BbqTypeCustom, "the unnamed types follow the named ones");

// "年报" ... "十三月报"; '' outside 0..12.
std::string GetBbqTypeName(int32_t type);

// Week of the month: days 1-7 give 1, ..., 29-31 give 5.
int32_t WeekOfMonth(TDateTime date);
// Week of the year, (day of the year - 1) div 7 + 1; dayInWeek gets 0..6.
int32_t WeekOfYear(TDateTime date, int32_t& dayInWeek);
int32_t WeekOfYear(TDateTime date);
// The year-week of 31 December: always 53.
int32_t WeeksInYear(int32_t year);

bool IsValidBbq(std::string_view code, int32_t type);
// '' for a code that is not 8 characters long; type 11 gives ''.
std::string GetBbqDisplayText(std::string_view code, int32_t type);
// Selector 0 the whole display text; 1 year, 2 middle part, 3 last part:
// then `codeOrPart` is the part itself and only that part's text is given.
std::string GetBbqPartText(std::string_view codeOrPart, int32_t type, int32_t selector);
// The period to report for at `now` (default: this moment).
std::string GetIdealBbq(int32_t type, TDateTime now);
std::string GetIdealBbq(int32_t type);
// The code moved by `offset` periods; '' when the code is not valid for the
// type or a part the type needs is not a number. Type 11 gives the code.
std::string OffsetBbq(std::string_view code, int32_t type, int32_t offset);
// The scripts' name for the same.
inline std::string OffsetBBQ(std::string_view code, int32_t type, int32_t offset = 1) {
  return OffsetBbq(code, type, offset);
}

// A caption macro (the name between "%" signs) for the current period and
// reporting unit. A name written in upper case gives Chinese numerals where
// the macro has them (零 for 0; a year's digits use 〇); the halves and parts
// (上/中/下) and the five-day span are words whatever the spelling. A macro of
// another period type gives ''. An unknown name gives "%NAME%" with found
// false.
std::string GetBbqMacroValue(std::string_view name, int32_t type, std::string_view bbq,
                             std::string_view unitId, std::string_view unitName, bool& found);

// Postfix expression in, result text out.
using TBbqEvaluator = std::function<std::string(const std::string& hz)>;

// The expressions of a task-defined period type (postfix texts).
struct TRpBbqRules {
  std::string PrevHz;     // GetPreBbq_hz
  std::string NextHz;     // GetNextBbq_hz
  std::string DisplayHz;  // GetDisplayBbq_hz
  std::string IdealHz;    // GetIdealBbq_hz
  std::string YearHz;     // GetYear_hz
  std::string DayHz;      // GetDay_hz
  std::string MonthHz;    // GetMonth_hz
  std::string Name = "自定义报";  // custombbq_name
};

class TRpBbq : public rtl::TObject {
 public:
  TRpBbq();
  ~TRpBbq() override;

  // Reads the rules from the task's options when its period type is 11 and
  // evaluates them on the task's info table. The task outlives the helper.
  void SetTask(ITask* task);
  // The same without a task: the rules and who evaluates them.
  void SetRules(const TRpBbqRules& rules, TBbqEvaluator evaluator);
  const TRpBbqRules& Rules() const { return FRules; }
  ITask* Task() const { return FTask; }

  std::string GetBbqDisplayText(const std::string& code, int32_t type);
  std::string GetIdealBbq(int32_t type);
  std::string GetNextBbq(const std::string& code, int32_t type);
  std::string GetPrevBbq(const std::string& code, int32_t type);
  std::string OffsetBbq(const std::string& code, int32_t type, int32_t offset);

 private:
  std::string EvalWithCode(const std::string& hz, const std::string& code);
  std::string Evaluate(const std::string& hz);

  ITask* FTask = nullptr;
  TRpBbqRules FRules;
  TBbqEvaluator FEvaluator;
};

// Bytes that cannot stand inside one token of a postfix text (the token
// separator and the other control bytes) become blanks, so a value spliced
// into an expression stays one operand.
std::string HzSafeValue(std::string_view value);

}  // namespace folium
