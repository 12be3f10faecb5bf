#include "tax/core/RestoreSet.h"

#include "folium/facade/uReportComponents.h"
#include "platform/db/database.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "rtl/AnsiText.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_User.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace tax {

namespace fs = std::filesystem;
using platform::DbConnection;
using platform::DbStatement;

namespace {

constexpr const char* kBroken = "备份文件损坏或者存在错误,无法正常恢复";
constexpr const char* kOtherRelease = "备份文件的版本与系统版本不一致！";
constexpr const char* kKeyMismatch = "备份文件中的密钥无法解开其中保存的密码,无法正常恢复";
constexpr const char* kNoTaxpayer = "备份文件中不存在当前帐号,或者备份文件损坏,系统不允许恢复";
constexpr const char* kOtherTaxpayer =
    "备份文件的版本与系统版本不一致！或者您纳税人信息表中的纳税人识别号与当前用户不符";
constexpr const char* kWriteFailed = "恢复系统数据库失败！";

// Longer than any release's version text: what is past it is not read.
constexpr int kVersionTextLimit = 64;

enum class TFault { None, Broken, OtherRelease };

// A database's schema objects: type, name, table, whether it has SQL, and
// its SQL, each as stored.
using TSchema = std::set<std::array<std::string, 5>>;

struct TSystemRows {
  int32_t lastVer = 0;
  int32_t editions = 0;
  std::vector<std::string> taxpayerDirs;  // as listed, without a trailing "\"
};

fs::path Resolve(const std::string& stored) { return platform::ResolveStoredPath(stored); }

bool IsPlainFile(const fs::path& file) {
  std::error_code ec;
  return fs::symlink_status(file, ec).type() == fs::file_type::regular;
}

bool IsRealDir(const fs::path& folder) {
  std::error_code ec;
  return fs::symlink_status(folder, ec).type() == fs::file_type::directory;
}

std::string WithoutTrailingBackslash(std::string dir) {
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

// The bytes as stored (another text encoding than the program's reads as
// other bytes), so that nothing is taken for what it is not.
TSchema SchemaOf(DbConnection& db) {
  TSchema schema;
  DbStatement q(db,
                "select ifnull(cast(type as blob), x''), ifnull(cast(name as blob), x''), "
                "ifnull(cast(tbl_name as blob), x''), sql is null, ifnull(cast(sql as blob), x'') from sqlite_master");
  while (q.Step())
    schema.insert({q.Column(0).AsString(), q.Column(1).AsString(), q.Column(2).AsString(),
                   q.Column(3).AsString(), q.Column(4).AsString()});
  return schema;
}

// What this release makes in a database: the schema objects of a new one
// (and of a taxpayer's after the table it makes on use), the data version
// of a taxpayer database and the editions of a system one.
struct TReleaseData {
  TSchema system, taxpayer, taxpayerInUse;
  std::string dataVersion;
  int32_t editions = 0;
};

const TReleaseData& Release() {
  static const TReleaseData data = [] {
    TReleaseData d;
    DbConnection system(":memory:", DbConnection::Mode::Create);
    system.ExecScript(SchemaScript(TDatabaseKind::System));
    d.system = SchemaOf(system);
    DbStatement editions(system, "select N_VERSION from B_VERSIONINFO");
    if (editions.Step()) d.editions = editions.Column(0).AsInteger();
    DbConnection taxpayer(":memory:", DbConnection::Mode::Create);
    taxpayer.ExecScript(SchemaScript(TDatabaseKind::Taxpayer));
    d.taxpayer = SchemaOf(taxpayer);
    taxpayer.ExecScript(kFpmxDataTableSql);
    d.taxpayerInUse = SchemaOf(taxpayer);
    DbStatement version(taxpayer, "select C_Version from B_INFO");
    if (version.Step()) d.dataVersion = version.Column(0).AsString();
    return d;
  }();
  return data;
}

// A taxpayer's folder as the start takes it: one plain name, none of the
// data root's own folders.
bool IsTaxpayerFolder(const std::string& dir) {
  return IsPlainFolderName(dir) && !platform::SameNameNoCase(dir, "base") &&
         !platform::SameNameNoCase(dir, "system") && !platform::SameNameNoCase(dir, platform::kProgramDataName);
}

// Every user's password is kept in a form this program writes, so the one
// it checks at the login.
bool PasswordsAreOwn(DbConnection& db) {
  DbStatement q(db, "select typeof(C_MM), cast(C_MM as blob) from B_USER");
  while (q.Step())
    if (q.Column(0).AsString() != "text" || !IsOwnPasswordForm(q.Column(1).AsString())) return false;
  return true;
}

// The task of a work folder opens as the start opens it.
bool TaskOpens(const std::string& workFolder) {
  try {
    folium::TFoliumTask task;
    return OpenTaskAsTheStart(task, JoinPath(workFolder, "Task.ZUBO"), true);
  } catch (const std::exception&) {
    return false;
  }
}

// Whether every database below the folder (a "DB/Tax.db", letter case
// ignored as the program finds it) is a plain file that opens and passes
// the integrity check; `found` counts them.
bool DatabasesIntact(const fs::path& folder, int& found) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    if (!platform::SameNameNoCase(file.filename().string(), "Tax.db") ||
        !platform::SameNameNoCase(file.parent_path().filename().string(), "DB"))
      continue;
    ++found;
    if (!IsPlainFile(file) || !platform::DatabaseFileIntact(file)) return false;
  }
  return !ec;
}

TFault ReadSystemRows(const fs::path& file, TSystemRows& rows) {
  if (!IsPlainFile(file)) return TFault::Broken;
  try {
    DbConnection db(file);
    if (SchemaOf(db) != Release().system) return TFault::Broken;
    // the login looks the administrator up by his exact name
    DbStatement admin(db, "select count(*) from B_USER where C_DLBS = 'admin' collate binary");
    if (!admin.Step() || admin.Column(0).AsInteger() == 0 || !PasswordsAreOwn(db)) return TFault::Broken;
    DbStatement taxpayers(db, "select C_Path from B_Pyr");
    while (taxpayers.Step()) {
      const std::string dir = WithoutTrailingBackslash(taxpayers.Column(0).AsString());
      if (!IsTaxpayerFolder(dir)) return TFault::Broken;
      rows.taxpayerDirs.push_back(dir);
    }
    // a reload takes the first taxpayer when none is in use
    if (rows.taxpayerDirs.empty()) return TFault::Broken;
    DbStatement version(db, "select N_LASTVER, N_VERSION from B_VERSIONINFO");
    if (!version.Step()) return TFault::OtherRelease;
    rows.lastVer = version.Column(0).AsInteger();
    rows.editions = version.Column(1).AsInteger();
    return TFault::None;
  } catch (const std::exception&) {
    return TFault::Broken;
  }
}

// The editions of the live install: its version record, or what a new one
// is given.
int32_t LiveEditions(const std::string& liveRoot) {
  try {
    DbConnection db(Resolve(JoinPaths({liveRoot, "system\\", "DB\\Tax.db"})));
    DbStatement version(db, "select N_VERSION from B_VERSIONINFO");
    if (version.Step()) return version.Column(0).AsInteger();
  } catch (const std::exception&) {
  }
  return Release().editions;
}

// The work folder the live install reads ("state\" when it cannot tell).
std::string LiveWorkFolder(const std::string& liveRoot) {
  int32_t lastVer = 0;
  try {
    DbConnection db(Resolve(JoinPaths({liveRoot, "system\\", "DB\\Tax.db"})));
    DbStatement version(db, "select N_LASTVER from B_VERSIONINFO");
    if (version.Step()) lastVer = version.Column(0).AsInteger();
  } catch (const std::exception&) {
  }
  return T_Global::VersionFolderOf(static_cast<uint8_t>(lastVer));
}

TFault TaxpayerDatabaseFault(const fs::path& file) {
  if (!IsPlainFile(file)) return TFault::Broken;
  try {
    DbConnection db(file);
    const TSchema schema = SchemaOf(db);
    if (schema != Release().taxpayer && schema != Release().taxpayerInUse) return TFault::Broken;
    // the start reads the first row; a version text of any size is read only
    // as far as a release's could go
    DbStatement version(db, "select length(C_Version), substr(C_Version, 1, 64) from B_INFO limit 1");
    if (!version.Step() || version.Column(0).AsInteger() > kVersionTextLimit ||
        version.Column(1).AsString() != Release().dataVersion)
      return TFault::OtherRelease;
    return TFault::None;
  } catch (const std::exception&) {
    return TFault::Broken;
  }
}

// The databases of a taxpayer's (or the template's) folder: one in each
// work folder that has one.
std::vector<fs::path> DatabasesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsRealDir(it->path())) continue;
    const fs::path file = platform::ResolvePath(it->path() / "DB" / "Tax.db");
    std::error_code e;
    if (fs::exists(fs::symlink_status(file, e))) files.push_back(file);
  }
  std::sort(files.begin(), files.end());
  return files;
}

TFault WorstOf(const std::vector<fs::path>& databases) {
  TFault worst = TFault::None;
  for (const fs::path& file : databases) {
    const TFault fault = TaxpayerDatabaseFault(file);
    if (fault == TFault::Broken) return fault;
    if (fault == TFault::OtherRelease) worst = fault;
  }
  return worst;
}

// The sealed secrets a taxpayer database holds, by row.
std::vector<std::pair<int64_t, std::string>> SealedSecretsOf(DbConnection& db) {
  std::vector<std::pair<int64_t, std::string>> secrets;
  DbStatement q(db, "select rowid, C_PASSWORD from B_NETOPTION");
  while (q.Step()) {
    std::string stored = q.Column(1).AsString();
    if (IsSealedSecret(stored)) secrets.emplace_back(q.Column(0).AsInt64(), std::move(stored));
  }
  return secrets;
}

bool Unseals(const std::string& sealed, const fs::path& dataRoot) {
  try {
    UnsealSecret(sealed, dataRoot);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool KeyUnsealsAll(const std::vector<fs::path>& databases, const fs::path& setRoot) {
  try {
    for (const fs::path& file : databases) {
      DbConnection db(file);
      for (const auto& secret : SealedSecretsOf(db))
        if (!Unseals(secret.second, setRoot)) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// What the set's key sealed is sealed again under the live key, so that the
// live key, which stays, opens it. A value neither key opens stays as it
// is: the user enters it again, as after any damage.
bool ResealUnderLiveKey(const std::vector<fs::path>& databases, const fs::path& setRoot, const fs::path& liveRoot) {
  if (!IsPlainFile(setRoot / "system" / "Secret.key")) return true;
  try {
    for (const fs::path& file : databases) {
      DbConnection db(file);
      std::vector<std::pair<int64_t, std::string>> resealed;
      for (const auto& [row, sealed] : SealedSecretsOf(db)) {
        if (Unseals(sealed, liveRoot)) continue;
        std::string clear;
        try {
          clear = UnsealSecret(sealed, setRoot);
        } catch (const std::exception&) {
          continue;
        }
        resealed.emplace_back(row, SealSecret(clear, liveRoot));
      }
      if (resealed.empty()) continue;
      platform::DbTransaction tr(db);
      for (const auto& [row, sealed] : resealed) {
        DbStatement update(db, "update B_NETOPTION set C_PASSWORD = :p where rowid = :r");
        update.Bind({rtl::Variant(sealed), rtl::Variant(row)});
        update.Step();
      }
      tr.Commit();
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Every top-level entry of the set but the held folders goes.
bool LeaveOutAllBut(const fs::path& root, const std::vector<fs::path>& held) {
  std::set<fs::path> names;
  for (const fs::path& folder : held) names.insert(folder.filename());
  std::vector<fs::path> others;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (!names.count(it->path().filename())) others.push_back(it->path());
  if (ec) return false;
  for (const fs::path& entry : others)
    if (!platform::DeleteTree(entry)) return false;
  return true;
}

// The taxpayer id the start reads in the work folder: the id cell of the
// enabled registration form, from the folder's task. Empty when there is no
// such form (the start then keeps the list's id); false when the task does
// not open as the start opens it, as the start would fail on it.
bool ReadRegistrationId(const std::string& workFolder, std::string& id) {
  id.clear();
  folium::TFoliumTask task;
  const std::string file = JoinPath(workFolder, "Task.ZUBO");
  if (!OpenTaskAsTheStart(task, file, true)) return false;
  std::string form, cell;
  {
    DbConnection db(Resolve(DatabaseFileOf(workFolder)));
    DbStatement q(db, "select C_ID, C_PYRSBH from B_COMP_CFG where N_LX = 1 and L_QYSY = 1");
    if (!q.Step()) return true;
    form = q.Column(0).AsString();
    cell = q.Column(1).AsString();
  }
  if (cell.empty()) return true;
  folium::TFoliumInfo key;
  MakeReportKey(key, form, PadPeriod(kCompanyInfoPeriod), 1, 1);
  if (!task.SelectReportUser(key, true)) return false;
  folium::TFoliumCellValues values;
  const size_t colon = cell.find(':');
  if (colon == std::string::npos) {
    task.GetCellValues(key, cell, -1, values);
  } else {
    // a cell of a linked report, read as the form reads it
    std::string linked, dataCell;
    task.GetLinkedReportName(key, cell.substr(0, colon), linked);
    if (linked.empty()) return true;
    folium::TFoliumInfo linkedKey;
    MakeReportKey(linkedKey, linked, key.Bbq, key.MultiIndex, key.Group);
    const std::string name = cell.substr(colon + 1);
    if (task.GetPlanarDataCell(linkedKey, name, dataCell))
      task.GetCellValuesEx(linkedKey, dataCell, -1, false, values);
    else
      task.GetCellValues(linkedKey, name, -1, values);
  }
  if (!values.empty()) id = values.front();
  return true;
}

// The live list's id of the taxpayer's folder.
std::string LiveTaxpayerId(const std::string& liveRoot, const std::string& dir) {
  try {
    DbConnection db(Resolve(JoinPaths({liveRoot, "system\\", "DB\\Tax.db"})));
    DbStatement q(db, "select C_Pyrsbh, C_Path from B_Pyr");
    while (q.Step())
      if (platform::SameNameNoCase(WithoutTrailingBackslash(q.Column(1).AsString()), dir))
        return q.Column(0).AsString();
  } catch (const std::exception&) {
  }
  return {};
}

}  // namespace

std::string PrepareWholeRestore(const std::string& set, const std::string& liveRoot) {
  // the program finds these by their exact names, and makes them anew when
  // they are missing
  const fs::path root = Resolve(set);
  const fs::path base = root / "base", system = root / "system";
  const fs::path systemDb = system / "DB" / "Tax.db";
  if (!IsRealDir(base) || !IsPlainFile(system / "Secret.key") || !IsPlainFile(systemDb) ||
      !platform::DatabaseFileIntact(systemDb))
    return kBroken;
  try {
    DataRootKey(root);  // one of the right size
  } catch (const std::exception&) {
    return kBroken;
  }
  TSystemRows rows;
  switch (ReadSystemRows(systemDb, rows)) {
    case TFault::Broken: return kBroken;
    case TFault::OtherRelease: return kOtherRelease;
    case TFault::None: break;
  }
  bool otherRelease = rows.editions != LiveEditions(liveRoot);
  std::vector<fs::path> held{base, system};
  const std::string workFolder = T_Global::VersionFolderOf(static_cast<uint8_t>(rows.lastVer));
  for (const std::string& dir : rows.taxpayerDirs) {
    const fs::path folder = Resolve(JoinPath(set, dir));
    if (!IsRealDir(folder) || !IsPlainFile(Resolve(DatabaseFileOf(JoinPaths({set, dir, workFolder})))))
      return kBroken;
    held.push_back(folder);
  }
  std::vector<fs::path> databases;
  for (const fs::path& folder : held) {
    int found = 0;
    if (!DatabasesIntact(folder, found)) return kBroken;
    if (folder == system) continue;
    const std::vector<fs::path> own = DatabasesIn(folder);
    databases.insert(databases.end(), own.begin(), own.end());
  }
  switch (WorstOf(databases)) {
    case TFault::Broken: return kBroken;
    case TFault::OtherRelease: otherRelease = true; break;
    case TFault::None: break;
  }
  if (otherRelease) return kOtherRelease;
  if (!KeyUnsealsAll(databases, root)) return kKeyMismatch;
  if (!LeaveOutAllBut(root, held)) return kWriteFailed;
  return {};
}

std::string OpenWholeRestoreTasks(const std::string& set) {
  TSystemRows rows;
  if (ReadSystemRows(Resolve(set) / "system" / "DB" / "Tax.db", rows) != TFault::None) return kBroken;
  const std::string workFolder = T_Global::VersionFolderOf(static_cast<uint8_t>(rows.lastVer));
  for (const std::string& dir : rows.taxpayerDirs)
    if (!TaskOpens(JoinPaths({set, dir, workFolder}))) return kBroken;
  return {};
}

std::string PrepareTaxpayerRestore(const std::string& set, const std::string& liveRoot,
                                   const std::string& taxpayerDir, const std::string& taxpayerId) {
  const std::string dir = WithoutTrailingBackslash(taxpayerDir);
  if (!IsTaxpayerFolder(dir)) return kNoTaxpayer;
  const fs::path folder = Resolve(JoinPath(set, dir));
  const std::string workFolder = LiveWorkFolder(liveRoot);
  int found = 0;
  if (!IsRealDir(folder) || !IsRealDir(Resolve(set) / "base") || !IsRealDir(Resolve(set) / "system") ||
      !DatabasesIntact(folder, found) || found == 0 || !IsPlainFile(Resolve(DatabaseFileOf(JoinPaths({set, dir, workFolder})))))
    return kNoTaxpayer;
  const std::vector<fs::path> databases = DatabasesIn(folder);
  switch (WorstOf(databases)) {
    case TFault::Broken: return kNoTaxpayer;
    case TFault::OtherRelease: return kOtherTaxpayer;
    case TFault::None: break;
  }
  // the template of new taxpayers comes from the same release; it is not
  // restored, so only its version counts
  if (WorstOf(DatabasesIn(Resolve(set) / "base")) == TFault::OtherRelease) return kOtherTaxpayer;
  std::string id;
  try {
    if (!ReadRegistrationId(JoinPaths({set, dir, workFolder}), id)) return kNoTaxpayer;
  } catch (const std::exception&) {
    return kNoTaxpayer;
  }
  const std::string current = taxpayerId.empty() ? LiveTaxpayerId(liveRoot, dir) : taxpayerId;
  // an empty form takes the list's id at the start
  if (!id.empty() && !current.empty() && !rtl::SameText(id, current)) return kOtherTaxpayer;
  if (!ResealUnderLiveKey(databases, Resolve(set), Resolve(liveRoot))) return kWriteFailed;
  return {};
}

}  // namespace tax
