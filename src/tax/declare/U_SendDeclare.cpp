#include "tax/declare/U_SendDeclare.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/fs/path.h"

#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_AppPubFunc.h"
#include "tax/core/U_DBLog.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_NetCallIntf.h"
#include "tax/core/U_PubFunc.h"
#include "tax/declare/U_DiskTrans.h"
#include "tax/declare/U_NetFunc.h"
#include "tax/declare/U_NetOption.h"
#include "tax/declare/U_TaxMLExport.h"

namespace fs = std::filesystem;

namespace tax {

namespace {

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

void MakeFolder(const std::string& stored) {
  std::error_code ec;
  fs::create_directories(platform::ToNativePath(stored), ec);
}

std::string TaxpayerId() { return G_Global ? G_Global->FTaxpayerId : std::string(); }

std::string NetError() {
  INetCall* call = GetNetCall();
  return call ? call->GetErrorMsg() : std::string();
}

std::string ServerAddress() {
  TNetOption* option = G_Global ? G_Global->GetNetOption() : nullptr;
  return option ? option->FServer : std::string();
}

bool SameFolder(std::string a, std::string b) {
  if (!a.empty() && a.back() != '\\') a += '\\';
  if (!b.empty() && b.back() != '\\') b += '\\';
  return rtl::UpperCase(a) == rtl::UpperCase(b);
}

}  // namespace

std::string ZipNameOfPeriod(const std::string& period) {
  return ReplaceAll(ReplaceAll(kPackageTemplate, "$PYRSBH$", TaxpayerId()), "$SSQ$", period);
}

TGroupProp& TSendDeclare::AddGroup(const std::string& period) {
  auto group = std::make_unique<TGroupProp>();
  group->SetPeriod(period);
  group->FPackageName = kPackageTemplate;
  FGroups.push_back(std::move(group));
  return *FGroups.back();
}

bool TSendDeclare::Confirm(const std::string& target) {
  if (target.empty()) {
    MsgWarning("请选择正确的申报路径！");
    return false;
  }
  if (FMode == 1) return MsgConfirm("将自动生成申报文件并网上申报，\r\n确定要继续吗？") == IDYES;
  if (FDisk)
    return MsgOkCancelOwned(nullptr, std::string(1, target[0]) + "盘上的所有数据将被清空，确定继续吗？") == IDOK;
  if (FKind == 1 || FKind == 2) return true;
  return MsgConfirm("不加密申报时文件有可能被病毒感染，且在申报时不能得到升级补丁，\r\n确定选择生成不加密申报文件吗？") ==
         IDYES;
}

bool TSendDeclare::DoDeclare(const std::string& target) {
  FDelivery.clear();
  FPacked.clear();
  FResultText.clear();
  if (!Confirm(target)) return false;
  if (!FDefaultFolder.empty()) MakeFolder(FDefaultFolder);
  const std::string xmlDir = CreateTempDir("xml", "");
  const std::string zipDir = CreateTempDir("zip", "");
  bool ok = false;
  try {
    Run(xmlDir, zipDir, target, ok);
  } catch (...) {
    DeleteFolder(xmlDir);
    DeleteFolder(zipDir);
    throw;
  }
  DeleteFolder(xmlDir);
  DeleteFolder(zipDir);
  return ok;
}

void TSendDeclare::Run(const std::string& xmlDir, const std::string& zipDir, const std::string& target, bool& ok) {
  // Each period exports into a folder of its own: a package holds its own
  // period's files only, and control files of the same second stay apart.
  std::vector<std::pair<TGroupProp*, std::vector<std::string>>> exported;
  std::vector<std::string> allFiles;
  for (size_t i = 0; i < FGroups.size(); ++i) {
    TGroupProp& group = *FGroups[i];
    const std::string folder = JoinPath(xmlDir, std::to_string(i + 1) + "_" + group.Period()) + "\\";
    MakeFolder(folder);
    std::vector<TRI_Nsbb*> reports;
    for (int r = 0; r < group.Count(); ++r)
      if (auto* report = dynamic_cast<TRI_Nsbb*>(group.GetReport(r))) reports.push_back(report);
    std::vector<std::string> files;
    try {
      GenerateDeclarationFiles(reports, folder, files);
    } catch (const std::exception& e) {
      const std::string text = "税款所属期" + group.Period() + "发生的错误：\r\n" + e.what();
      WriteDBLog(LOG_ERROR, text);
      MsgError(text);
      return;
    }
    allFiles.insert(allFiles.end(), files.begin(), files.end());
    exported.emplace_back(&group, std::move(files));
  }

  for (auto& [group, files] : exported) {
    try {
      const std::string zip = JoinPath(zipDir, ZipNameOfPeriod(group->Period()));
      std::error_code ec;
      fs::remove(platform::ToNativePath(zip), ec);
      if (!ZipDeclFiles(zip, xmlDir, files)) throw std::runtime_error("无法写入" + zip);
      FDelivery.push_back(zip);
      for (const std::string& f : files) {
        const std::string name = rtl::UpperCase(NameOf(f));
        if (name.find("YSFPDK") != std::string::npos || name.find("HGWSPZ") != std::string::npos)
          FDelivery.push_back(f);
      }
      FPacked.push_back(group);
    } catch (const std::exception& e) {
      MsgError("Xml文件压缩成ZIP文件时发生错误！");
      WriteDBLog(LOG_ERROR, std::string("Xml文件压缩成ZIP文件时发生错误！错误信息描述: ") + e.what());
    }
  }
  if (FPacked.empty()) return;
  if (FDisk && G_Global) FDelivery.push_back(G_Global->WriteUpdateIni());

  if (FMode == 0) {
    for (const std::string& f : FDelivery) {
      const std::string name = NameOf(f);
      if (rtl::UpperCase(name) == "LOXMIR_UPDATE.INI" || FDisk) continue;
      std::error_code ec;
      if (fs::exists(platform::ResolveStoredPath(JoinPath(target, name)), ec)) {
        if (MsgConfirm("当前申报文件中的部分文件已经在所选目录中存在，是否覆盖？\r\n\r\n点击“是”覆盖所有已经存在的文件，"
                       "\r\n点击“否”重新选择目录进行申报。") != IDYES)
          return;
        break;
      }
    }
  }

  std::string error;
  if (!Deliver(target, error)) {
    WriteDBLog(LOG_ERROR, "(DoDeclare)" + error);
    MsgWarning("复制申报文件到指定目录时出错");
    return;
  }

  if (FMode == 1 && FKind != 1) {
    for (TGroupProp* group : FPacked)
      if (G_DBBase && IsDeclareWaiting(*G_DBBase, group->Period() + "_" + TaxpayerId())) {
        MsgWarning("已有等待查询的申报结果，请在申报结果管理中查询结果。");
        return;
      }
  }
  if (FMode == 1 && !Declare(allFiles)) return;

  for (TGroupProp* group : FPacked)
    for (int r = 0; r < group->Count(); ++r) group->GetReport(r)->SetState(3);
  WriteDBLog(LOG_INFO, std::string(FMode == 1 ? "网上申报" : "文件申报") + "流程完毕。申报成功");
  ok = true;
}

bool TSendDeclare::Deliver(const std::string& target, std::string& error) {
  if (!SameFolder(target, FDefaultFolder) && !FDefaultFolder.empty()) {
    for (const std::string& f : FDelivery) CopyFileReplace(f, JoinPath(FDefaultFolder, NameOf(f)));
  }
  bool ok = true;
  if (FDisk) {
    ok = CopyFilesToDrive(FDelivery, target[0]);
    if (!ok) error = "写入" + std::string(1, target[0]) + "盘失败";
  } else {
    for (const std::string& f : FDelivery)
      if (!CopyFileReplace(f, JoinPath(target, NameOf(f)))) {
        error = "复制文件" + f + "到" + target + "失败";
        ok = false;
        break;
      }
  }
  FResultText = "数据申报文件生成成功！\r\n\r\n";
  const std::string letter = target.substr(0, 1);
  if (ok && !FDisk) {
    FResultText += "申报文件所在目录：\r\n" + target;
    if (FMode == 1) FResultText += "\r\n申报文件上传地址：\r\n" + ServerAddress();
  } else if (ok) {
    FResultText += "已将申报文件成功写入" + letter + "盘！";
  } else {
    FResultText += "将申报文件拷贝到" + letter + "盘时失败！\r\n申报文件已生成到目录" + FDefaultFolder +
                   (FDisk ? "下,您可以使用主菜单的“保存申报文件”功能将申报文件拷贝到" : "下,您可以将申报文件手工复制到") +
                   letter + "盘。";
  }
  return ok;
}

bool TSendDeclare::DownPermit(std::string& text) {
  if (FKind == 1) return true;
  INetCall* call = GetNetCall();
  if (!call) return false;
  std::vector<TReportInfo*> reports;
  for (TGroupProp* group : FPacked)
    for (int r = 0; r < group->Count(); ++r) reports.push_back(group->GetReport(r));
  if (call->DownDeclarePermit(reports, text)) return true;
  WriteDBLog(LOG_ERROR, "(CheckDeclarePermit)" + call->GetErrorMsg());
  MsgWarning("检查申报许可时未通过：" + text);
  return false;
}

bool TSendDeclare::Declare(const std::vector<std::string>& xmlFiles) {
  INetCall* call = GetNetCall();
  if (!call) return false;
  auto fail = [&](const std::string& box) {
    const std::string error = call->GetErrorMsg();
    WriteDBLog(LOG_ERROR, "(DoDeclare)" + error);
    MsgError(box + error);
    return false;
  };
  if (FKind == 1 && !call->DeclareHgFiles(FDelivery)) return fail("网上上传海关票时出错：");
  std::string text;
  if (CheckPermit ? !CheckPermit() : !DownPermit(text)) return false;
  if (FKind == 2 && !call->DeclareYsfpFiles(FDelivery)) return fail("网上上传运输发票时出错：");
  if (FKind == 0 && !call->DeclareFiles(xmlFiles, FDelivery)) return fail("网上申报时出错：");
  return true;
}

}  // namespace tax
