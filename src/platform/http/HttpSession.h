#pragma once
// One HTTP(S) session that runs one request at a time, over libcurl with
// certificate and host-name checks on.
//
// While a request is waited for, the session wakes every 20 ms; when
// ProcessMessages is set it lets the thread's event loop run then, so the
// program stays responsive (a request started from inside that loop finds
// the session busy). Texts are GBK like every string of the program; the
// body is returned as the bytes the server sent.

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

class THttpSession {
 public:
  THttpSession();
  ~THttpSession();
  THttpSession(const THttpSession&) = delete;
  THttpSession& operator=(const THttpSession&) = delete;

  // The reply body for status 200. Raises "HTTP ERROR:%d  %s" (status code,
  // reason phrase) for any other status, "net busy!" while a request runs,
  // "cancel" when Cancel was called during the request, and any other
  // failure with "\r\nHOST:%s;PORT:%d;URL:%s" appended.
  std::string RequestPageStr(const std::string& url);

  // Asks the running request to stop; it raises "cancel".
  void Cancel() { FCancelled = true; }

  bool ProcessMessages() const { return FProcessMessages; }
  void SetProcessMessages(bool v) { FProcessMessages = v; }
  // Whole-request limit in seconds; 0 means none.
  int32_t Timeout() const { return FTimeout; }
  void SetTimeout(int32_t seconds) { FTimeout = seconds; }

  // The authorities' certificates to trust (a PEM file, a file-system path);
  // empty: the system's store. A new session takes LEVYRA_CA_FILE.
  const std::string& CaFile() const { return FCaFile; }
  void SetCaFile(const std::string& file) { FCaFile = file; }

  // Of the last reply: its status code and reason phrase ("OK").
  int32_t StatusCode() const { return FStatusCode; }
  const std::string& StatusText() const { return FStatusText; }

 private:
  std::string Perform(const std::string& url);

  bool FProcessMessages = true;
  int32_t FTimeout = 60;
  std::string FCaFile;
  int32_t FStatusCode = 0;
  std::string FStatusText;
  bool FBusy = false;
  std::atomic<bool> FCancelled{false};
};

}  // namespace platform
