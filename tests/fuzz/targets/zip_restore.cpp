// The restore of a backup: the archive extracted whole into a folder, then
// the extracted data root looked at as the restore looks at it (its
// folders, the data version in the taxpayer database).

#include <filesystem>
#include <stdexcept>

#include "fuzz/fuzz.h"
#include "platform/fs/path.h"
#include "platform/zip/archive.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DataRoot.h"
#include "tax/ui/U_SysForm.h"

namespace fs = std::filesystem;

namespace {

using namespace levyra_fuzz;

bool Run(std::string_view input) {
  const fs::path archive = WriteScratch("zip_restore/backup.zip", input);
  const fs::path box = ScratchDir() / "zip_restore" / "box";
  const fs::path target = box / "restored";
  fs::remove_all(box);
  fs::create_directories(box);
  // nothing but the restored folder may appear, change or go, beside it or above it
  const TOutsideWatch watch(target, ScratchDir() / "zip_restore", input);
  const bool unzipped = platform::UnzipTo(archive, target);
  watch.Check();
  if (!unzipped) return false;
  tax::DataVersionOf(platform::FromNativePath(target / "base" / "state"));
  std::error_code ec;
  return fs::is_directory(target / "base", ec) && fs::is_directory(target / "system", ec);
}

// A data root as the backup packs it: the template's folders and a
// taxpayer database with its version.
std::vector<std::string> Seeds() {
  const fs::path root = ScratchDir() / "zip_restore" / "seed-root";
  fs::create_directories(root / "base" / "state" / "DB");
  tax::CreateDatabaseFile(root / "system" / "DB" / "Tax.db", tax::TDatabaseKind::System);
  tax::CreateDatabaseFile(root / "base" / "state" / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
  WriteScratch("zip_restore/seed-root/base/state/CONFIG/XML_CONTROL/ReportDataImport.ini", "[a]\r\nb=c\r\n");
  const fs::path archive = ScratchDir() / "zip_restore" / "seed.zip";
  platform::ZipFolder(archive, root);
  return {ReadBytes(archive)};
}

TRegister reg({.Name = "zip_restore",
               .Entry = Run,
               .Seeds = {"tests/data/tax/declare/excel/libreoffice.xlsx"},
               .MakeSeeds = Seeds,
               .Words = {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06", "../", "/", "base/", "system/", "\\", "..\\"},
               .MaxSize = 256 * 1024});

}  // namespace
