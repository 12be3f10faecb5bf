/*
 * Checks the period-code functions against tables of expected results. Each code is eight
 * characters, and the integer type decides how it is read: yearly (0), the kinds the display cases
 * show for 1 to 10, custom (11) and thirteen-month (12). Validation, display text, the ideal
 * period for a moment, offsets, week arithmetic and caption macros are each driven by a case
 * table. Each table runs under SCOPED_TRACE, so a failure names its type and code. The last tests
 * give a TRpBbq rule expressions and a stub evaluator. With these, type 11 goes through
 * expressions while other types keep the built-in rules, and HzSafeValue keeps a code one operand
 * inside them.
 */
#include "folium/model/uRpBbq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

namespace folium {
namespace {

// Builds the given day at hour h with zero minutes; the daily IdealPeriod cases need the hour
// because the answer changes within a day.
TDateTime At(int y, int m, int d, int h = 10) { return rtl::EncodeDate(y, m, d) + rtl::EncodeTime(h, 0, 0, 0); }

TEST(Bbq, TypeNamesCoverEveryType) {
  EXPECT_EQ(GetBbqTypeName(0), "年报");
  EXPECT_EQ(GetBbqTypeName(8), "任意报");
  EXPECT_EQ(GetBbqTypeName(11), "自定义报");
  EXPECT_EQ(GetBbqTypeName(12), "十三月报");
  // Types outside 0 to 12 have no name, on either side of the range.
  EXPECT_EQ(GetBbqTypeName(13), "");
  EXPECT_EQ(GetBbqTypeName(-1), "");
}

TEST(Bbq, Validity) {
  struct Case {
    int type;
    const char* code;
    bool valid;
  } cases[] = {
      {0, "2013----", true},  {0, "2013--01", false}, {0, "20AB----", false},
      {1, "201303--", true},  {1, "201313--", false}, {1, "2013031-", false}, {1, "201300--", false},
      {2, "201304--", true},  {2, "201305--", false},
      {3, "201302--", true},  {3, "201303--", false},
      {4, "20130302", true},  {4, "20130303", false}, {4, "20131302", false},
      {5, "20130303", true},  {5, "20130304", false},
      {6, "20130305", true},  {6, "20130306", false}, {6, "201303--", false},
      {7, "20130228", true},  {7, "20130230", false}, {7, "20120229", true}, {7, "00000101", false},
      {8, "00000012", true},  {8, "0000001A", false},
      {9, "ABCDEFGH", true},
      {10, "201353--", true}, {10, "201354--", false}, {10, "201300--", false},
      {11, "anything", true},
      {12, "201300--", true}, {12, "xxxxxxxx", true},
  };
  // Each row pins one rule. Type 4 accepts only 01 or 02 after the month. Type 7 checks real
  // calendar days, so 20120229 passes and 20130230 fails, and year 0000 is refused. Types 9, 11
  // and 12 accept letters as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.code);
    EXPECT_EQ(IsValidBbq(c.code, c.type), c.valid);
  }
  // Length is checked before any type rule: seven or nine characters fail for every type, 11 and
  // 12 included, and offsetting such a code gives ''.
  for (int type = 0; type < BbqTypeCount; ++type) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(IsValidBbq("2013---", type));
    EXPECT_FALSE(IsValidBbq("2013-----", type));
    EXPECT_EQ(OffsetBbq("2013---", type, 1), "");
    EXPECT_EQ(OffsetBbq("201301---", type, 1), "");
  }
}

TEST(Bbq, DisplayText) {
  struct Case {
    int type;
    const char* code;
    const char* text;
  } cases[] = {
      {0, "2013----", "2013年"},
      {1, "201303--", "2013年03月"},
      {1, "2013AB--", "2013年"},
      {2, "201302--", "2013年第02季度"},
      {2, "2013AB--", "2013年"},
      {3, "201301--", "2013年上半年"},
      {3, "201302--", "2013年下半年"},
      {4, "20130302", "2013年03月下半月"},
      {5, "20130302", "2013年03月中旬"},
      {6, "20130304", "2013年03月第四周"},
      {6, "20130305", "2013年03月第五周"},
      {7, "20130315", "2013年03月15日"},
      {8, "00000012", "第12期"},
      {9, "20130306", "2013年03月26日-月末"},
      {9, "20130302", "2013年03月6日-10日"},
      {10, "201312--", "2013年第12周"},
      {11, "20130315", ""},
      {12, "201300--", "2013年00月"},
      {1, "201303-", ""},
  };
  // A part that is not a number drops out, so '2013AB--' shows only the year for types 1 and 2.
  // Type 11 gives '' here, since the free function has no rules for it. For type 9, part 06 reads
  // as the 26th to month end and part 02 as the 6th to the 10th.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.code);
    EXPECT_EQ(GetBbqDisplayText(c.code, c.type), c.text);
  }
  // The selector form reads the given part itself.
  EXPECT_EQ(GetBbqPartText("2013", 1, 1), "2013年");
  // Selectors 1, 2 and 3 take the year, the second part and the third part of the code; the type
  // still picks the wording, as 中旬 for part 02 of type 5.
  EXPECT_EQ(GetBbqPartText("03", 1, 2), "03月");
  EXPECT_EQ(GetBbqPartText("02", 5, 3), "中旬");
  // Selector 0 reads a whole code the way GetBbqDisplayText does.
  EXPECT_EQ(GetBbqPartText("201302--", 2, 0), "2013年第02季度");
}

TEST(Bbq, IdealPeriod) {
  struct Case {
    int type;
    TDateTime now;
    const char* code;
  } cases[] = {
      {0, At(2013, 3, 15), "2013----"},
      {1, At(2013, 3, 15), "201302--"},  {1, At(2013, 3, 21), "201303--"},  {1, At(2013, 1, 10), "201212--"},
      {12, At(2013, 1, 10), "201300--"}, {12, At(2013, 3, 15), "201302--"}, {12, At(2013, 1, 25), "201301--"},
      {2, At(2013, 3, 15), "201301--"},  {2, At(2013, 2, 10), "201204--"},  {2, At(2013, 5, 10), "201301--"},
      {2, At(2013, 8, 1), "201302--"},   {2, At(2013, 12, 1), "201304--"},
      {3, At(2013, 6, 1), "201301--"},   {3, At(2013, 12, 1), "201302--"},  {3, At(2013, 8, 1), "201301--"},
      {3, At(2013, 3, 15), "201202--"},
      {4, At(2013, 3, 15), "20130202"},  {4, At(2013, 3, 16), "20130301"},  {4, At(2013, 1, 5), "20121202"},
      {5, At(2013, 3, 21), "20130302"},  {5, At(2013, 3, 10), "20130203"},  {5, At(2013, 3, 15), "20130301"},
      {5, At(2013, 1, 5), "20121203"},
      // The Sunday that starts the week decides: 2013-03-02 is a Saturday.
      {6, At(2013, 3, 15), "20130302"},  {6, At(2013, 3, 2), "20130204"},
      {7, At(2013, 3, 15, 10), "20130314"}, {7, At(2013, 3, 15, 18), "20130315"},
      {7, At(2013, 1, 1, 9), "20121231"},
      {8, At(2013, 3, 15), "00000001"},
      {9, At(2013, 3, 15), "20130302"},  {9, At(2013, 3, 3), "20130206"},   {9, At(2013, 3, 31), "20130306"},
      {9, At(2013, 3, 6), "20130301"},
      {10, At(2013, 3, 15), "201311--"}, {10, At(2013, 12, 31), "201353--"},
      {11, At(2013, 3, 15), ""},
  };
  // The cases pin when each period becomes the one to report. A quarter counts from its third
  // month: Feb 10 gives 201204, Mar 15 gives 201301. A half-year counts from its last month: Jun 1
  // gives 201301, while Mar 15 still gives 201202. For months, Mar 15 is still February and Mar 21
  // already March. For days, 10:00 gives yesterday and 18:00 today. Type 12 gives period 00 on Jan
  // 10 and 01 on Jan 25.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + rtl::DateTimeToStr(c.now));
    // For type 9, Mar 3 still gives February's sixth span, Mar 6 March's first and Mar 31 March's
    // sixth. Type 11 gives '' without rules.
    EXPECT_EQ(GetIdealBbq(c.type, c.now), c.code);
  }
}

TEST(Bbq, Offsets) {
  struct Case {
    int type;
    const char* code;
    int offset;
    const char* result;
  } cases[] = {
      {0, "2013----", 1, "2014----"},   {0, "0001----", -2, ""},          {0, "0001----", -1, "0000----"},
      {1, "201301--", -1, "201212--"},  {1, "201212--", 1, "201301--"},   {1, "2013AB--", -1, ""},
      {1, "201312--", 1, "201401--"},   {1, "201401--", -13, "201212--"}, {1, "201401--", 25, "201602--"},
      {2, "201304--", 1, "201401--"},   {2, "201401--", -1, "201304--"},  {2, "201302--", -6, "201104--"},
      {3, "201302--", 1, "201401--"},   {3, "201301--", -1, "201202--"},
      {4, "20131202", 1, "20140101"},   {4, "20130101", -1, "20121202"},
      {5, "20131203", 1, "20140101"},   {5, "20130101", -4, "20121103"},
      {6, "20130204", 1, "20130301"},   {6, "20130301", -1, "20130204"},  {6, "20120204", 1, "20120205"},
      {6, "20131205", 1, "20140101"},   {6, "20130101", -1, "20121205"},  {6, "20130303", 3, "20130401"},
      {7, "20130228", 1, "20130301"},   {7, "20120228", 1, "20120229"},   {7, "20130101", -1, "20121231"},
      {7, "99991231", 1, ""},           {7, "00010101", -1, ""},
      {8, "00000123", 1, "00000124"},   {8, "00000001", -5, "00000001"},  {8, "00000099", 1, "00000100"},
      {8, "99999999", 1, "99999999"},
      {9, "20130306", 1, "20130401"},   {9, "20130101", -1, "20121206"},  {9, "ABCDEFGH", 1, ""},
      {10, "201353--", 1, "201401--"},  {10, "201401--", -1, "201353--"}, {10, "201350--", 60, "201504--"},
      {11, "anything", 3, "anything"},
      {12, "201300--", -1, "201212--"}, {12, "201212--", 1, "201300--"},  {12, "201305--", 20, "201412--"},
  };
  // Offsets carry across years in whole steps. For months, 201401 by -13 is 201212 and by 25 is
  // 201602. Type 10 has 53 weeks in 2013 and 2014, so 201350 plus 60 is 3 weeks to 201353, 1 to
  // 201401, 53 to 201501 and 3 more to 201504.
  for (const Case& c : cases) {
    // Types 0 and 7 give '' past their first and last dates, while type 8 stays between 00000001
    // and 99999999 instead.
    SCOPED_TRACE(std::to_string(c.type) + " " + c.code + " " + std::to_string(c.offset));
    // Type 12 has thirteen periods a year, 00 first. So 201305 plus 20 is 7 steps to 201312, 1 to
    // 201400 and 12 to 201412. Type 6 has a fifth week only in long months: 20120204 steps to
    // 20120205, but 20130204 to 20130301.
    EXPECT_EQ(OffsetBbq(c.code, c.type, c.offset), c.result);
    // Both spellings of the offset function must agree on every row.
    EXPECT_EQ(OffsetBBQ(c.code, c.type, c.offset), c.result);
  }
  // The two-argument call moves this monthly code to the following month.
  EXPECT_EQ(OffsetBBQ("201312--", 1), "201401--");
}

// Moving forward and back by the same number of periods gives the code back,
// across year boundaries, for every built-in type.
TEST(Bbq, OffsetThereAndBackIsIdentity) {
  struct Case {
    int type;
    std::vector<const char*> codes;
  } cases[] = {
      {0, {"2013----"}},
      {1, {"201301--", "201212--"}},
      {2, {"201301--", "201304--"}},
      {3, {"201301--", "201302--"}},
      {4, {"20130101", "20131202"}},
      {5, {"20130103", "20131201"}},
      {6, {"20130204", "20120205", "20131205", "20130101"}},
      {7, {"20120229", "20131231"}},
      {8, {"00005000"}},
      {9, {"20130206", "20131206", "20130101"}},
      {10, {"201353--", "201301--"}},
      {12, {"201300--", "201212--", "201306--"}},
  };
  // Each code is stepped by n = 1, 8, ... 57 both ways. Type 8 starts at 5000 so backward steps
  // stay clear of its floor of 1, where clamping would break the round trip. Type 11 is absent
  // because it has no built-in rules.
  for (const Case& c : cases)
    for (const char* code : c.codes)
      for (int n = 1; n <= 60; n += 7) {
        SCOPED_TRACE(std::to_string(c.type) + " " + code + " " + std::to_string(n));
        const std::string fwd = OffsetBbq(code, c.type, n);
        // ASSERT ends the test at the first invalid result, so no reverse step runs on ''.
        ASSERT_TRUE(IsValidBbq(fwd, c.type)) << fwd;
        EXPECT_EQ(OffsetBbq(fwd, c.type, -n), code);
        const std::string back = OffsetBbq(code, c.type, -n);
        ASSERT_TRUE(IsValidBbq(back, c.type)) << back;
        EXPECT_EQ(OffsetBbq(back, c.type, n), code);
      }
}

TEST(Bbq, WeekArithmetic) {
  // Weeks of the month run here in blocks of seven days from the 1st: the 7th is week 1, the 8th
  // week 2, and the 29th week 28/7+1 = 5.
  EXPECT_EQ(WeekOfMonth(rtl::EncodeDate(2013, 3, 7)), 1);
  EXPECT_EQ(WeekOfMonth(rtl::EncodeDate(2013, 3, 8)), 2);
  EXPECT_EQ(WeekOfMonth(rtl::EncodeDate(2013, 3, 29)), 5);
  int32_t day = -1;
  // The second argument receives the day within the week. The cases agree with seven-day blocks
  // from January 1: Jan 9 has index 8, so week 8/7+1 = 2 and day 8%7 = 1.
  EXPECT_EQ(WeekOfYear(rtl::EncodeDate(2013, 1, 1), day), 1);
  EXPECT_EQ(day, 0);
  EXPECT_EQ(WeekOfYear(rtl::EncodeDate(2013, 1, 9), day), 2);
  EXPECT_EQ(day, 1);
  EXPECT_EQ(WeekOfYear(rtl::EncodeDate(2013, 12, 31)), 53);
  // 2012 is a leap year, so its Dec 30 has index 364 and falls in week 53. In 2013 Dec 30 has
  // index 363, week 52.
  EXPECT_EQ(WeekOfYear(rtl::EncodeDate(2012, 12, 30)), 53);
  EXPECT_EQ(WeekOfYear(rtl::EncodeDate(2013, 12, 30)), 52);
  EXPECT_EQ(WeeksInYear(2012), 53);
  EXPECT_EQ(WeeksInYear(2013), 53);
}

TEST(Bbq, CaptionMacros) {
  struct Case {
    const char* name;
    int type;
    const char* bbq;
    const char* value;
    bool found;
  } cases[] = {
      {"year", 1, "201303--", "2013", true},
      {"YEAR", 1, "201303--", "二〇一三", true},
      {"YEAR", 8, "00000012", "", true},
      {"T1", 1, "201003--", "二〇一〇", true},
      {"T1", 11, "20100301", "", true},
      {"T2", 2, "201302--", "二", true},
      {"t2", 2, "201302--", "02", true},
      {"T2", 3, "201301--", "上", true},
      {"month", 1, "201303--", "03", true},
      {"MONTH", 1, "201312--", "十二", true},
      {"MONTH", 12, "201310--", "十", true},
      {"MONTH", 2, "201302--", "", true},
      {"JIDU", 1, "201303--", "", true},
      {"HALFMONTH", 4, "20130302", "下", true},
      {"XUN", 5, "20130302", "中", true},
      {"T3", 6, "20130305", "五", true},
      {"DAY", 7, "20130321", "二十一", true},
      {"DAY", 7, "20130310", "十", true},
      {"DAY", 7, "20130315", "十五", true},
      {"DAY", 7, "20130330", "三十", true},
      {"day", 7, "20130315", "15", true},
      {"5DAY", 9, "20130306", "26日-30日", true},
      {"5DAY", 9, "20130302", "6日-10日", true},
      // The five-day span, halves and parts are words however the name is spelt.
      {"t3", 9, "20130302", "6日-10日", true},
      {"5day", 9, "20130306", "26日-30日", true},
      {"halfyear", 3, "201301--", "上", true},
      {"t2", 3, "201302--", "下", true},
      {"halfmonth", 4, "20130301", "上", true},
      {"xun", 5, "20130302", "中", true},
      {"t3", 5, "20130303", "下", true},
      // 0 is the numeral 零; 〇 belongs to a year's digits only.
      {"MONTH", 12, "201300--", "零", true},
      {"T2", 12, "200000--", "零", true},
      {"T1", 12, "200000--", "二〇〇〇", true},
      {"month", 12, "201300--", "00", true},
      {"JIDU", 2, "201300--", "零", true},
      {"WEEK", 6, "20130300", "零", true},
      {"DAY", 7, "20130300", "零", true},
      {"DM", 1, "201303--", "110101", true},
      {"dwmc", 1, "201303--", "测试单位", true},
      {"NAME", 1, "201303--", "测试单位", true},
      {"foo", 1, "201303--", "%FOO%", false},
  };
  // Day numerals drop a leading 一 of the tens, so 10 is 十 and 15 十五 but 21 二十一. Five-day spans
  // read 26日-30日 here, where the display text says 月末.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.bbq);
    // found starts as the opposite of the expected flag, so a call that never sets it fails the
    // check.
    bool found = !c.found;
    // Upper-case YEAR, MONTH, DAY and T1 give Chinese numerals; the lower-case spellings tried
    // give digits. A name with no part in the type, as YEAR for type 8 or MONTH for type 2, is
    // still found and gives ''. DM and dwmc or NAME return the two text arguments. An unknown name
    // comes back upper-cased in percent signs, with found false.
    EXPECT_EQ(GetBbqMacroValue(c.name, c.type, c.bbq, "110101", "测试单位", found), c.value);
    EXPECT_EQ(found, c.found);
  }
}

// The task's own period type, with a stub evaluator standing in for the
// task's info table: "<quoted code>" 01 OP.
std::string StubEval(const std::string& hz, std::vector<std::string>& seen) {
  // Records each expression, then takes the operand between the first and last double quotes and
  // the operation after the last \x01 separator.
  seen.push_back(hz);
  const auto q1 = hz.find('"'), q2 = hz.rfind('"');
  const std::string code = q1 == std::string::npos || q2 == q1 ? std::string() : hz.substr(q1 + 1, q2 - q1 - 1);
  const std::string op = hz.substr(hz.rfind('\x01') + 1);
  if (op == "NEXT" || op == "PREV") {
    int32_t n = 0;
    // NEXT and PREV read the first four characters as a year and answer the year moved by one plus
    // P. That is shorter than a code.
    if (!rtl::TryStrToInt(code.substr(0, 4), n)) return "";
    return rtl::IntToStr(n + (op == "NEXT" ? 1 : -1)) + "P";
  }
  if (op == "SHOW") return "第" + code + "期";
  if (op == "IDEAL") return "2013P";
  // STUCK answers the code it was given, so the step never moves; any other operation, as NONE,
  // gives ''.
  if (op == "STUCK") return code;
  return "";
}

TEST(Bbq, CustomTypeRunsTheTaskRules) {
  std::vector<std::string> seen;
  TRpBbq bbq;
  TRpBbqRules rules;
  // The placeholder is written @bbq, @BBQ and @Bbq across the rules and is replaced in each, so
  // its case does not matter; IdealHz needs no code.
  rules.NextHz = "C\x01@bbq\x01NEXT";
  rules.PrevHz = "C\x01@BBQ\x01PREV";
  rules.DisplayHz = "C\x01@Bbq\x01SHOW";
  rules.IdealHz = "C\x01IDEAL";
  bbq.SetRules(rules, [&seen](const std::string& hz) { return StubEval(hz, seen); });

  EXPECT_EQ(bbq.GetBbqDisplayText("2013P---", 11), "第2013P---期");
  // The code is put in double quotes in place of the placeholder, which is where the stub looks
  // for it.
  EXPECT_EQ(seen.back(), "C\x01\"2013P---\"\x01SHOW");
  // The stub answers '2014P', five characters; the result comes back filled out to eight with '-'.
  EXPECT_EQ(bbq.GetNextBbq("2013P---", 11), "2014P---");
  EXPECT_EQ(bbq.GetPrevBbq("2013P---", 11), "2012P---");
  EXPECT_EQ(bbq.GetIdealBbq(11), "2013P---");
  // Offsets walk by rule steps: 3 calls NEXT three times, -2 PREV twice, and 0 returns the code
  // untouched.
  EXPECT_EQ(bbq.OffsetBbq("2013P---", 11, 3), "2016P---");
  EXPECT_EQ(bbq.OffsetBbq("2013P---", 11, -2), "2011P---");
  EXPECT_EQ(bbq.OffsetBbq("2013P---", 11, 0), "2013P---");
  // A code holding the token separator stays one quoted operand.
  bbq.GetBbqDisplayText(std::string("20\x01\x31P----", 8), 11);
  // The separator inside the code arrives as a space, so the quoted operand stays one token.
  EXPECT_EQ(seen.back(), "C\x01\"20 1P---\"\x01SHOW");

  // Other types go to the built-in rules.
  EXPECT_EQ(bbq.GetNextBbq("201312--", 1), "201401--");
  EXPECT_EQ(bbq.GetPrevBbq("201301--", 1), "201212--");
  EXPECT_EQ(bbq.GetBbqDisplayText("201303--", 1), "2013年03月");

  // A rule that stands still or gives nothing ends the walk with ''.
  rules.NextHz = "C\x01@bbq\x01STUCK";
  rules.PrevHz = "C\x01@bbq\x01NONE";
  bbq.SetRules(rules, [&seen](const std::string& hz) { return StubEval(hz, seen); });
  EXPECT_EQ(bbq.OffsetBbq("2013P---", 11, 1000000), "");
  EXPECT_EQ(bbq.OffsetBbq("2013P---", 11, -1), "");

  // Without an evaluator nothing is computed.
  TRpBbq bare;
  EXPECT_EQ(bare.GetBbqDisplayText("2013P---", 11), "");
  // The default rules carry the name that GetBbqTypeName gives type 11.
  EXPECT_EQ(bare.Rules().Name, "自定义报");
}

TEST(Bbq, HzSafeValueKeepsOneToken) {
  // Each \x01 becomes a space while the quotes stay.
  EXPECT_EQ(HzSafeValue("01\x01\"x\"\x01="), "01 \"x\" =");
  // Carriage return and line feed each become one space, so the byte length is kept.
  EXPECT_EQ(HzSafeValue("现金\r\n"), "现金  ");
}

}  // namespace
}  // namespace folium
