// The balance-data factory: an empty table with a report's structure.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "folium/model/uDataBalance.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_io.h"
#include "platform/fs/path.h"
#include "rtl/exceptions.h"
#include "support/TempDir.h"

namespace folium {
namespace {

namespace fs = std::filesystem;

// Each test gets its own copy of the sample task in a fresh temp folder, so rows written by one
// test never reach another.
class BalanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loading steps go in this order: the task folder, then its reports, then the dataset
    // action; the first test compares against each report's own dataset afterwards.
    fs::copy(LEVYRA_SAMPLE_TASK, dir_.path() / "task", fs::copy_options::recursive);
    task_.LoadFromDir(platform::FromNativePath(dir_.path() / "task"), nullptr, false, false);
    task_.LoadReports(nullptr);
    task_.RunClassAction<TDefineTaskDataset>(nullptr);
  }
  // The balance factory slot is process-wide, so it is emptied after every test; otherwise
  // SlotAndUnknownReports, which first expects an empty slot, would depend on test order.
  void TearDown() override { SetBalanceDataFactory(nullptr); }

  levyra_test::TempDir dir_;
  TTask task_;
};

TEST_F(BalanceTest, EmptyTableWithTheReportsFieldsInMainIndexOrder) {
  for (const char* name : {"XXB", "SWDJB", "QJFYMXB"}) {
    SCOPED_TRACE(name);
    IntfPtr<IDataset> table = CreateBalanceDataset(task_, name);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->RecordCount(), 0);
    // The same fields as the report's own table.
    IntfPtr<IMetaData> got = table->GetMetaData();
    IntfPtr<IMetaData> want = task_.FindReportProxy(name)->GetDataset()->GetMetaData();
    ASSERT_EQ(got->GetFieldCount(), want->GetFieldCount());
    for (int32_t i = 0; i < want->GetFieldCount(); ++i) {
      TFieldInfo a, b;
      got->getFieldInfo(i, a);
      want->getFieldInfo(i, b);
      EXPECT_EQ(DescribeFieldInfo(a), DescribeFieldInfo(b));
    }
    EXPECT_TRUE(got->getTagInfoByName("MAININDEX"));
    // Records come in MAININDEX order (period, unit), not in the order written.
    for (const char* unit : {"U9", "U1"}) {
      table->Append();
      table->SetString("BBQ", "2024----");
      table->SetString("USERID", unit);
      table->Post();
    }
    table->First();
    // Only the first two characters are compared, so any fill the stored key field carries after
    // the value does not matter.
    EXPECT_EQ(table->GetString("USERID").substr(0, 2), "U1");
  }
}

TEST_F(BalanceTest, SlotAndUnknownReports) {
  EXPECT_FALSE(GetBalanceDataFactory());
  InstallBalanceDataFactory();
  IntfPtr<IReportDataFactory> factory = GetBalanceDataFactory();
  ASSERT_TRUE(factory);
  EXPECT_NE(dynamic_cast<TRptBalanceDataFactoryImpl*>(factory.get()), nullptr);

  // The lambda returns an empty string when no rtl::Exception is thrown, so a call that wrongly
  // succeeds fails the comparison instead of passing silently.
  auto message = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
    return {};
  };
  EXPECT_EQ(message([&] { CreateBalanceDataset(task_, "NOSUCH"); }), "报表不存在:NOSUCH");
  IntfPtr<IDataset> out;
  // A null report still throws, with an empty name after the colon, and leaves the out pointer
  // unset.
  EXPECT_EQ(message([&] { factory->CreateReportDataset(nullptr, out); }), "报表不存在:");
  EXPECT_FALSE(out);
}

}  // namespace
}  // namespace folium
