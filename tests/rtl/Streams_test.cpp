#include "rtl/Streams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "platform/codec/codec.h"
#include "rtl_test_util.h"
#include "support/OtherUser.h"

namespace rtl {
namespace {

using namespace rtl::test;

std::string ReadAll(TStream& s, int64_t max = 1000) {
  std::string out(static_cast<size_t>(max), '\0');
  out.resize(static_cast<size_t>(s.Read(out.data(), max)));
  return out;
}

TEST(TFileStream, ModesOpenCreateAndKeepAsTheySay) {
  TempDir dir;
  const std::filesystem::path disk = dir.path() / u8"数据.bin";
  const std::string name = GbkName(dir, "数据.bin");

  EXPECT_EQ(ThrownMessage<EFOpenError>([&] { TFileStream s(name, fmOpenRead); }), "Cannot open file " + name);
  EXPECT_EQ(ThrownMessage<EFOpenError>([&] { TFileStream s(name, fmOpenReadWrite | fmShareDenyNone); }),
            "Cannot open file " + name) << "opening never creates";
  EXPECT_FALSE(std::filesystem::exists(disk));
  const std::string inMissing = GbkName(dir, "无/x.bin");
  EXPECT_EQ(ThrownMessage<EFCreateError>([&] { TFileStream s(inMissing, fmCreate); }),
            "Cannot create file " + inMissing);
  EXPECT_EQ(ThrownMessage<EFOpenError>([&] { TFileStream s(platform::Utf8ToGbk(dir.path().string()), fmOpenRead); }),
            "Cannot open file " + platform::Utf8ToGbk(dir.path().string()))
      << "a folder is no file";

  WriteBytes(disk, "0123456789");
  {
    TFileStream s(name, fmOpenWrite | fmShareExclusive);  // writes over, keeps the rest
    s.WriteBuffer("ab", 2);
    char c;
    EXPECT_EQ(s.Read(&c, 1), 0) << "not open for reading";
  }
  EXPECT_EQ(ReadBytes(disk), "ab23456789");
  {
    TFileStream s(name, fmOpenRead);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(ThrownMessage<EWriteError>([&] { s.WriteBuffer("x", 1); }), "Stream write error");
    EXPECT_EQ(s.Seek(-3, soFromEnd), 7);
    EXPECT_EQ(ReadAll(s), "789");
    char buf[4];
    EXPECT_EQ(ThrownMessage<EReadError>([&] { s.ReadBuffer(buf, 1); }), "Stream read error");
  }
  {
    TFileStream s(name, fmOpenReadWrite);
    s.SetPosition(12);  // past the end: writing there fills the gap with zeros
    s.WriteBuffer("Z", 1);
    EXPECT_EQ(s.Size(), 13);
    s.SetSize(4);
    EXPECT_EQ(s.Position(), 4);
    s.SetPosition(1);
    EXPECT_EQ(ReadAll(s), "b23");
  }
  {
    TFileStream s(name, fmCreate);  // empties the file and can read what it writes
    EXPECT_EQ(s.Size(), 0);
    s.WriteBuffer("new", 3);
    s.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(ReadAll(s), "new");
    EXPECT_EQ(s.Seek(-1, soFromBeginning), -1);
  }
  EXPECT_EQ(ReadBytes(disk), "new");
}

// In a folder others can write, whatever sits at the name may have been
// put there for us: a new file takes the name, so nothing there is written
// into. A link is not written through, a second name another user made for
// a file of ours (a hard link, whatever the kernel's link protections)
// leaves that file as it was, a file of another user's keeps what it held;
// a folder there refuses the stream. Our own file keeps its bits.
TEST(TFileStream, CreateInASharedFolderWritesIntoNothingPutAtTheName) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path victim = dir.path() / "victim.txt", theirs = dir.path() / "theirs-as-it-was.txt";
  WriteBytes(victim, "the victim's own");
  struct Folder {
    const char* name;
    bool othersFolder;
  } folders[] = {{"sticky folder", false}, {"another user's folder", true}};
  for (const Folder& f : folders) {
    SCOPED_TRACE(f.name);
    const fs::path shared = dir.path() / "shared";
    fs::remove_all(shared);
    fs::create_directory(shared);
    if (!levyra_test::ShareFolder(shared, f.othersFolder)) {
      std::cout << f.name << ": skipped, only root can give a folder to another user\n";
      continue;
    }
    fs::create_symlink(victim, shared / "link.txt");
    fs::create_symlink(dir.path() / "dangling.txt", shared / "dangling.txt");
    fs::create_hard_link(victim, shared / "hard.txt");
    fs::create_directory(shared / "folder");
    WriteBytes(shared / "folder" / "in.txt", "in the folder");
    WriteBytes(shared / "mine.txt", "old");
    ASSERT_EQ(::chmod((shared / "mine.txt").c_str(), 0640), 0);
    WriteBytes(shared / "theirs.txt", "another user's");
    fs::remove(theirs);
    // (theirs where another user can be played, else one more name of ours)
    if (levyra_test::CanPlayOtherUser()) {
      ASSERT_EQ(::chown((shared / "theirs.txt").c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid), 0);
    }
    fs::create_hard_link(shared / "theirs.txt", theirs);

    struct Case {
      const char* name;
      bool refused;
    } cases[] = {{"link.txt", false}, {"dangling.txt", false}, {"hard.txt", false},
                 {"theirs.txt", false}, {"mine.txt", false},     {"folder", true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string name = platform::Utf8ToGbk((shared / c.name).string());
      if (c.refused) {
        EXPECT_EQ(ThrownMessage<EFCreateError>([&] { TFileStream s(name, fmCreate); }), "Cannot create file " + name);
        continue;
      }
      {
        TFileStream s(name, fmCreate);
        s.WriteBuffer("ours", 4);
      }
      struct stat st {};
      ASSERT_EQ(::lstat((shared / c.name).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid());
      EXPECT_EQ(ReadBytes(shared / c.name), "ours");
    }
    EXPECT_EQ(ReadBytes(victim), "the victim's own");
    EXPECT_FALSE(fs::exists(dir.path() / "dangling.txt"));
    EXPECT_EQ(ReadBytes(theirs), "another user's");
    EXPECT_EQ(ReadBytes(shared / "folder" / "in.txt"), "in the folder");
    EXPECT_EQ(fs::status(shared / "mine.txt").permissions(), fs::perms(0640));
    for (const auto& e : fs::directory_iterator(shared))
      EXPECT_NE(e.path().filename().string().rfind(".levyra-", 0), 0u) << "left: " << e.path();
  }

  // In a folder of this user's alone a link is the user's own: written through.
  fs::create_symlink(victim, dir.path() / "own-link.txt");
  {
    TFileStream s(GbkName(dir, "own-link.txt"), fmCreate);
    s.WriteBuffer("via link", 8);
  }
  EXPECT_EQ(ReadBytes(victim), "via link");
}

TEST(TMemoryStream, GrowsReadsAndSeeksLikeMemory) {
  TMemoryStream m;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {  // many small writes past every capacity step
    const std::string piece = std::to_string(i) + ";";
    m.WriteBuffer(piece.data(), static_cast<int64_t>(piece.size()));
    expected += piece;
  }
  ASSERT_EQ(m.Size(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(std::string(m.Memory(), expected.size()), expected);

  m.SetSize(4);
  EXPECT_EQ(m.Position(), 4) << "the position stays within the new size";
  EXPECT_EQ(m.Seek(2, soFromEnd), 6);
  m.WriteBuffer("x", 1);
  EXPECT_EQ(std::string(m.Memory(), 7), std::string("0;1;\0\0x", 7));

  EXPECT_EQ(m.Seek(-10, soFromCurrent), -3);  // no error, but nothing to read or write there
  char c;
  EXPECT_EQ(m.Read(&c, 1), 0);
  EXPECT_EQ(m.Write("y", 1), 0);
  EXPECT_EQ(m.Size(), 7);

  m.SetPosition(5);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(m.Read(&c, 1), 0);
}

TEST(TMemoryStream, LoadAndSaveWholeStreamsAndFiles) {
  TempDir dir;
  std::string bytes = "中文\r\n";
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  WriteBytes(dir.path() / u8"源.dat", bytes);
  TMemoryStream m;
  m.LoadFromFile(GbkName(dir, "源.dat"));
  EXPECT_EQ(std::string(m.Memory(), static_cast<size_t>(m.Size())), bytes);
  m.SaveToFile(GbkName(dir, "目标.dat"));
  EXPECT_EQ(ReadBytes(dir.path() / u8"目标.dat"), bytes);

  TStringStream source("whole");
  source.SetPosition(3);
  TMemoryStream copy;
  copy.LoadFromStream(source);  // the whole source, wherever it stood
  EXPECT_EQ(std::string(copy.Memory(), 5), "whole");
  TStringStream sink;
  copy.SaveToStream(sink);
  EXPECT_EQ(sink.DataString(), "whole");
}

TEST(TStream, CopyFrom) {
  struct Case {
    int64_t start;
    int64_t count;
    std::string copied;
    bool fails;
  };
  const Case cases[] = {
      {4, 0, "0123456789", false},  // 0: all of it, from the beginning
      {4, 3, "456", false},
      {8, 2, "89", false},
      {8, 3, "", true},             // more than there is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    TStringStream source("0123456789");
    source.SetPosition(c.start);
    TMemoryStream target;
    if (c.fails) {
      EXPECT_EQ(ThrownMessage<EReadError>([&] { target.CopyFrom(source, c.count); }), "Stream read error");
      continue;
    }
    EXPECT_EQ(target.CopyFrom(source, c.count), static_cast<int64_t>(c.copied.size()));
    EXPECT_EQ(std::string(target.Memory(), static_cast<size_t>(target.Size())), c.copied);
  }
  // Larger than one copy buffer.
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  TStringStream source(big);
  TStringStream target;
  EXPECT_EQ(target.CopyFrom(source, 0), 200000);
  EXPECT_EQ(target.DataString(), big);
}

TEST(TStringStream, WritesOverAndSeeksWithinTheString) {
  TStringStream s("abcdef");
  EXPECT_EQ(s.Seek(-2, soFromEnd), 4);  // from the end counts forward, as everywhere
  EXPECT_EQ(s.ReadString(10), "ef");
  EXPECT_EQ(s.Seek(5, soFromCurrent), 6) << "kept within the string";
  EXPECT_EQ(s.Seek(-20, soFromCurrent), 0);
  s.SetPosition(1);
  s.WriteString("XY");  // the bytes after the written ones stay
  EXPECT_EQ(s.DataString(), "aXYdef");
  s.SetPosition(5);
  s.WriteString("123");
  EXPECT_EQ(s.DataString(), "aXYde123");
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.DataString(), "aXY");
  EXPECT_EQ(s.Size(), 3);
}

}  // namespace
}  // namespace rtl
