#include "platform/http/HttpSession.h"

#include "rtl/exceptions.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A loopback server on a free port, stopped at the end of the test.
class TLoopback {
 public:
  TLoopback() {
    FServer.Get("/ok", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello", "text/plain"); });
    FServer.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("no", "text/plain");
    });
    FServer.Get("/slow", [](const httplib::Request&, httplib::Response& r) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      r.set_content("late", "text/plain");
    });
    FServer.set_read_timeout(5, 0);
    FServer.set_write_timeout(5, 0);
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
  }
  ~TLoopback() {
    FServer.stop();
    FThread.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }

 private:
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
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

TEST(HttpSession, CancelWhileWaiting) {
  TLoopback server;
  platform::THttpSession s;
  s.SetTimeout(10);
  QTimer::singleShot(30, [&] { s.Cancel(); });
  EXPECT_EQ(MessageOf(s, server.Url("/slow")), "cancel");
}

}  // namespace
