// Compaction: VACUUM INTO a temporary file, check it, keep a copy of the old
// file as ".bak", then rename the new file over the old one. The old file is
// never written to, so a failure at any step leaves it as it was.
#include "platform/db/database.h"

#include "platform/codec/codec.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

fs::path WithSuffix(const fs::path& file, const char* suffix) {
  fs::path p = file;
  p += suffix;
  return p;
}

bool Failed(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
  return false;
}

void RemoveQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

bool CompactDatabaseFile(const fs::path& file, std::string* reason) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return Failed(reason, "no database file");
  const fs::path temp = WithSuffix(file, ".compact");
  const fs::path backup = WithSuffix(file, ".bak");
  const fs::path backupTemp = WithSuffix(file, ".bak.tmp");

  // A temporary file left by an interrupted run is ours to remove; when it
  // cannot be removed the compaction does not start.
  if (fs::exists(fs::symlink_status(temp, ec)) && !fs::remove(temp, ec))
    return Failed(reason, "stale temporary file: " + Utf8ToGbk(ec.message()));

  try {
    DbConnection db(file);
    DbStatement vacuum(db, "VACUUM INTO :target");
    vacuum.Bind({rtl::Variant(Utf8ToGbk(temp.string()))});
    vacuum.Step();
  } catch (const rtl::Exception& e) {
    RemoveQuietly(temp);
    return Failed(reason, e.Message());
  }

  try {
    DbConnection check(temp);
    DbStatement quick(check, "PRAGMA quick_check");
    if (!quick.Step() || quick.Column(0).AsString() != "ok") throw EDatabaseError("compacted copy is damaged");
  } catch (const rtl::Exception& e) {
    RemoveQuietly(temp);
    return Failed(reason, e.Message());
  }

  // The backup replaces an older one only once it is complete.
  RemoveQuietly(backupTemp);
  if (!fs::copy_file(file, backupTemp, fs::copy_options::overwrite_existing, ec) ||
      (fs::rename(backupTemp, backup, ec), ec)) {
    std::string why = "backup failed: " + Utf8ToGbk(ec.message());
    RemoveQuietly(backupTemp);
    RemoveQuietly(temp);
    return Failed(reason, why);
  }

  fs::rename(temp, file, ec);
  if (ec) {
    std::string why = "swap failed: " + Utf8ToGbk(ec.message());
    RemoveQuietly(temp);
    return Failed(reason, why);
  }
  return true;
}

}  // namespace platform
