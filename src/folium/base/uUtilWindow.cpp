#include "folium/base/uUtilWindow.h"

#include "rtl/exceptions.h"

#include <QObject>

namespace folium {

// The QObject that posted messages are queued on.
class TUtilWindow::TReceiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (DeliverPostedMessage(e)) return true;
    return QObject::event(e);
  }
};

TUtilWindow::TUtilWindow() : FReceiver(std::make_unique<TReceiver>()) {
  FReceiver->setObjectName(QStringLiteral("TPUtilWindow2"));
  FHandle = AllocWindowHandle(this);
  if (FHandle == 0) throw rtl::Exception("can not create window TPUtilWindow2!");
}

TUtilWindow::~TUtilWindow() {
  // Messages still queued for this window are dropped with the handle.
  FreeWindowHandle(FHandle);
}

void TUtilWindow::DispatchMessage(TMessage& msg) {
  msg.Result = 0;  // the default procedure answers 0 to everything we see here
  if (FOnMessage) FOnMessage(msg);
}

QObject* TUtilWindow::MessageObject() const { return FReceiver.get(); }

}  // namespace folium
