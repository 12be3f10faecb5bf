// The system start-up of the global object, its rebuilds and the program's
// installation of the makers it relies on.

#include "folium/base/winmsg.h"
#include "folium/facade/uReportComponents.h"
#include "folium/facade/uServerCodeMgr.h"
#include "folium/model/uDataBalance.h"
#include "folium/script/uScriptMgr.h"
#include "platform/codec/codec.h"
#include "platform/fs/folders.h"
#include "rtl/exceptions.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/ReportSettings.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_Login.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_PyrManager.h"
#include "tax/core/U_RIPool.h"
#include "tax/core/U_Relation.h"
#include "tax/core/U_SZReportMapping.h"
#include "tax/core/U_SZXX.h"
#include "tax/core/U_User.h"
#include "vennex/VennexLoader.h"

#include <QDialog>

#include <memory>
#include <utility>

namespace tax {

namespace {

// The default login hook shows the login dialog modally with this object's user and taxpayer list;
// only an accepted dialog yields a taxpayer folder name.
bool LoginDialog(T_Global& global, std::string& taxpayerDir) {
  TF_Login dialog;
  dialog.Mode = 0;
  dialog.User = global.FUser;
  dialog.Pyrs = global.PyrManager();
  if (dialog.exec() != QDialog::Accepted) return false;
  taxpayerDir = dialog.ChosenTaxpayerDir;
  return true;
}

// Owns the user the program took from a global object, so that user outlives the object; G_CurUser
// points at it until FreeCurUser releases it.
std::unique_ptr<TUser>& CurUserOwner() {
  static std::unique_ptr<TUser> owner;
  return owner;
}

}  // namespace

// A user already equal to G_CurUser is left alone. Otherwise the object's own user is taken and
// kept only when FUser points at it, so G_CurUser never names a user freed with the object.
void KeepCurUser(T_Global& global) {
  if (global.FUser && global.FUser != G_CurUser) {
    std::unique_ptr<TUser> own = global.TakeUser();
    if (own) {
      if (own.get() != global.FUser) own.reset();  // not the user in use
      else CurUserOwner() = std::move(own);
    }
  }
  // G_CurUser follows FUser in every case, including a null FUser.
  G_CurUser = global.FUser;
}

// Empty hooks by default, so Login and ShowStartupError fall back to the dialog and the error box.
TStartupHooks& StartupHooks() {
  static TStartupHooks hooks;
  return hooks;
}

// FUser still points at the handed-over user, so the new owner must keep it alive while this
// object uses FUser.
std::unique_ptr<TUser> T_Global::TakeUser() { return std::move(FOwnUser); }

// FTaxpayerDir changes only on success, so a cancelled login keeps the previous folder.
bool T_Global::Login() {
  std::string dir;
  const auto& hook = StartupHooks().Login;
  if (!(hook ? hook(*this, dir) : LoginDialog(*this, dir))) return false;
  FTaxpayerDir = dir;
  return true;
}

// With a pool and a registration form, the form's cell (row -1) replaces FTaxpayerId, even with an
// empty value; otherwise the id stays as it was.
void T_Global::RefreshTaxpayerId() {
  if (FPoolManager) {
    if (TRI_QYXX* form = FPoolManager->FindRegistrationForm()) {
      std::string id;
      form->GetCellValue(form->GetQyxxSetting()->FTaxpayerIdCell, -1, id);
      FTaxpayerId = id;
    }
  }
  // Ready needs a non-empty id and a tax-category list that reports an enabled entry.
  FTaxpayerReady = !FTaxpayerId.empty() && FSzxxList && FSzxxList->AnyEnabled();
}

void T_Global::SeedRegistrationForm() {
  TRI_QYXX* form = FPoolManager ? FPoolManager->FindRegistrationForm() : nullptr;
  const TPyrInfo* used = FPyrManager ? FPyrManager->GetUsed() : nullptr;
  // Nothing is written without a form and its settings, or without a used taxpayer that has a
  // non-empty id.
  if (!form || !form->GetQyxxSetting() || !used || used->FPyrsbh.empty()) return;
  const std::string& cell = form->GetQyxxSetting()->FTaxpayerIdCell;
  std::string id;
  form->GetCellValue(cell, -1, id);
  // saved without marking: the form is still the user's to fill in
  if (id.empty() && form->SetCellValue(cell, used->FPyrsbh, -1)) form->SaveData(false);
}

// Each step runs only when the one before it succeeded; the upgrade check is asked only once the
// definitions are open.
bool OpenTaskAsTheStart(folium::TFoliumTask& task, const std::string& file, bool silent) {
  bool done = task.OpenTask(file, folium::TFoliumTask::omDefinitions, silent);
  if (done && task.NeedUpgradeData()) done = task.UpgradeData(silent);
  return done && task.OpenTask(file, folium::TFoliumTask::omData, silent);
}

// A missing task fails like a task that does not open.
void T_Global::OpenTask() {
  folium::TFoliumTask* task = FReportTask.get();
  if (!task || !OpenTaskAsTheStart(*task, GetTaskFile(), false))
    throw rtl::Exception(ComponentErrorText("加载任务"));
}

// Always true; a list that was not made is skipped.
bool T_Global::LoadReportSettings() {
  if (FQyxxSettings) FQyxxSettings->Load();
  if (FNsbbSettings) FNsbbSettings->Load();
  if (FHGDetailSettings) FHGDetailSettings->Load();
  return true;
}

// The library gets its folder converted to GBK, and it replaces any earlier library.
bool T_Global::LoadVennexLibrary() {
  const std::filesystem::path dir =
      StartupHooks().VennexDir.empty() ? platform::ProgramFolder() : std::filesystem::path(StartupHooks().VennexDir);
  FVennexLib = std::make_unique<vennex::TVennexLib>(platform::Utf8ToGbk(dir.string()));
  return true;
}

// The order matters: the version record sets FLastVer before BuildDataPath and the database choice
// read it, and the data path must exist before the task file is found. Only rtl::Exception and
// std::exception are caught; anything else propagates.
bool T_Global::Initialize() {
  try {
    // A failure to open shows itself when the taxpayer list is read.
    OpenDatabaseAt(*FSysDB, "system\\", false);
    LoadVersionInfo();
    if (!FPyrManager) throw rtl::Exception("加载用户错误");
    FPyrManager->Load();
    FPyrManager->FProgramDir = GetProgramDir();
    FPyrManager->FDataRoot = GetDataRoot();
    if (G_Reloading && G_CurUser) {
      // the kept user serves at once: messages handled while the start-up
      // processes events see the logged-in user
      FUser = G_CurUser;
    } else {
      FOwnUser = std::make_unique<TUser>();
      FUser = FOwnUser.get();
    }

    // A reload shows no dialog: the taxpayer marked in use, else the first in the list. An empty
    // list raises.
    if (G_Reloading) {
      FTaxpayerDir = FPyrManager->GetUsedPath();
      if (FTaxpayerDir.empty()) {
        if (FPyrManager->Count() == 0) throw rtl::Exception("加载用户错误");
        FTaxpayerDir = FPyrManager->GetItem(0)->FPath;
      }
    } else if (!Login()) {
      return false;
    }
    BuildDataPath();
    // The taxpayer database opens compacted under taxpayer folder plus work folder; for example,
    // N_LASTVER 4 selects "<taxpayer>\ckts\".
    if (!OpenDatabaseAt(*FDB, JoinPath(FTaxpayerDir, GetVersionFolder()), true))
      throw rtl::Exception("加载系统参数错误");
    LoadSystemInfo();
    OpenTask();
    // the declaration-report settings read the import map
    LoadImportMap();
    LoadReportSettings();
    if (FSzxxList) FSzxxList->Load();
    if (FSZReportMaps) LoadSZReportMaps(*FDB, *FSZReportMaps);
    if (FPoolManager) FPoolManager->Load(true);
    if (FRelations) FRelations->Load(*FDB);
    // The tax-id mappings load only when IsDeclareServerZC holds.
    if (FXmlTaxIDMaps && IsDeclareServerZC()) LoadXmlTaxIdMaps(*FDB, *FXmlTaxIDMaps);
    // Seeding comes first so that RefreshTaxpayerId reads the seeded id.
    SeedRegistrationForm();
    RefreshTaxpayerId();
    LoadVennexLibrary();
    return true;
  } catch (const rtl::Exception& e) {
    ShowStartupError(e.Message());
  } catch (const std::exception& e) {
    ShowStartupError(e.what());
  }
  return false;
}

void T_Global::ShowStartupError(const std::string& reason) {
  const std::string text = "系统初始化时出错：" + reason;
  const auto& show = StartupHooks().ShowError;
  if (show) show(text);
  else MsgError(text);
}

// installUpperParts runs after this layer's makers are in place.
void InstallApplicationParts(const std::function<void()>& installUpperParts) {
  folium::InstallScripting();
  folium::InstallBalanceDataFactory();
  folium::InstallServerCodeMgr();
  InstallUserParts();
  InstallReportSettingParts();
  InstallSzxxPart();
  InstallPoolPart();
  InstallRelationsPart();
  InstallTaxMappingParts();
  // The maker gives an unopened task; OpenTask opens it during start-up.
  GlobalParts().ReportTask = [](T_Global&) { return MakePart(std::make_unique<folium::TFoliumTask>()); };
  if (installUpperParts) installUpperParts();
}

// On failure the partly loaded object stays as G_Global, and G_CurUser is not touched.
bool StartGlobal() {
  T_Global& global = CreateGlobal();
  if (!global.Initialize()) return false;
  KeepCurUser(global);
  return true;
}

namespace {

// While it is set the login takes the chosen user without the password, so
// it must not outlive the reload that needed it.
struct ReloadingScope {
  ReloadingScope() { G_Reloading = true; }
  ~ReloadingScope() { G_Reloading = false; }
};

}  // namespace

// The current user is kept before CreateGlobal frees the old object, so the new start-up can use
// G_CurUser directly.
bool RebuildGlobal() {
  ReloadingScope reloading;
  if (G_Global) KeepCurUser(*G_Global);
  T_Global& global = CreateGlobal();  // frees the old object first
  const bool started = global.Initialize();
  // Dropping TakeUser's result frees any user the start-up made, leaving FUser on the kept user.
  if (G_CurUser) {
    global.FUser = G_CurUser;
    global.TakeUser();  // the one the start-up made is not used
  }
  return started;
}

bool SwitchTaxpayer() {
  if (!G_Global) return false;
  ReloadingScope reloading;
  if (!G_Global->Login()) return false;
  // Copied before RebuildGlobal frees the object that holds it.
  const std::string chosenId = G_Global->FTaxpayerId;
  const bool started = RebuildGlobal();
  // The new object takes the copied id only when its start-up found none.
  if (G_Global->FTaxpayerId.empty()) G_Global->SetTaxpayerId(chosenId);
  return started;
}

// G_CurUser is cleared first, so nothing reads it once the user is freed.
void FreeCurUser() {
  G_CurUser = nullptr;
  CurUserOwner().reset();
}

bool HandleGlobalMessage(folium::TMessage& msg, const std::function<void(const std::string&)>& showUser) {
  switch (msg.Msg) {
    case folium::WM_RELOAD_GLOBAL:
      // a restore undoes itself when the program does not run again
      msg.Result = RebuildGlobal() ? 1 : 0;
      return true;
    case folium::WM_REFRESH_USERS:
      // Without a global object, the status text shows the label alone.
      if (showUser) showUser("登录人：" + (G_Global ? G_Global->GetUserName() : std::string()));
      return true;
    default:
      return false;
  }
}

}  // namespace tax
