#include "tax/core/U_AppPubFunc.h"

#include "platform/codec/codec.h"
#include "platform/codec/qtext.h"
#include "platform/fs/changes.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "platform/zip/archive.h"
#include "rtl/exceptions.h"
#include "tax/core/RestoreSettle.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_LoadProgress.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_SZXX.h"

#include <QLibrary>
#include <QProcess>
#include <QProgressBar>
#include <QStringList>

#include <filesystem>
#include <system_error>

namespace tax {

namespace fs = std::filesystem;

namespace {

fs::path Native(std::string_view stored) { return platform::ResolveStoredPath(stored); }

QString NativeQ(std::string_view stored) { return QString::fromStdString(Native(stored).string()); }

bool IsDir(std::string_view stored) {
  std::error_code ec;
  return fs::is_directory(Native(stored), ec);
}

bool MakeDirs(std::string_view stored) {
  platform::CreateFolders(Native(stored));
  return IsDir(stored);
}

std::string ServerOfNetOption() {
  const auto& server = GlobalParts().UpdateServer;
  return server && G_Global ? server(*G_Global) : std::string();
}

}  // namespace

// --- update library and updater ---------------------------------------------

bool CallUpdateLibrary(const std::string& programDir, const char* exportName) {
  QLibrary library(NativeQ(JoinPath(programDir, kUpdateLibraryFile)));
  if (!library.load()) return false;
  bool answer = false;
  const auto& save = GlobalParts().SaveUpdateSettings;
  if (save && G_Global) save(*G_Global, JoinPath(T_Global::GetProgramDataDir(), "TaxUpdate.ini"));
  using TBoolExport = bool (*)();
  if (auto call = reinterpret_cast<TBoolExport>(library.resolve(exportName))) answer = call();
  library.unload();
  return answer;
}

bool TestServerConnection() { return CallUpdateLibrary(T_Global::GetProgramDir(), "TestConnect"); }

bool CheckNewVersion() { return CallUpdateLibrary(T_Global::GetProgramDir(), "HaveNewVersion"); }

namespace {

// Each argument reaches the updater as it is: no shell, no command line.
int32_t StartUpdaterIn(const std::string& programDir, const QStringList& args) {
  const std::string program = JoinPath(programDir, kUpdateProgramFile);
  std::error_code ec;
  if (!fs::is_regular_file(Native(program), ec)) return 0;
  // never replace the program without a copy of the user's data
  if (BackupData().empty()) return -1;
  return QProcess::startDetached(NativeQ(program), args, NativeQ(programDir)) ? 1 : 0;
}

}  // namespace

int32_t RunUpdateIn(const std::string& programDir, const std::string& server) {
  return StartUpdaterIn(programDir, {QStringLiteral("net"), platform::toQ(server)});
}

int32_t RunLocalUpdateIn(const std::string& programDir, const std::string& package, const std::string& newVersion) {
  // the fourth value is empty and stays in its place
  return StartUpdaterIn(programDir, {QStringLiteral("local"), NativeQ(package), platform::toQ(newVersion), QString()});
}

int32_t RunUpdate() { return RunUpdateIn(T_Global::GetProgramDir(), ServerOfNetOption()); }

// --- backup ---------------------------------------------------------------------

std::string BackupArchiveName(rtl::TDateTime time, std::string_view version, std::string_view patchNo) {
  std::string v(version);
  for (char& c : v)
    if (c == '.') c = '_';
  return "Backup" + rtl::FormatDateTime("yyyy_mm_dd_hh_nn_ss", time) + "_" + v + std::string(patchNo) + ".zip";
}

bool ZipFolder(const std::string& folder, const std::string& archive, const std::string& tempFolder) {
  if (!IsDir(folder) || !IsDir(tempFolder)) return false;
  TF_Progress progress;
  progress.Start("系统文件备份中", 10);
  progress.ProgressBar->hide();
  progress.Gauge1->show();
  progress.Gauge2->show();
  const fs::path target = Native(archive);
  // (what the program writes for itself is no data of the user's: a backup
  // of the data root leaves it out, older backups among it; the data root's
  // key is in it, so it is the user's alone)
  if (!platform::ZipFolder(target, Native(folder), nullptr, platform::ProgramDataFolder(), true)) return false;
  progress.ZipProgress(nullptr, 100, 100);
  return !platform::ZipEntryNames(target).empty();
}

std::string BackupFolderTo(const std::string& source, const std::string& folder, const std::string& tempFolder) {
  TF_Progress progress;
  progress.Start("正在备份软件数据，请稍候...", 10);
  try {
    // A backup holds the whole data root, its key too: the user's alone.
    const bool newFolder = !IsDir(folder);
    if (!MakeDirs(folder)) throw rtl::Exception("无法创建目录 " + folder);
    std::error_code ec;
    if (newFolder) fs::permissions(Native(folder), fs::perms::owner_all, ec);
    progress.StepIt();
    const std::string version = G_Global ? G_Global->FVersion : std::string();
    const std::string patchNo = G_Global ? G_Global->FPatchNo : std::string();
    // Packed under a hidden name and renamed to its own only when whole, so
    // a kill leaves no backup or a whole one, never one a restore would take.
    const std::string archive = JoinPath(folder, BackupArchiveName(rtl::Now(), version, patchNo));
    MakeDirs(tempFolder);
    if (ZipFolder(source, archive, tempFolder)) {
      progress.StepIt();
      DeleteFolder(tempFolder);
      progress.StepIt();
      return archive;
    }
  } catch (const std::exception&) {
  }
  progress.hide();
  ShowMessageBox(nullptr, "备份数据文件出错！", 1);
  return {};
}

std::string BackupDataTo(const std::string& folder) {
  const std::string root = T_Global::GetDataRoot();
  TBackupHold hold(Native(root));
  if (const std::string refusal = hold.Take(); !refusal.empty()) {
    ShowMessageBox(nullptr, refusal, 1);
    return {};
  }
  return BackupFolderTo(root, folder, JoinPath(T_Global::GetProgramDataDir(), "ziptemp"));
}

std::string BackupData() { return BackupDataTo(JoinPath(T_Global::GetProgramDataDir(), "Backup")); }

// --- folders and small helpers ------------------------------------------------------

std::string GetTempRoot() { return JoinPath(T_Global::GetProgramDataDir(), "Temp"); }

std::string CreateTempDirIn(const std::string& root, std::string_view prefix, std::string_view suffix,
                            rtl::TDateTime time) {
  const std::string dir = JoinPath(
      root, std::string(prefix) + "Temp_" + rtl::FormatDateTime("yyyymmddhhnnss", time) + std::string(suffix));
  MakeDirs(dir);
  return dir;
}

std::string CreateTempDir(std::string_view prefix, std::string_view suffix) {
  return CreateTempDirIn(GetTempRoot(), prefix, suffix, rtl::Now());
}

std::string GetXmlControlDir() { return (G_Global ? G_Global->FDataPath : std::string()) + "CONFIG\\XML_CONTROL\\"; }

std::string GetTaxCategoryName(int32_t number) { return G_SzxxList ? G_SzxxList->GetCategoryName(number) : ""; }

bool SplitAtColon(std::string_view text, std::string& before, std::string& after) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  before = text.substr(0, colon);
  after = text.substr(colon + 1);
  return true;
}

}  // namespace tax
