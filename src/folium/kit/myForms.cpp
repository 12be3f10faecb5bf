#include "folium/kit/myForms.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>
#include <QWidget>

namespace folium::kit {

TWindowList DisableThreadWindows(QWidget* active) {
  TWindowList list;
  try {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || !w->isEnabled() || w == active) continue;
      // Disabling a window disables the windows it owns, the active one too.
      if (active && w->isAncestorOf(active)) continue;
      w->setEnabled(false);
      list.insert(list.begin(), QPointer<QWidget>(w));
    }
  } catch (...) {
    EnableThreadWindows(list);
    throw;
  }
  return list;
}

void EnableThreadWindows(TWindowList& list) {
  for (auto& w : list)
    if (w) w->setEnabled(true);
  list.clear();
}

bool ProcessOneMessage() {
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(QThread::currentThread());
  if (!d) return false;
  QCoreApplication::sendPostedEvents();
  return d->processEvents(QEventLoop::AllEvents);
}

void ProcessPendingMessages() {
  // Bounded: a handler that keeps posting must not keep us here for ever.
  for (int i = 0; i < 1000 && ProcessOneMessage(); ++i) {
  }
  QCoreApplication::sendPostedEvents();
}

std::unique_ptr<TUtilWindow> CreateUtilWindow(std::function<void(TMessage&)> handler) {
  auto w = std::make_unique<TUtilWindow>();
  if (handler) w->SetOnMessage(std::move(handler));
  return w;
}

}  // namespace folium::kit
