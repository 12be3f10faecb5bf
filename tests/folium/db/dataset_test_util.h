#pragma once
// A scratch folder per test and datasets from the process-wide factory.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "folium/db/uCodeBaseDataset.h"
#include "folium/db/uDataSet.h"
#include "support/TempDir.h"

namespace folium::test {

class DatasetTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseCodeBaseEngine(); }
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

  levyra_test::TempDir tmp_;  // removed after TearDown has closed the engine
  const std::filesystem::path dir_ = tmp_.path();
};

}  // namespace folium::test
