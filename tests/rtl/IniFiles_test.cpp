#include "rtl/IniFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "rtl_test_util.h"
#include "support/ChildRun.h"
#include "support/OtherUser.h"

namespace rtl {
namespace {

using namespace rtl::test;

const std::filesystem::path kData = std::filesystem::path(LEVYRA_TEST_DATA) / "rtl";

// A GBK file with CR LF lines, comments, blanks around names and values, a
// value in quotes and a section header whose comment ends in a character
// with "]" (0x5D) as its trail byte.
struct IniFixture : ::testing::Test {
  TempDir dir;
  std::filesystem::path disk = dir.path() / u8"配置.ini";
  std::string name = GbkName(dir, "配置.ini");
  void SetUp() override { std::filesystem::copy_file(kData / "ini_gbk.ini", disk); }
};

TEST_F(IniFixture, ReadsValuesAsRawBytesWithoutRegardToCase) {
  TIniFile ini(name);
  struct Case {
    const char* section;
    const char* ident;
    std::string value;
  };
  const Case cases[] = {
      {"CONFIGURATION", "newversion", "3.0.1"},            // blanks around name and value go
      {"Configuration", "Path", "\"C:\\税务\\data\""},     // quotes and backslashes stay
      {"configuration", "mixed case key", "值 带 空格"},  // inner blanks stay
      {"纳税人", "名称", "某某公司"},
      {" 纳税人 ", " 税号 ", "1234567890"},
      {"纳税人", ";注释", "(default)"},                    // a comment is no key
      {"纳税人", "bare line", "(default)"},                // a name without "=" has no value
      {"Empty", "k", "(default)"},
      {"Last", "K", "v"},
      {"Missing", "k", "(default)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.ident);
    EXPECT_EQ(ini.ReadString(c.section, c.ident, "(default)"), c.value);
  }

  TStringList list;
  ini.ReadSection("纳税人", list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"名称", "税号", "Count", "Hex", "Flag", "On", "Bad", "bare line"}));
  ini.ReadSections(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"Configuration", "纳税人", "Empty", "Last"}));
  ini.ReadSectionValues("configuration", list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"NewVersion=3.0.1", "OldVersion=2.9", "Path=\"C:\\税务\\data\"",
                                                   "Mixed Case Key=值 带 空格"}));
  // A name again (in another case) gives its first value; a bare name none.
  TMemIniFile mem(name);
  list.SetText("[S]\r\nA = 1\r\nbare\r\na=2\r\nB=3\r\n");
  mem.SetStrings(list);
  mem.ReadSectionValues(" s ", list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"A=1", "bare=", "a=1", "B=3"}));
  EXPECT_TRUE(ini.SectionExists("LAST"));
  EXPECT_FALSE(ini.SectionExists("Empty")) << "a section without keys counts as missing";
  EXPECT_TRUE(ini.ValueExists("纳税人", "BARE LINE"));
  EXPECT_FALSE(ini.ValueExists("纳税人", "名"));
}

TEST_F(IniFixture, NumbersAndBooleans) {
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadInteger("纳税人", "Count", -1), 31);  // "$1F"
  EXPECT_EQ(ini.ReadInteger("纳税人", "Hex", -1), 16);    // "0x10"
  EXPECT_EQ(ini.ReadInteger("纳税人", "Bad", -1), -1);
  EXPECT_EQ(ini.ReadInteger("纳税人", "税号", -1), 1234567890);
  EXPECT_EQ(ini.ReadInteger("纳税人", "none", 7), 7);
  struct Case {
    const char* ident;
    bool def;
    bool value;
  };
  const Case cases[] = {
      {"Flag", true, false},  // "0"
      {"On", false, true},    // "2": any other integer
      {"Count", false, true},
      {"Bad", true, true},    // no number: the default
      {"Bad", false, false},
      {"none", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ident) + (c.def ? " def true" : " def false"));
    EXPECT_EQ(ini.ReadBool("纳税人", c.ident, c.def), c.value);
  }
  EXPECT_EQ(ini.ReadFloat("Configuration", "OldVersion", 0), 2.9L);
  EXPECT_EQ(ini.ReadFloat("Configuration", "NewVersion", -1), -1) << "\"3.0.1\" is no number";
}

TEST_F(IniFixture, WritesKeepOrderAndBytes) {
  TIniFile ini(name);
  ini.WriteString("configuration", "NEWVERSION", "3.1");      // in place, name and blanks before the value kept
  ini.WriteString("CONFIGURATION", "mixed case key", "新");
  ini.WriteString("纳税人", "新键", "新值");                  // after the section's last line, before the blank
  ini.WriteBool("Empty", "b", true);
  ini.WriteInteger("NewSec", "n", -5);                        // a new section goes to the end
  ini.WriteString("Last", "K", "v");                          // unchanged: nothing written
  EXPECT_EQ(ReadBytes(disk), ReadBytes(kData / "ini_gbk_written.ini"));
  EXPECT_EQ(FileNames(dir), std::vector<std::string>{disk.filename().string()}) << "no temporary file left behind";

  TIniFile again(name);
  EXPECT_EQ(again.ReadString("纳税人", "新键", ""), "新值");
  EXPECT_EQ(again.ReadBool("Empty", "b", false), true);
  EXPECT_EQ(again.ReadInteger("newsec", "N", 0), -5);
}

TEST_F(IniFixture, EraseAndDelete) {
  TIniFile ini(name);
  ini.DeleteKey("纳税人", "名称");
  ini.DeleteKey("纳税人", "none");
  ini.EraseSection("configuration");
  ini.EraseSection("none");
  TStringList list;
  ini.ReadSections(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"纳税人", "Empty", "Last"}));
  const std::string text = ReadBytes(disk);
  EXPECT_EQ(text.find("名称"), std::string::npos);
  const std::string head = "; 申报配置 comment\r\n[纳税人]";
  EXPECT_EQ(text.substr(0, head.size()), head) << "the comment before the erased section stays";
}

TEST(TIniFile, MissingFileGivesDefaultsAndIsCreatedOnWrite) {
  TempDir dir;
  const std::string name = GbkName(dir, "新.ini");
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadString("a", "b", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("a", "b", 3), 3);
  TStringList list;
  list.Add("stale");
  ini.ReadSections(list);
  EXPECT_EQ(list.Count(), 0);
  ini.DeleteKey("a", "b");
  ini.EraseSection("a");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / u8"新.ini")) << "nothing to change, nothing written";
  ini.WriteFloat("数", "x", 0.5L);
  ini.WriteDate("数", "d", 45000.0);
  EXPECT_EQ(ReadBytes(dir.path() / u8"新.ini"), "[数]\r\nx=0.5\r\nd=2023-03-15\r\n");
  EXPECT_EQ(ini.ReadDate("数", "d", 0), 45000.0);
  EXPECT_EQ(ini.ReadDate("数", "x", -1), -1);
}

TEST(TIniFile, SeesOtherWritersAndReportsFailedWrites) {
  TempDir dir;
  const std::string name = GbkName(dir, "shared.ini");
  TIniFile a(name);
  TIniFile b(name);
  a.WriteString("s", "k", "1");
  EXPECT_EQ(b.ReadString("s", "k", ""), "1");
  b.WriteString("s", "k", "22");
  EXPECT_EQ(a.ReadString("s", "k", ""), "22");
  a.WriteString("s", "j", "x");  // starts from b's file, not a's memory of it
  EXPECT_EQ(ReadBytes(dir.path() / "shared.ini"), "[s]\r\nk=22\r\nj=x\r\n");

  const std::string nowhere = GbkName(dir, "无/x.ini");
  TIniFile lost(nowhere);
  try {
    lost.WriteString("s", "k", "v");
    FAIL() << "nothing thrown";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + nowhere);
  }
  EXPECT_EQ(lost.ReadString("s", "k", "d"), "d");
}

TEST(TMemIniFile, KeepsChangesUntilUpdateFile) {
  TempDir dir;
  const std::filesystem::path disk = dir.path() / "m.ini";
  WriteBytes(disk, "; keep\n[s]\nk = 1\n");
  TMemIniFile ini(GbkName(dir, "m.ini"));
  ini.WriteString("S", "K", "2");
  ini.WriteString("t", "x", "y");
  EXPECT_EQ(ini.ReadString("s", "k", ""), "2");
  EXPECT_EQ(ReadBytes(disk), "; keep\n[s]\nk = 1\n");
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(disk), "; keep\r\n[s]\r\nk = 2\r\n[t]\r\nx=y\r\n");
}

// A fifo at an ini file's name, in a folder of the user's and in one all
// may write: nothing waits on it. It reads as no settings, and a write
// refuses it, naming it; the fifo stays. (In a child with a bound, so that
// a writer that waits fails rather than hangs.)
TEST(IniFileNames, AFifoAtTheNameIsNeverWaitedOn) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "sticky folder" : "the user's folder");
    TempDir dir;
    if (shared) {
      ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    }
    const std::filesystem::path fifo = dir.path() / "f.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::string name = GbkName(dir, "f.ini");
    const levyra_test::TChildRun run = levyra_test::RunInChild(
        [&] {
          TMemIniFile mem(name);
          if (mem.ReadString("s", "k", "none") != "none") return 1;
          mem.WriteString("s", "k", "v");
          if (ThrownMessage<EIniFileException>([&] { mem.UpdateFile(); }) != name + " 是FIFO") return 2;
          TIniFile ini(name);
          if (ini.ReadString("s", "k", "none") != "none") return 3;
          if (ThrownMessage<EIniFileException>([&] { ini.WriteString("s", "k", "v"); }) != name + " 是FIFO")
            return 4;
          return 0;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(run.finished) << "waited on the fifo";
    EXPECT_EQ(run.exitCode, 0);
    struct stat st {};
    EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  }
}

// Whether the other user finds `text` in the file `name` of `folder`.
bool OtherUserFinds(const std::filesystem::path& folder, const std::string& name, const std::string& text) {
  const int start = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) return false;
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::BecomeOtherUser()) return 2;
        const int fd = ::openat(start, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return 1;
        std::string bytes(1 << 16, '\0');
        const ssize_t n = ::read(fd, bytes.data(), bytes.size());
        ::close(fd);
        return n > 0 && bytes.substr(0, static_cast<size_t>(n)).find(text) != std::string::npos ? 0 : 1;
      },
      levyra_test::kChildBound);
  ::close(start);
  return run.finished && run.exitCode == 0;
}

// In another user's 0777 folder, a link at an ini file's name to the user's
// private ini (0600, in a folder of the user's alone), or a second name of
// it: the writers read nothing through it and replace the name with the
// settings written, so that user never reads the private ones, and the
// private file stays as it was.
TEST(IniFileNames, APlantedNameGivesNothingOfAPrivateIniAway) {
  if (!levyra_test::CanPlayOtherUser()) GTEST_SKIP() << "only root can play another user";
  const std::string secret = "[s]\r\nsecret=the user's own\r\n";
  for (const bool hardLink : {false, true})
    for (const bool mem : {false, true}) {
      SCOPED_TRACE(std::string(hardLink ? "second name" : "link") + (mem ? ", TMemIniFile" : ", TIniFile"));
      TempDir dir;
      const std::filesystem::path mine = dir.path() / "mine", theirs = dir.path() / "theirs";
      std::filesystem::create_directories(mine);
      std::filesystem::create_directories(theirs);
      ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
      WriteBytes(mine / "p.ini", secret);
      ASSERT_EQ(::chmod((mine / "p.ini").c_str(), 0600), 0);
      ASSERT_TRUE(levyra_test::ShareFolder(theirs, true));
      if (hardLink)
        std::filesystem::create_hard_link(mine / "p.ini", theirs / "x.ini");
      else
        std::filesystem::create_symlink(mine / "p.ini", theirs / "x.ini");
      const std::string name = platform::Utf8ToGbk((theirs / "x.ini").string());
      if (mem) {
        TMemIniFile ini(name);
        EXPECT_EQ(ini.ReadString("s", "secret", ""), "");
        ini.WriteString("t", "k", "v");
        ini.UpdateFile();
      } else {
        TIniFile ini(name);
        EXPECT_EQ(ini.ReadString("s", "secret", ""), "");
        ini.WriteString("t", "k", "v");
      }
      EXPECT_EQ(ReadBytes(theirs / "x.ini"), "[t]\r\nk=v\r\n");
      EXPECT_FALSE(OtherUserFinds(theirs, "x.ini", "the user's own"));
      EXPECT_EQ(ReadBytes(mine / "p.ini"), secret);
      struct stat st {};
      EXPECT_TRUE(::lstat((mine / "p.ini").c_str(), &st) == 0 && (st.st_mode & 07777) == 0600);
    }
}

}  // namespace
}  // namespace rtl
