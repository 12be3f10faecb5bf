/*
 * Tests the general helpers of U_PubFunc: path joining, file CRC-32 and the CRC side file,
 * file-name templates with $...$ macros, and the taxpayer-id rule. It also covers small text and
 * list utilities, file and folder copies, and the declaration archive. PubFuncTest gives each test
 * its own temporary folder, plus a stored form of that folder that ends in a backslash. Write
 * returns paths in the stored form, while reads use native paths. The copy tests go past plain
 * results to shared and sticky folders, links swapped in during a copy, and the file modes seen at
 * each step, with support helpers doing the setup.
 */
#include "tax/core/U_PubFunc.h"

#include "platform/fs/path.h"
#include "rtl/Classes.h"
#include "support/CrashPoints.h"
#include "support/Files.h"
#include "support/LinkToggler.h"
#include "support/PrivateWrites.h"
#include "support/SharedTemp.h"
#include "support/TempDir.h"
#include "support/TheirFolder.h"
#include "tax/core/U_DateUtil.h"
#include "tax/core/U_PubDefs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class PubFuncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing backslash lets tests append a bare file name to the stored folder.
    folder_ = platform::FromNativePath(dir_) + "\\";
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes exact, which the CRC values depend on.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return folder_ + name;
  }
  static std::string Read(const fs::path& p) { return levyra_test::ReadBytes(p); }
  levyra_test::TempDir tmp_;
  const std::filesystem::path dir_ = tmp_.path();
  std::string folder_;
};

// JoinPath inserts a backslash only when neither side has one at the join, and an empty side
// returns the other side as is.
TEST(PubFunc, JoinPath) {
  struct Case {
    const char *a, *b, *joined;
  } cases[] = {
      {"C:\\a\\", "\\b", "C:\\a\\\\b"},  // both sides have one: nothing removed
      {"C:\\a", "b", "C:\\a\\b"},
      {"C:\\a\\", "b", "C:\\a\\b"},
      {"C:\\a", "\\b", "C:\\a\\b"},
      {"", "b", "b"},
      {"a", "", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    EXPECT_EQ(tax::JoinPath(c.a, c.b), c.joined);
  }
  // The trailing backslash of the last part is kept.
  EXPECT_EQ(tax::JoinPaths({"C:\\Data", "110101000000000", "state\\"}), "C:\\Data\\110101000000000\\state\\");
}

// The small cases are the standard CRC-32 check values, printed as eight upper-case hex digits; an
// empty file gives 00000000.
TEST_F(PubFuncTest, Crc32OfFiles) {
  struct Case {
    std::string bytes, crc;
  } cases[] = {
      {"", "00000000"},
      {"abc", "352441C2"},
      {"123456789", "CBF43926"},
      {std::string(200000, 'x'), ""},  // more than one 64 KiB block: checked against one pass below
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    std::string file = Write("f.bin", c.bytes);
    // For the large case, the expected value comes from a single Crc32Update pass with initial
    // value 0xFFFFFFFF and a final inversion. FileCrc32's block-by-block result must chain to the
    // same number.
    if (c.crc.empty()) {
      char want[9];
      std::snprintf(want, sizeof want, "%08X", ~tax::Crc32Update(0xFFFFFFFFu, c.bytes.data(), c.bytes.size()));
      c.crc = want;
    }
    EXPECT_EQ(tax::FileCrc32(file), c.crc);
  }
  // A missing file throws rather than returning a value.
  EXPECT_THROW(tax::FileCrc32(folder_ + "missing.xml"), rtl::Exception);
}

// A trailing _V10 or _JK before the extension, in any case, is replaced by _CRC; otherwise _CRC is
// appended. The result ends in lower-case .xml even for .XML input.
TEST(PubFunc, CrcFileNameByEnding) {
  struct Case {
    const char *xml, *crc;
  } cases[] = {
      {"D:\\out\\taxML_X_V10.xml", "D:\\out\\taxML_X_CRC.xml"},
      {"SB_JK.xml", "SB_CRC.xml"},
      {"a.xml", "a_CRC.xml"},
      {"taxml_x_v10.XML", "taxml_x_CRC.xml"},
      // "_V10" or "_JK" inside the name is not the ending
      {"TAXML_V10_JK.xml", "TAXML_V10_CRC.xml"},
      {"SB_JK_V10_2013.xml", "SB_JK_V10_2013_CRC.xml"},
      {"D:\\dir_V10\\a.xml", "D:\\dir_V10\\a_CRC.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(tax::CrcFileNameOf(c.xml), c.crc);
  }
}

TEST_F(PubFuncTest, CrcFileWritten) {
  // An older CRC file is placed first, so the test shows WriteCrcFile overwriting it.
  std::string xml = Write("taxML_A_V10.xml", "abc");
  Write("taxML_A_CRC.xml", "old");
  std::string crcFile, crcValue;
  tax::WriteCrcFile(xml, "FILE", "NAME", crcFile, crcValue);
  EXPECT_EQ(crcFile, folder_ + "taxML_A_CRC.xml");
  EXPECT_EQ(crcValue, "352441C2");
  // The side file is GBK-declared XML with CRLF line ends and a tab indent. Its element and
  // attribute names come from the FILE and NAME arguments, and the attribute holds the bare file
  // name.
  EXPECT_EQ(Read(dir_ / "taxML_A_CRC.xml"),
            "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<CRC>\r\n\t<FILE NAME=\"taxML_A_V10.xml\" "
            "CRCVALUE=\"352441C2\"/>\r\n</CRC>\r\n");
}

TEST(PubFunc, FileTemplates) {
  struct Case {
    const char *file, *tmpl, *stripped;
    bool match;
  } cases[] = {
      {"SB_110101000000000_200501.xml", "SB_$PYRSBH$_$SSQ$.xml", "SB__.xml", true},
      {"C:\\x\\sb_110101000000000_200501.XML", "SB_$PYRSBH$_$SSQ$.xml", "sb__.XML", true},
      // "." as the stop character: an earlier "_" ends the cut
      {"FB5_110101_20130101_20130131_1_2.xml", "FB5_$PYRSBH$_$SSQ_Q$_$SSQ_Z$_$PKGID$_$PKGCOUNT$.xml",
       "FB5_____.xml", true},
      {"OTHER_110101_200501.xml", "SB_$PYRSBH$_$SSQ$.xml", "OTH__200501.xml", false},
      // a stop character that does not occur removes nothing
      {"SB_1101", "SB_$PYRSBH$.xml", "SB_1101", false},
      // an unpaired "$" is text, no endless loop
      {"A$B.xml", "A$B.xml", "A$B.xml", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string name(c.file);
    // Everything up to the last backslash is dropped, so StripFileMacros sees only the file name
    // while MatchFileTemplate gets the full path. The second case shows a path with a folder and a
    // lower-case name still matching.
    name = name.substr(name.find_last_of('\\') == std::string::npos ? 0 : name.find_last_of('\\') + 1);
    EXPECT_EQ(tax::StripFileMacros(name, c.tmpl), c.stripped);
    EXPECT_EQ(tax::MatchFileTemplate(c.file, c.tmpl), c.match);
  }
}

// An empty string means the id is valid. Lengths 14 and 21 fail the length rule, while lower-case
// letters, spaces and dashes fail the character rule.
TEST(PubFunc, TaxpayerIdRule) {
  struct Case {
    const char* id;
    const char* error;
  } cases[] = {
      {"110101000000000", ""},
      {"11010100000000ABCDEF", ""},
      {"11010100000000", "纳税人识别号长度应在15至20之间"},         // 14
      {"110101000000000ABCDEF", "纳税人识别号长度应在15至20之间"},  // 21
      {"110101000000000abc", "纳税人识别号只能由大写字母和数字组成！"},
      {"110101000000000 -", "纳税人识别号只能由大写字母和数字组成！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(tax::TaxpayerIdError(c.id), c.error);
  }
}

TEST(PubFunc, TextsAndLists) {
  // A count larger than the text returns the whole text.
  EXPECT_EQ(tax::RightText("abc", 5), "abc");
  EXPECT_EQ(tax::RightText("abcdef", 2), "ef");
  // A year or year-month is filled to eight characters with dashes.
  EXPECT_EQ(tax::PadPeriod("2005"), "2005----");
  EXPECT_EQ(tax::PadPeriod("200501"), "200501--");
  // With true the padding goes on the left, giving 007. PadRightText takes the width first and
  // pads with spaces.
  EXPECT_EQ(tax::PadText("7", '0', 3, true), "007");
  EXPECT_EQ(tax::PadRightText(4, "ab"), "ab  ");
  EXPECT_EQ(tax::IntToStr2(7), "07");
  EXPECT_TRUE(tax::IsNumeric("12.5"));
  EXPECT_FALSE(tax::IsNumeric("12a"));
  std::string text;
  // CRLF is placed only between lines, not after the last.
  tax::AppendLine(text, "a");
  tax::AppendLine(text, "b");
  EXPECT_EQ(text, "a\r\nb");

  rtl::TStringList list;
  // The quote inside O'K is doubled when the list is quoted, as in SQL string literals.
  tax::CommaTextToList("ZZS,O'K", list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(tax::ListToQuotedList(&list), "'ZZS','O''K'");
  // A null list joins to an empty string.
  EXPECT_EQ(tax::JoinList(nullptr, ","), "");
  // Spaces around numbers are ignored, while a part that is not a number throws rtl::Exception.
  EXPECT_EQ(tax::CommaTextToIntArray(" 1, 2 ,3 "), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_THROW(tax::CommaTextToIntArray("1,x"), rtl::Exception);
  EXPECT_EQ(tax::GetReportDtd("DKZYFPY"), "DKZZSZYFPDKLJK.dtd");
  EXPECT_TRUE(tax::IsDtdReport("FJWZKJQDY"));
  EXPECT_FALSE(tax::IsDtdReport("ZZSZBY"));
  // These indexes pin the order of entries in both text tables.
  EXPECT_STREQ(tax::ReportStateTexts[6], "未知");
  EXPECT_STREQ(tax::DeclareStatusShortTexts[1], "等待查询");
}

// DeleteFolder accepts a trailing backslash, a folder already gone and an empty path, returning
// true each time. CopyFolder creates missing target levels such as copy\deep. With false as its
// last argument, it returns true for a source folder that does not exist.
TEST_F(PubFuncTest, CopiesReplaceOnlyWithACompleteFile) {
  std::string src = Write("src.txt", "new");
  std::string dst = Write("dst.txt", "old");
  fs::permissions(dir_ / "dst.txt", fs::perms::owner_read);  // read-only target
  EXPECT_TRUE(tax::CopyFileReplace(src, dst));
  EXPECT_EQ(Read(dir_ / "dst.txt"), "new");
  // a missing source leaves the target as it was
  EXPECT_FALSE(tax::CopyFileReplace(folder_ + "missing.txt", dst));
  EXPECT_EQ(Read(dir_ / "dst.txt"), "new");

  fs::create_directories(dir_ / "tree" / "sub");
  std::ofstream(dir_ / "tree" / "sub" / "x.ini") << "x";
  EXPECT_TRUE(tax::CopyFolder(folder_ + "tree", folder_ + "copy\\deep", true));
  EXPECT_EQ(Read(dir_ / "copy" / "deep" / "sub" / "x.ini"), "x");
  EXPECT_TRUE(tax::CopyFolder(folder_ + "none", folder_ + "copy2", false));
  EXPECT_TRUE(tax::DeleteFolder(folder_ + "copy\\"));
  EXPECT_FALSE(fs::exists(dir_ / "copy"));
  EXPECT_TRUE(tax::DeleteFolder(folder_ + "copy"));
  EXPECT_TRUE(tax::DeleteFolder(""));
}

// A copy into a folder others can write takes the name whatever someone
// put there, never writing through a link nor into their file.
TEST_F(PubFuncTest, ACopyIntoASharedFolderFollowsNoLink) {
  // After three copies into names prepared in a folder others can write, an empty Followed() is
  // the pass condition.
  const std::string src = Write("src.txt", "ours");
  const std::vector<std::string> names{"a.txt", "b.txt", "c.txt"};
  levyra_test::SharedTempFolder shared(names);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(tax::CopyFileReplace(src, platform::FromNativePath(shared.Path() / name)));
    EXPECT_EQ(Read(shared.Path() / name), "ours");
  }
  EXPECT_EQ(shared.Followed(), "");
}

// The program's folder copy goes through the tree walker: a link at the
// target's name or at a sub-folder's name, planted before or raced in while
// it copies, takes no file of it elsewhere.
TEST_F(PubFuncTest, AFolderCopyIntoASharedFolderFollowsNoLink) {
  const fs::path victim = dir_ / "victim", shared = dir_ / "shared";
  fs::create_directories(victim);
  Write("victim/x.ini", "the victim's own");
  fs::create_directories(dir_ / "tree" / "sub");
  Write("tree/sub/x.ini", "ours");
  fs::create_directories(shared);
  // 01777 makes the folder writable by all, with the sticky bit set. The link planted inside it
  // points at the victim folder.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  fs::create_directory_symlink(victim, shared / "planted");
  // Copying into a name that is a link must fail rather than write into the folder it points to.
  EXPECT_FALSE(tax::CopyFolder(folder_ + "tree\\sub", platform::FromNativePath(shared / "planted"), true));
  // The victim folder must still hold exactly its one file, with its original contents.
  auto victimAsItWas = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(victim)) names.push_back(e.path().filename().string());
    return names == std::vector<std::string>{"x.ini"} && Read(victim / "x.ini") == "the victim's own";
  };
  EXPECT_TRUE(victimAsItWas());
  // LinkToggler races a link named sub, pointing at the victim, against the copies below.
  levyra_test::LinkToggler other(shared, "sub", victim);
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Runs up to 500 rounds or 60 seconds, whichever comes first, to give the race many chances.
  for (int round = 0; round < 500 && std::chrono::steady_clock::now() < bound; ++round) {
    tax::CopyFolder(folder_ + "tree", platform::FromNativePath(shared), true);
    // Checking after every round reports the round in which the victim changed.
    ASSERT_TRUE(victimAsItWas()) << "round " << round;
    // ours, in a sticky folder: the other user cannot take it away meanwhile
    if (fs::is_directory(fs::symlink_status(shared / "sub"))) fs::remove_all(shared / "sub");
  }
}

// A file its owner alone may read stays so on its way into a folder others
// can write: cut at any change, the program's copies leave nothing there
// that others could read.
TEST_F(PubFuncTest, APrivateFileIsNeverOpenToOthersOnItsWay) {
  // A umask of 022 leaves others' read permission on newly created files, so privacy of the copies
  // cannot come from the umask.
  const levyra_test::UmaskGuard umask(022);
  const std::string secret(100000, 's');
  const std::string src = Write("secret.txt", secret);
  fs::create_directories(dir_ / "tree");
  Write("tree/secret.txt", secret);
  // Both sources are owner-only at 0600. ExpectPrivateOnItsWay runs each copy and checks that
  // nothing readable by others appears in shared at any step.
  for (const char* file : {"secret.txt", "tree/secret.txt"}) ASSERT_EQ(::chmod((dir_ / file).c_str(), 0600), 0);
  const fs::path shared = dir_ / "shared";
  const std::string stored = platform::FromNativePath(shared);
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"CopyFileReplace", [&] { tax::CopyFileReplace(src, stored + "\\copy.txt"); }},
      {"CopyFolder", [&] { tax::CopyFolder(folder_ + "tree", stored + "\\copy", true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    levyra_test::ExpectPrivateOnItsWay(shared, c.run);
  }
}

// Every input is stored at the top of the archive, and the SB_ files are stored again under ZZS/.
// An extra entry named after the shortest name, with _PYRXX before .xml, is added at the top.
TEST_F(PubFuncTest, DeclarationPackage) {
  std::string a = Write("SB_ZZS_110101000000000_V10.xml", "<a/>");
  std::string b = Write("SB_FB1_110101000000000_V10_LONGER.xml", "<b/>");
  std::string c = Write("Control_110101000000000_20130601_V10.xml", "<c/>");
  // as short as the first: the first of equally short names gives the copy
  std::string d = Write("SB_ZZS_110101000000000_CRC.xml", "<crc/>");
  const levyra_test::TempDir pkg;
  const std::string archive = platform::FromNativePath(pkg.path()) + "\\levyra_pkg.zip";
  ASSERT_TRUE(tax::ZipDeclFiles(archive, "", {a, b, c, d}));

  std::string out;
  // The listing is sorted, so the comparison does not depend on the order entries were written.
  FILE* p = popen(("unzip -Z1 '" + platform::ToNativePath(archive).string() + "' | sort").c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  EXPECT_EQ(out,
            "Control_110101000000000_20130601_V10.xml\n"
            "SB_FB1_110101000000000_V10_LONGER.xml\n"
            "SB_ZZS_110101000000000_CRC.xml\n"
            "SB_ZZS_110101000000000_V10.xml\n"
            "SB_ZZS_110101000000000_V10_PYRXX.xml\n"
            "ZZS/SB_FB1_110101000000000_V10_LONGER.xml\n"
            "ZZS/SB_ZZS_110101000000000_CRC.xml\n"
            "ZZS/SB_ZZS_110101000000000_V10.xml\n");
  fs::remove(platform::ToNativePath(archive));
  // An empty file list gives false.
  EXPECT_FALSE(tax::ZipDeclFiles(archive, "", {}));
}

// A folder copy into the user's target, where another user made a folder
// open to all at the name of a private sub-folder of the source: nothing of
// it goes there, and the copy is false.
TEST_F(PubFuncTest, AFolderCopyPutsNothingIntoAnotherUsersFolderBelowItsTarget) {
  if (!levyra_test::CanPlayOtherUser()) GTEST_SKIP() << "only root can give a folder to another user";
  // An empty result means the setup could not be laid out, so the test stops here.
  const fs::path mine = levyra_test::LayTheirFolderAtAPrivateOne(dir_ / "tree", dir_ / "copy");
  ASSERT_FALSE(mine.empty());
  Write("tree/kept.ini", "kept");
  EXPECT_FALSE(tax::CopyFolder(folder_ + "tree", folder_ + "copy", true));
  // Files copied before the refusal stay in the target, although the copy as a whole reports
  // false.
  EXPECT_EQ(Read(dir_ / "copy" / "kept.ini"), "kept");
  // The private file must not be readable by the other user through their folder.
  EXPECT_FALSE(levyra_test::OtherUserReads(dir_ / "copy", mine / "secret.txt"));
}

}  // namespace
