#include "platform/zip/archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "in" / "sub");
    fs::create_directories(dir_ / "in" / "empty");
    std::ofstream(dir_ / "in" / "a.xml") << "<a/>";
    std::ofstream(dir_ / "in" / "sub" / "b.xml") << std::string(10000, 'b');
  }
  levyra_test::TempDir tmp_;
  const std::filesystem::path dir_ = tmp_.path();
};

std::string UnzipList(const fs::path& archive) {
  std::string out;
  FILE* p = popen(("unzip -Z1 '" + archive.string() + "'").c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

TEST_F(ZipTest, FolderPackedWithRelativeNamesAndNoEmptyFolders) {
  const fs::path archive = dir_ / "out.zip";
  std::string reason;
  ASSERT_TRUE(platform::ZipFolder(archive, dir_ / "in", &reason)) << reason;
  EXPECT_EQ(UnzipList(archive), "a.xml\nsub/b.xml\n");
  // mode add: a second run replaces entries of the same name, adds new ones
  std::ofstream(dir_ / "in" / "c.xml") << "c";
  ASSERT_TRUE(platform::ZipFolder(archive, dir_ / "in", &reason)) << reason;
  EXPECT_EQ(UnzipList(archive), "a.xml\nsub/b.xml\nc.xml\n");

  ASSERT_TRUE(platform::UnzipTo(archive, dir_ / "back", &reason)) << reason;
  EXPECT_EQ(fs::file_size(dir_ / "back" / "sub" / "b.xml"), 10000u);
}

TEST_F(ZipTest, ExtractionRefusesEntriesThatLeaveTheFolder) {
  for (const char* evil : {"../evil.txt", "/tmp/evil.txt", "ok/../../evil.txt"}) {
    SCOPED_TRACE(evil);
    const fs::path archive = dir_ / "evil.zip";
    fs::remove(archive);
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE, &err);
    ASSERT_NE(z, nullptr);
    static const char data[] = "x";
    zip_file_add(z, "fine.txt", zip_source_buffer(z, data, 1, 0), 0);
    zip_file_add(z, evil, zip_source_buffer(z, data, 1, 0), 0);
    ASSERT_EQ(zip_close(z), 0);
    EXPECT_FALSE(platform::UnzipTo(archive, dir_ / "target"));
    EXPECT_FALSE(fs::exists(dir_ / "target" / "fine.txt"));  // nothing extracted
    EXPECT_FALSE(fs::exists(dir_ / "evil.txt"));
  }
}

TEST_F(ZipTest, MissingFolderFailsWithoutLeavingAnArchive) {
  std::string reason;
  EXPECT_FALSE(platform::ZipFolder(dir_ / "x.zip", dir_ / "nope", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(fs::exists(dir_ / "x.zip"));
  EXPECT_TRUE(platform::ZipEntryNames(dir_ / "x.zip").empty());
}

}  // namespace
