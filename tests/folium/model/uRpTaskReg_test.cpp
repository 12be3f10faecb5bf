// task.reginfo / task.userinfo, and the installed-task list in the registry store.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "folium/base/filefunc.h"
#include "folium/base/regfunc.h"
#include "folium/model/uRpTaskReg.h"
#include "folium/model/uRpTaskRegMgr.h"
#include "support/TempDir.h"

using namespace folium;

namespace {

// The registry store is made on first use from LEVYRA_CONFIG.
class TaskListTest : public ::testing::Test {
 protected:
  // The directory is static so that it outlives the whole suite. setenv must run before the first
  // registry call, because the store is created from LEVYRA_CONFIG on first use.
  static void SetUpTestSuite() {
    static const levyra_test::TempDir dir;  // one per test process: ctest runs them side by side
    setenv("LEVYRA_CONFIG", dir.path().c_str(), 1);
  }
  void SetUp() override {
    // Every subkey under the task list is removed, so each test starts with no installed tasks.
    for (const auto& n : RegListKeyNames(HKEY_LOCAL_MACHINE, TaskListsKey))
      RegDelKey(HKEY_LOCAL_MACHINE, std::string(TaskListsKey) + "\\" + n);
  }
  // Writes the five string values of one entry under TaskListsKey\sub. The subkey name decides the
  // list order.
  static void Add(const std::string& sub, const TTaskEntry& e) {
    const std::string key = std::string(TaskListsKey) + "\\" + sub;
    RegWriteStr(HKEY_LOCAL_MACHINE, key, "Caption", e.Caption);
    RegWriteStr(HKEY_LOCAL_MACHINE, key, "FileName", e.FileName);
    RegWriteStr(HKEY_LOCAL_MACHINE, key, "Guid", e.Guid);
    RegWriteStr(HKEY_LOCAL_MACHINE, key, "MainVersion", e.MainVersion);
    RegWriteStr(HKEY_LOCAL_MACHINE, key, "SecondVersion", e.SecondVersion);
  }
};

// kA1 and kA2 share one Guid and differ in MainVersion, so Find and FindAllByGuid must tell them
// apart.
const TTaskEntry kA1{"增值税", "C:\\t\\a1\\Task.TSK", "{A}", "1", "0"};
const TTaskEntry kA2{"增值税", "C:\\t\\a2\\Task.TSK", "{A}", "2", "0"};
const TTaskEntry kB{"所得税", "C:\\t\\b\\Task.TSK", "{B}", "1", "3"};

}  // namespace

TEST(TaskReg, RegInfoFiles) {
  const levyra_test::TempDir dir;
  const std::string reg = (dir.path() / "task.reginfo").string(), user = (dir.path() / "task.userinfo").string();

  struct Case {
    const char* text;
    TTaskRegType expect;
  } cases[] = {{"registerType=0\r\nregUser=u", rtBase}, {"registerType=", stHz}, {"registerType=1", stHz},
               {"regUser=u", stHz}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    str2file(c.text, reg);
    TRpTaskRegInfo info;
    info.registerType = rtBase;
    info.LoadRegInfo(reg);
    EXPECT_EQ(info.registerType, c.expect);
  }

  TRpTaskRegInfo info;
  info.regUser = "张三";
  // A fresh info object writes its type as 9. Keys are joined by CRLF with no trailing line break.
  info.SaveRegInfo(reg);
  EXPECT_EQ(file2str(reg), "registerType=9\r\nregUser=张三");
  info.registerType = rtBase;
  info.upId = "0001";
  info.userId = "0001001";
  info.userName = "某公司";
  // The user file holds only upId, userId and userName, in that order.
  info.SaveUserInfo(user);
  EXPECT_EQ(file2str(user), "upId=0001\r\nuserId=0001001\r\nuserName=某公司");

  TRpTaskRegInfo other;
  other.LoadUserInfo(user);
  EXPECT_EQ(other.userName, "某公司");
  other.userName = "kept";
  // A missing file leaves the loaded fields as they were.
  other.LoadUserInfo((dir.path() / "missing").string());
  other.LoadRegInfo((dir.path() / "missing").string());
  EXPECT_EQ(other.userName, "kept");
  EXPECT_EQ(other.registerType, stHz);
}

TEST_F(TaskListTest, EmptyListAndLookups) {
  TTaskRegMgr mgr;
  EXPECT_EQ(mgr.Count(), 0);
  // An index past the end gives an empty entry rather than raising.
  EXPECT_EQ(mgr.GetTaskEntry(0), TTaskEntry{});

  // Subkey names are 17-digit time stamps. mgr existed before these writes and still counts 3, so
  // it reads the store on each call.
  Add("20240101120000000", kA1);
  Add("20240101120000005", kB);
  Add("20240101120000010", kA2);
  EXPECT_EQ(mgr.Count(), 3);
  // The list is ordered newest first by subkey name, so kA2 comes first and kA1, the oldest, is at
  // index 2.
  EXPECT_EQ(mgr.GetTaskEntry(0), kA2);  // newest first
  EXPECT_EQ(mgr.Find("{A}", "1"), 2);
  EXPECT_EQ(mgr.Find("{A}", "3"), -1);
  TTaskEntry e;
  EXPECT_TRUE(mgr.FindEntry("{A}", "2", e));
  EXPECT_EQ(e, kA2);
  const auto all = mgr.FindAllByGuid("{A}");
  ASSERT_EQ(all.size(), 2u);
  // FindAllByGuid keeps ascending registry order, so the older kA1 comes before kA2.
  EXPECT_EQ(all[0], kA1);  // registry order
}

TEST_F(TaskListTest, OldNamesGetTimeStamps) {
  // Old-style "TaskN" subkeys are renamed by the TTaskRegMgr constructor to distinct 17-digit
  // numeric names, and their values are kept.
  Add("Task1", kA1);
  Add("Task2", kB);
  TTaskRegMgr mgr;
  const auto names = RegListKeyNames(HKEY_LOCAL_MACHINE, TaskListsKey);
  ASSERT_EQ(names.size(), 2u);
  for (const auto& n : names) {
    EXPECT_EQ(n.size(), 17u) << n;
    EXPECT_EQ(n.find_first_not_of("0123456789"), std::string::npos) << n;
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(mgr.Count(), 2);
  EXPECT_EQ(mgr.FindAllByGuid("{A}").front(), kA1);
  EXPECT_EQ(mgr.FindAllByGuid("{B}").front(), kB);
}
