#pragma once
// The facade's network side: TFoliumNetwork connects a TFoliumTask to the
// report server and uploads one report instance as a data package;
// TFoliumUserIterator walks the units of the task's current period for the
// package builder.
//
// Upload status codes (GetFoliumLastError):
//   2001 nothing to pack   2002 package over the size limit
//   2003 building or sending failed (the failure is raised again)

#include <cstdint>
#include <memory>
#include <string>

#include "folium/base/uInterface.h"
#include "folium/base/uIterator.h"
#include "folium/facade/uReportComponents.h"
#include "folium/model/uRpAbstractTask.h"

namespace folium {

class TRpServer;
class TRpMakeDataPackage;

enum : int32_t {
  kFoliumNothingPacked = 2001,
  kFoliumPackageTooLarge = 2002,
  kFoliumUploadFailed = 2003,
};

class TFoliumUserIterator : public TMyInterfacedObject, public IIterator {
 public:
  explicit TFoliumUserIterator(TTask* task) : FTask(task) {}

  bool HasNext() override;
  // The next unit (a TBbh), null when there is none.
  void* Next() override;
  void Remove() override {}

  int32_t Position() const { return FPosition; }

 private:
  bool UnitAt(int32_t index, TBbh* unit);

  TTask* FTask;
  int32_t FPosition = -1;
  TBbh FCurrent;
};

class TFoliumNetwork {
 public:
  explicit TFoliumNetwork(TFoliumTask& owner);
  // Logs out of the server.
  ~TFoliumNetwork();
  TFoliumNetwork(const TFoliumNetwork&) = delete;
  TFoliumNetwork& operator=(const TFoliumNetwork&) = delete;

  // "name=value;..." (serverurl, dataSetName, sourceurl, auth_user, pwd,
  // reginfo, maxdatapackeg, sessionId, sessionValue, Proxy-Authenticate).
  // Logs in only with a sessionId; failures raise.
  void Connect(const std::string& paramText, bool silent);
  // The instance's report alone for every unit of the current period. False
  // when no unit had anything to pack; other failures raise.
  bool MakeDataPackage(const TFoliumInfo& info, const std::string& fileName, bool silent);
  void DoFilterRecord(TRpMakeDataPackage& builder, IReport& report, bool& skip);
  bool PackageFitsLimit(const std::string& fileName) const;
  // Status 0 and True when sent; 2001 or 2002 and False; 2003 raised again.
  // The package file never stays behind.
  bool UploadData(const TFoliumInfo& info, bool silent);

  TRpServer& Server() { return *FServer; }
  int32_t MaxPackageMB = 10;
  const std::string& InstanceName() const { return FInstanceName; }

 private:
  void ShowProgress(const std::string& status);
  void HideProgress();

  TFoliumTask& FOwner;
  std::unique_ptr<TRpServer> FServer;
  std::unique_ptr<kit::TResProgress> FProgress;
  std::string FInstanceName;
  int32_t FInstanceGroup = 0;
  int32_t FInstanceMultiIndex = 0;
};

}  // namespace folium
