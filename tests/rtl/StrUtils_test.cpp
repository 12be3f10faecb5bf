#include "rtl/StrUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// GBK characters whose trail byte has the value of an ASCII character:
// 誠 = D5 5C ('\\'), 華 = C8 41 ('A'), 萢 = C8 61 ('a').

TEST(StrUtils, CopyDeleteInsertClamp) {
  struct CopyCase {
    const char* s;
    int32_t index, count;
    const char* result;
  } copies[] = {
      {"abcdef", 1, 3, "abc"},  {"abcdef", 0, 2, "ab"},  // an index below 1 reads from the start,
      {"abcdef", -5, 2, "ab"},                           // the count is not shortened
      {"abcdef", 4, 100, "def"}, {"abcdef", 6, 1, "f"},  {"abcdef", 7, 1, ""},
      {"abcdef", 2, 0, ""},      {"abcdef", 2, -1, ""},  {"", 1, 1, ""},
      {"abcdef", 2, INT_MAX, "bcdef"}, {"abcdef", INT_MAX, INT_MAX, ""}, {"abcdef", INT_MIN, 1, "a"},
  };
  for (const auto& c : copies) {
    SCOPED_TRACE(std::string("Copy ") + c.s + " " + std::to_string(c.index) + " " + std::to_string(c.count));
    EXPECT_EQ(rtl::Copy(c.s, c.index, c.count), c.result);
  }

  struct DeleteCase {
    int32_t index, count;
    const char* result;
  } deletes[] = {
      {2, 2, "adef"}, {0, 2, "abcdef"}, {6, 5, "abcde"},  {7, 1, "abcdef"},
      {3, 0, "abcdef"}, {1, INT_MAX, ""}, {-1, 3, "abcdef"},
  };
  for (const auto& c : deletes) {
    SCOPED_TRACE("Delete " + std::to_string(c.index) + " " + std::to_string(c.count));
    std::string s = "abcdef";
    rtl::Delete(s, c.index, c.count);
    EXPECT_EQ(s, c.result);
  }

  struct InsertCase {
    int32_t index;
    const char* result;
  } inserts[] = {{2, "aXYbc"}, {1, "XYabc"}, {0, "XYabc"}, {4, "abcXY"}, {100, "abcXY"}};
  for (const auto& c : inserts) {
    SCOPED_TRACE("Insert " + std::to_string(c.index));
    std::string s = "abc";
    rtl::Insert("XY", s, c.index);
    EXPECT_EQ(s, c.result);
  }

  EXPECT_EQ(rtl::StringOfChar('x', 3), "xxx");
  EXPECT_EQ(rtl::StringOfChar('x', -1), "");
  EXPECT_EQ(rtl::LeftStr("abc", 2), "ab");
  EXPECT_EQ(rtl::LeftStr("abc", -1), "");
  EXPECT_EQ(rtl::RightStr("abc", 2), "bc");
  EXPECT_EQ(rtl::RightStr("abc", 5), "abc");
  EXPECT_EQ(rtl::RightStr("abc", 0), "");
  EXPECT_EQ(rtl::MidStr("abcdef", 2, 3), "bcd");
}

TEST(StrUtils, PosAndPosEx) {
  struct Case {
    const char* sub;
    const char* s;
    int32_t offset;
    int32_t pos;
  } cases[] = {
      {"c", "abc", 1, 3},    {"", "abc", 1, 0},     {"", "abc", 2, 0},  // empty sub: never found
      {"a", "abab", 2, 3},   {"ab", "abab", 3, 3},  {"b", "abab", 4, 4},
      {"b", "abab", 5, 0},   {"a", "abab", 0, 0},   {"a", "abab", -3, 0},
      {"abc", "ab", 1, 0},   {"x", "", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sub) + " in " + c.s + " from " + std::to_string(c.offset));
    EXPECT_EQ(rtl::PosEx(c.sub, c.s, c.offset), c.pos);
    if (c.offset == 1) {
      EXPECT_EQ(rtl::Pos(c.sub, c.s), c.pos);
    }
  }
  // Pos counts bytes; AnsiPos skips a match inside a character.
  EXPECT_EQ(rtl::Pos("A", "華A"), 2);
  EXPECT_EQ(rtl::AnsiPos("A", "華A"), 3);
  EXPECT_EQ(rtl::AnsiPos("税", "增值税"), 5);
}

TEST(StrUtils, StringReplaceFlags) {
  const int all = rtl::rfReplaceAll;
  const int nocase = rtl::rfIgnoreCase;
  struct Case {
    const char* s;
    const char* oldPattern;
    const char* newPattern;
    int flags;
    const char* result;
  } cases[] = {
      {"aAbBa", "a", "x", 0, "xAbBa"},
      {"aAbBa", "a", "x", all, "xAbBx"},
      {"aAbBa", "A", "x", nocase, "xAbBa"},
      {"aAbBa", "a", "x", rtl::rfReplaceAll | rtl::rfIgnoreCase, "xxbBx"},
      {"abc", "", "x", all, "abc"},        // an empty pattern changes nothing
      {"aaa", "aa", "b", all, "ba"},       // matches do not overlap
      {"a", "a", "aa", all, "aa"},         // the replacement is not searched again
      {"", "a", "x", all, ""},
      {"增值税税", "税", "费", all, "增值费费"},
      {"華A", "A", "x", all, "華x"},        // the trail byte of 華 stays
      {"萢a", "A", "x", all | nocase, "萢x"},
      {"Tax tax TAX", "tax", "", all | nocase, "  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " / " + c.oldPattern + " / " + std::to_string(c.flags));
    EXPECT_EQ(rtl::StringReplace(c.s, c.oldPattern, c.newPattern, c.flags), c.result);
  }
}

TEST(StrUtils, TrimRemovesControlBytesOnly) {
  EXPECT_EQ(rtl::Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(rtl::TrimLeft("\t a b \r\n"), "a b \r\n");
  EXPECT_EQ(rtl::TrimRight("\t a b \r\n"), "\t a b");
  EXPECT_EQ(rtl::Trim(std::string("\0a\0", 3)), "a");
  EXPECT_EQ(rtl::Trim("   "), "");
  EXPECT_EQ(rtl::Trim("　税　"), "　税　");  // full-width blanks are text
}

TEST(StrUtils, QuotingRoundTrips) {
  const char* texts[] = {"", "abc", "it's", "''", "'", "税'费", "a\"b", "華"};
  for (const char* s : texts) {
    SCOPED_TRACE(s);
    EXPECT_EQ(rtl::AnsiDequotedStr(rtl::QuotedStr(s), '\''), s);
    EXPECT_EQ(rtl::AnsiDequotedStr(rtl::AnsiQuotedStr(s, '"'), '"'), s);
    EXPECT_EQ(rtl::AnsiDequotedStr(rtl::AnsiQuotedStr(s, 'A'), 'A'), s);
  }
  EXPECT_EQ(rtl::QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(rtl::QuotedStr(""), "''");
  EXPECT_EQ(rtl::AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");
  EXPECT_EQ(rtl::AnsiQuotedStr("華A", 'A'), "A華AAA");  // the trail byte 'A' is not doubled

  // Texts that are not quoted come back as they are.
  struct Case {
    const char* s;
    const char* result;
  } cases[] = {{"abc", "abc"}, {"'abc", "'abc"}, {"'", "'"}, {"'ab'cd", "ab"}, {"x'a'", "x'a'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(rtl::AnsiDequotedStr(c.s, '\''), c.result);
  }
}

TEST(StrUtils, ExtractQuotedStr) {
  const char* text = "'a''b' rest";
  const char* p = text;
  EXPECT_EQ(rtl::AnsiExtractQuotedStr(p, '\''), "a'b");
  EXPECT_STREQ(p, " rest");

  p = "'abc";  // not closed: the rest is taken whole
  EXPECT_EQ(rtl::AnsiExtractQuotedStr(p, '\''), "abc");
  EXPECT_EQ(*p, '\0');

  p = "abc";
  EXPECT_EQ(rtl::AnsiExtractQuotedStr(p, '\''), "");
  EXPECT_STREQ(p, "abc");

  int32_t index = 2;
  EXPECT_EQ(rtl::AnsiExtractQuotedStr("x'a''b'y", index, '\''), "a'b");
  EXPECT_EQ(index, 8);
  index = 1;
  EXPECT_EQ(rtl::AnsiExtractQuotedStr("x'a'", index, '\''), "");
  EXPECT_EQ(index, 1);
  index = 1;  // a quote byte inside a character does not close the text
  EXPECT_EQ(rtl::AnsiExtractQuotedStr("A華AB", index, 'A'), "華");
  EXPECT_EQ(index, 5);
}

TEST(StrUtils, DelimitersNeverMatchTrailBytes) {
  struct Case {
    const char* delimiters;
    const char* s;
    int32_t last;
  } cases[] = {
      {"\\", "a\\b\\c", 4},
      {".\\", "dir\\file.txt", 9},
      {"\\", "c:\\誠", 3},       // 誠 ends in a '\\' byte
      {"\\", "誠誠", 0},
      {"", "a\\b", 0},
      {"\\", "", 0},
      {"A", "華A", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.delimiters) + " in " + c.s);
    EXPECT_EQ(rtl::LastDelimiter(c.delimiters, c.s), c.last);
  }
  EXPECT_TRUE(rtl::IsDelimiter(",;", "a,b", 2));
  EXPECT_FALSE(rtl::IsDelimiter(",;", "a,b", 1));
  EXPECT_FALSE(rtl::IsDelimiter(",;", "a,b", 0));
  EXPECT_FALSE(rtl::IsDelimiter(",;", "a,b", 4));
  EXPECT_FALSE(rtl::IsDelimiter("\\", "誠", 2));
  EXPECT_FALSE(rtl::IsDelimiter("\xD5", "誠", 1));  // a lead byte is no single-byte character
  EXPECT_FALSE(rtl::IsDelimiter(",", std::string("a\0b", 3), 2));
}

TEST(StrUtils, StartsAndEnds) {
  EXPECT_TRUE(rtl::StartsText("AB", "abc"));
  EXPECT_FALSE(rtl::StartsStr("AB", "abc"));
  EXPECT_TRUE(rtl::StartsStr("ab", "abc"));
  EXPECT_FALSE(rtl::StartsStr("abcd", "abc"));
  EXPECT_TRUE(rtl::StartsStr("", "abc"));
  EXPECT_TRUE(rtl::EndsText("BC", "abc"));
  EXPECT_FALSE(rtl::EndsStr("BC", "abc"));
  EXPECT_TRUE(rtl::EndsStr("税", "增值税"));
  EXPECT_FALSE(rtl::EndsStr("", "abc"));
  EXPECT_FALSE(rtl::EndsStr("A", "華"));   // only the trail byte would match
  EXPECT_FALSE(rtl::EndsText("a", "萢"));
  EXPECT_TRUE(rtl::EndsStr("A", "華A"));
}

TEST(StrUtils, SplitLines) {
  using V = std::vector<std::string>;
  constexpr int kList = rtl::slLoneCR | rtl::slDropFinalEmpty;  // how a string list's Text reads
  struct Case {
    std::string_view text;
    int flags;
    V lines;
  } cases[] = {
      // a final break: an empty line stands unless dropped
      {"a\nb\n", 0, {"a", "b", ""}},
      {"a\nb\n", rtl::slDropFinalEmpty, {"a", "b"}},
      {"a\nb\n", kList, {"a", "b"}},
      {"a\nb", rtl::slDropFinalEmpty, {"a", "b"}},
      {"\n\n", rtl::slDropFinalEmpty, {"", ""}},
      {"", 0, {""}},
      {"", rtl::slDropFinalEmpty, {}},
      {"", kList, {}},
      // CR LF is one break every way
      {"a\r\nb\r\n", 0, {"a", "b", ""}},
      {"a\r\nb\r\n", kList, {"a", "b"}},
      // a lone CR breaks only when asked; else it stays, unless it ends the text
      {"a\rb", 0, {"a\rb"}},
      {"a\rb", kList, {"a", "b"}},
      {"a\rb", rtl::slLoneCR, {"a", "b"}},
      {"a\r", 0, {"a"}},
      {"a\r", rtl::slLoneCR, {"a", ""}},
      {"a\r\r\nb", 0, {"a\r", "b"}},
      {"a\r\r\nb", kList, {"a", "", "b"}},
      {"a\n\r", rtl::slDropFinalEmpty, {"a", ""}},  // the CR makes a line of its own
      {"a\n\rb", kList, {"a", "", "b"}},
      // trail bytes with the value of '\' and '|' and a cut-off lead byte stay whole
      {"\xD5\x5C\r\n\x81\x7C\n\x81", 0, {"\xD5\x5C", "\x81\x7C", "\x81"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " flags " + std::to_string(c.flags));
    EXPECT_EQ(rtl::SplitLines(c.text, c.flags), c.lines);
  }
}

}  // namespace
