#pragma once
// Folders, files, drives, temporary files and file times.
//
// Paths are stored texts: GBK, folders joined with "\", usually with a drive
// letter. Every operation maps them to the disk through the one resolver
// (platform/fs/path.h), so names match without regard to letter case.
// Paths this unit gives back (current and temporary folders, listed entries)
// are stored texts as well: the folder of the running system keeps the form
// "C:\tmp\", never the native "/tmp/".

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs/temp.h"

namespace rtl {
class TStrings;
}

namespace folium {

using TDateTime = double;

// Creates the folder with every missing parent, parents first; true when the
// folder exists afterwards. Raises "Unable to create directory" for ''.
bool ForceDir(std::string_view dir);
bool DirExists(std::string_view path);
// Copies the files of `source` into `target` (created first) and recurses
// into sub-folders; a target file is replaced only with `overwrite`. Single
// failures are skipped, but the result is false then: a fifo, socket or
// device left out, a folder that could not be read, a file not copied, a
// folder of another user's at a sub-folder's name, what lies beyond the
// depth and size a copy goes to (see platform::CopyTree).
// False, with nothing copied, when `target` is `source` or lies below it,
// when a folder of another user's is at `target`, or when `source` is no
// folder. No copy is set-uid or set-gid (see platform::CopyTree).
bool copyDir(std::string_view source, std::string_view target, bool overwrite);
// Appends folder + "\" + name for the entries, by name without regard to
// case: sub-folders when includeDir, entered when recur (their entries follow
// their own line); files matching `mask` ('' matches all) when includeFile.
void listFiles(std::string_view folder, rtl::TStrings& list, std::string_view mask, bool includeFile,
               bool includeDir, bool recur);
bool MatchFileMask(std::string_view fileName, std::string_view mask);
bool compareFileExt(std::string_view fileName, std::string_view ext);
// ":\" or "\\" in the path, or a native path beginning with "/".
bool IsAbsolutePath(std::string_view path);
// ..\..\x against C:\a\b\c gives C:\a\x; an absolute path is kept.
std::string ResolveRelativePath(std::string_view base, std::string_view path);

// The whole file; '' when it cannot be read.
std::string file2str(std::string_view fileName);
inline std::string ReadFileText(std::string_view fileName) { return file2str(fileName); }
// Replaces the file as a whole (a reader never sees half of it). Raises
// "can not create file :" + name.
void str2file(std::string_view text, std::string_view fileName);
inline void WriteFileText(std::string_view text, std::string_view fileName) { str2file(text, fileName); }
// Copies an existing file to `backupName` (default: the name + "~.bak"),
// replacing an older backup; returns the backup's name, '' when the file does
// not exist or the copy failed.
std::string BackupFile(std::string_view fileName, std::string_view backupName = {});

// Bytes of a file, of everything below a folder; 0 when unreadable.
int64_t FileSizeOf(std::string_view path);
int64_t DirSize(std::string_view folder);

// Deletes a file or a folder with everything in it, at any depth. Refused
// (false) for an empty path, a path longer than 259 bytes, a drive root or
// mount point, the home folder, the data root and any folder holding one of
// them; false as well when anything could not be deleted.
bool ShellDeleteFiles(std::string_view path);
bool DeleteDirTree(std::string_view folder);

// Without / \ : * ? " < > and the vertical bar.
std::string StripFileNameChars(std::string_view fileName);

// Stored form with a trailing "\".
std::string CurrentDirPath();
// The process's own temporary folder (platform/fs/temp.h) in stored form
// with "\". Raises "无法创建临时目录".
std::string getTempPath();
// A new empty file in that folder, with `ext` (dot included), for a caller
// that writes it by name: no one else can enter the folder, and the file is
// made by this call alone, so the name stays ours. It is the caller's to
// delete; what is left goes when the program ends. Raises "无法创建临时目录"
// or "%s下的临时文件过多！".
std::string getTempFileName(std::string_view ext);

// A temporary file for one operation, in the process's own folder and
// readable by this user only, holding `bytes` written through the handle
// that created it. It goes with the object, whatever the way out. Raises as
// getTempFileName, and "can not create file :" + name when the bytes do not
// fit.
class TTempFile {
 public:
  explicit TTempFile(std::string_view ext = ".tmp", std::string_view bytes = {});
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  // Stored form, for the engine's file functions.
  const std::string& FileName() const { return FFileName; }
  const std::filesystem::path& NativeName() const { return FFile.Path(); }

 private:
  platform::TempFile FFile;
  std::string FFileName;
};

// Local time. The modify time has the 2-second precision of the system's
// date stamps; 0 when unavailable.
TDateTime GetFileModifyTime(std::string_view fileName);
bool SetFileModifyTime(std::string_view fileName, TDateTime time);
TDateTime GetFileCreateTime(std::string_view fileName);
TDateTime GetFileAccessTime(std::string_view fileName);

// "C:", "D:" ... of the present drives (platform/fs/mounts.h) and, when
// `volumes` is given, their volume texts: '' for removable drives, the
// network name for network drives, else DriveVolumeLabel.
void listDriver(rtl::TStrings& drives, rtl::TStrings* volumes);
// "[label]"; lower case when the letter is, else upper case.
std::string DriveVolumeLabel(char letter);
// The remote name of a network drive (cased the same); otherwise
// DriveVolumeLabel.
std::string DriveNetworkName(char letter);

}  // namespace folium
