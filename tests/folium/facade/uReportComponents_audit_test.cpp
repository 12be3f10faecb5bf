// The facade's audit records: sides without a value, cell lists, captions of
// empty cells, the row count of a planar report with the failed rules' names,
// and the filing by kind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folium/base/uFoliumGlobalData.h"
#include "folium/facade/uReportComponents.h"
#include "folium/model/uRpTask.h"
#include "platform/fs/path.h"
#include "rtl/exceptions.h"
#include "support/TempDir.h"

namespace folium {
namespace {

namespace fs = std::filesystem;

TAuditItem Rule(const char* zz, int32_t kind, const char* note) {
  TAuditItem item;
  item.zz = zz;
  item.kind = kind;
  item.note = note;
  return item;
}

TEST(AuditCellRefListTest, QualifiesEachCellOnce) {
  struct {
    std::vector<std::string> Cells;
    const char* Text;
  } cases[] = {
      {{}, ""},
      {{"C5"}, "R->C5,"},
      {{"C6", "C7", "C5"}, "R->C6,R->C7,R->C5,"},
      {{"C6", "QT->A1", "C7"}, "R->C6,,R->C7,"},  // a qualified name leaves only its comma
  };
  for (const auto& c : cases) EXPECT_EQ(AuditCellRefList("R", c.Cells), c.Text);
}

TEST(OutputAuditInfoTest, RecordsRulesAndFilesThemByKind) {
  TOutputAuditInfo out(nullptr);
  TAuditItem sum = Rule("C6+C7<=C5", 1, "合计不应大于销售额");
  TAuditItem years = Rule("(D5>=C5)&(D8>=C8)", 0, "累计不应小于本期");
  years.BatchItems.push_back({"D5>=C5", "", "", "", "", ""});
  years.BatchItems.push_back({"D8>=C8", "", "", "", "", ""});

  out.OutputAuditItem(sum, -1, "ZZSXGM", "200", "10", "190", {"C6", "C7", "C5"});
  // The sign for no value leaves a side empty; a sub-rule gives its own formula.
  out.OutputAuditItem(years, 1, "ZZSXGM", "\x03", "5", "\x03", {"D8", "C8"});
  out.OutputAuditItem(Rule("A1>0", 2, "其他"), -1, "R", "\x03\x03", "", "", {});

  ASSERT_EQ(out.GetAuditInfoCount(), 3);
  const TFoliumAuditInfo first = out.GetAuditInfo(0);
  EXPECT_EQ(first, (TFoliumAuditInfo{0, "合计不应大于销售额", "200", "10", "190", "C6+C7<=C5",
                                     "ZZSXGM->C6,ZZSXGM->C7,ZZSXGM->C5,", "合理性审核", "0"}));
  const TFoliumAuditInfo second = out.GetAuditInfo(1);
  EXPECT_EQ(second, (TFoliumAuditInfo{1, "累计不应小于本期", "", "5", "", "D8>=C8", "ZZSXGM->D8,ZZSXGM->C8,",
                                      "逻辑性审核", "0"}));
  const TFoliumAuditInfo third = out.GetAuditInfo(2);
  EXPECT_EQ(third.LeftValue, "\x03\x03") << "only the single sign means no value";
  EXPECT_EQ(third.Kind, "逻辑性审核") << "every kind but 1 counts as logic";

  EXPECT_EQ(out.GetExtraInfoCount1(), 2);
  EXPECT_EQ(out.GetExtraInfoCount2(), 1);
  EXPECT_EQ(out.ReasonInfos().at(0).Formula, "C6+C7<=C5");

  // The two lists by kind and the list of all are cleared apart.
  out.ClearAuditInfos();
  EXPECT_EQ(out.GetAuditInfoCount(), 0);
  EXPECT_EQ(out.GetExtraInfoCount1(), 2);
  out.ClearExtraInfos();
  EXPECT_EQ(out.GetExtraInfoCount1() + out.GetExtraInfoCount2(), 0);
  // Positions count from the list of all again.
  out.OutputAuditItem(sum, -1, "ZZSXGM", "1", "2", "3", {});
  EXPECT_EQ(out.GetAuditInfo(0).Index, 0);
}

TEST(OutputAuditInfoTest, PlanarRowCountCarriesTheFailedRulesNames) {
  TOutputAuditInfo out(nullptr);
  TFoliumGlobalData& data = GetGlobalData();
  data.ClearNames();
  out.OutputPlanarRows("QJFYMXB", 2);
  data.AddName("金额规则");
  data.AddName("代码规则");
  out.OutputPlanarRows("QJFYMXB", 3);
  data.ClearNames();

  ASSERT_EQ(out.GetAuditInfoCount(), 2);
  EXPECT_EQ(out.GetAuditInfo(0).Message, "有2行未通过审核");
  const TFoliumAuditInfo rows = out.GetAuditInfo(1);
  EXPECT_EQ(rows.Message, "有3行未通过审核[金额规则； 代码规则]");
  EXPECT_EQ(rows.Kind, "");
  EXPECT_EQ(rows.NullCellFlag, "0");
  EXPECT_EQ(rows.Formula + rows.Cells + rows.LeftValue, "");
  EXPECT_EQ(out.GetExtraInfoCount1(), 2) << "a row count is filed as logic";
}

TEST(OutputAuditInfoTest, EmptyCellsAreListedWithTheirCaptions) {
  levyra_test::TempDir dir;
  fs::copy(fs::path(LEVYRA_SAMPLE_TASK), dir.path() / "task", fs::copy_options::recursive);
  TTask task;
  task.LoadFromDir(platform::FromNativePath(dir.path() / "task"), nullptr, false, false);
  TOutputAuditInfo out(&task);

  // A4 has the caption 项目代码; the header cell A3 has none.
  out.OutputNullCells("QJFYMXB", {"A4", "A3"});
  ASSERT_EQ(out.GetAuditInfoCount(), 1);
  EXPECT_EQ(out.GetAuditInfo(0), (TFoliumAuditInfo{0, "至少有一个不允许空的表元为空！", "", "", "",
                                                   "项目代码(A4),A3,不允许为空！", "QJFYMXB->A4,QJFYMXB->A3,",
                                                   "逻辑性审核", "1"}));
  try {
    out.OutputNullCells("NOSUCH", {"A1"});
    FAIL() << "an unknown report was accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "报表不存在:NOSUCH");
  }
}

}  // namespace
}  // namespace folium
