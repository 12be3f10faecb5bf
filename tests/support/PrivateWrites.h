#pragma once
// What a whole-file write cut short leaves on its way, as another user
// would look for it: files open to others that are not yet (or no longer)
// what the write means to leave.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "support/CrashPoints.h"
#include "support/Files.h"

namespace levyra_test {

// The names a write may leave whole, each with the bytes it may hold
// there (none listed: any bytes).
using WholeFiles = std::map<std::string, std::set<std::string>>;

// '' when every file below `folder` that others may read is one of
// `whole`; `unfinished` counts the files only the owner may touch.
inline std::string OpenToOthers(const std::filesystem::path& folder, const WholeFiles& whole,
                                int* unfinished = nullptr) {
  std::string open;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string name = std::filesystem::relative(e.path(), folder).generic_string();
    if ((st.st_mode & 077) == 0) {
      if (unfinished) ++*unfinished;
      continue;
    }
    const auto it = whole.find(name);
    if (it == whole.end() || (!it->second.empty() && !it->second.count(ReadBytes(e.path()))))
      open += name + " (" + std::to_string(ReadBytes(e.path()).size()) + " bytes); ";
  }
  return open;
}

// Runs `write` killed at each change in turn, into `folder` made afresh
// for each run, a folder others can write (sticky), laid out further by
// `prepare`: no cut leaves there a file others could read but one of
// `whole`, and some cut came while a file was on its way.
inline void ExpectPrivateOnItsWay(const std::filesystem::path& folder, const std::function<void()>& write,
                                  const WholeFiles& whole = {}, const std::function<void()>& prepare = {}) {
  int unfinished = 0;
  EveryCrashPoint(
      [&] {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        if (prepare) prepare();
      },
      write, [&](int64_t, bool) { EXPECT_EQ(OpenToOthers(folder, whole, &unfinished), ""); });
  EXPECT_GT(unfinished, 0) << "a kill came while the file was on its way";
}

// The umask a test needs, the old one back when it ends.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};

}  // namespace levyra_test
