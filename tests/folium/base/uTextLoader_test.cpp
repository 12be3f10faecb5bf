// The tag layer of definition texts, and a reader built the way every
// definition reader is: top-level dispatch, sections read whole.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "folium/base/stmfunc.h"
#include "folium/base/uTextLoader.h"
#include "rtl/StrUtils.h"
#include "rtl/Streams.h"
#include "rtl/exceptions.h"

using namespace folium;
using namespace std::string_literals;

TEST(TextLoader, LineShapes) {
  struct Case {
    const char* line;
    bool start;
    bool empty;
  } cases[] = {
      {"<a>", true, false},      {"<>", false, false},          {"</body>", false, false},
      {"<body rowCount=12>", true, false}, {"<item caption=Open/>", true, true}, {"<a/>", true, true},
      {"<x", false, false},      {"a>", false, false},          {"", false, false},
      {"</>", false, false},     {"<a/", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TTextLoader::IsStartTag(c.line), c.start);
    EXPECT_EQ(TTextLoader::IsEmptyElement(c.line), c.empty);
  }
}

TEST(TextLoader, TagsCloseTagsAndAttributeTexts) {
  struct Case {
    const char* line;
    bool isCl;
    const char* close;
    const char* attrs;
  } cases[] = {
      {"<cl>", true, "</cl>", ""},
      {"<cl r=1 c=2>", true, "</cl>", "r=1 c=2"},
      {"<cla>", false, "</cla>", ""},
      {"<c", false, "</c", ""},
      {"<CL>", false, "</CL>", ""},  // case-sensitive
      {"<item/>", false, "</item/>", ""},
      {"<item caption=Open/>", false, "</item>", "caption=Open"},
      {"<item a=\"x/\">", false, "</item>", "a=\"x/\""},
      {"<item a=1 />", false, "</item>", "a=1 "},  // one "/" only, nothing else trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TTextLoader::IsTag(c.line, "<cl>"), c.isCl);
    EXPECT_EQ(TTextLoader::GetCloseTag(c.line), c.close);
    EXPECT_EQ(TTextLoader::GetAttrText(c.line), c.attrs);
  }
}

TEST(TextLoader, AttributeValues) {
  struct Case {
    const char* attrs;
    const char* name;
    const char* value;
  } cases[] = {
      {"a=1  b=2", "b", "2"},                           // two blanks between entries
      {"rowcount=12 colCount=8", "ROWCOUNT", "12"},     // names without case
      {"name=\"x \"\"y\"\" z\" next=1", "name", "x \"y\" z"},
      {"name=\"x \"\"y\"\" z\" next=1", "next", "1"},  // the quoted blank does not end it
      {"a=1 c= d=4", "c", "dflt"},                      // empty value: the default
      {"flag b=2", "b", "dflt"},                        // a bare word swallows the next entry
      {"ab=1", "b", "dflt"},                            // names match in full
      {"caption=打开 hint=\"新 文件\"", "hint", "新 文件"},
      {"", "a", "dflt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.attrs) + " / " + c.name);
    EXPECT_EQ(TTextLoader::GetAttr(c.attrs, c.name, "dflt"), c.value);
  }
}

namespace {

// A reader in the engine's pattern: known sections are parsed, unknown
// ones kept verbatim with their start line.
struct SampleReader : TTextLoader {
  std::map<std::string, std::string> head;
  std::vector<std::string> rows;
  std::vector<std::string> kept;

  void Load(rtl::TStream& s) {
    while (s.Position() < s.Size()) {
      const std::string line = rtl::Trim(StreamReadLine(s));
      if (!line.empty() && IsStartTag(line)) Dispatch(s, line);
    }
  }

  void Dispatch(rtl::TStream& s, const std::string& line) {
    const std::string attrs = GetAttrText(line);
    if (IsTag(line, "<head>")) {
      for (const char* name : {"title", "rowCount"}) head[name] = GetAttr(attrs, name, "?");
      StreamReadUntil(s, GetCloseTag(line), false);
    } else if (IsTag(line, "<rows>")) {
      const std::string close = GetCloseTag(line);
      for (std::string row = StreamReadLine(s); row != close; row = StreamReadLine(s)) rows.push_back(row);
    } else if (!IsEmptyElement(line)) {
      kept.push_back(line + "\r\n" + StreamReadUntil(s, GetCloseTag(line), false));
    }
  }
};

rtl::TMemoryStream StreamOf(std::string_view bytes) {
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  return s;
}

}  // namespace

TEST(TextLoader, SectionsReadOneByOneUnknownKept) {
  const std::string text =
      "<head title=\"Q1 \"\"tax\"\"\" rowCount=3>\r\n"
      "</head>\r\n"
      "\r\n"
      "stray text\r\n"
      "  <rows>\r\n"
      "r\r1\n"                  // a CR inside a line is dropped
      "r2\0ignored\n"           // NUL ends the line; the rest is the next line
      " </rows>\r\n"            // not the close tag: blanks count
      "</rows>\r\n"
      "<future a=1>\r\n"
      "  keep <b>this</b>\r\n"
      "</future>\r\n"
      "<leaf x=1/>\r\n"s;
  auto s = StreamOf(text);
  SampleReader r;
  r.Load(s);
  EXPECT_EQ(r.head["title"], "Q1 \"tax\"");
  EXPECT_EQ(r.head["rowCount"], "3");
  EXPECT_EQ(r.rows, (std::vector<std::string>{"r1", "r2", "ignored", " </rows>"}));
  EXPECT_EQ(r.kept, (std::vector<std::string>{"<future a=1>\r\n  keep <b>this</b>"}));
}

TEST(TextLoader, MissingCloseTagEndsWithEof) {
  auto s = StreamOf("<head a=1>\r\nline\r\n</head >\r\n");
  SampleReader r;
  try {
    r.Load(s);
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Eof");
  }
}
