#pragma once
// Who works on a data root, among the programs of its user, whatever their
// environment: a program that keeps the data open for a while (the taxpayer
// manager) holds the data root's lock shared for as long as it runs; what
// replaces the data under it (a restore, or the start's decision of one),
// or must read it unchanged (a backup), holds it alone meanwhile; a program
// that runs once per data root holds a lock of its own name alone.
//
// The locks are files in the data root's program folder
// ("program/<name>.lock"), which every start finds as it finds the data:
// that folder is never packed into a backup nor taken from one, and a whole
// restore carries it from the old data into the new by a rename, so a lock
// held across the swap stays the one every start takes. While a swap
// carries the folder, or a crash cut that short, it is taken where the
// folder lies then (CarryingFolders); a program folder found nowhere is
// made (with the data root, when there is nothing of it yet) at once only
// where nothing of a swap lies beside the data root, so that one made while
// a swap moves the real one never keeps that from being carried back.
// Locks of the open file: a dead holder's lock goes with its process, and
// asking who holds one takes nothing.

#include <filesystem>
#include <string>

namespace platform {

class DataRootLock {
 public:
  enum class Kind { Shared, Alone };
  // Who stands in the way of a lock. Unusable: the lock file cannot be made
  // or opened (a link, not a plain file of the user's).
  enum class Holder { None, Shared, Alone, Unusable };

  explicit DataRootLock(std::filesystem::path dataRoot, std::string name = "data");
  ~DataRootLock();
  DataRootLock(const DataRootLock&) = delete;
  DataRootLock& operator=(const DataRootLock&) = delete;

  // Without waiting; false when another holder's lock stands in the way
  // (Blocker says whose) or the lock cannot be taken.
  bool Take(Kind kind);
  // Lets others share what this holds alone, without letting go in
  // between: a start that changed the data root alone goes on as one that
  // keeps the data open. False when nothing is held.
  bool Share();
  void Release();
  bool Held() const { return FFd >= 0; }
  // Why the last Take failed.
  Holder Blocker() const { return FBlocker; }
  // Who else holds the lock now, asked without taking it (None when nobody
  // ever took it), so that a start beside the question is never kept out.
  Holder HeldBy() const;

 private:
  int Open(bool make, Holder& why) const;

  std::filesystem::path FRoot;
  std::string FFile;
  int FFd = -1;
  Holder FBlocker = Holder::None;
};

// Makes `folder` (its parents as well) a folder of this user's that nobody
// else may enter; false when it is a link, another user's, or cannot be made
// so.
bool MakePrivateFolder(const std::filesystem::path& folder);

}  // namespace platform
