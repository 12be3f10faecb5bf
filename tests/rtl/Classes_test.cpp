/*
 * Exercises the string list classes: sorted insertion under each duplicates rule, binary Find,
 * ordering with and without case, objects attached to lines, change notifications, and the text
 * forms (comma and delimited text, line text, name=value pairs, files and streams). Expected
 * orders follow from byte comparison, with ASCII letters folded to upper case when case is ignored
 * and GBK bytes compared as unsigned. Lines, ThrownMessage, TempDir, GbkName and ReadBytes come
 * from the shared test helpers.
 */
#include "rtl/Classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rtl/AnsiText.h"
#include "rtl/Streams.h"
#include "rtl_test_util.h"

namespace rtl {
namespace {

using namespace rtl::test;

// Replaces a list's content through Add, so a sorted list places each given line as it arrives.
void SetLines(TStrings& list, const std::vector<std::string>& lines) {
  list.Clear();
  for (const auto& s : lines) list.Add(s);
}

TEST(TStringList, SortedAddObeysDuplicates) {
  struct Case {
    TDuplicates dup;
    std::vector<std::string> expected;
    bool throwsOnDuplicate;
  };
  // Worked for dupAccept: from a,b,c, "B" lands before "b", "a" before "a", and "A" before both
  // a's, giving A,a,a,B,b,c.
  const Case cases[] = {
      {TDuplicates::dupIgnore, {"a", "b", "c"}, false},
      // An equal line goes before the ones already there.
      {TDuplicates::dupAccept, {"A", "a", "a", "B", "b", "c"}, false},
      {TDuplicates::dupError, {"a", "b", "c"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.dup));
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(c.dup);
    for (const char* s : {"b", "a", "c"}) list.Add(s);
    for (const char* s : {"B", "a", "A"}) {
      // With case ignored, all three new lines equal a line already there, so dupError throws for
      // each one and the list keeps a,b,c.
      if (c.throwsOnDuplicate) {
        EXPECT_EQ(ThrownMessage<EStringListError>([&] { list.Add(s); }), "String list does not allow duplicates");
      } else if (c.dup == TDuplicates::dupIgnore) {
        EXPECT_EQ(list.Add(s), list.IndexOf(s)) << "returns the line already there";
      } else {
        list.Add(s);
      }
    }
    EXPECT_EQ(Lines(list), c.expected);
  }
}

TEST(TStringList, FindGivesFirstMatchOrInsertPlace) {
  TStringList list;
  list.SetDuplicates(TDuplicates::dupAccept);
  list.SetSorted(true);
  // Each equal line goes in at the first match: after m,b,x,m,M,d the list is b,d,M,m,m,x, and the
  // last "m" is inserted at index 2, before "M".
  for (const char* s : {"m", "b", "x", "m", "M", "d", "m"}) list.Add(s);
  ASSERT_EQ(Lines(list), (std::vector<std::string>{"b", "d", "m", "M", "m", "m", "x"}));
  // Find reports the first of a run of equal lines, or where a missing line would go: 1 for "c"
  // between b and d, 7 (the count) past the end, 0 for the empty line.
  int32_t index = -1;
  EXPECT_TRUE(list.Find("M", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find("c", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find("zz", index));
  EXPECT_EQ(index, 7);
  EXPECT_FALSE(list.Find("", index));
  EXPECT_EQ(index, 0);
  // IndexOf ignores case by default, so "X" finds "x" at 6.
  EXPECT_EQ(list.IndexOf("X"), 6);
  EXPECT_EQ(list.IndexOf("q"), -1);
}

TEST(TStringList, ComparisonFollowsCaseSensitivity) {
  // Without case, letters fold to upper case before bytes compare, so "_"
  // (0x5F) sorts after letters; with case, it sorts between "Z" and "a".
  // GBK characters follow ASCII as unsigned bytes.
  const std::vector<std::string> input = {"b", "中", "_x", "C", "a", "Z"};
  TStringList list;
  for (const auto& s : input) list.Add(s);
  list.SetSorted(true);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b", "C", "Z", "_x", "中"}));

  // Changing the comparison of a sorted list sorts it again, so Find still works.
  list.SetCaseSensitive(true);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"C", "Z", "_x", "a", "b", "中"}));
  // After the new sort, "b" is at 4, and "A" and "z" match nothing because case now counts.
  int32_t index = -1;
  EXPECT_TRUE(list.Find("b", index));
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(list.Find("A", index));
  EXPECT_EQ(list.IndexOf("z"), -1);

  TStringList plain;  // unsorted: IndexOf scans with the list's comparison
  SetLines(plain, {"x", "Abc"});
  EXPECT_EQ(plain.IndexOf("ABC"), 1);
  plain.SetCaseSensitive(true);
  EXPECT_EQ(plain.IndexOf("ABC"), -1);
}

TEST(TStringList, ErrorsKeepTheirTexts) {
  TStringList list;
  SetLines(list, {"a", "b"});
  // The list of two has the indices 0 and 1, and each bad index is named in the message.
  EXPECT_EQ(ThrownMessage<EStringListError>([&] { (void)list[2]; }), "List index out of bounds (2)");
  EXPECT_EQ(ThrownMessage<EStringListError>([&] { list.Delete(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ThrownMessage<EStringListError>([&] { list.Insert(3, "x"); }), "List index out of bounds (3)");
  list.Insert(2, "c");  // at the end is a place
  list.SetSorted(true);
  // A sorted list refuses changes at a chosen position, and its lines stay as they were.
  EXPECT_EQ(ThrownMessage<EStringListError>([&] { list.Insert(0, "x"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ThrownMessage<EStringListError>([&] { list.SetStrings(0, "x"); }),
            "Operation not allowed on sorted list");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TStringList, ObjectsTravelWithTheirLinesAndAreNotOwned) {
  TObject one, two;
  TStringList list;
  list.AddObject("z", &one);
  list.AddObject("y", &two);
  list.Add("x");
  // Traced: z,y,x becomes y,x,z after Move and x,y,z after Exchange, each object staying with its
  // line, so "x" has none and "z" carries &one.
  list.Move(0, 2);
  list.Exchange(0, 1);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(list.Objects(0), nullptr);
  EXPECT_EQ(list.Objects(1), &two);
  EXPECT_EQ(list.IndexOfObject(&one), 2);
  // Exchange gives z,y,x; sorting then gives x,y,z, with "z" and &one back at index 2.
  list.Exchange(0, 2);
  list.SetSorted(true);  // sorting keeps the pairs
  TStringList copy;
  copy.SetDelimiter(';');
  // Assign also copies the source's delimiter, replacing the ';' set just before.
  copy.Assign(list);
  EXPECT_TRUE(copy.Equals(list));
  EXPECT_EQ(copy.Objects(2), &one);
  EXPECT_EQ(copy.Delimiter(), ',');
  list.Clear();  // the objects live on; the test's stack owns them
  // The comparison puts b before a, so the list sorts in descending order.
  copy.CustomSort([](TStringList& l, int32_t a, int32_t b) { return CompareStr(l[b], l[a]); });
  EXPECT_EQ(Lines(copy), (std::vector<std::string>{"z", "y", "x"}));
}

TEST(TStringList, CustomSortSurvivesAComparisonThatContradictsItself) {
  TStringList list;
  std::vector<std::string> lines;
  // The 500 lines hold only 37 distinct values, so most of them repeat.
  for (int i = 0; i < 500; ++i) lines.push_back(std::to_string(i % 37));
  SetLines(list, lines);
  unsigned seed = 1;
  // A linear congruential generator returns -1, 0 or 1 whatever the lines are, so the comparison
  // contradicts itself; the sort must still finish and only reorder the lines.
  list.CustomSort([&](TStringList&, int32_t, int32_t) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % 3) - 1;
  });
  std::vector<std::string> sorted = Lines(list);
  std::sort(sorted.begin(), sorted.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(sorted, lines) << "every line still there once";
}

TEST(TStringList, ChangeEventsWaitForEndUpdate) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    ++changes;
  };
  list.Add("a");
  EXPECT_EQ(changes, 1);
  // Between BeginUpdate and EndUpdate no notification arrives; EndUpdate sends one for all the
  // changes made.
  list.BeginUpdate();
  list.Add("b");
  list.SetText("x\r\ny");
  EXPECT_EQ(changes, 1);
  list.EndUpdate();
  EXPECT_EQ(changes, 2);
}

TEST(TStrings, CommaTextWrites) {
  struct Case {
    std::vector<std::string> lines;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{""}, "\"\""},  // a single empty line is visible
      {{"a", "", "b"}, "a,,b"},  // only a list of one empty line quotes it
      {{"", "a", ""}, ",a,"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"x,y"}, "\"x,y\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"中文", "a=b"}, "中文,a=b"},
  };
  // Each case is checked both ways: the lines write the text, and the text reads back into the
  // same lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    SetLines(list, c.lines);
    EXPECT_EQ(list.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(Lines(back), c.lines);
  }
}

TEST(TStrings, CommaTextReads) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a,b c", {"a", "b", "c"}},          // a blank separates as the delimiter does
      {"  a ,  b  ", {"a", "b"}},          // blanks around items go
      {"a,,b", {"a", "", "b"}},
      {"a, ,b", {"a", "", "b"}},
      {"a,", {"a", ""}},                   // a delimiter at the very end adds an empty item
      {"a, ", {"a"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"a\"b,c", {"a", "b", "c"}},       // text after a closing quote is an item of its own
      {"\"\"", {""}},
      {"\"abc", {"abc"}},                  // an open quote runs to the end, every byte kept
      {"", {}},
      {"中,文 字", {"中", "文", "字"}},
  };
  // Reading only: several of these texts would not come back in the same form if written again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(Lines(list), c.lines);
  }
}

TEST(TStrings, DelimitedTextWithOwnDelimiterAndQuote) {
  TStringList list;
  list.SetDelimiter('|');
  list.SetQuoteChar('\'');
  // "亅" is 0x81 0x7C: its trail byte looks like the delimiter but is none.
  SetLines(list, {"亅", "a|b", "it's", "x y"});
  // Lines holding the delimiter, a blank or the quote are quoted with the list's quote char, and a
  // quote inside is doubled; "亅" stays bare.
  EXPECT_EQ(list.DelimitedText(), "亅|'a|b'|'it''s'|'x y'");
  // CommaText always uses ',' and '"', so "a|b" and "it's" need no quotes there.
  EXPECT_EQ(list.CommaText(), "亅,a|b,it's,\"x y\"");
  TStringList back;
  back.SetDelimiter('|');
  back.SetQuoteChar('\'');
  back.SetDelimitedText(list.DelimitedText());
  EXPECT_EQ(Lines(back), Lines(list));
  back.SetCommaText("p,q");  // comma text leaves the list's own settings alone
  EXPECT_EQ(back.Delimiter(), '|');
  EXPECT_EQ(back.QuoteChar(), '\'');
}

TEST(TStrings, TextReadsAnyLineEndAndWritesCrLf) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR is two line ends
      {"a\r\r\nb", {"a", "", "b"}},
      {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}},
      {"中文\r\n", {"中文"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines);
  }
  // Writing ends every line with CR LF, the last one included.
  TStringList list;
  SetLines(list, {"a", "", "b"});
  EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
}

TEST(TStrings, NamesAndValues) {
  TStringList list;
  SetLines(list, {"Key=1", "b=2=3", "plain", "=anon", "名称=公司", "empty="});
  struct Case {
    std::string name;
    std::string value;
    int32_t index;
  };
  const Case cases[] = {
      {"key", "1", 0},  // names without regard to case
      {"B", "2=3", 1},  // the first "=" parts name from value
      {"plain", "", -1},
      {"", "anon", 3},
      {"名称", "公司", 4},
      {"empty", "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list.Values(c.name), c.value);
    EXPECT_EQ(list.IndexOfName(c.name), c.index);
  }
  EXPECT_EQ(list.Names(1), "b");
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(1), "2=3");
  EXPECT_EQ(list.ValueFromIndex(2), "") << "a line without \"=\" has no value";

  list.SetValues("KEY", "9");  // in place, under the name as given
  list.SetValues("new", "v");
  list.SetValues("b", "");     // an empty value deletes the line
  list.SetValueFromIndex(3, "x");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"KEY=9", "plain", "=anon", "名称=x", "empty=", "new=v"}));

  // From here names and values split at ':'.
  list.SetNameValueSeparator(':');
  list.Add("a:b");
  EXPECT_EQ(list.Values("A"), "b");
}

TEST(TStrings, FilesKeepTheirBytes) {
  TempDir dir;
  const std::string name = GbkName(dir, "清单.txt");
  std::string bytes = "中文\r\nline\nlast";
  // Every byte from 0x80 to 0xFF follows "last" on the final line, so the file still has three
  // lines.
  for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
  {
    std::ofstream out(dir.path() / u8"清单.txt", std::ios::binary);
    out << bytes;
  }
  TStringList list;
  list.LoadFromFile(name);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], "中文");
  const std::string copy = GbkName(dir, "副本.txt");
  // Saving writes the lone LF as CR LF and adds CR LF after the last line; all other bytes are
  // written as loaded.
  list.SaveToFile(copy);
  std::string expected = "中文\r\nline\r\nlast";
  for (int b = 0x80; b <= 0xFF; ++b) expected += static_cast<char>(b);
  EXPECT_EQ(ReadBytes(dir.path() / u8"副本.txt"), expected + "\r\n");

  EXPECT_EQ(ThrownMessage<EFOpenError>([&] { list.LoadFromFile(GbkName(dir, "无.txt")); }),
            "Cannot open file " + GbkName(dir, "无.txt"));
  EXPECT_EQ(list.Count(), 3) << "a failed load leaves the list alone";

  TStringStream stream("skip\r\nrest\r\n");
  // Position 6 is just past "skip\r\n", so loading starts at "rest" and replaces the three lines
  // read from the file.
  stream.SetPosition(6);
  list.LoadFromStream(stream);  // from the position on
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"rest"}));
}

}  // namespace
}  // namespace rtl
