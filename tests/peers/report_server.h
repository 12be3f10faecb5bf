#pragma once
// A loopback report server: the requests under "client/" that the engine's
// report-server client sends, answered in the server's reply format
// (<result>, <message>, <option>, <detail> and the payload), with a fault
// that can be switched on per page. Plain http, or https with a certificate
// of the test authority. Bounded like every loopback server.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "peers/loopback.h"

namespace levyra_peers {

// The text packed as a zlib stream, or as gzip: what a server sends.
std::string ZlibPacked(const std::string& text, bool gzip = false);

enum class TReportFault {
  None,
  NotOk,          // <result>ERROR</result> with a <message>
  HtmlPage,       // an HTML error page with status 200
  MissingEndTag,  // <result> never closed
  Gzip,           // a gzip-encoded reply
  NotFound,       // 404
  Unauthorized,   // 401 asking for BASIC
  Slow,           // a correct reply after two seconds (for cancel)
};

struct TSeenRequest {
  std::string Method;
  std::string Page;   // "logintask.jsp"
  std::string Query;  // the raw query text, without "?"
  std::multimap<std::string, std::string> Params;  // query or url-encoded body
  std::string SessionId;                            // the JSESSIONID cookie sent
  std::string AcceptEncoding;
  struct TFile {
    std::string Name, FileName, ContentType, Content;
  };
  std::vector<TFile> Files;
  std::vector<std::string> PartOrder;  // names of multipart parts, in order
};

struct TReportUser {
  std::string TaskId, Id, Password, Type, Name, Title, Department;
};

class TReportServer {
 public:
  TReportServer();
  explicit TReportServer(const TServerCert& cert);

  // "http://127.0.0.1:<port>/rs/" (host replaceable).
  std::string BaseUrl(const std::string& host = "127.0.0.1") const;

  void AddUser(const TReportUser& user);
  // The code list "listcodes.do" answers for a code group; its "listall"
  // names every group set, in name order.
  void SetCodes(const std::string& group, const std::string& text);
  void RemoveCodes(const std::string& group);
  void SetFault(const std::string& page, TReportFault fault);

  std::vector<TSeenRequest> Requests() const;
  // The last request for the page; an empty one when none came.
  TSeenRequest Last(const std::string& page) const;
  int Count(const std::string& page) const;
  // Sessions the server holds now.
  size_t Sessions() const;

 private:
  void Route();
  void Answer(const httplib::Request& req, httplib::Response& res, const std::vector<httplib::MultipartFormData>* parts);

  mutable std::mutex FMutex;
  std::vector<TReportUser> FUsers;
  std::map<std::string, std::string> FCodes;
  std::map<std::string, TReportFault> FFaults;
  std::map<std::string, const TReportUser*> FSessions;
  std::vector<TSeenRequest> FSeen;
  int FNextSession = 0;
  TLoopback FLoopback;  // last: stopped before the state its handlers use
};

}  // namespace levyra_peers
