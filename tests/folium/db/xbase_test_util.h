/*
 * Gives each test a temporary folder and a CODE4 context that SetUp creates and TearDown undoes,
 * plus helpers to read and write raw file bytes and to assign or read table fields by name.
 */
#pragma once
// A scratch folder per test and a small table with keys, deletions and memos.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "folium/db/xbase.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace folium::db::test {

class XbaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c4_ = code4initP();
    code4safety(c4_, 0);
    code4errOff(c4_, 1);
    code4errDefaultUnique(c4_, r4unique);
  }
  void TearDown() override { code4initUndo(c4_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static std::string ReadFile(const std::filesystem::path& p) { return levyra_test::ReadBytes(p); }
  static void WriteFile(const std::filesystem::path& p, const std::string& bytes) { levyra_test::WriteBytes(p, bytes); }

  static void Set(DATA4* d, const char* field, const std::string& text) {
    FIELD4* f = d4field(d, field);
    // ASSERT_NE returns only from Set, so the calling test goes on after a missing field.
    ASSERT_NE(f, nullptr) << field;
    f4assignN(f, text.data(), static_cast<unsigned>(text.size()));
  }
  static std::string Str(DATA4* d, const char* field) {
    FIELD4* f = d4field(d, field);
    // A missing field yields "?" instead of dereferencing null.
    return f ? std::string(f4str(f), f4len(f)) : std::string("?");
  }

  levyra_test::TempDir tmp_;  // removed after TearDown has closed the tables
  // Relies on tmp_ being declared first, so it is constructed before dir_ reads its path.
  const std::filesystem::path dir_ = tmp_.path();
  CODE4* c4_ = nullptr;
};

}  // namespace folium::db::test
