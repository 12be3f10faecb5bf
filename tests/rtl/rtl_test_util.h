#pragma once
// Scratch folders whose files the runtime reaches by GBK names, list lines
// and the message of what a call raises.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/codec/codec.h"
#include "rtl/Classes.h"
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

inline std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// Message of the E that f raises, "(nothing thrown)" when it raises none.
template <typename E, typename F>
std::string ThrownMessage(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(nothing thrown)";
}

inline std::vector<std::string> FileNames(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
  return out;
}

}  // namespace rtl::test
