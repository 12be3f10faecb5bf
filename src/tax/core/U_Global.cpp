/*
 * Keeps the program-wide state in one T_Global object: the system and taxpayer databases, the
 * database log, and companion objects built by makers registered in GlobalParts. CreateGlobal
 * makes the single instance that GlobalOwner holds and points G_Global at it; FreeGlobal clears
 * G_Global before destroying it. The constructor makes companions in dependency order and
 * publishes some of them in the G_ pointers, which the destructor and ForgetCompanions clear only
 * while they still point at this instance. Paths are derived from the data root, the taxpayer
 * folder and the version folder chosen by FLastVer, which LoadVersionInfo reads and SaveLastVer
 * writes back. Free helpers reach the instance through G_Global and do nothing useful while it is
 * null.
 */
#include "tax/core/U_Global.h"

#include "folium/base/filefunc.h"
#include "folium/base/winmsg.h"
#include "folium/facade/uReportComponents.h"
#include "platform/codec/codec.h"
#include "platform/codec/qtext.h"
#include "platform/fs/changes.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "rtl/AnsiText.h"
#include "rtl/IniFiles.h"
#include "tax/core/F_Wait.h"
#include "tax/core/U_NetCallIntf.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_ReportIdLists.h"
#include "tax/core/U_User.h"
#include "vennex/VennexLoader.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include <filesystem>
#include <system_error>
#include <utility>

namespace tax {

// Points at the instance GlobalOwner holds; CreateGlobal sets it and FreeGlobal clears it before
// that instance is destroyed.
T_Global* G_Global = nullptr;
// Set to FSysDB by MakeCompanions and cleared by ForgetCompanions; G_DBBase, G_SzxxList,
// G_PoolManager and G_ReportTask follow the same rule for their own objects.
TDBBase* G_SysDBBase = nullptr;
TDBBase* G_DBBase = nullptr;
TSzxxList* G_SzxxList = nullptr;
TPoolManager* G_PoolManager = nullptr;
folium::TFoliumTask* G_ReportTask = nullptr;
TUser* G_CurUser = nullptr;
bool G_Reloading = false;
folium::HWND G_MainForm = 0;

namespace fs = std::filesystem;

namespace {

// Adds a trailing backslash only when there is none, so an empty path becomes a lone backslash.
std::string WithBackslash(std::string path) {
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}


// Clears a global only while it still points at this object, so tearing down one instance never
// nulls a pointer that another instance set.
template <class T>
void Forget(T*& reference, const T* object) {
  if (reference == object) reference = nullptr;
}

// When no maker is registered the part stays empty, so callers must allow for a null companion.
template <class T, class Maker>
TPart<T> Make(const Maker& maker, T_Global& global) {
  return maker ? maker(global) : TPart<T>();
}

}  // namespace

// Accepts exactly one folder name: empty, "." and ".." are rejected, as is any name holding a
// backslash, slash or colon, so "a\\b" or "C:x" fail.
bool IsPlainFolderName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string_view::npos;
}

// A function-local static built on its first call; makers can be put into it before any T_Global
// exists.
TGlobalParts& GlobalParts() {
  static TGlobalParts parts;
  return parts;
}

// FLog writes to FDB and asks this object for the user name at each write, so entries carry
// whoever is the user at that moment.
T_Global::T_Global()
    : FSysDB(std::make_unique<TDBBase>()),
      FDB(std::make_unique<TDBBase>()),
      FLog(std::make_unique<T_DBLog>(*FDB, [this] { return GetUserName(); })) {
  // The destructor does not run for a half-built object, so globals already pointed at it are
  // cleared here before the exception is rethrown.
  try {
    MakeCompanions();
  } catch (...) {
    ForgetCompanions();
    throw;
  }
}

void T_Global::MakeCompanions() {
  // in the order the later ones may rely on
  const TGlobalParts& parts = GlobalParts();
  // G_SysDBBase is published before the pyr manager's maker runs, and G_DBBase before the
  // settings' makers, so each of them can already reach its database through the global.
  G_SysDBBase = FSysDB.get();
  FPyrManager = Make<TPyrManager>(parts.PyrManager, *this);
  G_DBBase = FDB.get();
  FQyxxSettings = Make<TRS_QYXXList>(parts.QyxxSettings, *this);
  FNsbbSettings = Make<TRS_NSBBList>(parts.NsbbSettings, *this);
  FHGDetailSettings = Make<TRS_HGDetailList>(parts.HGDetailSettings, *this);
  FSzxxList = Make<TSzxxList>(parts.SzxxList, *this);
  G_SzxxList = FSzxxList.get();
  FPoolManager = Make<TPoolManager>(parts.PoolManager, *this);
  G_PoolManager = FPoolManager.get();
  FReportTask = Make<folium::TFoliumTask>(parts.ReportTask, *this);
  G_ReportTask = FReportTask.get();
  FRelations = Make<TRelations>(parts.Relations, *this);
  FXmlTaxIDMaps = Make<TXmlTaxIDMapList>(parts.XmlTaxIDMaps, *this);
  FSZReportMaps = Make<TSZReportMapList>(parts.SZReportMaps, *this);
  FShowBulletin = true;
  // Unlike the other parts, report id lists fall back to a default TReportIdLists when no maker is
  // registered.
  FReportIdLists = parts.ReportIdLists ? parts.ReportIdLists(*this) : MakePart(std::make_unique<TReportIdLists>());
}

// Must not throw, since it runs inside the constructor's catch and during destruction; it touches
// only the five published pointers.
void T_Global::ForgetCompanions() noexcept {
  Forget(G_SysDBBase, FSysDB.get());
  Forget(G_DBBase, FDB.get());
  Forget(G_SzxxList, FSzxxList.get());
  Forget(G_PoolManager, FPoolManager.get());
  Forget(G_ReportTask, FReportTask.get());
}

T_Global::~T_Global() {
  // Closes the wait window before any companion is freed.
  HideWait();
  // Holders before what they hold (the pool's instances refer to the
  // settings and the task, the settings to the categories); each global
  // reference is cleared as its object goes.
  Forget(G_PoolManager, FPoolManager.get());
  FPoolManager.reset();
  FRelations.reset();
  FImportMap.clear();
  FNsbbSettings.reset();
  FQyxxSettings.reset();
  FHGDetailSettings.reset();
  Forget(G_SzxxList, FSzxxList.get());
  FSzxxList.reset();
  Forget(G_ReportTask, FReportTask.get());
  FReportTask.reset();
  FNetCall.reset();
  FNetOption.reset();
  // The log is freed before FreeDatabases closes FDB, which the log writes to.
  FLog.reset();
  FValues.clear();
  FreeDatabases();
  // Clears G_SysDBBase and G_DBBase (the others were cleared above) before the database members
  // themselves are destroyed.
  ForgetCompanions();
  FPyrManager.reset();
  FVennexLib.reset();
  // FUser may point at a user that is not owned here; it is nulled only when it points at
  // FOwnUser, which is freed next.
  if (FUser == FOwnUser.get()) FUser = nullptr;
  FOwnUser.reset();
  FXmlTaxIDMaps.reset();
  FSZReportMaps.reset();
  FReportIdLists.reset();
}

// --- taxpayer and work folder -----------------------------------------------

std::string T_Global::VersionFolderOf(int32_t lastVer) {
  // Codes 1 and 4 select their own folders; every other code, including 0, uses "state\\".
  switch (lastVer) {
    case 1: return "local\\";
    case 4: return "ckts\\";
    default: return "state\\";
  }
}

std::string T_Global::GetVersionFolder() const { return VersionFolderOf(FLastVer); }

// Joins data root, taxpayer folder and version folder; for FTaxpayerDir "A001\\" with FLastVer 1
// the parts are root, "A001" and "local\\".
void T_Global::BuildDataPath() {
  std::string dir = FTaxpayerDir;
  // One trailing backslash is dropped first so "A001\\" passes IsPlainFolderName, while "a\\b"
  // still fails and throws.
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  if (!IsPlainFolderName(dir)) throw rtl::Exception("纳税人目录无效：" + FTaxpayerDir);
  FDataPath = JoinPaths({GetDataRoot(), dir, GetVersionFolder()});
}

void T_Global::SaveLastVer() {
  // The update has no condition, so every row of B_VERSIONINFO gets the code, which
  // LoadVersionInfo reads back from the first row.
  FSysDB->ExecParams("update B_VERSIONINFO set N_LASTVER = :lastver", {rtl::Variant(int32_t{FLastVer})});
}

// FDataPath is not rebuilt here; the reload message is posted rather than sent, so the main form
// rebuilds the global only after this call returns.
void T_Global::SwitchVersionFolder(uint8_t code) {
  KeepCurUser(*this);
  FLastVer = code;
  SaveLastVer();
  folium::PostMessage(G_MainForm, folium::WM_RELOAD_GLOBAL, 0, 0);
}

void T_Global::CloseMainForm() { folium::SendMessage(G_MainForm, folium::WM_CLOSE_MAIN, 0, 0); }

// --- databases and folders ----------------------------------------------------

void T_Global::LoadVersionInfo() {
  // Any failure, a missing table included, leaves FLastVer and FVersionKind at their prior values.
  try {
    auto q = FSysDB->NewQuery();
    q->Open("select * from B_VERSIONINFO");
    if (q->IsEmpty()) return;
    const int32_t lastVer = q->FieldByName("N_LASTVER").AsInteger();
    const int32_t kind = q->FieldByName("N_VERSION").AsInteger();
    // Narrowed to uint8_t, so a stored 260 becomes 4.
    FLastVer = static_cast<uint8_t>(lastVer);
    FVersionKind = static_cast<uint8_t>(kind);
  } catch (const std::exception&) {
    // no version record: the work folder stays "state\"
  }
}

// Reads the first B_INFO row of the taxpayer database; unlike LoadVersionInfo, query errors reach
// the caller, and an empty table leaves every flag as it was.
void T_Global::LoadSystemInfo() {
  auto q = FDB->NewQuery();
  q->Open("select * from B_INFO");
  if (q->IsEmpty()) return;
  FUseGroup = q->FieldByName("L_UseGroup").AsBoolean();
  FFormat = q->FieldByName("L_FORMAT").AsBoolean();
  FFormatOnly = q->FieldByName("L_FormatOnly").AsBoolean();
  FUseCA = q->FieldByName("L_USECA").AsBoolean();
  FQhNetDeclare = q->FieldByName("L_QHNETDECLARE").AsBoolean();
  FFirstUse = q->FieldByName("L_FIRSTUSE").AsBoolean();
  FVersion = q->FieldByName("C_Version").AsString();
  FPatchNo = q->FieldByName("C_PatchNo").AsString();
}

std::string T_Global::GetTaskFile() const { return JoinPath(FDataPath, "Task.ZUBO"); }

std::string T_Global::GetResourceDir() const { return JoinPaths({FDataPath, "Task.ZUBO", "_Resource"}); }

bool T_Global::IsDeclareServerZC() const {
  if (FDataPath.empty()) return false;  // no work folder yet
  // The default false is returned when the key is absent.
  const rtl::TMemIniFile ini(IniFileName(JoinPath(FDataPath, "CONFIG\\XML_CONTROL\\DeclareOption.ini")));
  return ini.ReadBool("Declare", "IsDeclareServerZC", false);
}

// One map entry per section, whose value is the section's lines joined with CRLF: lines "A=1" and
// "B=2" give "A=1\r\nB=2".
void T_Global::LoadImportMap() {
  // Cleared first, so a missing work folder or file leaves an empty map rather than the previous
  // one.
  FImportMap.clear();
  if (FDataPath.empty()) return;
  const std::string file = JoinPath(FDataPath, "CONFIG\\XML_CONTROL\\ReportDataImport.ini");
  if (!fs::is_regular_file(platform::ResolveStoredPath(file))) return;
  const rtl::TMemIniFile ini(IniFileName(file));
  rtl::TStringList sections, lines;
  ini.ReadSections(sections);
  for (int32_t i = 0; i < sections.Count(); ++i) {
    lines.Clear();
    ini.ReadSectionValues(sections[i], lines);
    std::string text;
    for (int32_t j = 0; j < lines.Count(); ++j) {
      if (j > 0) text += folium::CRLF;
      text += lines[j];
    }
    FImportMap.setValue(sections[i], text);
  }
}

void T_Global::FreeDatabases() {
  // Both objects stay alive after closing, so they can be opened again.
  FDB->Close();
  FSysDB->Close();
}

std::string T_Global::GetBasePatchNo(const std::string& dataRoot) {
  const std::string baseState = JoinPaths({dataRoot, "base\\", "state\\"});
  const std::string system = JoinPath(dataRoot, "system\\");
  if (!folium::DirExists(baseState) || !folium::DirExists(system)) return {};
  try {
    // A local database object, so the global databases are not touched.
    TDBBase db;
    if (!db.Open(baseState, false)) return {};
    auto q = db.NewQuery();
    q->Open("select C_PATCHNO from B_INFO");
    return q->IsEmpty() ? std::string() : q->Fields(0).AsString();
  } catch (const std::exception&) {
    return {};
  }
}

// --- paths and settings -------------------------------------------------------

std::string T_Global::GetProgramDir() { return WithBackslash(platform::FromNativePath(platform::ProgramFolder())); }

// Throws when the platform gives no root or it cannot be made absolute; otherwise the result is
// normalized and ends with a backslash.
std::string T_Global::GetDataRoot() {
  std::error_code ec;
  const fs::path root = platform::DataRoot();
  const fs::path absolute = root.empty() ? root : fs::absolute(root, ec);
  if (absolute.empty() || ec) throw rtl::Exception("无法通过注册表定位到当前用户目录！");
  return WithBackslash(platform::FromNativePath(absolute.lexically_normal()));
}

std::string T_Global::GetProgramDataDir() {
  const std::string dir = GetDataRoot() + platform::kProgramDataName + "\\";
  // made here, so that no writer finds it missing
  platform::CreateFolders(platform::ResolveStoredPath(dir));
  return dir;
}

// Falls back to "System" while no name is set; SetLocationName ignores empty names, so the
// fallback cannot come back once a name is set.
std::string T_Global::GetLocationName() const { return FLocationName.empty() ? "System" : FLocationName; }

void T_Global::SetLocationName(std::string_view name) {
  if (!name.empty()) FLocationName = name;
}

TNetOption* T_Global::GetNetOption() {
  // Made on first use; while no maker is registered it stays null and is tried again on the next
  // call.
  if (!FNetOption) FNetOption = Make<TNetOption>(GlobalParts().NetOption, *this);
  return FNetOption.get();
}

INetCall* T_Global::NetCall() {
  if (!FNetCall && GlobalParts().NetCall) FNetCall = GlobalParts().NetCall(*this);
  // BeforeUse runs on every call, not only the first, before the pointer is handed out.
  if (FNetCall) FNetCall->BeforeUse();
  return FNetCall.get();
}

std::string T_Global::GetValue(std::string_view name) const { return FValues.getValueDef(name); }

void T_Global::SetValue(std::string_view name, std::string_view value) { FValues.setValue(name, value); }

std::string T_Global::WriteUpdateIni() const { return WriteUpdateIniIn(GetProgramDataDir()); }

std::string T_Global::WriteUpdateIniIn(const std::string& folder) const {
  const std::string file = JoinPath(folder, "LOXMIR_UPDATE.ini");
  rtl::TIniFile ini(IniFileName(file));
  ini.WriteString("Configuration", "NewVersion", FVersion);
  ini.WriteString("Configuration", "OldVersion", FVersion);
  return file;
}

// args[0] is the program, so only a first argument equal to "debug", in any letter case, counts.
bool IsDebugArgs(const std::vector<std::string>& args) { return args.size() > 1 && rtl::SameText(args[1], "debug"); }

bool T_Global::IsDebugMode() {
  std::vector<std::string> args;
  // Without a Qt application object args stays empty, so the answer is false.
  if (QCoreApplication::instance())
    for (const QString& a : QCoreApplication::arguments()) args.push_back(platform::fromQ(a));
  return IsDebugFor(args, G_Global ? G_Global->FUser : nullptr);
}

bool IsDebugFor(const std::vector<std::string>& args, const TUser* user) {
  // the developer functions are for the administrator only
  return IsDebugArgs(args) && user && user->IsAdmin();
}

std::string T_Global::GetUserName() const {
  const auto& userName = GlobalParts().UserName;
  // Empty when no user is set or no UserName maker is registered.
  return FUser && userName ? userName(*FUser) : std::string();
}

void T_Global::SetVennexLib(std::unique_ptr<vennex::TVennexLib> lib) { FVennexLib = std::move(lib); }

void T_Global::WriteLog(int kind, std::string_view text) { FLog->Add(kind, text); }

std::string T_Global::GetReportCell(std::string_view period, std::string_view reportId,
                                    std::string_view cell) const {
  // An empty period becomes "200001--", and one without "--" gets it appended ("202403" gives
  // "202403--"); an exception or a cell with no values gives an empty string.
  std::string bbq = period.empty() ? std::string("200001--") : std::string(period);
  if (bbq.find("--") == std::string::npos) bbq += "--";
  try {
    folium::TFoliumInfo key;
    MakeReportKey(key, reportId, bbq, 1, 1);
    const std::vector<std::string> values = ReadCellValues(key, std::string(cell));
    return values.empty() ? std::string() : values.front();
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::string> T_Global::ReadCellValues(const folium::TFoliumInfo& key, const std::string& cell) const {
  // A cell reader, when set, replaces the report task entirely; without one and with no task this
  // throws, which GetReportCell turns into an empty string.
  if (FCellReader) return FCellReader(key, cell);
  if (!FReportTask) throw rtl::Exception("没有打开报表任务");
  folium::TFoliumCellValues values;
  FReportTask->GetCellValues(key, cell, -1, values);
  return values;
}

// --- wait window --------------------------------------------------------------

QWidget* T_Global::ShowWait(std::string_view message) {
  // Only a new window takes the message; for a window already made the message is ignored and the
  // window is just shown and raised again.
  if (!FWaitForm) {
    FWaitForm = new TF_ProInfo(QApplication::activeWindow());
    FWaitForm->SetMessage(message);
  }
  FWaitForm->show();
  FWaitForm->raise();
  // Handles pending events so the window paints before the caller's work blocks the event loop.
  QApplication::processEvents();
  return FWaitForm.data();
}

void T_Global::HideWait() {
  if (FWaitForm) FWaitForm->close();  // closing frees it
  // Cleared either way, so the next ShowWait makes a new window.
  FWaitForm = nullptr;
}

TF_ProInfo* T_Global::WaitForm() const { return FWaitForm.data(); }

// --- free functions -------------------------------------------------------------

bool OpenDatabaseAt(TDBBase& db, std::string_view subFolder, bool compact) {
  // The sub folder is relative to the data root, for example "system\\"; GetDataRoot throws when
  // no root can be found.
  return db.Open(JoinPath(T_Global::GetDataRoot(), std::string(subFolder)), compact);
}

void WriteDBLog(int kind, std::string_view text) {
  // Dropped silently while no global exists, before CreateGlobal or after FreeGlobal.
  if (G_Global) G_Global->WriteLog(kind, text);
}

INetCall* GetNetCall() { return G_Global ? G_Global->NetCall() : nullptr; }

std::string ReadWholeFile(std::string_view path) {
  std::error_code ec;
  // The error code keeps the check itself from throwing; a folder or a missing path gets the
  // exception that names the path.
  if (!fs::is_regular_file(platform::ResolveStoredPath(path), ec))
    throw rtl::Exception("Cannot open file \"" + std::string(path) + "\"");
  return folium::file2str(path);
}

// Text between the last start marker and the first end marker after it: "[a][b]" with "[" and "]"
// gives "b"; empty when either marker is empty or not found.
std::string ExtractLastBetween(std::string_view startMarker, std::string_view endMarker, std::string_view text) {
  if (startMarker.empty() || endMarker.empty()) return {};
  const size_t start = text.rfind(startMarker);
  if (start == std::string_view::npos) return {};
  const size_t from = start + startMarker.size();
  const size_t end = text.find(endMarker, from);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(from, end - from));
}

namespace {

std::unique_ptr<T_Global>& GlobalOwner() {
  // The single owner of the global instance; G_Global is only a raw view of it.
  static std::unique_ptr<T_Global> owner;
  return owner;
}

}  // namespace

T_Global& CreateGlobal() {
  // The earlier instance is destroyed first, so its destructor clears the G_ pointers before the
  // new constructor sets them again.
  FreeGlobal();
  GlobalOwner() = std::make_unique<T_Global>();
  G_Global = GlobalOwner().get();
  return *G_Global;
}

void FreeGlobal() {
  // Nulled before destruction, so WriteDBLog, GetNetCall and IsDebugMode see no global while the
  // destructor runs.
  G_Global = nullptr;
  GlobalOwner().reset();
}

}  // namespace tax
