/*
 * Exercises platform::XmlDocument and its node and attribute handles: text is loaded from bytes,
 * read and edited through the handles, and saved back. The literals here are GBK bytes, and the
 * UTF-8 inputs are made from them with GbkToUtf8. The checks cover several things: a save keeps
 * the declared encoding, and for GBK the exact bytes; bytes GBK cannot decode survive; attribute
 * order and whole-name matching hold; reads agree node by node with pugixml parsing the same text;
 * and tree edits, failed loads and file round trips behave as stated. Each test builds its own
 * documents.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <functional>
#include <iterator>

#include "platform/codec/codec.h"
#include "platform/xml/XmlDocument.h"
#include "rtl/exceptions.h"
#include "support/TempDir.h"

namespace {

using platform::XmlDocument;
using platform::XmlNode;

// GBK bytes of a document that declares GBK.
const std::string kGbkDoc =
    "<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
    "<!-- 注释 -->\n"
    "<根 z=\"1\" a=\"甲\" m=\"2\">\n"
    "\t<项>值</项>\n"
    "</根>\n";

// Accessors answer in GBK whatever the input encoding, so the root name always equals the GBK
// literal. A save keeps GBK only for a GBK or GB2312 declaration. With no declaration the save is
// expected in UTF-8 even though the input bytes were GBK.
TEST(XmlDocument, LoadsAndSavesByTheDeclaredEncoding) {
  struct {
    const char* name;
    std::string bytes;
    bool savedAsGbk;
  } cases[] = {
      {"GBK", kGbkDoc, true},
      {"GB2312", "<?xml version=\"1.0\" encoding=\"gb2312\"?><根>值</根>", true},
      {"UTF-8", platform::GbkToUtf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><根>值</根>"), false},
      {"BOM", "\xEF\xBB\xBF" + platform::GbkToUtf8("<?xml version=\"1.0\"?><根>值</根>"), false},
      {"none, GBK bytes", "<根>值</根>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XmlDocument doc;
    doc.LoadFromText(c.bytes);
    XmlNode root = doc.DocumentElement();
    EXPECT_EQ(root.Name(), "根");
    EXPECT_TRUE(root.NameIs("根"));
    const std::string saved = doc.SaveToText();
    // Only the encoding of the saved text is checked here, by searching for the value; the exact
    // bytes are checked for kGbkDoc below.
    EXPECT_NE(saved.find(c.savedAsGbk ? std::string("值") : platform::GbkToUtf8("值")), std::string::npos);
  }

  // A GBK document comes back byte for byte (declaration, comment and all).
  XmlDocument doc;
  doc.LoadFromText(kGbkDoc);
  // The comment, the tab indentation and the attribute order z, a, m must all come back unchanged.
  EXPECT_EQ(doc.SaveToText(), kGbkDoc);
  EXPECT_EQ(doc.Encoding(), "GBK");
}

// Bytes that start no GBK character (0xFF, a lead byte before a quote or an
// ASCII byte) and the one-byte euro sign 0x80 live through a load, the
// accessors and a save unchanged.
TEST(XmlDocument, BytesGbkCannotDecodeComeBackAsTheyWere) {
  // The bytes cover 0xFF with no lead role, 0x81 directly before a quote, a lone 0x80, and 0xB1
  // followed by the ASCII digit 0.
  const std::string doc0 =
      "<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
      "<根 a=\"\xFF\x81\">\x80\xB1\x30值</根>\n";
  XmlDocument doc;
  doc.LoadFromText(doc0);
  XmlNode root = doc.DocumentElement();
  // The accessors hand back the raw bytes rather than replacement characters.
  EXPECT_EQ(root.Attribute("a"), "\xFF\x81");
  EXPECT_EQ(root.Text(), "\x80\xB1\x30值");
  EXPECT_EQ(doc.SaveToText(), doc0);

  // Undecodable bytes written through the setters must also survive a save and a reload.
  root.SetText("\xFE\x80\xB1");
  root.SetAttribute("b", "\x81\x7F");
  XmlDocument again;
  again.LoadFromText(doc.SaveToText());
  EXPECT_EQ(again.DocumentElement().Text(), "\xFE\x80\xB1");
  EXPECT_EQ(again.DocumentElement().Attribute("b"), "\x81\x7F");
}

TEST(XmlDocument, SavesInTurnEachCompleteAndAlone) {
  // Saves share a working buffer: a large text, then a smaller one, then
  // other encodings, must each come out whole with nothing of the one before.
  std::string rows;
  // The 2000 rows make this text far larger than kGbkDoc, so the smaller save that follows would
  // show any tail left from it.
  for (int i = 0; i < 2000; ++i) rows += "\t<项 n=\"" + std::to_string(i) + "\">值" + std::to_string(i) + "</项>\n";
  const std::string large = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<根>\n" + rows + "</根>\n";
  const std::string utf8 = platform::GbkToUtf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<根>值</根>\n");
  XmlDocument big, small, other;
  big.LoadFromText(large);
  small.LoadFromText(kGbkDoc);
  other.LoadFromText(utf8);
  // The second round runs after the buffer has held all three texts, so leftovers from any earlier
  // save appear as a mismatch.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(big.SaveToText(), large);
    EXPECT_EQ(small.SaveToText(), kGbkDoc);
    EXPECT_EQ(other.SaveToText(), utf8);
  }
}

TEST(XmlDocument, AttributesKeepTheirOrder) {
  XmlDocument doc;
  doc.LoadFromText(kGbkDoc);
  XmlNode root = doc.DocumentElement();
  // Changing an existing attribute keeps its place, and a new one goes last. Removing z twice
  // gives true and then false, leaving a, m, then the new one.
  root.SetAttribute("a", "乙");
  root.SetAttribute("新", "3");
  EXPECT_TRUE(root.RemoveAttribute("z"));
  EXPECT_FALSE(root.RemoveAttribute("z"));
  std::string names;
  for (auto a = root.FirstAttribute(); a; a = a.Next()) names += a.Name() + "=" + a.Value() + ";";
  EXPECT_EQ(names, "a=乙;m=2;新=3;");
}

TEST(XmlDocument, AttributeNamesMatchWholeAndGoByHandle) {
  XmlDocument doc;
  doc.LoadFromText("<e RQ=\"1\" RQWS=\"8\" RQWSX=\"2\" 名=\"甲\"/>");
  XmlNode e = doc.DocumentElement();
  // A name is neither a prefix nor an extension of another.
  EXPECT_EQ(e.Attribute("RQWS"), "8");
  EXPECT_EQ(e.Attribute("RQ"), "1");
  EXPECT_FALSE(e.HasAttribute("R"));
  EXPECT_FALSE(e.HasAttribute("RQWSXY"));
  EXPECT_EQ(e.Attribute("名"), "甲");
  std::string matched;
  for (auto a = e.FirstAttribute(); a; a = a.Next())
    matched += std::string(a.NameIs("RQWS") ? "1" : "0") + (a.NameIs("名") ? "1" : "0") + ";";
  // The attributes are RQ, RQWS, RQWSX and the GBK name. Only the second matches RQWS exactly, and
  // only the fourth matches the GBK name.
  EXPECT_EQ(matched, "00;10;00;01;");

  // Removing by handle takes exactly that attribute.
  EXPECT_TRUE(e.RemoveAttribute(e.FindAttribute("RQWS")));
  // A default XmlAttribute is a null handle; removing it reports false and changes nothing.
  EXPECT_FALSE(e.RemoveAttribute(platform::XmlAttribute()));
  std::string names;
  for (auto a = e.FirstAttribute(); a; a = a.Next()) names += a.Name() + ";";
  EXPECT_EQ(names, "RQ;RQWSX;名;");

  // Element names against each other: GBK names too, and only elements.
  doc.LoadFromText("<r><项>1</项><项/><项目/><a/>项</r>");
  XmlNode first = doc.DocumentElement().FirstChild();
  std::string same;
  for (XmlNode c = first; c; c = c.NextSibling()) same += first.SameNameAs(c) ? "1" : "0";
  // The children are 项, an empty 项, 项目, a, and a text 项. Only the first two share a name; the text
  // node equals the name by value but is not an element.
  EXPECT_EQ(same, "11000");
  EXPECT_FALSE(first.FirstChild().SameNameAs(first.FirstChild()));  // text nodes have no name
}

TEST(XmlDocument, InPlaceTextsAndLookupsByAnotherAttribute) {
  XmlDocument doc, other;
  doc.LoadFromText("<e RQ=\"B1\" \xC3\xFB=\"\xBC\xD7\" RQWS=\"\">\xD6\xB5<f/>A1</e>");
  other.LoadFromText("<o RQWS=\"x\" \xC3\xFB=\"y\" R=\"z\" RQ=\"w\"/>");
  XmlNode e = doc.DocumentElement();
  // Views in place only for ASCII; anything else is left to the converting accessors.
  std::string seen;
  for (auto a = e.FirstAttribute(); a; a = a.Next())
    seen += std::string(a.AsciiName()) + "=" + std::string(a.AsciiValue()) + ";";
  // The GBK-named attribute yields an empty name and an empty value, and RQWS has an empty value,
  // which gives "RQ=B1;=;RQWS=;".
  EXPECT_EQ(seen, "RQ=B1;=;RQWS=;");
  // The first child is the GBK text, which has no ASCII view; the last is the ASCII text A1.
  EXPECT_EQ(e.FirstChild().AsciiValue(), "");
  EXPECT_EQ(e.LastChild().AsciiValue(), "A1");
  EXPECT_EQ(platform::XmlAttribute().AsciiName(), "");
  EXPECT_EQ(XmlNode().AsciiValue(), "");

  // Found by the name of an attribute of another document, GBK names too; a
  // name is neither a prefix nor an extension of another.
  std::string found;
  for (auto a = other.DocumentElement().FirstAttribute(); a; a = a.Next()) {
    auto mine = e.FindAttributeNamedAs(a);
    found += mine ? mine.Value() + ";" : "-;";
  }
  // The other document's attributes are RQWS, the GBK name, R and RQ. RQWS is found with its empty
  // value and the GBK name gives its GBK value. R matches nothing, since it is only a prefix of
  // RQ, and RQ gives B1.
  EXPECT_EQ(found, ";\xBC\xD7;-;B1;");
  EXPECT_FALSE(e.FindAttributeNamedAs(platform::XmlAttribute()));
}

// Texts are set from views that need not end where the string ends, and end
// at a NUL as a C string would.
TEST(XmlDocument, ValuesAreSetFromViews) {
  // The buffer holds a NUL after "more". substr(6) therefore stores only up to the NUL, and
  // substr(10) stores just "re".
  const std::string buffer = std::string("B1tail\xD6\xB5more") + '\0' + "after";
  struct Case {
    std::string_view value;
    const char* stored;
  } cases[] = {
      {std::string_view(buffer).substr(0, 2), "B1"},
      {std::string_view(buffer).substr(6, 4), "\xD6\xB5mo"},
      {std::string_view(buffer).substr(6), "\xD6\xB5more"},
      {std::string_view(buffer).substr(10), "re"},
      {std::string_view(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    XmlDocument doc;
    doc.LoadFromText("<?xml version=\"1.0\" encoding=\"GBK\"?><e a=\"old\"><t>old</t><!--old--></e>");
    XmlNode e = doc.DocumentElement();
    // The same view is written four ways: an attribute value, an element's text, a comment's
    // value, and a new attribute.
    e.FirstAttribute().SetValue(c.value);
    e.FirstChild().SetText(c.value);
    e.LastChild().SetValue(c.value);
    e.SetAttribute("b", c.value);
    EXPECT_EQ(e.Attribute("a"), c.stored);
    EXPECT_EQ(e.FirstChild().Text(), c.stored);
    EXPECT_EQ(e.LastChild().Value(), c.stored);
    EXPECT_EQ(e.Attribute("b"), c.stored);
    XmlDocument again;
    // The stored text must also survive serialization and a fresh parse.
    again.LoadFromText(doc.SaveToText());
    EXPECT_EQ(again.DocumentElement().FirstChild().Text(), c.stored);
  }
}

TEST(XmlDocument, DescendantsAreVisitedInDocumentOrderUntilStopped) {
  XmlDocument doc;
  doc.LoadFromText("<r><a><b/>t</a><!--c--><d><e/></d></r><!--after-->");
  std::string seen;
  auto record = [&](const XmlNode& n, int depth) {
    seen += (n.IsElement() ? n.Name() : n.Value()) + std::to_string(depth) + ";";
    return true;
  };
  EXPECT_TRUE(doc.DocumentElement().ForEachDescendant(record));
  // Depth counts from 1 at the node's children. The comment and the text are visited too, but the
  // comment after the root is not.
  EXPECT_EQ(seen, "a1;b2;t2;c1;d1;e2;");  // nothing outside the node itself

  seen.clear();
  // Returning false at b stops the walk immediately, so nothing after b is seen, and
  // ForEachDescendant reports false.
  EXPECT_FALSE(doc.DocumentElement().ForEachDescendant([&](const XmlNode& n, int depth) {
    record(n, depth);
    return !n.NameIs("b");
  }));
  EXPECT_EQ(seen, "a1;b2;");
  // A node without descendants, and a null node, make no calls and report true.
  EXPECT_TRUE(doc.DocumentElement().FirstChild().FirstChild().ForEachDescendant(record));  // <b/> has none
  EXPECT_TRUE(XmlNode().ForEachDescendant(record));
}

// The nodes are read in place: every read must answer what the parser's
// own calls answer for the same text, for every kind of node.
TEST(XmlDocument, ReadsInPlaceWhatTheParserHolds) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--lead-->\n"
      "<r a=\"1\" e=\"\" z=\"\xE7\x94\xB2\"><x/>t<![CDATA[c<d]]><y b=\"2\"><!----><w>v</w></y>"
      "<\xE6\xA0\xB9 c=\"3\">\xE5\x80\xBC</\xE6\xA0\xB9><x></x></r>\n<!--tail-->";
  XmlDocument ours;
  ours.LoadFromText(text);
  pugi::xml_document theirs;
  // pugixml's default flags drop the declaration and comments, so both are enabled to give the two
  // trees the same nodes.
  ASSERT_TRUE(theirs.load_string(text.c_str(), pugi::parse_default | pugi::parse_declaration | pugi::parse_comments));

  auto kind = [](pugi::xml_node n) {
    using platform::XmlNodeType;
    switch (n.type()) {
      case pugi::node_element: return XmlNodeType::Element;
      // Both pcdata and CDATA map to Text; IsCData tells them apart.
      case pugi::node_pcdata: case pugi::node_cdata: return XmlNodeType::Text;
      case pugi::node_comment: return XmlNodeType::Comment;
      case pugi::node_declaration: return XmlNodeType::Declaration;
      case pugi::node_null: return XmlNodeType::Null;
      default: return XmlNodeType::Other;
    }
  };
  // pugixml hands back the UTF-8 of the text while XmlDocument answers in GBK, so pugixml's
  // strings are converted before comparing.
  auto gbk = [](const char* utf8) { return platform::Utf8ToGbk(utf8); };
  int visited = 0;
  // std::function lets the lambda call itself for each child. Both trees are walked in step, so an
  // extra node or attribute on either side fails the assert inside the loop or the EXPECT_FALSE
  // after it.
  std::function<void(const XmlNode&, pugi::xml_node)> same = [&](const XmlNode& a, pugi::xml_node b) {
    SCOPED_TRACE(std::string(b.name()) + "|" + b.value());
    ++visited;
    ASSERT_EQ(a.Type(), kind(b));
    EXPECT_EQ(a.IsCData(), b.type() == pugi::node_cdata);
    EXPECT_EQ(a.Name(), b.type() == pugi::node_element ? gbk(b.name()) : "");
    EXPECT_EQ(a.Value(), gbk(b.value()));
    EXPECT_EQ(a.IsTextElement(), b.type() == pugi::node_element && b.first_child() &&
                                     (b.first_child().type() == pugi::node_pcdata ||
                                      b.first_child().type() == pugi::node_cdata) &&
                                     !b.first_child().next_sibling());
    EXPECT_EQ(bool(a.Parent()), bool(b.parent()));
    platform::XmlAttribute x = a.FirstAttribute();
    for (pugi::xml_attribute y = b.first_attribute(); y; y = y.next_attribute(), x = x.Next()) {
      ASSERT_TRUE(x);
      EXPECT_EQ(x.Name(), gbk(y.name()));
      EXPECT_EQ(x.Value(), gbk(y.value()));
      // Looking up a node's own attribute by that attribute's name gives back the same handle.
      EXPECT_EQ(a.FindAttributeNamedAs(x), x);
    }
    EXPECT_FALSE(x);
    EXPECT_EQ(a.ChildCount(), static_cast<size_t>(std::distance(b.begin(), b.end())));
    XmlNode c = a.FirstChild();
    for (pugi::xml_node d = b.first_child(); d; d = d.next_sibling(), c = c.NextSibling()) {
      ASSERT_TRUE(c);
      EXPECT_EQ(c.Parent(), a);
      same(c, d);
    }
    EXPECT_FALSE(c);
  };
  same(ours.Root(), theirs);
  // The 15 nodes are the document, the declaration, the lead comment, r, x, t, the CDATA, y, the
  // empty comment, w, v, the GBK element and its text, the second x, and the tail comment.
  EXPECT_EQ(visited, 15);
  EXPECT_EQ(ours.Root().FirstChild().Type(), platform::XmlNodeType::Declaration);
}

TEST(XmlDocument, DeepCopyPositionalInsertMoveAndRemove) {
  XmlDocument doc;
  doc.LoadFromText("<r><a k='1'><b>x</b></a><c/></r>");
  XmlNode r = doc.DocumentElement();
  XmlNode a = r.FirstChild(), c = r.LastChild();

  // The first argument is copied to the place named by the second. The children go from [a, c] to
  // [a, a', c], then [c', a, a', c], and the move gives [c, c', a, a'].
  XmlNode copy = r.InsertCopyAfter(a, a);
  copy.FirstChild().SetText("y");
  EXPECT_EQ(a.FirstChild().Text(), "x");  // a deep copy, not a shared subtree
  XmlNode before = r.InsertCopyBefore(c, a);
  EXPECT_EQ(r.FirstChild(), before);
  r.InsertMoveBefore(c, before);
  EXPECT_EQ(r.ChildCount(), 4u);
  EXPECT_EQ(r.Child(0), c);
  EXPECT_EQ(r.Child(2).Attribute("k"), "1");
  // Removing a gives [c, c', a'], so Child(2) is the copy whose text was changed to y. AppendMove
  // then gives [c', a', c], and the last move restores [c, c', a'].
  EXPECT_TRUE(r.RemoveChild(a));
  EXPECT_EQ(r.Child(2).FirstChild().Text(), "y");
  r.AppendMove(c);
  EXPECT_EQ(r.LastChild(), c);
  EXPECT_EQ(r.ChildCount(), 3u);
  r.InsertMoveBefore(c, r.FirstChild());

  // Text elements and their text.
  XmlNode b = r.Child(2).FirstChild();
  EXPECT_TRUE(b.IsTextElement());
  EXPECT_FALSE(r.IsTextElement());
  // A freshly appended element has no children and becomes a text element only once SetText gives
  // it one.
  XmlNode empty = r.AppendElement("e");
  empty.SetText("值");
  EXPECT_TRUE(empty.IsTextElement());
  EXPECT_EQ(empty.Text(), "值");
}

TEST(XmlDocument, BadInputGivesAClearError) {
  XmlDocument doc;
  doc.LoadFromText("<r>ok</r>");
  // An unclosed element, empty text and an unknown encoding name each throw rtl::Exception.
  for (const char* text : {"<r><a></r>", "", "<?xml version=\"1.0\" encoding=\"EBCDIC\"?><r/>"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(doc.LoadFromText(text), rtl::Exception);
  }
  EXPECT_EQ(doc.DocumentElement().Text(), "ok");  // a failed load keeps the old document
  try {
    doc.LoadFromFile("/nonexistent/文件.xml");
    FAIL();
  } catch (const rtl::Exception& e) {
    // The message for a missing file carries the path as given, in GBK.
    EXPECT_EQ(e.Message(), "XML文件不存在：/nonexistent/文件.xml");
  }
}

TEST(XmlDocument, FilesWithGbkNamesAndSetEncoding) {
  XmlDocument doc;
  doc.LoadFromText("<r>值</r>");
  // The text had no declaration, so this makes the save write a GBK one; the GBK file name is
  // built from the temporary folder's path converted to GBK.
  doc.SetEncoding("GBK");
  const levyra_test::TempDir tmp;
  const std::string name = platform::Utf8ToGbk(tmp.path().string()) + "/申报.xml";
  doc.SaveToFile(name);
  XmlDocument back;
  back.LoadFromFile(name);
  EXPECT_EQ(back.Encoding(), "GBK");
  EXPECT_EQ(back.DocumentElement().Text(), "值");
  // Comparing rfind(…, 0) against 0 checks that the saved text begins with the GBK declaration.
  EXPECT_EQ(back.SaveToText().rfind("<?xml version=\"1.0\" encoding=\"GBK\"?>", 0), 0u);
}

}  // namespace
