#pragma once
// What the main window needs around program updates and a few shared
// places: asking the update library whether the server answers and has a
// newer version, starting the updater after a backup of all user data, the
// ZIP backup of the data root, the temporary folders.
//
// The update library (libvostrin.so) and the updater ("update") sit in the
// program folder. The library is loaded for one call and freed right after;
// it reads its server settings from TaxUpdate.ini in the program data
// folder (T_Global::GetProgramDataDir), written just before it is called.
// Backups and temporary folders lie there too. Paths are stored texts.

#include "rtl/DateUtils.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tax {

inline constexpr const char* kUpdateLibraryFile = "libvostrin.so";
inline constexpr const char* kUpdateProgramFile = "update";

// The update server answers / has a newer version than TaxUpdate.ini names.
// A missing library or export gives false.
bool TestServerConnection();
bool CheckNewVersion();
// The export of the update library in the given program folder, called after
// the update settings were written.
bool CallUpdateLibrary(const std::string& programDir, const char* exportName);

// Backs up the data root (BackupData), then starts the updater with the
// arguments "net" and the update server of the network options: 1. No
// updater: 0, nothing is done. A failed backup starts nothing either: -1
// (the user has been told).
int32_t RunUpdate();
int32_t RunUpdateIn(const std::string& programDir, const std::string& server);
// The same for an update package on a disk or in a folder (stored path):
// the arguments "local", the package's native path, the new version and an
// empty fourth value.
int32_t RunLocalUpdateIn(const std::string& programDir, const std::string& package, const std::string& newVersion);

// "Backup" + yyyy_mm_dd_hh_nn_ss + "_" + the version with "_" for "." + the
// patch number + ".zip".
std::string BackupArchiveName(rtl::TDateTime time, std::string_view version, std::string_view patchNo);
// ZIP of the whole data root but the program data folder in the folder (made
// when missing, then 0700), with a progress window; the archive (0600) holds
// the data root's key too. The data root is held unchanged while it is packed
// (TBackupHold): refused, with a box saying why, while the taxpayer manager
// has it open. The archive's path, or empty after the error box.
std::string BackupDataTo(const std::string& folder);
// The same for any source folder, with the given scratch folder.
std::string BackupFolderTo(const std::string& source, const std::string& folder, const std::string& tempFolder);
// BackupDataTo the program data folder's "Backup".
std::string BackupData();
// Every file below the folder but the program data folder into the archive;
// false when the folder or the temporary folder is missing or nothing was
// written.
bool ZipFolder(const std::string& folder, const std::string& archive, const std::string& tempFolder);

// The program data folder's "Temp".
std::string GetTempRoot();
// prefix + "Temp_" + yyyymmddhhnnss + suffix below the root, made with its
// parents.
std::string CreateTempDir(std::string_view prefix, std::string_view suffix);
std::string CreateTempDirIn(const std::string& root, std::string_view prefix, std::string_view suffix,
                            rtl::TDateTime time);
// The work folder's "CONFIG\XML_CONTROL\".
std::string GetXmlControlDir();
std::string GetTaxCategoryName(int32_t number);
// False, outputs untouched, when the text holds no ":".
bool SplitAtColon(std::string_view text, std::string& before, std::string& after);

}  // namespace tax
