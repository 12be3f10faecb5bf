// The program body of Pyr, the taxpayer manager: the main window on the same
// data root as Tax until it closes.

#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "pyr/U_Main.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_PubFunc.h"

#include <QApplication>

#include <string>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Levyra"));

  // Started before Tax ever ran, the data root is made as Tax makes it.
  std::string reason;
  if (!tax::EnsureDataRoot(platform::ProgramFolder() / "base", platform::DataRoot(), &reason)) {
    tax::MsgError("系统初始化时出错：" + reason);
    return 1;
  }
  pyr::TF_Main mainForm(platform::FromNativePath(platform::ProgramFolder()) + "\\",
                        platform::FromNativePath(platform::DataRoot()) + "\\");
  mainForm.show();
  return QApplication::exec();
}
