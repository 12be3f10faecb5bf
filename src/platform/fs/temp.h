#pragma once
// The process's own temporary folder and the files made in it.
//
// Any user may create a name in the shared temporary folder before we do, or
// make it a link to a file of ours. So the program never uses a name there:
// its temporary files live in one folder of this process alone, made afresh
// (mkdtemp, mode 0700, "levyra-temp-<pid>-XXXXXX") under the program data
// folder, else under $TMPDIR, and each is created there exclusively. No other
// user can enter that folder, so a name inside it may be handed to code that
// opens files by name.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

// The folder, made on first use and again whenever it is no longer a folder
// of this user's alone (a restore or a test may remove the data root under a
// running program). Every folder made goes, with everything in it, when the
// process ends.
std::error_code OwnTempFolder(std::filesystem::path& folder);

// Removes from `parent` the folders of this kind that processes which no
// longer run left there (a killed program never removes its own): only
// this user's, closed to others, never a link, never one whose process
// runs. Each goes through DeleteTree. Returns how many went. The program's
// start calls it for both places a folder is made.
std::size_t RemoveDeadTempFolders(const std::filesystem::path& parent);

// A new file in that folder: created by this call alone (O_EXCL, never
// through a link), mode 0600, open for writing until Close. Removed when the
// object goes, unless Release gave it to the caller.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // A random name ending in `suffix` (".tmp"); any file held before goes.
  std::error_code Create(std::string_view suffix);
  const std::filesystem::path& Path() const { return path_; }
  // All of `bytes`, through the handle that created the file.
  std::error_code Write(std::string_view bytes);
  // The file stays for whoever opens it by name.
  std::error_code Close();
  // The caller owns the file from now on (it still goes with the folder).
  std::filesystem::path Release();
  void Remove();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace platform
