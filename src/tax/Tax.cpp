// The program body of Tax: one instance per data root, the system start-up on
// the data root, then the main window until it closes. It stands above all of
// Tax's folders, so it may install what each of them offers.

#include "folium/base/winmsg.h"
#include "folium/facade/netprompts.h"
#include "folium/script/uRpLoger.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "platform/ipc/single_instance.h"
#include "tax/StartTimes.h"
#include "tax/core/F_Wait.h"
#include "tax/core/RestoreSettle.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/special/TaxParts.h"
#include "tax/ui/MainGraph.h"

#include <QPointer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  const auto entered = std::chrono::steady_clock::now();
  tax::TTaxApplication app(argc, argv);
  const std::unique_ptr<tax::TStartTimes> times = tax::TStartTimes::FromEnvironment(entered);
  QApplication::setApplicationName(QStringLiteral("Levyra"));
  tax::InstallQtTranslations();
  if (times) times->Mark("qt");

  // a start for a measurement waits for no person: what its start would
  // show in a box goes to the error output
  const auto tell = [&times](const std::string& text, bool error) {
    if (times) tax::TStartTimes::Tell(text);
    else if (error) tax::MsgError(text);
    else tax::MsgInfo(text);
  };

  // The folder the setting names, through any link, from now on: one Tax
  // per data root, whatever the environment and the path it was started by.
  const std::filesystem::path root = platform::FollowDataRoot();
  if (const std::string refusal = tax::RootStartRefusal(root); !refusal.empty()) {
    tell(refusal, true);
    return 1;
  }
  platform::SingleInstance instance("SingleTaxApp", root);
  if (!instance.Acquire()) {
    if (instance.Blocker() == platform::DataRootLock::Holder::Unusable) {
      tell(tax::DataRootLockText(root), true);
      return 1;
    }
    tell("您已经在运行Levyra。", false);
    return 0;
  }

  // The first start makes the data root from the template beside the program.
  const tax::TDataRootStart prepared = tax::TaxStartOn(platform::ProgramFolder() / "base", root);
  if (!prepared.Ready()) {
    const bool failed = prepared.Outcome == tax::TDataRootStart::TOutcome::Failed;
    tell(failed ? "系统初始化时出错：" + prepared.Text : prepared.Text, true);
    return 1;
  }
  std::string notice = prepared.Text;
  if (times) times->Mark("data_root");
  // not a reason to stop, but the taxpayer manager cannot ask this program
  // to close: the engine log says so
  if (!instance.Listening())
    if (const folium::IntfPtr<folium::IRpLoger> log = folium::GetRpLoger())
      log->Log("无法建立接收消息的套接字，纳税人管理程序将无法通知本程序关闭：" +
               platform::ToDisplayPath(platform::FromNativePath(instance.SocketPath())));

  tax::InstallTaxParts();
  // a private authority, a server or proxy password, an error page: the user is asked or shown
  folium::InstallNetPrompts();
  if (times) times->InstallStartupHooks();
  // a restore whose start a kill cut short is decided before the login
  bool startable = true;
  {
    QPointer<tax::TF_ProInfo> wait;
    if (!tax::WaitingRestore(root).empty()) {
      wait = new tax::TF_ProInfo(nullptr);
      wait->SetMessage("正在确定上次的数据恢复...");
      wait->show();
      QApplication::processEvents();
    }
    if (const std::string settled = tax::SettleRestore(root, &startable); !settled.empty())
      notice = settled;
    if (wait) wait->close();
  }
  if (!notice.empty()) tell(notice, false);
  if (!startable) return 1;

  if (!tax::StartGlobal()) {
    tax::FreeGlobal();
    return 0;
  }
  if (times) times->Mark("startup");
  int result = 0;
  {
    tax::TF_FormGraph mainForm;
    if (times) times->WatchFirstPaint(&mainForm);
    // the taxpayer manager asks the running program to close (message 1134)
    instance.SetOnMessage([&mainForm](int message) {
      if (message == folium::WM_CLOSE_MAIN) folium::SendMessage(mainForm.Handle(), folium::WM_CLOSE_MAIN, 0, 0);
    });
    mainForm.showMaximized();
    if (times) times->Mark("shown");
    result = QApplication::exec();
    instance.SetOnMessage({});
  }
  tax::FreeGlobal();
  return result;
}
