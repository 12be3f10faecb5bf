// List-view export of U_PubFunc: column widths, the fixed-width text, and the
// boxes that ask before replacing and report the outcome.
#include "tax/core/U_PubFunc.h"

#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using levyra_test::ReadBytes;

// The log window's list: kind, time, user, content; the last row is empty
// apart from its caption.
void FillLog(QStandardItemModel& model) {
  // Each two-character caption is 4 bytes in GBK.
  model.setHorizontalHeaderLabels({platform::toQ("类型"), platform::toQ("时间"), platform::toQ("用户"),
                                   platform::toQ("内容")});
  const char* rows[][4] = {
      {"信息", "2024年01月02日 03时04分05秒", "admin", "登录系统"},
      {"警告", "2024年01月02日 03时05分00秒", "张三", "备份失败：磁盘已满"},
      {"错误", "", "", ""},
  };
  for (const auto& row : rows) {
    QList<QStandardItem*> items;
    for (const char* text : row) items << new QStandardItem(platform::toQ(text));
    model.appendRow(items);
  }
}

// Answers every message box that comes up with the next button, and records
// caption and text of each.
class BoxAnswers {
 public:
  // Polls every 5 ms because the code under test blocks inside the box's own modal loop. Timer
  // events still run there, so answers arrive while it waits.
  explicit BoxAnswers(std::deque<QMessageBox::StandardButton> answers) : answers_(std::move(answers)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }
  std::vector<std::string> seen;  // "caption: text"

 private:
  void Answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    seen.push_back(platform::fromQ(box->windowTitle()) + ": " + platform::fromQ(box->text()));
    QMessageBox::StandardButton press = QMessageBox::Ok;
    // Once the queued answers run out, Ok is pressed.
    if (!answers_.empty()) {
      press = answers_.front();
      answers_.pop_front();
    }
    // A box without the wanted button is rejected, so the test cannot hang on it.
    if (QAbstractButton* button = box->button(press))
      QTest::mouseClick(button, Qt::LeftButton);
    else
      box->reject();
  }
  std::deque<QMessageBox::StandardButton> answers_;
  QTimer timer_;
};

class ListViewExport : public ::testing::Test {
 protected:
  void SetUp() override {
    FillLog(model_);
    golden_ = ReadBytes(fs::path(LEVYRA_TEST_DATA) / "tax" / "core" / "log_export.txt");
    ASSERT_FALSE(golden_.empty());
  }
  std::string Stored(const std::string& name) const { return platform::FromNativePath(dir_) + "\\" + name; }

  levyra_test::TempDir tmp_;
  // Declared after tmp_, so member order ensures tmp_ already exists when this is initialised.
  const std::filesystem::path dir_ = tmp_.path();
  QStandardItemModel model_;
  QWidget owner_;
  std::string golden_;
};

TEST_F(ListViewExport, WidthsCountGbkBytes) {
  // titles are 4 bytes; the time is 27; "admin" beats "用户"; 9 characters of content are 18
  EXPECT_EQ(tax::MeasureListViewColumns(&model_), (std::vector<int>{4, 27, 5, 18}));
  // A null model gives no columns.
  EXPECT_TRUE(tax::MeasureListViewColumns(nullptr).empty());
}

TEST_F(ListViewExport, Scenarios) {
  const std::string confirm = "确认: 文件已经存在，是否覆盖？";
  const std::string done = "提示: 日志已成功导出到Log.txt文件中！";
  enum class Before { Nothing, OldFile, Folder, NoParent };
  struct Case {
    const char* name;
    Before before;
    std::deque<QMessageBox::StandardButton> answers;
    bool written;
    std::vector<std::string> boxes;
  } cases[] = {
      {"new file", Before::Nothing, {}, true, {done}},
      {"replace refused", Before::OldFile, {QMessageBox::No}, false, {confirm}},
      {"replace confirmed", Before::OldFile, {QMessageBox::Yes}, true, {confirm, done}},
      {"a folder in the way", Before::Folder, {QMessageBox::Yes}, false, {confirm, "错误: 删除所选文件时出错！"}},
      {"no such folder", Before::NoParent, {}, false, {"错误: 无法在指定位置保存日志文件！"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all, because an earlier case may have left a folder under this name.
    fs::remove_all(dir_ / "log.txt");
    std::string file = Stored("log.txt");
    if (c.before == Before::OldFile) std::ofstream(dir_ / "log.txt", std::ios::binary) << "old log";
    if (c.before == Before::Folder) fs::create_directories(dir_ / "log.txt" / "keep");
    if (c.before == Before::NoParent) file = Stored("missing\\log.txt");

    BoxAnswers answers(c.answers);
    // The result says whether the file was written, and it must agree with the boxes shown.
    EXPECT_EQ(tax::ExportListViewText(&owner_, &model_, file), c.written);
    EXPECT_EQ(answers.seen, c.boxes);

    if (c.written)
      EXPECT_EQ(ReadBytes(dir_ / "log.txt"), golden_);
    else if (c.before == Before::OldFile)
      EXPECT_EQ(ReadBytes(dir_ / "log.txt"), "old log");
    else if (c.before == Before::Folder)
      EXPECT_TRUE(fs::is_directory(dir_ / "log.txt" / "keep"));
    else
      EXPECT_FALSE(fs::exists(dir_ / "missing"));
  }
}

TEST_F(ListViewExport, CheckBoxesShowAsYesOrNo) {
  QTreeWidget tree;
  tree.setHeaderLabels({platform::toQ("选择"), platform::toQ("税种")});
  const struct {
    Qt::CheckState state;
    const char* tax;
  } rows[] = {{Qt::Checked, "增值税"}, {Qt::Unchecked, "消费税"}, {Qt::PartiallyChecked, "营业税"}};
  for (const auto& row : rows) {
    auto* item = new QTreeWidgetItem(&tree);
    item->setCheckState(0, row.state);
    item->setText(1, platform::toQ(row.tax));
  }
  // No box is expected, but the answerer makes sure a stray one cannot block the test. A null
  // owner is accepted.
  BoxAnswers answers({});
  ASSERT_TRUE(tax::ExportListViewText(nullptr, tree.model(), Stored("check.txt")));
  // Checked becomes 是, while unchecked and partly checked both become 否. Each column is padded to
  // its width plus two: "税种" is 4 bytes, padded to 8 because "增值税" is 6. A blank line follows the
  // header.
  EXPECT_EQ(ReadBytes(dir_ / "check.txt"),
            "选择  税种    \r\n"
            "\r\n"
            "是    增值税  \r\n"
            "否    消费税  \r\n"
            "否    营业税  \r\n");
}

}  // namespace
