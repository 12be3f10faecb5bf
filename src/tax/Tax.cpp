// The program body of Tax: one instance per user, the system start-up on
// the data root, then the main window until it closes. It stands above all of
// Tax's folders, so it may install what each of them offers.

#include "folium/base/winmsg.h"
#include "platform/fs/folders.h"
#include "platform/ipc/single_instance.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/declare/U_HGDeclareResultObj.h"
#include "tax/declare/U_ImportCall.h"
#include "tax/declare/U_NetCall.h"
#include "tax/declare/U_NetOption.h"
#include "tax/declare/U_NetTrans.h"
#include "tax/declare/U_TaxMLExport.h"
#include "tax/declare/U_TaxResultInfoObject.h"
#include "tax/special/HGZYUnit.h"
#include "tax/special/U_FormZzsfpmx.h"
#include "tax/ui/MainGraph.h"
#include "tax/ui/U_NetDeclare.h"

#include <string>

int main(int argc, char** argv) {
  tax::TTaxApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Levyra"));

  platform::SingleInstance instance("SingleTaxApp");
  if (!instance.Acquire()) {
    tax::MsgInfo("您已经在运行Levyra。");
    return 0;
  }

  // The first start makes the data root from the template beside the program.
  std::string reason;
  if (!tax::EnsureDataRoot(platform::ProgramFolder() / "base", platform::DataRoot(), &reason)) {
    tax::MsgError("系统初始化时出错：" + reason);
    return 1;
  }

  tax::InstallApplicationParts([] {
    tax::InstallNetOptionMaker();
    tax::InstallNetCall();
    tax::InstallTaxResultSync();
    tax::InstallHGDeclareResult();
    tax::InstallTaxMLExport();
    tax::InstallImportCall();
    tax::InstallNetDeclareWindow();
  });
  tax::InstallZzsfpmxWindows();
  tax::InstallHGZYWindows();
  // every servlet request names the client's version, as it is at the time
  tax::SetRequestHook([](tax::TRequestDataZek& request) {
    if (tax::G_Global) tax::ClientVersionHook(tax::G_Global->FVersion, tax::G_Global->FPatchNo)(request);
  });

  if (!tax::StartGlobal()) {
    tax::FreeGlobal();
    return 0;
  }
  int result = 0;
  {
    tax::TF_FormGraph mainForm;
    // the taxpayer manager asks the running program to close (message 1134)
    instance.SetOnMessage([&mainForm](int message) {
      if (message == folium::WM_CLOSE_MAIN) folium::SendMessage(mainForm.Handle(), folium::WM_CLOSE_MAIN, 0, 0);
    });
    mainForm.showMaximized();
    result = QApplication::exec();
    instance.SetOnMessage({});
  }
  tax::FreeGlobal();
  return result;
}
