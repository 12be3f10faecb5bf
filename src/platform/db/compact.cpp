// Compaction: VACUUM INTO a temporary file, check it, keep a copy of the old
// file as ".bak", then rename the new file over the old one. The old file is
// never written to, and never moved aside: it is there, whole, until the one
// rename that puts the whole new file in its place, so a failure or a kill
// at any step leaves the old file or the new one. Every step passes the
// file-change gate. The temporary names carry the process id, so what a
// killed run left behind is told from a running one's and cleared when the
// database is next opened.
#include "platform/db/database.h"

#include "platform/codec/codec.h"
#include "platform/fs/changes.h"
#include "platform/fs/tree.h"
#include "rtl/NewFiles.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTempSuffix = ".compact";
constexpr const char* kBackupTempSuffix = ".bak.tmp";

fs::path WithSuffix(const fs::path& file, const std::string& suffix) {
  fs::path p = file;
  p += suffix;
  return p;
}

std::string Mine(const char* suffix) { return suffix + std::to_string(::getpid()); }

bool Failed(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
  return false;
}

}  // namespace

void RemoveStaleCompactionFiles(const fs::path& file) {
  const std::string name = file.filename().string();
  RemoveStaleTempFiles(file.parent_path(), name + kTempSuffix);
  RemoveStaleTempFiles(file.parent_path(), name + kBackupTempSuffix);
}

bool CompactDatabaseFile(const fs::path& file, std::string* reason) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return Failed(reason, "no database file");
  const fs::path temp = WithSuffix(file, Mine(kTempSuffix));
  const fs::path backup = WithSuffix(file, ".bak");
  const fs::path backupTemp = WithSuffix(file, Mine(kBackupTempSuffix));

  // One of this process's own that an earlier failure could not remove.
  if ((ec = RemovePath(temp))) return Failed(reason, "stale temporary file: " + Utf8ToGbk(ec.message()));

  // The compacted copy is made in an empty file of the old one's mode: a
  // database only its user may read stays so.
  const int fd = !PassChange(FileChange::Create)
                     ? ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              rtl::ModeOfReplaced(AT_FDCWD, file.native()) & 0777)
                     : -1;
  if (fd < 0) return Failed(reason, "cannot create " + Utf8ToGbk(temp.string()));
  ::close(fd);

  try {
    DbConnection db(file);
    DbStatement vacuum(db, "VACUUM INTO :target");
    vacuum.Bind({rtl::Variant(Utf8ToGbk(temp.string()))});
    vacuum.Step();
  } catch (const rtl::Exception& e) {
    RemovePath(temp);
    return Failed(reason, e.Message());
  }

  try {
    DbConnection check(temp);
    DbStatement quick(check, "PRAGMA quick_check");
    if (!quick.Step() || quick.Column(0).AsString() != "ok") throw EDatabaseError("compacted copy is damaged");
  } catch (const rtl::Exception& e) {
    RemovePath(temp);
    return Failed(reason, e.Message());
  }

  // The backup replaces an older one only once it is complete.
  RemovePath(backupTemp);
  if ((ec = CopyToNewFile(file, backupTemp)) || (ec = RenamePath(backupTemp, backup))) {
    std::string why = "backup failed: " + Utf8ToGbk(ec.message());
    RemovePath(backupTemp);
    RemovePath(temp);
    return Failed(reason, why);
  }

  if ((ec = RenamePath(temp, file))) {
    std::string why = "swap failed: " + Utf8ToGbk(ec.message());
    RemovePath(temp);
    return Failed(reason, why);
  }
  return true;
}

}  // namespace platform
