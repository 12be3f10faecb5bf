/*
 * Builds and uploads one report instance's data package to the report server, and connects to that
 * server. Connect copies name=value settings into the server object and logs in only when a
 * sessionId is given. UploadData packs into a temporary file through MakeDataPackage, which drives
 * TRpMakeDataPackage with a TFoliumUserIterator over the current period's units and DoFilterRecord
 * as its report filter. It then checks the file against MaxPackageMB and sends it. MakeDataPackage
 * stores the instance's name, group and multi-index in fields that DoFilterRecord reads, so the
 * filter means something only during a build started there. Unless silent, one progress dialog is
 * shown, and its cancel button cancels the server call.
 */
#include "folium/facade/uReportComponents_net.h"

#include "folium/base/filefunc.h"
#include "folium/facade/netfiles.h"
#include "folium/base/strfunc.h"
#include "folium/facade/uRpDataPackage.h"
#include "folium/facade/uRpServer.h"
#include "folium/kit/uResProgress.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_xxb.h"
#include "folium/script/uScriptMgr.h"
#include "platform/fs/path.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace folium {

// Unit iterator ---------------------------------------------------------------

bool TFoliumUserIterator::UnitAt(int32_t index, TBbh* unit) {
  // Fails when there is no task or no unit-info report, so callers see an empty sequence rather
  // than an error.
  if (!FTask || !FTask->GetXxb()) return false;
  // A fresh browser each call: the unit at an index is found by walking from the first unit, not
  // by keeping a cursor.
  IntfPtr<IBbhBrowser> browser = FTask->GetXxb()->GetBbhBrowser(FTask->getCurrentBbq());
  if (!browser) return false;
  browser->First();
  // Fails for an empty browser, for a move that comes up short, or for one that lands past the
  // end. For example, with 3 units and index 3 the move reaches the end, so the result is false.
  if (browser->Eof() || browser->MoveBy(index) != index || browser->Eof()) return false;
  if (unit) *unit = browser->GetBbh();
  return true;
}

// Looks one unit ahead without moving the position. It only tells whether the next Next will
// succeed.
bool TFoliumUserIterator::HasNext() { return UnitAt(FPosition + 1, nullptr); }

void* TFoliumUserIterator::Next() {
  // FCurrent is overwritten only on success. The returned pointer is to that member, so it is
  // valid only until the next call.
  if (!UnitAt(FPosition + 1, &FCurrent)) return nullptr;
  ++FPosition;
  return &FCurrent;
}

// Network ---------------------------------------------------------------------

TFoliumNetwork::TFoliumNetwork(TFoliumTask& owner)
    : FOwner(owner), FServer(std::make_unique<TRpServer>()), FProgress(std::make_unique<kit::TResProgress>()) {}

TFoliumNetwork::~TFoliumNetwork() {
  // Reset order matters: the server goes first so that its logout can still use the progress
  // dialog.
  FServer.reset();  // logs out while the progress window still exists
  FProgress.reset();
}

void TFoliumNetwork::ShowProgress(const std::string& status) {
  FProgress->SetCaption("请稍等...");
  FProgress->SetStatusText(status);
  // The cancel button calls the server's Cancel, so it interrupts a running login or upload.
  FProgress->SetCancelButton(true, [this] { FServer->Cancel(); });
  FProgress->ShowDlg();
}

void TFoliumNetwork::HideProgress() {
  // The cancel handler is removed before hiding so that a hidden dialog holds no callback into
  // this object.
  FProgress->SetCancelButton(false, {});
  FProgress->HideDlg();
}

void TFoliumNetwork::Connect(const std::string& paramText, bool silent) {
  FServer->SetUrl(getAttrValue(paramText, "serverurl"));
  FServer->SetDataSetName(getAttrValue(paramText, "dataSetName"));
  FServer->SetSourceUrl(getAttrValue(paramText, "sourceurl"));
  FServer->SetAuth(getAttrValue(paramText, "auth_user"), getAttrValue(paramText, "pwd"));
  std::string reg;
  if (loadAttrValue(paramText, "reginfo", reg) && !reg.empty())
    FServer->SetUnit(getAttrValue(reg, "userid"), getAttrValue(reg, "btype"));
  // An unparsable or non-finite maxdatapackeg counts as 0. Only values above 1 change
  // MaxPackageMB, and they are capped at 1e6 and rounded. For example, "25.6" gives 26, while
  // "0.5" keeps the current limit.
  double limit = 0;
  if (!rtl::TryStrToFloat(rtl::Trim(getAttrValue(paramText, "maxdatapackeg")), limit) || !std::isfinite(limit))
    limit = 0;
  if (limit > 1) MaxPackageMB = static_cast<int32_t>(std::lround(std::min(limit, 1e6)));
  const std::string proxyAuth = getAttrValue(paramText, "Proxy-Authenticate");
  if (!proxyAuth.empty()) FServer->SetExtraHeaders(proxyAuth);

  const std::string sessionId = getAttrValue(paramText, "sessionId");
  // Without a sessionId only the settings are stored and no login is attempted.
  if (sessionId.empty()) return;
  if (!silent) ShowProgress("连接服务器...");
  try {
    FServer->GetLoginInfo(sessionId, getAttrValue(paramText, "sessionValue"), true);
    if (FServer->NeedRelogin()) {
      if (!silent) FProgress->SetStatusText("登陆服务器...");
      FServer->Relogin();
    }
  } catch (...) {
    if (!silent) HideProgress();
    throw;
  }
  if (!silent) HideProgress();
}

void TFoliumNetwork::DoFilterRecord(TRpMakeDataPackage& builder, IReport& report, bool& skip) {
  // Starts as skip and clears it only when every check passes, so any early return excludes the
  // report.
  skip = true;
  IntfPtr<ITask> task = report.getTask();
  if (!task || !rtl::SameText(task->getCurrentBbq(), FOwner.GetCurBbq())) return;
  if (!rtl::SameText(report.getName(), FInstanceName)) return;
  // The structure is the report's; a unit's data is the instance's only when
  // its record carries the instance's group and multi-index.
  const TBbh* unit = builder.CurrentUnit();
  // With no current unit, the structure is being written and only the period and name are checked.
  // With a unit, its record must also match the instance.
  if (unit) {
    IntfPtr<IReportData> data;
    if (report.isReport2()) {
      IntfPtr<IReportData2> rows = report.getData2();
      if (!rows || !rows->seekBbh(task->getCurrentBbq(), unit->id, unit->type_, true) || !rows->First()) return;
      data = rows;
    } else {
      data = report.getData();
      if (!data || !data->seekBbh(task->getCurrentBbq(), unit->id, unit->type_)) return;
    }
    const int32_t batch = rtl::StrToIntDef(rtl::Trim(data->getStringByName("BATCH")), 0);
    const int32_t index = rtl::StrToIntDef(rtl::Trim(data->getStringByName("INDEX")), 0);
    // A blank or zero BATCH is read as 0 and counts as group 1. INDEX works the same way, so a
    // record with neither field matches the default instance 1/1.
    const bool batchOk = batch == FInstanceGroup || (batch == 0 && FInstanceGroup == 1);
    const bool indexOk = index == FInstanceMultiIndex || (index == 0 && FInstanceMultiIndex == 1);
    if (!batchOk || !indexOk) return;
  }
  skip = false;
}

bool TFoliumNetwork::MakeDataPackage(const TFoliumInfo& info, const std::string& fileName, bool silent) {
  FInstanceName = info.Name;
  FInstanceGroup = info.Group;
  FInstanceMultiIndex = info.MultiIndex;
  TTask& task = FOwner.Task();
  IntfPtr<ITask> itask = task.GetITask();
  // The builder needs the ITask wrapper, so scripting is installed when the wrapper does not exist
  // yet.
  if (!itask) {
    InstallScripting();  // the builder reaches the task through its wrappers
    itask = task.GetITask();
  }
  TRpMakeDataPackage builder;
  if (!silent) builder.Progress = IntfPtr<IProgress>(FProgress.get());
  builder.Task = itask;
  builder.Units = IntfPtr<IIterator>(MakeIntf<TFoliumUserIterator>(&task));
  builder.OnFilterReport = [this](TRpMakeDataPackage& b, IReport& r, bool& skip) { DoFilterRecord(b, r, skip); };
  try {
    builder.MakeToFile(fileName);
  } catch (const std::exception&) {
    // Any std::exception raised while no unit was written becomes false. Once a unit has been
    // written, the error propagates.
    if (builder.UserCount() == 0) return false;  // nothing to pack: the caller's status 2001
    throw;
  }
  return true;
}

bool TFoliumNetwork::PackageFitsLimit(const std::string& fileName) const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(platform::ResolveStoredPath(fileName), ec);
  if (ec) return false;
  // Compares mebibytes. A file of 10,485,760 bytes is exactly 10.0 and fits a limit of 10, while
  // one byte more does not. A file whose size cannot be read does not fit.
  return static_cast<double>(size) / 1024.0 / 1024.0 <= static_cast<double>(MaxPackageMB);
}

bool TFoliumNetwork::UploadData(const TFoliumInfo& info, bool silent) {
  // The package file object is scoped to this call, so every exit path releases it.
  const TTempFile package(".tmp");
  const std::string& file = package.FileName();
  if (!silent) ShowProgress("正在上传数据，请稍等...");
  bool result = false;
  // Runs on both the success path and the failure path. It detaches the dialog from the server so
  // the server keeps no progress reference after the call.
  const auto cleanup = [&] {
    if (!silent) HideProgress();
    FServer->SetProgress(nullptr);
  };
  try {
    if (!MakeDataPackage(info, file, silent)) {
      SetFoliumLastError(kFoliumNothingPacked);
    } else if (!PackageFitsLimit(file)) {
      SetFoliumLastError(kFoliumPackageTooLarge);
    } else {
      if (!silent) FServer->SetProgress(IntfPtr<IProgress>(FProgress.get()));
      FServer->UploadData(FOwner.Task().getGuid(), StreamFileName(file), "");
      SetFoliumLastError(kFoliumOk);
      result = true;
    }
  } catch (...) {
    // The status is set before cleanup and the rethrow, so a caller that catches the error can
    // still read 2003.
    SetFoliumLastError(kFoliumUploadFailed);
    cleanup();
    throw;
  }
  cleanup();
  return result;
}

}  // namespace folium
