// The restore of a backup: the archive extracted whole into a folder, then
// the extracted data root looked at as the restore looks at it (its
// folders, the data version in the taxpayer database, the whole set checked
// against the seed's data root as the live one).

#include <filesystem>
#include <stdexcept>

#include "fuzz/fuzz.h"
#include "platform/db/database.h"
#include "platform/fs/path.h"
#include "platform/zip/archive.h"
#include "tax/core/RestoreSet.h"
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
  tax::PrepareWholeRestore(platform::FromNativePath(target),
                           platform::FromNativePath(ScratchDir() / "zip_restore" / "seed-root"));
  std::error_code ec;
  return fs::is_directory(target / "base", ec) && fs::is_directory(target / "system", ec);
}

// A data root as the backup packs it: the template's folders, a taxpayer
// listed with its database and the key.
std::vector<std::string> Seeds() {
  const fs::path root = ScratchDir() / "zip_restore" / "seed-root";
  fs::remove_all(root);
  fs::create_directories(root / "base" / "state" / "DB");
  tax::CreateDatabaseFile(root / "system" / "DB" / "Tax.db", tax::TDatabaseKind::System);
  tax::CreateDatabaseFile(root / "base" / "state" / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
  tax::CreateDatabaseFile(root / "t" / "state" / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
  platform::DbConnection(root / "system" / "DB" / "Tax.db")
      .ExecScript("insert into B_Pyr (C_Pyrsbh, C_Path) values ('1', 't')");
  tax::DataRootKey(root);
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
