// Update checks against a loopback update server, the updater's start after a
// backup, the ZIP backup restored byte for byte, temporary folders, the help
// window and the About box.
#include "tax/core/U_AppPubFunc.h"

#include "peers/loopback.h"
#include "peers/test_ca.h"
#include "platform/codec/qtext.h"
#include "platform/fs/datalock.h"
#include "platform/fs/path.h"
#include "platform/http/HttpSession.h"
#include "rtl/DateUtils.h"
#include "rtl/exceptions.h"
#include "tax/core/HHCtrlAPI.h"
#include "tax/core/RestoreSettle.h"
#include "tax/core/U_About.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "support/BoxCloser.h"
#include "support/DataTemplate.h"
#include "support/Env.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace fs = std::filesystem;

namespace {

// Paths are converted to the program's stored text form, which the expected strings below show
// joined with backslashes.
std::string Stored(const fs::path& p) { return platform::FromNativePath(p); }

// The grab is saved next to the test binary; a failed save is only reported, not fatal.
void SaveShot(QWidget& widget, const char* name) {
  EXPECT_TRUE(widget.grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name))));
}

// Every regular file below the folder with its bytes, by relative path.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // The map is keyed by relative path, so two trees compare equal only when the same names hold
  // the same bytes.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = levyra_test::ReadBytes(e.path());
  return files;
}

// A small data root: nested folders, a GBK-named file, binary bytes.
void MakeDataRoot(const fs::path& root) {
  fs::create_directories(root / "system" / "DB");
  fs::create_directories(root / "110101000000000" / "state" / "CONFIG");
  // The string is built with an explicit length of 10 because it holds a NUL byte.
  levyra_test::WriteBytes(root / "system" / "DB" / "Tax.db", std::string("SQLite\0\x01\xff\xfe", 10));
  levyra_test::WriteBytes(root / "110101000000000" / "state" / "CONFIG" / levyra_test::Utf8("申报选项.ini"), "[Declare]\r\nA=1\r\n");
  std::string big;
  // 50000 bytes of a repeating arithmetic pattern, including zero and high bytes.
  for (int i = 0; i < 50000; ++i) big += static_cast<char>(i * 7 % 251);
  levyra_test::WriteBytes(root / "110101000000000" / "state" / "data.bin", big);
}

TEST(AppPubFunc, NamesAndSmallHelpers) {
  const rtl::TDateTime t = rtl::EncodeDateTime(2014, 1, 2, 3, 4, 5, 0);
  // The time becomes Y_M_D_H_M_S, the version's dots turn into underscores and the patch follows
  // directly, so "3.1.2" and "5" give "_3_1_25". With both empty, only the "_" after the time
  // remains.
  EXPECT_EQ(tax::BackupArchiveName(t, "3.1.2", "5"), "Backup2014_01_02_03_04_05_3_1_25.zip");
  EXPECT_EQ(tax::BackupArchiveName(t, "", ""), "Backup2014_01_02_03_04_05_.zip");

  // The split is at the first colon only ("a:b:c" gives "a" and "b:c"), and either side may be
  // empty. With no colon, the call returns false and both outputs keep "old".
  struct Case {
    const char* text;
    bool split;
    const char* before;
    const char* after;
  } cases[] = {
      {"SB:201401", true, "SB", "201401"}, {"a:b:c", true, "a", "b:c"}, {":x", true, "", "x"},
      {"x:", true, "x", ""},               {"无冒号", false, "old", "old"}, {"", false, "old", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string before = "old", after = "old";
    EXPECT_EQ(tax::SplitAtColon(c.text, before, after), c.split);
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
  }
}

TEST(AppPubFunc, TemporaryFoldersAreMadeWithTheirParents) {
  levyra_test::TempDir tmp;
  const std::string root = Stored(tmp.path() / "prog" / "Temp");
  const rtl::TDateTime t = rtl::EncodeDateTime(2014, 1, 2, 3, 4, 5, 0);
  // Neither prog nor Temp existed beforehand. An empty prefix and suffix give "Temp_" plus the
  // 14-digit time, while "XML" goes in front of "Temp_" and "_1" after the time.
  EXPECT_EQ(tax::CreateTempDirIn(root, "", "", t), root + "\\Temp_20140102030405");
  EXPECT_TRUE(fs::is_directory(tmp.path() / "prog" / "Temp" / "Temp_20140102030405"));
  EXPECT_EQ(tax::CreateTempDirIn(root, "XML", "_1", t), root + "\\XMLTemp_20140102030405_1");
  EXPECT_TRUE(fs::is_directory(tmp.path() / "prog" / "Temp" / "XMLTemp_20140102030405_1"));
  // under the user's data root, not in the program folder
  levyra_test::EnvGuard data("LEVYRA_DATA", (tmp.path() / "data").string());
  // GetTempRoot follows the data-root variable to program/Temp below it.
  EXPECT_EQ(tax::GetTempRoot(), Stored(tmp.path() / "data" / "program" / "Temp"));
}

// --- backup ------------------------------------------------------------------------

TEST(AppPubFunc, BackupRestoresByteForByte) {
  levyra_test::TempDir tmp;
  MakeDataRoot(tmp.path() / "root");
  // Version and patch are read from the global, and freeing it right after the call shows the name
  // was built during the call.
  tax::T_Global& g = tax::CreateGlobal();
  g.FVersion = "3.1.2";
  g.FPatchNo = "5";

  // BoxCloser collects the texts of message boxes, so an empty list means nothing was shown.
  levyra_test::BoxCloser boxes;
  const std::string archive =
      tax::BackupFolderTo(Stored(tmp.path() / "root"), Stored(tmp.path() / "out" / "Backup"), Stored(tmp.path() / "ziptemp"));
  tax::FreeGlobal();
  ASSERT_FALSE(archive.empty());
  EXPECT_TRUE(boxes.texts_.empty());
  const fs::path file = platform::ToNativePath(archive);
  EXPECT_EQ(file.parent_path(), tmp.path() / "out" / "Backup");
  // "Backup" plus the 19-character time makes 25 characters, and the rest is "_3_1_25.zip".
  EXPECT_EQ(file.filename().string().substr(0, 6), "Backup");
  EXPECT_EQ(file.filename().string().substr(25), "_3_1_25.zip");
  // The scratch folder is removed after zipping.
  EXPECT_FALSE(fs::exists(tmp.path() / "ziptemp")) << "the scratch folder goes";

  // restored by an unzip of its own
  levyra_test::Tool(QStringLiteral("unzip"), {QStringLiteral("-q"), QString::fromStdString(file.string()),
                                               QStringLiteral("-d"),
                                               QString::fromStdString((tmp.path() / "back").string())});
  // The archive is unpacked by the external unzip tool.
  EXPECT_EQ(Tree(tmp.path() / "back"), Tree(tmp.path() / "root"));
}

TEST(AppPubFunc, BackupOfTheDataRootAndItsFailures) {
  levyra_test::TempDir tmp;
  MakeDataRoot(tmp.path() / "root");
  levyra_test::EnvGuard env("LEVYRA_DATA", (tmp.path() / "root").string());
  // what the program keeps for itself there, an older backup among it
  fs::create_directories(tmp.path() / "root" / "program" / "Backup");
  levyra_test::WriteBytes(tmp.path() / "root" / "program" / "Backup" / "Backup2014_01_02_03_04_05_.zip", "older");
  // The root gets its key before the backup, and the archive listing below shows it as
  // system/Secret.key.
  tax::DataRootKey(tmp.path() / "root");
  {
    levyra_test::BoxCloser boxes;
    const std::string archive = tax::BackupDataTo(Stored(tmp.path() / "out"));
    ASSERT_FALSE(archive.empty());
    EXPECT_TRUE(boxes.texts_.empty());
    const fs::path file = platform::ToNativePath(archive);
    const std::string list =
        levyra_test::Tool(QStringLiteral("unzip"), {QStringLiteral("-l"), QString::fromStdString(file.string())});
    EXPECT_NE(list.find("110101000000000/state/data.bin"), std::string::npos);
    // The program folder, which holds an older backup, is left out of the archive.
    EXPECT_EQ(list.find("program/"), std::string::npos) << list;
    // it carries the data root's key, and only the user may read it
    EXPECT_NE(list.find("system/Secret.key"), std::string::npos);
    // The archive is readable and writable by its owner only, and the output folder it creates is
    // open to the owner only.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(tmp.path() / "out").permissions(), fs::perms::owner_all);
  }

  {
    // the taxpayer manager has the data open: nothing is packed
    platform::DataRootLock manager(tmp.path() / "root");
    // An empty Text means the manager start succeeded while the data-root lock is held.
    ASSERT_EQ(tax::ManagerStartOn(levyra_test::DataTemplate(), tmp.path() / "root", manager).Text, "");
    levyra_test::BoxCloser boxes;
    // While the lock is held, the backup is refused with one box, and no output folder is made.
    EXPECT_EQ(tax::BackupDataTo(Stored(tmp.path() / "refused")), "");
    EXPECT_EQ(boxes.texts_,
              std::vector<std::string>{"纳税人管理程序正在使用数据，请关闭纳税人管理程序后再备份数据。"});
    EXPECT_FALSE(fs::exists(tmp.path() / "refused"));
  }

  // A missing source and an empty one fail the same way, and the output folder "fail" exists
  // afterwards but holds nothing.
  struct Case {
    const char* name;
    fs::path source, temp;
  } cases[] = {
      {"missing source", tmp.path() / "nothing", tmp.path() / "t1"},
      {"empty source", tmp.path() / "empty", tmp.path() / "t2"},
  };
  fs::create_directories(tmp.path() / "empty");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    levyra_test::BoxCloser boxes;
    // Each case has its own scratch folder, so one case's leftovers cannot affect the next.
    EXPECT_EQ(tax::BackupFolderTo(Stored(c.source), Stored(tmp.path() / "fail"), Stored(c.temp)), "");
    EXPECT_EQ(boxes.texts_, std::vector<std::string>{"备份数据文件出错！"});
    EXPECT_TRUE(fs::is_empty(tmp.path() / "fail"));
  }
  // ZipFolder itself shows nothing and wants both folders
  EXPECT_FALSE(tax::ZipFolder(Stored(tmp.path() / "root"), Stored(tmp.path() / "x.zip"), Stored(tmp.path() / "no")));
  EXPECT_FALSE(tax::ZipFolder(Stored(tmp.path() / "no"), Stored(tmp.path() / "x.zip"), Stored(tmp.path())));
}

// --- the updater --------------------------------------------------------------------

// An updater that writes its arguments, one a line, beside itself.
void FakeUpdater(const fs::path& programDir) {
  fs::create_directories(programDir);
  // The script writes its arguments to args.tmp and then renames the file, so args.txt only
  // appears once it is complete.
  const fs::path script = programDir / tax::kUpdateProgramFile;
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                           "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n";
  fs::permissions(script, fs::perms::owner_all);
}

std::string WaitForFile(const fs::path& file) {
  // The wait polls every 20 ms, up to 500 times, about ten seconds, then reads whatever is there.
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return levyra_test::ReadBytes(file);
}

TEST(AppPubFunc, UpdaterStartsAfterTheBackupWithTheServerAsOneArgument) {
  levyra_test::TempDir tmp;
  MakeDataRoot(tmp.path() / "root");
  const fs::path prog = tmp.path() / "prog";
  levyra_test::BoxCloser boxes;

  // the backups go with the user's data, not into the program folder
  const fs::path backups = tmp.path() / "root" / "program" / "Backup";
  fs::create_directories(prog);
  // With no updater in the folder, the result is 0 and no backup is made.
  EXPECT_EQ(tax::RunUpdateIn(Stored(prog), "update.example"), 0) << "no updater";
  EXPECT_FALSE(fs::exists(backups));

  FakeUpdater(prog);
  {
    levyra_test::EnvGuard env("LEVYRA_DATA", (tmp.path() / "missing").string());
    // A missing data root makes the backup fail, which returns -1 after one error box.
    EXPECT_EQ(tax::RunUpdateIn(Stored(prog), "update.example"), -1) << "no backup, no update";
    EXPECT_EQ(boxes.texts_, std::vector<std::string>{"备份数据文件出错！"});
  }
  levyra_test::EnvGuard env("LEVYRA_DATA", (tmp.path() / "root").string());
  // The server name carries quotes, an ampersand and a second command.
  const std::string server = "upd.example.com\" & touch hacked; echo \"";
  EXPECT_EQ(tax::RunUpdateIn(Stored(prog), server), 1);
  // The updater received "net" and then the whole server text as one argument, and no shell ran
  // the command inside it.
  EXPECT_EQ(WaitForFile(prog / "args.txt"), "net\n" + server + "\n");
  EXPECT_FALSE(fs::exists(prog / "hacked"));
  ASSERT_TRUE(fs::is_directory(backups));
  // The one successful run left exactly one archive with the user's data.
  EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(prog / "Backup"));
  // The only box is the one from the failed backup above.
  EXPECT_EQ(boxes.texts_.size(), 1u);
}

// --- the update library against a loopback update server -----------------------------

class UpdateLibrary : public ::testing::Test {
 protected:
  // tmp_ is declared before data_, so the temporary folder exists when the data-root variable is
  // pointed into it; ca_, cert_ and caFile_ are built in declaration order, each using the member
  // before it.
  UpdateLibrary() : data_("LEVYRA_DATA", (tmp_.path() / "data").string()) {}
  void SetUp() override {
    prog_ = tmp_.path() / "prog";
    fs::create_directories(prog_);
    // The update library is copied into the program folder under the name the program loads.
    fs::copy_file(LEVYRA_VOSTRIN_FILE, prog_ / tax::kUpdateLibraryFile);
    tax::CreateGlobal();
    // the program writes the settings just before the call
    tax::GlobalParts().SaveUpdateSettings = [this](tax::T_Global&, const std::string& ini) {
      std::ofstream(platform::ToNativePath(ini), std::ios::binary)
          << "[Other]\r\nServer=elsewhere\r\n[System]\r\nServer=" << server_ << "\r\nServerHttpPort=" << port_
          << "\r\nPath=rupdate\r\nLatestVersion=" << latest_ << "\r\n";
      return true;
    };
  }
  void TearDown() override {
    tax::FreeGlobal();
    tax::GlobalParts() = {};
  }
  // The library is given the program folder with a trailing backslash and the export to call.
  bool Call(const char* name) { return tax::CallUpdateLibrary(Stored(prog_) + "\\", name); }

  levyra_test::TempDir tmp_;
  levyra_test::EnvGuard data_;  // the settings are written under its data root
  levyra_peers::TTestCa ca_{tmp_.path()};
  levyra_peers::TServerCert cert_ = ca_.Issue("update", {"127.0.0.1"});
  levyra_test::EnvGuard caFile_{"LEVYRA_CA_FILE", ca_.CaFile().string()};
  fs::path prog_;
  std::string server_ = "127.0.0.1";
  std::string port_;
  std::string latest_;
};

TEST_F(UpdateLibrary, AsksTheServerNamedInTheSettings) {
  levyra_peers::TLoopback server(cert_);
  int asked = 0;
  // The handler counts every request for the version path.
  server.Server().Get("/rupdate/version", [&](const httplib::Request&, httplib::Response& r) {
    ++asked;
    r.set_content("3.2.0\r\n", "text/plain");
  });
  server.Start();
  port_ = std::to_string(server.Port());

  // The server answers 3.2.0. "3.10" counts as newer than 3.2.0, so versions are compared part by
  // part as numbers, and an empty latest version always counts as older.
  struct Case {
    const char* latest;
    bool newer;
  } cases[] = {{"3.1.9", true}, {"3.2.0", false}, {"3.2", false}, {"3.10", false}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latest);
    latest_ = c.latest;
    EXPECT_TRUE(Call("TestConnect"));
    EXPECT_EQ(Call("HaveNewVersion"), c.newer);
  }
  // Five cases times two calls make 10, so both TestConnect and HaveNewVersion fetch the version.
  EXPECT_EQ(asked, 10);
  // An unknown export returns false without sending a request.
  EXPECT_FALSE(Call("NoSuchExport"));
  EXPECT_EQ(asked, 10);

  // https only: a server named with "http://" is not asked, even where one
  // would answer
  server_ = "https://127.0.0.1";
  latest_ = "1.0";
  EXPECT_TRUE(Call("HaveNewVersion"));
  EXPECT_EQ(asked, 11);
  levyra_peers::TLoopback plain;
  plain.Server().Get("/rupdate/version", [&](const httplib::Request&, httplib::Response& r) {
    ++asked;
    r.set_content("9.9\r\n", "text/plain");
  });
  plain.Start();
  port_ = std::to_string(plain.Port());
  server_ = "http://127.0.0.1";
  EXPECT_FALSE(Call("TestConnect"));
  EXPECT_FALSE(Call("HaveNewVersion"));
  // Without a scheme, https is used, and the handshake with the plain server fails before any
  // handler runs.
  server_ = "127.0.0.1";  // no scheme: https, which the plain server does not speak
  EXPECT_FALSE(Call("TestConnect"));
  EXPECT_EQ(asked, 11);
}

TEST_F(UpdateLibrary, NoServerNoAnswerNoLibrary) {
  {
    levyra_peers::TLoopback server(cert_);
    server.Server().Get("/other", [](const httplib::Request&, httplib::Response& r) { r.set_content("x", "text/plain"); });
    server.Start();
    port_ = std::to_string(server.Port());
    latest_ = "1.0";
    // The server lacks the version path, so it answers 404.
    EXPECT_FALSE(Call("TestConnect")) << "404";
    EXPECT_FALSE(Call("HaveNewVersion"));
  }
  // The server has gone at the end of the block above.
  EXPECT_FALSE(Call("TestConnect")) << "nobody listens any more";
  server_ = "";
  EXPECT_FALSE(Call("TestConnect")) << "no server set";
  fs::remove(prog_ / tax::kUpdateLibraryFile);
  EXPECT_FALSE(Call("TestConnect"));
}

// An update server behind a private authority is reached only on the user's
// word, asked through the program's own prompt.
TEST_F(UpdateLibrary, APrivateAuthorityNeedsTheUsersWord) {
  levyra_test::TempDir certs;
  // This authority is not the one named in the CA-file variable, so the session has to ask the
  // prompt.
  levyra_peers::TTestCa ca(certs.path(), "Update CA");
  levyra_peers::TLoopback server(ca.Issue("update", {"127.0.0.1"}));
  server.Server().Get("/rupdate/version", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("3.2.0", "text/plain");
  });
  server.Start();
  server_ = "https://127.0.0.1";
  port_ = std::to_string(server.Port());
  latest_ = "3.1";
  std::vector<std::string> asked;
  bool trust = false;
  // Earlier decisions are cleared so the first call really asks.
  platform::THttpSession::ForgetCaDecisions();
  platform::THttpSession::SetUnknownCaPrompt([&](const std::string& host, const std::string&) {
    asked.push_back(host);
    return trust;
  });
  // The destructor resets the prompt and the decisions even when an assertion ends the test early.
  struct TReset {
    ~TReset() {
      platform::THttpSession::SetUnknownCaPrompt(nullptr);
      platform::THttpSession::ForgetCaDecisions();
    }
  } reset;
  // The prompt refuses, so the call fails.
  EXPECT_FALSE(Call("TestConnect"));
  // The stored refusal is cleared; otherwise the next call would not ask again.
  platform::THttpSession::ForgetCaDecisions();
  trust = true;
  EXPECT_TRUE(Call("HaveNewVersion"));
  // The prompt was asked once per call, each time with the host.
  EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
}

// --- help and About ---------------------------------------------------------------------

TEST(AppPubFunc, HelpTopicsFromTheHelpFolder) {
  levyra_test::TempDir tmp;
  const std::string prog = Stored(tmp.path()) + "\\";
  // Without a help folder, an rtl::Exception is thrown with this text.
  try {
    tax::ShowHelpTopicIn(prog, "12");
    ADD_FAILURE() << "no help folder";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.what(), "未安装相关工具，无法显示帮助文件！");
  }
  fs::create_directories(tmp.path() / "help");
  try {
    // With the folder but without the page, a different message is thrown.
    tax::ShowHelpTopicIn(prog, "12");
    ADD_FAILURE() << "no page";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.what(), "无法加载帮助文件！");
  }
  EXPECT_EQ(tax::HelpTopicFile(prog, "14"), prog + "help\\14.htm");
  levyra_test::WriteBytes(tmp.path() / "help" / "12.htm",
                          levyra_test::Utf8("<html><head><meta charset=\"utf-8\"></head><body><h1>初次使用</h1>"
                                            "<p>请先初始化基本信息。</p><a href=\"14.htm\">帮助</a></body></html>"));
  levyra_test::WriteBytes(tmp.path() / "help" / "14.htm", "<html><body><h1>Help</h1></body></html>");
  tax::ShowHelpTopicIn(prog, "12");
  QTextBrowser* viewer = tax::HelpWindow();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_NE(platform::fromQ(viewer->toPlainText()).find("请先初始化基本信息。"), std::string::npos);
  SaveShot(*viewer, "help_topic.png");
  tax::ShowHelpTopicIn(prog, "14");
  // The second topic reuses the window that the first one opened.
  EXPECT_EQ(tax::HelpWindow(), viewer) << "one help window for the run";
  // The page for topic 14 replaces the content, leaving only its heading as plain text.
  EXPECT_EQ(viewer->toPlainText(), QStringLiteral("Help"));
  viewer->close();
}

TEST(AppPubFunc, AboutBoxShowsVersionAndPatch) {
  tax::TF_About about("3.1.2", "5");
  EXPECT_EQ(platform::fromQ(about.windowTitle()), "关于");
  EXPECT_EQ(about.lblProduct->text(), QStringLiteral("Levyra"));
  EXPECT_EQ(platform::fromQ(about.lblVersion->text()), "版本号：3.1.2");
  EXPECT_EQ(platform::fromQ(about.lblPatch->text()), "补丁号：5");
  EXPECT_EQ(platform::fromQ(about.btnOK->text()), "确定");
  about.show();
  SaveShot(about, "about.png");
  // Clicking OK ends the dialog as accepted.
  QTest::mouseClick(about.btnOK, Qt::LeftButton);
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

}  // namespace
