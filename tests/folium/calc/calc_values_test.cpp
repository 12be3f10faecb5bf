// Value records, their operators and the text-based rounding; the function
// table against its stored numbering.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

#include "folium/calc/uRpCalcExp.h"

namespace {

using namespace folium;

// A setter sets Kind and its own value field. Other fields keep their old contents, so IntValue
// still holds 5 after the text is set.
TEST(DataRec, SettersWriteOnlyTheirFieldAndTolerateMissingRecords) {
  TDataRec r;
  EXPECT_EQ(r.Kind, dkNull);
  DataRecSetInt(&r, 5);
  DataRecSetStr(&r, "x");
  EXPECT_EQ(r.IntValue, 5);  // kept
  EXPECT_EQ(r.Kind, dkStr);
  DataRecSetNull(&r);
  EXPECT_EQ(r.StrValue, "x");

  // A null record pointer makes these calls return false rather than fail.
  EXPECT_FALSE(DataRecSetInt(nullptr, 1));
  EXPECT_FALSE(DataRecSetError(nullptr));
  double f;
  EXPECT_FALSE(DataRecGetFloat(nullptr, f));
  TDataRec a, b;
  EXPECT_FALSE(DataRecAdd(&a, nullptr, &b));
  EXPECT_FALSE(DataRecIsNull(nullptr));

  // Literal flag is not copied.
  TDataRec lit, copy;
  DataRecSetBool(&lit, true);
  lit.IsLiteral = true;
  DataRecCopy(&lit, &copy);
  EXPECT_EQ(copy.Kind, dkBool);
  EXPECT_FALSE(copy.IsLiteral);
}

TEST(DataRec, GettersAndText) {
  TDataRec r;
  int64_t i = 0;
  DataRecSetFloat(&r, 2.5);
  ASSERT_TRUE(DataRecGetInt(&r, i));
  EXPECT_EQ(i, 2);  // halves to even
  // Here 3.5 goes to 4, so GetInt rounds halves to the even neighbour. RoundHalfAwayTol below
  // takes 2.5 to 3 instead.
  DataRecSetFloat(&r, 3.5);
  ASSERT_TRUE(DataRecGetInt(&r, i));
  EXPECT_EQ(i, 4);
  // 1e300 lies outside the int64 range, so the conversion reports failure.
  DataRecSetFloat(&r, 1e300);
  EXPECT_FALSE(DataRecGetInt(&r, i));
  // A text record is not parsed as a number. GetInt refuses it, while GetFloat succeeds with 0.0.
  DataRecSetStr(&r, "12");
  EXPECT_FALSE(DataRecGetInt(&r, i));
  double f = -1;
  ASSERT_TRUE(DataRecGetFloat(&r, f));
  EXPECT_EQ(f, 0.0);
  EXPECT_EQ(r.AsIntOrZero(true), 0);

  // The text forms are read at 15 significant digits, so 0.1+0.2 prints "0.3". A null record gives
  // an empty text, while an error and a bracket record both give byte 3.
  struct {
    TDataRec Rec;
    std::string Text;
  } rows[] = {
      {[] { TDataRec x; DataRecSetInt(&x, -12); return x; }(), "-12"},
      {[] { TDataRec x; DataRecSetBool(&x, true); return x; }(), "T"},
      {[] { TDataRec x; DataRecSetFloat(&x, 0.1 + 0.2); return x; }(), "0.3"},
      {[] { TDataRec x; DataRecSetFloat(&x, 1e15); return x; }(), "1E15"},
      {[] { TDataRec x; DataRecSetDate(&x, "2024-01-05"); return x; }(), "2024-01-05"},
      {TDataRec{}, ""},
      {[] { TDataRec x; DataRecSetError(&x); return x; }(), "\x03"},
      {[] { TDataRec x; DataRecSetBracket(&x, "("); return x; }(), "\x03"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(DataRecToText(&row.Rec), row.Text);
  }
}

TEST(DataRec, AsIntOrZeroRoundsFloatsHalfAway) {
  TDataRec r;
  // A text record has no integer reading, so the default of 0 comes back.
  DataRecSetStr(&r, "x");
  EXPECT_EQ(r.AsIntOrZero(false), 0);
  DataRecSetFloat(&r, 2.5);
  EXPECT_EQ(r.AsIntOrZero(false), 2);  // DataRecGetInt succeeds first
  TDataRec n;
  EXPECT_EQ(n.AsStrOrEmpty(true), "");
  DataRecSetStr(&n, "abc");
  EXPECT_EQ(n.AsStrOrEmpty(false), "abc");
}

// Dashes are removed and the rest is compared character by character. "2024-1-5" becomes "202415"
// against "20240105", and '1' beats '0' at the fifth character. A shorter text that is a prefix of
// the other sorts first.
TEST(DataRec, CompareDateTextIgnoresDashes) {
  EXPECT_EQ(CompareDateText("2024-01-05", "20240105"), 0);
  EXPECT_LT(CompareDateText("2024-01-05", "2024-01-06"), 0);
  EXPECT_GT(CompareDateText("2024-1-5", "2024-01-05"), 0);
  EXPECT_LT(CompareDateText("2024", "2024-01"), 0);
}

// Rounding reads the number with 15 significant digits: binary halves
// round up, digits within the 15 are never overruled.
TEST(Rounding, HalfAwayOnTheFifteenDigitReading) {
  // Each value must round to the same number in both the integer and the floating variant.
  struct {
    double X;
    int64_t Expected;
  } rows[] = {
      {2.5, 3},
      {-2.5, -3},
      {0.4, 0},
      {2.675 * 100, 268},                // 267.49999999999997
      {1.005 * 1000, 1005},              // 1004.9999999999999
      {0.49999999999999, 0},             // a real 14-digit value, not a half
      {1234567890123.1, 1234567890123},  // was rounded up by a tolerance of 1
      {3e9, 3000000000},
      {-3000000000.5, -3000000001},
      {9.2e18, 9200000000000000000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.X);
    EXPECT_EQ(RoundHalfAwayTol(row.X), row.Expected);
    EXPECT_EQ(RoundHalfAwayTolFloat(row.X), static_cast<double>(row.Expected));
  }
  // 1e19 exceeds the int64 maximum of about 9.22e18, so the integer variant throws. The floating
  // variant returns out-of-range values unchanged.
  EXPECT_THROW(RoundHalfAwayTol(1e19), std::exception);
  EXPECT_EQ(RoundHalfAwayTolFloat(1e300), 1e300);
}

TEST(Rounding, IntPartTruncatesTowardZero) {
  EXPECT_EQ(IntPartByText(7.9), 7);
  EXPECT_EQ(IntPartByText(-7.9), -7);
  EXPECT_EQ(IntPartByText(-0.5), 0);
  EXPECT_EQ(IntPartByText(3e9), 3000000000);
  // At 15 significant digits this value reads as 3.0, so truncating it gives 3, not 2.
  EXPECT_EQ(IntPartByText(2.9999999999999996), 3);  // reads as 3
  EXPECT_THROW(IntPartByText(1e20), std::exception);
  EXPECT_THROW(IntPartByText(NAN), std::exception);
  EXPECT_EQ(FloatIntPartByText(1e20), 1e20);
  EXPECT_EQ(FloatIntPartByText(-25.6), -25.0);
  EXPECT_EQ(FloatIntPartByText(0.99), 0.0);
  EXPECT_EQ(FloatToIntByText(-12.7), -12);
}

// Each line of functions.txt holds a number, a tab and the function text. The numbers must run 0,
// 1, 2 and so on with no gaps and must match CalcFuncText. Indexes outside the table give an empty
// text.
TEST(FunctionTable, NumbersMatchTheStoredList) {
  std::ifstream in(std::string(LEVYRA_TEST_DATA) + "/formula/functions.txt");
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    const int number = std::stoi(line.substr(0, tab));
    SCOPED_TRACE(line);
    EXPECT_EQ(number, rows);
    EXPECT_EQ(CalcFuncText(number), line.substr(tab + 1));
    ++rows;
  }
  EXPECT_EQ(rows, CalcFuncCount);
  EXPECT_EQ(CalcFuncText(CalcFuncCount), "");
  EXPECT_EQ(CalcFuncText(-1), "");
}

// The lookup is case-sensitive, so "if" is not found, and every function name in the table is
// distinct.
TEST(FunctionTable, LookupByName) {
  EXPECT_EQ(FindCalcFunc("IF"), cfIF);
  EXPECT_EQ(FindCalcFunc("T"), 109);
  EXPECT_EQ(FindCalcFunc("_N"), 133);
  EXPECT_EQ(FindCalcFunc("if"), -1);
  EXPECT_EQ(FindCalcFunc("FOO"), -1);
  std::set<std::string_view> names;
  for (int32_t i = 0; i < CalcFuncCount; ++i) names.insert(CalcFuncDef(i).Name);
  EXPECT_EQ(names.size(), static_cast<size_t>(CalcFuncCount));
  EXPECT_EQ(CalcFuncDef(cfMID).ArgCode, "IIC");
}

}  // namespace
