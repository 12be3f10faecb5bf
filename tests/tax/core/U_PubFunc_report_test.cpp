// Engine and report helpers of U_PubFunc: report keys, facade error texts,
// "%self." expansion, registration-form normalisation.
#include "tax/core/U_PubFunc.h"

#include "folium/facade/uReportComponents.h"
#include "platform/fs/path.h"
#include "platform/xml/XmlDocument.h"
#include "rtl/exceptions.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

namespace fs = std::filesystem;

namespace {

// --- report keys and facade errors ------------------------------------------

TEST(ReportHelpers, ReportKeyTakesEveryFieldAsGiven) {
  // The key starts with other values in every field, so each assignment is visible. The argument 3
  // must end in MultiIndex and 2 in Group.
  folium::TFoliumInfo key{"OLD", "OLD", 9, 9};
  tax::MakeReportKey(key, "ZZSZBY_YGZ", "201305--", 3, 2);  // multi-index before group
  EXPECT_EQ(key.Name, "ZZSZBY_YGZ");
  EXPECT_EQ(key.Bbq, "201305--");
  EXPECT_EQ(key.Group, 2);
  EXPECT_EQ(key.MultiIndex, 3);
}

// The facade's status is set by a failing call and cleared by reading it.
TEST(ReportHelpers, ComponentErrorTextReadsAndClearsTheStatus) {
  // The first read discards any status left by earlier tests, so the text below sees only 1009.
  folium::GetFoliumLastError();
  folium::SetFoliumLastError(1009);
  EXPECT_EQ(tax::ComponentErrorText("创建报表"), "调用控件的创建报表接口时出错，错误序号：1009！");
  EXPECT_EQ(folium::GetFoliumLastError(), 0);
  // After a read the status is 0, and the text still states the number rather than leaving it out.
  EXPECT_EQ(tax::ComponentErrorText("加载任务"), "调用控件的加载任务接口时出错，错误序号：0！");

  // the operation name is a value, not a format
  folium::SetFoliumLastError(1004);
  EXPECT_EQ(tax::ComponentErrorText("获取报表%s属性"), "调用控件的获取报表%s属性接口时出错，错误序号：1004！");
}

// --- "%self." expansion ------------------------------------------------------

class FakeInstance : public tax::IReportInstance {
 public:
  // cells gives the value for each cell name. asked records every lookup in call order, so the
  // test can check the row argument passed.
  std::map<std::string, std::string> cells;
  std::vector<std::pair<std::string, int32_t>> asked;
  void GetCellValue(const std::string& cell, int32_t row, std::string& value) override {
    asked.emplace_back(cell, row);
    // The BAD case shows that ExpandSelfCells then returns the original text and drops the D23
    // substitution it had already made.
    if (cell == "BAD") throw rtl::Exception("没有找到单元格");
    auto it = cells.find(cell);
    // An unknown cell reads as an empty string, as the X1 case expects.
    value = it == cells.end() ? std::string() : it->second;
  }
};

TEST(ReportHelpers, ExpandSelfCells) {
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"", ""},
      {"本期销售额不能为负", "本期销售额不能为负"},
      {"销售额%self.D23%元", "销售额1200.5元"},
      {"%self.D23%%self.E7%", "1200.5小规模"},                     // adjacent macros
      {"%self.D23%与%self.D23%", "1200.5与1200.5"},                // repeated
      {"空值[%self.X1%]", "空值[]"},                                // unknown cell reads empty
      {"%self.D23%；%self.E7", "1200.5；%self.E7"},                 // unterminated: the rest stays
      {"%self.E7", "%self.E7"},
      {"%SELF.D23%", "%SELF.D23%"},                                 // the macro is case-sensitive
      {"%self.LOOP%", "%self.LOOP%"},                               // a value is not expanded again
      {"前%self.D23%后%self.BAD%", "前%self.D23%后%self.BAD%"},      // an error leaves the text unchanged
      {"100%", "100%"},
  };
  // A fresh instance per case keeps asked limited to that case's lookups.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeInstance instance;
    instance.cells = {{"D23", "1200.5"}, {"E7", "小规模"}, {"LOOP", "%self.LOOP%"}};
    EXPECT_EQ(tax::ExpandSelfCells(&instance, c.text), c.expanded);
    // Every lookup must pass row -1. For texts without a complete macro, nothing is asked and the
    // loop checks nothing.
    for (const auto& [cell, row] : instance.asked) EXPECT_EQ(row, -1) << cell;
  }
  // A null instance leaves the text as given.
  EXPECT_EQ(tax::ExpandSelfCells(nullptr, "%self.D23%"), "%self.D23%");
}

// --- registration-form normalisation -----------------------------------------

const fs::path kFixtures = fs::path(LEVYRA_TEST_DATA) / "tax" / "core";

using levyra_test::ReadBytes;

// Names of the children of "pyrjbxx" (comments as "#"), or "-" when the path is missing.
std::string InfoChildren(const platform::XmlDocument& doc) {
  // Accepts both layouts: when the root element is named root, the search starts one level deeper.
  // In either layout, pyrjbxx is looked for among the children of the first child.
  platform::XmlNode top = doc.DocumentElement();
  if (top.NameIs("root")) top = top.FirstChild();
  platform::XmlNode info = top.FirstChild().FirstChildElement("pyrjbxx");
  if (!info) return "-";
  std::string names;
  // Non-element children such as comments are written as #, so the expected strings also pin where
  // comments sit among the codes.
  for (platform::XmlNode c = info.FirstChild(); c; c = c.NextSibling()) {
    if (!names.empty()) names += ",";
    names += c.IsElement() ? c.Name() : "#";
    // An added hyDm element must have no child nodes at all, not even text.
    if (c.IsElement() && c.NameIs("hyDm")) {
      EXPECT_FALSE(c.HasChildNodes());
    }
  }
  return names;
}

// dir_ is initialised from tmp_ because members are initialised in declaration order.
class RegXml : public ::testing::Test {
 protected:
  levyra_test::TempDir tmp_;
  const std::filesystem::path dir_ = tmp_.path();
};

// written is true both when codes were added and when the source already had enough. It is false
// for other ids, broken or missing sources, and layouts the file form does not search.
// reg_first_code and reg_no_codes give false here, although the document form below handles them.
TEST_F(RegXml, FileFormWritesANormalisedCopy) {
  struct Case {
    const char* fixture;
    const char* reportId;
    bool written;
    const char* children;  // of the copy
  } cases[] = {
      {"reg_two_codes.xml", "DWSWDJBY", true, "nsrsbh,nsrmc,hydm,hyDM,hyDm,hyDm,zcdz"},
      {"reg_two_codes.xml", "GRSWDJBY", true, "nsrsbh,nsrmc,hydm,hyDM,hyDm,hyDm,zcdz"},
      {"reg_two_codes.xml", "LSSWDJBY", true, "nsrsbh,nsrmc,hydm,hyDM,hyDm,hyDm,zcdz"},
      {"reg_two_codes.xml", "ZZSYSY", false, nullptr},     // not a registration form
      {"reg_two_codes.xml", "dwswdjby", false, nullptr},   // ids are exact
      {"reg_four_codes.xml", "DWSWDJBY", true, "nsrmc,hydm,#,hydm,hydm,HYDM"},  // enough: copied as is
      {"reg_first_code.xml", "DWSWDJBY", false, nullptr},  // the last code is the first child
      {"reg_no_codes.xml", "DWSWDJBY", false, nullptr},
      {"reg_in_root.xml", "DWSWDJBY", false, nullptr},     // no "pyrjbxx" where the file form looks
      {"reg_broken.xml", "DWSWDJBY", false, nullptr},
      {"missing.xml", "DWSWDJBY", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.reportId);
    const fs::path source = kFixtures / c.fixture;
    const fs::path target = dir_ / "copy.xml";
    // Removing the copy first makes the exists check reflect only this case's call.
    fs::remove(target);
    const std::string before = ReadBytes(source);
    EXPECT_EQ(tax::NormalizeRegXmlFile(c.reportId, platform::FromNativePath(source), platform::FromNativePath(target)),
              c.written);
    EXPECT_EQ(ReadBytes(source), before);  // the source is never touched
    ASSERT_EQ(fs::exists(target), c.written);
    if (!c.written) continue;
    const std::string bytes = ReadBytes(target);
    // The copy must keep the GBK declaration of the source, so the bytes are compared without
    // decoding.
    EXPECT_NE(bytes.find("encoding=\"GBK\""), std::string::npos);
    EXPECT_NE(bytes.find("某某科技有限公司"), std::string::npos);  // GBK bytes, as in the source
    platform::XmlDocument copy;
    copy.LoadFromText(bytes);
    EXPECT_EQ(InfoChildren(copy), c.children);
  }
}

// The document form edits the loaded document in place. Codes are counted regardless of case, and
// empty hyDm elements are added until there are four. For example, reg_two_codes has hydm and
// hyDM, so two are added after hyDM; reg_no_codes gets four at the start. With four present it
// returns false and leaves the document as it was.
TEST(RegXmlDoc, DocumentFormAddsMissingCodes) {
  struct Case {
    const char* fixture;
    const char* reportId;
    bool worked;
    const char* children;  // afterwards
  } cases[] = {
      {"reg_two_codes.xml", "DWSWDJBY", true, "nsrsbh,nsrmc,hydm,hyDM,hyDm,hyDm,zcdz"},
      {"reg_two_codes.xml", "GRSWDJBY", true, "nsrsbh,nsrmc,hydm,hyDM,hyDm,hyDm,zcdz"},
      {"reg_two_codes.xml", "LSSWDJBY", true, "nsrsbh,nsrmc,hydm,hyDM,hyDm,hyDm,zcdz"},
      {"reg_two_codes.xml", "HGWSPZY", false, "nsrsbh,nsrmc,hydm,hyDM,zcdz"},
      {"reg_first_code.xml", "GRSWDJBY", true, "hydm,hyDm,hyDm,hyDm,nsrmc,zcdz"},
      {"reg_four_codes.xml", "GRSWDJBY", false, "nsrmc,hydm,#,hydm,hydm,HYDM"},
      {"reg_no_codes.xml", "LSSWDJBY", true, "hyDm,hyDm,hyDm,hyDm,nsrmc,zcdz"},
      {"reg_in_root.xml", "DWSWDJBY", true, "nsrmc,hydm,hyDm,hyDm,hyDm,zcdz"},  // steps into "root"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.reportId);
    platform::XmlDocument doc;
    doc.LoadFromFile(platform::FromNativePath(kFixtures / c.fixture));
    EXPECT_EQ(tax::NormalizeRegXmlDoc(c.reportId, doc), c.worked);
    EXPECT_EQ(InfoChildren(doc), c.children);
  }

  // A document without pyrjbxx, and one never loaded, both give false.
  platform::XmlDocument other;
  other.LoadFromText("<?xml version=\"1.0\" encoding=\"GBK\"?><taxML><dwswdjb/></taxML>");
  EXPECT_FALSE(tax::NormalizeRegXmlDoc("DWSWDJBY", other));
  platform::XmlDocument empty;
  EXPECT_FALSE(tax::NormalizeRegXmlDoc("DWSWDJBY", empty));
}

}  // namespace
