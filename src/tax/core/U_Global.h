#pragma once
// The application's one process-wide object: where everything lies (program
// folder, data root, the current taxpayer's work folder), the two database
// connections, the log, and the lists, pool and engine task that the
// system start-up fills. Every unit reaches it through G_Global.
//
// Data root layout (stored paths, "\" separators, folders end in "\"):
//   system\DB\Tax.db            users, taxpayers, the version record
//   base\state\                 template copied for every new taxpayer
//   <taxpayer>\local|state|ckts\   work folders; N_LASTVER chooses one
//     DB\Tax.db                 the taxpayer database
//     CONFIG\XML_CONTROL\       DeclareOption.ini, ReportDataImport.ini ...
//     CONFIG\XML_REPORT\, CONFIG\XML_INTERFACE\   declaration templates
//     Task.ZUBO\_Resource\      the engine task and its resource folder
//
// Several companions belong to units that stand on this one (taxpayer list,
// report settings, tax categories, pool, mappings, network options) or above
// it (the engine facade). The object holds them by forward-declared type and
// creates them through the makers installed in GlobalParts(); a maker left
// empty leaves its companion null. Each companion carries its own destroyer,
// so holding and freeing it needs no complete type here.

#include "folium/base/strfunc.h"
#include "folium/base/wintypes.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DBLog.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace folium {
class TFoliumTask;
struct TFoliumInfo;
}

namespace rtl {
class TStrings;
}

namespace vennex {
class TVennexLib;
}

namespace tax {

class TPyrManager;
class TRS_NSBBList;
class TRS_QYXXList;
class TRS_HGDetailList;
class TNetOption;
class TXmlTaxIDMapList;
class TSZReportMapList;
class TRelations;
class TSzxxList;
class TPoolManager;
class TUser;
class TReportIdLists;
class TReportInfo;
class INetCall;
class TF_ProInfo;
class T_Global;

// An owned companion whose class may be incomplete where it is held. A
// companion that fails while it is freed (the engine task closing its
// tables) does not stop the others from being freed.
template <class T>
struct TPartDeleter {
  void (*destroy)(T*) = nullptr;
  void operator()(T* object) const noexcept {
    try {
      if (destroy) destroy(object);
    } catch (...) {
    }
  }
};
template <class T>
using TPart = std::unique_ptr<T, TPartDeleter<T>>;

// Wraps an object where its class is complete (in the maker).
template <class T>
TPart<T> MakePart(std::unique_ptr<T> object) {
  return TPart<T>(object.release(), TPartDeleter<T>{[](T* p) { delete p; }});
}

// The makers of the companions, called by T_Global's constructor in the
// order listed (NetOption and NetCall on first use). The global references
// of the companions made before are already set when a maker runs.
struct TGlobalParts {
  std::function<TPart<TPyrManager>(T_Global&)> PyrManager;
  std::function<TPart<TRS_QYXXList>(T_Global&)> QyxxSettings;
  std::function<TPart<TRS_NSBBList>(T_Global&)> NsbbSettings;
  std::function<TPart<TRS_HGDetailList>(T_Global&)> HGDetailSettings;
  std::function<TPart<TSzxxList>(T_Global&)> SzxxList;
  std::function<TPart<TPoolManager>(T_Global&)> PoolManager;
  std::function<TPart<folium::TFoliumTask>(T_Global&)> ReportTask;
  std::function<TPart<TRelations>(T_Global&)> Relations;
  std::function<TPart<TXmlTaxIDMapList>(T_Global&)> XmlTaxIDMaps;
  std::function<TPart<TSZReportMapList>(T_Global&)> SZReportMaps;
  // Fills the report-id lists; may clear FShowBulletin.
  std::function<TPart<TReportIdLists>(T_Global&)> ReportIdLists;
  // Loads the options from B_NETOPTION and the program's "TaxUpdate.ini".
  std::function<TPart<TNetOption>(T_Global&)> NetOption;
  std::function<std::unique_ptr<INetCall>(T_Global&)> NetCall;
  // The logged-in user's name.
  std::function<std::string(const TUser&)> UserName;
  // Writes the update settings of the network options into the ini file
  // the update library reads; false when there are none to write.
  std::function<bool(T_Global&, const std::string& iniPath)> SaveUpdateSettings;
  // The update server's name in the network options.
  std::function<std::string(T_Global&)> UpdateServer;
};
TGlobalParts& GlobalParts();

class T_Global {
 public:
  T_Global();  // nothing is read from disk
  ~T_Global();
  T_Global(const T_Global&) = delete;
  T_Global& operator=(const T_Global&) = delete;

  // --- values read from the databases and set by the start-up -------------
  std::string FServerMonth;  // "yyyymm" from the server; empty: today
  bool FTaxpayerReady = false;
  std::string FDataPath;     // current work folder, ends in "\"
  std::string FTaxpayerDir;  // the taxpayer's folder name under the data root
  uint8_t FLastVer = 0;      // B_VERSIONINFO.N_LASTVER
  uint8_t FVersionKind = 0;  // B_VERSIONINFO.N_VERSION
  std::string FVersion;      // B_INFO.C_Version
  std::string FPatchNo;      // B_INFO.C_PatchNo
  bool FUseGroup = false;
  bool FFormatOnly = false;
  bool FUseCA = false;
  std::string FTaxpayerId;
  bool FQhNetDeclare = false;
  bool FFirstUse = false;
  bool FShowBulletin = true;
  // The logged-in user. The one the start-up makes is held by the object
  // until the program takes it into G_CurUser (TakeUser); a rebuild puts
  // G_CurUser back here.
  TUser* FUser = nullptr;
  bool FFormat = false;    // B_INFO.L_FORMAT

  // --- start-up ----------------------------------------------------------------
  // Fills the object once: system database, version record, taxpayer list,
  // login (or, while reloading, the taxpayer marked in use), the taxpayer's
  // database compacted, B_INFO, the engine task, the ini files, report
  // settings, tax categories and mappings, the pool, the combination rules
  // and the Vennex library last. A failure shows "系统初始化时出错：" with
  // its reason and answers false, keeping what was loaded; a cancelled login
  // answers false without a message.
  bool Initialize();
  // The login hook (by default the login dialog); true with FTaxpayerDir set.
  bool Login();
  // The taxpayer id from the enabled registration form, when there is one;
  // then FTaxpayerReady.
  void RefreshTaxpayerId();
  // A taxpayer made at login has a registration form that names nobody:
  // its taxpayer-id cell takes the id the taxpayer was made with.
  void SeedRegistrationForm();
  // Definitions, the data upgrade when one is due, then the data; raises the
  // facade's error text of "加载任务".
  void OpenTask();
  bool LoadReportSettings();
  // Loads the Vennex library from the start-up's folder; raises its texts.
  bool LoadVennexLibrary();

  // --- taxpayer and work folder ---------------------------------------------
  // data root + taxpayer folder + work folder. A taxpayer folder that is not
  // one plain folder name raises: the work folder never leaves the root.
  void BuildDataPath();
  // N_LASTVER 1 "local\", 4 "ckts\", anything else "state\".
  std::string GetVersionFolder() const;
  static std::string VersionFolderOf(int32_t lastVer);
  void SetTaxpayerId(std::string_view id) { FTaxpayerId = id; }
  // Keeps the user for the rebuild, stores the code in B_VERSIONINFO and
  // posts WM_RELOAD_GLOBAL to the main window.
  void SwitchVersionFolder(uint8_t code);
  void SaveLastVer();
  void CloseMainForm();

  // --- databases and folders ------------------------------------------------
  // Any error leaves FLastVer and FVersionKind as they were.
  void LoadVersionInfo();
  // An empty B_INFO leaves the fields as they are; errors raise.
  void LoadSystemInfo();
  std::string GetTaskFile() const;
  std::string GetResourceDir() const;
  bool IsDeclareServerZC() const;
  // "ReportDataImport.ini": each section's lines joined with CR LF under the
  // section name. A missing file leaves the map empty.
  void LoadImportMap();
  // Closes both connections. The objects stay, so the log and other holders
  // of G_DBBase see a closed connection rather than a freed one.
  void FreeDatabases();
  // C_PATCHNO of the template's taxpayer database; empty when the template or
  // the system folder is missing, or on any error.
  static std::string GetBasePatchNo(const std::string& dataRoot);

  // --- paths and settings ---------------------------------------------------
  // The running program's folder and the per-user data root, stored form
  // with a trailing "\". The data root raises "无法通过注册表定位到当前用户目录！"
  // when it cannot be found.
  static std::string GetProgramDir();
  static std::string GetDataRoot();
  // Where the program writes what the system kept in its program folder
  // (temporary folders, backups, declaration files, settings it writes):
  // the data root's "program\", so that the program folder is only read.
  static std::string GetProgramDataDir();
  std::string GetLocationName() const;  // "System" until one is set
  void SetLocationName(std::string_view name);
  // Made on first use; null when no maker is installed.
  TNetOption* GetNetOption();
  std::string GetValue(std::string_view name) const;
  void SetValue(std::string_view name, std::string_view value);
  // Writes "LOXMIR_UPDATE.ini" in the program data folder; its full path.
  std::string WriteUpdateIni() const;
  std::string WriteUpdateIniIn(const std::string& folder) const;
  // The "debug" switch on the command line, for the administrator only.
  static bool IsDebugMode();
  std::string GetUserName() const;

  // --- wait window ----------------------------------------------------------
  // Shows the wait window, making it when there is none (a second call keeps
  // the first message), and processes pending events. The window serves as
  // owner of boxes shown meanwhile.
  QWidget* ShowWait(std::string_view message);
  void HideWait();
  TF_ProInfo* WaitForm() const;

  void WriteLog(int kind, std::string_view text);
  // The first value of a cell of the report's instance (group 1, index 1) in
  // the period: empty means "200001--", "--" is added where missing. Empty
  // when there is none or on error.
  std::string GetReportCell(std::string_view period, std::string_view reportId, std::string_view cell) const;

  // All values of one cell of a report instance (one per row of a planar
  // report). The engine task answers unless another reader is set; without
  // either it raises.
  using TCellReader = std::function<std::vector<std::string>(const folium::TFoliumInfo& key, const std::string& cell)>;
  void SetCellReader(TCellReader reader) { FCellReader = std::move(reader); }
  std::vector<std::string> ReadCellValues(const folium::TFoliumInfo& key, const std::string& cell) const;

  // --- registration form ("SWDJB" in period "200001--") --------------------
  // A period given to these is not used: the form has one period. Each rule
  // gives its failure value on any error.
  std::vector<std::string> GetRegCellValues(std::string_view cell) const;  // raises
  std::string GetRegCell(std::string_view period, std::string_view cell) const;
  std::string GetRegYear(std::string_view period) const;
  // The first value that is an integer; -1 when none is.
  int32_t GetRegCellInt(std::string_view cell) const;
  bool RegD13IsYes() const;
  bool RegD14NotGeneral() const;
  bool RegD14Special() const;
  bool RegD15IsYes() const;
  bool RegB15IsYes() const;
  bool HideTaxAllocationForms() const;
  bool RegIncomeTaxCheckA(std::string_view period, int32_t kind) const;
  bool RegIncomeTaxCheckB(std::string_view period, int32_t kind) const;
  // 0 fine; 253 registration type missing; 254 accounting system or
  // industry code missing; 255 the form could not be read.
  uint8_t CheckRegCodes(std::vector<std::string>& industryCodes, std::vector<std::string>& d8Values,
                        std::vector<std::string>& b13Values, std::vector<std::string>& b3Values) const;
  // "H1" of the personal registration form "GRSWDJBY" is filled.
  bool HasPersonalRegData() const;

  // --- other report cells and instances ---------------------------------------
  std::string GetOnlineCreate(std::string_view period, std::string_view reportId) const;
  bool IsOnlineCreated(std::string_view period, std::string_view reportId) const;
  bool ClearRegData(std::string_view reportId) const;
  // The engine data of every report linked to the instance's, then its own.
  void ClearReportAndLinked(const TReportInfo& report) const;
  // Code/name and code/value pairs of the opening-data report "QCJCSJCPY".
  void LoadQcjcsjCpyValues(std::string_view period, bool firstBlock, rtl::TStrings& values,
                           rtl::TStrings& names) const;
  // The invoice-detail reports stay read-only outside the debug mode.
  static bool IsLockedInvoiceReport(std::string_view reportId);
  static bool IsLockedInvoiceReportIn(std::string_view reportId, bool debugMode);

  // --- tax-item options (B_SZXM_DATA) -------------------------------------------
  bool HasVatPayerKind() const;
  bool IsGeneralVatPayer() const;
  bool IsSmallScaleVatPayer() const;
  bool SaveItem36Option(std::string_view answer);
  bool SaveItem35Option(std::string_view number);
  // Replaces the file by the text and a line break; raises when it cannot.
  static void WriteTextFile(const std::string& file, std::string_view text);

  // --- enabled declaration reports ------------------------------------------------
  int32_t IsVatReformUser() const;
  bool AnyOldVatEnabled() const;
  bool AnyCultureFeeEnabled() const;
  bool AnyTaxAllocationEnabled() const;
  bool AnyXqycFinanceEnabled() const;
  bool AnyIndustryFinanceEnabled() const;
  // Switches off, in memory, the VAT reports that conflict with the
  // enabled VAT set.
  void DisableConflictingVat();

  // --- companions -------------------------------------------------------------
  T_DBLog& Log() { return *FLog; }
  TDBBase& SysDB() { return *FSysDB; }
  TDBBase& DB() { return *FDB; }
  TPyrManager* PyrManager() const { return FPyrManager.get(); }
  TRS_NSBBList* NsbbSettings() const { return FNsbbSettings.get(); }
  TRS_QYXXList* QyxxSettings() const { return FQyxxSettings.get(); }
  TRS_HGDetailList* HGDetailSettings() const { return FHGDetailSettings.get(); }
  TSzxxList* SzxxList() const { return FSzxxList.get(); }
  TPoolManager* PoolManager() const { return FPoolManager.get(); }
  folium::TFoliumTask* ReportTask() const { return FReportTask.get(); }
  TRelations* Relations() const { return FRelations.get(); }
  TXmlTaxIDMapList* XmlTaxIDMaps() const { return FXmlTaxIDMaps.get(); }
  TSZReportMapList* SZReportMaps() const { return FSZReportMaps.get(); }
  TReportIdLists* ReportIdLists() const { return FReportIdLists.get(); }
  folium::TStringMap& ImportMap() { return FImportMap; }
  // Made on first use; BeforeUse runs on every fetch. Null without a maker.
  INetCall* NetCall();
  vennex::TVennexLib* VennexLib() const { return FVennexLib.get(); }
  void SetVennexLib(std::unique_ptr<vennex::TVennexLib> lib);
  // Hands the user made by the start-up to the caller; null when the object
  // holds none.
  std::unique_ptr<TUser> TakeUser();

 private:
  void ShowStartupError(const std::string& reason);
  void MakeCompanions();
  // Clears the global references that name this object's companions.
  void ForgetCompanions() noexcept;

  std::unique_ptr<TDBBase> FSysDB;
  std::unique_ptr<TDBBase> FDB;
  std::unique_ptr<T_DBLog> FLog;
  TPart<TPyrManager> FPyrManager;
  folium::TStringMap FValues;
  TPart<TRS_QYXXList> FQyxxSettings;
  TPart<TRS_NSBBList> FNsbbSettings;
  TPart<TRS_HGDetailList> FHGDetailSettings;
  TPart<TSzxxList> FSzxxList;
  TPart<TPoolManager> FPoolManager;
  TPart<folium::TFoliumTask> FReportTask;
  TPart<TRelations> FRelations;
  TPart<TXmlTaxIDMapList> FXmlTaxIDMaps;
  TPart<TSZReportMapList> FSZReportMaps;
  folium::TStringMap FImportMap;
  TPart<TReportIdLists> FReportIdLists;
  TPart<TNetOption> FNetOption;
  std::unique_ptr<INetCall> FNetCall;
  std::unique_ptr<vennex::TVennexLib> FVennexLib;
  std::unique_ptr<TUser> FOwnUser;
  QPointer<TF_ProInfo> FWaitForm;
  std::string FLocationName;
  TCellReader FCellReader;
};

// CheckRegCodes with its warning; true only when the codes are complete.
bool CheckRegistrationCodes(std::vector<std::string>& industryCodes, std::vector<std::string>& d8Values,
                            std::vector<std::string>& b13Values, std::vector<std::string>& b3Values);
// The warning text for a CheckRegCodes result; empty for results without one.
std::string RegCodesWarning(uint8_t result);

// The first argument (after the program) equal to "debug" without regard to
// case; later arguments are not looked at.
bool IsDebugArgs(const std::vector<std::string>& args);
// IsDebugArgs, and the user is the administrator.
bool IsDebugFor(const std::vector<std::string>& args, const TUser* user);

// One folder name: no separators, no drive, not "." or "..".
bool IsPlainFolderName(std::string_view name);

// db.Open on data root + sub-folder.
bool OpenDatabaseAt(TDBBase& db, std::string_view subFolder, bool compact);

void WriteDBLog(int kind, std::string_view text);
// G_Global's network-call object (see T_Global::NetCall).
INetCall* GetNetCall();
// The whole file as bytes; raises when it cannot be read.
std::string ReadWholeFile(std::string_view path);
// The text after the last start marker up to the next end marker; empty when
// either is missing.
std::string ExtractLastBetween(std::string_view startMarker, std::string_view endMarker, std::string_view text);

// The global object and its companions' references, null while there is
// none. CreateGlobal replaces the object (the old one is freed first).
extern T_Global* G_Global;
extern TDBBase* G_SysDBBase;
extern TDBBase* G_DBBase;
extern TSzxxList* G_SzxxList;
extern TPoolManager* G_PoolManager;
extern folium::TFoliumTask* G_ReportTask;
// Kept by the main window across rebuilds; it frees it when it closes.
extern TUser* G_CurUser;
// Set while the main window rebuilds the global object (cleared after).
extern bool G_Reloading;
// The main window's handle, 0 while there is none.
extern folium::HWND G_MainForm;

T_Global& CreateGlobal();
void FreeGlobal();

// A task folder opened as the start opens the taxpayer's: its definitions,
// the data upgrade when one is due, then its data. False when it does not
// open.
bool OpenTaskAsTheStart(folium::TFoliumTask& task, const std::string& file, bool silent);

// What the start-up does outside the object; the program leaves the
// defaults, tests replace them.
struct TStartupHooks {
  // The login dialog in login mode: true with the chosen taxpayer's folder
  // name. Default: TF_Login shown modally.
  std::function<bool(T_Global&, std::string& taxpayerDir)> Login;
  // Shows the start-up's failure. Default: the error box.
  std::function<void(const std::string& text)> ShowError;
  // The folder of the Vennex library (GBK); empty: the program folder.
  std::string VennexDir;
};
TStartupHooks& StartupHooks();

// Installs what the program needs before its first global object: the
// engine's script managers and balance-data factory, the code dictionary's
// server source, the makers of this layer's companions and the engine task;
// then `installUpperParts`, where the program installs the makers of the
// layers above (network options, network calls).
void InstallApplicationParts(const std::function<void()>& installUpperParts = {});

// The first start: a new global object started up; on success the
// logged-in user goes to G_CurUser. False: the program ends.
bool StartGlobal();
// The rebuild after a work-folder switch or a restore (message 1124), and
// after a taxpayer switch: sets G_Reloading, frees the object (when there is
// one), makes and starts a new one on the taxpayer marked in use and gives
// it G_CurUser. Failures are shown by the start-up; the new object stays,
// partly loaded.
bool RebuildGlobal();
// The taxpayer switch: the login hook while reloading (the password is not
// checked); cancelled, the old object stays. Otherwise the rebuild, and the
// chosen taxpayer's id when no registration form gave one.
bool SwitchTaxpayer();
// Frees G_CurUser (the main window, when it closes).
void FreeCurUser();
// G_CurUser := the object's user; a user the object made passes to the
// program, so it outlives the object.
void KeepCurUser(T_Global& global);
// The main window's part of messages 1124 (RebuildGlobal; the message's
// result 1 when the new object started) and 1029 (the status text "登录人："
// and the user's name, given to showUser). True when the message was one
// of these.
bool HandleGlobalMessage(folium::TMessage& msg, const std::function<void(const std::string&)>& showUser);

}  // namespace tax
