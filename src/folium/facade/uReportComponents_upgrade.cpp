// TFoliumTask: the data upgrade after a task update, and cells of other
// tasks for the task's formulas.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/filefunc.h"
#include "folium/base/strfunc.h"
#include "folium/db/journal.h"
#include "folium/facade/uOutCell.h"
#include "folium/facade/uReportComponents.h"
#include "folium/facade/urpTaskCorresponding.h"
#include "folium/kit/uResProgress.h"
#include "folium/model/uRpAbstractTask.h"
#include "folium/model/uRpTask.h"
#include "platform/fs/changes.h"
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
// copy and must be kept. It goes with the old backup folder when the new
// version's backup is swapped in, so it is never found beside the new
// version's definitions.
constexpr const char* kPendingMark = "upgrade.pending";

// What the backup folder keeps across its refresh: the old version's data.
const std::vector<std::string> kBackupKeeps{"data"};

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

bool TFoliumTask::SettleBackup() {
  return platform::RecoverFolderSwap(platform::ResolveStoredPath(GetBackupDir()), kBackupKeeps) !=
         platform::SwapRecovery::Failed;
}

bool TFoliumTask::NeedUpgradeData() {
  SettleBackup();
  const std::string backup = GetBackupDir();
  if (!DirExists(backup)) return false;
  std::string guid, major, minor, caption;
  if (!TTask::ReadTaskHeader(backup, guid, major, minor, caption)) return false;
  return rtl::SameText(guid, FTask->getGuid()) && major != FTask->getMajorVersion();
}

bool TFoliumTask::UpgradeData(bool silent) {
  const std::string backup = GetBackupDir();
  if (!SettleBackup()) return false;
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
    const fs::path markFile = platform::ResolveStoredPath(mark);
    if (platform::WriteFileAtomic(markFile, "")) return false;
    if (DirExists(currentData)) {
      const fs::path from = platform::ResolveStoredPath(currentData);
      const fs::path to = platform::ResolveStoredPath(backup) / "data";
      std::error_code ec = platform::RenamePath(from, to);
      if (!ec) ec = platform::SyncPath(from.parent_path());
      if (!ec) ec = platform::SyncPath(to.parent_path());
      if (ec) {
        if (!fs::exists(to, ec)) platform::RemovePath(markFile);
        return false;
      }
    }
  }

  IProgress* progress = FProgressShown ? FProgress.get() : nullptr;
  oldTask->LoadFromDir(backup, progress, true, true);
  newTask->LoadFromDir(taskFolder, progress, true, true);
  // The backup's refresh at its end takes the mark away with the old
  // definitions.
  return CopyDataByScript(*oldTask, *newTask, scriptFile);
}

bool TFoliumTask::RefreshBackup() {
  const fs::path backup = platform::ResolveStoredPath(GetBackupDir());
  if (!SettleBackup() || !platform::BeginStaging(backup)) return false;
  // Put together beside the backup and swapped in whole: a crash leaves the
  // old version's backup (with the mark) or the new one's, never a mix.
  const fs::path staging = platform::StagingFolder(backup);
  const std::string taskFolder = TaskFolder();
  bool ok = true;
  for (const char* sub : {"_reports", "_Resource"}) {
    const std::string from = taskFolder + sub;
    if (!DirExists(from)) continue;
    const platform::TreeResult r = platform::CopyTree(platform::ResolveStoredPath(from), staging / sub, true);
    ok = ok && r && r.failures == 0;
  }
  const std::string taskFile = GetBackupTaskFile();
  ok = ok && !platform::CopyFileAtomic(platform::ResolveStoredPath(FTask->GetTaskFileName()),
                                       staging / taskFile.substr(taskFile.find_last_of('\\') + 1));
  ok = ok && !platform::CommitStaging(backup);
  if (!ok) {
    platform::RecoverFolderSwap(backup, kBackupKeeps);
    return false;
  }
  return !platform::SwapInStagedFolder(backup, kBackupKeeps);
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
    // The new data is whole on the disk before the backup says so.
    const std::string data = newTask.getTaskDir() + "\\data";
    if (!db::CommitTableChanges() || (DirExists(data) && platform::SyncTree(platform::ResolveStoredPath(data))))
      return false;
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
