#include "rtl/AnsiText.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiText, FoldsAsciiLettersOnly) {
  EXPECT_EQ(rtl::UpperCase("abc_xyz 增值税"), "ABC_XYZ 增值税");
  EXPECT_EQ(rtl::LowerCase("ABC 增值税"), "abc 增值税");
  // 0xB0 0x61 is one character whose trail byte looks like 'a'.
  EXPECT_EQ(rtl::UpperCase("\xB0\x61" "a"), "\xB0\x61" "A");
  EXPECT_EQ(rtl::LowerCase("\xB0\x41" "A"), "\xB0\x41" "a");
}

TEST(AnsiText, Comparisons) {
  struct Case {
    const char* a;
    const char* b;
    int text;  // sign of CompareText
    int str;   // sign of CompareStr
  } cases[] = {
      {"abc", "ABC", 0, 1},
      {"a", "B", -1, 1},
      {"A_", "AB", 1, 1},          // letters fold upward, so '_' sorts after them
      {"ab", "abc", -1, -1},
      {"税", "a", 1, 1},            // unsigned bytes: double-byte after ASCII
      {"\xB0\x61", "\xB0\x41", 1, 1},  // trail bytes are compared as they are
      {"", "", 0, 0},
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(sign(rtl::CompareText(c.a, c.b)), c.text);
    EXPECT_EQ(sign(rtl::CompareStr(c.a, c.b)), c.str);
    EXPECT_EQ(rtl::SameText(c.a, c.b), c.text == 0);
  }
}

}  // namespace
