#pragma once
// A scratch folder per test and datasets from the process-wide factory.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

#include "folium/db/uCodeBaseDataset.h"
#include "folium/db/uDataSet.h"

namespace folium::test {

class DatasetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("dataset_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    CloseCodeBaseEngine();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static IntfPtr<IDataset> NewDataset() { return GetDatasetFactory()->CreateDataset(); }

  // Message of the exception `f` raises, "" when it raises none.
  static std::string Raised(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  std::filesystem::path dir_;
};

}  // namespace folium::test
