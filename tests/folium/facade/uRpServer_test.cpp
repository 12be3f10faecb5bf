/*
 * Tests the report-server client against a loopback server that records every request's method,
 * query, parameters, parts and session. TServerResult's reply-header parser is checked on its own
 * against reply texts. TRpServer is then taken through login, session lookup, logout, URL changes,
 * uploads, locks, code lists, free queries, faults, cancelling, progress and HTTPS with a test
 * authority. Each RpServer test starts with a fresh server that knows one user and a client aimed
 * at it. Failures are compared as message text through ErrorOf.
 */
#include "folium/facade/uRpServer.h"

#include "rtl/Streams.h"
#include "rtl/exceptions.h"

#include "peers/report_server.h"
#include "support/ErrorOf.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QTimer>

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

namespace {

using levyra_peers::TReportFault;
using levyra_test::ErrorOf;

// TServerResult over one reply text: what it read and where it left the stream.
struct TParsed {
  // The parsed fields, plus payload, which is whatever the stream still held after Parse.
  std::string error, result, message, option, payload;
};
TParsed ParseReply(const std::string& text) {
  folium::TServerResult r;
  rtl::TStringStream s(text);
  TParsed p;
  // ErrorOf gives "(no error)" when nothing is thrown, otherwise the message.
  p.error = ErrorOf([&] { r.Parse(s); });
  p.result = r.Result();
  p.message = r.GetMessage();
  p.option = r.Option();
  // Reads up to 1 << 20 = 1,048,576 bytes, which is more than any case holds.
  p.payload = s.ReadString(1 << 20);
  return p;
}

TEST(ServerResult, ReadsTheReplyHeader) {
  struct Case {
    const char* what;
    std::string text;
    TParsed expect;
  };
  // Lines of an element are joined with CR LF whatever the reply used: the option
  // "format=zip\nn=1" reads back as "format=zip\r\nn=1". The html check ignores case, and an
  // element that is never closed ends in Eof.
  const Case cases[] = {
      {"success with a payload", "<result>\nOK\n</result>\n<detail>\na=1\r\nb=2",
       {"(no error)", "OK", "", "", "a=1\r\nb=2"}},
      {"CR LF lines, a message of two lines", "<result>\r\nERROR\r\n</result>\r\n<message>\r\nx\r\ny\r\n</message>\r\n",
       {"(no error)", "ERROR", "x\r\ny", "", ""}},
      {"no result element", "\n\n<message>\nwhy\n</message>\n", {"(no error)", "", "why", "", ""}},
      {"another element is skipped", "<foo>\n<result>\nNO\n</foo>\n<result>\nOK\n</result>\n",
       {"(no error)", "OK", "", "", ""}},
      {"another element left open", "<foo>\nx\n", {"Eof", "", "", "", ""}},
      {"result left open", "<result>\nOK\n", {"Eof", "", "", "", ""}},
      {"tags are exact", "<result>\nOK\n</result >\n", {"Eof", "", "", "", ""}},
      {"options", "<result>\nOK\n</result>\n<option>\nformat=zip\nn=1\n</option>\n<detail>\nZ",
       {"(no error)", "OK", "", "format=zip\r\nn=1", "Z"}},
      {"an HTML page", "<HtMl><body>x</body></html>", {"服务器返回错误页面!", "", "", "", ""}},
      {"six bytes are no page", "<html>", {"Eof", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TParsed p = ParseReply(c.text);
    EXPECT_EQ(p.error, c.expect.error);
    // After an error, the other fields are not compared.
    if (c.expect.error != "(no error)") continue;
    EXPECT_EQ(p.result, c.expect.result);
    EXPECT_EQ(p.message, c.expect.message);
    EXPECT_EQ(p.option, c.expect.option);
    EXPECT_EQ(p.payload, c.expect.payload);
  }
  // One result object is reused: after an error page is kept, a header with only an option still
  // sets IsZip from format=zip.
  folium::TServerResult r;
  rtl::TStringStream page("<html>secret page</html>");
  EXPECT_THROW(r.Parse(page), rtl::Exception);
  EXPECT_EQ(r.ErrorPage(), "<html>secret page</html>");  // kept to be shown, nowhere on disk
  rtl::TStringStream zip("<option>\nformat=zip\n</option>\n");
  r.Parse(zip);
  EXPECT_TRUE(r.IsZip());
}

// Task, id, password, type, name, title and department, as the login checks below read them back.
const levyra_peers::TReportUser kUser{"T1", "u01", "secret", "tp", "张三", "会计", "财务部"};

class RpServer : public ::testing::Test {
 protected:
  RpServer() {
    server.AddUser(kUser);
    rp.SetUrl(server.BaseUrl());
    rp.Session().SetTimeout(20);
  }
  // The ASSERT sits in a void helper, so a failed login ends only this helper; callers go on.
  void Login() { ASSERT_TRUE(rp.LoginTask("T1", "u01", "secret", "tp")); }

  levyra_peers::TReportServer server;
  folium::TRpServer rp;
};

// The proxy credentials set with SetAuth travel as auth_user and pwd in the POST body; the empty
// query shows that no password is in the address.
TEST_F(RpServer, LoginKeepsThePasswordOutOfTheAddress) {
  rp.SetAuth("proxyuser", "authpw");
  // Not logged in yet, so a relogin is needed.
  EXPECT_TRUE(rp.NeedRelogin());
  Login();
  EXPECT_TRUE(rp.LoggedIn());
  EXPECT_EQ(rp.UserName(), "张三");
  EXPECT_EQ(rp.Title(), "会计");
  EXPECT_EQ(rp.Department(), "财务部");
  EXPECT_EQ(rp.UserType(), "tp");
  EXPECT_EQ(rp.Password(), "secret");
  EXPECT_FALSE(rp.NeedRelogin());

  const auto login = server.Last("logintask.jsp");
  EXPECT_EQ(login.Method, "POST");
  EXPECT_EQ(login.Query, "");
  const std::multimap<std::string, std::string> sent{{"taskid", "T1"}, {"id", "u01"},        {"tp", "tp"},
                                                     {"pw", "secret"}, {"auth_user", "proxyuser"}, {"pwd", "authpw"}};
  EXPECT_EQ(login.Params, sent);
  EXPECT_FALSE(server.Last("getlogininfo.jsp").SessionId.empty());
  // The client asks for deflate replies on the info request that follows the login.
  EXPECT_EQ(server.Last("getlogininfo.jsp").AcceptEncoding, "deflate");

  folium::TRpServer wrong;
  wrong.SetUrl(server.BaseUrl());
  // A wrong password throws, and the client stays logged out.
  EXPECT_EQ(ErrorOf([&] { wrong.LoginTask("T1", "u01", "guess", ""); }), "用户名或密码错误");
  EXPECT_FALSE(wrong.LoggedIn());
  EXPECT_EQ(server.Last("logintask.jsp").Params.count("tp"), 0u);  // an empty type is left out
}

TEST_F(RpServer, LoginInfoOfAGivenSession) {
  Login();
  const std::string session = server.Last("getlogininfo.jsp").SessionId;
  folium::TRpServer other;
  other.SetUrl(server.BaseUrl());
  // Reads the id, password and task of another client's session, named by cookie name and value.
  other.GetLoginInfo("JSESSIONID", session, true);
  EXPECT_EQ(other.UserId(), "u01");
  EXPECT_EQ(other.Password(), "secret");
  EXPECT_EQ(other.TaskId(), "T1");

  // An unknown session: the message names the cookie, never its value.
  const std::string m = ErrorOf([&] { other.GetLoginInfo("JSESSIONID", "STALE42", false); });
  EXPECT_EQ(m, "无法获得用户登陆信息\r\nSESSIONNAME:JSESSIONID\r\n可能是超时!");
}

TEST_F(RpServer, LogoutOnceAndOnDestruction) {
  rp.Logout();
  // Logout without a login sends nothing.
  EXPECT_EQ(server.Count("loginout.jsp"), 0);  // not logged in: nothing sent
  Login();
  EXPECT_EQ(server.Sessions(), 1u);
  rp.Logout();
  EXPECT_FALSE(rp.LoggedIn());
  EXPECT_EQ(server.Sessions(), 0u);
  EXPECT_TRUE(rp.NeedRelogin());
  // Relogin returns true after Logout, using the details of the earlier login.
  EXPECT_TRUE(rp.Relogin());
  {
    // Destroying a logged-in client logs it out: 2 = the explicit Logout + the destructor.
    auto gone = std::make_unique<folium::TRpServer>();
    gone->SetUrl(server.BaseUrl());
    gone->LoginTask("T1", "u01", "secret", "tp");
  }
  EXPECT_EQ(server.Count("loginout.jsp"), 2);
}

TEST_F(RpServer, SetUrlResetsOnlyForAnotherServer) {
  Login();
  // The same address keeps the login; another host name for the same server resets the task, the
  // password and the session.
  rp.SetUrl(server.BaseUrl());
  EXPECT_TRUE(rp.LoggedIn());
  EXPECT_EQ(rp.TaskId(), "T1");
  rp.SetUrl(server.BaseUrl("localhost"));
  EXPECT_FALSE(rp.LoggedIn());
  EXPECT_EQ(rp.TaskId(), "");
  EXPECT_EQ(rp.Password(), "");
  rp.SetUrl(server.BaseUrl());
  // The needrelogin request goes out with no session id.
  EXPECT_TRUE(rp.NeedRelogin());  // the old session's cookie went with the reset
  EXPECT_EQ(server.Last("needrelogin.jsp").SessionId, "");
  EXPECT_EQ(folium::TRpServer::NormalizeUrl("h:8080/rs"), "http://h:8080/rs/");
  EXPECT_EQ(folium::TRpServer::NormalizeUrl("https://h/rs/"), "https://h/rs/");
}

TEST_F(RpServer, UploadAndLock) {
  levyra_test::TempDir dir;
  const std::string package(4000, 'P');
  levyra_test::WriteBytes(dir.path() / "data.pkg", package);
  // Uploading before any login throws before anything is sent.
  EXPECT_EQ(ErrorOf([&] { rp.UploadData("T1", (dir.path() / "data.pkg").string(), ""); }), "请先登录");
  Login();
  rp.SetDataSetName("main");
  rp.UploadData("T1", (dir.path() / "data.pkg").string(), "tag1");
  const auto up = server.Last("uploaddata.jsp");
  EXPECT_EQ(up.Method, "POST");
  // The multipart parts go in this order, and the package keeps its file name and bytes.
  EXPECT_EQ(up.PartOrder, (std::vector<std::string>{"taskid", "datasetname", "submittag", "pkg"}));
  ASSERT_EQ(up.Files.size(), 4u);
  for (const auto& f : up.Files)
    if (f.Name == "pkg") {
      EXPECT_EQ(f.FileName, "data.pkg");
      EXPECT_EQ(f.Content, package);
    }

  // Without units, every field goes in the POST body; the empty unit list is left out.
  rp.LockData("T1", "20240100", "", true, false, true);
  const std::multimap<std::string, std::string> lock{
      {"taskid", "T1"}, {"bbq", "20240100"}, {"lock", "true"}, {"lockchildren", "false"}, {"rec", "true"}};
  EXPECT_EQ(server.Last("lockdata.jsp").Params, lock);
  rp.LockData("T1", "20240100", "u1,u2", false, true, false);
  // With a unit list, the same fields go in the query string, and the comma is escaped as %2C.
  EXPECT_EQ(server.Last("lockdata.jsp").Query, "taskid=T1&bbq=20240100&bbhs=u1%2Cu2&lock=false&lockchildren=true&rec=false");
}

TEST_F(RpServer, ListCodes) {
  levyra_test::TempDir dir;
  const std::string codes = "01=北京\r\n02=上海\r\n" + std::string(3000, 'x');
  server.SetCodes("region", codes);
  // Plain and zipped downloads must write the same bytes; the zip flag is echoed as "true" or
  // "false".
  for (const bool zip : {false, true}) {
    SCOPED_TRACE(zip);
    const std::string out = (dir.path() / (zip ? "z.cod" : "p.cod")).string();
    rp.ListCodes("client/listcodes.do", out, zip, true, "region", "list", "pw1", "u01");
    EXPECT_EQ(levyra_test::ReadBytes(out), codes);
    const auto seen = server.Last("listcodes.do");
    EXPECT_EQ(seen.Method, "POST");
    EXPECT_EQ(seen.Query, "");
    EXPECT_EQ(seen.Params.find("zip")->second, zip ? "true" : "false");
    EXPECT_EQ(seen.Params.find("listdata")->second, "true");
  }
  // An unknown group throws and leaves no file behind.
  EXPECT_EQ(ErrorOf([&] { rp.ListCodes("client/listcodes.do", (dir.path() / "n").string(), false, false, "none",
                                       "list", "", ""); }),
            "没有该代码");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "n"));
}

TEST_F(RpServer, FreeQuerySortsItsFields) {
  const std::string reply = rp.SendGet("client/echo.jsp?b=2&a=1&b=3&c=x\\ty\\u41");
  EXPECT_EQ(reply, "<result>\nOK\n</result>\n<detail>\na=1&b=3&c=x%09yA");
  EXPECT_EQ(rp.SendGet(server.BaseUrl() + "client/echo.jsp"), "<result>\nOK\n</result>\n<detail>\n");
}

// While the slow lock waits, the timer's handler runs: a free GET goes through, but a second lock
// fails at once with the busy message.
TEST_F(RpServer, FreeQueryWhileARequestWaits) {
  Login();
  server.SetFault("lockdata.jsp", TReportFault::Slow);
  std::string during, nested;
  QTimer::singleShot(100, [&] {
    during = rp.SendGet("client/echo.jsp?x=1");
    nested = ErrorOf([&] { rp.LockData("T1", "20240100", "", true, false, false); });  // other requests wait their turn
  });
  rp.LockData("T1", "20240100", "", true, false, false);
  EXPECT_EQ(during, "<result>\nOK\n</result>\n<detail>\nx=1");
  EXPECT_TRUE(nested.starts_with("net busy!\r\nHOST:")) << nested;
  EXPECT_TRUE(rp.LastResult().IsOK());
}

// Each fault gives the start of its message; transport-level faults add the host and port. The
// session is never left busy.
TEST_F(RpServer, FailuresOfTheServer) {
  Login();
  struct Case {
    TReportFault fault;
    std::string message;  // the start of it
  };
  const std::string where = "\r\nHOST:127.0.0.1;PORT:";
  const Case cases[] = {
      {TReportFault::NotOk, "服务器拒绝了请求"},
      {TReportFault::HtmlPage, "服务器返回错误页面!"},
      {TReportFault::MissingEndTag, "Eof"},
      {TReportFault::Gzip, "不支持gzip类容" + where},
      {TReportFault::NotFound, "HTTP ERROR:404  Not Found" + where},
      {TReportFault::Unauthorized, "http服务器验证失败！BASIC" + where},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    server.SetFault("lockdata.jsp", c.fault);
    const std::string m = ErrorOf([&] { rp.LockData("T1", "20240100", "", true, false, false); });
    EXPECT_EQ(m.substr(0, c.message.size()), c.message) << m;
    EXPECT_FALSE(rp.Session().Busy());
    if (c.fault == TReportFault::HtmlPage) {
      // The error page of an HTML reply is kept on the last result.
      EXPECT_NE(rp.LastResult().ErrorPage().find("Error 500"), std::string::npos);
    }
  }
  server.SetFault("lockdata.jsp", TReportFault::None);
  // With the fault cleared, the same client works again.
  rp.LockData("T1", "20240100", "", true, false, false);  // usable again
}

// Cancel while a request waits ends it with "cancel"; destroying the client from the timer ends
// the wait the same way, and the pointer is null afterwards.
TEST_F(RpServer, CancelAndDestructionWhileWaiting) {
  Login();
  server.SetFault("lockdata.jsp", TReportFault::Slow);
  QTimer::singleShot(100, [&] { rp.Cancel(); });
  EXPECT_EQ(ErrorOf([&] { rp.LockData("T1", "20240100", "", true, false, false); }), "cancel");

  auto gone = std::make_unique<folium::TRpServer>();
  folium::TRpServer* raw = gone.get();
  raw->SetUrl(server.BaseUrl());
  QTimer::singleShot(100, [&] { gone.reset(); });
  EXPECT_EQ(ErrorOf([&] { raw->LockData("T1", "20240100", "", true, false, false); }), "cancel");
  EXPECT_EQ(gone, nullptr);
}

// What the server object shows on a progress window.
class TProgressLog : public folium::TMyInterfacedObject, public folium::IProgress {
 public:
  std::vector<std::string> Lines;
  std::vector<int32_t> Positions;
  int Starts = 0;
  void SetCaption(const std::string&) override {}
  void SetStatusText(const std::string&) override {}
  void AddLogLine(const std::string& text) override { Lines.push_back(text); }
  void StartRange(int32_t, int32_t, int32_t, int32_t) override { ++Starts; }
  void MoveBy(int32_t, int32_t) override {}
  void StepIt(int32_t) override {}
  void SetPosition(int32_t position, int32_t) override { Positions.push_back(position); }
  bool GetCancelled() override { return false; }
  void CheckCancel() override {}
  void SetCancelButton(bool, TCancelEvent) override {}
  void ShowTimeLeft(bool, int32_t) override {}
  void ProcessMessages() override {}
  folium::HWND GetHandle() override { return 0; }
};

// A 200,000-byte upload logs the send and receive lines, starts two ranges and ends at 100
// percent.
TEST_F(RpServer, ProgressOfLongRequests) {
  levyra_test::TempDir dir;
  levyra_test::WriteBytes(dir.path() / "data.pkg", std::string(200000, 'P'));
  Login();
  folium::IntfPtr<TProgressLog> log = folium::MakeIntf<TProgressLog>();
  rp.SetProgress(log);
  rp.UploadData("T1", (dir.path() / "data.pkg").string(), "");
  EXPECT_EQ(log->Lines, (std::vector<std::string>{"正在发送请求...", "正在接收请求结果..."}));
  EXPECT_EQ(log->Starts, 2);
  ASSERT_FALSE(log->Positions.empty());
  EXPECT_EQ(log->Positions.back(), 100);  // the whole package went out
  // The short reply (under 501 bytes) moves nothing.
  log->Positions.clear();
  rp.LockData("T1", "20240100", "", true, false, false);
  EXPECT_TRUE(log->Positions.empty());
}

// The client trusts the server's certificate only through the test authority's file; a client
// without it fails with a host-naming message.
TEST(RpServerTls, LoginOverHttpsWithTheTestAuthority) {
  levyra_test::TempDir dir;
  levyra_peers::TTestCa ca(dir.path());
  levyra_peers::TReportServer server(ca.Issue("rs", {"127.0.0.1"}));
  server.AddUser(kUser);
  folium::TRpServer rp;
  rp.Session().SetCaFile(ca.CaFile().string());
  rp.SetUrl(server.BaseUrl());
  EXPECT_TRUE(rp.LoginTask("T1", "u01", "secret", "tp"));
  EXPECT_EQ(rp.UserName(), "张三");
  folium::TRpServer untrusting;  // the system's authorities only
  untrusting.SetUrl(server.BaseUrl());
  EXPECT_NE(ErrorOf([&] { untrusting.LoginTask("T1", "u01", "secret", "tp"); }).find("\r\nHOST:"), std::string::npos);
}

}  // namespace
