// Tables and whole-file writers in folders other users can write: what
// another user plants there (a journal of theirs, a link, a second name of
// a file of the user's, a fifo) is never written through, never waited
// on, and lends no permission bits.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "folium/db/journal.h"
#include "platform/codec/codec.h"
#include "platform/fs/changes.h"
#include "platform/fs/tree.h"
#include "rtl/IniFiles.h"
#include "rtl/NewFiles.h"
#include "rtl/Streams.h"
#include "support/Acl.h"
#include "support/CrashPoints.h"
#include "support/OtherUser.h"
#include "xbase_test_util.h"

namespace folium::db::test {
namespace {

namespace fs = std::filesystem;

constexpr FIELD4INFO kMemoFields[] = {
    {"NAME", 'C', 6, 0, r4null}, {"NOTE", 'M', 4, 0, r4null}, {nullptr, 0, 0, 0, 0}};

constexpr TAG4INFO kTags[] = {{"N", "NAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

constexpr const char* kSecret = "root secret, long";

// A journal record as a process that died would have left it: putting
// `bytes` back at `at` of `name` and cutting it to `oldSize`, with its
// checksum.
std::string JournalRecord(const std::string& name, uint64_t oldSize, uint64_t at, const std::string& bytes) {
  auto put = [](std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string rec;
  put(rec, name.size(), 4);
  rec += name;
  put(rec, oldSize, 8);
  put(rec, at, 8);
  put(rec, bytes.size(), 4);
  rec += bytes;
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : rec) h = (h ^ c) * 0x100000001B3ull;
  put(rec, h, 8);
  return rec;
}
constexpr const char* kJournalMagic = "LVJRNL1\n";
std::string JournalBytes(const std::string& name, uint64_t oldSize, uint64_t at, const std::string& bytes) {
  return kJournalMagic + JournalRecord(name, oldSize, at, bytes);
}

// A file's permission bits and bytes, as "0600 bytes".
std::string StateOf(const fs::path& p) {
  struct stat st {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777);
  return std::string(mode) + " " + levyra_test::ReadBytes(p);
}

// Whether the other user opens `name` of `folder` for writing.
bool OtherUserWrites(const fs::path& folder, const std::string& name) {
  const int start = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) return false;
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::BecomeOtherUser()) return 2;
        return ::openat(start, name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) >= 0 ? 0 : 1;
      },
      levyra_test::kChildBound);
  ::close(start);
  return run.finished && run.exitCode == 0;
}

class SharedTableFolder : public XbaseTest {
 protected:
  fs::path Shared() const { return dir_ / "shared"; }
  std::string Table() const { return platform::Utf8ToGbk((Shared() / "t.dbf").string()); }

  // A table with a memo, made by the user in a fresh folder that is then
  // shared; false when that kind of sharing cannot be played here.
  bool MakeSharedTable(bool othersFolder, const TAG4INFO* tags = nullptr) {
    fs::remove_all(Shared());
    fs::create_directories(Shared());
    DATA4* d = d4create(c4_, Table().c_str(), kMemoFields, tags);
    EXPECT_NE(d, nullptr) << code4errorCode(c4_, 0);
    code4close(c4_);
    return levyra_test::ShareFolder(Shared(), othersFolder);
  }

  // A table with one record at `table` (GBK), closed.
  void MakeTableWithARecord(const std::string& table) {
    DATA4* d = d4create(c4_, table.c_str(), kMemoFields, nullptr);
    ASSERT_NE(d, nullptr) << ErrorNow();
    ASSERT_EQ(d4appendStart(d, 0), 0);
    d4blank(d);
    Set(d, "NAME", "mine");
    ASSERT_EQ(d4append(d), 0);
    code4close(c4_);
  }

  // The text of the failure pending in the context.
  std::string ErrorNow() { return error4text(c4_, code4errorCode(c4_, 0)); }
};

// A journal in a shared folder is played back only when it is the user's
// own plain file with one name, and only into the table's own files, each
// such a file too: else the table is refused naming what was wrong, and
// nothing is written through what was planted.
TEST_F(SharedTableFolder, AJournalPlaysBackOnlyIntoTheTablesOwnFiles) {
  enum Plant { kSymlink, kHardLink, kPlain };
  struct Case {
    const char* what;
    bool othersFolder;
    bool theirJournal;
    const char* named;  // the file the journal writes into
    Plant plant;        // what is at that name
    Plant journal;      // what is at the journal's name: its own file, or a name of one elsewhere
    const char* blamed;
  } cases[] = {
      {"their journal names a link", false, true, "x", kSymlink, kPlain, kJournalName},
      {"our journal names a link", false, false, "x", kSymlink, kPlain, "x"},
      {"our journal names a file of no table", false, false, "x", kPlain, kPlain, "x"},
      {"the memo swapped for a link", true, false, "t.fpt", kSymlink, kPlain, "t.fpt"},
      {"the memo swapped for a link, their journal", true, true, "t.fpt", kSymlink, kPlain, kJournalName},
      {"the memo swapped for a second name", false, false, "t.fpt", kHardLink, kPlain, "t.fpt"},
      {"the journal a link to ours", false, false, "t.fpt", kPlain, kSymlink, kJournalName},
      {"the journal a second name of ours", false, false, "t.fpt", kPlain, kHardLink, kJournalName},
  };
  const fs::path secret = dir_ / "secret.txt", open = dir_ / "open.txt", kept = dir_ / "kept.lvj";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!MakeSharedTable(c.othersFolder) || (c.theirJournal && !levyra_test::CanPlayOtherUser())) {
      std::cout << c.what << ": skipped, only root plays another user\n";
      continue;
    }
    WriteFile(secret, kSecret);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    WriteFile(open, kSecret);
    ASSERT_EQ(::chmod(open.c_str(), 0666), 0);
    const fs::path at = Shared() / c.named;
    fs::remove(at);
    fs::path victim = at;
    if (c.plant == kSymlink) fs::create_symlink(victim = secret, at);
    if (c.plant == kHardLink) fs::create_hard_link(victim = open, at);
    if (c.plant == kPlain) WriteFile(at, kSecret);
    const std::string before = StateOf(victim), table = StateOf(Shared() / "t.dbf");

    const fs::path journal = Shared() / kJournalName;
    const std::string bytes = JournalBytes(c.named, 5, 0, "PWNED");
    if (c.journal == kPlain) WriteFile(journal, bytes);
    if (c.journal != kPlain) WriteFile(kept, bytes);
    if (c.journal == kSymlink) fs::create_symlink(kept, journal);
    if (c.journal == kHardLink) fs::create_hard_link(kept, journal);
    if (c.theirJournal) {
      ASSERT_EQ(::chown(journal.c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid), 0);
    }

    EXPECT_EQ(d4open(c4_, Table().c_str()), nullptr);
    const std::string error = ErrorNow();
    EXPECT_NE(error.find(platform::Utf8ToGbk((Shared() / c.blamed).string())), std::string::npos) << error;
    code4close(c4_);
    EXPECT_EQ(StateOf(victim), before);
    EXPECT_TRUE(StateOf(Shared() / "t.dbf") == table) << "the table was written";
    EXPECT_TRUE(fs::exists(fs::symlink_status(journal))) << "the journal stays for the user to look at";
    fs::remove(kept);
  }

  // The same journal of the user's own, naming the table's own memo file,
  // is played back (the cases above are refused for what they are, not for
  // how the journal is written).
  ASSERT_TRUE(MakeSharedTable(false));
  const uint64_t size = fs::file_size(Shared() / "t.fpt");
  WriteFile(Shared() / kJournalName, JournalBytes("t.fpt", size, 100, "PWNED"));
  EXPECT_NE(d4open(c4_, Table().c_str()), nullptr) << ErrorNow();
  code4close(c4_);
  EXPECT_EQ(levyra_test::ReadBytes(Shared() / "t.fpt").substr(100, 5), "PWNED");
  EXPECT_FALSE(fs::exists(Shared() / kJournalName));
}

// A table file of another user's folder swapped for a link to a file of
// the user's, or for a second name of one, is not written through: the
// table (or its memo file) opens for reading only.
TEST_F(SharedTableFolder, ATableFileSwappedForALinkIsNotWrittenThrough) {
  const fs::path secret = dir_ / "secret.txt", open = dir_ / "open.txt";
  for (const char* name : {"t.fpt", "t.dbf"})
    for (const bool hard : {false, true}) {
      SCOPED_TRACE(std::string(name) + (hard ? ", a second name" : ", a link"));
      if (!MakeSharedTable(true)) {
        std::cout << "skipped, only root plays another user\n";
        return;
      }
      // the user's table file, as the link's target
      const fs::path victim = hard ? open : secret;
      fs::copy_file(Shared() / name, victim, fs::copy_options::overwrite_existing);
      ASSERT_EQ(::chmod(victim.c_str(), hard ? 0666 : 0600), 0);
      fs::remove(Shared() / name);
      if (hard) fs::create_hard_link(victim, Shared() / name);
      else fs::create_symlink(victim, Shared() / name);
      const std::string before = StateOf(victim);
      if (DATA4* d = d4open(c4_, Table().c_str()); d && d4appendStart(d, 0) == 0) {
        d4blank(d);
        Set(d, "NAME", "theirs");
        f4memoAssign(d4field(d, "NOTE"), "written through");
        d4append(d);
        d4flush(d);
      }
      code4close(c4_);
      code4errorCode(c4_, 0);
      EXPECT_TRUE(StateOf(victim) == before) << "written through";
    }
}

// A fifo at the journal's name, the user's or another user's, is a damaged
// journal: creating a table there and opening one are refused at once,
// naming it, instead of waiting for a writer that never comes.
TEST_F(SharedTableFolder, AFifoAtTheJournalsNameIsRefusedWithoutWaiting) {
  ASSERT_TRUE(MakeSharedTable(false));
  const fs::path fifo = Shared() / kJournalName;
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  if (levyra_test::CanPlayOtherUser()) {
    ASSERT_EQ(::chown(fifo.c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid), 0);
  }
  const std::string named = platform::Utf8ToGbk(fifo.string());
  const std::string other = platform::Utf8ToGbk((Shared() / "u.dbf").string());
  // in a child: a wait is ended by the bound, never by the test
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        if (d4open(c4_, Table().c_str()) != nullptr) return 1;
        if (ErrorNow().find(named) == std::string::npos) return 2;
        if (d4create(c4_, other.c_str(), kMemoFields, nullptr) != nullptr) return 3;
        if (ErrorNow().find(named) == std::string::npos) return 4;
        return 0;
      },
      levyra_test::kChildBound);
  EXPECT_TRUE(run.finished) << "still waiting on the fifo";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(fs::exists(Shared() / "u.dbf"));
  EXPECT_FALSE(fs::exists(Shared() / "u.fpt"));
  struct stat st {};
  EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// A second name of a world-writable file of the user's, planted at the name
// a writer replaces, lends that file's bits to nothing: the new file gets a
// new file's bits, the other user cannot write it, and the planted file is
// left as it was.
TEST_F(SharedTableFolder, APlantedSecondNameLendsNoModeToAWriter) {
  struct Writer {
    const char* what;
    const char* name;
    std::function<void(const fs::path&)> write;
  } writers[] = {
      {"file stream", "s.txt",
       [](const fs::path& p) {
         rtl::TFileStream s(platform::Utf8ToGbk(p.string()), rtl::fmCreate);
         s.WriteBuffer("ours", 4);
       }},
      {"whole-file write", "w.txt", [](const fs::path& p) { EXPECT_FALSE(platform::WriteFileAtomic(p, "ours")); }},
      {"ini file", "i.ini",
       [](const fs::path& p) {
         rtl::TMemIniFile ini(platform::Utf8ToGbk(p.string()));
         ini.WriteString("s", "k", "v");
         ini.UpdateFile();
       }},
      {"memo file", "t.fpt",
       [this](const fs::path& p) {
         EXPECT_NE(d4create(c4_, platform::Utf8ToGbk((p.parent_path() / "t.dbf").string()).c_str(), kMemoFields,
                            nullptr),
                   nullptr)
             << ErrorNow();
         code4close(c4_);
       }},
  };
  const unsigned newFile = 0666 & ~rtl::Umask();
  const fs::path open = dir_ / "open.txt";
  for (const bool othersFolder : {false, true}) {
    fs::remove_all(Shared());
    fs::create_directories(Shared());
    if (!levyra_test::ShareFolder(Shared(), othersFolder)) continue;
    for (const Writer& w : writers) {
      SCOPED_TRACE(std::string(w.what) + (othersFolder ? " in another user's folder" : " in a sticky folder"));
      WriteFile(open, "the user's, open to all");
      ASSERT_EQ(::chmod(open.c_str(), 0666), 0);
      const fs::path at = Shared() / w.name;
      fs::create_hard_link(open, at);
      w.write(at);
      struct stat st {};
      ASSERT_EQ(::lstat(at.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);
      EXPECT_EQ(st.st_mode & 07777, newFile);
      if (levyra_test::CanPlayOtherUser() && (newFile & 002) == 0) {
        EXPECT_FALSE(OtherUserWrites(Shared(), w.name));
      }
      EXPECT_EQ(StateOf(open), "0666 the user's, open to all");
      fs::remove(open);
    }
  }
}


// The entries of `folder` another user could read: by their bits and, where
// that user can be played, by opening them as that user.
std::vector<std::string> ReadableByOthers(const fs::path& folder) {
  std::vector<std::string> readable;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0 || (st.st_mode & 0044) != 0 ||
        (!S_ISDIR(st.st_mode) && levyra_test::OtherUserReads(folder, name)))
      readable.push_back(name);
  }
  return readable;
}

// A crash journal that a member of the folder's group could rewrite is not
// played back: the journal is made as private as its table, and one found
// open to the group's writes is damage, named and kept.
TEST_F(SharedTableFolder, AGroupMembersRewriteOfACrashJournalIsNotPlayedBack) {
  if (!levyra_test::CanPlayOtherUser()) {
    std::cout << "skipped, only root plays another user\n";
    return;
  }
  fs::remove_all(Shared());
  fs::create_directories(Shared());
  // a setgid folder of a group the other user belongs to
  ASSERT_EQ(::chown(Shared().c_str(), 0, levyra_test::kOtherUid), 0);
  ASSERT_EQ(::chmod(Shared().c_str(), 02775), 0);
  ASSERT_NO_FATAL_FAILURE(MakeTableWithARecord(Table()));
  for (const char* name : {"t.dbf", "t.fpt"}) ASSERT_EQ(::chmod((Shared() / name).c_str(), 0600), 0);

  // a change the process died in, with a umask that lets the group write
  // new files: its journal stays behind
  const levyra_test::TChildRun crashed = levyra_test::RunInChild(
      [&] {
        ::umask(002);
        DATA4* t = d4open(c4_, Table().c_str());
        if (!t || d4go(t, 1) != 0) return 1;
        Set(t, "NAME", "crash");
        return d4flush(t) == 0 ? 0 : 2;
      },
      levyra_test::kChildBound);
  ASSERT_TRUE(crashed.finished && crashed.exitCode == 0);
  const fs::path journal = Shared() / kJournalName;
  EXPECT_EQ(StateOf(journal).substr(0, 4), "0600") << "as private as its table";
  EXPECT_FALSE(OtherUserWrites(Shared(), kJournalName));

  // A journal left open to the group (as one made with a new file's bits
  // was), rewritten in place by a member: still the user's file with one name.
  ASSERT_EQ(::chmod(journal.c_str(), 0664), 0);
  const std::string forged = JournalBytes("t.dbf", fs::file_size(Shared() / "t.dbf"), 0, "PWNED");
  const int start = ::open(Shared().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const levyra_test::TChildRun rewrote = levyra_test::RunInChild(
      [&] {
        if (!levyra_test::BecomeOtherUser()) return 1;
        const int fd = ::openat(start, kJournalName, O_WRONLY | O_TRUNC | O_CLOEXEC);
        return fd >= 0 && ::write(fd, forged.data(), forged.size()) == static_cast<ssize_t>(forged.size()) ? 0 : 2;
      },
      levyra_test::kChildBound);
  ::close(start);
  ASSERT_TRUE(rewrote.finished && rewrote.exitCode == 0);
  const std::string table = StateOf(Shared() / "t.dbf");

  EXPECT_EQ(d4open(c4_, Table().c_str()), nullptr);
  const std::string error = ErrorNow();
  EXPECT_NE(error.find(platform::Utf8ToGbk(journal.string())), std::string::npos) << error;
  code4close(c4_);
  EXPECT_EQ(StateOf(Shared() / "t.dbf"), table);
  EXPECT_EQ(levyra_test::ReadBytes(journal), forged) << "the journal stays for the user to look at";
}

// A name in a journal record is one plain name of the journal's folder,
// taken whole: any other is damage, and nothing of the journal is played,
// not even the records before it.
TEST_F(SharedTableFolder, AJournalRecordNamingAnythingButAFileOfTheFolderIsDamage) {
  ASSERT_TRUE(MakeSharedTable(false));
  fs::create_directories(Shared() / "sub");
  const fs::path targets[] = {Shared() / "p.txt", Shared() / "sub" / "x.dbf", dir_ / "x.dbf"};
  for (const fs::path& f : targets) {
    WriteFile(f, kSecret);
    ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
  }
  const std::string cases[] = {
      std::string("p.txt\0.dbf", 10),  // the table-file check passes, an open stops at the NUL
      "../x.dbf",
      (dir_ / "x.dbf").string(),
      "sub/x.dbf",
      ".",
      "..",
      "",
  };
  const uint64_t size = fs::file_size(Shared() / "t.dbf");
  for (const std::string& name : cases) {
    SCOPED_TRACE("a record naming \"" + name + "\"");
    const std::string journal =
        kJournalMagic + JournalRecord("t.dbf", size, size - 4, "PWND") + JournalRecord(name, 5, 0, "PWNED");
    WriteFile(Shared() / kJournalName, journal);
    std::map<fs::path, std::string> before;
    for (const fs::path& f : targets) before[f] = StateOf(f);
    before[Shared() / "t.dbf"] = StateOf(Shared() / "t.dbf");

    EXPECT_EQ(d4open(c4_, Table().c_str()), nullptr);
    const std::string error = ErrorNow();
    EXPECT_NE(error.find(platform::Utf8ToGbk((Shared() / kJournalName).string())), std::string::npos) << error;
    code4close(c4_);
    for (const auto& [f, state] : before) EXPECT_EQ(StateOf(f), state) << f;
    EXPECT_EQ(levyra_test::ReadBytes(Shared() / kJournalName), journal) << "the journal stays";
  }
}

// The table's folder, inside another user's folder, swapped by that user
// for a link to a private folder of the user's while the table is opened
// over and over: the crash journal of the folder is played into the
// folder's own table, never into the private one.
TEST_F(SharedTableFolder, AFolderSwappedForALinkWhileTablesOpenLeavesThePrivateTable) {
  if (!levyra_test::CanPlayOtherUser()) {
    std::cout << "skipped, only root plays another user\n";
    return;
  }
  const fs::path top = dir_ / "theirs", folder = top / "d", mine = dir_ / "mine";
  fs::create_directories(folder);
  fs::create_directories(mine);
  const std::string table = platform::Utf8ToGbk((folder / "t.dbf").string());
  ASSERT_NO_FATAL_FAILURE(MakeTableWithARecord(table));
  for (const char* name : {"t.dbf", "t.fpt"}) fs::copy_file(folder / name, mine / name);
  ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
  const auto privateTable = levyra_test::Snapshot(mine);
  ASSERT_TRUE(levyra_test::ShareFolder(top, true));
  fs::create_symlink(mine, top / "l");

  // a journal putting the first record's name back, laid into the folder
  // itself before each open
  const std::string dbf = levyra_test::ReadBytes(folder / "t.dbf");
  const uint64_t firstRecord = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
  const std::string journal = JournalBytes("t.dbf", dbf.size(), firstRecord + 1, "PWNED ");
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int topFd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  const std::string shownFolder = platform::Utf8ToGbk(folder.string());
  int opened = 0, refused = 0, unexplained = 0;
  {
    levyra_test::Racer swapper(true, [&](long) { ::renameat2(topFd, "d", topFd, "l", RENAME_EXCHANGE); });
    ASSERT_TRUE(swapper.Running());
    platform::ChangeFaults::SyncsReachDisk(false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 5000 && std::chrono::steady_clock::now() < until; ++i) {
      const int fd = ::openat(folderFd, kJournalName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
      ASSERT_EQ(::write(fd, journal.data(), journal.size()), static_cast<ssize_t>(journal.size()));
      ::close(fd);
      if (d4open(c4_, table.c_str())) {
        ++opened;
      } else {
        ++refused;
        unexplained += ErrorNow().find(shownFolder) == std::string::npos ? 1 : 0;
      }
      code4close(c4_);
      code4errorCode(c4_, 0);
    }
    platform::ChangeFaults::SyncsReachDisk(true);
  }
  ::close(folderFd);
  std::cout << opened << " opens, " << refused << " refused\n";
  EXPECT_EQ(levyra_test::Snapshot(mine), privateTable) << "the folder's journal was played into the private table";
  EXPECT_GT(opened, 0);
  EXPECT_EQ(unexplained, 0) << "refused without naming the folder";
  if (fs::is_symlink(top / "d")) ::renameat2(topFd, "d", topFd, "l", RENAME_EXCHANGE);
  ::close(topFd);
  EXPECT_EQ(levyra_test::ReadBytes(folder / "t.dbf").substr(firstRecord + 1, 6), "PWNED ") << "played where it was";
}

// Whatever sits at a table file's name in place of the user's own plain file
// with one name (a fifo, a link, a second name) is named and refused at once
// by an open, a creation or a change: none waits on a fifo or reads through
// a link.
TEST_F(SharedTableFolder, AFifoOrALinkAtATablesFileIsRefusedNamingIt) {
  enum Plant { kFifo, kTheirFifo, kLinkToHugeFile, kSecondName };
  enum Action { kOpen, kCreate, kChange };
  struct Case {
    const char* what;
    const char* name;
    Plant plant;
    Action action;
    bool shared;  // in a sticky folder, else the user's own
    const char* why;
  } cases[] = {
      {"a fifo at the index", "t.lvx", kFifo, kOpen, false, "是FIFO"},
      {"their fifo at the index", "t.lvx", kTheirFifo, kOpen, true, "是FIFO"},
      {"a link to a huge file at the index", "t.lvx", kLinkToHugeFile, kOpen, true, "是符号链接"},
      {"a second name at the index", "t.lvx", kSecondName, kOpen, true, "另有其他名字"},
      {"a fifo at the memo", "t.fpt", kFifo, kOpen, false, "是FIFO"},
      {"a link at the memo", "t.fpt", kLinkToHugeFile, kOpen, false, "是符号链接"},
      {"a fifo at the table", "t.dbf", kFifo, kOpen, false, "是FIFO"},
      {"creating over a fifo at the memo", "t.fpt", kFifo, kCreate, false, "是FIFO"},
      {"creating over a fifo at the table", "t.dbf", kFifo, kCreate, true, "是FIFO"},
      {"creating over a fifo at the index", "t.lvx", kTheirFifo, kCreate, true, "是FIFO"},
      {"changing with a fifo at the journal", kJournalName, kFifo, kChange, false, "是FIFO"},
      {"changing with their fifo at the journal", kJournalName, kTheirFifo, kChange, true, "是FIFO"},
  };
  const fs::path huge = dir_ / "huge";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_EQ(::ftruncate(fd, int64_t{3} << 29), 0);  // 1.5 GiB, sparse
    ::close(fd);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!MakeSharedTable(false, kTags)) continue;
    if (!c.shared) {
      ASSERT_EQ(::chmod(Shared().c_str(), 0755), 0);
    }
    const fs::path at = Shared() / c.name;
    auto plant = [&] {
      fs::remove(at);
      if (c.plant == kFifo || c.plant == kTheirFifo) ::mkfifo(at.c_str(), 0666);
      if (c.plant == kTheirFifo && levyra_test::CanPlayOtherUser())
        ::lchown(at.c_str(), levyra_test::kOtherUid, levyra_test::kOtherUid);
      if (c.plant == kLinkToHugeFile) fs::create_symlink(huge, at);
      if (c.plant == kSecondName) fs::create_hard_link(huge, at);
    };
    if (c.action != kChange) plant();
    const std::string named = platform::Utf8ToGbk(at.string());
    // in a child: a wait is ended by the bound, never by the test
    const levyra_test::TChildRun run = levyra_test::RunInChild(
        [&] {
          bool done = false;
          if (c.action == kOpen) done = d4open(c4_, Table().c_str()) != nullptr;
          if (c.action == kCreate) done = d4create(c4_, Table().c_str(), kMemoFields, kTags) != nullptr;
          if (c.action == kChange) {
            DATA4* t = d4open(c4_, Table().c_str());
            if (!t || d4appendStart(t, 0) != 0) return 3;
            plant();
            d4blank(t);
            Set(t, "NAME", "new");
            done = d4append(t) == 0;
          }
          if (done) return 1;
          const std::string error = ErrorNow();
          return error.find(named) != std::string::npos && error.find(c.why) != std::string::npos ? 0 : 2;
        },
        levyra_test::kChildBound);
    EXPECT_TRUE(run.finished) << "still waiting";
    EXPECT_EQ(run.exitCode, 0) << "1: not refused, 2: refused without naming the file and why";
    EXPECT_LT(run.peakGrowth, int64_t{256} << 20) << "read through the link";
    struct stat st {};
    EXPECT_EQ(::lstat(at.c_str(), &st), 0) << "what was planted stays";
  }
}

// A private table in a folder others may write stays private: what its
// changes, a key change, its creation over itself and a crash at any of
// their changes leave there (journal, index, memo, half-written files) is
// never readable by another user.
TEST_F(SharedTableFolder, APrivateTablesFilesStayPrivateThroughChangesAndCrashes) {
  ASSERT_TRUE(MakeSharedTable(false, kTags));
  std::map<std::string, std::string> files;
  for (const char* name : {"t.dbf", "t.fpt", "t.lvx"}) {
    ASSERT_EQ(::chmod((Shared() / name).c_str(), 0600), 0);
    files[name] = levyra_test::ReadBytes(Shared() / name);
  }
  const TAG4INFO otherTags[] = {{"N", "NAME", "", 0, r4descending}, {nullptr, nullptr, nullptr, 0, 0}};
  auto change = [&] {
    DATA4* d = d4open(c4_, Table().c_str());
    if (d && d4appendStart(d, 0) == 0) {
      d4blank(d);
      Set(d, "NAME", "secret");
      f4memoAssign(d4field(d, "NOTE"), "a private note");
      if (d4append(d) == 0 && d4flush(d) == 0) i4create(d, nullptr, otherTags);
    }
    code4close(c4_);
    code4errorCode(c4_, 0);
  };
  using Names = std::vector<std::string>;
  change();
  EXPECT_EQ(ReadableByOthers(Shared()), Names{}) << "after a change and a key change";
  ASSERT_NE(d4create(c4_, Table().c_str(), kMemoFields, kTags), nullptr) << ErrorNow();
  code4close(c4_);
  EXPECT_EQ(ReadableByOthers(Shared()), Names{}) << "made again over itself";

  // The folder's journal, made for a table open to all, turns private
  // before the private table's old bytes go into it.
  const fs::path open = Shared() / "open.dbf";
  DATA4* d = d4create(c4_, platform::Utf8ToGbk(open.string()).c_str(), kMemoFields, nullptr);
  ASSERT_NE(d, nullptr) << ErrorNow();
  ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
  ASSERT_EQ(d4appendStart(d, 0), 0);
  d4blank(d);
  ASSERT_EQ(d4append(d), 0);
  EXPECT_EQ(StateOf(Shared() / kJournalName).substr(0, 4), "0644");
  DATA4* mine = d4open(c4_, Table().c_str());
  ASSERT_NE(mine, nullptr) << ErrorNow();
  ASSERT_EQ(d4appendStart(mine, 0), 0);
  d4blank(mine);
  Set(mine, "NAME", "secret");
  ASSERT_EQ(d4append(mine), 0);
  EXPECT_EQ(StateOf(Shared() / kJournalName).substr(0, 4), "0600");
  code4close(c4_);
  for (const char* name : {"open.dbf", "open.fpt"}) fs::remove(Shared() / name);

  const int64_t points = levyra_test::EveryCrashPoint(
      [&] {
        for (const auto& e : fs::directory_iterator(Shared())) fs::remove(e.path());
        for (const auto& [name, bytes] : files) {
          WriteFile(Shared() / name, bytes);
          ASSERT_EQ(::chmod((Shared() / name).c_str(), 0600), 0);
        }
      },
      change, [&](int64_t, bool) { EXPECT_EQ(ReadableByOthers(Shared()), Names{}); });
  EXPECT_GT(points, 3);
}

// A descriptor of `name` in `folder` that the other user opens now and
// reads from its start only when asked: what that user sees of the file
// through it, whatever became of the file's access meanwhile.
class OtherUsersDescriptor {
 public:
  OtherUsersDescriptor(const fs::path& folder, const std::string& name) {
    if (::pipe2(opened_, O_CLOEXEC) != 0 || ::pipe2(go_, O_CLOEXEC) != 0 || ::pipe2(bytes_, O_CLOEXEC) != 0) return;
    const int start = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::alarm(120);
      const int fd = levyra_test::BecomeOtherUser() ? ::openat(start, name.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      char c = fd >= 0 ? 1 : 0;
      if (::write(opened_[1], &c, 1) != 1 || ::read(go_[0], &c, 1) != 1 || fd < 0) ::_exit(0);
      char buf[4096];
      off_t at = 0;
      for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, at)) > 0; at += n)
        if (::write(bytes_[1], buf, static_cast<size_t>(n)) != n) break;
      ::_exit(0);
    }
    if (start >= 0) ::close(start);
    for (int* end : {&opened_[1], &go_[0], &bytes_[1]}) Close(*end);
    char c = 0;
    opened = pid_ > 0 && ::read(opened_[0], &c, 1) == 1 && c == 1;
  }
  ~OtherUsersDescriptor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int* fd : {&opened_[0], &opened_[1], &go_[0], &go_[1], &bytes_[0], &bytes_[1]}) Close(*fd);
  }
  OtherUsersDescriptor(const OtherUsersDescriptor&) = delete;
  OtherUsersDescriptor& operator=(const OtherUsersDescriptor&) = delete;

  bool opened = false;
  // Everything the descriptor reads now.
  std::string Read() {
    std::string seen;
    const char c = 1;
    if (::write(go_[1], &c, 1) != 1) return seen;
    char buf[4096];
    for (ssize_t n; (n = ::read(bytes_[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
    return seen;
  }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  pid_t pid_ = -1;
  int opened_[2] = {-1, -1}, go_[2] = {-1, -1}, bytes_[2] = {-1, -1};
};

// A save that changes a table open to all, then a private one: both are
// journaled in one folder.
class TwoTableSave : public SharedTableFolder {
 protected:
  static constexpr const char* kSecrets[] = {"R0000", "R0001", "R0002", "R0003", "R0004", "note of"};
  // What Rows() finds after the save.
  static constexpr const char* kAfter =
      "new    a new note|new    a new note|new    a new note|new    a new note|new    a new note|;seen   |;";
  fs::path Open() const { return Shared() / "open.dbf"; }

  // The private table (0600) with five records and their notes, and the
  // open one (0644) with one record, in a fresh folder of `mode`.
  void MakeTables(unsigned mode) {
    fs::remove_all(Shared());
    fs::create_directories(Shared());
    ASSERT_EQ(::chmod(Shared().c_str(), mode), 0);
    DATA4* mine = d4create(c4_, Table().c_str(), kMemoFields, nullptr);
    ASSERT_NE(mine, nullptr) << ErrorNow();
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(d4appendStart(mine, 0), 0);
      d4blank(mine);
      Set(mine, "NAME", "R000" + std::to_string(i));
      f4memoAssign(d4field(mine, "NOTE"), ("note of R000" + std::to_string(i)).c_str());
      ASSERT_EQ(d4append(mine), 0);
    }
    code4close(c4_);
    for (const char* name : {"t.dbf", "t.fpt"}) ASSERT_EQ(::chmod((Shared() / name).c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(MakeTableWithARecord(platform::Utf8ToGbk(Open().string())));
    for (const char* name : {"open.dbf", "open.fpt"}) ASSERT_EQ(::chmod((Shared() / name).c_str(), 0644), 0);
  }
  // The open table's change; false when it failed.
  bool ChangeOpen() {
    DATA4* theirs = d4open(c4_, platform::Utf8ToGbk(Open().string()).c_str());
    if (!theirs || d4go(theirs, 1) != 0) return false;
    Set(theirs, "NAME", "seen");
    return d4flush(theirs) == 0;
  }
  // The private table's: every record and note.
  bool ChangePrivate() {
    DATA4* mine = d4open(c4_, Table().c_str());
    for (long r = 1; mine && r <= 5; ++r) {
      if (d4go(mine, r) != 0) return false;
      Set(mine, "NAME", "new");
      f4memoAssign(d4field(mine, "NOTE"), "a new note");
      if (d4flush(mine) != 0) return false;
    }
    return mine != nullptr;
  }
  // Both tables' names and notes, "|" between records, ";" between tables.
  std::string Rows() {
    std::string rows;
    for (const fs::path& p : {Shared() / "t.dbf", Open()}) {
      DATA4* d = d4open(c4_, platform::Utf8ToGbk(p.string()).c_str());
      EXPECT_NE(d, nullptr) << ErrorNow();
      for (int rc = d ? d4top(d) : -1; rc == 0; rc = d4skip(d, 1))
        rows += Str(d, "NAME") + " " + f4memoStr(d4field(d, "NOTE")) + "|";
      rows += ";";
    }
    code4close(c4_);
    return rows;
  }
};

// Another user who opened the journal while it held only the open table's
// bytes keeps that descriptor: through it they read none of the private
// table's, in a sticky folder and in the user's own.
TEST_F(TwoTableSave, AJournalDescriptorOpenedEarlierReadsNoneOfThePrivateTable) {
  if (!levyra_test::CanPlayOtherUser()) {
    std::cout << "skipped, only root plays another user\n";
    return;
  }
  const fs::path journal = Shared() / kJournalName;
  for (const unsigned folder : {01777u, 0755u}) {
    SCOPED_TRACE(folder == 01777 ? "a sticky folder" : "the user's own folder");
    ASSERT_NO_FATAL_FAILURE(MakeTables(folder));
    ASSERT_TRUE(ChangeOpen()) << ErrorNow();
    ASSERT_EQ(StateOf(journal).substr(0, 4), "0644");
    OtherUsersDescriptor held(Shared(), kJournalName);
    ASSERT_TRUE(held.opened);

    ASSERT_TRUE(ChangePrivate()) << ErrorNow();
    EXPECT_NE(levyra_test::ReadBytes(journal).find("note of R0004"), std::string::npos)
        << "the private table's old bytes are journaled";
    EXPECT_EQ(StateOf(journal).substr(0, 4), "0600");
    EXPECT_FALSE(levyra_test::OtherUserReads(Shared(), kJournalName));
    const std::string seen = held.Read();
    EXPECT_EQ(seen.compare(0, 8, "LVJRNL1\n"), 0) << "read through the descriptor";
    EXPECT_NE(seen.find("mine"), std::string::npos) << "the open table's old bytes are there to read";
    for (const char* secret : kSecrets)
      EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " read through an earlier descriptor";
    code4close(c4_);
    EXPECT_FALSE(fs::exists(journal)) << "committed";
    EXPECT_EQ(Rows(), kAfter);
  }
}

// Killed at any change of that save, the new journal taking the old one's
// place included: the next open finds both tables as before or both as
// after, leaves nothing of the save behind, and no file the other user can
// read ever held a byte of the private table.
TEST_F(TwoTableSave, KilledAtAnyChangeBothTablesAreFoundAsBeforeOrAfter) {
  ASSERT_NO_FATAL_FAILURE(MakeTables(01777));
  const std::string before = Rows();
  const levyra_test::TempDir keep;
  const levyra_test::KeptFolder pristine(Shared(), keep.path() / "orig");
  const int64_t points = levyra_test::EveryCrashPoint(
      [&] { pristine.Restore(); },
      [&] {
        if (ChangeOpen() && ChangePrivate()) code4close(c4_);
      },
      [&](int64_t, bool killed) {
        for (const auto& e : fs::directory_iterator(Shared())) {
          struct stat st {};
          if (::stat(e.path().c_str(), &st) != 0 || (st.st_mode & 0004) == 0) continue;
          const std::string bytes = levyra_test::ReadBytes(e.path());
          for (const char* secret : kSecrets)
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << e.path().filename();
        }
        const std::string rows = Rows();
        EXPECT_TRUE(rows == before || rows == kAfter) << rows;
        if (!killed) {
          EXPECT_EQ(rows, kAfter);
        }
        for (const auto& e : fs::directory_iterator(Shared())) {
          const fs::path ext = e.path().extension();
          EXPECT_TRUE(ext == ".dbf" || ext == ".fpt" || ext == ".lvx") << e.path().filename() << " left";
        }
      });
  EXPECT_GT(points, 10);
}

// The files of `folder` the other user opens for reading.
std::vector<std::string> ReadByTheOtherUser(const fs::path& folder) {
  std::vector<std::string> read;
  for (const auto& e : fs::directory_iterator(folder))
    if (!e.is_directory() && levyra_test::OtherUserReads(folder, e.path().filename()))
      read.push_back(e.path().filename().string());
  return read;
}

// A table kept from another user by its own access, in a folder that hands
// every new file to that user (by a default ACL entry; by the group of a
// set-gid folder): its journal during a change, its index after a key
// change, what a crash at any change and its playback leave, and the files
// of its creation over itself are as closed to that user as the table.
TEST_F(SharedTableFolder, ATableKeptFromAUserByItsOwnAccessKeepsEveryFileFromThem) {
  if (!levyra_test::CanPlayOtherUser()) {
    std::cout << "skipped, only root plays another user\n";
    return;
  }
  using Names = std::vector<std::string>;
  const TAG4INFO otherTags[] = {{"N", "NAME", "", 0, r4descending}, {nullptr, nullptr, nullptr, 0, 0}};
  for (const bool acl : {true, false}) {
    SCOPED_TRACE(acl ? "a folder whose default ACL lets the other user in" : "a set-gid folder of their group");
    fs::remove_all(Shared());
    fs::create_directories(Shared());
    if (acl) {
      // setfacl -d -m u:65534:rwx
      namespace t = levyra_test;
      if (!t::SetAcl(Shared(), t::kAclDefault,
                     {{t::kAclUserObj, 7, t::kAclNoId}, {t::kAclUser, 7, t::kOtherUid},
                      {t::kAclGroupObj, 5, t::kAclNoId}, {t::kAclMask, 7, t::kAclNoId}, {t::kAclOther, 5, t::kAclNoId}})) {
        std::cout << "skipped, the file system keeps no ACLs\n";
        continue;
      }
    } else {
      ASSERT_EQ(::chown(Shared().c_str(), 0, levyra_test::kOtherUid), 0);
      ASSERT_EQ(::chmod(Shared().c_str(), 02775), 0);
    }
    const int probe = ::open((Shared() / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
    ASSERT_GE(probe, 0);
    ::close(probe);
    ASSERT_TRUE(levyra_test::OtherUserReads(Shared(), "probe")) << "the folder hands new files to the other user";
    fs::remove(Shared() / "probe");

    // setfacl -b; chgrp root; chmod 640 on each of the table's files
    auto keepOut = [&] {
      for (const char* name : {"t.dbf", "t.fpt", "t.lvx"}) {
        const fs::path p = Shared() / name;
        ::removexattr(p.c_str(), levyra_test::kAclAccess);
        ASSERT_EQ(::chown(p.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
      }
    };
    ASSERT_NO_FATAL_FAILURE(MakeTableWithARecord(Table()));
    DATA4* d = d4open(c4_, Table().c_str());
    ASSERT_TRUE(d && i4create(d, nullptr, kTags)) << ErrorNow();
    code4close(c4_);
    ASSERT_NO_FATAL_FAILURE(keepOut());
    ASSERT_EQ(ReadByTheOtherUser(Shared()), Names{}) << "the table keeps them out";
    std::map<std::string, std::string> files;
    for (const char* name : {"t.dbf", "t.fpt", "t.lvx"}) files[name] = levyra_test::ReadBytes(Shared() / name);

    auto change = [&] {
      DATA4* t = d4open(c4_, Table().c_str());
      if (t && d4appendStart(t, 0) == 0) {
        d4blank(t);
        Set(t, "NAME", "secret");
        f4memoAssign(d4field(t, "NOTE"), "a private note");
        d4append(t);
      }
    };
    change();
    EXPECT_TRUE(fs::exists(Shared() / kJournalName));
    EXPECT_EQ(ReadByTheOtherUser(Shared()), Names{}) << "during a change";
    code4close(c4_);
    d = d4open(c4_, Table().c_str());
    ASSERT_TRUE(d && i4create(d, nullptr, otherTags)) << ErrorNow();
    code4close(c4_);
    EXPECT_TRUE(fs::exists(Shared() / "t.lvx"));
    EXPECT_EQ(ReadByTheOtherUser(Shared()), Names{}) << "after a key change";

    const int64_t points = levyra_test::EveryCrashPoint(
        [&] {
          for (const auto& e : fs::directory_iterator(Shared())) fs::remove(e.path());
          for (const auto& [name, bytes] : files) WriteFile(Shared() / name, bytes);
          keepOut();
        },
        [&] {
          change();
          code4close(c4_);
        },
        [&](int64_t, bool) {
          EXPECT_EQ(ReadByTheOtherUser(Shared()), Names{}) << "after a kill";
          EXPECT_NE(d4open(c4_, Table().c_str()), nullptr) << ErrorNow();
          code4close(c4_);
          EXPECT_FALSE(fs::exists(Shared() / kJournalName)) << "played back";
          EXPECT_EQ(ReadByTheOtherUser(Shared()), Names{}) << "after the playback";
        });
    EXPECT_GT(points, 3);

    ASSERT_NE(d4create(c4_, Table().c_str(), kMemoFields, kTags), nullptr) << ErrorNow();
    code4close(c4_);
    EXPECT_EQ(ReadByTheOtherUser(Shared()), Names{}) << "made again over itself";
  }
}

}  // namespace
}  // namespace folium::db::test
