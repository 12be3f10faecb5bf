/*
 * Checks that tax::ImportReplacing clears the listed reports before it runs the import callback.
 * When the callback returns false or throws, the earlier values come back; when it returns true,
 * only what the callback wrote is kept. The fixture copies the sample task into a temporary
 * folder, opens it, and seeds two rows in planar_ and one cell in key_, so each test starts from
 * the same values. The second test opens the task again from disk, which shows that the restored
 * values reach the stored tables and not only the open task.
 */
#include "tax/core/ReportInfo.h"

#include "folium/facade/uReportComponents.h"
#include "platform/fs/path.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using folium::TFoliumInfo;
using folium::TFoliumTask;

class ImportReplacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sample is copied first, so every write lands in the copy and the sample folder stays as
    // it is.
    fs::copy(fs::path(LEVYRA_SAMPLE_TASK), tmp_.path() / "task", fs::copy_options::recursive);
    task_ = std::make_unique<TFoliumTask>();
    ASSERT_TRUE(task_->OpenTask(platform::FromNativePath(tmp_.path() / "task"), TFoliumTask::omAll, true));
    // key_ is the report passed as the key argument to ImportReplacing; both infos take the task's
    // current GetCurBbq value.
    key_ = {"ZZSXGM", task_->GetCurBbq(), 1, 1};
    planar_ = {"QJFYMXB", task_->GetCurBbq(), 1, 1};
    // The third argument picks the row, so A4 ends up with "0101" in row 0 and "0204" in row 1,
    // which Values reads back as "0101|0204|".
    ASSERT_TRUE(task_->SetCellValue(planar_, "A4", 0, "0101"));
    ASSERT_TRUE(task_->SetCellValue(planar_, "C4", 0, "100.5"));
    ASSERT_TRUE(task_->SetCellValue(planar_, "A4", 1, "0204"));
    ASSERT_TRUE(task_->SetCellValue(planar_, "C4", 1, "20"));
    // C5 is written with row -1, the same index Values uses to read every value of a cell.
    ASSERT_TRUE(task_->SetCellValue(key_, "C5", -1, "1000"));
  }
  // Each value is followed by a "|", so the rows "0101" and "0204" give "0101|0204|", a cell
  // holding one empty value gives "|", and a cell with no values gives "".
  std::string Values(const TFoliumInfo& info, const char* cell) {
    folium::TFoliumCellValues values;
    task_->GetCellValues(info, cell, -1, values);
    std::string all;
    for (const auto& v : values) all += v + "|";
    return all;
  }

  levyra_test::TempDir tmp_;
  std::unique_ptr<TFoliumTask> task_;
  TFoliumInfo key_, planar_;
};

TEST_F(ImportReplacingTest, FailedImportKeepsTheData) {
  const std::vector<std::string> reports{"QJFYMXB", "ZZSXGM"};
  // The stored text of C5 is only checked on its first four characters, so later checks compare
  // against this saved string instead of a literal.
  const std::string c5 = Values(key_, "C5");
  ASSERT_EQ(c5.substr(0, 4), "1000");
  // Fails after writing part of its data: the old data comes back whole.
  EXPECT_FALSE(tax::ImportReplacing(*task_, key_, reports, [&] {
    // Reading "" from inside the callback shows that the clearing has already happened by the time
    // the import runs.
    EXPECT_EQ(Values(planar_, "A4"), "");  // cleared before the import
    task_->SetCellValue(planar_, "A4", 0, "9999");
    return false;
  }));
  // The callback's partial write of "9999" is gone, and both old rows are back in their old order.
  EXPECT_EQ(Values(planar_, "A4"), "0101|0204|");
  EXPECT_EQ(Values(planar_, "C4"), "100.5|20|");
  EXPECT_EQ(Values(key_, "C5"), c5);
  // An import that raises: the same, and the error goes on.
  EXPECT_THROW(tax::ImportReplacing(*task_, key_, reports, []() -> bool { throw std::runtime_error("bad file"); }),
               std::runtime_error);
  // The data is back after a throw as well, and EXPECT_THROW shows that the same exception type
  // reaches the caller.
  EXPECT_EQ(Values(planar_, "A4"), "0101|0204|");
  EXPECT_EQ(Values(key_, "C5"), c5);
  // A successful import replaces the data.
  EXPECT_TRUE(tax::ImportReplacing(*task_, key_, reports, [&] {
    return task_->SetCellValue(planar_, "A4", 0, "0301");
  }));
  // A true result keeps only the callback's single row, and the old second row is not put back.
  EXPECT_EQ(Values(planar_, "A4"), "0301|");
  // The callback never wrote C5, so after the clearing it holds one empty value, shown as "|".
  EXPECT_EQ(Values(key_, "C5"), "|");
}

// The clearing reaches the tables, so the data put back is written there too.
TEST_F(ImportReplacingTest, DataPutBackIsStored) {
  // The callback writes nothing and returns false, so only the clear-and-restore path runs.
  EXPECT_FALSE(tax::ImportReplacing(*task_, key_, {"QJFYMXB", "ZZSXGM"}, [] { return false; }));
  // The open task is released before a second one opens the same folder, so the checks read what
  // was written to disk.
  task_.reset();
  TFoliumTask fresh;
  ASSERT_TRUE(fresh.OpenTask(platform::FromNativePath(tmp_.path() / "task"), TFoliumTask::omAll, true));
  folium::TFoliumCellValues values;
  fresh.GetCellValues(planar_, "A4", -1, values);
  // Both planar rows are read back from the reopened task in their original order.
  EXPECT_EQ(values, (folium::TFoliumCellValues{"0101", "0204"}));
  fresh.GetCellValues(key_, "C5", -1, values);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values[0].substr(0, 4), "1000");
}

}  // namespace
