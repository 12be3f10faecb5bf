/*
 * Checks rtl::Format against expected strings for integers, strings, floats, argument indexes,
 * star arguments and pointers, and checks the messages it throws for bad formats or missing
 * arguments. Each test builds a list of Case values whose `got` is computed while the list is
 * built, so Check only compares and labels failures with `what`. ErrorOf runs Format and returns
 * the message of any rtl::Exception it throws.
 */
#include <gtest/gtest.h>

#include <string>

#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace {

using rtl::Format;

// An exception from a Format call here escapes while the whole list is being built, so it fails
// the entire test rather than a single case.
struct Case {
  const char* what;
  std::string got;
  const char* want;
};

void Check(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

// Returns "" when Format throws nothing, so every expected message fails visibly against it;
// exceptions of other types are not caught.
template <typename... A>
std::string ErrorOf(const char* fmt, const A&... args) {
  try {
    Format(fmt, args...);
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "";
}

// Precision pads the digits, not the sign: -42 with %.5d is "-00042", and width 8 then adds two
// blanks in front. %u and %x show a 32-bit -1 as 32 bits and an int64_t -1 as 64 bits.
TEST(Format, Integers) {
  Check({
      {"%d", Format("%d", 42), "42"},
      {"%d negative", Format("%d", -42), "-42"},
      {"%5d", Format("%5d", 42), "   42"},
      {"%-5d", Format("%-5d|", 42), "42   |"},
      {"%.5d pads with zeros", Format("%.5d", 42), "00042"},
      {"%.5d sign outside", Format("%.5d", -42), "-00042"},
      {"%8.5d", Format("%8.5d", -42), "  -00042"},
      {"%d Int64", Format("%d", INT64_MAX), "9223372036854775807"},
      {"%d Cardinal keeps its value", Format("%d", uint32_t{4000000000u}), "4000000000"},
      {"%u of -1", Format("%u", -1), "4294967295"},
      {"%u of Int64 -1", Format("%u", int64_t{-1}), "18446744073709551615"},
      {"%x", Format("%x", 255), "FF"},
      {"%x of -1", Format("%x", -1), "FFFFFFFF"},
      {"%.4x", Format("%.4x", 255), "00FF"},
      {"%x Int64", Format("%x", int64_t{-1}), "FFFFFFFFFFFFFFFF"},
      {"%D upper case", Format("%D", 7), "7"},
  });
}

// Characters here take two bytes each, and precision counts bytes without splitting one: %.4s of
// three characters keeps two, and %.3s keeps one rather than half of the second.
TEST(Format, Strings) {
  const std::string s = "abc";
  Check({
      {"%s", Format("%s", "abc"), "abc"},
      {"%s std::string", Format("[%s]", s), "[abc]"},
      {"%5s", Format("%5s", "abc"), "  abc"},
      {"%-5s", Format("%-5s|", "abc"), "abc  |"},
      {"%.2s truncates", Format("%.2s", "abcdef"), "ab"},
      {"%.3s never halves a character", Format("%.3s", "税务"), "税"},
      {"%.4s", Format("%.4s", "税务局"), "税务"},
      {"%s char", Format("%s", 'c'), "c"},
      {"%s null PChar", Format("<%s>", static_cast<const char*>(nullptr)), "<>"},
      {"GBK text around", Format("共%d个用户", 3), "共3个用户"},
      {"%s（%s）", Format("%s（%s）", "001", "某公司"), "001（某公司）"},
  });
}

// %f defaults to two decimals, and -0.001 becomes "0.00" with no sign. %e gives fifteen
// significant digits and a three-digit exponent. In "%10m", the currency sign counts by its bytes,
// so only four blanks are added.
TEST(Format, Floats) {
  Check({
      {"%f default 2", Format("%f", 1.5), "1.50"},
      {"%.3f", Format("%.3f", 2.0), "2.000"},
      {"%.0f half away", Format("%.0f", 2.5), "3"},
      {"%.2f exact tie", Format("%.2f", 0.125L), "0.13"},
      {"%f of tiny negative", Format("%f", -0.001), "0.00"},
      {"%8.2f", Format("%8.2f", 3.14159), "    3.14"},
      {"%-8.2f", Format("%-8.2f|", 3.14159), "3.14    |"},
      {"%f float", Format("%f", 0.5f), "0.50"},
      {"%e default", Format("%e", 1000.0), "1.00000000000000E+003"},
      {"%.3e", Format("%.3e", 1234.5), "1.23E+003"},
      {"%e negative", Format("%e", -0.00123), "-1.23000000000000E-003"},
      {"%e zero", Format("%e", 0.0), "0.00000000000000E+000"},
      {"%g", Format("%g", 0.1 + 0.2), "0.3"},
      {"%g large", Format("%g", 1e20), "1E020"},
      {"%g small", Format("%g", 1e-6), "1E-006"},
      {"%.2g", Format("%.2g", 123456789.123456789), "1.2E008"},
      {"%g 100", Format("%g", 100.0), "100"},
      {"%n", Format("%n", 1234567.891), "1,234,567.89"},
      {"%.0n", Format("%.0n", 1234.5), "1,235"},
      {"%m", Format("%m", 1234.5), "￥1,234.50"},
      {"%m negative", Format("%m", -1.0), "-￥1.00"},
      {"%10m width counts bytes", Format("%10m", 1.0), "    ￥1.00"},
  });
}

// After "%1:s", a following "%s" goes on from index 2 and takes "c". With "%*.*f", 8 and 1 give
// the width and precision, and 2.25 rounds up to 2.3.
TEST(Format, IndexStarPercentPointer) {
  const void* p = reinterpret_cast<const void*>(uintptr_t{0x1234});
  Check({
      {"index", Format("%1:s %0:s", "a", "b"), "b a"},
      {"index moves on", Format("%1:s %s", "a", "b", "c"), "b c"},
      {"index repeats", Format("%0:s%0:s", "x"), "xx"},
      {"* width", Format("%*d", 5, 42), "   42"},
      {"-* width", Format("%-*d|", 5, 42), "42   |"},
      {"* precision", Format("%.*f", 3, 1.5), "1.500"},
      {"* both", Format("%*.*f", 8, 1, 2.25), "     2.3"},
      {"%%", Format("100%%"), "100%"},
      {"%d%%", Format("%d%%", 5), "5%"},
      {"%p", Format("%p", p), "0000000000001234"},
      {"%p width", Format("%20p", p).size() == 20 ? std::string("ok") : std::string("bad"), "ok"},
  });
  // The array form, as the runtime's open array.
  const rtl::TVarRec recs[] = {rtl::TVarRec("a"), rtl::TVarRec(1)};
  // A span or an initializer list of TVarRec gives the same result as separate arguments.
  EXPECT_EQ(Format("%s-%d", std::span<const rtl::TVarRec>(recs)), "a-1");
  EXPECT_EQ(Format("%s-%d", {rtl::TVarRec("b"), rtl::TVarRec(2)}), "b-2");
}

TEST(Format, Errors) {
  struct Case {
    const char* fmt;
    std::string got;
  } invalid[] = {
      {"%d", ErrorOf("%d", 1.5)},         // a float is no integer
      {"%f", ErrorOf("%f", 1)},           // nor an integer a float
      {"%s", ErrorOf("%s", 1)},
      {"%d", ErrorOf("%d", true)},        // Booleans have no conversion
      {"%x", ErrorOf("%x", "ff")},
      {"%p", ErrorOf("%p", 1)},
      {"%z", ErrorOf("%z", 1)},
      {"abc%", ErrorOf("abc%")},
      {"%5", ErrorOf("%5", 1)},
      {"%*d", ErrorOf("%*d", "x", 1)},
      {"%99999999d", ErrorOf("%99999999d", 1)},
  };
  // Every invalid or mismatched case gives one message that quotes the whole format string.
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.fmt);
    EXPECT_EQ(c.got, "Format '" + std::string(c.fmt) + "' invalid or incompatible with argument");
  }
  // A missing argument gives its own message, whether it is a later spec, an index past the end,
  // or a number left without a value after a star.
  EXPECT_EQ(ErrorOf("%d %d", 1), "No argument for format '%d %d'");
  EXPECT_EQ(ErrorOf("%2:d", 1), "No argument for format '%2:d'");
  EXPECT_EQ(ErrorOf("%*d", 5), "No argument for format '%*d'");
}

}  // namespace
