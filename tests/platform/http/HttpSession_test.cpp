#include "platform/http/HttpSession.h"

#include "rtl/exceptions.h"

#include "peers/loopback.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

// The routes every test asks for, on a started loopback server.
class TLoopback : public levyra_peers::TLoopback {
 public:
  template <typename... A>
  explicit TLoopback(A&&... a) : levyra_peers::TLoopback(std::forward<A>(a)...) {
    Server().Get("/ok", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello", "text/plain"); });
    Server().Get("/missing", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("no", "text/plain");
    });
    Server().Get("/slow", [](const httplib::Request&, httplib::Response& r) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      r.set_content("late", "text/plain");
    });
    Start();
  }
};

std::string MessageOf(platform::THttpSession& s, const std::string& url) {
  try {
    s.RequestPageStr(url);
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "<no error>";
}

TEST(HttpSession, StatusAndReplies) {
  TLoopback server;
  platform::THttpSession s;
  s.SetTimeout(10);
  EXPECT_EQ(s.RequestPageStr(server.Url("/ok")), "hello");
  EXPECT_EQ(s.StatusCode(), 200);
  EXPECT_EQ(s.StatusText(), "OK");

  EXPECT_EQ(MessageOf(s, server.Url("/missing")), "HTTP ERROR:404  Not Found");
  EXPECT_EQ(s.StatusCode(), 404);
}

TEST(HttpSession, ConnectionFailureNamesWhere) {
  // Port 1 on loopback: nothing listens there on a test machine.
  const int port = 1;
  platform::THttpSession s;
  s.SetTimeout(10);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  const std::string m = MessageOf(s, url);
  EXPECT_NE(m.find("\r\nHOST:127.0.0.1;PORT:" + std::to_string(port) + ";URL:" + url), std::string::npos) << m;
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
      nested = MessageOf(s, server.Url("/ok"));  // the session is busy meanwhile
    });
    EXPECT_EQ(s.RequestPageStr(server.Url("/slow")), "late");
    EXPECT_EQ(fired, process);
    if (process) {
      EXPECT_EQ(nested, "net busy!");
    }
    if (!fired) QCoreApplication::processEvents();  // let the timer go
  }
}

// The certificate and its host name are checked against the trusted
// authorities: only a current certificate for the host it was issued to
// passes, whoever signed the others.
TEST(HttpSession, HttpsChecksTheCertificateAndTheHostName) {
  levyra_test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "stranger");
  levyra_peers::TTestCa ca(dir.path());
  levyra_peers::TTestCa stranger(dir.path() / "stranger");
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
    const std::string m = MessageOf(s, server.Url("/ok", c.host));
    if (c.passes) {
      EXPECT_EQ(m, "<no error>");
    } else {
      EXPECT_NE(m.find("\r\nHOST:"), std::string::npos) << m;  // refused as a failure, not a reply
    }
  }
}

TEST(HttpSession, CancelWhileWaiting) {
  TLoopback server;
  platform::THttpSession s;
  s.SetTimeout(10);
  QTimer::singleShot(30, [&] { s.Cancel(); });
  EXPECT_EQ(MessageOf(s, server.Url("/slow")), "cancel");
}

}  // namespace
