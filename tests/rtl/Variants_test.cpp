/*
 * Pins down the Variant value type and its free functions with table-driven tests. Each table row
 * builds a value or an operation, runs it, and compares either the result's kind and text or the
 * message it raised. Describe turns any result into one comparable string. ErrorOf turns a thrown
 * rtl::Exception into its message, so success and failure rows share one column. Cast and Overflow
 * rebuild the exact error texts. Array tests cover bounds, element conversion, copy-by-value,
 * nesting limits and resizing, and an object test counts destructor runs to check shared ownership
 * of a held handle.
 */
#include "rtl/Variants.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "rtl/exceptions.h"

namespace rtl {
namespace {

// "Kind value", e.g. "Integer 3", "String 12", "Null", "Empty ".
std::string Describe(const Variant& v) {
  // Null and arrays are described by kind alone, because AsString raises for both (see the
  // ToString cases) and Describe must not throw on a result it is only reporting.
  if (v.IsNull()) return "Null";
  if (v.IsArray()) return VarTypeAsText(v.VarType());
  // Object kinds also raise from AsString, so only their kind name is given; this is why the
  // conversion of Empty into varUnknown expects plain "Unknown".
  if (v.VarType() == varUnknown || v.VarType() == varDispatch) return VarTypeAsText(v.VarType());
  // The space stays even when the text is empty, which is why an Empty result reads "Empty " with
  // a trailing space.
  return VarTypeAsText(v.VarType()) + " " + v.AsString();
}

// The message raised by f, or "" when it raised nothing.
std::string ErrorOf(const std::function<void()>& f) {
  // Only rtl::Exception is caught; any other exception escapes and fails the test instead of being
  // compared as a message.
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  // An empty string means success, so rows with no error put "" in their error column.
  return {};
}

// Builds the failed-conversion text from two kind names as VarTypeAsText spells them, e.g.
// Cast("Null", "Integer").
std::string Cast(const char* from, const char* to) {
  return std::string("Could not convert variant of type (") + from + ") into type (" + to + ")";
}

// Same shape as Cast, for values that parse or convert but do not fit the target, e.g. Int64
// 5000000000 into Integer.
std::string Overflow(const char* from, const char* to) {
  return std::string("Overflow while converting variant of type (") + from + ") into type (" + to + ")";
}

// Currency and dates have no plain constructor overload, so they go through named factories; Date
// takes a day number whose fraction is the time of day (0.5 prints as 12:00:00).
Variant Currency(long double value) { return Variant::FromCurrency(value); }
Variant Date(double value) { return Variant::FromDateTime(value); }
// An object value: a shared_ptr held together with a type name, which comes out as kind Unknown.
Variant Object() { return Variant(std::make_shared<int>(1), "TObj"); }

TEST(Variant, ConstructorsPickTheRuntimeKinds) {
  // Rows worth noting: a uint64_t that fits in Int64 becomes Int64 while the largest uint64_t
  // becomes Double, long double is stored as Double, and a char becomes a one-character String
  // (checked after the loop).
  struct Case {
    Variant value;
    TVarType type;
  } cases[] = {
      {Variant(), varEmpty},
      {Null(), varNull},
      {Unassigned(), varEmpty},
      {Variant(int8_t{-1}), varShortInt},
      {Variant(uint8_t{1}), varByte},
      {Variant(int16_t{1}), varSmallint},
      {Variant(uint16_t{1}), varWord},
      {Variant(1), varInteger},
      {Variant(1u), varLongWord},
      {Variant(int64_t{1}), varInt64},
      {Variant(1LL), varInt64},
      {Variant(uint64_t{1}), varInt64},
      {Variant(std::numeric_limits<uint64_t>::max()), varDouble},
      {Variant(1.5f), varSingle},
      {Variant(1.5), varDouble},
      {Variant(1.5L), varDouble},
      {Variant(true), varBoolean},
      {Variant("abc"), varString},
      {Variant(std::string("abc")), varString},
      {Variant(std::string_view("abc")), varString},
      {Variant('x'), varString},
      {Date(1), varDate},
      {Currency(1), varCurrency},
      {Object(), varUnknown},
      {Variant(nullptr, "TObj", varDispatch), varDispatch},
      {VarArrayOf({1, 2}), static_cast<TVarType>(varArray | varVariant)},
  };
  for (const Case& c : cases) {
    // The rows have no names, so failures are labelled with the expected kind name.
    SCOPED_TRACE(VarTypeAsText(c.type));
    EXPECT_EQ(VarType(c.value), c.type);
  }
  // The char turns into text, not a number, so 'x' reads back as "x".
  EXPECT_EQ(Variant('x').AsString(), "x");
}

TEST(Variant, TypeConstantsKeepTheRuntimeNumbers) {
  // The kind codes are fixed numbers checked at compile time; varArray is a flag bit OR-ed onto an
  // element kind, as in varArray | varInteger below.
  static_assert(varEmpty == 0 && varNull == 1 && varSmallint == 2 && varInteger == 3 && varSingle == 4 &&
                varDouble == 5 && varCurrency == 6 && varDate == 7 && varOleStr == 8 && varDispatch == 9 &&
                varError == 10 && varBoolean == 11 && varVariant == 12 && varUnknown == 13 &&
                varShortInt == 16 && varByte == 17 && varWord == 18 && varLongWord == 19 && varInt64 == 20 &&
                varString == 0x100 && varArray == 0x2000);
  EXPECT_EQ(VarTypeAsText(varSmallint), "Smallint");
  EXPECT_EQ(VarTypeAsText(varString), "String");
  // A combined code is spelled as the flag name followed by the element kind's name.
  EXPECT_EQ(VarTypeAsText(varArray | varVariant), "Array Variant");
}

TEST(Variant, ToInteger) {
  struct Case {
    const char* name;
    Variant value;
    // Fractions round half to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. true converts to
    // -1 (all bits set). Text may be decimal, $-prefixed hex ($1F is 31), or a float that then
    // rounds. Boolean text gives 1, unlike the -1 of a Boolean value.
    int32_t expected;
    // Range is checked after parsing: "3000000000" parses but overflows, while "abc" and "" fail
    // to parse and give a cast error. A LongWord above 2147483647 also overflows. Dates round like
    // doubles, so 1.5 gives 2.
    std::string error;
  } cases[] = {
      {"empty is 0", Variant(), 0, ""},
      {"null raises", Null(), 0, Cast("Null", "Integer")},
      {"half rounds to even (down)", Variant(2.5), 2, ""},
      {"half rounds to even (up)", Variant(3.5), 4, ""},
      {"negative half", Variant(-2.5), -2, ""},
      {"true is -1", Variant(true), -1, ""},
      {"false is 0", Variant(false), 0, ""},
      {"decimal text", Variant("12"), 12, ""},
      {"hex text", Variant("$1F"), 31, ""},
      {"float text rounds", Variant("2.5"), 2, ""},
      {"text beyond 32 bits", Variant("3000000000"), 0, Overflow("String", "Integer")},
      {"Boolean text reads as 1", Variant("true"), 1, ""},
      {"other text", Variant("abc"), 0, Cast("String", "Integer")},
      {"empty text", Variant(""), 0, Cast("String", "Integer")},
      {"Int64 beyond 32 bits", Variant(int64_t{5000000000}), 0, Overflow("Int64", "Integer")},
      {"LongWord beyond 31 bits", Variant(3000000000u), 0, Overflow("LongWord", "Integer")},
      {"double beyond 32 bits", Variant(3e9), 0, Overflow("Double", "Integer")},
      {"currency rounds to even", Currency(2.5L), 2, ""},
      {"currency rounds", Currency(-3.5001L), -4, ""},
      {"date", Date(1.5), 2, ""},
      {"object", Object(), 0, Cast("Unknown", "Integer")},
      {"array", VarArrayOf({1}), 0, Cast("Array Variant", "Integer")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at zero so it is defined even when the call throws and the row's value is not
    // compared.
    int32_t got = 0;
    // The assignment sits inside the lambda, so a throw leaves got untouched and only the message
    // is compared.
    EXPECT_EQ(ErrorOf([&] { got = c.value.AsInteger(); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(got, c.expected);
    }
  }
  // AsInt64 accepts the text that AsInteger rejected as overflow.
  EXPECT_EQ(Variant("5000000000").AsInt64(), 5000000000);
  EXPECT_EQ(ErrorOf([] { (void)Null().AsInt64(); }), Cast("Null", "Int64"));
}

TEST(Variant, ToRealNumbers) {
  EXPECT_EQ(Variant("1.5").AsDouble(), 1.5);
  EXPECT_EQ(Variant(true).AsDouble(), -1.0);
  EXPECT_EQ(Variant().AsDouble(), 0.0);
  // Currency holds four decimal places, so 1.2345 survives the round trip and compares equal to
  // the double literal.
  EXPECT_EQ(Currency(1.2345L).AsDouble(), 1.2345);
  // Trailing junk fails the whole parse instead of reading the leading number.
  EXPECT_EQ(ErrorOf([] { (void)Variant("1.5x").AsDouble(); }), Cast("String", "Double"));
  EXPECT_EQ(ErrorOf([] { (void)Null().AsDouble(); }), Cast("Null", "Double"));
  // AsExtended names its target Double in the error, so the same Cast text serves both.
  EXPECT_EQ(ErrorOf([] { (void)Null().AsExtended(); }), Cast("Null", "Double"));
  // Extended keeps every Int64 exactly.
  EXPECT_EQ(Variant(INT64_MAX).AsExtended(), static_cast<long double>(INT64_MAX));
  // Currency stores whole ten-thousandths. 0.00005 is half a tick and rounds to even, giving 0.
  // 0.00015 is one and a half ticks and rounds to 2 ticks, checked by scaling back by 10000.
  EXPECT_EQ(Currency(0.00005L).AsCurrency(), 0.0L);  // half a tick rounds to even
  EXPECT_EQ(Currency(0.00015L).AsCurrency() * 10000, 2.0L);
}

TEST(Variant, ToBoolean) {
  struct Case {
    const char* name;
    Variant value;
    bool expected;
    // Numbers are true when nonzero, and 0.5 counts. Text is first matched against True/False in
    // any case, then read as a number, so "0" is false and "2.5" true, while "yes" fails both and
    // raises.
    std::string error;
  } cases[] = {
      {"empty", Variant(), false, ""},
      {"null", Null(), false, Cast("Null", "Boolean")},
      {"zero", Variant(0), false, ""},
      {"nonzero", Variant(-3), true, ""},
      {"float", Variant(0.5), true, ""},
      {"True any case", Variant("TRUE"), true, ""},
      {"False any case", Variant("fAlse"), false, ""},
      {"numeric text zero", Variant("0"), false, ""},
      {"numeric text", Variant("2.5"), true, ""},
      {"other text", Variant("yes"), false, Cast("String", "Boolean")},
      {"object", Object(), false, Cast("Unknown", "Boolean")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool got = false;
    EXPECT_EQ(ErrorOf([&] { got = c.value.AsBoolean(); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(Variant, ToString) {
  struct Case {
    const char* name;
    Variant value;
    std::string expected;
    // Doubles print to 15 significant digits with trailing zeros dropped and an upper-case E
    // exponent (1e20 gives 1E20). A Single is widened first, which exposes 0.1f's float error.
    // Currency drops trailing zeros, down to a single tick and at its lowest value. String bytes
    // pass through unchanged.
    std::string error;
  } cases[] = {
      {"empty", Variant(), "", ""},
      {"null raises", Null(), "", Cast("Null", "String")},
      {"integer", Variant(-12), "-12", ""},
      {"int64", Variant(INT64_MIN), "-9223372036854775808", ""},
      {"byte", Variant(uint8_t{200}), "200", ""},
      {"double", Variant(1.5), "1.5", ""},
      {"double exponent", Variant(1e20), "1E20", ""},
      {"single widened", Variant(0.1f), "0.100000001490116", ""},
      {"true", Variant(true), "True", ""},
      {"false", Variant(false), "False", ""},
      {"currency", Currency(1.5L), "1.5", ""},
      {"currency whole", Currency(12), "12", ""},
      {"currency tick", Currency(-0.0001L), "-0.0001", ""},
      {"currency extreme", Currency(-922337203685477.5807L), "-922337203685477.5807", ""},
      {"string bytes", Variant("非法报表格式！"), "非法报表格式！", ""},
      {"object", Object(), "", Cast("Unknown", "String")},
      {"array", VarArrayOf({1}), "", Cast("Array Variant", "String")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    EXPECT_EQ(ErrorOf([&] { got = c.value.AsString(); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(got, c.expected);
    }
  }
  // Unlike AsString, VarToStr maps Null to the empty string instead of raising; VarToStrDef gives
  // the default for Null, while a non-Null value gives its own text.
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStr(Variant()), "");
  EXPECT_EQ(VarToStr(Variant(true)), "True");
  EXPECT_EQ(VarToStrDef(Null(), "无"), "无");
  EXPECT_EQ(VarToStrDef(Variant(5), "无"), "5");
}

TEST(Variant, VarAsType) {
  struct Case {
    const char* name;
    Variant value;
    TVarType type;
    std::string expected;  // Describe() of the result
    // Range checks use the target kind: 300 overflows Byte, -1 overflows LongWord and 40000.0
    // overflows Smallint. true is all bits set, so it becomes 255 as Byte and -1 as Smallint.
    // varOleStr yields the String kind, and a double into Currency rounds to four decimals
    // (1.23456 gives 1.2346).
    std::string error;
  } cases[] = {
      {"into byte", Variant(255), varByte, "Byte 255", ""},
      {"byte overflow", Variant(300), varByte, "", Overflow("Integer", "Byte")},
      {"negative into LongWord", Variant(-1), varLongWord, "", Overflow("Integer", "LongWord")},
      {"smallint range", Variant(-32768), varSmallint, "Smallint -32768", ""},
      {"smallint overflow", Variant(40000.0), varSmallint, "", Overflow("Double", "Smallint")},
      {"true into byte is all bits", Variant(true), varByte, "Byte 255", ""},
      {"true into smallint", Variant(true), varSmallint, "Smallint -1", ""},
      {"text into integer", Variant("12"), varInteger, "Integer 12", ""},
      {"integer into string", Variant(5), varString, "String 5", ""},
      {"OleStr gives the one string kind", Variant(5), varOleStr, "String 5", ""},
      {"double into currency", Variant(1.23456), varCurrency, "Currency 1.2346", ""},
      {"double into single overflow", Variant(1e39), varSingle, "", Overflow("Double", "Single")},
      {"text into boolean", Variant("True"), varBoolean, "Boolean True", ""},
      {"into null", Variant(5), varNull, "Null", ""},
      {"into empty", Variant(5), varEmpty, "Empty ", ""},
      {"null into empty", Null(), varEmpty, "", Cast("Null", "Empty")},
      {"null into integer", Null(), varInteger, "", Cast("Null", "Integer")},
      {"null into string", Null(), varString, "", Cast("Null", "String")},
      {"empty into unknown", Variant(), varUnknown, "Unknown", ""},
      {"unknown into dispatch", Object(), varDispatch, "Dispatch", ""},
      {"number into unknown", Variant(1), varUnknown, "", Cast("Integer", "Unknown")},
      {"no such target", Variant(1), varVariant, "", "Invalid variant type conversion"},
      {"text into date", Variant("45000.5"), varDate, "Date 2023-03-15 12:00:00", ""},
  };
  // Null converts only into Null here and raises even for Empty, while a number converts into Null
  // or Empty. Empty and an object convert into object kinds but a number does not, and varVariant
  // as a target gives the generic invalid-conversion message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Variant got;
    // got is assigned inside the lambda, so an error row leaves it Empty and skips the Describe
    // check.
    EXPECT_EQ(ErrorOf([&] { got = VarAsType(c.value, c.type); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(Describe(got), c.expected);
    }
  }
}

TEST(Variant, ArithmeticResultsAndKinds) {
  // Held as Variants so the lambdas can capture them by reference; these extremes push Integer
  // results out of range.
  const Variant maxInt = INT32_MAX, minInt = INT32_MIN;
  // Integer results that leave 32 bits become Double (2147483647 + 1 gives Double 2147483648), and
  // / always gives Double. div truncates toward zero (-7 div 2 is -3) and mod takes the dividend's
  // sign (-7 mod 2 is -1). A float is rounded before div: 7.5 rounds to 8, and 8 div 2 is 4. Byte
  // plus Byte computes as Integer, Word with Integer as Int64, and Single plus Single yields
  // Double.
  struct Case {
    const char* name;
    // Strings concatenate with strings or Empty, but against a number they are parsed as Double,
    // and - parses both sides. Booleans count as -1 in arithmetic, so true + 1 is Integer 0 and
    // true + true is Double -2. Bitwise operators give Boolean when both sides are Boolean or
    // Boolean text, while true mixed with an Integer acts as all bits, so 5 and true is 5.
    std::function<Variant()> op;
    std::string expected;  // Describe() of the result, or the error text
  } cases[] = {
      // Integer stays Integer inside the range, leaves it for Double.
      {"int + int", [] { return Variant(1) + Variant(2); }, "Integer 3"},
      {"int + overflows to Double", [&] { return maxInt + Variant(1); }, "Double 2147483648"},
      {"int - overflows to Double", [&] { return minInt - Variant(1); }, "Double -2147483649"},
      {"int * overflows to Double", [&] { return maxInt * Variant(2); }, "Double 4294967294"},
      {"/ is always Double", [] { return Variant(6) / Variant(3); }, "Double 2"},
      {"/ fraction", [] { return Variant(7) / Variant(2); }, "Double 3.5"},
      {"div", [] { return IntDiv(Variant(-7), Variant(2)); }, "Integer -3"},
      {"mod", [] { return Variant(-7) % Variant(2); }, "Integer -1"},
      {"byte + int", [] { return Variant(uint8_t{250}) + Variant(uint8_t{10}); }, "Integer 260"},
      {"word computes in Int64", [] { return Variant(uint16_t{1}) + Variant(1); }, "Int64 2"},
      {"int64 + int", [] { return Variant(int64_t{5}) + Variant(1); }, "Int64 6"},
      {"int64 overflow to Double", [] { return Variant(INT64_MAX) + Variant(1); }, "Double 9.22337203685478E18"},
      {"int + double", [] { return Variant(1) + Variant(0.5); }, "Double 1.5"},
      {"single + single is Double", [] { return Variant(1.5f) + Variant(1.0f); }, "Double 2.5"},
      {"float div rounds first", [] { return IntDiv(Variant(7.5), Variant(2)); }, "Integer 4"},
      // Strings.
      {"string + string concatenates", [] { return Variant("1") + Variant("2"); }, "String 12"},
      {"string + number adds", [] { return Variant("1") + Variant(2); }, "Double 3"},
      {"string - string subtracts", [] { return Variant("1") - Variant("2.5"); }, "Double -1.5"},
      {"string div", [] { return IntDiv(Variant("7.5"), Variant(2)); }, "Integer 4"},
      {"string + empty", [] { return Variant("a") + Variant(); }, "String a"},
      {"string + bad number", [] { return Variant("abc") + Variant(1); }, Cast("String", "Double")},
      // Empty and Boolean.
      {"empty + empty", [] { return Variant() + Variant(); }, "Empty "},
      {"empty + int", [] { return Variant() + Variant(5); }, "Integer 5"},
      {"true + 1", [] { return Variant(true) + Variant(1); }, "Integer 0"},
      {"true + true", [] { return Variant(true) + Variant(true); }, "Double -2"},
      {"bool and", [] { return Variant(true) & Variant(false); }, "Boolean False"},
      {"bool or", [] { return Variant(true) | Variant(false); }, "Boolean True"},
      {"bool xor", [] { return Variant(true) ^ Variant(true); }, "Boolean False"},
      {"bool and text", [] { return Variant(true) & Variant("true"); }, "Boolean True"},
      {"int and", [] { return Variant(5) & Variant(3); }, "Integer 1"},
      {"int or", [] { return Variant(5) | Variant(3); }, "Integer 7"},
      {"int xor", [] { return Variant(5) ^ Variant(3); }, "Integer 6"},
      {"int and true", [] { return Variant(5) & Variant(true); }, "Integer 5"},
      {"shl counts mod 32", [] { return Variant(1) << Variant(33); }, "Integer 2"},
      {"shr is logical", [] { return Variant(-1) >> Variant(28); }, "Integer 15"},
      {"int64 shl", [] { return Variant(int64_t{1}) << Variant(40); }, "Int64 1099511627776"},
      // Dates and Currency.
      {"date + days", [] { return Date(45000) + Variant(0.5); }, "Date 2023-03-15 12:00:00"},
      {"date - date", [] { return Date(45000.5) - Date(45000); }, "Double 0.5"},
      {"currency + int", [] { return Currency(1.5L) + Variant(1); }, "Currency 2.5"},
      {"currency * currency", [] { return Currency(1.5L) * Currency(1.5L); }, "Currency 2.25"},
      {"currency / number", [] { return Currency(10) / Variant(4); }, "Currency 2.5"},
      {"number / currency", [] { return Variant(1) / Currency(4); }, "Double 0.25"},
      {"currency * double", [] { return Currency(3) * Variant(0.5); }, "Currency 1.5"},
      // Faults.
      {"div by zero", [] { return IntDiv(Variant(1), Variant(0)); }, "Division by zero"},
      {"mod by zero", [] { return Variant(1) % Variant(0); }, "Division by zero"},
      {"lowest div -1", [&] { return IntDiv(minInt, Variant(-1)); }, "Integer overflow"},
      {"int64 lowest mod -1", [] { return Variant(INT64_MIN) % Variant(-1); }, "Integer overflow"},
      {"/ by zero", [] { return Variant(1) / Variant(0); }, "Floating point division by zero"},
      {"0 / 0", [] { return Variant(0.0) / Variant(0.0); }, "Invalid floating point operation"},
      {"double overflow", [] { return Variant(1e308) * Variant(10); }, "Floating point overflow"},
      {"empty / empty", [] { return Variant() / Variant(); }, "Floating point division by zero"},
      {"empty mod empty", [] { return Variant() % Variant(); }, "Division by zero"},
      {"currency / 0", [] { return Currency(1) / Variant(0); }, "Floating point division by zero"},
      {"object", [] { return Object() + Variant(1); }, "Invalid variant operation"},
      {"array", [] { return VarArrayOf({1}) + Variant(1); }, "Invalid variant operation"},
      {"null + object", [] { return Null() + Object(); }, "Invalid variant operation"},
  };
  // Shift counts are taken mod 32 for Integer (1 shl 33 is 2), and shr is logical (-1 shr 28 is
  // 15). A date plus days stays a Date, while date minus date is Double. Currency stays Currency
  // as the left side of + * /, but a number divided by Currency is Double.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    // div and mod by zero raise Division by zero, / raises the floating-point messages, and the
    // lowest value div or mod -1 raises Integer overflow. Empty acts as 0 in these. Objects and
    // arrays in arithmetic raise Invalid variant operation, even against Null.
    std::string error = ErrorOf([&] { got = Describe(c.op()); });
    // An error message stands in for the result text, so one expected column covers both outcomes.
    EXPECT_EQ(error.empty() ? got : error, c.expected);
  }
}

TEST(Variant, NullPropagatesAndLogicIsThreeValued) {
  struct Case {
    const char* name;
    Variant result;
    // Null propagates through arithmetic, even through a div by zero that would otherwise raise.
    // and/or use three-valued logic: when the known side decides the result (false and Null, true
    // or Null) that side wins, and otherwise the result stays Null. 0 acts like false, so 0 or
    // Null is Null.
    std::string expected;
  } cases[] = {
      {"null + 1", Null() + Variant(1), "Null"},
      {"text + null", Variant("a") + Null(), "Null"},
      {"null div 0", IntDiv(Null(), Variant(0)), "Null"},
      {"null and false", Null() & Variant(false), "Boolean False"},
      {"null and true", Null() & Variant(true), "Null"},
      {"false and null", Variant(false) & Null(), "Boolean False"},
      {"true and null", Variant(true) & Null(), "Null"},
      {"null or true", Null() | Variant(true), "Boolean True"},
      {"null or false", Null() | Variant(false), "Null"},
      {"true or null", Variant(true) | Null(), "Boolean True"},
      {"0 or null", Variant(0) | Null(), "Null"},
      {"null xor true", Null() ^ Variant(true), "Null"},
      {"-null", -Null(), "Null"},
      {"not null", ~Null(), "Null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(c.result), c.expected);
  }
}

TEST(Variant, UnaryOperators) {
  struct Case {
    const char* name;
    std::function<Variant()> op;
    // Negation widens to a signed kind that can hold the result: Byte becomes Smallint, Word
    // becomes Integer, and the lowest Integer becomes Int64 2147483648. Empty and true negate as
    // Smallint. not Empty is Integer -1 and not Byte 0 stays Byte 255. Numeric text is read as
    // Integer and Boolean text as Boolean. A double rounds before inverting: 1.5 rounds to 2, so
    // the result is -3.
    std::string expected;
  } cases[] = {
      {"-empty", [] { return -Variant(); }, "Smallint 0"},
      {"-byte widens", [] { return -Variant(uint8_t{5}); }, "Smallint -5"},
      {"-word widens", [] { return -Variant(uint16_t{5}); }, "Integer -5"},
      {"-true", [] { return -Variant(true); }, "Smallint -1"},
      {"-text", [] { return -Variant("1.5"); }, "Double -1.5"},
      {"-currency", [] { return -Currency(1.5L); }, "Currency -1.5"},
      {"-lowest integer widens", [] { return -Variant(INT32_MIN); }, "Int64 2147483648"},
      {"-lowest smallint widens", [] { return -Variant(int16_t{INT16_MIN}); }, "Integer 32768"},
      {"-object", [] { return -Object(); }, "Invalid variant operation"},
      {"not empty", [] { return ~Variant(); }, "Integer -1"},
      {"not true", [] { return ~Variant(true); }, "Boolean False"},
      {"not int", [] { return ~Variant(5); }, "Integer -6"},
      {"not byte", [] { return ~Variant(uint8_t{0}); }, "Byte 255"},
      {"not numeric text", [] { return ~Variant("5"); }, "Integer -6"},
      {"not Boolean text", [] { return ~Variant("true"); }, "Boolean False"},
      {"not double rounds", [] { return ~Variant(1.5); }, "Integer -3"},
      {"not other text", [] { return ~Variant("x"); }, Cast("String", "Boolean")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    std::string error = ErrorOf([&] { got = Describe(c.op()); });
    EXPECT_EQ(error.empty() ? got : error, c.expected);
  }
}

TEST(Variant, Comparisons) {
  struct Case {
    const char* name;
    // Text against a number compares numerically ("10" > 9), but text against text compares by
    // bytes ("10" < "9", "a" > "A"). Null equals Null and sorts below everything, Empty included.
    // Empty equals 0 and "", and true equals both "True" and -1.
    Variant a, b;
    const char* expected;  // = <> < <= > >= as T/F
  } cases[] = {
      {"ints", Variant(1), Variant(2), "FTTTFF"},
      {"strings by bytes", Variant("a"), Variant("b"), "FTTTFF"},
      {"string case counts", Variant("a"), Variant("A"), "FTFFTT"},
      {"text against number is numeric", Variant("10"), Variant(9), "FTFFTT"},
      {"text against text is textual", Variant("10"), Variant("9"), "FTTTFF"},
      {"null = null", Null(), Null(), "TFFTFT"},
      {"null sorts low", Null(), Variant(1), "FTTTFF"},
      {"null on the right", Variant(1), Null(), "FTFFTT"},
      {"null against empty", Null(), Variant(), "FTTTFF"},
      {"empty = 0", Variant(), Variant(0), "TFFTFT"},
      {"empty = ''", Variant(), Variant(""), "TFFTFT"},
      {"empty = empty", Variant(), Variant(), "TFFTFT"},
      {"true = 'True'", Variant(true), Variant("True"), "TFFTFT"},
      {"false < true", Variant(false), Variant(true), "FTTTFF"},
      {"true against -1", Variant(true), Variant(-1), "TFFTFT"},
      {"double = currency", Variant(1.5), Currency(1.5L), "TFFTFT"},
      {"date = double", Date(2), Variant(2.0), "TFFTFT"},
      {"int64 > int", Variant(INT64_MAX), Variant(1), "FTFFTT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    // Each row runs all six operators and packs their results into one T/F string in the order of
    // the comment above.
    for (bool r : {c.a == c.b, c.a != c.b, c.a < c.b, c.a <= c.b, c.a > c.b, c.a >= c.b}) got += r ? 'T' : 'F';
    EXPECT_EQ(got, c.expected);
  }
  // Unparseable text against a number raises the parse error, and objects and arrays cannot be
  // compared at all.
  EXPECT_EQ(ErrorOf([] { (void)(Variant("abc") == Variant(1)); }), Cast("String", "Double"));
  EXPECT_EQ(ErrorOf([] { (void)(Object() == Object()); }), "Invalid variant operation");
  EXPECT_EQ(ErrorOf([] { (void)(VarArrayOf({1}) == Variant()); }), "Invalid variant operation");
}

TEST(Variant, VarCompareValue) {
  struct Case {
    Variant a, b;
    // Unlike the operators, Empty is not equal to 0 here, and Null against anything but Null
    // yields vrNotEqual rather than an ordering.
    TVariantRelationship expected;
  } cases[] = {
      {Variant(), Variant(), vrEqual},       {Variant(), Variant(0), vrNotEqual},
      {Variant(0), Variant(), vrNotEqual},   {Null(), Null(), vrEqual},
      {Variant(1), Null(), vrNotEqual},      {Null(), Variant(), vrNotEqual},
      {Variant(1), Variant(2), vrLessThan},  {Variant(2.5), Variant(2), vrGreaterThan},
      {Variant("a"), Variant("a"), vrEqual}, {Variant("b"), Variant("a"), vrGreaterThan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.a) + " vs " + Describe(c.b));
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.expected);
  }
}

TEST(Variant, Predicates) {
  EXPECT_TRUE(VarIsNumeric(Variant(1)) && VarIsNumeric(Variant(true)) && VarIsNumeric(Currency(1)));
  // Boolean and Currency count as numeric, but Date, numeric text and Empty do not.
  EXPECT_FALSE(VarIsNumeric(Date(1)) || VarIsNumeric(Variant("1")) || VarIsNumeric(Variant()));
  EXPECT_TRUE(VarIsStr(Variant("")) && !VarIsStr(Variant(1)));
  EXPECT_TRUE(VarIsNull(Null()) && !VarIsNull(Variant()));
  EXPECT_TRUE(VarIsEmpty(Variant()) && !VarIsEmpty(Null()));
  // VarIsClear is true for an object kind holding no object and false once one is held.
  EXPECT_TRUE(VarIsClear(Variant(nullptr, "TObj")) && !VarIsClear(Object()));
  EXPECT_TRUE(VarIsArray(VarArrayOf({})) && !VarIsArray(Variant(1)));
  Variant v = 5;
  // Clear resets any value to Empty.
  v.Clear();
  EXPECT_TRUE(v.IsEmpty());
}

TEST(VariantArray, BoundsAndElements) {
  // Bounds come in low/high pairs per dimension, so this is a 3 by 2 Integer array indexed
  // [1..3][0..1], and new elements start as Integer 0.
  Variant a = VarArrayCreate({1, 3, 0, 1}, varInteger);
  EXPECT_EQ(VarType(a), varArray | varInteger);
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarArrayLowBound(a, 2), 0);
  EXPECT_EQ(VarArrayHighBound(a, 2), 1);
  EXPECT_EQ(Describe(a.Get({3, 1})), "Integer 0");

  // A typed array converts what goes in.
  a.Put({3, 1}, Variant("7"));
  // Put converts to the element kind: "7" parses to 7, 2.5 rounds to even 2, and true becomes -1.
  a.Put({1, 0}, Variant(2.5));
  EXPECT_EQ(Describe(a.Get({3, 1})), "Integer 7");
  VarArrayPut(a, Variant(true), {2, 1});
  EXPECT_EQ(Describe(VarArrayGet(a, {2, 1})), "Integer -1");
  EXPECT_EQ(Describe(a.Get({1, 0})), "Integer 2");
  EXPECT_EQ(Describe(a.Get({1, 1})), "Integer 0");
  // A value that cannot convert raises the same Cast error as a direct conversion.
  EXPECT_EQ(ErrorOf([&] { a.Put({2, 0}, Variant("abc")); }), Cast("String", "Integer"));

  const std::string bounds = "Variant array index out of bounds";
  // Each index is checked against its own dimension, and the number of indices must equal the
  // dimension count. Dimensions for the bound functions are numbered from 1.
  EXPECT_EQ(ErrorOf([&] { (void)a.Get({0, 0}); }), bounds);
  EXPECT_EQ(ErrorOf([&] { (void)a.Get({4, 0}); }), bounds);
  EXPECT_EQ(ErrorOf([&] { (void)a.Get({1, 2}); }), bounds);
  EXPECT_EQ(ErrorOf([&] { (void)a.Get({1}); }), bounds);
  EXPECT_EQ(ErrorOf([&] { a.Put({1, 0, 0}, Variant(1)); }), bounds);
  EXPECT_EQ(ErrorOf([&] { (void)VarArrayLowBound(a, 3); }), bounds);
  EXPECT_EQ(ErrorOf([&] { (void)VarArrayHighBound(a, 0); }), bounds);

  // varOleStr elements start as an empty String, and Put turns numbers into text.
  Variant strings = VarArrayCreate({0, 1}, varOleStr);
  EXPECT_EQ(Describe(strings.Get({0})), "String ");
  strings.Put({1}, Variant(12));
  EXPECT_EQ(Describe(strings.Get({1})), "String 12");

  Variant objects = VarArrayCreate({0, 0}, varUnknown);
  // Object elements start with no object held.
  EXPECT_TRUE(VarIsClear(objects.Get({0})));
}

TEST(VariantArray, VarArrayOfAndNonArrays) {
  // VarArrayOf builds a one-dimensional Variant array starting at index 0, and each element keeps
  // its own kind.
  Variant a = VarArrayOf({1, "二", Null()});
  EXPECT_EQ(VarType(a), varArray | varVariant);
  EXPECT_EQ(VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(Describe(a.Get({0})), "Integer 1");
  EXPECT_EQ(Describe(a.Get({1})), "String 二");
  EXPECT_EQ(Describe(a.Get({2})), "Null");

  // A high bound one below the low bound gives an empty array, which has no valid index.
  Variant empty = VarArrayCreate({0, -1}, varVariant);
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
  EXPECT_EQ(ErrorOf([&] { (void)empty.Get({0}); }), "Variant array index out of bounds");

  // A non-array has zero dimensions, and array operations on it raise Invalid argument, including
  // redimensioning an Empty.
  EXPECT_EQ(VarArrayDimCount(Variant(5)), 0);
  EXPECT_EQ(ErrorOf([] { (void)VarArrayLowBound(Variant(5), 1); }), "Invalid argument");
  EXPECT_EQ(ErrorOf([] { (void)Variant(5).Get({0}); }), "Invalid argument");
  EXPECT_EQ(ErrorOf([] { Variant v; VarArrayRedim(v, 3); }), "Invalid argument");
}

TEST(VariantArray, CreationErrors) {
  const std::string error = "Error creating variant array";
  struct Case {
    const char* name;
    // Refused: no bounds, an odd bound count, a high bound more than one below its low, String or
    // array element kinds, (2^20+1) squared elements, and the whole 32-bit index range.
    std::function<void()> create;
  } cases[] = {
      {"no bounds", [] { VarArrayCreate(std::span<const int32_t>(), varVariant); }},
      {"odd bound count", [] { VarArrayCreate({0, 1, 2}, varVariant); }},
      {"high below low - 1", [] { VarArrayCreate({5, 3}, varVariant); }},
      {"string is no element type", [] { VarArrayCreate({0, 1}, varString); }},
      {"array is no element type", [] { VarArrayCreate({0, 1}, varArray | varVariant); }},
      {"too many elements", [] { VarArrayCreate({0, 1 << 20, 0, 1 << 20}, varByte); }},
      {"widest bounds", [] { VarArrayCreate({INT32_MIN, INT32_MAX}, varByte); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.create), error);
  }
  // Dimensions are capped at 64: 65 low/high pairs fail and 64 succeed.
  std::vector<int32_t> deep(2 * 65, 0);
  EXPECT_EQ(ErrorOf([&] { VarArrayCreate(deep, varVariant); }), error);
  deep.resize(2 * 64);
  EXPECT_EQ(VarArrayDimCount(VarArrayCreate(deep, varVariant)), 64);
}

TEST(VariantArray, CopiesAreValues) {
  Variant a = VarArrayOf({1, VarArrayOf({10, 20})});
  // Copying an array copies its elements, so writing to b does not show in a.
  Variant b = a;
  b.Put({0}, Variant(2));
  EXPECT_EQ(a.Get({0}).AsInteger(), 1);
  EXPECT_EQ(b.Get({0}).AsInteger(), 2);

  // A nested array read out and changed leaves the outer array alone.
  Variant inner = a.Get({1});
  // Get returns a copy of the nested array. The outer array changes only when that copy is put
  // back, and b keeps the original copy made before.
  inner.Put({0}, Variant(11));
  EXPECT_EQ(a.Get({1}).Get({0}).AsInteger(), 10);
  a.Put({1}, inner);
  EXPECT_EQ(a.Get({1}).Get({0}).AsInteger(), 11);
  EXPECT_EQ(b.Get({1}).Get({0}).AsInteger(), 10);

  // Putting an array into itself stores what it held before.
  Variant self = VarArrayOf({1, 2});
  // The source value is taken before slot 0 is overwritten, so slot 0 holds the old [1, 2] rather
  // than the array itself.
  self.Put({0}, self);
  EXPECT_EQ(self.Get({0}).Get({0}).AsInteger(), 1);
  EXPECT_EQ(self.Get({1}).AsInteger(), 2);
}

TEST(VariantArray, NestingIsBounded) {
  // Copying and freeing nested arrays recurses, so nesting has a limit.
  Variant v = VarArrayOf({});
  int depth = 1;
  std::string error;
  // Wraps the array one more level on each pass until Put refuses; the 5000 cap ends the loop if
  // no limit is ever reached.
  while (error.empty() && depth < 5000) {
    Variant outer = VarArrayCreate({0, 0}, varVariant);
    error = ErrorOf([&] { outer.Put({0}, v); });
    if (error.empty()) {
      v = std::move(outer);
      ++depth;
    }
  }
  EXPECT_EQ(error, "Variant arrays nested too deep");
  // The innermost array counts as depth 1, so 1000 levels are allowed and the Put that would make
  // level 1001 raises.
  EXPECT_EQ(depth, 1000);
  // VarArrayOf applies the same depth check to its elements.
  EXPECT_EQ(ErrorOf([&] { (void)VarArrayOf({v}); }), "Variant arrays nested too deep");
  // A value at the limit can still be copied and destroyed; only building deeper is refused.
  Variant copy = v;  // still copies and frees
  EXPECT_EQ(VarArrayDimCount(copy.Get({0})), 1);
}

TEST(VariantArray, RedimKeepsElements) {
  Variant a = VarArrayCreate({1, 2}, varInteger);
  a.Put({1}, Variant(10));
  a.Put({2}, Variant(20));
  Variant before = a;
  // Redim moves the high bound of the last dimension. Elements in the kept range stay and new ones
  // start at the element kind's zero, while an earlier copy keeps its own size.
  VarArrayRedim(a, 4);
  EXPECT_EQ(VarArrayHighBound(a, 1), 4);
  EXPECT_EQ(a.Get({2}).AsInteger(), 20);
  EXPECT_EQ(Describe(a.Get({4})), "Integer 0");
  EXPECT_EQ(VarArrayHighBound(before, 1), 2);  // the copy keeps its size
  VarArrayRedim(a, 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 1);
  EXPECT_EQ(a.Get({1}).AsInteger(), 10);
  // A high bound of low - 1 empties the array; anything lower is a creation error.
  VarArrayRedim(a, 0);  // empty, low bound kept
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 0);
  EXPECT_EQ(ErrorOf([&] { VarArrayRedim(a, -1); }), "Error creating variant array");

  // Two dimensions: the last one grows, every element keeps its indices.
  Variant m = VarArrayCreate({0, 2, 5, 6}, varVariant);
  // Fills each cell with i*10 + j ([2,6] holds 26), so after growing the last dimension each old
  // cell can be checked at the same indices and the new column 8 is Empty.
  for (int i = 0; i <= 2; ++i)
    for (int j = 5; j <= 6; ++j) m.Put({i, j}, Variant(i * 10 + j));
  VarArrayRedim(m, 8);
  for (int i = 0; i <= 2; ++i) {
    for (int j = 5; j <= 6; ++j) EXPECT_EQ(m.Get({i, j}).AsInteger(), i * 10 + j);
    EXPECT_TRUE(m.Get({i, 8}).IsEmpty());
  }
}

TEST(VariantObject, HandleIsReleasedOnceWithTheLastVariant) {
  int released = 0;
  // Host bumps the counter in its destructor, so released counts how often the held object was
  // destroyed.
  struct Host {
    int* counter = nullptr;
    ~Host() { ++*counter; }
  };
  {
    auto host = std::make_shared<Host>();
    host->counter = &released;
    // The shared_ptr is moved in, so from here on only Variants hold the object.
    Variant first(std::move(host), "THost");
    EXPECT_EQ(first.ObjectTypeName(), "THost");
    Variant array = VarArrayOf({first, first});
    // Converting to Dispatch keeps the same object and type name.
    Variant dispatch = VarAsType(first, varDispatch);
    EXPECT_EQ(dispatch.ObjectTypeName(), "THost");
    EXPECT_EQ(dispatch.AsObject(), first.AsObject());
    {
      Variant copy = first;
      Variant moved = std::move(copy);
      // Replacing first, clearing slot 0 and leaving this scope drop three holders, yet array slot
      // 1 and dispatch still keep the object alive.
      first = Variant(1);  // the old value goes; others still hold the object
      array.Put({0}, Variant());
    }
    EXPECT_EQ(released, 0);
    dispatch.Clear();
    EXPECT_EQ(released, 0);
    Variant element = array.Get({1});
    // element was read out before the array was dropped and is now the last holder.
    array = Variant();
    EXPECT_EQ(released, 0);
    EXPECT_EQ(static_cast<Host*>(element.AsObject().get())->counter, &released);
  }
  // Leaving the scope drops element, and the destructor runs exactly once.
  EXPECT_EQ(released, 1);
  // Empty reads as a null object. A number cannot be read as an object and has an empty type name.
  EXPECT_EQ(Variant().AsObject(), nullptr);
  EXPECT_EQ(ErrorOf([] { (void)Variant(1).AsObject(); }), Cast("Integer", "Unknown"));
  EXPECT_EQ(Variant(1).ObjectTypeName(), "");
}

// The paths below format and read texts with the runtime's number and date
// functions.
TEST(VariantText, DatesAndNumbers) {
  // Dates print as date and time to the second. Text parses either as a date or as a plain day
  // number. 0.1 + 0.2 prints as 0.3 because of the 15 significant digits, and small values use the
  // E form.
  EXPECT_EQ(Date(45000.5).AsString(), "2023-03-15 12:00:00");
  EXPECT_EQ(Variant("2024-01-05").AsDateTime(), 45296.0);
  EXPECT_EQ(Variant("45000.5").AsDateTime(), 45000.5);
  EXPECT_EQ(ErrorOf([] { (void)Variant("x").AsDateTime(); }), Cast("String", "Date"));
  EXPECT_EQ(ErrorOf([] { (void)Null().AsDateTime(); }), Cast("Null", "Date"));
  EXPECT_EQ(VarToDateTime(Variant(2)), 2.0);
  EXPECT_EQ(Describe(VarFromDateTime(1.25)), "Date 1899-12-31 06:00:00");
  EXPECT_EQ(Variant(0.1 + 0.2).AsString(), "0.3");
  EXPECT_EQ(Variant(1e-6).AsString(), "1E-6");
}

}  // namespace
}  // namespace rtl
