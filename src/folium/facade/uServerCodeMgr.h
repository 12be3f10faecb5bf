#pragma once
// Code groups kept on the report server: their names listed and a group's
// lines downloaded into a local file, which the code dictionary reads as a
// code table. Requests go to the active account of the connection list.
//
// Reply of a group (after inflation): a line "<code ...>" (skipped), a
// "<struct>" element of name=value lines ("style", "structDef") and a
// "<content>" element of the group's lines. Unless "style" is "new", the
// "structDef" with every "-" made a TAB becomes the first line.
//
// A failed request sets a flag that holds back further requests until the
// account in use changes. A failure never destroys what was there: a failed
// list keeps the names known, a failed download keeps the target file.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "folium/model/uServerCodeMgr.h"

namespace folium {

class TRpServer;
class TServerConnection;
class TServerConnectionMgr;
class IProgress;

// Spelled as the server's clients have always spelled it.
class TConnctionRequst {
 public:
  // Progress may be null (no wait window).
  TConnctionRequst(TServerConnectionMgr& connections, IProgress* progress);
  ~TConnctionRequst();
  TConnctionRequst(const TConnctionRequst&) = delete;
  TConnctionRequst& operator=(const TConnctionRequst&) = delete;

  // Takes the active account (asking for one when none is); a change of
  // account, address, user or password clears the failure flag. False when
  // there is no account.
  bool SyncConnection();
  void SetConnection(TServerConnection* connection);
  bool Failed() const { return FFailed; }
  TRpServer& Server() { return *FServer; }

  // True when the server answered; the names in its order.
  bool ListCodeGroupNames(std::vector<std::string>& names);
  // The group's reply into fileName, which is replaced only on success.
  bool DownloadCodeGroup(const std::string& name, const std::string& fileName);

 private:
  void ShowWait(const std::string& status);
  void HideWait();

  TServerConnectionMgr& FConnections;
  IProgress* FProgress;
  TServerConnection* FConnection = nullptr;
  std::string FUrl, FUserId, FPassword;
  std::unique_ptr<TRpServer> FServer;
  bool FFailed = false;
};

struct TServerCodeInfo {
  std::string Struct;                // name=value lines
  std::vector<std::string> Content;  // the lines written out
  bool Loaded = false;               // downloaded and parsed

  // The reply's lines into Struct and Content.
  void Parse(const std::vector<std::string>& lines);
};

// The code dictionary's source of server code groups (installed with
// InstallServerCodeMgr).
class TRpServerCodeMgr : public TServerCodeMgr {
 public:
  TRpServerCodeMgr(TServerConnectionMgr& connections, TConnctionRequst& request);
  ~TRpServerCodeMgr() override;

  // From the names known; no request.
  bool HasCodeGroup(const std::string& name) override;
  // The group's lines into fileName, downloading them once. False, with the
  // file left as it was, when no account is active, the name is not offered
  // or the download failed.
  bool WriteCodeGroup(const std::string& name, const std::string& fileName);
  void SaveCodeGroup(const std::string& name, const std::string& fileName) override {
    WriteCodeGroup(name, fileName);
  }
  // Reloads the names while an account is active; a failed request keeps
  // the names known.
  void Refresh();
  std::vector<std::string> Names() const;

 private:
  // An account is active; once the active account was changed in this
  // process the names are refreshed before every lookup.
  bool CheckConnection();

  TServerConnectionMgr& FConnections;
  TConnctionRequst& FRequest;
  std::vector<std::pair<std::string, std::unique_ptr<TServerCodeInfo>>> FGroups;
};

// The process-wide request object over the process-wide connection list;
// with sync, SyncConnection runs first.
TConnctionRequst& GetConnectionRequest(bool sync);
// Makes the code dictionary fetch missing code groups from the report
// server through the process-wide account list. Nothing is read here: the
// account list is read and the names listed once, at the first lookup.
void InstallServerCodeMgr();

}  // namespace folium
