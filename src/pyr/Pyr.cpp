// The program body of Pyr, the taxpayer manager: the main window on the same
// data root as Tax until it closes.

#include "platform/codec/qtext.h"
#include "platform/fs/datalock.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "pyr/U_Main.h"
#include "tax/core/RestoreSettle.h"
#include "tax/core/U_PubFunc.h"

#include <QApplication>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// An exception no action caught is shown, and the program carries on.
class TPyrApplication : public QApplication {
 public:
  TPyrApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    bool result = false;
    tax::DeliverGuarded([&] { return QApplication::notify(receiver, event); }, result,
                        [](const std::string& message) { tax::ShowMessageBox(nullptr, message, 1); });
    return result;
  }
};

}  // namespace

int main(int argc, char** argv) {
  TPyrApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Levyra"));
  tax::InstallQtTranslations();

  // The folder the setting names, through any link, from now on.
  const std::filesystem::path root = platform::FollowDataRoot();
  // No restore is made or decided while the manager has the data open; one
  // that waits is Tax's start to decide. Started before Tax ever ran, the
  // data root is made as Tax makes it.
  platform::DataRootLock dataLock(root);
  const tax::TDataRootStart prepared = tax::ManagerStartOn(platform::ProgramFolder() / "base", root, dataLock);
  if (prepared.Outcome == tax::TDataRootStart::TOutcome::Refused) {
    tax::MsgInfo(prepared.Text);
    return 0;
  }
  if (prepared.Outcome == tax::TDataRootStart::TOutcome::Failed) {
    tax::MsgError("系统初始化时出错：" + prepared.Text);
    return 1;
  }
  if (!prepared.Text.empty()) tax::MsgInfo(prepared.Text);
  std::vector<std::string> params;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) params.push_back(platform::fromQ(args[i]));

  pyr::TF_Main mainForm(platform::FromNativePath(platform::ProgramFolder()) + "\\",
                        platform::FromNativePath(root) + "\\", std::move(params));
  mainForm.show();
  return QApplication::exec();
}
