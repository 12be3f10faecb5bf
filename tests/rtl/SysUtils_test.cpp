/*
 * Checks the text-and-number conversions of rtl SysUtils: 32- and 64-bit integer parsing with
 * decimal and hexadecimal prefixes, float parsing and printing in several formats, moving a
 * decimal point in text, FormatFloat section formats, currency text and boolean text. Most tests
 * run a table of cases under SCOPED_TRACE, so a failure names the input that caused it. Each
 * rejected input is checked three ways: the Try form returns false and leaves its out value alone,
 * the Def form returns its default, and the throwing form's message is compared through ErrorOf.
 * Two tests build their expected text another way: the first through the StrToFloat and FloatToStr
 * round trip, and the second through the C library's "%.17Le" output.
 */
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace {

// The message a call throws, or "" when it throws nothing.
template <typename F>
std::string ErrorOf(F&& f) {
  // Only rtl::Exception is caught here; any other exception leaves f and reaches gtest, which
  // fails the test.
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  // A call that returns normally gives "", so comparing the result with a non-empty message fails
  // when nothing was thrown.
  return "";
}

// Every accepted text must give the same value from StrToInt and from TryStrToInt, so both parsing
// paths are held to one table.
TEST(StrToInt, AcceptedForms) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"123", 123},
      {"   123", 123},          // leading blanks
      {"-123", -123},
      {"+5", 5},
      {"00012", 12},
      {"$FF", 255},             // the five hexadecimal prefixes
      {"xff", 255},
      {"X1a", 26},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},            // sign before the prefix
      {" -0x7fffffff", -2147483647},
      {"2147483647", 2147483647},   // 32-bit limits
      {"-2147483648", INT32_MIN},
      {"$FFFFFFFF", -1},        // hexadecimal uses all 32 bits
      {"$80000000", INT32_MIN},
      {"$000000001", 1},        // leading zeros do not count against the width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rtl::StrToInt(c.text), c.value);
    int32_t v = 0;
    EXPECT_TRUE(rtl::TryStrToInt(c.text, v));
    EXPECT_EQ(v, c.value);
  }
}

// v starts at 77 so that each case also proves TryStrToInt leaves the out value untouched when it
// fails; the error message quotes the text exactly as given.
TEST(StrToInt, RejectedForms) {
  const char* cases[] = {
      "",   " ",  "+",   "-",  "$",   "0x",  "x",    "abc",        "12a",        "1 2",
      "12 ",                                   // no blanks after the number
      "\t12",                                  // only the blank is skipped
      "1.5", "1e3", "--1", "+-1", "$G", "0x-1",
      "2147483648", "-2147483649", "4294967295",  // beyond 32 bits
      "$100000000",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    int32_t v = 77;
    EXPECT_FALSE(rtl::TryStrToInt(text, v));
    EXPECT_EQ(v, 77);
    EXPECT_EQ(rtl::StrToIntDef(text, -9), -9);
    EXPECT_EQ(ErrorOf([&] { rtl::StrToInt(text); }), "'" + std::string(text) + "' is not a valid integer value");
  }
  // Non-ASCII text goes into the message byte for byte, because the expected string is built from
  // the same literal.
  EXPECT_EQ(ErrorOf([] { rtl::StrToInt("金额"); }), "'金额' is not a valid integer value");
}

// The out value and StrToInt64 are compared only for accepted texts; rejected ones check only the
// default and the message.
TEST(StrToInt64, SixtyFourBitLimits) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"4294967296", true, 4294967296LL},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"0x7FFFFFFFFFFFFFFF", true, INT64_MAX},
      {"$10000000000000000", false, 0},
      {" -$FF", true, -255},
      {"12 ", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t v = 0;
    EXPECT_EQ(rtl::TryStrToInt64(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(rtl::StrToInt64(c.text), c.value);
    } else {
      EXPECT_EQ(rtl::StrToInt64Def(c.text, 5), 5);
      EXPECT_EQ(ErrorOf([&] { rtl::StrToInt64(c.text); }), "'" + std::string(c.text) + "' is not a valid integer value");
    }
  }
}

// IntToHex pads with zeros to at least the given width, and the width a negative value fills comes
// from the argument's type: -1 as an int gives 8 digits, and as int64_t it gives 16.
TEST(IntToText, DecimalAndHex) {
  EXPECT_EQ(rtl::IntToStr(0), "0");
  EXPECT_EQ(rtl::IntToStr(-2147483648LL), "-2147483648");
  EXPECT_EQ(rtl::IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(rtl::IntToHex(255, 4), "00FF");
  EXPECT_EQ(rtl::IntToHex(0x1234, 2), "1234");  // digits is a minimum
  EXPECT_EQ(rtl::IntToHex(0, 0), "0");
  EXPECT_EQ(rtl::IntToHex(-1, 2), "FFFFFFFF");  // an Integer shows 32 bits
  EXPECT_EQ(rtl::IntToHex(int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(rtl::IntToHex(uint32_t{0xFFFFFFFFu}, 8), "FFFFFFFF");
  EXPECT_EQ(rtl::IntToHex(int64_t{0x1ABCDEF01}, 12), "0001ABCDEF01");
}

// The comparisons use exact equality against long double literals, so "0.1" must round straight to
// the nearest long double rather than to double first.
TEST(StrToFloat, AcceptedForms) {
  struct Case {
    const char* text;
    long double value;
  } cases[] = {
      {"1.5", 1.5L},
      {"  1.5  ", 1.5L},  // blanks on both sides
      {"-1.5", -1.5L},
      {"+.5", 0.5L},
      {"5.", 5.0L},
      {"1e3", 1000.0L},
      {"1E-3", 1e-3L},
      {"-1.5e+2", -150.0L},
      {"0.1", 0.1L},      // correctly rounded to Extended, not to Double
      {"000123", 123.0L},
      {"1e-5000", 0.0L},  // underflow is zero, not an error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rtl::StrToFloat(c.text), c.value);
  }
}

// "1e99999" overflows and is rejected, while "1e-5000" in the accepted table underflows to zero.
TEST(StrToFloat, RejectedForms) {
  const char* cases[] = {"",    ".",    " ",    "1,000", "1,5", "1e",  "1e+", "e5",   "abc",  "1.5x",
                         "INF", "NAN",  "1..2", "0x10",  "$10", "\t1", "1 2", "--1",  "1e99999"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    long double v = 7;
    EXPECT_FALSE(rtl::TryStrToFloat(text, v));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(rtl::StrToFloatDef(text, 2.5L), 2.5L);
    EXPECT_EQ(ErrorOf([&] { rtl::StrToFloat(text); }), "'" + std::string(text) + "' is not a valid floating point value");
  }
}

// The double overload fails when the value is beyond double's range and leaves d at 3, even though
// the long double overload accepts "1e400".
TEST(StrToFloat, DoubleOverloadKeepsToDoubleRange) {
  double d = 0;
  EXPECT_TRUE(rtl::TryStrToFloat("0.1", d));
  EXPECT_EQ(d, 0.1);
  long double e = 0;
  EXPECT_TRUE(rtl::TryStrToFloat("1e400", e));  // fits Extended
  d = 3;
  EXPECT_FALSE(rtl::TryStrToFloat("1e400", d));
  EXPECT_EQ(d, 3);
}

// -0.0 prints without a sign. 999999999999999.9 rounds at 15 digits to 1000000000000000, which has
// exponent 15 and so takes the exponent form.
TEST(FloatToStr, GeneralFormFifteenDigits) {
  const long double inf = std::numeric_limits<long double>::infinity();
  struct Case {
    long double value;
    const char* text;
  } cases[] = {
      {0.0L, "0"},
      {-0.0L, "0"},
      {100.0L, "100"},
      {-1.5L, "-1.5"},
      {0.1 + 0.2, "0.3"},  // 0.30000000000000004 has nothing in 15 digits
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {123.456, "123.456"},
      {1e-5, "0.00001"},   // exponent -5: still plain
      {1e-6, "1E-6"},      // below -5: exponent form
      {1.5e-7, "1.5E-7"},
      {0.0001234, "0.0001234"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},      // 15 or more: exponent form
      {1.5e20, "1.5E20"},
      {1e100, "1E100"},
      {999999999999999.9, "1E15"},  // rounding carries into a new digit
      {123456789012345678.0L, "1.23456789012346E17"},
      {4.9406564584124654e-324, "4.94065645841247E-324"},  // the least Double denormal
      {0.1L, "0.1"},
      {inf, "INF"},
      {-inf, "-INF"},
      {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rtl::FloatToStr(c.value), c.text);
  }
}

// Moving the digits prints what the binary round trip prints, over random
// decimals of up to 15 significant digits at every scale the callers use.
TEST(TryScaleDecimalText, MatchesTheBinaryRoundTrip) {
  // The fixed texts cover signed and unsigned zeros, leading zeros, exactly 15 significant digits
  // and a 19-digit integer.
  std::vector<std::string> texts = {"0", "-0", "0.000", "25.25", "-25.25", "100", "0.01", "0.05", "007.50",
                                    "123456789012345", "0.123456789012345", "99999999999999.9", "-0.0000001",
                                    "999999999999999", "1000000000000000000", "0.00001"};
  // The fixed seed makes the 5000 random texts the same on every run.
  std::mt19937_64 random(20261214);
  for (int i = 0; i < 5000; ++i) {
    std::string digits = std::to_string(random() % 1000000000000000ULL);
    const size_t point = random() % (digits.size() + 6);
    // `point` fraction digits, with zeros after the point where there are more than digits.
    std::string text = point > digits.size() ? std::string(point - digits.size(), '0') + digits : digits;
    if (point > 0) text.insert(text.size() - point, ".");
    if (text.front() == '.') text.insert(0, "0");
    // About half the random texts get a leading minus.
    if (random() % 2) text.insert(0, "-");
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    // The shifts of -18 and 18 reach the far scales, where the point moves past every digit of the
    // text.
    for (int shift : {2, -2, 4, -18, 18}) {
      SCOPED_TRACE(text + " shift " + std::to_string(shift));
      // 10^18 is 2^18 times 5^18, and 5^18 is below 2^64, so this repeated multiplication stays
      // exact in an 80-bit long double. For negative shifts the reference multiplies by the
      // rounded 1/factor, and the scaled text must match whatever that product prints.
      long double factor = 1;
      for (int k = 0; k < std::abs(shift); ++k) factor *= 10;
      const long double v = rtl::StrToFloat(text);
      std::string out;
      ASSERT_TRUE(rtl::TryScaleDecimalText(text, shift, out));
      ASSERT_EQ(out, rtl::FloatToStr(shift < 0 ? v * (1 / factor) : v * factor));
    }
  }
  // Shifting "25.25" by -2 moves the point two places to the left.
  EXPECT_EQ([] { std::string o; rtl::TryScaleDecimalText("25.25", -2, o); return o; }(), "0.2525");
}

// Each text here is outside the plain form: a plus sign or blanks, a point with no digit on one
// side, an exponent, a separator, or 16 significant digits. out must stay "kept".
TEST(TryScaleDecimalText, LeavesOtherTextsToTheRoundTrip) {
  for (const char* text : {"", "-", "+1", " 1", "1 ", "1.", ".5", "1e5", "1,000", "abc", "1234567890123456",
                           "0.1234567890123456", "12-3", "--1"}) {
    SCOPED_TRACE(text);
    std::string out = "kept";
    EXPECT_FALSE(rtl::TryScaleDecimalText(text, 2, out));
    EXPECT_EQ(out, "kept");
  }
}

// All 18 digits of the exact binary value, checked against the C library's
// correctly rounded conversion over ties, carries and random values of every
// magnitude.
TEST(FloatToStrF, EighteenDigitsAreTheExactValueRounded) {
  // "%.17Le" prints one digit before the point and 17 after, which is 18 significant digits
  // rounded by the C library. The exponent is then rewritten with 'E', a sign, and no leading
  // zeros, so "e-01" becomes "E-1".
  auto expected = [](long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Le", v);
    std::string text(buf);
    const size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    return text.substr(0, e) + "E" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
  };
  std::vector<long double> values = {0.1L,     0.5L,     1e-5L,    1234.56L, 999999999999999999.0L,
                                     123456789012345678.5L,  123456789012345677.5L, 0.99999999999999999999L,
                                     std::ldexp(1.0L, -56),  std::ldexp(1.0L, 59) + 0.25L, 1e18L, 3e-40L, 7e25L};
  std::mt19937_64 random(20261213);
  for (int i = 0; i < 20000; ++i) {
    // Setting the top bit makes a full 64-bit mantissa. Scaling by binExp-64 places the value in
    // [2^(binExp-1), 2^binExp), so binExp from -75 to 64 covers about 1e-23 to 1.8e19.
    const unsigned long long mantissa = random() | (1ULL << 63);
    const int binExp = static_cast<int>(random() % 140) - 75;
    values.push_back(std::ldexp(static_cast<long double>(mantissa), binExp - 64));
  }
  for (long double v : values) {
    SCOPED_TRACE(expected(v));
    ASSERT_EQ(rtl::FloatToStrF(v, rtl::ffExponent, 18, 0), expected(v));
    // With -v the output must be the same digits with a minus in front.
    ASSERT_EQ(rtl::FloatToStrF(-v, rtl::ffExponent, 18, 0), "-" + expected(v));
  }
}

// Rounding: the exact binary value to 18 digits, then half away from zero.
TEST(FloatToStrF, AllFormats) {
  using rtl::TFloatFormat;
  // digits sets the least number of exponent digits for ffGeneral and ffExponent, and the number
  // of decimal places for ffFixed, ffNumber and ffCurrency.
  struct Case {
    long double value;
    TFloatFormat format;
    int precision;
    int digits;
    const char* text;
  } cases[] = {
      {1234.5678L, rtl::ffGeneral, 6, 0, "1234.57"},
      {1e20L, rtl::ffGeneral, 15, 3, "1E020"},     // digits: least exponent digits, no '+'
      {1e-6L, rtl::ffGeneral, 15, 2, "1E-06"},
      {1234.5678L, rtl::ffExponent, 4, 2, "1.235E+03"},
      {-0.001L, rtl::ffExponent, 3, 0, "-1.00E-3"},
      {0.0L, rtl::ffExponent, 15, 3, "0.00000000000000E+000"},
      {1.0L, rtl::ffExponent, 1, 0, "1E+0"},
      {0.125L, rtl::ffFixed, 15, 2, "0.13"},      // an exact tie rounds away from zero
      {-0.125L, rtl::ffFixed, 15, 2, "-0.13"},
      {2.675L, rtl::ffFixed, 15, 2, "2.68"},      // Extended 2.675 lies just above
      {2.675, rtl::ffFixed, 15, 2, "2.67"},       // Double 2.675 is 2.67499999999999982..
      {1.005L, rtl::ffFixed, 15, 2, "1.01"},
      {345.6789L, rtl::ffFixed, 5, 3, "345.680"}, // beyond the precision come zeros
      {0.5L, rtl::ffFixed, 15, 0, "1"},
      {-0.5L, rtl::ffFixed, 15, 0, "-1"},
      {0.004L, rtl::ffFixed, 15, 2, "0.00"},
      {-0.001L, rtl::ffFixed, 15, 2, "0.00"},     // no sign on a zero
      {0.006L, rtl::ffFixed, 15, 2, "0.01"},
      {1e20L, rtl::ffFixed, 15, 2, "1E20"},       // more integer digits than precision
      {12.0L, rtl::ffFixed, 15, 0, "12"},
      {1234567.891L, rtl::ffNumber, 15, 2, "1,234,567.89"},
      {-1234.0L, rtl::ffNumber, 15, 0, "-1,234"},
      {123.0L, rtl::ffNumber, 15, 2, "123.00"},
      {999.999L, rtl::ffNumber, 15, 2, "1,000.00"},
      {1234.5L, rtl::ffCurrency, 15, 2, "￥1,234.50"},
      {-1.0L, rtl::ffCurrency, 15, 2, "-￥1.00"},
      {0.0L, rtl::ffCurrency, 15, 2, "￥0.00"},
      {-std::numeric_limits<long double>::infinity(), rtl::ffCurrency, 15, 2, "-INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rtl::FloatToStrF(c.value, c.format, c.precision, c.digits), c.text);
  }
}

// Digits holds the significant digits with trailing zeros dropped, and Exponent counts the digits
// before the point: -1234.5 is 0.12345 times 10^4. With one decimal place, 0.0099 rounds to
// nothing, which gives empty Digits and Negative false.
TEST(FloatToDecimal, DigitsAndExponent) {
  rtl::TFloatRec r;
  rtl::FloatToDecimal(r, -1234.5L, 18, 9999);
  EXPECT_EQ(r.Digits, "12345");
  EXPECT_EQ(r.Exponent, 4);
  EXPECT_TRUE(r.Negative);
  rtl::FloatToDecimal(r, 0.1, 18, 9999);  // the Double's exact value, 18 digits
  EXPECT_EQ(r.Digits, "100000000000000006");
  EXPECT_EQ(r.Exponent, 0);
  rtl::FloatToDecimal(r, 0.0099L, 18, 1);
  EXPECT_EQ(r.Digits, "");
  EXPECT_FALSE(r.Negative);
}

// Sections separated by ';' are used for positive, negative and zero values. A value that rounds
// to zero takes the zero section if there is one, or else the first section with no sign. '0'
// forces a digit, '#' drops a zero, and a ',' in the integer part turns on grouping.
TEST(FormatFloat, Sections) {
  struct Case {
    const char* format;
    long double value;
    const char* text;
  } cases[] = {
      {"0.00", 1234.567L, "1234.57"},
      {"#,##0.00", 1234567.891L, "1,234,567.89"},
      {"#,##0.00", -1234.5L, "-1,234.50"},
      {"#,##0", 999.0L, "999"},
      {"#,##0", 1000.0L, "1,000"},
      {",0", 1234567.0L, "1,234,567"},
      {"#.##", 0.5L, ".5"},
      {"#.##", 12.0L, "12"},
      {"#", 0.0L, ""},
      {"0", 0.0L, "0"},
      {"0", 2.5L, "3"},
      {"000", 5.0L, "005"},
      {"0.0##", 1.5L, "1.5"},
      {"0.0##", 1.23456L, "1.235"},
      {"000-000", 123456.0L, "123-456"},
      {"0.00", 0.125L, "0.13"},
      {"0.00", -0.001L, "0.00"},
      {"0.00;(0.00)", -5.0L, "(5.00)"},
      {"0.00;(0.00)", 5.0L, "5.00"},
      {"0.00;;zero", -5.0L, "-5.00"},        // empty negative section: the first, signed
      {"0.00;(0.00);零", 0.0L, "零"},
      {"0.00;(0.00);Zero", -0.001L, "Zero"}, // rounded to nothing
      {"0.00;(0.00)", 0.0L, "0.00"},
      {"0.00;(0.00)", -0.001L, "0.00"},      // ...else the first section, unsigned
      {"0.00E+00", 1234.5L, "1.23E+03"},
      {"0.###E-0", 0.00012346L, "1.235E-4"},
      {"0.0e+00", 5.0L, "5.0e+00"},
      {"00.0E+00", 1.5L, "15.0E-01"},
      {"'元'#,##0.00", 12.0L, "元12.00"},
      {"#,##0.00元", 1234.5L, "1,234.50元"},
      {"0.00\"%;\"", 12.5L, "12.50%;"},      // ';' inside quotes is text
      {"0\xB0\x45+", 5.0L, "5\xB0\x45+"},    // a trail byte 'E' starts no exponent
      {"", 1.5L, "1.5"},
      {"0.00", 1e25L, "1E25"},
      {"0.0", std::numeric_limits<long double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(rtl::FormatFloat(c.format, c.value), c.text);
  }
}

// CurrToStr rounds to four decimals and prints in general form, so 1.23456 becomes 1.2346 and the
// tail of the double 0.1+0.2 goes away.
TEST(CurrToStr, FourDecimalsGeneralForm) {
  EXPECT_EQ(rtl::CurrToStr(1.5L), "1.5");
  EXPECT_EQ(rtl::CurrToStr(1.23456L), "1.2346");
  EXPECT_EQ(rtl::CurrToStr(-2.0L), "-2");
  EXPECT_EQ(rtl::CurrToStr(0.0L), "0");
  EXPECT_EQ(rtl::CurrToStr(0.1 + 0.2), "0.3");
  EXPECT_EQ(rtl::CurrToStr(922337203685477.0L), "922337203685477");
}

// StrToBool takes True or False in any case, or any number where nonzero means true; blanks around
// a number are allowed, so " 2.5 " is true.
TEST(Booleans, TextsBothWays) {
  EXPECT_EQ(rtl::BoolToStr(true), "-1");
  EXPECT_EQ(rtl::BoolToStr(false), "0");
  EXPECT_EQ(rtl::BoolToStr(true, true), "True");
  EXPECT_EQ(rtl::BoolToStr(false, true), "False");
  struct Case {
    const char* text;
    bool value;
  } cases[] = {{"True", true}, {"true", true}, {"FALSE", false}, {"1", true}, {"0", false},
               {"-1", true},   {" 2.5 ", true}, {"0.0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rtl::StrToBool(c.text), c.value);
  }
  // "yes" is neither a boolean word nor a number.
  bool b = true;
  EXPECT_FALSE(rtl::TryStrToBool("yes", b));
  // The word test alone takes no number and no blanks.
  struct Word {
    const char* text;
    bool ok, value;
  } words[] = {{"tRUE", true, true}, {"False", true, false}, {"1", false, false},
               {" true", false, false}, {"", false, false}};
  for (const Word& w : words) {
    SCOPED_TRACE(w.text);
    // b starts at the opposite of the expected value, so a passing case proves IsBoolText wrote
    // it.
    b = !w.value;
    EXPECT_EQ(rtl::IsBoolText(w.text, b), w.ok);
    if (w.ok) {
      EXPECT_EQ(b, w.value);
    }
  }
  // Empty text is not a boolean, so the default comes back.
  EXPECT_TRUE(rtl::StrToBoolDef("", true));
  EXPECT_EQ(ErrorOf([] { rtl::StrToBool("yes"); }), "'yes' is not a valid boolean value");
}

}  // namespace
