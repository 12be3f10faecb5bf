#pragma once
// A copy's target as another local user (support/OtherUser.h) leaves it for
// the next copy: the user's own target holds a folder of the user's that all
// may write (sticky), where that user has made a folder open to all at the
// name of a private sub-folder of the source. Root only: no one else can
// give a folder away.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/Files.h"
#include "support/OtherUser.h"

namespace levyra_test {

// Lays `way`/shared/private below `src` (a 0700 folder holding secret.txt,
// 0644: the folder keeps it private) and below `to` (the other user's 0777 folder in a 01777 one of
// ours). Returns the private folder's path below both, empty when it could
// not be laid.
inline std::filesystem::path LayTheirFolderAtAPrivateOne(const std::filesystem::path& src,
                                                         const std::filesystem::path& to,
                                                         const std::filesystem::path& way = {}) {
  const std::filesystem::path shared = way / "shared", mine = shared / "private";
  std::filesystem::create_directories(src / mine);
  WriteBytes(src / mine / "secret.txt", "the user's secret");
  std::filesystem::create_directories(to / mine);
  const bool laid = ::chmod((src / mine / "secret.txt").c_str(), 0644) == 0 &&
                    ::chmod((src / mine).c_str(), 0700) == 0 && ShareFolder(to / shared, false) &&
                    ::chown((to / mine).c_str(), kOtherUid, kOtherUid) == 0 && ::chmod((to / mine).c_str(), 0777) == 0;
  return laid ? mine : std::filesystem::path();
}

}  // namespace levyra_test
