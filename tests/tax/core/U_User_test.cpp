/*
 * Tests the user, taxpayer-list and login-dialog code against a real data root. UserRoot copies
 * the template into a temporary folder, opens its system database and points the global
 * G_SysDBBase at it, so TUser and the free login functions use the same B_USER table the tests
 * read with SQL. TPyrManager is given the program and data folders and keeps one folder per
 * taxpayer in step with its B_Pyr row; several tests check that a failed step leaves both as they
 * were. LoginDialog drives TF_Login in its three modes, with message boxes and program starts
 * replaced by recording callables, and TearDown clears the globals so no database or reload flag
 * carries into the next test.
 */
#include "tax/core/U_Login.h"
#include "tax/core/U_PyrManager.h"
#include "tax/core/U_User.h"

#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "rtl/exceptions.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_NetCallIntf.h"
#include "tax/core/U_PubFunc.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "support/DataTemplate.h"
#include "support/Env.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using platform::fromQ;
using platform::toQ;
using levyra_test::ErrorOf;

namespace {

// Two 15-character ids, inside the 15 to 20 characters the login dialog accepts.
const std::string kPyrA = "110101000000001";
const std::string kPyrB = "110101000000002";

// A data root made from the template of data/base, its system database open
// as the global system database.
class UserRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path() / "TaxReport";
    std::string reason;
    // EnsureDataRoot fills the root from the template and reports its reason when it fails.
    ASSERT_TRUE(tax::EnsureDataRoot(levyra_test::DataTemplate(), root_, &reason)) << reason;
    ASSERT_TRUE(db_.Open(Stored(root_ / "system"), false));
    // The code under test finds the system database through this global; TearDown nulls it because
    // db_ dies with the fixture.
    tax::G_SysDBBase = &db_;
    // Both paths are kept in Stored form, ending in a backslash.
    pyrs_.FProgramDir = Stored(tmp_.path());
    pyrs_.FDataRoot = Stored(root_);
  }
  void TearDown() override {
    tax::G_SysDBBase = nullptr;
    tax::G_Reloading = false;
  }

  // Renders p with platform::FromNativePath and appends a backslash, the form in which the
  // manager's folder paths are compared.
  static std::string Stored(const fs::path& p) { return platform::FromNativePath(p) + "\\"; }

  std::string Scalar(const std::string& sql, const tax::TDBValues& values = {}) {
    tax::TDBQuery q(db_.Connection());
    q.Open(sql, values);
    return q.Eof() ? std::string("<none>") : q.Fields(0).AsString();
  }
  std::string StoredPassword(const std::string& id) {
    // Binary collation makes the lookup case-exact even though the column compares without regard
    // to case.
    return Scalar("select C_MM from B_USER where C_DLBS = :id collate binary", {id});
  }
  void AddUser(const std::string& id, const std::string& name, const std::string& storedPassword,
               const std::string& rights) {
    db_.ExecParams("insert into B_USER (C_DLBS, C_XM, C_MM, C_QX) values (:a, :b, :c, :d)",
                   {id, name, storedPassword, rights});
  }
  levyra_test::TempDir tmp_;
  fs::path root_;
  tax::TDBBase db_;
  // Declared after db_, so members initialise in this order and db_ exists before the manager
  // binds to it.
  tax::TPyrManager pyrs_{db_};
};

// --- users -------------------------------------------------------------------

TEST(User, PasswordsAreStoredAsSaltedHashes) {
  const std::string a = tax::HashPassword("秘密1");
  const std::string b = tax::HashPassword("秘密1");
  // Two hashes of the same password differ, so each one carries its own salt.
  EXPECT_NE(a, b);  // salted
  EXPECT_EQ(a.find("秘密1"), std::string::npos);
  EXPECT_TRUE(tax::IsHashedPassword(a));
  EXPECT_TRUE(tax::VerifyPassword("秘密1", a));
  EXPECT_FALSE(tax::VerifyPassword("秘密2", a));
  EXPECT_FALSE(tax::VerifyPassword("", a));
  // the empty password stays empty, and matches only an empty box
  EXPECT_EQ(tax::HashPassword(""), "");
  EXPECT_TRUE(tax::VerifyPassword("", ""));
  EXPECT_FALSE(tax::VerifyPassword("x", ""));
  // a password kept in clear by an older version
  EXPECT_FALSE(tax::IsHashedPassword("abc"));
  EXPECT_TRUE(tax::VerifyPassword("abc", "abc"));
  EXPECT_FALSE(tax::VerifyPassword("ABC", "abc"));
  // damaged stored forms never match
  for (const char* bad : {"$pbkdf2-sha256$", "$pbkdf2-sha256$x$00$00", "$pbkdf2-sha256$10$zz$00",
                          "$pbkdf2-sha256$10$00$"})
    EXPECT_FALSE(tax::VerifyPassword("", bad)) << bad;
  // what this program writes, and nothing else, is its own form
  EXPECT_TRUE(tax::IsOwnPasswordForm(a));
  EXPECT_TRUE(tax::IsOwnPasswordForm(""));
  std::string upper = a, fewer = a;
  // Upper-cases every character from the last '$' on, so only the letter case of the final field
  // differs from a.
  for (size_t i = a.rfind('$'); i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  // Lowers the iteration field from 100000 to 1000; a hash with another count is not the program's
  // own form.
  fewer.replace(fewer.find("$100000$"), 8, "$1000$");
  // Clear text, raw bytes, the case-changed and lower-count variants, a copy cut by two
  // characters, one extended by two, another hash scheme and a bare hex digest are all refused.
  for (const std::string& other :
       {std::string("abc"), std::string("\0\xff\0", 3), upper, fewer, a.substr(0, a.size() - 2), a + "00",
        std::string("$2b$12$R9h/cIPz0gi.URNNX3kh2OPST9/PgBkqquzi.Ss7KIUgO2t0jWMUW"),
        std::string("5f4dcc3b5aa765d61d8327deb882cf99")})
    EXPECT_FALSE(tax::IsOwnPasswordForm(other)) << other;
}

// Whether a user could log in is read as the login reads the row: the
// password field must be a form this program writes and the login checks;
// a field of any other kind is no password anyone can type.
TEST_F(UserRoot, ALoginIsCheckableOnlyWithAPasswordFieldTheProgramWrites) {
  struct Case {
    const char* name;
    std::string stored;
    bool checkable;
  };
  const Case cases[] = {
      {"the empty password", "", true},
      {"a hash as the program writes it", tax::HashPassword("pw"), true},
      {"kept in clear by an older version", "secret", false},
      {"bytes no one types", std::string("\0\xff\0", 3), false},
      {"a hash of another scheme", "$2b$10$N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy", false},
      {"a damaged hash", "$pbkdf2-sha256$10$zz$00", false},
      {"a hash cut short", "$pbkdf2-sha256$10$00$", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tax::IsOwnPasswordForm(c.stored), c.checkable);
    // The stored value is bound as a parameter, so even the byte string with zeros reaches the
    // column intact.
    db_.ExecParams("update B_USER set C_MM = :mm where C_DLBS = 'admin'", {c.stored});
    EXPECT_EQ(tax::LoginCheckable(db_, "admin"), c.checkable);
    // Changing the password must leave the admin row still marked as the default user.
    EXPECT_EQ(Scalar("select count(*) from B_USER where C_DLBS = 'admin' and L_DEFAULTUSER = 1"), "1");
  }
  // A blob literal rather than text in the password column is refused as well.
  db_.ExecSQL("update B_USER set C_MM = x'00ff00' where C_DLBS = 'admin'");
  EXPECT_FALSE(tax::LoginCheckable(db_, "admin"));
  // found as the login finds it: the id exactly, and none is none
  db_.ExecSQL("update B_USER set C_MM = '' where C_DLBS = 'admin'");
  EXPECT_TRUE(tax::LoginCheckable(db_, "admin"));
  // The id must match exactly; "Admin" does not find the admin row.
  EXPECT_FALSE(tax::LoginCheckable(db_, "Admin"));
  // With no rows, and then with no table at all, LoginCheckable answers false instead of raising
  // an error.
  db_.ExecSQL("delete from B_USER");
  EXPECT_FALSE(tax::LoginCheckable(db_, "admin"));
  db_.ExecSQL("drop table B_USER");
  EXPECT_FALSE(tax::LoginCheckable(db_, "admin"));
}

TEST_F(UserRoot, RightsOfTheLoggedInUser) {
  AddUser("zhang", "张三", "", "001");
  tax::TUser user;
  ASSERT_TRUE(user.Login("zhang", ""));
  // Right n holds when the n-th character of the rights text is '1': with "001" only right 2
  // holds, and after "01" right 2 lies past the end and is false.
  EXPECT_FALSE(user.HasRight(0));
  EXPECT_FALSE(user.HasRight(1));
  EXPECT_TRUE(user.HasRight(2));
  EXPECT_FALSE(user.IsAdmin());
  user.SetRights("01");
  EXPECT_FALSE(user.HasRight(2));

  tax::TUser admin;
  ASSERT_TRUE(admin.Login("admin", ""));
  admin.SetRights("");
  // The administrator holds every right even with an empty rights text.
  EXPECT_TRUE(admin.IsAdmin());
  for (int right : {0, 1, 2, 7}) EXPECT_TRUE(admin.HasRight(right)) << right;
}

TEST_F(UserRoot, LoginChecksIdExactlyAndPasswordAndMarksTheDefaultUser) {
  AddUser("zhang", "张三", tax::HashPassword("pw1"), "01");
  tax::TUser user;
  // Before any login the template's admin row is the default user.
  EXPECT_EQ(user.GetDefaultLoginId(), "admin");

  EXPECT_FALSE(user.Login("Admin", ""));  // the column itself ignores case
  EXPECT_FALSE(user.Login("zhang", "PW1"));
  EXPECT_FALSE(user.Login("zhang", ""));
  EXPECT_FALSE(user.Login("nobody", ""));
  // Ids and passwords containing quote text are matched as plain values and never change the
  // query.
  EXPECT_FALSE(user.Login("zhang' or '1'='1", "pw1"));
  EXPECT_FALSE(user.Login("admin", "' or C_MM<>'"));
  EXPECT_EQ(user.GetLoginId(), "");

  ASSERT_TRUE(user.Login("zhang", "pw1"));
  EXPECT_EQ(user.GetLoginId(), "zhang");
  EXPECT_EQ(user.GetName(), "张三");
  EXPECT_EQ(user.GetRights(), "01");
  // A successful login moves the default mark, so exactly one row carries it.
  EXPECT_EQ(user.GetDefaultLoginId(), "zhang");
  EXPECT_EQ(Scalar("select count(*) from B_USER where L_DEFAULTUSER=1"), "1");

  // the administrator's empty password stays valid until it is changed
  tax::TUser admin;
  ASSERT_TRUE(admin.Login("admin", ""));
  EXPECT_EQ(admin.GetName(), "系统管理员");
  EXPECT_EQ(admin.GetDefaultLoginId(), "admin");
}

TEST_F(UserRoot, PasswordInClearIsReplacedByItsHashAtLogin) {
  // The quote in the stored clear-text password checks that the upgrade writes bound values.
  AddUser("li", "李四", "old'pw", "1");
  tax::TUser user;
  // A wrong password leaves the clear-text value untouched; only a successful login replaces it.
  EXPECT_FALSE(user.Login("li", "old"));
  EXPECT_EQ(StoredPassword("li"), "old'pw");
  ASSERT_TRUE(user.Login("li", "old'pw"));
  const std::string stored = StoredPassword("li");
  EXPECT_TRUE(tax::IsHashedPassword(stored));
  EXPECT_EQ(stored.find("old"), std::string::npos);
  tax::TUser again;
  EXPECT_TRUE(again.Login("li", "old'pw"));
}

TEST_F(UserRoot, ChangePasswordNeedsTheOldOneAndStoresAHash) {
  tax::TUser nobody;
  // A user who never logged in may not change a password.
  EXPECT_EQ(nobody.ChangePassword("", "x"), tax::TPasswordChange::NoRight);

  tax::TUser admin;
  ASSERT_TRUE(admin.Login("admin", ""));
  // A wrong old password leaves the stored value as it was, still empty here.
  EXPECT_EQ(admin.ChangePassword("wrong", "new"), tax::TPasswordChange::WrongOld);
  EXPECT_EQ(StoredPassword("admin"), "");
  EXPECT_EQ(admin.ChangePassword("", "新密码"), tax::TPasswordChange::Changed);
  EXPECT_TRUE(tax::IsHashedPassword(StoredPassword("admin")));
  EXPECT_NE(StoredPassword("admin"), "");

  tax::TUser again;
  EXPECT_FALSE(again.Login("admin", ""));
  EXPECT_TRUE(again.Login("admin", "新密码"));

  // SetUserPassword needs no old password; 1 is expected back for the existing admin row.
  EXPECT_EQ(again.SetUserPassword("admin", "third"), 1);
  EXPECT_TRUE(again.Login("admin", "third"));
  EXPECT_EQ(tax::PasswordChangeText(tax::TPasswordChange::WrongOld), "原密码不正确，修改失败！");
  EXPECT_EQ(tax::PasswordChangeText(tax::TPasswordChange::NoRight), "您没有修改登录密码的权限！");
}

TEST_F(UserRoot, SwitchAcceptsAtOnceAndErrorsFailTheLogin) {
  tax::TUser user;
  // While reloading, Login accepts any id at once and sets no login id.
  tax::G_Reloading = true;
  EXPECT_TRUE(user.Login("nobody", "x"));
  EXPECT_EQ(user.GetLoginId(), "");
  tax::G_Reloading = false;

  // With the database closed, Login fails and the default id reads empty, with no error escaping.
  db_.Close();
  EXPECT_FALSE(user.Login("admin", ""));
  EXPECT_EQ(user.GetDefaultLoginId(), "");
}

// --- the taxpayer list --------------------------------------------------------

TEST(PyrInfo, DisplayText) {
  tax::TPyrInfo pyr;
  pyr.FPyrsbh = kPyrA;
  // The display text is the id alone, with the name appended in full-width brackets once one is
  // set.
  EXPECT_EQ(pyr.GetDisplayText(), kPyrA);
  pyr.FPyrmc = "甲";
  EXPECT_EQ(pyr.GetDisplayText(), kPyrA + "（甲）");
}

TEST_F(UserRoot, AddCopiesTheTemplateAndAddsTheRow) {
  // Add copies the template's state database into a folder named by the id, adds the row, and
  // leaves the entry unused.
  tax::TPyrInfo* pyr = pyrs_.Add(kPyrA, "甲");
  EXPECT_EQ(pyr->FPath, kPyrA);
  EXPECT_FALSE(pyr->FUsed);
  EXPECT_TRUE(fs::exists(root_ / kPyrA / "state" / "DB" / "Tax.db"));
  EXPECT_EQ(Scalar("select C_Pyrmc from B_Pyr where C_Pyrsbh = :id", {kPyrA}), "甲");

  // A second manager reading the same table sees the same entry, path and display text.
  tax::TPyrManager loaded(db_);
  loaded.Load();
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_EQ(loaded.GetItem(0)->GetDisplayText(), kPyrA + "（甲）");
  EXPECT_EQ(loaded.GetItem(0)->FPath, kPyrA);
  EXPECT_EQ(loaded.IndexOf(kPyrA), 0);
  EXPECT_EQ(loaded.Find("1101010000000a1"), nullptr);
  pyrs_.Add("AB0101000000001", "");
  loaded.Load();
  EXPECT_EQ(loaded.Find("ab0101000000001"), nullptr);  // case-sensitive
  EXPECT_NE(loaded.Find("AB0101000000001"), nullptr);
  EXPECT_EQ(loaded.IndexOf("nothing"), -1);
}

TEST_F(UserRoot, AddOverAnExistingFolderAndWithoutATemplate) {
  // An existing folder is kept: its files stay and the template's files are added beside them.
  fs::create_directories(root_ / kPyrA / "state");
  std::ofstream(root_ / kPyrA / "state" / "old.txt") << "kept";
  pyrs_.Add(kPyrA, "");
  EXPECT_TRUE(fs::exists(root_ / kPyrA / "state" / "old.txt"));
  EXPECT_TRUE(fs::exists(root_ / kPyrA / "state" / "DB" / "Tax.db"));

  // With the template folder removed, Add still makes an empty taxpayer folder and its row.
  fs::remove_all(root_ / "base");
  pyrs_.Add(kPyrB, "");
  EXPECT_TRUE(fs::is_directory(root_ / kPyrB));
  EXPECT_EQ(Scalar("select count(*) from B_Pyr"), "2");

  // a duplicate id leaves no second row nor list entry
  EXPECT_NE(ErrorOf([&] { pyrs_.Add(kPyrB, ""); }).find("保存新增的纳税人信息到数据库时发生错误。"), std::string::npos);
  EXPECT_EQ(pyrs_.Count(), 2);
}

// A list read before another program added the taxpayer (a second manager,
// Tax's login) adds it again: the taxpayer's own files stay as they are,
// no template is copied over them, no second row is made.
TEST_F(UserRoot, AnAddNeverCopiesOverATaxpayerListedSinceTheListWasRead) {
  // This manager never calls Load, so its list still lacks the taxpayer added next.
  tax::TPyrManager stale(db_);
  stale.FProgramDir = pyrs_.FProgramDir;
  stale.FDataRoot = pyrs_.FDataRoot;
  const std::string id = "AB0101000000001";
  pyrs_.Add(id, "甲");
  const fs::path own = root_ / id / "state" / "CONFIG" / "XML_CONTROL" / "ReportDataImport.ini";
  ASSERT_TRUE(fs::exists(own));
  std::ofstream(own, std::ios::trunc) << "its own";
  // the folder is found without regard to letter case, and so is the id
  for (const std::string& again : {id, std::string("ab0101000000001")}) {
    EXPECT_EQ(ErrorOf([&] { stale.Add(again, "乙"); }), "保存新增的纳税人信息到数据库时发生错误。") << again;
  }
  std::ifstream in(own);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "its own");
  // The refused adds leave the stale list empty and the table with its one original row.
  EXPECT_EQ(stale.Count(), 0);
  EXPECT_EQ(Scalar("select count(*) || '/' || C_Pyrmc from B_Pyr"), "1/甲");
}

TEST_F(UserRoot, PathsMustBeSetAndFolderNamesStayUnderTheRoot) {
  tax::TPyrManager bare(db_);
  // A manager without its folder paths refuses to add anything.
  EXPECT_EQ(ErrorOf([&] { bare.Add(kPyrA, ""); }), "没有设置纳税人配置类的路径属性！");
  // Names that climb out of the root, contain a separator or drive prefix, or are empty each raise
  // an error and leave no entry or row behind.
  for (const char* bad : {"..", "..\\x", "a\\b", "C:x", ""}) {
    EXPECT_NE(ErrorOf([&] { pyrs_.Add(bad, ""); }), "(no error)") << bad;
  }
  EXPECT_EQ(pyrs_.Count(), 0);
  EXPECT_EQ(Scalar("select count(*) from B_Pyr"), "0");
}

TEST_F(UserRoot, RenameMovesTheFolderBeforeTheRow) {
  tax::TPyrInfo* pyr = pyrs_.Add(kPyrA, "甲");
  // Same id, new name: only the row changes and the folder stays.
  pyrs_.Rename(pyr, kPyrA, "乙");  // only the name: the folder stays
  EXPECT_TRUE(fs::is_directory(root_ / kPyrA));
  EXPECT_EQ(Scalar("select C_Pyrmc from B_Pyr where C_Pyrsbh = :id", {kPyrA}), "乙");

  // A new id moves the folder and then updates the object's id and path and the row.
  pyrs_.Rename(pyr, kPyrB, "丙");
  EXPECT_FALSE(fs::exists(root_ / kPyrA));
  EXPECT_TRUE(fs::exists(root_ / kPyrB / "state" / "DB" / "Tax.db"));
  EXPECT_EQ(pyr->FPyrsbh, kPyrB);
  EXPECT_EQ(pyr->FPath, kPyrB);
  EXPECT_EQ(Scalar("select C_Path || '/' || C_Pyrmc from B_Pyr"), kPyrB + "/丙");

  // a folder that cannot be renamed leaves the row and the object as they were
  fs::create_directories(root_ / kPyrA / "other");
  EXPECT_EQ(ErrorOf([&] { pyrs_.Rename(pyr, kPyrA, "丁"); }), "重命名纳税人的文件夹时发生错误！");
  EXPECT_EQ(pyr->FPyrsbh, kPyrB);
  EXPECT_EQ(Scalar("select C_Pyrsbh || '/' || C_Pyrmc from B_Pyr"), kPyrB + "/丙");
  EXPECT_TRUE(fs::exists(root_ / kPyrB / "state"));
  EXPECT_TRUE(fs::exists(root_ / kPyrA / "other"));
}

TEST_F(UserRoot, RenameThatTheTableRefusesPutsTheFolderBack) {
  tax::TPyrInfo* a = pyrs_.Add(kPyrA, "");
  pyrs_.Add(kPyrB, "");
  // The row for kPyrB remains, so moving a's folder succeeds but the table refuses the new id, and
  // the folder is moved back.
  fs::remove_all(root_ / kPyrB);  // the row stays: the id is taken
  EXPECT_NE(ErrorOf([&] { pyrs_.Rename(a, kPyrB, ""); }), "(no error)");
  EXPECT_TRUE(fs::exists(root_ / kPyrA / "state"));
  EXPECT_FALSE(fs::exists(root_ / kPyrB));
  EXPECT_EQ(a->FPyrsbh, kPyrA);
}

TEST_F(UserRoot, DeleteRemovesFolderRowAndEntryButNeverTheRoot) {
  pyrs_.Add(kPyrA, "");
  pyrs_.Add(kPyrB, "");
  // Delete removes the folder, the row and the list entry; deleting the same id again raises the
  // not-found message.
  pyrs_.Delete(kPyrA);
  EXPECT_FALSE(fs::exists(root_ / kPyrA));
  EXPECT_EQ(pyrs_.Count(), 1);
  EXPECT_EQ(Scalar("select C_Pyrsbh from B_Pyr"), kPyrB);
  EXPECT_EQ(ErrorOf([&] { pyrs_.Delete(kPyrA); }), "系统中不存在此纳税人：" + kPyrA);

  // a row without a folder name must not take the data root with it
  db_.ExecSQL("insert into B_Pyr (C_Pyrsbh, C_Pyrmc, C_Path) values ('110101000000009', '', '')");
  pyrs_.Load();
  EXPECT_NE(ErrorOf([&] { pyrs_.Delete("110101000000009"); }), "(no error)");
  EXPECT_TRUE(fs::exists(root_ / "system" / "DB" / "Tax.db"));
  EXPECT_TRUE(fs::exists(root_ / kPyrB / "state"));
  EXPECT_EQ(Scalar("select count(*) from B_Pyr"), "2");
}

TEST_F(UserRoot, SetUsedMarksExactlyOneRow) {
  tax::TPyrInfo* a = pyrs_.Add(kPyrA, "");
  tax::TPyrInfo* b = pyrs_.Add(kPyrB, "");
  EXPECT_EQ(pyrs_.GetUsed(), nullptr);
  EXPECT_EQ(pyrs_.GetUsedPath(), "");
  pyrs_.SetUsed(a);
  // The table marks only b, but the list objects are not reset, so a keeps FUsed and, coming
  // first, is what GetUsedPath reports.
  pyrs_.SetUsed(b);
  EXPECT_EQ(Scalar("select count(*) from B_Pyr where L_Use=1"), "1");
  EXPECT_EQ(Scalar("select C_Pyrsbh from B_Pyr where L_Use=1"), kPyrB);
  EXPECT_TRUE(a->FUsed);  // the others are left to the caller
  EXPECT_EQ(pyrs_.GetUsedPath(), kPyrA);
}

TEST_F(UserRoot, InstalledMakerGivesTheListItsPaths) {
  // The environment variable points the installed parts at this data root, which PyrManager then
  // reports in Stored form.
  levyra_test::EnvGuard env("LEVYRA_DATA", root_.string());
  tax::InstallUserParts();
  {
    tax::T_Global g;
    ASSERT_NE(g.PyrManager(), nullptr);
    EXPECT_FALSE(g.PyrManager()->FProgramDir.empty());
    EXPECT_EQ(g.PyrManager()->FDataRoot, Stored(root_));
    tax::TUser user;
    user.SetName("张三");
    g.FUser = &user;
    EXPECT_EQ(g.GetUserName(), "张三");
    g.FUser = nullptr;
  }
  // Clears the installed parts so later tests build their globals without them.
  tax::GlobalParts() = {};
}

// --- the login dialog ---------------------------------------------------------

struct Boxes {
  // Records every message text; answers are used front first, and IDOK is returned once they run
  // out.
  std::vector<std::string> texts;
  std::vector<int> answers;  // in order; IDOK when used up
  int operator()(std::string_view text, int) {
    texts.emplace_back(text);
    if (answers.empty()) return tax::IDOK;
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

class LoginDialog : public UserRoot {
 protected:
  void Prepare(tax::TF_Login& dlg, uint8_t mode) {
    // Mode, user, list and box callable are set before FormShow so the form is built from them.
    dlg.Mode = mode;
    dlg.User = &user_;
    dlg.Pyrs = &pyrs_;
    dlg.ShowBox = [this](QWidget*, std::string_view text, int kind) { return boxes_(text, kind); };
    dlg.FormShow();
  }
  tax::TUser user_;
  Boxes boxes_;
};

TEST_F(LoginDialog, LoginModeShowsTheTaxpayersAndTheDefaultUser) {
  pyrs_.Add(kPyrA, "甲");
  pyrs_.SetUsed(pyrs_.Add(kPyrB, ""));
  tax::TF_Login dlg;
  Prepare(dlg, 0);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_EQ(fromQ(dlg.windowTitle()), "用户登录");
  EXPECT_TRUE(dlg.cbbPyr->isVisible());
  EXPECT_TRUE(dlg.btnPyr->isVisible());
  EXPECT_FALSE(dlg.edtConfirm->isVisible());
  EXPECT_EQ(fromQ(dlg.edtname->text()), "admin");
  ASSERT_EQ(dlg.cbbPyr->count(), 2);
  EXPECT_EQ(fromQ(dlg.cbbPyr->itemText(0)), kPyrA + "（甲）");
  EXPECT_EQ(dlg.cbbPyr->currentIndex(), 1);  // the one in use
  EXPECT_EQ(dlg.edtpass->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(fromQ(dlg.logmainversion->text()).starts_with(" Levyra  版本号：("));
  dlg.grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("login_mode0.png")));

  // quotes and colons never reach a password box
  QTest::keyClicks(dlg.edtpass, "a'b\"c:d");
  EXPECT_EQ(fromQ(dlg.edtpass->text()), "abcd");
}

TEST_F(LoginDialog, WrongPasswordKeepsTheDialogOpen) {
  pyrs_.Add(kPyrA, "");
  tax::TF_Login dlg;
  Prepare(dlg, 0);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  dlg.edtpass->setText("wrong");
  // Each click shows the same error box and the dialog stays open.
  for (int i = 0; i < 2; ++i) QTest::mouseClick(dlg.btbtMain, Qt::LeftButton);
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"用户名或密码错误！", "用户名或密码错误！"}));
  EXPECT_NE(dlg.result(), QDialog::Accepted);

  boxes_.texts.clear();
  // An empty name and then an empty taxpayer text are each caught before any login, each with its
  // own message.
  dlg.edtname->clear();
  dlg.btbtMainClick();
  dlg.edtname->setText("admin");
  dlg.cbbPyr->setEditText("");
  dlg.btbtMainClick();
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"请填写用户名！", "请填写纳税人识别号！"}));
}

TEST_F(LoginDialog, LoginChoosesTheTaxpayerAndAdvisesOnAnEmptyPassword) {
  tax::TPyrInfo* a = pyrs_.Add(kPyrA, "甲");
  tax::TPyrInfo* b = pyrs_.Add(kPyrB, "乙");
  pyrs_.SetUsed(b);
  tax::TF_Login dlg;
  Prepare(dlg, 0);
  // the full display text typed, no entry selected
  dlg.cbbPyr->setCurrentIndex(-1);
  // The full display text typed into the box is matched to its entry even though none is selected.
  dlg.cbbPyr->setEditText(toQ(kPyrA + "（甲）"));
  dlg.btbtMainClick();
  // Logging in with an empty password shows one advice box and still accepts, making a the used
  // taxpayer.
  EXPECT_EQ(boxes_.texts, std::vector<std::string>{tax::EmptyPasswordAdvice()});
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.ChosenTaxpayerDir, kPyrA);
  EXPECT_TRUE(a->FUsed);
  EXPECT_FALSE(b->FUsed);
  EXPECT_EQ(Scalar("select C_Pyrsbh from B_Pyr where L_Use=1"), kPyrA);
  EXPECT_EQ(user_.GetLoginId(), "admin");
}

TEST_F(LoginDialog, TypedUnknownTaxpayerIsCreatedOnlyWithAValidId) {
  tax::TF_Login dlg;
  Prepare(dlg, 0);
  // "No" ends the step; a 14-character id is refused
  boxes_.answers = {tax::IDOK, tax::IDNO};
  dlg.cbbPyr->setEditText("11010100000000");
  dlg.btbtMainClick();
  boxes_.answers = {tax::IDOK, tax::IDYES};
  dlg.btbtMainClick();
  EXPECT_EQ(boxes_.texts.back(), "纳税人识别号长度应在15至20之间");
  EXPECT_EQ(boxes_.texts[1], "当前纳税人的数据不存在，是否添加？");
  EXPECT_EQ(pyrs_.Count(), 0);
  EXPECT_FALSE(fs::exists(root_ / "11010100000000"));
  EXPECT_NE(dlg.result(), QDialog::Accepted);

  // A valid typed id is created with an empty name and marked as the used taxpayer.
  boxes_.answers = {tax::IDOK, tax::IDYES};
  dlg.cbbPyr->setEditText(toQ(kPyrA));
  dlg.btbtMainClick();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  ASSERT_EQ(pyrs_.Count(), 1);
  EXPECT_EQ(pyrs_.GetItem(0)->FPyrmc, "");
  EXPECT_TRUE(fs::exists(root_ / kPyrA / "state" / "DB" / "Tax.db"));
  EXPECT_EQ(Scalar("select count(*) from B_Pyr where L_Use=1"), "1");
}

TEST_F(LoginDialog, SwitchOnlyChoosesTheTaxpayer) {
  pyrs_.Add(kPyrA, "");
  tax::G_Reloading = true;
  tax::TF_Login dlg;
  Prepare(dlg, 0);
  // While reloading, only the taxpayer can be chosen; the button switches without asking for a
  // login.
  EXPECT_FALSE(dlg.edtname->isEnabled());
  EXPECT_FALSE(dlg.edtpass->isEnabled());
  EXPECT_FALSE(dlg.btnPyr->isEnabled());
  EXPECT_EQ(fromQ(dlg.btbtMain->text()), "切换");
  dlg.btbtMainClick();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.ChosenTaxpayerDir, kPyrA);
}

TEST_F(LoginDialog, SystemPasswordMode) {
  ASSERT_TRUE(user_.Login("admin", ""));
  tax::TF_Login dlg;
  Prepare(dlg, 1);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_EQ(fromQ(dlg.windowTitle()), "修改软件密码");
  EXPECT_EQ(fromQ(dlg.Label1->text()), "原系统密码");
  EXPECT_TRUE(dlg.edtConfirm->isVisible());
  EXPECT_FALSE(dlg.cbbPyr->isVisible());
  EXPECT_FALSE(dlg.btnPyr->isVisible());

  // In this mode edtname holds the old password: a mismatched confirmation is caught first, then a
  // wrong old password.
  dlg.edtpass->setText("new1");
  dlg.edtConfirm->setText("new2");
  dlg.btbtMainClick();
  dlg.edtname->setText("bad");
  dlg.edtConfirm->setText("new1");
  dlg.btbtMainClick();
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"输入的密码与确认密码不符合，请重新输入！", "原密码不正确，修改失败！"}));
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  dlg.edtname->clear();
  dlg.btbtMainClick();
  EXPECT_EQ(boxes_.texts.back(), "修改完毕！");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  tax::TUser again;
  EXPECT_TRUE(again.Login("admin", "new1"));
}

// Records what the dialog sends and answers with succeed, setting an error text each time so the
// failure message can be checked.
class RecordingNetCall : public tax::INetCall {
 public:
  void BeforeUse() override {}
  bool ChangePassword(const std::string& oldPassword, const std::string& newPassword) override {
    sent = oldPassword + "->" + newPassword;
    SetErrorMsg("服务器拒绝");
    return succeed;
  }
  std::string sent;
  bool succeed = false;
};

TEST_F(LoginDialog, OnlinePasswordModeSendsWhatWasTyped) {
  RecordingNetCall net;
  tax::TF_Login dlg;
  dlg.NetCall = &net;
  Prepare(dlg, 2);
  EXPECT_EQ(fromQ(dlg.windowTitle()), "修改网上申报密码");
  EXPECT_EQ(fromQ(dlg.Label2->text()), "新网上申报密码");
  // The old-password field hides its text in this mode.
  EXPECT_EQ(dlg.edtname->echoMode(), QLineEdit::Password);
  dlg.edtname->setText("old");
  dlg.edtpass->setText("new");
  dlg.edtConfirm->setText("new");
  dlg.btbtMainClick();
  EXPECT_EQ(net.sent, "old->new");
  // On failure the dialog shows the call's error text and stays open; once the call succeeds it
  // accepts.
  EXPECT_EQ(boxes_.texts.back(), "修改密码时发生错误：服务器拒绝");
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  net.succeed = true;
  dlg.btbtMainClick();
  EXPECT_EQ(boxes_.texts.back(), "修改网上申报密码成功！");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(LoginDialog, TaxpayerManagementStartsPyrAndCancels) {
  tax::TF_Login dlg;
  Prepare(dlg, 0);
  std::string started;
  std::vector<std::string> args;
  dlg.StartProgram = [&](const std::string& program, const std::vector<std::string>& a) {
    started = program;
    args = a;
    return true;
  };
  // The taxpayer button starts the pyr program with the "Login" argument and rejects the dialog.
  dlg.btnPyrClick();
  EXPECT_TRUE(started.ends_with("\\pyr")) << started;  // the binary's own name: file names are case-sensitive here
  EXPECT_EQ(args, std::vector<std::string>{"Login"});
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

}  // namespace
