#include "platform/http/HttpSession.h"

#include "rtl/Streams.h"
#include "rtl/exceptions.h"

#include "peers/loopback.h"
#include "peers/report_server.h"
#include "support/ErrorOf.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace {

using levyra_test::ErrorOf;

// The routes every test asks for, on a started loopback server.
class TLoopback : public levyra_peers::TLoopback {
 public:
  template <typename... A>
  explicit TLoopback(A&&... a) : levyra_peers::TLoopback(std::forward<A>(a)...) {
    httplib::Server& s = Server();
    s.Get("/ok", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello", "text/plain"); });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("no", "text/plain");
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& r) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      r.set_content("late", "text/plain");
    });
    // What arrived: method, content type and the fields in their order.
    const auto echo = [](const httplib::Request& q, httplib::Response& r) {
      std::string text = q.method + "|" + q.get_header_value("Content-Type").substr(0, 33) + "|";
      text += q.method == "GET" ? q.target.substr(q.target.find('?') == std::string::npos ? q.target.size()
                                                                                          : q.target.find('?') + 1)
                                : q.body;
      r.set_content(text, "text/plain");
    };
    s.Get("/form", echo);
    s.Post("/form", echo);
    s.Post("/upload", [](const httplib::Request& q, httplib::Response& r) {
      std::string text;
      for (const auto& [name, f] : q.files) text += name + ":" + f.filename + ":" + f.content_type + ":" + f.content + ";";
      r.set_content(text, "text/plain");
    });
    s.Get("/deflate", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Content-Encoding", "deflate");
      r.set_content(levyra_peers::ZlibPacked(std::string(5000, 'd')), "text/plain");
    });
    s.Get("/gzip", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Content-Encoding", "gzip");
      r.set_content("\x1f\x8b not really", "text/plain");
    });
    // No Content-Length: chunked, the length in the server's own header.
    s.Get("/corvane", [](const httplib::Request& q, httplib::Response& r) {
      if (q.has_param("announce")) r.set_header("CORVANE-DATA-LENGTH", "2000");
      r.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        const std::string part(1000, 'c');
        sink.write(part.data(), part.size());
        sink.write(part.data(), part.size());
        sink.done();
        return true;
      });
    });
    s.Get("/secret", [](const httplib::Request& q, httplib::Response& r) {
      if (q.get_header_value("Authorization") == "Basic dTpw") {  // u:p
        r.set_content("inside", "text/plain");
        return;
      }
      r.status = 401;
      r.set_header("WWW-Authenticate", "Basic realm=\"x\"");
    });
    s.Get("/port", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(std::to_string(q.remote_port), "text/plain");
    });
    s.Get("/go", [](const httplib::Request& q, httplib::Response& r) { r.set_redirect(q.get_param_value("to")); });
    s.Get("/setcookie", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Set-Cookie", "a=1; Path=/");
      r.set_content("set", "text/plain");
    });
    s.Get("/cookies", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(q.get_header_value("Cookie"), "text/plain");
    });
    Start();
  }
};

TEST(HttpSession, StatusAndReplies) {
  TLoopback server;
  platform::THttpSession s;
  s.SetTimeout(10);
  EXPECT_EQ(s.RequestPageStr(server.Url("/ok")), "hello");
  EXPECT_EQ(s.StatusCode(), 200);
  EXPECT_EQ(s.StatusText(), "OK");

  const std::string url = server.Url("/missing");
  EXPECT_EQ(ErrorOf([&] { s.RequestPageStr(url); }),
            "HTTP ERROR:404  Not Found\r\nHOST:127.0.0.1;PORT:" + std::to_string(server.Port()) + ";URL:" + url);
  EXPECT_EQ(s.StatusCode(), 404);
}

TEST(HttpSession, BodyGoesWhereTheStreamStoodAndThePositionReturns) {
  TLoopback server;
  levyra_test::TempDir dir;
  platform::THttpSession s;
  rtl::TStringStream stream("head:");
  stream.Seek(0, rtl::soFromEnd);
  s.RequestPageStm(server.Url("/ok"), stream);
  EXPECT_EQ(stream.DataString(), "head:hello");
  EXPECT_EQ(stream.Position(), 5);

  const std::string file = (dir.path() / "reply.txt").string();
  levyra_test::WriteBytes(file, "an older and longer content");
  s.RequestPageFile(server.Url("/ok"), file);
  EXPECT_EQ(levyra_test::ReadBytes(file), "hello");
}

TEST(HttpSession, FailuresNameWhere) {
  // Port 1 on loopback: nothing listens there on a test machine.
  platform::THttpSession s;
  s.SetTimeout(10);
  const std::string url = "http://127.0.0.1:1/x";
  const std::string m = ErrorOf([&] { s.RequestPageStr(url); });
  EXPECT_NE(m.find("\r\nHOST:127.0.0.1;PORT:1;URL:" + url), std::string::npos) << m;
  EXPECT_EQ(ErrorOf([&] { s.RequestPageStr("ftp://127.0.0.1/x"); }).substr(0, 18), "Invalid protocol\r\n");
  // A session id in the address stays out of the text.
  const std::string withId = ErrorOf([&] { s.RequestPageStr("http://127.0.0.1:1/a;jsessionid=ABC123?x=1"); });
  EXPECT_EQ(withId.find("ABC123"), std::string::npos) << withId;
  EXPECT_NE(withId.find(";jsessionid=***?x=1"), std::string::npos) << withId;
}

// GET carries the fields in the query up to 300 encoded characters; beyond,
// or when asked, they go in an url-encoded body; one file makes it multipart.
TEST(HttpSession, FieldsChooseTheMethod) {
  TLoopback server;
  platform::THttpSession s;
  s.SetTimeout(10);
  struct Case {
    const char* what;
    size_t valueLength;
    bool post;
    const char* expect;
  };
  // "v=" + value: 298 characters of value make 300.
  const Case cases[] = {
      {"300 characters", 298, false, "GET||v="},
      {"301 characters", 299, false, "POST|application/x-www-form-urlencoded|v="},
      {"asked for POST", 3, true, "POST|application/x-www-form-urlencoded|v="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.Request().AddField("v", std::string(c.valueLength, 'x'));
    s.Request().SetPostFields(c.post);
    const std::string reply = s.RequestPageStr(server.Url("/form"));
    EXPECT_EQ(reply, c.expect + std::string(c.valueLength, 'x'));
  }
  // Encoded values, names as they are, the order kept, after a query of the URL.
  s.Request().AddField("b", "a b&税");
  s.Request().AddField("a", "1");
  EXPECT_EQ(s.RequestPageStr(server.Url("/form?q=0")), "GET||q=0&b=a+b%26%CB%B0&a=1");
  // The fields went with that request, and with a failed one too.
  EXPECT_EQ(s.RequestPageStr(server.Url("/form")), "GET||");
  s.Request().AddField("gone", "1");
  EXPECT_NE(ErrorOf([&] { s.RequestPageStr(server.Url("/missing")); }), "(no error)");
  EXPECT_TRUE(s.Request().Form().Elements().empty());
  EXPECT_FALSE(s.Request().PostFields());
}

TEST(HttpSession, OneFileMakesAMultipartPost) {
  TLoopback server;
  levyra_test::TempDir dir;
  const std::string bytes("P\0K\r\n--\xff", 8);
  levyra_test::WriteBytes(dir.path() / "pkg.zip", bytes);
  platform::THttpSession s;
  s.Request().AddField("taskid", "T1");
  s.Request().AddFileField("pkg", (dir.path() / "pkg.zip").string());
  EXPECT_EQ(s.Request().Form().ContentType(), "multipart/form-data");
  EXPECT_EQ(s.RequestPageStr(server.Url("/upload")),
            "pkg:pkg.zip:application/octor-stream:" + bytes + ";taskid:::T1;");
  // A file that cannot be read fails the request before anything is sent.
  s.Request().AddFileField("pkg", (dir.path() / "missing.zip").string());
  EXPECT_NE(ErrorOf([&] { s.RequestPageStr(server.Url("/upload")); }).find("\r\nHOST:"), std::string::npos);
}

TEST(HttpSession, CompressedReplies) {
  TLoopback server;
  platform::THttpSession s;
  EXPECT_EQ(s.RequestPageStr(server.Url("/deflate")), std::string(5000, 'd'));
  s.SetMaxInflatedSize(4999);  // a reply that would inflate beyond the limit
  EXPECT_TRUE(ErrorOf([&] { s.RequestPageStr(server.Url("/deflate")); }).starts_with("数据解压失败!\r\nHOST:"));
  EXPECT_EQ(ErrorOf([&] { s.RequestPageStr(server.Url("/gzip")); }).substr(0, 16), "不支持gzip类容\r\n");
}

TEST(HttpSession, ProgressCountsAgainstTheAnnouncedLength) {
  TLoopback server;
  for (const bool announce : {true, false}) {
    SCOPED_TRACE(announce);
    platform::THttpSession s;
    std::vector<std::string> seen;
    s.SetOnBeforeSend([&](platform::THttpSession&) { seen.push_back("send"); });
    s.SetOnBeforeReceive([&](platform::THttpSession&) { seen.push_back("receive"); });
    int64_t done = 0, total = 0;
    s.SetOnProgress([&](int64_t d, int64_t t) {
      done = d;
      total = t;
    });
    EXPECT_EQ(s.RequestPageStr(server.Url(announce ? "/corvane?announce=1" : "/corvane")), std::string(2000, 'c'));
    EXPECT_EQ(seen, (std::vector<std::string>{"send", "receive"}));
    EXPECT_EQ(done, 2000);
    EXPECT_EQ(total, announce ? 2000 : -1);
    EXPECT_EQ(s.ContentLength(), announce ? 2000 : -1);
  }
}

TEST(HttpSession, ServerAuthentication) {
  TLoopback server;
  const std::string url = server.Url("/secret");
  {
    platform::THttpSession s;
    int asked = 0;
    s.SetOnAuthPrompt([&](platform::THttpSession&, int32_t status, const std::string& scheme) {
      ++asked;
      EXPECT_EQ(status, 401);
      EXPECT_EQ(scheme, "BASIC");
      return false;
    });
    EXPECT_EQ(ErrorOf([&] { s.RequestPageStr(url); }).substr(0, 25), "http服务器验证失败！BASIC");
    EXPECT_EQ(asked, 1);  // a refusal is not asked again
  }
  {
    platform::THttpSession s;
    s.SetServerCredentials("u", "p");
    EXPECT_EQ(s.RequestPageStr(url), "inside");
  }
  {
    // The prompt gives what the session lacked.
    platform::THttpSession s;
    s.SetOnAuthPrompt([&](platform::THttpSession& session, int32_t, const std::string&) {
      session.SetServerCredentials("u", "p");
      return true;
    });
    EXPECT_EQ(s.RequestPageStr(url), "inside");
  }
  {
    // Wrong credentials: two silent repetitions, then the prompt, then the end.
    platform::THttpSession s;
    s.SetServerCredentials("u", "wrong");
    int asked = 0;
    s.SetOnAuthPrompt([&](platform::THttpSession&, int32_t, const std::string&) { return ++asked < 5; });
    EXPECT_EQ(ErrorOf([&] { s.RequestPageStr(url); }).substr(0, 25), "http服务器验证失败！BASIC");
    EXPECT_EQ(asked, 1);
  }
}

// The loopback server stands in for a proxy: it asks every request that
// comes without credentials for them.
TEST(HttpSession, ProxyAuthentication) {
  levyra_peers::TLoopback proxy;
  std::string scheme = "Basic realm=\"proxy\"";
  proxy.Server().Get(R"(.*/proxied)", [&](const httplib::Request& q, httplib::Response& r) {
    if (q.get_header_value("Proxy-Authorization") == "Basic dTpw") {  // u:p
      r.set_content("through", "text/plain");
      return;
    }
    r.status = 407;
    r.set_header("Proxy-Authenticate", scheme);
  });
  proxy.Start();
  const auto viaProxy = [&](platform::THttpSession& s) {
    s.SetUseSystemProxy(false);
    s.SetBypassLocal(false);
    s.SetProxy("127.0.0.1", proxy.Port());
    return ErrorOf([&] { EXPECT_EQ(s.RequestPageStr("http://tax.example/proxied"), "through"); });
  };
  {
    platform::THttpSession s;  // nothing to answer with
    EXPECT_TRUE(viaProxy(s).starts_with("http代理验证失败！验证类型为:BASIC\r\nHOST:tax.example;PORT:80;"));
  }
  {
    platform::THttpSession s;  // the owner's header text first
    s.SetExtraHeaders("X-Other: 1\r\nProxy-Authorization: Basic dTpw\r\n");
    EXPECT_EQ(viaProxy(s), "(no error)");
  }
  {
    platform::THttpSession s;  // then the proxy user
    s.SetProxyCredentials("u", "p");
    EXPECT_EQ(viaProxy(s), "(no error)");
  }
  scheme = "Negotiate";
  {
    platform::THttpSession s;
    s.SetProxyCredentials("u", "p");
    EXPECT_TRUE(viaProxy(s).starts_with("无法识别的代理验证类型:\r\n"));
  }
}

TEST(HttpSession, OneCookieJarForTheProcess) {
  TLoopback server;
  platform::THttpSession first;
  // localhost has no cookie yet: the jar says so.
  first.RequestPageStr(server.Url("/ok", "localhost"));
  EXPECT_EQ(ErrorOf([&] { first.GetCookie("a"); }), "没有可用的数据了。");

  first.RequestPageStr(server.Url("/setcookie", "localhost"));
  EXPECT_EQ(first.GetCookie("a"), "1");
  EXPECT_EQ(first.GetCookie("other"), "");
  platform::THttpSession second;
  EXPECT_EQ(second.RequestPageStr(server.Url("/cookies", "localhost")), "a=1");

  second.SetSessionCookie("sid", "v7");
  EXPECT_EQ(second.RequestPageStr(server.Url("/cookies", "localhost")), "sid=v7; a=1");
  EXPECT_EQ(first.RequestPageStr(server.Url("/cookies", "localhost")), "sid=v7; a=1");
  second.SetSessionCookie("sid", "");  // removed
  EXPECT_EQ(second.RequestPageStr(server.Url("/cookies", "localhost")), "a=1");
}

TEST(HttpSession, WaitingRunsTheEventLoopOnlyWhenAsked) {
  TLoopback server;
  for (const bool process : {true, false}) {
    SCOPED_TRACE(process);
    platform::THttpSession s;
    s.SetTimeout(10);
    s.SetProcessMessages(process);
    bool fired = false;
    std::string nested;
    QTimer::singleShot(50, [&] {
      fired = true;
      nested = ErrorOf([&] { s.RequestPageStr(server.Url("/ok")); });  // the session is busy meanwhile
    });
    EXPECT_EQ(s.RequestPageStr(server.Url("/slow")), "late");
    EXPECT_EQ(fired, process);
    if (process) {
      EXPECT_EQ(nested.substr(0, 11), "net busy!\r\n");
    }
    if (!fired) QCoreApplication::processEvents();  // let the timer go
  }
}

TEST(HttpSession, SessionDestroyedWhileWaiting) {
  TLoopback server;
  auto s = std::make_unique<platform::THttpSession>();
  platform::THttpSession* raw = s.get();
  QTimer::singleShot(50, [&] { s.reset(); });
  EXPECT_EQ(ErrorOf([&] { raw->RequestPageStr(server.Url("/slow")); }), "cancel");
  EXPECT_EQ(s, nullptr);

  // From inside an event as well.
  s = std::make_unique<platform::THttpSession>();
  raw = s.get();
  raw->SetOnBeforeReceive([&](platform::THttpSession&) { s.reset(); });
  EXPECT_EQ(ErrorOf([&] { raw->RequestPageStr(server.Url("/ok")); }), "cancel");
}

TEST(HttpSession, ConnectionStaysOpenUntilClosed) {
  TLoopback server;
  platform::THttpSession s;
  const std::string first = s.RequestPageStr(server.Url("/port"));
  EXPECT_EQ(s.RequestPageStr(server.Url("/port")), first);  // the same client port: the same connection
  s.CloseAll();
  EXPECT_NE(s.RequestPageStr(server.Url("/port")), first);
}

TEST(HttpSession, CancelWhileWaiting) {
  TLoopback server;
  platform::THttpSession s;
  s.SetTimeout(10);
  QTimer::singleShot(30, [&] { s.Cancel(); });
  EXPECT_EQ(ErrorOf([&] { s.RequestPageStr(server.Url("/slow")); }), "cancel");
  // Idle again: the next request runs, on a new connection.
  EXPECT_EQ(s.RequestPageStr(server.Url("/ok")), "hello");
  s.Cancel();  // nothing runs: no effect on the next one
  EXPECT_EQ(s.RequestPageStr(server.Url("/ok")), "hello");
}

// The certificate and its host name are checked against the trusted
// authorities: only a current certificate for the host it was issued to
// passes, whoever signed the others.
TEST(HttpSession, HttpsChecksTheCertificateAndTheHostName) {
  platform::THttpSession::ForgetCaDecisions();
  levyra_test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "stranger");
  levyra_peers::TTestCa ca(dir.path());
  levyra_peers::TTestCa stranger(dir.path() / "stranger", "Stranger CA");
  struct Case {
    const char* what;
    levyra_peers::TServerCert cert;
    const char* host;
    bool passes;
  };
  const Case cases[] = {
      {"current, issued to the host", ca.Issue("good", {"localhost", "127.0.0.1"}), "127.0.0.1", true},
      {"issued to another host", ca.Issue("other", {"tax.example"}), "127.0.0.1", false},
      {"expired", ca.Issue("old", {"127.0.0.1"}, -2 * 86400, -86400), "127.0.0.1", false},
      {"not valid yet", ca.Issue("early", {"127.0.0.1"}, 86400, 2 * 86400), "127.0.0.1", false},
      {"signed by an authority nobody trusts", stranger.Issue("stranger", {"127.0.0.1"}), "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLoopback server(c.cert);
    platform::THttpSession s;
    s.SetTimeout(10);
    s.SetCaFile(ca.CaFile().string());
    const std::string m = ErrorOf([&] { s.RequestPageStr(server.Url("/ok", c.host)); });
    if (c.passes) {
      EXPECT_EQ(m, "(no error)");
    } else {
      EXPECT_NE(m.find("\r\nHOST:"), std::string::npos) << m;  // refused as a failure, not a reply
    }
  }
}

// An unknown authority's certificate is trusted for one host only when the
// program's prompt says so; the answer is kept, and names and dates are still
// checked.
TEST(HttpSession, UnknownAuthorityNeedsTheUsersWord) {
  platform::THttpSession::ForgetCaDecisions();
  levyra_test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "stranger");
  levyra_peers::TTestCa ca(dir.path());
  levyra_peers::TTestCa stranger(dir.path() / "stranger", "Stranger CA");
  std::vector<std::string> asked;
  bool answer = true;
  platform::THttpSession::SetUnknownCaPrompt([&](const std::string& host, const std::string& pem) {
    asked.push_back(host);
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    return answer;
  });
  struct TReset {
    ~TReset() {
      platform::THttpSession::SetUnknownCaPrompt(nullptr);
      platform::THttpSession::ForgetCaDecisions();
    }
  } reset;

  TLoopback server(stranger.Issue("both", {"localhost", "127.0.0.1"}));
  platform::THttpSession s;
  s.SetCaFile(ca.CaFile().string());
  EXPECT_EQ(s.RequestPageStr(server.Url("/ok")), "hello");
  EXPECT_EQ(s.RequestPageStr(server.Url("/ok")), "hello");
  platform::THttpSession other;
  other.SetCaFile(ca.CaFile().string());
  EXPECT_EQ(other.RequestPageStr(server.Url("/ok")), "hello");
  EXPECT_EQ(asked, std::vector<std::string>{"127.0.0.1"});  // once for the host

  // Another host with the same certificate is asked about on its own; a
  // refusal stands.
  answer = false;
  EXPECT_EQ(ErrorOf([&] { s.RequestPageStr(server.Url("/ok", "localhost")); }).substr(0, 15), "证书验证失败!\r\n");
  EXPECT_EQ(ErrorOf([&] { s.RequestPageStr(server.Url("/ok", "localhost")); }).substr(0, 15), "证书验证失败!\r\n");
  EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1", "localhost"}));

  // Accepted or not, an expired certificate or one for another name fails.
  answer = true;
  for (const auto& cert : {stranger.Issue("old", {"127.0.0.1"}, -2 * 86400, -86400),
                           stranger.Issue("named", {"tax.example"})}) {
    TLoopback bad(cert);
    platform::THttpSession t;
    t.SetCaFile(ca.CaFile().string());
    EXPECT_NE(ErrorOf([&] { t.RequestPageStr(bad.Url("/ok")); }).find("\r\nHOST:"), std::string::npos);
  }

  // Without a prompt the program refuses.
  platform::THttpSession::SetUnknownCaPrompt(nullptr);
  platform::THttpSession::ForgetCaDecisions();
  EXPECT_EQ(ErrorOf([&] { s.RequestPageStr(server.Url("/ok")); }).substr(0, 15), "证书验证失败!\r\n");
}

TEST(HttpSession, HttpsStaysHttps) {
  platform::THttpSession::ForgetCaDecisions();
  levyra_test::TempDir dir;
  levyra_peers::TTestCa ca(dir.path());
  TLoopback plain;
  TLoopback secure(ca.Issue("good", {"127.0.0.1"}));
  platform::THttpSession s;
  s.SetCaFile(ca.CaFile().string());
  EXPECT_EQ(s.RequestPageStr(secure.Url("/go?to=" + secure.Url("/ok"))), "hello");  // redirects follow
  EXPECT_NE(ErrorOf([&] { s.RequestPageStr(secure.Url("/go?to=" + plain.Url("/ok"))); }).find("\r\nHOST:"),
            std::string::npos);

  // An address without a scheme follows the session's last one.
  const std::string bare = "127.0.0.1:" + std::to_string(secure.Port()) + "/ok";
  EXPECT_EQ(s.RequestPageStr(secure.Url("/ok")), "hello");
  EXPECT_EQ(s.RequestPageStr(bare), "hello");
  EXPECT_TRUE(s.Https());
  platform::THttpSession fresh;
  fresh.SetCaFile(ca.CaFile().string());
  EXPECT_NE(ErrorOf([&] { fresh.RequestPageStr(bare); }), "(no error)");  // plain http to an https port
  EXPECT_FALSE(fresh.Https());
}

}  // namespace
