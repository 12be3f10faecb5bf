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

namespace {

// The message of what was caught, for the texts that carry their cause.
std::string CauseOf(const std::exception& e) {
  if (const auto* r = dynamic_cast<const rtl::Exception*>(&e)) return r->Message();
  return e.what();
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

void TPyrManager::InsertTaxpayerRow(const TPyrInfo& pyr) {
  try {
    FDB->ExecParams("insert into B_Pyr( C_Pyrsbh, C_Pyrmc, C_Path, L_Use ) values( :Pyrsbh, :Pyrmc, :Path, :Used )",
                    {pyr.FPyrsbh, pyr.FPyrmc, pyr.FPath, pyr.FUsed});
  } catch (const std::exception& e) {
    throw rtl::Exception("保存新增的纳税人信息到数据库时发生错误。" + CauseOf(e));
  }
}

void TPyrManager::DeleteFromDB(const std::string& id) {
  try {
    FDB->ExecParams("delete from B_Pyr where C_Pyrsbh=:Pyrsbh collate binary", {id});
  } catch (const std::exception& e) {
    throw rtl::Exception("从数据库中删除纳税人信息时发生错误。" + CauseOf(e));
  }
}

TPyrInfo* TPyrManager::Add(const std::string& id, const std::string& name) {
  CheckPaths();
  auto pyr = std::make_unique<TPyrInfo>();
  pyr->FPyrsbh = id;
  pyr->FPyrmc = name;
  pyr->FPath = MakeTaxpayerDirName(id);
  CopyBaseFolder(pyr->FPath);
  InsertTaxpayerRow(*pyr);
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
  DeleteFiles(FItems[index]->FPath);
  DeleteFromDB(id);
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
