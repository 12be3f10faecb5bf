#pragma once
// A scratch folder per test and a small table with keys, deletions and memos.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "folium/db/xbase.h"

namespace folium::db::test {

class XbaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("xbase_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    c4_ = code4initP();
    code4safety(c4_, 0);
    code4errOff(c4_, 1);
    code4errDefaultUnique(c4_, r4unique);
  }
  void TearDown() override {
    code4initUndo(c4_);
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  static void Set(DATA4* d, const char* field, const std::string& text) {
    FIELD4* f = d4field(d, field);
    ASSERT_NE(f, nullptr) << field;
    f4assignN(f, text.data(), static_cast<unsigned>(text.size()));
  }
  static std::string Str(DATA4* d, const char* field) {
    FIELD4* f = d4field(d, field);
    return f ? std::string(f4str(f), f4len(f)) : std::string("?");
  }

  std::filesystem::path dir_;
  CODE4* c4_ = nullptr;
};

}  // namespace folium::db::test
