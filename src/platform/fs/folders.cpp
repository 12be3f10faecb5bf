/*
 * Works out the folders the program uses from environment variables, the password database and
 * /proc, falling back in a fixed order for each; nothing is created. A process-wide path, filled
 * once by FollowDataRoot with the data root resolved through its links, overrides the environment
 * from then on. After that, DataRoot and ProgramDataFolder return that path instead of rereading
 * the variables.
 */
#include "platform/fs/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

namespace {

// An absolute path from the environment, or nothing.
fs::path EnvFolder(const char* name) {
  const char* v = std::getenv(name);
  // An unset or empty variable gives an empty path, which callers treat as absent; a relative
  // value is dropped too.
  if (!v || !*v) return {};
  fs::path p(v);
  return p.is_absolute() ? p : fs::path();
}

// Set once by FollowDataRoot.
fs::path GFollowedDataRoot;

// What `take` makes of the password database's entry for `uid`, or of
// nothing (nullptr) where it has none.
template <typename F>
auto WithEntryOf(uid_t uid, F take) {
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when there is no fixed limit, so 16384 bytes are used then. An entry larger
  // than the buffer makes getpwuid_r fail, and take gets nullptr.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // When the user has no entry, getpwuid_r returns 0 but leaves found null, so take gets nullptr
  // both then and on failure.
  return take(getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 ? found : nullptr);
}

}  // namespace

fs::path ProgramFile() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

fs::path ProgramFolder() { return ProgramFile().parent_path(); }

fs::path HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  return WithEntryOf(getuid(), [](const passwd* pw) { return pw && pw->pw_dir ? fs::path(pw->pw_dir) : fs::path(); });
}

std::string UserName(uid_t uid) {
  return WithEntryOf(uid, [](const passwd* pw) { return pw && pw->pw_name ? std::string(pw->pw_name) : std::string(); });
}

fs::path DataRoot() {
  if (!GFollowedDataRoot.empty()) return GFollowedDataRoot;
  // Unlike the XDG variables, this one is taken as it stands, even when relative.
  if (const char* v = std::getenv("LEVYRA_DATA"); v && *v) return v;
  if (fs::path x = EnvFolder("XDG_DATA_HOME"); !x.empty()) return x / "TaxReport";
  return HomeFolder() / ".local" / "share" / "TaxReport";
}

fs::path FollowDataRoot() {
  // Clearing first makes the DataRoot call below read the environment rather than return a path
  // followed earlier.
  GFollowedDataRoot.clear();
  GFollowedDataRoot = FollowLinks(DataRoot());
  return GFollowedDataRoot;
}

fs::path FollowLinks(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  const fs::path walked = absolute.relative_path();
  std::deque<fs::path> rest(walked.begin(), walked.end());
  fs::path done = absolute.root_path();
  int links = 0;
  while (!rest.empty()) {
    const fs::path part = rest.front();
    rest.pop_front();
    // Empty parts, such as one from a trailing separator, and "." leave done unchanged.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // After a link, done is already the link's target, so ".." leaves that target. Example:
      // /a/l/.. with l -> /x/y walks /x/y, then /x.
      done = done.parent_path();
      continue;
    }
    const fs::path next = done / part;
    // A part that is no link, whose status fails, or that comes after 40 links have been followed
    // is appended without resolving.
    if (!fs::is_symlink(fs::symlink_status(next, ec)) || links >= 40) {
      done = next;
      continue;
    }
    const fs::path target = fs::read_symlink(next, ec);
    if (ec || target.empty()) {
      done = next;
      continue;
    }
    ++links;
    // what the link names takes its place in what is left to walk
    const fs::path named = target.relative_path();
    rest.insert(rest.begin(), named.begin(), named.end());
    // An absolute target restarts at its root; a relative one continues from the link's folder,
    // because done has not taken the link's name. Example: /a/l with l -> b/c walks b and c from
    // /a and ends at /a/b/c.
    if (target.is_absolute()) done = target.root_path();
  }
  return done;
}

fs::path ProgramDataFolder() { return DataRoot() / kProgramDataName; }

fs::path ConfigFolder() {
  if (const char* v = std::getenv("LEVYRA_CONFIG"); v && *v) return v;
  if (fs::path x = EnvFolder("XDG_CONFIG_HOME"); !x.empty()) return x / "levyra";
  return HomeFolder() / ".config" / "levyra";
}

fs::path RuntimeFolder() {
  if (fs::path x = EnvFolder("XDG_RUNTIME_DIR"); !x.empty()) return x / "levyra";
  if (fs::path x = EnvFolder("XDG_CACHE_HOME"); !x.empty()) return x / "levyra" / "run";
  return HomeFolder() / ".cache" / "levyra" / "run";
}

fs::path TempFolder() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : p;
}

}  // namespace platform
