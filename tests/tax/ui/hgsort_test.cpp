/*
 * Tests TcheckhgForm. LoadData fills the form's XmlDataSet from a transformation file and a data
 * file, and the DBGrid1 grid shows it. A click on a column title sorts the data set by that
 * column, and the grid follows the data set's order. One ascending/descending toggle is shared by
 * all columns: the first click ascends and each later click flips it. The tests also check the
 * grid's fixed layout, that closing the form closes the data set, and the message given when the
 * data file does not exist.
 */
#include "tax/ui/hgsort.h"

#include "platform/codec/qtext.h"
#include "tax/ui/uShowMessage.h"

#include "support/DataTemplate.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tax::TcheckhgForm;

struct HgData {
  levyra_test::TempDir dir;
  // The transformation comes from the shipped data template; only the data file is written here.
  // So the template's paths must match HGWSPZY\row and the field names used below.
  std::string xtr =
      (levyra_test::DataTemplate() / "base" / "state" / "CONFIG" / "XML_REPORT" / "HGWSPZY.xtr").string();
  std::string data = (dir.path() / "HGWSPZY.xml").string();
  HgData() {
    levyra_test::WriteBytes(
        data,
        "<?xml version=\"1.0\" encoding=\"GBK\"?><DATA><HGWSPZY><param/>"
        "<row><xh>1</xh><zyjkshm>222020260001</zyjkshm><jkkamc>天津新港</jkkamc><jkkadm>0202</jkkadm>"
        "<tfrq>2026-11-02</tfrq><skje>900.5</skje><bz/></row>"
        "<row><xh>2</xh><zyjkshm>222020260002</zyjkshm><jkkamc>上海吴淞</jkkamc><jkkadm>2202</jkkadm>"
        "<tfrq>2026-11-05</tfrq><skje>12000</skje><bz>补缴</bz></row>"
        "<row><xh>3</xh><zyjkshm>222020260003</zyjkshm><jkkamc>青岛大港</jkkamc><jkkadm>4201</jkkadm>"
        "<tfrq>2026-11-09</tfrq><skje>85</skje><bz/></row>"
        "</HGWSPZY></DATA>");
  }
};

std::vector<std::string> Column(TcheckhgForm& f, const char* field) {
  std::vector<std::string> out;
  // Value follows the data set's current index, so the column comes back in the sorted order.
  for (int32_t r = 0; r < f.XmlDataSet.RecordCount(); ++r) out.push_back(f.XmlDataSet.Value(r, field));
  return out;
}

void ClickTitle(TcheckhgForm& f, int column) {
  QHeaderView* header = f.DBGrid1->horizontalHeader();
  // Clicks the middle of the section in viewport coordinates, so the click passes through the
  // header's own mouse handling rather than a direct call to DBGrid1TitleClick.
  const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

TEST(HgSort, TitleClicksSortAscendingThenDescending) {
  HgData d;
  TcheckhgForm f;
  f.show();
  ASSERT_TRUE(f.LoadData(d.xtr, d.data));
  const std::vector<std::string> asc = {"85", "900.5", "12000"};
  const std::vector<std::string> desc = {"12000", "900.5", "85"};
  // Amounts sort as numbers: skje is the sixth column.
  ClickTitle(f, 5);
  // 85 < 900.5 < 12000 numerically, whereas byte order would put "12000" first. So skje sorts as a
  // number. The third click flips back to ascending.
  EXPECT_EQ(Column(f, "skje"), asc);
  ClickTitle(f, 5);
  EXPECT_EQ(Column(f, "skje"), desc);
  ClickTitle(f, 5);
  EXPECT_EQ(Column(f, "skje"), asc);
  // The grid shows the order of the data set.
  EXPECT_EQ(f.DBGrid1->model()->index(0, 5).data().toString(), QStringLiteral("85"));

  // The toggle does not care which column: after one click another column
  // sorts descending.
  TcheckhgForm g;
  ASSERT_TRUE(g.LoadData(d.xtr, d.data));
  // On the fresh form, the click on column 5 sorts skje ascending and flips the shared toggle. So
  // the first click on column 0 already sorts xh descending: 3, 2, 1.
  g.DBGrid1TitleClick(5);
  g.DBGrid1TitleClick(0);
  EXPECT_EQ(Column(g, "xh"), (std::vector<std::string>{"3", "2", "1"}));

  // Fixed layout values of the form: its size, the caption of column 1, the width of column 0 and
  // the cell background colour.
  EXPECT_EQ(f.size(), QSize(670, 224));
  EXPECT_EQ(f.DBGrid1->model()->headerData(1, Qt::Horizontal).toString(), platform::toQ("专用缴款书号码"));
  EXPECT_EQ(f.DBGrid1->columnWidth(0), 30);
  EXPECT_EQ(f.DBGrid1->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xF8, 0xF3, 0xD1));
  QApplication::processEvents();
  EXPECT_TRUE(f.grab().save(QStringLiteral("hgsort_grid.png")));
  f.close();
  // Closing the form also closes its data set.
  EXPECT_FALSE(f.XmlDataSet.Active());
}

TEST(HgSort, MissingDataFileIsSaid) {
  HgData d;
  // With the data file removed, LoadData returns false. The hook turns the message box into a
  // captured string, and the earlier hook is put back before the check.
  fs::remove(d.data);
  std::vector<std::string> seen;
  const auto before = tax::SetShowMessageHook([&](const std::string& t) { seen.push_back(t); });
  TcheckhgForm f;
  EXPECT_FALSE(f.LoadData(d.xtr, d.data));
  tax::SetShowMessageHook(before);
  EXPECT_EQ(seen, std::vector<std::string>{"数据文件不存在"});
}

}  // namespace
