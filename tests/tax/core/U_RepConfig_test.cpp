/*
 * Drives the report tree widget TRepConfig through its public calls and real mouse clicks. The
 * fixture builds a root, two categories and five reports, and each report may carry a Report
 * address as its node data; the tests then read node images, levels and the checked-report list
 * back. Clicks go to the viewport at points computed from ImageRect, so the tree must be shown and
 * its events processed before any click lands. A last test covers the numbered bitmap loader and
 * how a tree without a root handles renaming and creating one.
 */
#include "tax/core/U_RepConfig.h"

#include "platform/codec/qtext.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using tax::TRepConfig;

// Converts a narrow literal with platform::toQ, the form in which node texts are compared here.
QString Q(const char* gbk) { return platform::toQ(gbk); }

// Node data for a report: the tree holds only its address, and Checked casts each address back to
// read id.
struct Report {
  std::string id;
};

// One report line of the fixture; withData false adds the node with null data, which
// GetCheckedReports skips even when the node is checked.
struct Row {
  const char* category;
  const char* caption;
  bool checked;
  bool withData;
};

// The report-enabling window's use: categories with their reports and states.
class CheckTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows must stay grouped by category, because a category node is reused only while consecutive
    // rows name the same one.
    const Row rows[] = {
        {"增值税", "增值税纳税申报表", true, true},     {"增值税", "增值税附表一", false, true},
        {"增值税", "说明", true, false},                 {"企业所得税", "企业所得税月季报", false, true},
        {"企业所得税", "企业所得税年报", true, true},
    };
    // A fixed size keeps all eight expanded rows (root, two categories, five reports) on screen,
    // so the click points fall on real rows.
    tree_.resize(300, 260);
    tree_.EnsureRootNode();
    QTreeWidgetItem* category = nullptr;
    for (const Row& r : rows) {
      // A new category node is made whenever the category differs from the last one; these rows
      // give two categories holding three and two reports.
      if (!category || category->text(0) != Q(r.category))
        category = tree_.AddReportNode(tree_.GetRootNode(), r.category, false, nullptr);
      // Every row gets a Report, even one without data, so reports_ and nodes_ stay indexed like
      // rows; reports_ owns them for as long as the tree points at them.
      reports_.push_back(std::make_unique<Report>(Report{r.caption}));
      nodes_.push_back(tree_.AddReportNode(category, r.caption, r.checked, r.withData ? reports_.back().get() : nullptr));
    }
    tree_.ExpandAllToTop();
    tree_.show();
    // Lets the shown tree lay out, so ImageRect and visualItemRect return on-screen geometry.
    QCoreApplication::processEvents();
  }

  std::vector<std::string> Checked() const {
    std::vector<void*> list;
    tree_.GetCheckedReports(list);
    std::vector<std::string> ids;
    for (void* p : list) ids.push_back(static_cast<Report*>(p)->id);
    return ids;
  }

  void ClickAt(const QPoint& at) { QTest::mouseClick(tree_.viewport(), Qt::LeftButton, {}, at); }
  QPoint OnImage(QTreeWidgetItem* node) const { return tree_.ImageRect(node).center(); }
  QPoint OnText(QTreeWidgetItem* node) const {
    // Twelve pixels right of the image at the row's vertical centre lands on the caption rather
    // than the image.
    return QPoint(tree_.ImageRect(node).right() + 12, tree_.visualItemRect(node).center().y());
  }

  TRepConfig tree_;
  std::vector<std::unique_ptr<Report>> reports_;
  std::vector<QTreeWidgetItem*> nodes_;
};

TEST_F(CheckTree, BuiltFromReportsAndStates) {
  QTreeWidgetItem* root = tree_.GetRootNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(0), Q("报表"));
  EXPECT_EQ(TRepConfig::NodeImage(root), TRepConfig::imgRoot);
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_EQ(TRepConfig::NodeImage(root->child(0)), TRepConfig::imgCategory);
  EXPECT_EQ(root->child(1)->childCount(), 2);
  EXPECT_EQ(TRepConfig::NodeLevel(nodes_[0]), 2);
  EXPECT_EQ(TRepConfig::NodeImage(nodes_[0]), TRepConfig::imgChecked);
  EXPECT_EQ(TRepConfig::NodeImage(nodes_[1]), TRepConfig::imgUnchecked);
  EXPECT_EQ(tree_.Images().Count(), 4);  // every resource image was found

  // checked nodes without data are skipped; tree order
  EXPECT_EQ(Checked(), (std::vector<std::string>{"增值税纳税申报表", "企业所得税年报"}));

  tree_.EnsureRootNode();  // there is one already
  EXPECT_EQ(tree_.topLevelItemCount(), 1);
  tree_.SetRootText("申报表");
  EXPECT_EQ(root->text(0), Q("申报表"));
  // Renaming the root does not count as a data change.
  EXPECT_FALSE(tree_.DataChange());

  const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("report_check_tree.png"));
  // The screenshot is written next to the test binary for inspection; the test only requires that
  // saving succeeds.
  EXPECT_TRUE(tree_.grab().save(path));
}

TEST_F(CheckTree, ClickOnAReportImageTogglesIt) {
  struct Click {
    const char* what;
    int node;      // index into nodes_, -1: the first category
    bool onImage;  // else on the text
    bool toggles;
  };
  const Click clicks[] = {
      {"image of an unchecked report", 1, true, true},
      {"image of a checked report", 4, true, true},
      {"text of a report", 3, false, false},
      {"image of a report without data", 2, true, false},
      {"image of a category", -1, true, false},
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.what);
    // The flag is cleared before each click so DataChange reports only that click.
    tree_.SetDataChange(false);
    QTreeWidgetItem* node = c.node >= 0 ? nodes_[c.node] : tree_.GetRootNode()->child(0);
    const int before = TRepConfig::NodeImage(node);
    ClickAt(c.onImage ? OnImage(node) : OnText(node));
    EXPECT_EQ(TRepConfig::NodeImage(node) != before, c.toggles);
    EXPECT_EQ(tree_.DataChange(), c.toggles);
  }
  // Report 1 was switched on and report 4 off, so of the data-carrying reports 0 and 1 are now
  // checked, in tree order.
  EXPECT_EQ(Checked(), (std::vector<std::string>{"增值税纳税申报表", "增值税附表一"}));
}

TEST(CheckTreeBitmaps, ResourcesByNumber) {
  QImage bitmap;
  // Ids 101 to 104 each load a 16 by 16 image; 105 is past the last one and fails.
  for (int id = 101; id <= 104; ++id) {
    EXPECT_TRUE(tax::LoadResBitmap(id, bitmap)) << id;
    EXPECT_EQ(bitmap.size(), QSize(16, 16));
  }
  EXPECT_FALSE(tax::LoadResBitmap(105, bitmap));

  TRepConfig empty;
  EXPECT_EQ(empty.GetRootNode(), nullptr);
  EXPECT_EQ(empty.RootText(), "报表");
  empty.SetRootText("报表清单");  // no root yet: nothing to rename
  empty.EnsureRootNode();
  EXPECT_EQ(empty.GetRootNode()->text(0), Q("报表清单"));
  // The root carries no report data.
  EXPECT_EQ(TRepConfig::NodeData(empty.GetRootNode()), nullptr);
}

}  // namespace
