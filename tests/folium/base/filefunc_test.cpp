#include "folium/base/filefunc.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/path.h"
#include "platform/fs/temp.h"
#include "rtl/Classes.h"
#include "rtl/DateUtils.h"
#include "rtl/exceptions.h"
#include "support/ChildRun.h"
#include "support/CrashPoints.h"
#include "support/DeepTree.h"
#include "support/Env.h"
#include "support/Files.h"
#include "support/PrivateWrites.h"
#include "support/SharedTemp.h"
#include "support/TempDir.h"
#include "support/OtherUser.h"
#include "support/TheirFolder.h"

#include "base_test_util.h"

namespace fs = std::filesystem;
using namespace folium;

namespace {

using folium::test::Message;

void Touch(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> Lines(const rtl::TStrings& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// A fresh folder, known to the tests both natively and in stored form
// ("C:\tmp\...").
class FileFuncTest : public testing::Test {
 protected:
  std::string S(const std::string& rel) const { return FStored + "\\" + rel; }

  levyra_test::TempDir FDir;
  fs::path FNative = FDir.path();
  std::string FStored = platform::FromNativePath(FNative);
};

TEST_F(FileFuncTest, StoredPathsFindFilesWithoutRegardToCase) {
  Touch(FNative / "Task.TSK", "[Task]\r\n");
  Touch(FNative / "_REPORTS" / "a.txt", "report A");

  EXPECT_EQ(file2str(S("task.tsk")), "[Task]\r\n");
  EXPECT_EQ(file2str(S("_Reports\\A.txt")), "report A");
  EXPECT_TRUE(DirExists(S("_reports")));
  EXPECT_FALSE(DirExists(S("task.tsk")));
  EXPECT_EQ(FileSizeOf(S("TASK.tsk")), 8);

  // New names land in the folder that exists under another case.
  str2file("new", S("_Reports\\New.txt"));
  EXPECT_EQ(file2str((FNative / "_REPORTS" / "New.txt").native()), "new");
  EXPECT_FALSE(fs::exists(FNative / "_Reports"));
  EXPECT_EQ(DirSize(S("_reports")), 8 + 3);
}

TEST_F(FileFuncTest, WholeFileTextsAndBackups) {
  const std::string bytes("a\r\nb\0c\xff", 7);
  str2file(bytes, S("bin.dat"));
  EXPECT_EQ(file2str(S("bin.dat")), bytes);
  str2file("", S("bin.dat"));
  EXPECT_EQ(file2str(S("BIN.dat")), "");
  EXPECT_EQ(file2str(S("missing.txt")), "");
  EXPECT_EQ(file2str(FStored), "");  // a folder is no file
  EXPECT_EQ(Message([&] { str2file("x", S("nofolder\\x.txt")); }), "can not create file :" + S("nofolder\\x.txt"));

  // The default backup name, an older backup replaced, an explicit name.
  str2file("v1", S("Report.INI"));
  str2file("old backup", S("Report.INI~.bak"));
  EXPECT_EQ(BackupFile(S("report.ini")), S("report.ini~.bak"));
  EXPECT_EQ(file2str(S("Report.INI~.bak")), "v1");
  EXPECT_EQ(BackupFile(S("report.ini"), S("r.old")), S("r.old"));
  EXPECT_EQ(file2str(S("r.old")), "v1");
  EXPECT_EQ(BackupFile(S("none.ini")), "");
  EXPECT_FALSE(fs::exists(FNative / "none.ini~.bak"));
}

// A backup named into a folder others can write takes the name whatever
// someone put there, never writing through a link nor into their file.
TEST_F(FileFuncTest, ABackupIntoASharedFolderFollowsNoLink) {
  str2file("v1", S("Report.INI"));
  const std::vector<std::string> names{"a.bak", "b.bak", "c.bak"};
  levyra_test::SharedTempFolder shared(names);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string backup = platform::FromNativePath(shared.Path() / name);
    EXPECT_EQ(BackupFile(S("Report.INI"), backup), backup);
    EXPECT_EQ(levyra_test::ReadBytes(shared.Path() / name), "v1");
  }
  EXPECT_EQ(shared.Followed(), "");
}

// A file its owner alone may read stays so on its way into a folder others
// can write: cut at any change, a backup or a folder copy leaves nothing
// there that others could read.
TEST_F(FileFuncTest, APrivateFileIsNeverOpenToOthersOnItsWay) {
  const levyra_test::UmaskGuard umask(022);
  const std::string secret(100000, 's');
  Touch(FNative / "report.ini", secret);
  Touch(FNative / "src" / "sub" / "secret.ini", secret);
  for (const char* file : {"report.ini", "src/sub/secret.ini"}) ASSERT_EQ(::chmod((FNative / file).c_str(), 0600), 0);
  const fs::path shared = FNative / "shared";
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"BackupFile", [&] { BackupFile(S("report.ini"), S("shared\\report.bak")); }},
      {"copyDir", [&] { copyDir(S("src"), S("shared\\copy"), true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    levyra_test::ExpectPrivateOnItsWay(shared, c.run);
  }
}

TEST_F(FileFuncTest, ForceDirCreatesParentsFirstAndStopsAtABadLevel) {
  EXPECT_EQ(Message([] { ForceDir(""); }), "Unable to create directory");
  EXPECT_TRUE(ForceDir(S("a\\b\\c\\")));
  EXPECT_TRUE(fs::is_directory(FNative / "a" / "b" / "c"));
  EXPECT_TRUE(ForceDir(S("A\\B")));  // exists in another case
  EXPECT_FALSE(fs::exists(FNative / "A"));

  Touch(FNative / "file", "x");
  EXPECT_FALSE(ForceDir(S("file\\sub\\deeper")));
  EXPECT_FALSE(fs::exists(FNative / "file" / "sub"));

  // A drive root counts as present and is not created.
  const fs::path root = FNative / "qdrive";
  platform::SetDriveRoot('Q', root);
  for (const char* r : {"Q:", "Q:\\", "q:\\"}) {
    SCOPED_TRACE(r);
    EXPECT_TRUE(ForceDir(r));
  }
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(ForceDir("Q:\\x"));
  EXPECT_TRUE(fs::is_directory(root / "x"));
  platform::SetDriveRoot('Q', {});
}

TEST(FileFunc, PathTexts) {
  struct {
    const char* base;
    const char* path;
    const char* result;
  } rel[] = {
      {"C:\\a\\b\\c", "..\\..\\x", "C:\\a\\x"},
      {"C:\\a\\b\\c\\", "..\\x", "C:\\a\\b\\x"},
      {"C:\\a", "..\\x", "C:\\x"},
      {"C:\\a", "\\x\\y", "C:\\a\\x\\y"},
      {"C:\\a", "D:\\abs", "D:\\abs"},
      {"C:\\a", "\\\\srv\\share", "\\\\srv\\share"},
  };
  for (const auto& c : rel) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.path);
    EXPECT_EQ(ResolveRelativePath(c.base, c.path), c.result);
  }
  EXPECT_EQ(ResolveRelativePath("", "x"), CurrentDirPath() + "x");
  EXPECT_EQ(CurrentDirPath().back(), '\\');

  EXPECT_TRUE(MatchFileMask("Task.TSK", "*.tsk"));
  EXPECT_TRUE(MatchFileMask("报表1.txt", "报表?.TXT"));
  EXPECT_FALSE(MatchFileMask("Task.TSK", "*.txt"));
  EXPECT_TRUE(compareFileExt("a.Fr3", ".FR3"));
  EXPECT_FALSE(compareFileExt("a.fr3x", ".fr3"));
  EXPECT_TRUE(IsAbsolutePath("C:\\x"));
  EXPECT_TRUE(IsAbsolutePath("\\\\srv\\x"));
  EXPECT_FALSE(IsAbsolutePath("x\\y"));

  // "昞" and "晐" end in the bytes of "\" and "|": they stay whole.
  EXPECT_EQ(StripFileNameChars("a/b\\c:d*e?f\"g<h>i|j"), "abcdefghij");
  EXPECT_EQ(StripFileNameChars("昞|晐?"), "昞晐");
}

TEST_F(FileFuncTest, ListFilesInNameOrderWithFoldersBeforeTheirEntries) {
  Touch(FNative / "b.TXT", "1");
  Touch(FNative / "A.txt", "1");
  Touch(FNative / "s" / "f", "1");
  Touch(FNative / "s" / "g.txt", "1");
  struct {
    const char* rule;
    const char* mask;
    bool files, dirs, recur;
    std::vector<std::string> lines;
  } cases[] = {
      {"all", "", true, true, true, {"A.txt", "b.TXT", "s", "s\\f", "s\\g.txt"}},
      {"mask without case", "*.txt", true, false, true, {"A.txt", "b.TXT", "s\\g.txt"}},
      {"folders only, flat", "", false, true, false, {"s"}},
      {"files, flat", "", true, false, false, {"A.txt", "b.TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    rtl::TStringList list;
    listFiles(FStored + "\\", list, c.mask, c.files, c.dirs, c.recur);
    std::vector<std::string> expected;
    for (const std::string& l : c.lines) expected.push_back(S(l));
    EXPECT_EQ(Lines(list), expected);
  }
}

TEST_F(FileFuncTest, CopyDirRefusesItsOwnSubfolder) {
  Touch(FNative / "src" / "x.txt", "new");
  Touch(FNative / "src" / "sub" / "y.txt", "y");
  Touch(FNative / "dst" / "x.txt", "old");

  EXPECT_TRUE(copyDir(S("SRC"), S("dst"), false));
  EXPECT_EQ(file2str(S("dst\\x.txt")), "old");
  EXPECT_EQ(file2str(S("dst\\sub\\y.txt")), "y");
  EXPECT_TRUE(copyDir(S("src"), S("dst"), true));
  EXPECT_EQ(file2str(S("dst\\x.txt")), "new");

  EXPECT_FALSE(copyDir(S("src"), S("src\\sub\\copy"), true));
  EXPECT_FALSE(copyDir(S("src"), S("Src"), true));
  EXPECT_FALSE(fs::exists(FNative / "src" / "sub" / "copy"));
  EXPECT_FALSE(copyDir(S("nothing"), S("dst2"), true));
}

// A folder only its owner may enter, copied into a folder everyone may
// write, is entered by no one else in its copy: its files there are read
// by no other user.
TEST_F(FileFuncTest, APrivateFolderStaysPrivateInItsCopy) {
  const levyra_test::UmaskGuard umask(022);
  Touch(FNative / "private" / "sub" / "a.txt", "a");
  ASSERT_EQ(::chmod((FNative / "private" / "sub" / "a.txt").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((FNative / "private").c_str(), 0700), 0);
  const fs::path shared = FNative / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  // the way to it open to all, as the shared temporary folder's is
  ASSERT_EQ(::chmod(FNative.c_str(), 0755), 0);
  ASSERT_TRUE(copyDir(S("private"), S("shared\\copy"), true));
  EXPECT_EQ(file2str(S("shared\\copy\\sub\\a.txt")), "a");
  struct stat st {};
  ASSERT_EQ(::stat((shared / "copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (!levyra_test::CanPlayOtherUser()) {
    std::cout << "no other user to play: only the copy's bits were checked\n";
    return;
  }
  // what is open to that user is read (the original, opened up), the copy is not
  ASSERT_EQ(::chmod((FNative / "private").c_str(), 0755), 0);
  EXPECT_TRUE(levyra_test::OtherUserReads(FNative, "private/sub/a.txt"));
  EXPECT_FALSE(levyra_test::OtherUserReads(FNative, "shared/copy/sub/a.txt"));
}

// Another user's set-uid and set-gid programs, copied by a script as root,
// come out as plain programs: no one runs them as root through the copy.
// A shared folder in the copy stays sticky.
TEST_F(FileFuncTest, CopyDirMakesNoSetIdProgram) {
  const levyra_test::UmaskGuard umask(022);
  Touch(FNative / "progs" / "uid", "#!/bin/sh\n");
  Touch(FNative / "progs" / "gid", "#!/bin/sh\n");
  fs::create_directories(FNative / "progs" / "drop");
  const bool theirs = levyra_test::CanPlayOtherUser();
  for (const auto& [name, mode] : {std::pair<const char*, mode_t>{"uid", 04755}, {"gid", 02755}, {"drop", 01777}}) {
    const fs::path p = FNative / "progs" / name;
    if (theirs) {
      ASSERT_EQ(::chown(p.c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid), 0);
    }
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  }
  ASSERT_TRUE(copyDir(S("progs"), S("copy"), true));
  for (const char* name : {"uid", "gid"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::lstat((FNative / "copy" / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
  struct stat st {};
  ASSERT_EQ(::lstat((FNative / "copy" / "drop").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01755u);
  if (!theirs) std::cout << "no other user to play: the programs were the copier's own\n";
}

// What a copy leaves out makes it false, the rest being copied: a fifo, a
// folder its owner may not read (as root too), and the whole copy when a
// folder of another user's, open to all in a shared folder, waits at its
// name; the private folder of the source alone when such a folder waits at
// its name in the user's target, which the copy goes into again.
TEST_F(FileFuncTest, CopyDirIsFalseWhenItLeavesSomethingOut) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& src, const fs::path& to)> lay;
    bool copied;  // the plain file came over
  } cases[] = {
      {"a fifo", [](const fs::path& src, const fs::path&) { ASSERT_EQ(::mkfifo((src / "fifo").c_str(), 0644), 0); },
       true},
      {"an unreadable folder",
       [](const fs::path& src, const fs::path&) {
         Touch(src / "locked" / "b.txt", "b");
         ASSERT_EQ(::chmod((src / "locked").c_str(), 0), 0);
       },
       true},
      {"another user's folder at the name",
       [](const fs::path&, const fs::path& to) {
         fs::create_directories(to);
         ASSERT_TRUE(levyra_test::ShareFolder(to.parent_path(), false));
         ASSERT_EQ(::chown(to.c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid), 0);
         ASSERT_EQ(::chmod(to.c_str(), 0777), 0);
       },
       false},
      {"another user's folder at a sub-folder's name",
       [](const fs::path& src, const fs::path& to) {
         ASSERT_EQ(levyra_test::LayTheirFolderAtAPrivateOne(src, to), fs::path("shared/private"));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name).find("another user") != std::string::npos && !levyra_test::CanPlayOtherUser()) {
      std::cout << "only root can give a folder to another user: " << c.name << " not tried\n";
      continue;
    }
    const fs::path src = FNative / "src", to = FNative / "shared" / "copy";
    for (const fs::path& p : {src, to}) fs::remove_all(p);
    Touch(src / "a.txt", "a");
    fs::create_directories(to.parent_path());
    c.lay(src, to);
    const levyra_test::TChildRun run = levyra_test::RunInChild(
        [&] {
          if (!levyra_test::ObeyPermissionBits()) return 2;
          return copyDir(S("src"), S("shared\\copy"), true) ? 1 : 0;  // 0: false, as it must be
        },
        levyra_test::kChildBound);
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.exitCode;
    EXPECT_EQ(fs::exists(to / "a.txt"), c.copied);
    EXPECT_FALSE(levyra_test::OtherUserReads(to, "shared/private/secret.txt"));
    if (fs::exists(src / "locked")) ::chmod((src / "locked").c_str(), 0755);
  }
}

// The scripts' delete takes a tree deeper than any path (40,000 bytes
// through it) whole, in a process allowed 256 descriptors.
TEST_F(FileFuncTest, AScriptsDeleteTakesATreeOfAnyDepth) {
  const fs::path tree = FNative / "deep";
  const levyra_test::DeepCleanup cleanup({tree});
  ASSERT_TRUE(levyra_test::MakeDeepChain(tree, 20000));
  // DeleteDirTree deletes through ShellDeleteFiles
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] { return levyra_test::LimitOpenFiles(256) && DeleteDirTree(S("deep\\")) ? 0 : 1; }, levyra_test::kChildBound);
  EXPECT_TRUE(run.finished && run.exitCode == 0) << run.exitCode << " " << run.signal;
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
}

// A script's delete through a link and "..", however the path resolves,
// never takes the home folder.
TEST_F(FileFuncTest, ADeleteThroughALinkLeavesTheHomeFolder) {
  const levyra_test::EnvGuard home("HOME", (FNative / "home").native());
  for (const char* path : {"home\\l\\..", "home\\l\\..\\", "home\\m\\..\\.."}) {
    SCOPED_TRACE(path);
    Touch(FNative / "home" / "keep.txt", "keep");
    fs::create_directories(FNative / "home" / "deep" / "inner");
    fs::create_directories(FNative / "other" / "in");
    std::error_code ec;
    fs::create_directory_symlink(FNative / "other" / "in", FNative / "home" / "l", ec);
    fs::create_directory_symlink(FNative / "home" / "deep" / "inner", FNative / "home" / "m", ec);
    DeleteDirTree(S(path));
    ShellDeleteFiles(S(path));
    EXPECT_EQ(file2str(S("home\\keep.txt")), "keep");
  }
}

TEST_F(FileFuncTest, DeleteRefusesEmptyPathsAndDriveRoots) {
  Touch(FNative / "drive" / "keep.txt", "k");
  platform::SetDriveRoot('R', FNative / "drive");
  for (const char* p : {"", "R:", "R:\\", "r:\\"}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(DeleteDirTree(p));
    EXPECT_FALSE(ShellDeleteFiles(p));
  }
  platform::SetDriveRoot('R', {});
  EXPECT_TRUE(fs::exists(FNative / "drive" / "keep.txt"));
  EXPECT_FALSE(ShellDeleteFiles(std::string(300, 'a')));

  Touch(FNative / "Tree" / "sub" / "f", "f");
  EXPECT_TRUE(DeleteDirTree(S("tree\\")));
  EXPECT_FALSE(fs::exists(FNative / "Tree"));
  Touch(FNative / "one.txt", "1");
  EXPECT_TRUE(ShellDeleteFiles(S("ONE.txt")));
  EXPECT_FALSE(fs::exists(FNative / "one.txt"));
  EXPECT_FALSE(ShellDeleteFiles(S("one.txt")));
}

using levyra_test::EnvGuard;
using levyra_test::FileSizeLimit;

// Temporary files lie in the process's own folder, never at a name of the
// shared temporary folder, where another user may have put a link or a file
// of theirs first.
TEST_F(FileFuncTest, TempFilesStayInTheOwnFolder) {
  std::vector<std::string> old;  // what the names once were
  for (int n = 1; n <= 30; ++n) old.push_back(std::to_string(n) + ".tmp");
  levyra_test::SharedTempFolder shared(old);
  const std::string t = getTempPath();
  fs::path own;
  ASSERT_FALSE(platform::OwnTempFolder(own));
  EXPECT_TRUE(fs::equivalent(platform::ResolveStoredPath(t), own)) << t;

  // A name handed out names a file made for it, this user's alone.
  const std::string name = getTempFileName(".xls");
  EXPECT_EQ(name.compare(0, t.size(), t), 0) << name;
  EXPECT_TRUE(compareFileExt(name, ".xls"));
  const fs::path native = platform::ResolveStoredPath(name);
  EXPECT_TRUE(fs::is_regular_file(native));
  EXPECT_EQ(fs::status(native).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  str2file("by name", name);
  EXPECT_EQ(file2str(name), "by name");
  const std::string second = getTempFileName(".xls");
  EXPECT_NE(second, name);
  fs::remove(platform::ResolveStoredPath(second));

  const std::string bytes(4096, 'x');
  std::string held;
  {
    const TTempFile file(".rpt", bytes);
    held = file.FileName();
    EXPECT_EQ(held.compare(0, t.size(), t), 0) << held;
    EXPECT_TRUE(compareFileExt(held, ".rpt"));
    EXPECT_EQ(file.NativeName(), platform::ResolveStoredPath(held));
    EXPECT_EQ(file2str(held), bytes);
    EXPECT_EQ(fs::status(file.NativeName()).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(platform::ResolveStoredPath(held))) << "gone with the object";
  try {
    const TTempFile file(".tmp");
    held = file.FileName();
    throw rtl::Exception("fails half-way");
  } catch (const rtl::Exception&) {
  }
  EXPECT_FALSE(fs::exists(platform::ResolveStoredPath(held))) << "gone on the way out of a failure too";

  {  // A write that stops short raises and leaves nothing behind.
    FileSizeLimit limit(1000);
    const std::string msg = Message([&] { TTempFile file(".tmp", bytes); });
    EXPECT_EQ(msg.rfind("can not create file :" + t, 0), 0u) << msg;
  }
  fs::remove(native);
  for (const auto& e : fs::directory_iterator(own)) ADD_FAILURE() << "left: " << e.path();
  EXPECT_EQ(shared.Changes(), "");
}

TEST_F(FileFuncTest, NoTempFileWhereNoOwnFolderCanBeMade) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  fs::create_directories(FNative / "Tmp");
  EnvGuard tmp("TMPDIR", (FNative / "Tmp").native());
  Touch(FNative / "file", "x");
  EnvGuard data("LEVYRA_DATA", (FNative / "file" / "TaxReport").native());
  fs::path own;
  ASSERT_FALSE(platform::OwnTempFolder(own));
  fs::remove_all(own);
  fs::permissions(FNative / "Tmp", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(Message([] { getTempPath(); }), "无法创建临时目录");
  EXPECT_EQ(Message([] { getTempFileName(".tmp"); }), "无法创建临时目录");
  EXPECT_EQ(Message([] { TTempFile file; }), "无法创建临时目录");
  fs::permissions(FNative / "Tmp", fs::perms::owner_all);
}

TEST_F(FileFuncTest, FileTimesInLocalTime) {
  Touch(FNative / "t.txt", "t");
  const TDateTime when = rtl::EncodeDateTime(2024, 3, 5, 10, 20, 31, 500);
  EXPECT_TRUE(SetFileModifyTime(S("T.TXT"), when));
  // The system's date stamps count in steps of two seconds.
  EXPECT_EQ(rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", GetFileModifyTime(S("t.txt"))), "2024-03-05 10:20:30.000");
  EXPECT_GT(GetFileAccessTime(S("t.txt")), rtl::EncodeDate(2000, 1, 1));
  for (auto get : {&GetFileModifyTime, &GetFileAccessTime, &GetFileCreateTime}) EXPECT_EQ(get(S("none")), 0);
  EXPECT_FALSE(SetFileModifyTime(S("none"), when));
}

TEST(FileFunc, DrivesStartWithTheRootFileSystem) {
  rtl::TStringList drives, volumes;
  listDriver(drives, &volumes);
  ASSERT_GE(drives.Count(), 1);
  EXPECT_EQ(drives[0], "C:");
  EXPECT_EQ(volumes.Count(), drives.Count());
  const std::string upper = DriveVolumeLabel('C');
  ASSERT_GE(upper.size(), 2u);
  EXPECT_EQ(upper.front(), '[');
  EXPECT_EQ(upper.back(), ']');
  EXPECT_EQ(volumes[0], upper);
  EXPECT_EQ(DriveNetworkName('C'), upper);  // not a network drive
  EXPECT_EQ(DriveVolumeLabel('@'), "[]");
}

}  // namespace
