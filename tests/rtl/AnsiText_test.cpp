#include "rtl/AnsiText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

TEST(AnsiText, CharacterBoundaries) {
  // CharLenAt pairs a lead byte with whatever follows, as the platform's
  // character functions step; StrictCharLenAt only with a valid trail byte.
  struct Case {
    std::string_view s;
    size_t at;
    size_t len, strict;
  } cases[] = {
      {"A", 0, 1, 1},
      {"税", 0, 2, 2},
      {"\xD5\x5C", 0, 2, 2},   // trail byte with the value of '\'
      {"\x81\x7C", 0, 2, 2},   // trail byte with the value of '|'
      {"a\x81", 1, 1, 1},      // a lead byte cut off at the end
      {"\x81\n", 0, 2, 1},     // LF is no trail byte
      {"\xB0\x7F", 0, 2, 1},   // nor is 0x7F
      {"\xB0\xFF", 0, 2, 1},   // nor 0xFF
      {"\x80\x41", 0, 1, 1},   // 0x80 and 0xFF lead nothing
      {"\xFF\x41", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.s)));
    EXPECT_EQ(rtl::CharLenAt(c.s, c.at), c.len);
    EXPECT_EQ(rtl::StrictCharLenAt(c.s, c.at), c.strict);
  }
  EXPECT_TRUE(rtl::IsGBKLeadByte("税"[0]));
  EXPECT_FALSE(rtl::IsGBKLeadByte('A'));
  EXPECT_FALSE(rtl::IsGBKTrailByte('\x3F'));
  EXPECT_TRUE(rtl::IsGBKTrailByte('\\'));
}

}  // namespace
