#pragma once
// The shared temporary folder as another local user would lay it out for
// us: $TMPDIR becomes a world-writable sticky folder of the test's own, and
// at every name given sits a link to a file of the victim's, a dangling link
// (to a name where a file may be made),
// or (when the test runs as root, which can give files away) a file of
// another uid's that anyone may write. Changes() says afterwards what is not
// as planted: the victim's file, the planted entries, anything added;
// Followed() only what writing through a planted entry leaves, for a test
// whose operation may replace an entry by a file of its own.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <string>
#include <vector>

#include "platform/fs/folders.h"
#include "platform/fs/temp.h"
#include "support/Env.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace levyra_test {

class SharedTempFolder {
 public:
  static constexpr uid_t kOtherUid = 65534;

  explicit SharedTempFolder(const std::vector<std::string>& names)
      : shared_(Made(dir_.path() / "tmp")), tmpdir_("TMPDIR", shared_.native()) {
    // a running program has its data root, where its own folder goes
    std::filesystem::create_directories(platform::DataRoot());
    WriteBytes(Victim(), kVictimBytes);
    for (size_t i = 0; i < names.size(); ++i) {
      const std::filesystem::path p = shared_ / names[i];
      const int kind = static_cast<int>(i % 3);
      if (kind == 2 && ::geteuid() == 0) {
        WriteBytes(p, kTheirs);
        ::chmod(p.c_str(), 0666);
        if (::chown(p.c_str(), kOtherUid, kOtherUid) == 0) {
          planted_[p] = std::filesystem::path();
          // their file as it was, even once another takes its name
          std::filesystem::create_hard_link(p, Theirs(p));
          continue;
        }
        std::filesystem::remove(p);
      }
      const std::filesystem::path target = kind == 1 ? dir_.path() / ("dangling-" + names[i]) : Victim();
      std::filesystem::create_symlink(target, p);
      planted_[p] = target;
    }
  }

  const std::filesystem::path& Path() const { return shared_; }
  std::filesystem::path Victim() const { return dir_.path() / "victim.txt"; }

  // '' when everything is as planted.
  std::string Changes() const {
    std::string changes = Followed();
    for (const auto& e : std::filesystem::directory_iterator(shared_))
      if (!planted_.count(e.path())) changes += "added " + e.path().filename().string() + "; ";
    for (const auto& [p, target] : planted_) {
      struct stat st {};
      std::error_code ec;
      const bool same = ::lstat(p.c_str(), &st) == 0 &&
                        (target.empty() ? S_ISREG(st.st_mode) && st.st_uid == kOtherUid && ReadBytes(p) == kTheirs
                                        : S_ISLNK(st.st_mode) && std::filesystem::read_symlink(p, ec) == target);
      if (!same) changes += "changed " + p.filename().string() + "; ";
    }
    return changes;
  }

  // '' when nothing was written through a planted entry: the victim's file
  // and the files of theirs hold what they held, no dangling link's target
  // was made.
  std::string Followed() const {
    std::string followed;
    if (ReadBytes(Victim()) != kVictimBytes) followed += "the victim's file was written; ";
    for (const auto& [p, target] : planted_) {
      std::error_code ec;
      if (target.empty() ? ReadBytes(Theirs(p)) != kTheirs
                         : target != Victim() && std::filesystem::exists(target, ec))
        followed += "followed " + p.filename().string() + "; ";
    }
    return followed;
  }

  // The files an operation left in the process's own temporary folder.
  static std::string OwnTempLeft() {
    std::filesystem::path own;
    if (platform::OwnTempFolder(own)) return "no own temporary folder";
    std::string left;
    for (const auto& e : std::filesystem::directory_iterator(own)) left += e.path().filename().string() + " ";
    return left;
  }

 private:
  static constexpr const char* kVictimBytes = "the victim's own";
  static constexpr const char* kTheirs = "another user's";

  std::filesystem::path Theirs(const std::filesystem::path& planted) const {
    return dir_.path() / ("theirs-" + planted.filename().string());
  }

  static std::filesystem::path Made(const std::filesystem::path& p) {
    std::filesystem::create_directories(p);
    ::chmod(p.c_str(), 01777);
    return p;
  }

  TempDir dir_;
  std::filesystem::path shared_;
  EnvGuard tmpdir_;
  std::map<std::filesystem::path, std::filesystem::path> planted_;  // a file of theirs: no target
};

}  // namespace levyra_test
