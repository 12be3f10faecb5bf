#include "tax/core/U_PyrManager.h"

#include "platform/fs/path.h"
#include "rtl/exceptions.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_User.h"

#include <filesystem>
#include <system_error>

namespace tax {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRowNotSaved = "保存新增的纳税人信息到数据库时发生错误。";

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::string TPyrInfo::GetDisplayText() const {
  if (FPyrmc.empty()) return FPyrsbh;
  return FPyrsbh + "（" + FPyrmc + "）";
}

std::string MakeTaxpayerDirName(std::string_view id) { return std::string(id); }

void TPyrManager::Load() {
  Clear();
  TDBQuery q(FDB->Connection());
  q.Open("select * from B_Pyr");
  for (; !q.Eof(); q.Next()) {
    auto pyr = std::make_unique<TPyrInfo>();
    pyr->FPyrsbh = q.FieldByName("C_Pyrsbh").AsString();
    pyr->FPyrmc = q.FieldByName("C_Pyrmc").AsString();
    pyr->FPath = q.FieldByName("C_Path").AsString();
    pyr->FUsed = q.FieldByName("L_Use").AsBoolean();
    FItems.push_back(std::move(pyr));
  }
}

TPyrInfo* TPyrManager::Find(std::string_view id) const {
  const int i = IndexOf(id);
  return i < 0 ? nullptr : FItems[i].get();
}

int TPyrManager::IndexOf(std::string_view id) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->FPyrsbh == id) return static_cast<int>(i);
  return -1;
}

void TPyrManager::CheckPaths() const {
  if (FProgramDir.empty() || FDataRoot.empty()) throw rtl::Exception("没有设置纳税人配置类的路径属性！");
}

std::string TPyrManager::FolderOf(const std::string& folderName) const {
  if (!IsPlainFolderName(folderName)) throw rtl::Exception("纳税人的文件夹名无效：" + folderName);
  return JoinPath(FDataRoot, folderName);
}

void TPyrManager::CopyBaseFolder(const std::string& folderName) const {
  if (!CopyFolder(JoinPath(FDataRoot, "base"), FolderOf(folderName), true))
    throw rtl::Exception("复制配置文件时发生错误！");
}

void TPyrManager::DeleteFiles(const std::string& folderName) const {
  // An empty name would otherwise be the data root itself.
  if (!DeleteFolder(FolderOf(folderName))) throw rtl::Exception("删除纳税人的文件时发生错误！");
}

// The database's own words (a busy or read-only file, a full disk) are no
// message for the user: the text says what could not be done.
void TPyrManager::InsertTaxpayerRow(const TPyrInfo& pyr) {
  try {
    FDB->ExecParams("insert into B_Pyr( C_Pyrsbh, C_Pyrmc, C_Path, L_Use ) values( :Pyrsbh, :Pyrmc, :Path, :Used )",
                    {pyr.FPyrsbh, pyr.FPyrmc, pyr.FPath, pyr.FUsed});
  } catch (const std::exception&) {
    throw rtl::Exception(kRowNotSaved);
  }
}

void TPyrManager::DeleteFromDB(const std::string& id) {
  try {
    FDB->ExecParams("delete from B_Pyr where C_Pyrsbh=:Pyrsbh collate binary", {id});
  } catch (const std::exception&) {
    throw rtl::Exception("从数据库中删除纳税人信息时发生错误。");
  }
}

bool TPyrManager::Listed(const TPyrInfo& pyr) const {
  try {
    TDBQuery q(FDB->Connection());
    q.Open("select count(*) from B_Pyr where C_Pyrsbh=:Pyrsbh or rtrim(C_Path, '\\')=:Path", {pyr.FPyrsbh, pyr.FPath});
    return q.Fields(0).AsInteger() > 0;
  } catch (const std::exception&) {
    throw rtl::Exception(kRowNotSaved);
  }
}

TPyrInfo* TPyrManager::Add(const std::string& id, const std::string& name) {
  CheckPaths();
  auto pyr = std::make_unique<TPyrInfo>();
  pyr->FPyrsbh = id;
  pyr->FPyrmc = name;
  pyr->FPath = MakeTaxpayerDirName(id);
  const std::string folder = FolderOf(pyr->FPath);
  // A taxpayer listed since this list was read (by another program) keeps
  // its files: the template is never copied over them.
  if (Listed(*pyr)) throw rtl::Exception(kRowNotSaved);
  // An add that cannot be listed takes back the folder it made: a folder
  // no row names is nobody's. One that was there before stays.
  const bool made = !Exists(platform::ResolveStoredPath(folder));
  try {
    CopyBaseFolder(pyr->FPath);
    InsertTaxpayerRow(*pyr);
  } catch (...) {
    if (made) DeleteFolder(folder);
    throw;
  }
  FItems.push_back(std::move(pyr));
  return FItems.back().get();
}

void TPyrManager::Rename(TPyrInfo* pyr, const std::string& newId, const std::string& newName) {
  CheckPaths();
  if (pyr->FPyrsbh == newId && pyr->FPyrmc == newName) return;
  const std::string newPath = MakeTaxpayerDirName(newId);
  const bool moves = newPath != pyr->FPath;
  std::filesystem::path from, to;
  if (moves) {
    from = platform::ResolveStoredPath(FolderOf(pyr->FPath));
    to = platform::ResolveStoredPath(FolderOf(newPath));
    std::error_code ec;
    if (!std::filesystem::is_directory(from, ec) || std::filesystem::exists(to, ec))
      throw rtl::Exception("重命名纳税人的文件夹时发生错误！");
    std::filesystem::rename(from, to, ec);
    if (ec) throw rtl::Exception("重命名纳税人的文件夹时发生错误！");
  }
  try {
    FDB->ExecParams(
        "update B_pyr set C_Pyrsbh=:NewSbh, C_Pyrmc=:mc, C_Path=:Path where C_Pyrsbh=:Oldsbh collate binary",
        {newId, newName, newPath, pyr->FPyrsbh});
  } catch (...) {
    if (moves) {
      std::error_code ec;
      std::filesystem::rename(to, from, ec);
    }
    throw;
  }
  pyr->FPyrsbh = newId;
  pyr->FPyrmc = newName;
  pyr->FPath = newPath;
}

void TPyrManager::Delete(const std::string& id) {
  const int index = IndexOf(id);
  if (index < 0) throw rtl::Exception("系统中不存在此纳税人：" + id);
  // The row goes first: a row never names a folder that is gone, and files
  // that could not all be removed are named by no row, the entry kept for
  // the user to try again. A row naming no plain folder is left alone.
  FolderOf(FItems[index]->FPath);
  DeleteFromDB(id);
  DeleteFiles(FItems[index]->FPath);
  FItems.erase(FItems.begin() + index);
}

void TPyrManager::SetUsed(TPyrInfo* pyr) {
  pyr->FUsed = true;
  FDB->ExecSQL("update B_pyr set L_Use=0");
  FDB->ExecParams("update B_pyr set L_Use=1 where C_Pyrsbh=:Pyrsbh collate binary", {pyr->FPyrsbh});
}

TPyrInfo* TPyrManager::GetUsed() const {
  for (const auto& pyr : FItems)
    if (pyr->FUsed) return pyr.get();
  return nullptr;
}

std::string TPyrManager::GetUsedPath() const {
  const TPyrInfo* used = GetUsed();
  return used ? used->FPath : std::string();
}

void InstallUserParts() {
  TGlobalParts& parts = GlobalParts();
  parts.PyrManager = [](T_Global& g) {
    auto list = std::make_unique<TPyrManager>(g.SysDB());
    // without a data root the list stays unusable (CheckPaths says so) rather
    // than failing the global object
    try {
      list->FProgramDir = T_Global::GetProgramDir();
      list->FDataRoot = T_Global::GetDataRoot();
    } catch (const rtl::Exception&) {
    }
    return MakePart(std::move(list));
  };
  parts.UserName = [](const TUser& user) { return user.GetName(); };
}

}  // namespace tax
