#pragma once
// Who works on a data root, among the programs of its user: a program that
// keeps the data open for a while (the taxpayer manager) holds it shared
// for as long as it runs; what replaces the data under it (a restore, or
// the start's decision of one) holds it alone meanwhile. An advisory lock
// on a file in the runtime folder named after the data root; a dead
// holder's lock goes with its process, and the last holder removes the
// file.

#include <filesystem>

namespace platform {

class DataRootLock {
 public:
  enum class Kind { Shared, Alone };

  explicit DataRootLock(const std::filesystem::path& dataRoot);
  ~DataRootLock();
  DataRootLock(const DataRootLock&) = delete;
  DataRootLock& operator=(const DataRootLock&) = delete;

  // Without waiting; false when another holder's lock stands in the way or
  // the lock file cannot be made.
  bool Take(Kind kind);
  void Release();
  bool Held() const { return FFd >= 0; }

 private:
  std::filesystem::path FFile;
  int FFd = -1;
};

// Makes `folder` (its parents as well) a folder of this user's that nobody
// else may enter; false when it is a link, another user's, or cannot be made
// so.
bool MakePrivateFolder(const std::filesystem::path& folder);

}  // namespace platform
