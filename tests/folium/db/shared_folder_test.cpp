// Tables and whole-file writers in folders other users can write: what
// another user plants there (a journal of theirs, a link, a second name of
// a file of the user's, a fifo) is never written through, never waited
// on, and lends no permission bits.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "folium/db/journal.h"
#include "platform/codec/codec.h"
#include "platform/fs/tree.h"
#include "rtl/IniFiles.h"
#include "rtl/NewFiles.h"
#include "rtl/Streams.h"
#include "support/OtherUser.h"
#include "xbase_test_util.h"

namespace folium::db::test {
namespace {

namespace fs = std::filesystem;

constexpr FIELD4INFO kMemoFields[] = {
    {"NAME", 'C', 6, 0, r4null}, {"NOTE", 'M', 4, 0, r4null}, {nullptr, 0, 0, 0, 0}};

constexpr const char* kSecret = "root secret, long";

// A journal as a process that died would have left it: one record putting
// `bytes` back at `at` of `name` and cutting it to `oldSize`, with its
// checksum.
std::string JournalBytes(const std::string& name, uint64_t oldSize, uint64_t at, const std::string& bytes) {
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
  return std::string("LVJRNL1\n") + rec;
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
  bool MakeSharedTable(bool othersFolder) {
    fs::remove_all(Shared());
    fs::create_directories(Shared());
    DATA4* d = d4create(c4_, Table().c_str(), kMemoFields, nullptr);
    EXPECT_NE(d, nullptr) << code4errorCode(c4_, 0);
    code4close(c4_);
    return levyra_test::ShareFolder(Shared(), othersFolder);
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

}  // namespace
}  // namespace folium::db::test
