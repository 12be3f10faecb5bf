// TStringMap (text form, lookups, typed values, lock) and TFloatPlanar.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "folium/base/strfunc.h"
#include "rtl/Classes.h"

using namespace folium;

namespace {

std::string Dump(const TStringMap& m) {
  std::string r;
  for (int i = 0; i < m.count(); ++i) r += "[" + m.getValueName(i) + "|" + m.getValue(i) + "]";
  return r;
}

}  // namespace

TEST(StringMap, SortedByTheFixedComparison) {
  TStringMap m;
  for (const char* n : {"中", "_x", "b", "Z1", "A", "a2", "B10"}) m.setValue(n, n);
  // ASCII letters fold to upper case, then unsigned bytes: "_" after "Z",
  // double-byte characters last.
  EXPECT_EQ(m.tostring(), "A=A\r\na2=a2\r\nb=b\r\nB10=B10\r\nZ1=Z1\r\n_x=_x\r\n中=中");
}

TEST(StringMap, RoundTripSortedAndInInsertionOrder) {
  struct Seps {
    const char* ssep;
    const char* sequal;
  } seps[] = {{"\r\n", "="}, {"; ", "="}, {";", "="}, {"&", "="}};
  const std::pair<std::string, std::string> entries[] = {
      {"zeta", "plain"},       {"Alpha", "x=y"},         {"memo", "line1\r\nline2"},
      {"q", "say \"hi\""},     {"semi", "a;b; c&d"},     {"empty", ""},
      {"名称", "值=中文"},     {"lead", "\"quoted\""},   {" blank ", " v "},
  };
  for (const auto& s : seps) {
    for (bool sorted : {true, false}) {
      SCOPED_TRACE(testing::Message() << "sep [" << s.ssep << "] sorted " << sorted);
      TStringMap a(s.ssep, s.sequal);
      a.SetSorted(sorted);
      for (const auto& [n, v] : entries) a.setValue(n, v);
      const std::string text = a.tostring();
      TStringMap b(s.ssep, s.sequal);
      b.SetSorted(sorted);
      b.mergeStr(text);
      EXPECT_EQ(Dump(b), Dump(a));
      EXPECT_EQ(b.tostring(), text);
      if (!sorted) {
        EXPECT_EQ(a.getValueName(0), "zeta");
      }
    }
  }
}

TEST(StringMap, WritingQuotesValuesOnlyWhenNeeded) {
  TStringMap m;
  m.SetSorted(false);
  m.setValue("a", "x=y");
  m.setValue("b", "two\r\nlines");
  m.setValue("c", "in\"side");
  m.setValue("d", "");
  EXPECT_EQ(m.tostring(), "a=x=y\r\nb=\"two\r\nlines\"\r\nc=\"in\"\"side\"\r\nd=");
  TStringMap cookie("; ", "=");
  cookie.SetSorted(false);
  cookie.setValue("sid", "1;2");
  cookie.setValue("p", "a; b");
  EXPECT_EQ(cookie.tostring(), "sid=1;2; p=\"a; b\"");
  EXPECT_EQ(TStringMap().tostring(), "");
}

TEST(StringMap, ReadingEdges) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"a=1\r\n\r\nb=2\r\n", "[a|1][b|2]"},
      {"\r\n\r\n", ""},
      {"", ""},
      {"noequal", ""},
      {"junk\r\nb=2", "[junk\r\nb|2]"},           // a line without "=" runs into the next name
      {" a = 1 ", "[ a | 1 ]"},                   // blanks belong to name and value
      {"a=x=y", "[a|x=y]"},
      {"a=\"q\"\"q\"\r\nb=2", "[a|q\"q][b|2]"},
      {"a=1\r\nA=2", "[a|2]"},                    // a later entry of the same name replaces
      {"a=\"open", "[a|open]"},                   // missing closing quote: the rest
      {"a=\"x\"tail=1", "[a|x][tail|1]"},         // bytes after a closing quote start a name
      {"=v\r\nb=2", "[b|2]"},                     // an empty name is ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TStringMap m;
    m.mergeStr(c.text);
    EXPECT_EQ(Dump(m), c.want);
  }
  TStringMap m;
  m.mergeStr("a=1\r\n\r\nb=2\r\n");
  EXPECT_EQ(m.tostring(), "a=1\r\nb=2");
  // Empty separators (no creator passes them) must not hang.
  TStringMap odd("", "");
  odd.mergeStr("a=1");
  EXPECT_EQ(odd.count(), 0);
  TStringMap noEntrySep("", "=");
  noEntrySep.mergeStr("a=1\r\nb=2");
  EXPECT_EQ(Dump(noEntrySep), "[a|1\r\nb=2]");
}

// A name holding a separator or "=" used to be written bare and broke the
// map on reading; such names alone are quoted.
TEST(StringMap, NamesWithSeparatorsSurviveAReload) {
  TStringMap m;
  m.SetSorted(false);
  m.setValue("k=1", "v1");
  m.setValue("two\r\nlines", "v2");
  m.setValue("\"q", "v3");
  m.setValue("plain", "v4");
  m.setValue("in\"side", "v5");
  const std::string text = m.tostring();
  EXPECT_EQ(text, "\"k=1\"=v1\r\n\"two\r\nlines\"=v2\r\n\"\"\"q\"=v3\r\nplain=v4\r\nin\"side=v5");
  TStringMap back;
  back.SetSorted(false);
  back.mergeStr(text);
  EXPECT_EQ(Dump(back), Dump(m));
  // A quote that does not close right before "=" keeps the old reading.
  TStringMap old;
  old.mergeStr("\"a\"b=1");
  EXPECT_EQ(Dump(old), "[\"a\"b|1]");
}

TEST(StringMap, LookupsAndSetters) {
  TStringMap m;
  EXPECT_EQ(m.setValue("Guid", "1"), "");
  EXPECT_EQ(m.setValue("GUID", "2"), "1");
  EXPECT_EQ(m.getValueDef("guid"), "2");
  EXPECT_EQ(m.tostring(), "Guid=2");  // the case of the first setting
  EXPECT_EQ(m.setValue("", "x"), "");
  EXPECT_EQ(m.count(), 1);
  EXPECT_EQ(m.getValueDef("none", "def"), "def");
  EXPECT_TRUE(m.exists("gUiD"));
  EXPECT_EQ(m.setValue("nul", std::string("ab\0cd", 5)), "");
  EXPECT_EQ(m.getValueDef("nul"), "ab");
  EXPECT_EQ(m.remove("NUL"), "ab");
  EXPECT_EQ(m.remove("NUL"), "");
  EXPECT_THROW(m.getValue(1), rtl::EListError);
  EXPECT_THROW(m.getValueName(-1), rtl::EListError);

  m.setValue("b", "TRUE");
  EXPECT_TRUE(m.getBool("b"));
  EXPECT_FALSE(m.setbool("b", true));  // previous "TRUE" is not exactly "true"
  EXPECT_TRUE(m.setbool("b", false));
  EXPECT_EQ(m.getValueDef("b"), "false");
  m.setValue("b", "yes");
  EXPECT_TRUE(m.getBool("b", true));
  EXPECT_FALSE(m.getBool("absent"));

  m.setValue("i", "12a");
  EXPECT_EQ(m.getInt("i", 5), 5);
  EXPECT_EQ(m.setInt("i", 7), 0);
  EXPECT_EQ(m.setInt("i", 8), 7);
  EXPECT_EQ(m.getInt("i"), 8);
  m.setValue("h", "$10");
  EXPECT_EQ(m.getInt("h"), 16);

  EXPECT_EQ(m.getFlt("f", 1.5L), 1.5L);
  EXPECT_EQ(m.setFlt("f", 0.000001L), 0);
  EXPECT_EQ(m.getValueDef("f"), "1E-6");
  EXPECT_EQ(m.setFlt("f", 2.5L), 0.000001L);
  EXPECT_EQ(m.getFlt("f", 0), 2.5L);
  m.setValue("f", "");
  EXPECT_EQ(m.getFlt("f", 9), 9);
}

TEST(StringMap, MergeKeepsOwnEntries) {
  TStringMap a, b;
  a.mergeStr("x=1\r\ny=2");
  b.SetSorted(false);
  b.mergeStr("Y=20\r\nz=30");
  a.merge(b);
  EXPECT_EQ(a.tostring(), "x=1\r\ny=20\r\nz=30");
  a.merge(a);
  EXPECT_EQ(a.count(), 3);
  a.mergeStr("w=0");
  EXPECT_EQ(a.getValueName(0), "w");
  a.clear();
  EXPECT_EQ(a.count(), 0);
}

TEST(StringMap, SortingOnSortsOffAppends) {
  TStringMap m;
  m.SetSorted(false);
  m.setValue("c", "1");
  m.setValue("a", "2");
  EXPECT_EQ(m.tostring(), "c=1\r\na=2");
  m.SetSorted(true);
  EXPECT_EQ(m.tostring(), "a=2\r\nc=1");
  m.setValue("b", "3");
  EXPECT_EQ(m.tostring(), "a=2\r\nb=3\r\nc=1");
  m.SetSorted(false);
  m.setValue("A0", "4");
  EXPECT_EQ(m.tostring(), "a=2\r\nb=3\r\nc=1\r\nA0=4");
  EXPECT_EQ(m.getValueDef("b"), "3");
}

TEST(StringMap, OptionalLockIsReentrantAndExcludesOthers) {
  TStringMap m("\r\n", "=", true);
  m.Lock();
  m.Lock();  // re-entrant
  m.mergeStr("a=1");
  std::atomic<bool> done{false};
  std::thread other([&] {
    m.setValue("b", "2");
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());  // held out while this thread holds the lock
  m.Unlock();
  EXPECT_FALSE(done.load());
  m.Unlock();
  other.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(m.tostring(), "a=1\r\nb=2");

  TStringMap plain;  // without the lock Lock and Unlock do nothing
  plain.Lock();
  plain.Unlock();
  plain.Unlock();
}

TEST(FloatPlanar, RowsByNameAndColumns) {
  TFloatPlanar p(3);
  EXPECT_THROW(p.GetRowName(), rtl::EListError);
  EXPECT_THROW(p.GetValue(0), rtl::EListError);
  EXPECT_EQ(p.AddRow("code2", 7), 0);
  p.SetValue(0, 1.5L);
  p.SetValue(2, 2.5L);
  EXPECT_EQ(p.AddRow("code1", 8), 1);
  EXPECT_EQ(p.GetValue(0), 0.0L);
  EXPECT_TRUE(p.Locate("CODE2"));
  EXPECT_EQ(p.GetRowTag(), 7);
  EXPECT_EQ(p.GetValue(0), 1.5L);
  EXPECT_EQ(p.GetValue(1), 0.0L);
  EXPECT_EQ(p.GetValue(2), 2.5L);
  EXPECT_FALSE(p.Locate("code3"));
  EXPECT_EQ(p.GetRowName(), "code2");
  // A column outside the row is refused instead of writing past it.
  EXPECT_THROW(p.SetValue(3, 1), rtl::EListError);
  EXPECT_THROW(p.GetValue(-1), rtl::EListError);

  EXPECT_FALSE(p.SetRowIndex(2));
  EXPECT_TRUE(p.SetRowIndex(1));
  p.SetRowTag(9);
  EXPECT_EQ(p.GetRowName(), "code1");

  p.SetSorted(true);
  EXPECT_TRUE(p.Sorted());
  EXPECT_EQ(p.GetRowName(), "code1");  // the current row stays current
  EXPECT_TRUE(p.SetRowIndex(0));
  EXPECT_EQ(p.GetRowName(), "code1");
  EXPECT_EQ(p.GetRowTag(), 9);
  EXPECT_EQ(p.AddRow("code0", 0), 0);
  EXPECT_EQ(p.RowCount(), 3);
  p.Clear();
  EXPECT_EQ(p.RowCount(), 0);
  EXPECT_THROW(p.GetRowTag(), rtl::EListError);
}
