// The program body of Pyr, the taxpayer manager: the main window on the same
// data root as Tax until it closes.

#include "platform/codec/qtext.h"
#include "platform/fs/datalock.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "pyr/U_Main.h"
#include "tax/core/RestoreSettle.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_PubFunc.h"

#include <QApplication>
#include <QStringList>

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

  // No restore is made or decided while the manager has the data open; one
  // that waits is Tax's start to decide.
  platform::DataRootLock dataLock(platform::DataRoot());
  if (const std::string refusal = tax::ManagerStartRefusal(platform::DataRoot(), dataLock); !refusal.empty()) {
    tax::MsgInfo(refusal);
    return 0;
  }
  // Started before Tax ever ran, the data root is made as Tax makes it.
  std::string reason, notice;
  if (!tax::EnsureDataRoot(platform::ProgramFolder() / "base", platform::DataRoot(), &reason, &notice)) {
    tax::MsgError("系统初始化时出错：" + reason);
    return 1;
  }
  if (!notice.empty()) tax::MsgInfo(notice);
  std::vector<std::string> params;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) params.push_back(platform::fromQ(args[i]));

  pyr::TF_Main mainForm(platform::FromNativePath(platform::ProgramFolder()) + "\\",
                        platform::FromNativePath(platform::DataRoot()) + "\\", std::move(params));
  mainForm.show();
  return QApplication::exec();
}
