#pragma once
// Scratch folders whose files the runtime reaches by GBK names.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/codec/codec.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace rtl::test {

using levyra_test::ReadBytes;
using levyra_test::TempDir;
using levyra_test::WriteBytes;

// GBK name of a file in the folder; name is GBK.
inline std::string GbkName(const TempDir& dir, const std::string& name) {
  return platform::Utf8ToGbk(dir.path().string()) + "/" + name;
}

inline std::vector<std::string> FileNames(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
  return out;
}

}  // namespace rtl::test
