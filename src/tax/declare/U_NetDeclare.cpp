#include "tax/declare/U_NetDeclare.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/fs/path.h"
#include "rtl/DateUtils.h"
#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "tax/core/U_DBLog.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/declare/U_DeclareResultObj.h"
#include "tax/declare/U_NetCall.h"
#include "tax/declare/U_NetPack.h"

namespace tax {

namespace {

// The package name less its folder, its first four characters and ".zip".
std::string DeclareIdOf(const std::string& path) {
  const std::string name = path.substr(path.find_last_of("\\/") + 1);
  return name.size() > 8 ? name.substr(4, name.size() - 8) : std::string();
}

void AddLine(std::string& text, const std::string& line) { text += (text.empty() ? "" : "\r\n") + line; }

}  // namespace

std::string CipherFile(const std::string& path, QWidget* owner) {
  try {
    std::ifstream in(platform::ResolveStoredPath(path), std::ios::binary);
    if (!in) throw std::runtime_error("无法打开文件" + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return AesEncryptToHex(bytes, GetDeclareKey());
  } catch (const std::exception& e) {
    MsgErrorOwned(owner, std::string("转换申报数据过程中出错！") + e.what());
    return std::string();
  }
}

bool DeclareReportFiles(const std::vector<std::string>& files, const TDeclareOperation& declare,
                        INetDeclareView& view, std::string& messages) {
  TDeclareResultList list;
  messages.clear();
  view.ShowView();
  view.SetProgressMax(4 * static_cast<int>(files.size()));
  bool result = true;
  for (const std::string& file : files) {
    if (rtl::UpperCase(file).find(".ZIP") == std::string::npos) continue;
    list.Clear();
    bool ok = false;
    view.SetMessage("正在对数据进行压缩和编码...");
    const std::string data = CipherFile(file, view.Owner());
    if (!data.empty()) {
      view.StepProgress();
      list.FDeclareId = DeclareIdOf(file);
      list.FPeriod = list.FDeclareId.substr(0, 6);
      list.FDeclareTime = rtl::Now();
      view.SetMessage("正在向服务器端传递数据...");
      if (!declare) throw std::runtime_error("No Declare CallBack Method");
      std::string reply;
      declare(G_Global ? G_Global->FTaxpayerId : std::string(), list.FDeclareId, reply, data);
      view.StepProgress();
      view.SetMessage("解析申报结果并保存到数据库中");
      ok = list.ReadDirectDeclareResult(reply) && list.SaveAll();
      if (ok) view.StepProgress();
    }
    if (ok) {
      AddLine(messages, list.Messages());
      const uint8_t status = list.OverallStatus();
      result = result && (status == kDeclareDone || status == kDeclareWaiting);
    } else {
      AddLine(messages, list.FErrorText);
      result = false;
      WriteDBLog(LOG_INFO, "NetDeclare：File=" + file + "，Result=False，ResultMessage=" + messages);
    }
  }
  view.CloseView();
  return result;
}

void InstallNetDeclare(std::function<std::unique_ptr<INetDeclareView>()> makeView) {
  NetCallImports().DeclareWindow = [makeView](INetCall& call, TDeclareRun run, const std::vector<std::string>& files,
                                              std::string& message) {
    auto* servlet = dynamic_cast<TServletNetCall*>(&call);
    if (!servlet || run != TDeclareRun::Reports) {
      message = "不支持的申报类型";
      return false;
    }
    std::unique_ptr<INetDeclareView> view = makeView ? makeView() : std::make_unique<INetDeclareView>();
    const TDeclareOperation declare = [servlet](const std::string& taxpayer, const std::string& id,
                                                std::string& reply, const std::string& data) {
      servlet->DeclareFile(taxpayer, id, data, reply);
    };
    std::string messages;
    const bool ok = DeclareReportFiles(files, declare, *view, messages);
    if (!ok) message = messages;
    return ok;
  };
}

}  // namespace tax
