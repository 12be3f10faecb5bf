#include "platform/http/HttpSession.h"

#include "rtl/exceptions.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {

namespace {

constexpr int kWaitSliceMs = 20;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TReply {
  std::string Body;
  std::string Reason;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  static_cast<TReply*>(user)->Body.append(data, size * count);
  return size * count;
}

// Keeps the reason phrase of the last status line (redirects send several).
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  const std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    std::string reason;
    const size_t code = line.find(' ');
    if (code != std::string::npos) {
      const size_t text = line.find(' ', code + 1);
      if (text != std::string::npos) reason = line.substr(text + 1);
    }
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.pop_back();
    static_cast<TReply*>(user)->Reason = reason;
  }
  return size * count;
}

struct TEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TMultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

class TFailure : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

}  // namespace

THttpSession::THttpSession() {
  GlobalInit();
  if (const char* ca = std::getenv("LEVYRA_CA_FILE"); ca && *ca) FCaFile = ca;
}

THttpSession::~THttpSession() = default;

std::string THttpSession::RequestPageStr(const std::string& url) {
  if (FBusy) throw rtl::Exception("net busy!");
  FBusy = true;
  FCancelled = false;
  struct TBusyGuard {
    bool& busy;
    ~TBusyGuard() { busy = false; }
  } guard{FBusy};
  return Perform(url);
}

std::string THttpSession::Perform(const std::string& url) {
  std::unique_ptr<CURL, TEasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, TMultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) throw rtl::Exception("can not create http session.");
  TReply reply;
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!FCaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, FCaFile.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  if (FTimeout > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(FTimeout));

  std::string host;
  long port = 0;
  try {
    curl_multi_add_handle(multi.get(), c);
    int running = 1;
    CURLcode result = CURLE_OK;
    while (running) {
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) throw TFailure("http request failed.");
      if (!running) break;
      curl_multi_poll(multi.get(), nullptr, 0, kWaitSliceMs, nullptr);
      if (FProcessMessages && QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents, kWaitSliceMs);
      if (FCancelled) break;
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
      if (m->msg == CURLMSG_DONE) result = m->data.result;
    char* ip = nullptr;
    curl_easy_getinfo(c, CURLINFO_PRIMARY_IP, &ip);
    host = ip ? ip : "";
    curl_easy_getinfo(c, CURLINFO_PRIMARY_PORT, &port);
    curl_multi_remove_handle(multi.get(), c);
    if (FCancelled) throw rtl::Exception("cancel");
    if (result != CURLE_OK) throw TFailure(curl_easy_strerror(result));
  } catch (const TFailure& e) {
    // Where it failed, so that a user can report it.
    if (host.empty()) {
      CURLU* u = curl_url();
      if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) host = h;
        curl_free(h);
        char* p = nullptr;
        if (curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK && p) port = std::atol(p);
        curl_free(p);
      }
      curl_url_cleanup(u);
    }
    throw rtl::Exception(e.Message() + "\r\nHOST:" + host + ";PORT:" + std::to_string(port) + ";URL:" + url);
  }
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  FStatusCode = static_cast<int32_t>(code);
  FStatusText = reply.Reason;
  if (FStatusCode != 200)
    throw rtl::Exception("HTTP ERROR:" + std::to_string(FStatusCode) + "  " + FStatusText);
  return std::move(reply.Body);
}

}  // namespace platform
