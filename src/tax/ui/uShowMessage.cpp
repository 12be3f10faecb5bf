/*
 * Shows a modal OK box over the active window, titled with the application's name. While a hook is
 * installed, the text goes only to the hook and no box appears.
 */
#include "tax/ui/uShowMessage.h"

#include "platform/codec/qtext.h"

#include <QApplication>
#include <QMessageBox>

namespace tax {

namespace {
TShowMessageHook& Hook() {
  static TShowMessageHook hook;
  return hook;
}
}  // namespace

void ShowMessage(const std::string& text) {
  if (Hook()) {
    Hook()(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), platform::toQ(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

TShowMessageHook SetShowMessageHook(TShowMessageHook hook) {
  TShowMessageHook before = std::move(Hook());
  Hook() = std::move(hook);
  return before;
}

}  // namespace tax
