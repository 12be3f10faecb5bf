// Code groups from the loopback report server: the names listed, a group
// downloaded once and written with its structure line, and what a failure
// leaves behind (the names known, the old file, no further requests until
// the account changes).

#include "folium/facade/uServerCodeMgr.h"

#include "folium/facade/uServerConnection.h"
#include "folium/model/urpCodeMgr.h"
#include "platform/fs/path.h"

#include "peers/report_server.h"
#include "support/Env.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/SharedTemp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace folium {
namespace {

using levyra_peers::TReportFault;
using Names = std::vector<std::string>;

const std::string kRegion =
    "<code name=region>\r\n<struct>\r\nstyle=old\r\nstructDef=代码-名称\r\n</struct>\r\n"
    "<content>\r\n01\t北京\r\n02\t上海\r\n</content>\r\n";
const std::string kTrade = "<code>\r\n<struct >\r\nstyle=new\r\n</struct>\r\n<content>\r\nA\t农业\r\n</content>\r\n";

class ServerCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetCodes("region", kRegion);
    server.SetCodes("trade", kTrade);
    account = connections.Add(std::make_unique<TServerConnection>("", Address(), "u01", "pw1"));
    connections.SetActive(account);
  }
  std::string Address() const { return server.BaseUrl().substr(7); }  // no scheme, as users enter it
  std::string File(const char* name) const { return platform::FromNativePath(dir.path() / name); }
  std::string Read(const char* name) const { return levyra_test::ReadBytes(dir.path() / name); }

  levyra_peers::TReportServer server;
  levyra_test::TempDir dir;
  TServerConnectionMgr connections;
  TServerConnection* account = nullptr;
  TConnctionRequst request{connections, nullptr};
  TRpServerCodeMgr codes{connections, request};
};

TEST_F(ServerCodes, GroupsAreListedAndDownloadedOnce) {
  codes.Refresh();
  EXPECT_EQ(codes.Names(), (Names{"region", "trade"}));
  EXPECT_TRUE(codes.HasCodeGroup("REGION"));
  EXPECT_FALSE(codes.HasCodeGroup("none"));
  const auto listed = server.Last("listcodes.do");
  EXPECT_EQ(listed.Params.find("op")->second, "listall");
  EXPECT_EQ(listed.Params.find("id")->second, "u01");
  EXPECT_EQ(listed.Params.count("listdata"), 0u);

  ASSERT_TRUE(codes.WriteCodeGroup("region", File("region.cod")));
  EXPECT_EQ(Read("region.cod"), "代码\t名称\r\n01\t北京\r\n02\t上海\r\n") << "structDef leads unless style is new";
  ASSERT_TRUE(codes.WriteCodeGroup("trade", File("trade.cod")));
  EXPECT_EQ(Read("trade.cod"), "A\t农业\r\n");
  const auto downloaded = server.Last("listcodes.do");
  EXPECT_EQ(downloaded.Params.find("zip")->second, "true");
  EXPECT_EQ(downloaded.Params.find("code")->second, "trade");

  const int requests = server.Count("listcodes.do");
  ASSERT_TRUE(codes.WriteCodeGroup("Region", File("again.cod")));
  EXPECT_EQ(Read("again.cod"), Read("region.cod"));
  EXPECT_EQ(server.Count("listcodes.do"), requests) << "a group is downloaded once";
  EXPECT_FALSE(codes.WriteCodeGroup("none", File("none.cod")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.cod"));
}

TEST_F(ServerCodes, AFailureKeepsWhatWasThereAndHoldsBackRequests) {
  codes.Refresh();
  levyra_test::WriteBytes(dir.path() / "region.cod", "old lines\r\n");
  server.SetFault("listcodes.do", TReportFault::NotOk);
  EXPECT_FALSE(codes.WriteCodeGroup("region", File("region.cod")));
  EXPECT_EQ(Read("region.cod"), "old lines\r\n") << "a failed download keeps the old file";
  EXPECT_TRUE(request.Failed());

  server.SetFault("listcodes.do", TReportFault::None);
  const int requests = server.Count("listcodes.do");
  codes.Refresh();
  EXPECT_FALSE(codes.WriteCodeGroup("region", File("region.cod")));
  EXPECT_EQ(server.Count("listcodes.do"), requests) << "no request after a failure";
  EXPECT_EQ(codes.Names(), (Names{"region", "trade"})) << "a failed list keeps the names";

  // Another password for the same account lets requests through again.
  account->Password = "pw2";
  ASSERT_TRUE(codes.WriteCodeGroup("region", File("region.cod")));
  EXPECT_EQ(Read("region.cod").substr(0, 5), "代码\t");

  // A failed list request, then a list that really lost a group.
  server.SetFault("listcodes.do", TReportFault::HtmlPage);
  codes.Refresh();
  EXPECT_EQ(codes.Names(), (Names{"region", "trade"}));
  server.SetFault("listcodes.do", TReportFault::None);
  server.RemoveCodes("trade");
  account->UserId = "U01";  // a change only of case is no change of account
  codes.Refresh();
  EXPECT_EQ(codes.Names(), (Names{"region", "trade"}));
  account->UserId = "u09";
  codes.Refresh();
  EXPECT_EQ(codes.Names(), (Names{"region"}));
}

TEST_F(ServerCodes, WithoutAnAccountNothingIsAskedOrWritten) {
  codes.Refresh();
  connections.SetActive(nullptr);
  const int requests = server.Count("listcodes.do");
  levyra_test::WriteBytes(dir.path() / "region.cod", "old\r\n");
  EXPECT_TRUE(codes.HasCodeGroup("region"));
  EXPECT_FALSE(codes.WriteCodeGroup("region", File("region.cod")));
  codes.Refresh();
  EXPECT_EQ(Read("region.cod"), "old\r\n");
  EXPECT_EQ(server.Count("listcodes.do"), requests);

  // Once the user changed the active account, every lookup lists anew.
  connections.SetActive(account);
  connections.NoteActiveChanged();
  ASSERT_TRUE(codes.WriteCodeGroup("region", File("region.cod")));
  ASSERT_TRUE(codes.WriteCodeGroup("region", File("region.cod")));
  EXPECT_EQ(server.Count("listcodes.do"), requests + 3) << "two lists, one download";
}

TEST_F(ServerCodes, TheCodeDictionaryLoadsAMissingTableFromTheServer) {
  server.SetCodes("DQ", "<code>\r\n<struct>\r\nstructDef=2\r\n</struct>\r\n<content>\r\n01\t北京\r\n</content>\r\n");
  auto mgr = std::make_unique<TRpServerCodeMgr>(connections, request);
  mgr->Refresh();
  SetServerCodeMgr(std::move(mgr));
  levyra_test::WriteBytes(dir.path() / "CODES.DCD", "name=DQ;caption=地区\r\n");
  TCodeDictionary dict;
  dict.Open(platform::FromNativePath(dir.path()));
  TCode* code = dict.findCode("DQ");
  SetServerCodeMgr(nullptr);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->GetCodeTextByname("01"), "北京");
}

// A program installs its parts before it settles its data root: the install
// reads nothing there, and the first lookup takes the account list of the
// root as it is by then. The list is read once a process, so this runs in a
// process of its own.
TEST(ServerCodesInstalled, TheAccountListIsReadAtTheFirstLookupNotAtTheInstall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = []() -> int {
    namespace fs = std::filesystem;
    levyra_test::TempDir dir;
    levyra_peers::TReportServer server;
    server.SetCodes("region", kRegion);
    levyra_test::EnvGuard early("LEVYRA_DATA", (dir.path() / "unsettled").string());
    InstallServerCodeMgr();
    if (fs::exists(dir.path() / "unsettled")) {
      std::fprintf(stderr, "the install made the data root\n");
      return 1;
    }
    levyra_test::EnvGuard settled("LEVYRA_DATA", (dir.path() / "root").string());
    TServerConnectionMgr saved;
    saved.SetActive(saved.Add(std::make_unique<TServerConnection>("", server.BaseUrl().substr(7), "u01", "pw1")));
    saved.SaveToFile(ServerConnectFileName());
    const bool listed = GetServerCodeMgr().HasCodeGroup("region") && server.Count("listcodes.do") == 1;
    SetServerCodeMgr(nullptr);
    if (!listed) {
      std::fprintf(stderr, "the lookup did not list the groups of the settled root's account\n");
      return 2;
    }
    return 0;
  };
  EXPECT_EXIT(std::exit(run()), ::testing::ExitedWithCode(0), "");
}

TEST(ServerCodeInfo, ParsesTagsByNameAndSkipsTheRest) {
  TServerCodeInfo info;
  info.Parse({"<code x=1>", "", "<structure>", "<struct>", "structDef=a-b-c", "other=1", "</struct>", "noise",
              "<content>", "1\tx", "<contents>", "</content>"});
  EXPECT_EQ(info.Content, (Names{"a\tb\tc", "1\tx", "<contents>"}));
  TServerCodeInfo empty;
  empty.Parse({"<struct>", "style=NEW", "</struct>"});
  EXPECT_TRUE(empty.Content.empty());
  EXPECT_TRUE(empty.Loaded);
}

// The server's replies pass through files of the process's own temporary
// folder: what another user put at the names such files once took in the
// shared one stays as it was, and no file is left anywhere, whether the
// requests went through or failed.
TEST_F(ServerCodes, TemporaryFilesAreOursAloneAndGo) {
  server.SetCodes("DQ", "<code>\r\n<struct>\r\nstructDef=2\r\n</struct>\r\n<content>\r\n01\t北京\r\n</content>\r\n");
  levyra_test::WriteBytes(dir.path() / "CODES.DCD", "name=DQ;caption=地区\r\n");
  std::vector<std::string> planted;
  for (int n = 1; n <= 30; ++n) planted.push_back(std::to_string(n) + ".tmp");
  for (int n = 1; n <= 6; ++n) planted.push_back("DQ~" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".DCD");
  struct Case {
    const char* what;
    TReportFault fault;
    bool done;
  } cases[] = {
      {"replies", TReportFault::None, true},
      {"refusals", TReportFault::NotOk, false},
      {"an HTML page", TReportFault::HtmlPage, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    levyra_test::SharedTempFolder shared(planted);
    server.SetFault("listcodes.do", c.fault);
    std::filesystem::remove(dir.path() / "region.cod");
    TConnctionRequst fresh{connections, nullptr};
    auto mgr = std::make_unique<TRpServerCodeMgr>(connections, fresh);
    TRpServerCodeMgr& m = *mgr;
    m.Refresh();
    EXPECT_EQ(m.WriteCodeGroup("region", File("region.cod")), c.done);
    EXPECT_EQ(std::filesystem::exists(dir.path() / "region.cod"), c.done);
    SetServerCodeMgr(std::move(mgr));
    TCodeDictionary dict;
    dict.Open(platform::FromNativePath(dir.path()));
    TCode* dq = dict.findCode("DQ");
    ASSERT_NE(dq, nullptr);  // empty when the server could not give it
    EXPECT_EQ(dq->GetCodeTextByname("01"), c.done ? "北京" : "");
    SetServerCodeMgr(nullptr);
    EXPECT_EQ(shared.Changes(), "");
    EXPECT_EQ(shared.OwnTempLeft(), "");
  }
  server.SetFault("listcodes.do", TReportFault::None);
}

}  // namespace
}  // namespace folium
