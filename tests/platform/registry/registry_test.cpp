/*
 * Tests RegistryStore, which keeps registry-style keys and values as text in a folder:
 * HKLM.reg.ini and HKCU.reg.ini, with a .reg.lock file beside each. Most tests write through one
 * store and read back through a new RegistryStore on the same folder, so they check what reached
 * the file and not what a store holds in memory. They cover typed values, key and value names
 * matched without regard to ASCII case, sub-key order, delete rules, refused input, hand-edited
 * lines that survive a rewrite, and changes that wait on a lock held through another descriptor.
 */
#include "platform/registry/registry.h"

#include "platform/codec/codec.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::RegistryStore;
using platform::RegValueType;
using Names = std::vector<std::string>;

namespace {

using levyra_test::ReadBytes;

// The parent key shared by several tests; sub-key names are joined to it with a backslash.
constexpr const char* kTaskLists = "SOFTWARE\\Corvane\\Tabulo\\TaskLists";

// The members are built in declaration order, so the folder path exists before the store uses it.
// The "levyra" folder itself is not created here; the first write in the store creates it.
class Registry : public ::testing::Test {
 protected:
  levyra_test::TempDir tmp;
  fs::path folder = tmp.path() / "levyra";
  RegistryStore reg{folder};
};

TEST_F(Registry, ValuesSurviveAnotherStoreReadingTheFile) {
  std::string allBytes;
  // All 256 byte values, including NUL and the high bytes, check that binary data comes back
  // unchanged.
  for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
  const std::string key = std::string(kTaskLists) + "\\20240101120000000";
  struct Text {
    const char* name;
    std::string value;
  } texts[] = {
      {"Caption", "增值税纳税申报表（一般纳税人适用）"},
      {"FileName", "C:\\Tax\\Task.ZUBO\\Task.TSK"},
      {"Quotes", "say \"hi\"\r\n\tthen = [stop]; # not a comment"},
      {"TrailByte", "\x81\x5C\x81\x22"},  // second bytes that look like "\" and '"'
      {"Nul", std::string("a\0b", 3)},
      {"", "unnamed"},
      {"Empty", ""},
  };
  // This includes a value with an empty name and a value that is an empty string; ASSERT stops at
  // the first refused write.
  for (const Text& t : texts) ASSERT_TRUE(reg.WriteString(HKEY_LOCAL_MACHINE, key, t.name, t.value));
  ASSERT_TRUE(reg.WriteInteger(HKEY_LOCAL_MACHINE, key, "Min", INT32_MIN));
  ASSERT_TRUE(reg.WriteInteger(HKEY_LOCAL_MACHINE, key, "Minus1", -1));
  ASSERT_TRUE(reg.WriteBinary(HKEY_LOCAL_MACHINE, key, "Bytes", allBytes));
  // The same key path under HKCU is a separate hive, so its "Caption" does not replace the HKLM
  // one.
  ASSERT_TRUE(reg.WriteString(HKEY_CURRENT_USER, key, "Caption", "user"));

  // A new store on the same folder has to read everything from the file.
  RegistryStore other(folder);
  for (const Text& t : texts) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(other.ReadString(HKEY_LOCAL_MACHINE, key, t.name), t.value);
  }
  EXPECT_EQ(other.ReadInteger(HKEY_LOCAL_MACHINE, key, "Min"), INT32_MIN);
  EXPECT_EQ(other.ReadInteger(HKEY_LOCAL_MACHINE, key, "Minus1"), -1);
  // As a 32-bit value, -1 is four 0xFF bytes, so the raw data holds the integer's bytes. The
  // dereference relies on the value existing.
  EXPECT_EQ(other.ReadValue(HKEY_LOCAL_MACHINE, key, "Minus1")->data, "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(other.ReadValue(HKEY_LOCAL_MACHINE, key, "Bytes")->data, allBytes);
  EXPECT_EQ(other.ReadString(HKEY_CURRENT_USER, key, "Caption"), "user");
  // Value names come back in the order they were first written, not sorted.
  EXPECT_EQ(other.ValueNames(HKEY_LOCAL_MACHINE, key),
            (Names{"Caption", "FileName", "Quotes", "TrailByte", "Nul", "", "Empty", "Min", "Minus1", "Bytes"}));

  // Typed readers answer only for their own type.
  EXPECT_EQ(other.ReadString(HKEY_LOCAL_MACHINE, key, "Min"), std::nullopt);
  // A typed reader answers nullopt when the value exists but holds another type.
  EXPECT_EQ(other.ReadInteger(HKEY_LOCAL_MACHINE, key, "Caption"), std::nullopt);
  EXPECT_EQ(other.ReadValue(HKEY_LOCAL_MACHINE, key, "Min")->type, RegValueType::Integer);
  EXPECT_EQ(other.ReadValue(HKEY_LOCAL_MACHINE, key, "Missing"), std::nullopt);

  // The file is readable text: Chinese as UTF-8.
  EXPECT_NE(ReadBytes(folder / "HKLM.reg.ini").find(reinterpret_cast<const char*>(u8"增值税")), std::string::npos);
}

// The leading and trailing backslashes are trimmed, so this key is the same one the later
// lower-case lookups find.
TEST_F(Registry, KeysAndValueNamesMatchWithoutCaseAndKeepFirstCase) {
  ASSERT_TRUE(reg.WriteString(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Corvane\\Tabulo\\", "Caption", "a"));
  EXPECT_TRUE(reg.KeyExists(HKEY_LOCAL_MACHINE, "software\\CORVANE\\tabulo"));
  // A write that differs only in case replaces the value, but the stored name keeps its first
  // spelling "Caption".
  ASSERT_TRUE(reg.WriteString(HKEY_LOCAL_MACHINE, "software\\corvane\\TABULO", "CAPTION", "b"));
  EXPECT_EQ(reg.ReadString(HKEY_LOCAL_MACHINE, "Software\\Corvane\\Tabulo", "caption"), "b");
  EXPECT_EQ(reg.ValueNames(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tabulo"), Names{"Caption"});
  EXPECT_EQ(reg.SubKeyNames(HKEY_LOCAL_MACHINE, "software"), Names{"Corvane"});
  // An empty path stands for the root of the hive.
  EXPECT_EQ(reg.SubKeyNames(HKEY_LOCAL_MACHINE, ""), Names{"SOFTWARE"});

  // Only ASCII letters fold: these differ in the second byte of a GBK
  // character, which happens to be 'a' and 'A'.
  ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, "K\\\x81\x61"));
  // The two names differ only in a GBK trail byte, so they stay as two keys and keep their
  // creation order.
  ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, "K\\\x81\x41"));
  EXPECT_EQ(reg.SubKeyNames(HKEY_LOCAL_MACHINE, "K"), (Names{"\x81\x61", "\x81\x41"}));
  // A GBK character ending in 0x5C is one level, not two.
  ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, "K\\\x81\x5C"));
  // It is listed directly under K, so the 0x5C trail byte did not split the name.
  EXPECT_EQ(reg.SubKeyNames(HKEY_LOCAL_MACHINE, "K").back(), "\x81\x5C");
}

// Sub-keys list in creation order, which is neither sorted nor case-folded.
TEST_F(Registry, SubKeysInCreationOrderAndDeleteRules) {
  for (const char* name : {"20240102000000000", "Task2", "20240101000000000", "task1"})
    ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, std::string(kTaskLists) + "\\" + name));
  ASSERT_TRUE(reg.WriteString(HKEY_LOCAL_MACHINE, std::string(kTaskLists) + "\\Task2\\Deep", "v", "1"));
  const Names order{"20240102000000000", "Task2", "20240101000000000", "task1"};
  EXPECT_EQ(reg.SubKeyNames(HKEY_LOCAL_MACHINE, kTaskLists), order);
  // A fresh store sees the same order, so the file keeps the creation order.
  EXPECT_EQ(RegistryStore(folder).SubKeyNames(HKEY_LOCAL_MACHINE, kTaskLists), order);

  // The lower-case "task2" still names the key created as "Task2".
  const std::string task2 = std::string(kTaskLists) + "\\task2";
  struct Step {
    const char* what;
    std::string key;
    bool ok;
  } steps[] = {
      {"key with a sub-key stays", task2, false},
      {"the hive itself stays", "", false},
      {"leaf goes", task2 + "\\deep", true},
      {"now empty, goes", task2, true},
      {"already gone", task2, false},
  };
  // DeleteKey refuses a key that still has sub-keys and refuses the hive root. It returns false
  // once the key is gone, so deleting twice is not an error.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(reg.DeleteKey(HKEY_LOCAL_MACHINE, s.key), s.ok);
  }
  EXPECT_EQ(reg.SubKeyNames(HKEY_LOCAL_MACHINE, kTaskLists), (Names{"20240102000000000", "20240101000000000", "task1"}));
  // A new key goes last, even with the name of one deleted before.
  ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, std::string(kTaskLists) + "\\Task2"));
  EXPECT_EQ(reg.SubKeyNames(HKEY_LOCAL_MACHINE, kTaskLists).back(), "Task2");

  ASSERT_TRUE(reg.WriteInteger(HKEY_LOCAL_MACHINE, kTaskLists, "n", 1));
  // The name matches without regard to case; the second delete and a missing key both give false.
  EXPECT_TRUE(reg.DeleteValue(HKEY_LOCAL_MACHINE, kTaskLists, "N"));
  EXPECT_FALSE(reg.DeleteValue(HKEY_LOCAL_MACHINE, kTaskLists, "n"));
  EXPECT_FALSE(reg.DeleteValue(HKEY_LOCAL_MACHINE, "No\\Such", "n"));
}

// Refused are: a hive the store does not keep, an empty level from a double backslash, a level of
// 256 characters, and a newline in a name. A refused write creates nothing.
TEST_F(Registry, RefusesWhatItDoesNotKeep) {
  EXPECT_FALSE(reg.WriteString(platform::HKEY_USERS, "x", "v", "1"));
  EXPECT_FALSE(reg.CreateKey(HKEY_LOCAL_MACHINE, "a\\\\b"));            // empty level
  EXPECT_FALSE(reg.CreateKey(HKEY_LOCAL_MACHINE, std::string(256, 'k')));  // level too long
  EXPECT_FALSE(reg.CreateKey(HKEY_LOCAL_MACHINE, "a\nb"));
  EXPECT_FALSE(reg.KeyExists(HKEY_LOCAL_MACHINE, "a"));
  EXPECT_EQ(reg.ReadString(HKEY_LOCAL_MACHINE, "a", "v"), std::nullopt);
  EXPECT_FALSE(fs::exists(folder / "HKLM.reg.ini"));  // nothing was written
}

// Writes from the two stores alternate; all three names are present, so each change is merged with
// what is already in the file.
TEST_F(Registry, TwoStoresDoNotLoseEachOthersChanges) {
  RegistryStore other(folder);
  ASSERT_TRUE(reg.WriteString(HKEY_CURRENT_USER, "K", "a", "1"));
  ASSERT_TRUE(other.WriteString(HKEY_CURRENT_USER, "K", "b", "2"));
  ASSERT_TRUE(reg.WriteString(HKEY_CURRENT_USER, "K", "c", "3"));
  EXPECT_EQ(other.ValueNames(HKEY_CURRENT_USER, "K"), (Names{"a", "b", "c"}));
  // Only .ini and .lock files remain, so no temporary files are left behind.
  for (const auto& e : fs::directory_iterator(folder)) {
    SCOPED_TRACE(e.path().filename());
    EXPECT_TRUE(e.path().extension() == ".ini" || e.path().extension() == ".lock");
  }
}

// The file mixes CRLF and LF line ends. It also has a value line that cannot be parsed and a
// section with an empty level.
TEST_F(Registry, HandEditedFileKeepsLinesItCannotRead) {
  fs::create_directories(folder);
  std::ofstream(folder / "HKCU.reg.ini", std::ios::binary) << "[K]\r\n\"v\"=dword:1\r\n\"w\"=broken\r\n[K\\\\x]\n\"z\"=\"lost?\"\n";
  // A lower-case key and an upper-case value name still find "v"; the broken "w" line is not
  // listed as a value.
  EXPECT_EQ(reg.ReadInteger(HKEY_CURRENT_USER, "k", "V"), 1);
  EXPECT_EQ(reg.ValueNames(HKEY_CURRENT_USER, "K"), Names{"v"});
  ASSERT_TRUE(reg.WriteString(HKEY_CURRENT_USER, "K", "new", "1"));
  const std::string text = ReadBytes(folder / "HKCU.reg.ini");
  for (const char* line : {"\"w\"=broken", "[K\\\\x]", "\"z\"=\"lost?\""}) {
    SCOPED_TRACE(line);
    EXPECT_NE(text.find(line), std::string::npos);
  }
}

// The same value is rewritten three times. Each time, every kept line must still appear whole
// between newlines, with its trailing CRs unchanged.
TEST_F(Registry, RewriteChangesNoLineItWasNotAskedTo) {
  fs::create_directories(folder);
  // Value lines before any key, a value line ending in several CRs, and a
  // section under a key line that cannot be read.
  const std::string kept[] = {"@=\"stray\"", "\"s\"=\"stray\"\r", "\"w\"=\"crs\"\r\r\r", "[K\\\\x]",
                              "\"z\"=\"in bad\""};
  std::ofstream(folder / "HKCU.reg.ini", std::ios::binary)
      << kept[0] << "\n" << kept[1] << "\n[K]\n\"v\"=dword:1\n" << kept[2] << "\n" << kept[3] << "\n" << kept[4] << "\n";
  for (const char* value : {"1", "2", "3"}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(reg.WriteString(HKEY_CURRENT_USER, "K", "new", value));
    RegistryStore reader{folder};  // reads the file afresh
    // Value lines that come before any section do not become values of the hive root.
    EXPECT_EQ(reader.ValueNames(HKEY_CURRENT_USER, ""), Names{});
    EXPECT_EQ(reader.ValueNames(HKEY_CURRENT_USER, "K"), (Names{"v", "new"}));
    EXPECT_EQ(reg.SubKeyNames(HKEY_CURRENT_USER, ""), Names{"K"});
    const std::string text = ReadBytes(folder / "HKCU.reg.ini");
    for (const std::string& line : kept) {
      SCOPED_TRACE(line);
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos);
    }
    // Each stays where it stood: the bad section after K, the stray lines before it.
    EXPECT_LT(text.find(kept[1]), text.find("[K]"));
    EXPECT_LT(text.find("[K]"), text.find(kept[3]));
    EXPECT_LT(text.find(kept[3]), text.find(kept[4]));
  }
}

// Another program holding a hive's lock, through a descriptor of its own.
class HeldLock {
 public:
  // The file gets its own open file description, so its flock conflicts with the store's lock even
  // inside this process.
  explicit HeldLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    // LOCK_NB makes the constructor fail at once, instead of blocking, if the lock is already
    // taken.
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << file;
  }
  ~HeldLock() { Release(); }
  // Release is safe to call twice; closing the descriptor drops the flock.
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A change waits a bounded time for a hive another program holds, then is
// refused with a message that names the held file; nothing is written, the
// readers and the other hive go on, and the hive is changed again once the
// lock is let go.
TEST(RegistryLock, AHiveHeldElsewhereRefusesChangesNamingTheFile) {
  const levyra_test::TempDir tmp;
  // The folder name is not ASCII, so the error message must carry the path converted to GBK.
  const fs::path folder = tmp.path() / fs::path(u8"设置");
  RegistryStore reg{folder};
  ASSERT_TRUE(reg.WriteString(HKEY_CURRENT_USER, "K\\Sub", "a", "1"));
  const std::string before = ReadBytes(folder / "HKCU.reg.ini");
  const fs::path lockFile = folder / "HKCU.reg.lock";
  HeldLock held(lockFile);
  // With a 200 ms wait, each refused change below returns after about that long instead of
  // hanging.
  reg.SetLockWait(std::chrono::milliseconds(200));

  const std::pair<const char*, std::function<bool()>> changes[] = {
      {"write", [&] { return reg.WriteString(HKEY_CURRENT_USER, "K", "b", "2"); }},
      {"new key", [&] { return reg.CreateKey(HKEY_CURRENT_USER, "K\\New"); }},
      {"delete value", [&] { return reg.DeleteValue(HKEY_CURRENT_USER, "K\\Sub", "a"); }},
      {"delete key", [&] { return reg.DeleteKey(HKEY_CURRENT_USER, "K\\Sub"); }},
  };
  // Each change must throw ERegistryLocked; a normal return, true or false, is a failure.
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    try {
      change();
      ADD_FAILURE() << "the change went on while the hive was held";
    } catch (const platform::ERegistryLocked& e) {
      EXPECT_NE(e.Message().find(platform::Utf8ToGbk(lockFile.native())), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("设置"), std::string::npos);
      EXPECT_NE(e.Message().find("被其他程序占用"), std::string::npos);
    }
  }
  // The refused changes leave the hive file byte for byte as it was.
  EXPECT_EQ(ReadBytes(folder / "HKCU.reg.ini"), before);
  // readers open their key without waiting; the other hive is free
  EXPECT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "k\\sub"));
  EXPECT_EQ(reg.ReadString(HKEY_CURRENT_USER, "K\\Sub", "a"), "1");
  // HKLM has its own lock file, so a held HKCU lock does not block it.
  EXPECT_TRUE(reg.WriteString(HKEY_LOCAL_MACHINE, "K", "b", "2"));

  held.Release();
  EXPECT_TRUE(reg.WriteString(HKEY_CURRENT_USER, "K", "b", "2"));
  // A fresh store confirms that the write after release reached the file.
  EXPECT_EQ(RegistryStore(folder).ReadString(HKEY_CURRENT_USER, "K", "b"), "2");
}

// A lock let go while a change waits for it: the change is made.
TEST(RegistryLock, AChangeWaitsForALockLetGo) {
  const levyra_test::TempDir tmp;
  const fs::path folder = tmp.path() / "levyra";
  fs::create_directories(folder);
  RegistryStore reg{folder};
  HeldLock held(folder / "HKLM.reg.lock");
  // The lock is still held when WriteInteger starts. Success after the release 100 ms later shows
  // the write waited instead of giving up at once.
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.Release();
  });
  const bool written = reg.WriteInteger(HKEY_LOCAL_MACHINE, "K", "n", 7);
  // The join comes before the checks so that the thread has finished with the lock before the test
  // goes on.
  letGo.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(RegistryStore(folder).ReadInteger(HKEY_LOCAL_MACHINE, "K", "n"), 7);
}

TEST(RegistryDefault, UsesConfigFolderFromEnvironment) {
  levyra_test::TempDir tmp;
  // Default takes its folder from LEVYRA_CONFIG; both calls below must resolve to this folder.
  setenv("LEVYRA_CONFIG", tmp.path().c_str(), 1);
  EXPECT_EQ(RegistryStore::Default().Folder(), tmp.path());
  ASSERT_TRUE(RegistryStore::Default().WriteInteger(HKEY_LOCAL_MACHINE, "x", "y", 5));
  EXPECT_TRUE(fs::exists(tmp.path() / "HKLM.reg.ini"));
  // The variable is cleared so that later tests do not pick up this folder.
  unsetenv("LEVYRA_CONFIG");
}

}  // namespace
