// Text and date functions whose values the formula table cannot hold: the
// clock, and texts with control bytes.

#include <gtest/gtest.h>

#include <regex>

#include "fake_provider.h"
#include "rtl/DateUtils.h"

namespace {

using namespace folium;
using calctest::TFakeProvider;

TDataRec Eval(const std::string& zz, IntfPtr<TFakeProvider> provider = MakeIntf<TFakeProvider>()) {
  TZz2Hz compiler;
  auto checker = MakeIntf<calctest::TFakeChecker>();
  checker->Fallback = '*';
  compiler.SetChecker(checker);
  TCalcExp calc;
  calc.SetProvider(provider);
  TDataRec r;
  calc.Calc(compiler.Compile(zz), &r);
  return r;
}

TEST(TextFunctions, TodayAndNowReadTheLocalClock) {
  const std::string before = rtl::FormatDateTime("yyyymmdd", rtl::Date());
  const TDataRec today = Eval("TODAY()");
  const std::string after = rtl::FormatDateTime("yyyymmdd", rtl::Date());
  EXPECT_EQ(today.Kind, dkDate);
  EXPECT_TRUE(today.StrValue == before || today.StrValue == after) << today.StrValue;
  // The date functions take the eight-digit form apart like the dashed one.
  EXPECT_EQ(Eval("YEAR(TODAY())").IntValue, std::stoi(today.StrValue.substr(0, 4)));
  EXPECT_EQ(Eval("DAYS(TODAY(),TODAY())").IntValue, 1);

  const TDataRec now = Eval("NOW()");
  EXPECT_EQ(now.Kind, dkStr);
  EXPECT_TRUE(std::regex_match(now.StrValue, std::regex("([1-9]|1[0-9]|2[0-3]|0):[0-5][0-9]:[0-5][0-9]")))
      << now.StrValue;
}

TEST(TextFunctions, CleanDropsControlBytesOnly) {
  auto provider = MakeIntf<TFakeProvider>();
  DataRecSetStr(&provider->Cells["S1"], "a\tb\r\n税\x01");
  const TDataRec r = Eval("CLEAN(S1)", provider);
  EXPECT_EQ(r.StrValue, "ab税");
  EXPECT_EQ(Eval("LEN(TRIM(\"\t x \t\"))").IntValue, 1);
}

}  // namespace
