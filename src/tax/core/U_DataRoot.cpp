#include "tax/core/U_DataRoot.h"

#include "platform/codec/codec.h"
#include "platform/db/database.h"
#include "platform/fs/tree.h"

#include <system_error>

namespace tax {

namespace schema {
extern const char8_t system[];
extern const char8_t system_seed[];
extern const char8_t taxpayer[];
extern const char8_t taxpayer_seed[];
}  // namespace schema

namespace fs = std::filesystem;

namespace {

std::string Text(const char8_t* s) { return reinterpret_cast<const char*>(s); }

}  // namespace

std::string SchemaScript(TDatabaseKind kind) {
  if (kind == TDatabaseKind::System) return Text(schema::system) + Text(schema::system_seed);
  return Text(schema::taxpayer) + Text(schema::taxpayer_seed);
}

void CreateDatabaseFile(const fs::path& file, TDatabaseKind kind) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  fs::path temp = file;
  temp += ".new";
  fs::remove(temp, ec);
  try {
    {
      platform::DbConnection db(temp, platform::DbConnection::Mode::Create);
      platform::DbTransaction tr(db);
      db.ExecScript(SchemaScript(kind));
      tr.Commit();
    }
    fs::rename(temp, file, ec);
    if (ec) throw rtl::Exception("无法创建数据库 " + platform::Utf8ToGbk(file.string()));
  } catch (...) {
    fs::remove(temp, ec);
    throw;
  }
}

bool EnsureDataRoot(const fs::path& templateFolder, const fs::path& dataRoot, std::string* reason) {
  const fs::path systemDb = dataRoot / "system" / "DB" / "Tax.db";
  const fs::path baseDb = dataRoot / "base" / "state" / "DB" / "Tax.db";
  std::error_code ec;
  try {
    if (!fs::exists(systemDb, ec) && !templateFolder.empty() && fs::is_directory(templateFolder, ec)) {
      platform::TreeResult copied = platform::CopyTree(templateFolder, dataRoot, false);
      if (!copied) throw rtl::Exception("无法复制数据模板: " + copied.reason + platform::Utf8ToGbk(copied.error.message()));
    }
    fs::create_directories(dataRoot, ec);
    if (!fs::exists(systemDb, ec)) CreateDatabaseFile(systemDb, TDatabaseKind::System);
    if (!fs::exists(baseDb, ec)) CreateDatabaseFile(baseDb, TDatabaseKind::Taxpayer);
    return true;
  } catch (const rtl::Exception& e) {
    if (reason) *reason = e.Message();
    return false;
  }
}

}  // namespace tax
