// TFoliumTask: the data upgrade after a task update, and cells of other
// tasks for the task's formulas.

#include <filesystem>
#include <memory>

#include "folium/base/filefunc.h"
#include "folium/base/strfunc.h"
#include "folium/facade/uOutCell.h"
#include "folium/facade/uReportComponents.h"
#include "folium/facade/urpTaskCorresponding.h"
#include "folium/kit/uResProgress.h"
#include "folium/model/uRpAbstractTask.h"
#include "folium/model/uRpTask.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace fs = std::filesystem;

namespace {

// Present in the backup folder from the moment the old data leaves the task
// folder until the upgrade is complete: the backup's data is then the only
// copy and must be kept.
constexpr const char* kPendingMark = "upgrade.pending";

bool StoredExists(const std::string& stored) {
  std::error_code ec;
  return fs::exists(platform::ResolveStoredPath(stored), ec);
}

void DeleteFolder(const std::string& stored) {
  const platform::TreeResult r = platform::DeleteTree(platform::ResolveStoredPath(stored));
  if (!r) throw rtl::Exception("无法删除目录" + stored);
}

IntfPtr<ITask> TaskIntf(TTask& task) {
  IntfPtr<ITask> intf = task.GetITask();
  if (!intf) throw rtl::Exception("报表任务没有接口对象");
  return intf;
}

}  // namespace

std::string TFoliumTask::TaskFolder() const { return FTask->getTaskDir() + "\\"; }

std::string TFoliumTask::GetBackupDir() const { return TaskFolder() + "_backup\\task"; }

std::string TFoliumTask::GetBackupTaskFile() const {
  return GetBackupDir() + "\\" + std::string(TaskFileName);
}

bool TFoliumTask::NeedUpgradeData() {
  const std::string backup = GetBackupDir();
  if (!DirExists(backup)) return false;
  std::string guid, major, minor, caption;
  if (!TTask::ReadTaskHeader(backup, guid, major, minor, caption)) return false;
  return rtl::SameText(guid, FTask->getGuid()) && major != FTask->getMajorVersion();
}

bool TFoliumTask::UpgradeData(bool silent) {
  const std::string backup = GetBackupDir();
  std::string guid, oldMajor, minor, caption;
  if (!DirExists(backup) || !TTask::ReadTaskHeader(backup, guid, oldMajor, minor, caption)) return false;

  const std::string taskFolder = TaskFolder();
  const std::string scriptDir = taskFolder + "_Resource\\updatescript\\";
  if (!ForceDir(scriptDir) || !DirExists(scriptDir)) return false;
  const std::string scriptFile = scriptDir + oldMajor + "-" + FTask->getMajorVersion() + ".script";

  if (!silent) ShowProgress("升级数据...");
  struct THide {
    TFoliumTask* Self;
    ~THide() { Self->HideProgress(); }
  } hide{this};

  auto oldTask = std::make_unique<TTask>();
  auto newTask = std::make_unique<TTask>();
  const std::string currentData = taskFolder + "data";
  const std::string oldData = backup + "\\data";
  const std::string mark = backup + "\\" + kPendingMark;
  if (StoredExists(mark) && DirExists(oldData)) {
    // An earlier upgrade stopped after moving the data: the backup holds the
    // only copy, and what the task folder holds is that upgrade's partial result.
    if (DirExists(currentData)) DeleteFolder(currentData);
  } else {
    // The leftover of an earlier, completed upgrade.
    if (DirExists(oldData)) DeleteFolder(oldData);
    WriteFileText("", mark);
    if (DirExists(currentData)) {
      std::error_code ec;
      fs::rename(platform::ResolveStoredPath(currentData), platform::ResolveStoredPath(backup) / "data", ec);
      if (ec) {
        fs::remove(platform::ResolveStoredPath(mark), ec);
        return false;
      }
    }
  }

  IProgress* progress = FProgressShown ? FProgress.get() : nullptr;
  oldTask->LoadFromDir(backup, progress, true, true);
  newTask->LoadFromDir(taskFolder, progress, true, true);
  const bool done = CopyDataByScript(*oldTask, *newTask, scriptFile);
  oldTask.reset();
  newTask.reset();
  if (done) {
    std::error_code ec;
    fs::remove(platform::ResolveStoredPath(mark), ec);
  }
  return done;
}

bool TFoliumTask::RefreshBackup() {
  const std::string backup = GetBackupDir();
  if (!ForceDir(backup)) return false;
  const std::string taskFolder = TaskFolder();
  for (const char* sub : {"_reports", "_Resource"}) {
    const std::string from = taskFolder + sub;
    if (!DirExists(from)) continue;
    const platform::TreeResult r =
        platform::CopyTree(platform::ResolveStoredPath(from), platform::ResolveStoredPath(backup + "\\" + sub), true);
    if (!r || r.failures > 0) return false;
  }
  std::error_code ec;
  const fs::path target = platform::ResolveStoredPath(GetBackupTaskFile());
  fs::path part = target;
  part += ".part";
  fs::copy_file(platform::ResolveStoredPath(FTask->GetTaskFileName()), part, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, target, ec);
  if (ec) fs::remove(part, ec);
  return !ec;
}

bool TFoliumTask::CopyDataByScript(TTask& oldTask, TTask& newTask, const std::string& scriptFile) {
  try {
    IntfPtr<ITask> source = TaskIntf(oldTask), destination = TaskIntf(newTask);
    TTaskCorresponding corr;
    corr.SetTasks(source, destination);
    corr.AutoBuild();
    corr.SaveToFile(scriptFile);
    if (DirExists(oldTask.getTaskDir() + "\\data\\main\\")) {
      IProgress* progress = FProgressShown ? FProgress.get() : nullptr;
      corr.CopyData(progress, false);
      if (!CopyWholeTables(*source, *destination, corr, progress)) return false;
    }
    return RefreshBackup();
  } catch (...) {
    return false;
  }
}

void TFoliumTask::DoOutCell(const std::string& x, const std::string& y, TDataRec* result, const std::string& text1,
                            const std::string& text2, const std::string& rest) {
  OutCellValue(*FTask, x, y, rest, text1, text2, result);
}

}  // namespace folium
