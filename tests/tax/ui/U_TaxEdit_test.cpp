#include "tax/ui/U_TaxEdit.h"

#include "folium/facade/uReportComponents.h"
#include "folium/model/urpCodeMgr.h"
#include "platform/codec/codec.h"
#include "platform/fs/path.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using folium::TFoliumInfo;
using folium::TFoliumTask;

class ImportReplacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(LEVYRA_SAMPLE_TASK), tmp_.path() / "task", fs::copy_options::recursive);
    task_ = std::make_unique<TFoliumTask>();
    ASSERT_TRUE(task_->OpenTask(platform::FromNativePath(tmp_.path() / "task"), TFoliumTask::omAll, true));
    key_ = {"ZZSXGM", task_->GetCurBbq(), 1, 1};
    planar_ = {"QJFYMXB", task_->GetCurBbq(), 1, 1};
    ASSERT_TRUE(task_->SetCellValue(planar_, "A4", 0, "0101"));
    ASSERT_TRUE(task_->SetCellValue(planar_, "C4", 0, "100.5"));
    ASSERT_TRUE(task_->SetCellValue(planar_, "A4", 1, "0204"));
    ASSERT_TRUE(task_->SetCellValue(planar_, "C4", 1, "20"));
    ASSERT_TRUE(task_->SetCellValue(key_, "C5", -1, "1000"));
  }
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
  const std::string c5 = Values(key_, "C5");
  ASSERT_EQ(c5.substr(0, 4), "1000");
  // Fails after writing part of its data: the old data comes back whole.
  EXPECT_FALSE(tax::ImportReplacing(*task_, key_, reports, [&] {
    EXPECT_EQ(Values(planar_, "A4"), "");  // cleared before the import
    task_->SetCellValue(planar_, "A4", 0, "9999");
    return false;
  }));
  EXPECT_EQ(Values(planar_, "A4"), "0101|0204|");
  EXPECT_EQ(Values(planar_, "C4"), "100.5|20|");
  EXPECT_EQ(Values(key_, "C5"), c5);
  // An import that raises: the same, and the error goes on.
  EXPECT_THROW(tax::ImportReplacing(*task_, key_, reports, []() -> bool { throw std::runtime_error("bad file"); }),
               std::runtime_error);
  EXPECT_EQ(Values(planar_, "A4"), "0101|0204|");
  EXPECT_EQ(Values(key_, "C5"), c5);
  // A successful import replaces the data.
  EXPECT_TRUE(tax::ImportReplacing(*task_, key_, reports, [&] {
    return task_->SetCellValue(planar_, "A4", 0, "0301");
  }));
  EXPECT_EQ(Values(planar_, "A4"), "0301|");
  EXPECT_EQ(Values(key_, "C5"), "|");
}

TEST(ImportClearedReports, SubReportsByReport) {
  using V = std::vector<std::string>;
  EXPECT_EQ(tax::ImportClearedReports("JYPFQYXSXX"), V{"Rth_2"});
  EXPECT_EQ(tax::ImportClearedReports("FB5YGZ"), (V{"ZZSZYFP", "ZZSPTFP"}));
  EXPECT_EQ(tax::ImportClearedReports("FB6YGZ").size(), 5u);
  EXPECT_EQ(tax::ImportClearedReports("ZZSXGM"), V{"ZZSXGM"});
}

// A dictionary folder with the refined-oil tables.
class RefinedOilTest : public ::testing::Test {
 protected:
  void Write(const std::string& gbkName, const std::string& text) {
    levyra_test::WriteBytes(tmp_.path() / platform::GbkToUtf8(gbkName + ".COD"), text);
  }
  std::string Table(const char* name) {
    rtl::TStringList lines;
    dict_.findCode(name)->SaveToTreeStrings(lines);
    return lines.Text();
  }
  void Open() { dict_.Open(platform::FromNativePath(tmp_.path())); }
  static void Opening(bool firstBlock, rtl::TStrings& values, rtl::TStrings& names) {
    names.Add(firstBlock ? "09=代收油" : "02=汽油");
    names.Add("01=柴油");
    values.Add("02=1.52");
    values.Add("01=1.2");
  }

  levyra_test::TempDir tmp_;
  folium::TCodeDictionary dict_;
};

TEST_F(RefinedOilTest, TablesSwappedWhileOpenAndRestoredAfter) {
  Write("成品油征收品目主表", "2\r\n11\t旧品目\r\n");
  Write("成品油2014税率主表", "2\r\n11\t0.1\r\n");
  Write("成品油征收品目代收代缴", "2\r\n21\t代缴品目\r\n");
  Write("成品油2014税率代收代缴", "2\r\n21\t0.2\r\n");
  Open();
  const std::string item = Table("成品油征收品目主表"), rate = Table("成品油2014税率主表");
  const std::string agentItem = Table("成品油征收品目代收代缴");
  {
    tax::TRefinedOilCodes codes;
    codes.Replace(dict_, "CPYXFSY2014", Opening);
    EXPECT_EQ(Table("成品油征收品目主表"), "01\t柴油\r\n02\t汽油\r\n");  // sorted
    EXPECT_EQ(Table("成品油2014税率主表"), "01\t1.2\r\n02\t1.52\r\n");
    EXPECT_EQ(Table("成品油征收品目代收代缴"), agentItem);
    codes.Replace(dict_, "CPY2014_BQJMSEJSB", Opening);  // a second swap keeps the first backup
  }
  EXPECT_EQ(Table("成品油征收品目主表"), item);
  EXPECT_EQ(Table("成品油2014税率主表"), rate);
  {
    tax::TRefinedOilCodes codes;
    codes.Replace(dict_, "CPY2014_DSDJSKBGB", Opening);
    EXPECT_EQ(Table("成品油征收品目代收代缴"), "01\t柴油\r\n09\t代收油\r\n");
    EXPECT_EQ(Table("成品油征收品目主表"), item);
    codes.Replace(dict_, "ZZSXGM", Opening);  // other reports: nothing
  }
  EXPECT_EQ(Table("成品油征收品目代收代缴"), agentItem);
}

TEST_F(RefinedOilTest, MissingRateTableLeavesBothAlone) {
  Write("成品油征收品目代收代缴", "2\r\n21\t代缴品目\r\n");
  Write("成品油征收品目主表", "2\r\n11\t旧品目\r\n");
  Open();
  const std::string agentItem = Table("成品油征收品目代收代缴");
  tax::TRefinedOilCodes codes;
  codes.Replace(dict_, "CPY2014_DSDJSKBGB", Opening);
  EXPECT_EQ(Table("成品油征收品目代收代缴"), agentItem);
}

}  // namespace
