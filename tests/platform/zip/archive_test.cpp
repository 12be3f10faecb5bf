#include "platform/zip/archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/ChildRun.h"
#include "support/CrashPoints.h"
#include "support/DeadPid.h"
#include "support/Env.h"
#include "support/OtherUser.h"
#include "support/PrivateWrites.h"
#include "support/Files.h"
#include "support/SharedTemp.h"
#include "support/StoredZip.h"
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

// An archive of the given entries (name, content), deflated or stored.
void MakeZip(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries,
             bool deflate = true) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_int64_t i = zip_file_add(z, name.c_str(), src, 0);
    ASSERT_GE(i, 0);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

std::string Noise(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  return s;
}

// Everything in the folder, relative names sorted.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// No entry goes through a link in the target, at any level: an archive
// whose names lead through a link at a folder's name is refused whole, in a
// folder of ours or one others may write, and nothing changes anywhere.
TEST_F(ZipTest, AnExtractionGoesThroughNoLink) {
  const fs::path victim = dir_ / "victim";
  fs::create_directories(victim);
  levyra_test::WriteBytes(victim / "victim", "the victim's own");
  struct Case {
    const char* name;
    bool shared;
    std::vector<std::pair<std::string, std::string>> entries;
  } cases[] = {
      {"a link at the first folder's name", false, {{"ok.txt", "x"}, {"lnk/victim", "evil"}}},
      {"a link at a deeper folder's name", false, {{"sub/ok.txt", "x"}, {"sub/lnk/evil", "evil"}}},
      {"a link at the first folder's name, shared", true, {{"lnk/victim", "evil"}}},
      {"a link at a deeper folder's name, shared", true, {{"sub/lnk/evil", "evil"}}},
      {"a folder's entry through the link", false, {{"sub/lnk/", ""}, {"sub/lnk/x/", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / "out", target = out / "target", archive = dir_ / "evil.zip";
    fs::remove_all(out);
    fs::create_directories(target / "sub");
    if (c.shared) {
      ASSERT_EQ(::chmod(out.c_str(), 01777), 0);
    }
    levyra_test::WriteBytes(target / "sub" / "kept.txt", "kept");
    fs::create_directory_symlink(victim, target / "lnk");
    fs::create_directory_symlink(victim, target / "sub" / "lnk");
    MakeZip(archive, c.entries);
    std::string reason;
    EXPECT_FALSE(platform::UnzipTo(archive, target, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(Listing(victim), std::vector<std::string>{"victim"});
    EXPECT_EQ(levyra_test::ReadBytes(victim / "victim"), "the victim's own");
    std::vector<std::string> names;  // the links as links
    for (const auto& e : fs::recursive_directory_iterator(out)) names.push_back(e.path().lexically_relative(out));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"target", "target/lnk", "target/sub", "target/sub/kept.txt",
                                               "target/sub/lnk"}));
    EXPECT_TRUE(fs::is_symlink(target / "lnk"));
    EXPECT_TRUE(fs::is_symlink(target / "sub" / "lnk"));
  }
}

// A file entry at the name of a folder of the target's, at any level:
// refused before anything comes out, naming the folder; the folder and its
// files stay, and nothing of the archive is left anywhere.
TEST_F(ZipTest, AFileEntryAtAFoldersNameLeavesTheFolder) {
  struct Case {
    const char* name;
    const char* folder;
    std::vector<std::pair<std::string, std::string>> entries;
  } cases[] = {
      {"in the target", "keep", {{"a.xml", "new"}, {"keep", "a file"}}},
      {"deeper", "sub/keep", {{"sub/new.txt", "new"}, {"sub/keep", "a file"}, {"z.xml", "new"}}},
      {"after a folder's entry", "keep", {{"keep/", ""}, {"./keep", "a file"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / "out", target = out / "target", archive = dir_ / "folder.zip";
    fs::remove_all(out);
    fs::create_directories(target / c.folder);
    levyra_test::WriteBytes(target / c.folder / "data.txt", "the user's");
    levyra_test::WriteBytes(target / "a.xml", "old");
    const auto before = levyra_test::Snapshot(target);
    MakeZip(archive, c.entries);
    std::string reason;
    EXPECT_FALSE(platform::UnzipTo(archive, target, &reason));
    EXPECT_NE(reason.find((target / c.folder).string()), std::string::npos) << reason;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(target / c.folder)));
    EXPECT_EQ(levyra_test::Snapshot(target), before);
    EXPECT_EQ(Listing(out).size(), Listing(target).size() + 1) << "nothing beside the target";
  }
}

// What earlier extractions left beside the target: the folders they kept
// are named in every extraction's reason, landed or refused; a dead one's
// working folder goes, or is kept when it holds files it had set aside,
// where no one else may rename our folders, and stays, named, where
// another user may.
TEST_F(ZipTest, WhatEarlierExtractionsLeftIsClearedOrNamed) {
  const fs::path good = dir_ / "good.zip", bad = dir_ / "bad.zip";
  MakeZip(good, {{"a.xml", "new"}});
  MakeZip(bad, {{"a.xml", "new"}, {"keep", "a file"}});
  const std::string dead = ".levyra-unzip" + std::to_string(levyra_test::DeadPid());
  struct Case {
    const char* name;
    fs::perms beside;
    bool cleared;
  } cases[] = {{"a folder of ours", fs::perms(0755), true}, {"a folder others may write", fs::perms(0777), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / "out", target = out / "target";
    const fs::path kept = out / ".levyra-unzip-kept-abcdef", setAside = out / (dead + "-aaaaaa"),
                   working = out / (dead + "-bbbbbb");
    fs::remove_all(out);
    fs::create_directories(target / "keep");
    for (const fs::path& p : {kept / "o", setAside / "o", setAside / "x", working / "x"}) fs::create_directories(p);
    levyra_test::WriteBytes(kept / "o" / "0", "kept before");
    levyra_test::WriteBytes(setAside / "o" / "0", "set aside");
    levyra_test::WriteBytes(setAside / "x" / "a.xml", "part");
    levyra_test::WriteBytes(working / "x" / "a.xml", "part");
    // a placeholder of a kill between setting aside and moving is nothing of the user's
    fs::create_directory(working / "o");
    fs::create_symlink(".levyra-unzip-placeholder", working / "o" / "0");
    fs::permissions(out, c.beside);
    for (const fs::path& archive : {good, bad}) {
      SCOPED_TRACE(archive.filename().string());
      std::string reason;
      EXPECT_EQ(platform::UnzipTo(archive, target, &reason), archive == good);
      EXPECT_NE(reason.find(kept.string()), std::string::npos) << reason;
      std::vector<fs::path> keptNow;
      for (const auto& e : fs::directory_iterator(out)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".levyra-unzip-kept-", 0) == 0) keptNow.push_back(e.path());
        if (name.rfind(".levyra-unzip", 0) == 0) {
          EXPECT_NE(reason.find(e.path().string()), std::string::npos) << "not named: " << name << "; " << reason;
        }
      }
      if (c.cleared) {
        EXPECT_FALSE(fs::exists(working));
        EXPECT_FALSE(fs::exists(setAside));
        ASSERT_EQ(keptNow.size(), 2u);
        const fs::path other = keptNow[0] == kept ? keptNow[1] : keptNow[0];
        EXPECT_EQ(levyra_test::ReadBytes(other / "o" / "0"), "set aside");
      } else {
        EXPECT_TRUE(fs::exists(working / "x" / "a.xml"));
        EXPECT_EQ(levyra_test::ReadBytes(setAside / "o" / "0"), "set aside");
        EXPECT_EQ(keptNow, std::vector<fs::path>{kept});
      }
    }
    EXPECT_EQ(levyra_test::ReadBytes(kept / "o" / "0"), "kept before");
  }
}

// Cut at any change, an extraction shows others nothing of the archive:
// it comes out into a folder closed to them, and a packing's file is the
// owner's alone until whole.
TEST_F(ZipTest, WhatIsOnItsWayIsTheOwnersAlone) {
  const levyra_test::UmaskGuard umask(022);
  const fs::path archive = dir_ / "x.zip", out = dir_ / "out", target = out / "target";
  ASSERT_TRUE(platform::ZipFolder(archive, dir_ / "in"));
  ASSERT_EQ(::chmod(archive.c_str(), 0644), 0);
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "into a folder there" : "into a new folder");
    int hidden = 0;
    levyra_test::EveryCrashPoint(
        [&] {
          fs::remove_all(out);
          fs::create_directories(out);
          if (existing) fs::create_directories(target);
        },
        [&] { platform::UnzipTo(archive, target); },
        [&](int64_t, bool) {
          for (const auto& e : fs::directory_iterator(out)) {
            if (e.path().filename() == "target") continue;
            struct stat st {};
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0) << e.path().filename();
            ++hidden;
          }
        });
    EXPECT_GT(hidden, 0) << "a kill came while the archive was coming out";
  }
  for (const bool adding : {false, true}) {
    SCOPED_TRACE(adding ? "adding to an archive" : "a new archive");
    levyra_test::ExpectPrivateOnItsWay(
        out, [&] { platform::ZipFolder(out / "Backup.zip", dir_ / "in"); }, {{"Backup.zip", {}}}, [&] {
          if (adding) fs::copy_file(archive, out / "Backup.zip");
        });
  }
}

// The hidden names a packing and an extraction work under are short
// whatever the target's name: names as long as the folder takes (255
// bytes) are packed, added to and extracted into.
TEST_F(ZipTest, EveryNameTheFolderTakesCanBePackedAndExtractedInto) {
  const std::string longest(255, 'z');
  const fs::path out = dir_ / "out", archive = out / (longest.substr(4) + ".zip");
  fs::create_directories(out);
  std::string reason;
  ASSERT_TRUE(platform::ZipFolder(archive, dir_ / "in", &reason)) << reason;
  std::ofstream(dir_ / "in" / "c.xml") << "c";
  ASSERT_TRUE(platform::ZipFolder(archive, dir_ / "in", &reason)) << reason;
  EXPECT_EQ(UnzipList(archive), "a.xml\nsub/b.xml\nc.xml\n");
  for (int twice = 0; twice < 2; ++twice) {
    ASSERT_TRUE(platform::UnzipTo(archive, out / longest, &reason)) << reason;
  }
  EXPECT_EQ(Listing(out), (std::vector<std::string>{archive.filename().string(), longest, longest + "/a.xml",
                                                    longest + "/c.xml", longest + "/sub", longest + "/sub/b.xml"}));
}

TEST_F(ZipTest, ExtractionRefusesWhatExpandsBeyondTheLimits) {
  platform::UnzipLimits small;
  small.maxTotal = 30000;
  small.maxEntry = 20000;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    const char* reason;  // null: extracted
  } cases[] = {
      {"within the limits (zeros pack a thousandfold)",
       {{"a.xml", Noise(1500, 1)}, {"b/c.xml", Noise(8000, 2)}, {"d.xml", std::string(20000, '\0')}},
       nullptr},
      {"one entry too large", {{"a.xml", Noise(500, 1)}, {"big.xml", Noise(20001, 2)}}, "entry too large: big.xml"},
      {"too much together", {{"a.xml", Noise(16000, 1)}, {"b.xml", Noise(16000, 2)}},
       "archive expands beyond the limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = dir_ / "case.zip";
    const fs::path target = dir_ / "case" / "target";
    fs::remove_all(dir_ / "case");
    fs::create_directories(target);
    std::ofstream(target / "kept.txt") << "kept";
    MakeZip(archive, c.entries);
    // what a restore asks room for before it extracts
    std::uint64_t declared = 0, sum = 0;
    for (const auto& entry : c.entries) sum += entry.second.size();
    EXPECT_TRUE(platform::ZipExpandedSize(archive, declared));
    EXPECT_EQ(declared, sum);
    std::string reason;
    const bool ok = platform::UnzipTo(archive, target, &reason, small);
    EXPECT_EQ(ok, c.reason == nullptr) << reason;
    if (c.reason) {
      EXPECT_EQ(reason, c.reason);
      EXPECT_EQ(Listing(target), std::vector<std::string>{"kept.txt"});
    } else {
      EXPECT_EQ(Listing(target), (std::vector<std::string>{"a.xml", "b", "b/c.xml", "d.xml", "kept.txt"}));
    }
    // No temporary folder is left beside the target.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir_ / "case")) beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"target"});
  }
  std::uint64_t declared = 0;
  EXPECT_FALSE(platform::ZipExpandedSize(dir_ / "in" / "a.xml", declared));
}

TEST_F(ZipTest, DamagedEntryLeavesNothingExtracted) {
  // The second entry's stored bytes no longer match their checksum, so the
  // failure comes after the first entry was written out.
  const fs::path archive = dir_ / "damaged.zip";
  MakeZip(archive, {{"first.xml", "<first/>"}, {"second.xml", std::string(5000, 'S')}}, false);
  std::string bytes;
  {
    std::ifstream in(archive, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = bytes.find(std::string(100, 'S'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 50] = 'T';
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

  std::string reason;
  EXPECT_FALSE(platform::UnzipTo(archive, dir_ / "out" / "new", &reason));
  EXPECT_EQ(reason, "cannot extract second.xml");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "new"));
  EXPECT_EQ(Listing(dir_ / "out"), std::vector<std::string>{});  // no temporary folder either
}

// An entry that inflates past the size it declares is damaged: the
// extraction stops at its first bytes past it (long before the file size
// allowed here), within limits that would take it whole, and leaves the
// target as it was.
TEST_F(ZipTest, AnEntryInflatingPastItsDeclaredSizeStopsTheExtraction) {
  MakeZip(dir_ / "zeros.zip", {{"a.xml", "<a/>"}, {"zeros.bin", std::string(8 << 20, '\0')}});
  ASSERT_TRUE(levyra_test::DeclareEntrySize(dir_ / "zeros.zip", "zeros.bin", 100, dir_ / "lying.zip"));
  const fs::path target = dir_ / "out" / "target";
  fs::create_directories(target);
  levyra_test::WriteBytes(target / "kept.txt", "kept");
  std::string reason;
  {
    const levyra_test::FileSizeLimit limit(1 << 20);
    EXPECT_FALSE(platform::UnzipTo(dir_ / "lying.zip", target, &reason));
  }
  EXPECT_EQ(reason, std::string(platform::kUnzipPastItsSize) + "zeros.bin");
  EXPECT_EQ(Listing(dir_ / "out"), (std::vector<std::string>{"target", "target/kept.txt"}));
}

// An entry read on its own: the reader learns why it got nothing, and an
// entry that inflates past the bound costs no more than the bound, whatever
// size the archive declares for it.
TEST_F(ZipTest, AnEntryIsReadUpToItsBound) {
  const fs::path archive = dir_ / "parts.zip";
  MakeZip(archive, {{"a.xml", "<a/>"}, {"zeros.xml", std::string(1 << 20, '\0')}});
  ASSERT_TRUE(levyra_test::DeclareEntrySize(archive, "zeros.xml", 100, dir_ / "lying.zip"));
  // A stored entry whose bytes no longer match their checksum.
  MakeZip(dir_ / "stored.zip", {{"s.xml", std::string(5000, 'S')}}, false);
  std::string bent = levyra_test::ReadBytes(dir_ / "stored.zip");
  bent[bent.find(std::string(100, 'S')) + 50] = 'T';
  levyra_test::WriteBytes(dir_ / "bent.zip", bent);
  levyra_test::WriteBytes(dir_ / "not.zip", "PK but no archive");

  using platform::ZipEntryRead;
  struct Case {
    const char* what;
    fs::path archive;
    std::string name;
    std::uint64_t bound;
    ZipEntryRead result;
    size_t size;
  } cases[] = {
      {"read", archive, "zeros.xml", 1 << 20, ZipEntryRead::Read, 1 << 20},
      {"declared past the bound", archive, "zeros.xml", (1 << 20) - 1, ZipEntryRead::TooLarge, 0},
      {"inflating past the bound it declared to keep", dir_ / "lying.zip", "zeros.xml", 4096,
       ZipEntryRead::TooLarge, 0},
      {"no such entry", archive, "b.xml", 1 << 20, ZipEntryRead::NoEntry, 0},
      {"no archive", dir_ / "not.zip", "a.xml", 1 << 20, ZipEntryRead::NoArchive, 0},
      {"damaged", dir_ / "bent.zip", "s.xml", 1 << 20, ZipEntryRead::Damaged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = "left over";
    EXPECT_EQ(platform::ReadZipEntryUpTo(c.archive, c.name, bytes, c.bound), c.result);
    EXPECT_EQ(bytes.size(), c.size);
  }
}

// Every reader takes an entry by the name the directory gives it: a name
// marked UTF-8, one in the old DOS code page, the first of two alike, names
// libzip's table would put in one bucket, 65,535 entries (as many as the
// plain end record counts, all ones) and more (the zip64 end record's).
TEST_F(ZipTest, EveryReaderFindsEachEntryByItsName) {
  const std::string utf8 = "\xE6\x98\x8E.xml", dos = "\x80.txt", dosAsUtf8 = "\xC3\x87.txt";
  const std::string dos3 = "\xB0\x80.txt", dos3AsUtf8 = "\xE2\x96\x91\xC3\x87.txt";  // a character of three bytes
  {
    int err = 0;
    zip_t* z = zip_open((dir_ / "names.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    // the bytes stay with libzip until the archive closes
    for (const auto& [name, flags] :
         {std::pair{&utf8, ZIP_FL_ENC_UTF_8}, std::pair{&dos, ZIP_FL_ENC_RAW}, std::pair{&dos3, ZIP_FL_ENC_RAW}})
      ASSERT_GE(zip_file_add(z, name->c_str(), zip_source_buffer(z, name->data(), name->size(), 0), flags), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  std::vector<std::pair<std::string, std::string>> colliding, many;
  for (uint64_t i = 0; i < 4096; ++i) colliding.emplace_back(levyra_test::CollidingName(i, 12), std::to_string(i));
  for (uint64_t i = 0; i < 65535; ++i) many.emplace_back("m/" + std::to_string(i), std::to_string(i));
  levyra_test::WriteStoredZip(dir_ / "colliding.zip", colliding);
  levyra_test::WriteStoredZip(dir_ / "plain.zip", many);
  const auto plain = many;
  for (uint64_t i = many.size(); i < 70000; ++i) many.emplace_back("m/" + std::to_string(i), std::to_string(i));
  levyra_test::WriteStoredZip(dir_ / "many.zip", many);
  levyra_test::WriteStoredZip(dir_ / "twice.zip", {{"d.txt", "first"}, {"d.txt", "second"}});
  struct Case {
    const char* archive;
    size_t entries;
    std::vector<std::pair<std::string, std::string>> read;  // (name, bytes) of some entries
  };
  const std::vector<Case> cases = {
      {"names.zip", 3, {{utf8, utf8}, {dosAsUtf8, dos}, {dos3AsUtf8, dos3}}},
      {"twice.zip", 2, {{"d.txt", "first"}}},
      {"colliding.zip", colliding.size(), {colliding.front(), colliding[1234], colliding.back()}},
      {"plain.zip", plain.size(), {plain.front(), plain.back()}},
      {"many.zip", many.size(), {many.front(), many[65535], many.back()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const fs::path archive = dir_ / c.archive;
    const std::vector<std::string> names = platform::ZipEntryNames(archive);
    ASSERT_EQ(names.size(), c.entries);
    for (const auto& [name, bytes] : c.read) {
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
      std::string read;
      EXPECT_EQ(platform::ReadZipEntryUpTo(archive, name, read, 1 << 20), platform::ZipEntryRead::Read) << name;
      EXPECT_EQ(read, bytes);
    }
    if (c.entries > 10000) continue;  // the extraction of many is the benchmark's
    const fs::path target = dir_ / "out" / c.archive;
    std::string reason;
    ASSERT_TRUE(platform::UnzipTo(archive, target, &reason)) << reason;
    // (of two entries alike, the later is extracted over the first)
    const bool twice = std::string(c.archive) == "twice.zip";
    for (const auto& [name, bytes] : c.read) {
      EXPECT_EQ(levyra_test::ReadBytes(target / name), twice ? "second" : bytes) << name;
    }
    EXPECT_EQ(Listing(target).size(), c.entries - twice);
  }
}

// A name is charged by what it takes once read: each byte of the old DOS
// code page above ASCII takes two or three of UTF-8 (here three), so a
// directory whose names fit as they stand but not as read is refused as
// too large before the name that passes the bound is made, by a reading
// and by a listing; a name of ASCII takes what it stands.
TEST_F(ZipTest, NamesAreChargedAsTheyAreHeldOnceRead) {
  const std::string dos(1000, '\xB0'), ascii(1000, 'n');
  std::string dosAsUtf8;
  for (size_t i = 0; i < dos.size(); ++i) dosAsUtf8 += "\xE2\x96\x91";
  const auto archiveNamed = [&](const std::string& name) {
    const fs::path archive = dir_ / "named.zip";
    levyra_test::WriteStoredZipWithNames(archive, {{"a.txt", "a"}}, 1, [&](uint64_t) { return name; });
    return archive;
  };
  platform::ZipReading reading;
  ASSERT_EQ(reading.Open(archiveNamed(ascii)), platform::ZipEntryRead::Read);
  const uint64_t asItStands = reading.DirectoryBytes();
  const fs::path archive = archiveNamed(dos);
  using platform::ZipEntryRead;
  for (const auto& [bound, opened] : {std::pair{asItStands + 1999, ZipEntryRead::TooLarge},
                                      std::pair{asItStands + 2000, ZipEntryRead::Read}}) {
    SCOPED_TRACE(bound - asItStands);
    platform::ZipReading dosReading;
    EXPECT_EQ(dosReading.Open(archive, platform::kMaxArchiveEntries, bound), opened);
    if (opened == ZipEntryRead::Read) {
      EXPECT_EQ(dosReading.DirectoryBytes(), bound);
    }
    std::string reason;
    const std::vector<std::string> listed = {"a.txt", dosAsUtf8};
    EXPECT_EQ(platform::ZipEntryNames(archive, &reason, bound),
              opened == ZipEntryRead::Read ? listed : std::vector<std::string>{});
    EXPECT_EQ(reason, opened == ZipEntryRead::Read ? "" : platform::kArchiveTooLarge);
  }
}

// Listings under one budget share it: a directory read whole, damaged or
// not, spends what it took; one that needs more than is left is left
// unread from its end record, or called too large when it needs more than
// the whole budget; a small one still takes what is left. A budget whose
// time is up reads nothing.
TEST_F(ZipTest, ListingsUnderOneBudgetShareIt) {
  const auto named = [&](const std::string& file, uint64_t more) {
    const fs::path archive = dir_ / file;
    levyra_test::WriteStoredZipWithNames(archive, {{"a.txt", "a"}}, more,
                                         [](uint64_t i) { return levyra_test::OrdinaryName(i, 250); });
    return archive;
  };
  const fs::path small = named("small.zip", 0), large = named("large.zip", 100), damaged = named("damaged.zip", 100);
  ASSERT_TRUE(levyra_test::DeclareOneEntryMore(damaged));
  platform::ZipReading reading;
  ASSERT_EQ(reading.Open(large), platform::ZipEntryRead::Read);
  const uint64_t L = reading.DirectoryBytes();
  const std::string read = "read", unread(platform::kArchiveUnread), tooLarge(platform::kArchiveTooLarge),
                    broken = "cannot open archive";
  struct Case {
    const char* what;
    uint64_t bytes;
    std::chrono::seconds time;
    std::vector<std::pair<fs::path, std::string>> listed;  // in turn, and what each gives
  };
  const Case cases[] = {
      {"a damaged directory read whole spends what it took", 2 * L - 1, std::chrono::seconds(60),
       {{damaged, broken}, {large, unread}, {small, read}}},
      {"each takes what it needs of what is left", 2 * L, std::chrono::seconds(60),
       {{large, read}, {large, read}, {small, unread}}},
      {"more than the whole budget is too large", L - 1, std::chrono::seconds(60),
       {{large, tooLarge}, {damaged, tooLarge}, {small, read}}},
      {"no time left", 2 * L, std::chrono::seconds(0), {{small, unread}, {large, unread}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ZipBudget budget(c.bytes, c.time);
    for (const auto& [archive, outcome] : c.listed) {
      std::string reason;
      const bool listed = !platform::ZipEntryNames(archive, budget, &reason).empty();
      EXPECT_EQ(listed ? read : reason, outcome) << archive.filename();
    }
  }
}

// An archive opened once is extracted as it was opened: the directory read
// for a check before is the one the extraction takes, whatever lies at the
// archive's name since. One that did not open within its budget is refused
// as too large, and nothing is written.
TEST_F(ZipTest, AnArchiveOpenedOnceIsExtractedAsOpened) {
  const fs::path archive = dir_ / "Backup1.zip";
  levyra_test::WriteStoredZip(archive.string(), {{"a.txt", "first"}});
  platform::ZipBudget budget;
  platform::ZipReading opened;
  ASSERT_EQ(opened.Open(archive, budget), platform::ZipEntryRead::Read);
  EXPECT_EQ(opened.ExpandedSize(), 5u);
  levyra_test::WriteStoredZip((dir_ / "other.zip").string(), {{"b.txt", "another, larger than the check saw"}});
  fs::rename(dir_ / "other.zip", archive);
  std::string reason;
  ASSERT_TRUE(platform::UnzipTo(opened, dir_ / "out", &reason)) << reason;
  EXPECT_EQ(Listing(dir_ / "out"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(levyra_test::ReadBytes(dir_ / "out" / "a.txt"), "first");

  platform::ZipBudget tiny(1);
  platform::ZipReading refused;
  EXPECT_EQ(refused.Open(archive, tiny), platform::ZipEntryRead::TooLarge);
  EXPECT_FALSE(platform::UnzipTo(refused, dir_ / "refused", &reason));
  EXPECT_EQ(reason, "archive too large");
  EXPECT_FALSE(fs::exists(dir_ / "refused"));
}

// An archive that counts more entries than its use takes is refused from
// its end record, before anything sized by that count is made.
TEST_F(ZipTest, AnArchiveOfMoreEntriesThanItsUseTakesIsRefusedUnread) {
  MakeZip(dir_ / "four.zip", {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}});
  using platform::ZipEntryRead;
  for (const auto& [cap, opened] :
       {std::pair{uint64_t{3}, ZipEntryRead::TooManyEntries}, std::pair{uint64_t{4}, ZipEntryRead::Read}}) {
    platform::ZipReading reading;
    EXPECT_EQ(reading.Open(dir_ / "four.zip", cap), opened) << cap;
  }
  // A zip64 end record counting 2^40 entries in a directory of 2^50 bytes.
  std::string forged;
  const auto put = [&forged](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) forged += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  put(0x06064b50, 4), put(44, 8), put(45, 2), put(45, 2), put(0, 4), put(0, 4);
  put(uint64_t{1} << 40, 8), put(uint64_t{1} << 40, 8), put(uint64_t{1} << 50, 8), put(0, 8);
  put(0x07064b50, 4), put(0, 4), put(0, 8), put(1, 4);
  put(0x06054b50, 4), put(0, 2), put(0, 2), put(0xFFFF, 2), put(0xFFFF, 2), put(0xFFFFFFFF, 4), put(0xFFFFFFFF, 4);
  put(0, 2);
  const fs::path archive = dir_ / "forged.zip";
  levyra_test::WriteBytes(archive, forged);
  std::string reason, bytes;
  EXPECT_TRUE(platform::ZipEntryNames(archive, &reason).empty());
  EXPECT_EQ(reason, "cannot open archive");
  EXPECT_EQ(platform::ReadZipEntryUpTo(archive, "a", bytes, 100), platform::ZipEntryRead::TooManyEntries);
  EXPECT_FALSE(platform::UnzipTo(archive, dir_ / "out", &reason));
  EXPECT_EQ(reason, "archive of too many entries");
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// A name is checked as the file system would read it: a NUL ends it there,
// so "..\0/x" would pass as one odd step and be written as "../x". Such
// names, at several depths (the deepest past the file system's root), and
// names with other control bytes, refuse the archive in every reader, and
// nothing appears in any folder above the target.
TEST_F(ZipTest, ANameWithAControlByteRefusesTheArchiveInEveryReader) {
  const fs::path target = dir_ / "a" / "b" / "c" / "target";
  fs::create_directories(target.parent_path());
  const std::string leaf = "escaped" + std::to_string(::getpid()) + ".txt";
  const auto climbing = [&leaf](int steps) {
    std::string name;
    for (int i = 0; i < steps; ++i) name += std::string("..\0/", 4);
    return name + leaf;
  };
  const std::vector<std::string> names = {climbing(1), climbing(3), climbing(5), climbing(64),
                                          std::string("ok/..\0", 6) + "/" + leaf, "a\x01" "b.txt", "del\x7f.txt",
                                          "tab\there.txt", "line\nbreak.txt"};
  std::vector<fs::path> above;
  for (fs::path p = target.parent_path(); p != p.parent_path(); p = p.parent_path()) above.push_back(p);
  above.push_back(fs::path("/"));
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    const fs::path archive = dir_ / "hidden.zip";
    levyra_test::WriteStoredZip(archive, {{"fine.txt", "fine"}});
    ASSERT_TRUE(levyra_test::AppendStoredEntries(archive, {{name, "planted"}, {"after.txt", "after"}}));
    std::string reason = "none", bytes;
    EXPECT_TRUE(platform::ZipEntryNames(archive, &reason).empty());
    EXPECT_EQ(reason, "cannot open archive");
    EXPECT_EQ(platform::ReadZipEntryUpTo(archive, "fine.txt", bytes, 100), platform::ZipEntryRead::Damaged);
    platform::ZipReading reading;
    EXPECT_EQ(reading.Open(archive), platform::ZipEntryRead::Damaged);
    EXPECT_FALSE(platform::UnzipTo(archive, target, &reason));
    EXPECT_EQ(reason, "entry name with a control character");
    EXPECT_FALSE(fs::exists(target));
    for (const fs::path& folder : above) EXPECT_FALSE(fs::exists(folder / leaf)) << folder;
    EXPECT_EQ(Listing(dir_ / "a"), (std::vector<std::string>{"b", "b/c"}));
  }
}

// Archives whose end record declares a directory of gigabytes over a file
// of a few kilobytes on disk (a hole): the listing, a reading and an
// extraction each refuse it, raise nothing, and never hold what it
// declares. A directory larger than its entries can fill is no directory;
// one they could fill is read a piece at a time.
TEST_F(ZipTest, ADeclaredDirectorySizesNoMemory) {
  constexpr uint64_t GiB = uint64_t{1} << 30;
  struct Case {
    const char* what;
    uint64_t size, count, dirSize;
    bool zip64;
  };
  const Case cases[] = {
      {"3 GiB in the plain end record, as many entries as it counts", 3 * GiB + 22, 0xFFFF, 3 * GiB, false},
      {"3 GiB, one entry", 3 * GiB + 22, 1, 3 * GiB, false},
      {"40 GiB in the zip64 end record, one entry", 40 * GiB + 98, 1, 40 * GiB, true},
      {"40 GiB in the zip64 end record, as many entries as a backup holds", 40 * GiB + 98,
       platform::kMaxArchiveEntries, 40 * GiB, true},
  };
  [[maybe_unused]] const int64_t idle =
      levyra_test::RunInChild([] { return 0; }, levyra_test::kChildBound).peakGrowth;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = dir_ / "Backup1.zip", target = dir_ / "out";
    levyra_test::WriteDeclaredDirectory(archive, c.size, c.count, c.dirSize, c.zip64);
    const levyra_test::TChildRun run = levyra_test::RunInChild(
        [&] {
          std::string reason, bytes;
          if (!platform::ZipEntryNames(archive, &reason).empty() || reason.empty()) return 1;
          if (platform::ReadZipEntryUpTo(archive, "a", bytes, 100) == platform::ZipEntryRead::Read) return 2;
          if (platform::UnzipTo(archive, target, &reason) || fs::exists(target)) return 3;
          return 0;
        },
        levyra_test::kChildBound);
    EXPECT_TRUE(run.finished) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitCode, 0);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(run.peakGrowth - idle, int64_t{16} << 20);
#endif
    fs::remove(archive);
  }
}

// A directory of more than memory holds: every reader refuses the archive
// as too large and raises nothing. The child is left a few megabytes; the
// directory's names take four times that.
TEST_F(ZipTest, ADirectoryPastWhatMemoryHoldsIsRefusedAsTooLarge) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer maps far more than the bound";
#else
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 60000; ++i) entries.emplace_back(std::string(300, 'n') + std::to_string(i), "");
  const fs::path archive = dir_ / "names.zip", target = dir_ / "out";
  levyra_test::WriteStoredZip(archive, entries);
  const std::string first = entries.front().first;
  entries = {};
  // Each reader in a child of its own: the heap one leaves would change
  // what the next may take.
  std::string reason, bytes;
  platform::ZipReading reading;
  const std::vector<std::pair<const char*, std::function<bool()>>> readers = {
      {"listing",
       [&] { return platform::ZipEntryNames(archive, &reason).empty() && reason == "archive too large"; }},
      {"opening", [&] { return reading.Open(archive) == platform::ZipEntryRead::NoMemory; }},
      {"reading",
       [&] { return platform::ReadZipEntryUpTo(archive, first, bytes, 100) == platform::ZipEntryRead::NoMemory; }},
      {"extraction", [&] { return !platform::UnzipTo(archive, target, &reason) && reason == "archive too large"; }},
  };
  for (const auto& [what, refused] : readers) {
    SCOPED_TRACE(what);
    const levyra_test::TChildRun run = levyra_test::RunInChild(
        [&] {
          // All the child may still take, its heap's free room among it,
          // is taken but a few megabytes.
          std::vector<void*> held;
          held.reserve(size_t{1} << 20);
          const rlim_t mapped = static_cast<rlim_t>(levyra_test::child_run_detail::StatusBytes("VmSize"));
          const rlimit bound{mapped + (rlim_t{8} << 20), mapped + (rlim_t{8} << 20)};
          if (::setrlimit(RLIMIT_AS, &bound) != 0) return 2;
          constexpr size_t kBlock = 32 << 10;
          while (held.size() < held.capacity())
            if (void* p = std::malloc(kBlock)) held.push_back(p);
            else break;
          for (size_t spare = 0; spare < (size_t{4} << 20) && !held.empty(); spare += kBlock) {
            std::free(held.back());
            held.pop_back();
          }
          const bool ok = refused();
          for (void* p : held) std::free(p);
          return ok ? 0 : 1;
        },
        levyra_test::kChildBound);
    ASSERT_TRUE(run.finished) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitCode, 0);
  }
  EXPECT_FALSE(fs::exists(target));
#endif
}

// Packed under a hidden name: a packing killed anywhere shows at most the
// whole archive, and what it left goes with the next packing in that
// folder; a failed one leaves nothing.
TEST_F(ZipTest, APackingShowsNothingButAWholeArchive) {
  const fs::path out = dir_ / "bk";
  const fs::path archive = out / "Backup1.zip";
  auto visible = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().filename().string()[0] != '.') names.push_back(e.path().filename().string());
    return names;
  };
  auto prepare = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
  };
  auto pack = [&] { return platform::ZipFolder(archive, dir_ / "in"); };
  const int64_t points = levyra_test::EveryCrashPoint(prepare, [&] { pack(); }, [&](int64_t, bool killed) {
    const auto names = visible();
    if (!killed || !names.empty()) {
      EXPECT_EQ(names, std::vector<std::string>{"Backup1.zip"});
      EXPECT_EQ(UnzipList(archive), "a.xml\nsub/b.xml\n");
    }
    fs::remove(archive);
    ASSERT_TRUE(pack());
    EXPECT_EQ(Listing(out), std::vector<std::string>{"Backup1.zip"}) << "what the killed packing left is gone";
  });
  EXPECT_GE(points, 2);
  std::cout << "archive packing: " << points << " crash points\n";
  bool ok = false;
  levyra_test::EveryFailure(prepare, [&] { ok = pack(); }, [&](int64_t, bool) {
    if (ok) {
      EXPECT_EQ(UnzipList(archive), "a.xml\nsub/b.xml\n");
    } else {
      EXPECT_EQ(Listing(out), std::vector<std::string>{});
    }
  });

  prepare();
  const std::string dead = std::to_string(levyra_test::DeadPid());
  for (const std::string& left : {".levyra-zip" + dead + "_0_Backup0.zip", ".levyra-zip" + dead + "_0_Backup0.zip.Xy12Ab"})
    levyra_test::WriteBytes(out / left, "part of an archive");
  ASSERT_TRUE(pack());
  EXPECT_EQ(Listing(out), std::vector<std::string>{"Backup1.zip"});
}

// Adding to an archive, killed anywhere or with any change failing, leaves
// the old archive or the new one, whole, in the old one's mode.
TEST_F(ZipTest, AddingCutAnywhereLeavesTheOldArchiveOrTheNew) {
  const fs::path out = dir_ / "bk", archive = out / "Data.zip";
  fs::create_directories(dir_ / "old");
  std::ofstream(dir_ / "old" / "kept.xml") << "<kept/>";
  auto prepare = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_TRUE(platform::ZipFolder(archive, dir_ / "old"));
    fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  };
  auto whole = [&] {
    const std::string list = UnzipList(archive);
    EXPECT_TRUE(list == "kept.xml\n" || list == "kept.xml\na.xml\nsub/b.xml\n") << list;
    EXPECT_EQ(fs::status(archive).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    return list != "kept.xml\n";
  };
  auto add = [&] { return platform::ZipFolder(archive, dir_ / "in"); };
  const int64_t points = levyra_test::EveryCrashPoint(prepare, [&] { add(); },
                                                      [&](int64_t, bool killed) { EXPECT_TRUE(whole() || killed); });
  EXPECT_GE(points, 3);
  bool ok = false;
  levyra_test::EveryFailure(prepare, [&] { ok = add(); }, [&](int64_t, bool) {
    EXPECT_EQ(whole(), ok);
    EXPECT_EQ(Listing(out), std::vector<std::string>{"Data.zip"});
  });
}

// Where others may write, the packing's file is made afresh under a name
// nothing was at, never opened through what someone put at the names it
// tries; a link at the archive's own name is replaced, neither followed nor
// added to.
TEST_F(ZipTest, APackingInASharedFolderFollowsNoLink) {
  // a link to the victim's file, a dangling one, a file of another user's
  std::vector<std::string> names{"L.zip", "D.zip", "T.zip"};
  const std::string pid = std::to_string(::getpid());
  for (const char* archive : {"A.zip", "B.zip"})
    for (int n = 0; n < 6; ++n) names.push_back(".levyra-zip" + pid + "_" + std::to_string(n) + "_" + archive);
  levyra_test::SharedTempFolder shared(names);
  const fs::path a = shared.Path() / "A.zip", b = shared.Path() / "B.zip";
  std::string reason;
  ASSERT_TRUE(platform::ZipFolder(a, dir_ / "in", &reason)) << reason;
  std::ofstream(dir_ / "in" / "c.xml") << "c";
  ASSERT_TRUE(platform::ZipFolder(a, dir_ / "in", &reason)) << reason;  // added to
  EXPECT_EQ(UnzipList(a), "a.xml\nsub/b.xml\nc.xml\n");
  ASSERT_TRUE(platform::ZipFolder(b, dir_ / "in", &reason, {}, true)) << reason;
  EXPECT_EQ(fs::status(b).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  for (const char* name : {"L.zip", "D.zip", "T.zip"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(platform::ZipFolder(shared.Path() / name, dir_ / "in", &reason)) << reason;
    EXPECT_FALSE(fs::is_symlink(shared.Path() / name));
    EXPECT_EQ(UnzipList(shared.Path() / name), "a.xml\nc.xml\nsub/b.xml\n");
  }
  EXPECT_EQ(shared.Followed(), "");
}

// Where others may write, a second name of a private archive of the user's,
// planted at the name an archive is added to, is refused, naming it: the
// private archive is neither read into a new one nor replaced, and nothing
// is left beside it.
TEST_F(ZipTest, AddingToAPlantedSecondNameIsRefused) {
  const fs::path mine = dir_ / "mine", shared = dir_ / "shared";
  fs::create_directories(dir_ / "old");
  std::ofstream(dir_ / "old" / "secret.xml") << "<secret/>";
  fs::create_directories(mine);
  ASSERT_TRUE(platform::ZipFolder(mine / "p.zip", dir_ / "old"));
  fs::permissions(mine, fs::perms::owner_all);
  fs::permissions(mine / "p.zip", fs::perms::owner_read | fs::perms::owner_write);
  const std::string before = levyra_test::ReadBytes(mine / "p.zip");
  for (const bool othersFolder : {false, true}) {
    SCOPED_TRACE(othersFolder ? "another user's folder" : "sticky folder");
    fs::remove_all(shared);
    fs::create_directories(shared);
    if (!levyra_test::ShareFolder(shared, othersFolder)) continue;
    fs::create_hard_link(mine / "p.zip", shared / "A.zip");
    std::string reason;
    EXPECT_FALSE(platform::ZipFolder(shared / "A.zip", dir_ / "in", &reason));
    EXPECT_EQ(reason, (shared / "A.zip").string() + " 另有其他名字（硬链接）");
    EXPECT_EQ(Listing(shared), std::vector<std::string>{"A.zip"});
    EXPECT_EQ(fs::hard_link_count(shared / "A.zip"), 2u);
    EXPECT_EQ(levyra_test::ReadBytes(mine / "p.zip"), before);
  }
}

// An archive the owner alone may read is so from the start, whether it is
// new or replaces one of its name, which leaves nothing of its own in it.
TEST_F(ZipTest, AnOwnerOnlyArchiveIsNeverReadableByOthers) {
  const fs::path fresh = dir_ / "fresh.zip", added = dir_ / "added.zip";
  fs::create_directories(dir_ / "old");
  std::ofstream(dir_ / "old" / "gone.xml") << "<gone/>";
  ASSERT_TRUE(platform::ZipFolder(added, dir_ / "old"));
  fs::permissions(added, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  for (const fs::path& archive : {fresh, added}) {
    SCOPED_TRACE(archive.filename().string());
    ASSERT_TRUE(platform::ZipFolder(archive, dir_ / "in", nullptr, {}, true));
    EXPECT_EQ(fs::status(archive).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(UnzipList(archive), "a.xml\nsub/b.xml\n");
  }
}

// An extraction killed anywhere leaves no part of the archive in the
// target; what it left beside the target goes with the next extraction,
// which ends whole.
TEST_F(ZipTest, AnExtractionKilledAnywhereLeavesNoPartBehind) {
  const fs::path archive = dir_ / "x.zip";
  ASSERT_TRUE(platform::ZipFolder(archive, dir_ / "in"));
  const fs::path out = dir_ / "out", target = out / "target";
  const std::vector<std::string> whole{"a.xml", "sub", "sub/b.xml"};
  auto prepare = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
  };
  const int64_t points = levyra_test::EveryCrashPoint(
      prepare, [&] { platform::UnzipTo(archive, target); },
      [&](int64_t, bool killed) {
        if (!killed) {
          EXPECT_EQ(Listing(out), (std::vector<std::string>{"target", "target/a.xml", "target/sub", "target/sub/b.xml"}));
          return;
        }
        if (fs::exists(target)) {
          EXPECT_EQ(Listing(target), whole);
        }
        ASSERT_TRUE(platform::UnzipTo(archive, target));
        EXPECT_EQ(Listing(out), (std::vector<std::string>{"target", "target/a.xml", "target/sub", "target/sub/b.xml"}));
      });
  EXPECT_GE(points, 5);
  std::cout << "extraction: " << points << " crash points\n";
}

// Extracting into a folder that has files: a failed move puts back what
// was moved, so the folder is as it was; a failed removal of the scratch
// after a whole merge leaves only the hidden scratch beside it.
TEST_F(ZipTest, AMergeThatFailsLeavesTheFolderAsItWas) {
  const fs::path archive = dir_ / "m.zip";
  ASSERT_TRUE(platform::ZipFolder(archive, dir_ / "in"));
  const fs::path target = dir_ / "target";
  const std::map<std::string, std::string> before{{"a.xml", "old"}, {"keep.txt", "k"}};
  std::map<std::string, std::string> merged = before;
  merged["a.xml"] = "<a/>";
  merged["sub/b.xml"] = std::string(10000, 'b');
  bool ok = false;
  const int64_t points = levyra_test::EveryFailure(
      [&] {
        fs::remove_all(target);
        fs::create_directories(target);
        for (const auto& [name, bytes] : before) levyra_test::WriteBytes(target / name, bytes);
        for (const auto& e : fs::directory_iterator(dir_))
          if (e.path().filename().string()[0] == '.') fs::remove_all(e.path());
      },
      [&] { ok = platform::UnzipTo(archive, target); },
      [&](int64_t, bool hit) {
        EXPECT_TRUE(ok || hit);
        EXPECT_EQ(levyra_test::Snapshot(target), ok ? merged : before);
        if (!ok) {
          EXPECT_EQ(Listing(target), (std::vector<std::string>{"a.xml", "keep.txt"}));
        }
        std::vector<std::string> beside;
        for (const auto& e : fs::directory_iterator(dir_))
          if (!ok || !hit || e.path().filename().string().rfind(".levyra-unzip", 0) != 0)
            beside.push_back(e.path().filename().string());
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(beside, (std::vector<std::string>{"in", "m.zip", "target"})) << "nothing extracted is left over";
      });
  EXPECT_GE(points, 2);
}

// A merge killed anywhere, then another extraction beside it (which
// clears what dead ones left): each file the merge replaces is whole at
// its name, the new one or the old one, never missing.
TEST_F(ZipTest, AMergeKilledAnywhereLosesNoFileItReplaced) {
  const fs::path archive = dir_ / "m.zip";
  ASSERT_TRUE(platform::ZipFolder(archive, dir_ / "in"));
  const fs::path out = dir_ / "out", target = out / "target";
  const std::string old = "the user's own";
  const int64_t points = levyra_test::EveryCrashPoint(
      [&] {
        fs::remove_all(out);
        fs::create_directories(target / "sub");
        levyra_test::WriteBytes(target / "a.xml", old);
        levyra_test::WriteBytes(target / "sub" / "b.xml", old + " b");
      },
      [&] { platform::UnzipTo(archive, target); },
      [&](int64_t, bool killed) {
        if (!killed) return;
        ASSERT_TRUE(platform::UnzipTo(archive, out / "next"));
        // never an extraction's leftover but a folder it kept
        for (const auto& e : fs::recursive_directory_iterator(out)) {
          const std::string rel = fs::relative(e.path(), out).string();
          EXPECT_TRUE(rel.rfind(".levyra-unzip", 0) != 0 || rel.rfind(".levyra-unzip-kept-", 0) == 0) << rel;
        }
        const std::pair<fs::path, std::string> replaced[] = {{"a.xml", old}, {"sub/b.xml", old + " b"}};
        for (const auto& [name, bytes] : replaced) {
          const std::string now = levyra_test::ReadBytes(target / name);
          EXPECT_TRUE(now == bytes || now == levyra_test::ReadBytes(dir_ / "in" / name)) << name << ": " << now;
        }
      });
  EXPECT_GE(points, 5);
}

}  // namespace
