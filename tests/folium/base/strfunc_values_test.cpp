// Quoted values, the three name/value forms and escaping.

#include <gtest/gtest.h>

#include <string>

#include "folium/base/strfunc.h"

using namespace folium;

// QuoteStr wraps the text in the quote character, which is a double quote unless one is passed,
// and doubles each quote inside it. An empty text therefore becomes just the two quotes.
TEST(Quoted, DoublingSkippingExtracting) {
  EXPECT_EQ(QuoteStr("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(QuoteStr("x'y", '\''), "'x''y'");
  EXPECT_EQ(QuoteStr(""), "\"\"");

  // In s the quoted part "a""b" covers indices 0 to 5. SkipQuoted returns 6, the index of ';' just
  // past the closing quote. ExtractQuoted returns the text between the quotes with the doubled
  // quote folded to one, and moves pos to that same index.
  const std::string s = "\"a\"\"b\";rest";
  EXPECT_EQ(SkipQuoted(s, 0), 6u);
  EXPECT_EQ(SkipQuoted(s, 7), 7u);  // not at a quote
  std::size_t pos = 0;
  EXPECT_EQ(ExtractQuoted(s, pos), "a\"b");
  EXPECT_EQ(pos, 6u);
  pos = 7;
  EXPECT_EQ(ExtractQuoted(s, pos), "");
  EXPECT_EQ(pos, 7u);
  // No closing quote: to the bound.
  const std::string open = "\"abc";
  // With no closing quote the bound is the text's size, here 4.
  EXPECT_EQ(SkipQuoted(open, 0), 4u);
  pos = 0;
  EXPECT_EQ(ExtractQuoted(open, pos), "abc");
  EXPECT_EQ(pos, 4u);
}

// The quoted second field keeps its comma, and its doubled quote becomes one.
TEST(Quoted, CsvFields) {
  const std::string s = "a,\"b,\"\"c\",d,";
  std::size_t cur = 0;
  std::string f;
  NextCsvField(s, cur, ',', f);
  EXPECT_EQ(f, "a");
  NextCsvField(s, cur, ',', f);
  EXPECT_EQ(f, "b,\"c");
  NextCsvField(s, cur, ',', f);
  EXPECT_EQ(f, "d");
  // The trailing comma leaves one empty field. Reading it sets cur to npos, and a further call at
  // npos still yields an empty field.
  NextCsvField(s, cur, ',', f);
  EXPECT_EQ(f, "");
  EXPECT_EQ(cur, std::string::npos);
  NextCsvField(s, cur, ',', f);
  EXPECT_EQ(f, "");

  // NextQuotedField takes the separator and the quote character separately. Here the dot inside
  // 'x.y' belongs to the field because of the single quotes.
  const std::string q = "'x.y'.2";
  cur = 0;
  NextQuotedField(q, cur, '.', '\'', f);
  EXPECT_EQ(f, "x.y");
  NextQuotedField(q, cur, '.', '\'', f);
  EXPECT_EQ(f, "2");
  EXPECT_EQ(cur, std::string::npos);
}

// The line form: CR LF and "=".
TEST(NameValue, LineFormWriteAndRead) {
  // On an empty text setValue writes name=value with no leading separator. After that it puts CR
  // LF before each new entry, unless the text already ends with one.
  std::string t;
  setValue(t, "a", "1");
  EXPECT_EQ(t, "a=1");
  t += "\r\n";
  setValue(t, "b", "2");
  EXPECT_EQ(t, "a=1\r\nb=2");  // no second separator after a trailing one
  // The expected text shows which values get quoted: those holding "=", those holding CR LF, and
  // those starting with a quote, which is doubled. A quote that is only inside the value, as in f,
  // is written bare.
  setValue(t, "c", "x=y");
  setValue(t, "d", "two\r\nlines");
  setValue(t, "e", "\"lead");
  setValue(t, "f", "in\"side");
  EXPECT_EQ(t, "a=1\r\nb=2\r\nc=\"x=y\"\r\nd=\"two\r\nlines\"\r\ne=\"\"\"lead\"\r\nf=in\"side");

  // Every entry written above reads back unquoted. The name "B" finds the entry "b".
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {{"a", "1"}, {"B", "2"}, {"c", "x=y"}, {"d", "two\r\nlines"}, {"e", "\"lead"}, {"f", "in\"side"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string v;
    EXPECT_TRUE(loadValue(t, c.name, v));
    EXPECT_EQ(v, c.want);
  }
  // On a miss loadValue returns false and leaves v as it was.
  std::string v = "kept";
  EXPECT_FALSE(loadValue(t, "zz", v));
  EXPECT_EQ(v, "kept");
  // "lines" inside a quoted value is no entry.
  EXPECT_FALSE(loadValue(t, "lines\"\r\ne", v));
}

TEST(NameValue, ReplacingChangesOnlyThatEntry) {
  std::string t = "guid=1\r\nmemo=\"x\r\ny=2\"\r\nlast=3";
  // The old quoted value spans a CR LF and is replaced whole. The stored name keeps its own
  // spelling "memo", not the "MEMO" passed in.
  setValue(t, "MEMO", "short");
  EXPECT_EQ(t, "guid=1\r\nmemo=short\r\nlast=3");
  setValue(t, "GUID", "a;b\r\nc");
  EXPECT_EQ(t, "guid=\"a;b\r\nc\"\r\nmemo=short\r\nlast=3");
  // An empty value keeps the entry with nothing after "=".
  setValue(t, "last", "");
  EXPECT_EQ(t, "guid=\"a;b\r\nc\"\r\nmemo=short\r\nlast=");
  // FindValuePtr returns the index of the value's first character, here the 's' of "short". A name
  // that is only a prefix of an entry's name, or an empty text, gives npos.
  EXPECT_EQ(FindValuePtr(t, "MeMo"), t.find("short"));
  EXPECT_EQ(FindValuePtr(t, "mem"), std::string::npos);
  EXPECT_EQ(FindValuePtr("", "x"), std::string::npos);
  // An entry without "=" runs into the next entry's name.
  std::string v;
  EXPECT_FALSE(loadValue("junk\r\na=1", "a", v));
  EXPECT_TRUE(loadValue("junk\r\na=1", "junk\r\na", v));
  EXPECT_EQ(v, "1");
  // Empty lines before and after the entry are passed over.
  EXPECT_TRUE(loadValue("\r\n\r\na=1\r\n\r\n", "a", v));
  EXPECT_EQ(v, "1");
}

TEST(NameValue, NamesFoldOnlyAsciiLetters) {
  // Two characters that differ only in a trail byte 'A' / 'a' are different names.
  const std::string n1 = "\x81\x41", n2 = "\x81\x61";
  std::string t;
  // Both names get their own entry and each reads back its own value, so the case folding does not
  // merge them.
  setValue(t, n1, "1");
  setValue(t, n2, "2");
  std::string v;
  EXPECT_TRUE(loadValue(t, n1, v));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE(loadValue(t, n2, v));
  EXPECT_EQ(v, "2");
}

// The semicolon form: ";" and "=".
TEST(NameValue, AttributeForm) {
  std::string t = "a=1;b=2";
  // setAttrValue replaces b in place and quotes the new value because it holds ';'. putAttrValue
  // appends c after a ';' and leaves the inner quote bare.
  setAttrValue(t, "b", "x;y");
  EXPECT_EQ(t, "a=1;b=\"x;y\"");
  putAttrValue(t, "c", "q\"q");
  EXPECT_EQ(t, "a=1;b=\"x;y\";c=q\"q");
  EXPECT_EQ(getAttrValue(t, "B"), "x;y");
  EXPECT_EQ(getAttrValue(t, "c"), "q\"q");
  EXPECT_EQ(getAttrValue(t, "none"), "");
  // A quoted value holding "=" and ";" before the sought name is skipped whole.
  EXPECT_EQ(getAttrValue("a=\"x;b=1\";b=2", "b"), "2");

  // setAttrInt appends the entry, and "N" finds it regardless of case. "4x" is not a whole number,
  // so loadAttrInt fails and leaves n unchanged.
  setAttrInt(t, "n", -42);
  int32_t n = 0;
  EXPECT_TRUE(loadAttrInt(t, "N", n));
  EXPECT_EQ(n, -42);
  EXPECT_FALSE(loadAttrInt("n=4x", "n", n));
  EXPECT_EQ(n, -42);
  bool flag = true;
  // The result tells only whether the name was found. The flag gets whether the value is exactly
  // "true".
  EXPECT_TRUE(loadAttrBool("f=TRUE", "f", flag));
  EXPECT_FALSE(flag);  // only "true" is true
  EXPECT_TRUE(loadAttrBool("f=true", "f", flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(loadAttrBool("g=true", "f", flag));
}

// The blank-separated form of tag attributes, through the separator pair " |=".
TEST(NameValue, TagAttributeForm) {
  // In " |=" the part before '|' separates entries and the part after it separates name from
  // value. A value with a blank or a quote is quoted, with its quotes doubled.
  std::string t;
  setValueSeps(t, "id", "7", " |=");
  setValueSeps(t, "name", "a b", " |=");
  setValueSeps(t, "note", "say \"hi\"", " |=");
  setValueSeps(t, "x", "2", " |=");
  EXPECT_EQ(t, "id=7 name=\"a b\" note=\"say \"\"hi\"\"\" x=2");
  EXPECT_EQ(getValueSeps(t, "x", " |="), "2");
  EXPECT_EQ(getValueSeps(t, "name", " |="), "a b");
  EXPECT_EQ(getValueSeps(t, "note", " |="), "say \"hi\"");
  // "hi" appears only inside note's quoted value, so it is no name.
  EXPECT_EQ(getValueSeps(t, "hi", " |="), "");
  // Blanks before, between and after entries are empty entries.
  EXPECT_EQ(getValueSeps("  id=7   x=2 ", "x", " |="), "2");

  std::string line;
  // An empty separator text gives the line form, with CR LF between entries and "=" inside each.
  setValueSeps(line, "k", "v", "");
  setValueSeps(line, "k2", "v2", "");
  EXPECT_EQ(line, "k=v\r\nk2=v2");
  EXPECT_EQ(getValueSeps(line, "k2", ""), "v2");
  std::string amp;
  setValueSeps(amp, "a", "1", "&|=");
  setValueSeps(amp, "b", "2", "&|=");
  EXPECT_EQ(amp, "a=1&b=2");
}

TEST(NameValue, TypedValues) {
  std::string t;
  setValueInt(t, "i", 12);
  // 0.1L + 0.2L is written as "0.3", and 1.5e20L as "1.5E20" with an upper-case exponent.
  // loadValueFlt fills both a long double and a double.
  setValueFlt(t, "f", 0.1L + 0.2L);
  setValueFlt(t, "g", 1.5e20L);
  setValueBool(t, "b", true);
  EXPECT_EQ(t, "i=12\r\nf=0.3\r\ng=1.5E20\r\nb=true");
  int32_t i = 0;
  long double f = 0;
  double d = 0;
  bool b = false;
  EXPECT_TRUE(loadValueInt(t, "i", i));
  EXPECT_EQ(i, 12);
  EXPECT_TRUE(loadValueFlt(t, "g", f));
  EXPECT_EQ(f, 1.5e20L);
  EXPECT_TRUE(loadValueFlt(t, "f", d));
  EXPECT_DOUBLE_EQ(d, 0.3);
  EXPECT_TRUE(loadValueBool(t, "b", b));
  EXPECT_TRUE(b);
  // "0.3" is no integer and "true" is no number, so both loads fail. An absent name fails as well.
  EXPECT_FALSE(loadValueInt(t, "f", i));
  EXPECT_FALSE(loadValueFlt(t, "b", f));
  EXPECT_FALSE(loadValueBool(t, "none", b));
}

// takeValue removes the entry together with the separator after it. A last entry leaves the
// separator before it in place. The returned value is unquoted, and on a miss v is cleared while
// the text stays unchanged.
TEST(NameValue, TakeValueRemovesTheWholeEntry) {
  struct Case {
    const char* text;
    const char* es;
    const char* name;
    bool found;
    const char* value;
    const char* rest;
  } cases[] = {
      {"a=1\r\nb=2\r\nc=3", "\r\n", "B", true, "2", "a=1\r\nc=3"},
      {"a=1\r\nb=2", "\r\n", "b", true, "2", "a=1\r\n"},
      {"a=1\r\nb=2", "\r\n", "a", true, "1", "b=2"},
      {"a=\"x\r\n;y\";b=2", ";", "a", true, "x\r\n;y", "b=2"},
      {"a=1;b=\"q\"\"q\";c=3", ";", "b", true, "q\"q", "a=1;c=3"},
      {"a=1;b=2", ";", "z", false, "", "a=1;b=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string t = c.text, v = "old";
    EXPECT_EQ(takeValue(t, c.name, c.es, "=", v), c.found);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(t, c.rest);
  }
}

TEST(NameValue, OpenQuotesCloseBeforeTheNextEntry) {
  struct Case {
    const char* text;
    const char* sep;
    const char* closed;
  } cases[] = {
      {"a=\"x\r\nid=7", "\r\n", "a=\"x\"\r\nid=7"},            // the entry after it comes back
      {"a=\"x\"\"\r\nid=7", "\r\n", "a=\"x\"\"\"\r\nid=7"},  // a doubled quote closes nothing
      {"a=\"\r\nb=\"y", "\r\n", "a=\"\"\r\nb=\"y\""},           // each open value, the last at the end
      {"a=\"x\r\ny\"\r\nid=7", "\r\n", "a=\"x\r\ny\"\r\nid=7"},  // closed on a later line: kept
      {"a=\"x\r\nid=7\r\np=\"y\"", "\r\n", "a=\"x\"\r\nid=7\r\np=\"y\""},  // not by a later value's quote
      {"a=\"x\"y\r\nb=1", "\r\n", "a=\"x\"y\r\nb=1"},        // on its own line: as the readers take it
      {"a=x\"y\r\nb=\"\"", "\r\n", "a=x\"y\r\nb=\"\""},          // quotes inside or closed: kept
      {"a=\"中;b=1", ";", "a=\"中\";b=1"},
  };
  // Running CloseOpenQuotes on its own result must change nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string closed = CloseOpenQuotes(c.text, c.sep);
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(CloseOpenQuotes(closed, c.sep), closed);
  }
  std::string id;
  // After closing, the quote opened by note no longer swallows the id entry.
  EXPECT_TRUE(loadValue(CloseOpenQuotes("note=\"open\r\nid=7"), "id", id));
  EXPECT_EQ(id, "7");
}

TEST(Escape, RoundTripOfEveryByte) {
  std::string all;
  // EscapeStr must leave no byte below 33, which covers blanks and control bytes, and UnescapeStr
  // must restore all 256 bytes.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string esc = EscapeStr(all);
  for (char c : esc) EXPECT_GE(static_cast<unsigned char>(c), 33u) << "blank or control byte left";
  EXPECT_EQ(UnescapeStr(esc), all);
  // Every byte pair too, so no escape swallows its neighbour.
  for (int a = 0; a < 256; a += 3)
    for (int b = 0; b < 256; ++b) {
      const std::string s{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(UnescapeStr(EscapeStr(s)), s) << a << "," << b;
    }
}

TEST(Escape, EscapesAndOddBackslashes) {
  EXPECT_EQ(EscapeStr("a b\t\\"), "a\\u20b\\t\\\\");
  EXPECT_EQ(EscapeStr("\r\n\x1F\x0B\x7F中"), "\\r\\n\\u1F\\u0B\x7F中");
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"\\u1f\\u0B", "\x1F\x0B"},
      {"\\x", "\\x"},
      {"ab\\u4", "ab\\u4"},
      {"\\u4g", "\\u4g"},
      {"ab\\", "ab"},
      {"\\\\n", "\\n"},
      {"\\u00", std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(UnescapeStr(c.in), c.out);
  }
}
