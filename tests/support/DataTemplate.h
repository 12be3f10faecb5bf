#pragma once
// The data-root template the program ships (data/base), for tests that make
// a data root the way the first start does.

#include <filesystem>

namespace levyra_test {

inline std::filesystem::path DataTemplate() {
  return std::filesystem::path(LEVYRA_TEST_DATA).parent_path().parent_path() / "data" / "base";
}

}  // namespace levyra_test
