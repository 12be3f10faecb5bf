/*
 * Shows override cursors, reports whether keys and mouse buttons are held, and runs teardown code
 * with its errors shown instead of thrown. Key state not available from Qt queries comes from one
 * application-wide event filter, created by the first IsKeyDown call, so presses before that call
 * are unknown.
 */
#include "folium/kit/sysfunc_gui.h"

#include "folium/kit/dlgfunc.h"
#include "folium/kit/winctrl.h"
#include "rtl/exceptions.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPointer>

#include <set>

namespace folium::kit {

namespace {

void ShowOverrideCursor(Qt::CursorShape shape) {
  // Replaces the top override cursor instead of pushing another, so repeated calls leave one entry
  // for SetArrowCursor to remove.
  if (QGuiApplication::overrideCursor()) QGuiApplication::changeOverrideCursor(QCursor(shape));
  else QGuiApplication::setOverrideCursor(QCursor(shape));
}

// Qt cannot ask for the state of an arbitrary key, so the keys pressed and
// released anywhere in the program are followed.
class TKeyTracker : public QObject {
 public:
  bool IsDown(int32_t vk) const { return FDown.count(vk) > 0; }

  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      auto* ke = static_cast<QKeyEvent*>(e);
      // Auto-repeated events are ignored; only the real press and release change the set.
      if (ke->isAutoRepeat()) return false;
      const int32_t vk = VirtualKeyFromQt(ke->key(), ke->modifiers() & Qt::KeypadModifier);
      if (vk == 0) return false;
      if (e->type() == QEvent::KeyPress) FDown.insert(vk);
      else FDown.erase(vk);
    } else if (e->type() == QEvent::ApplicationDeactivate) {
      // Keys released in another program are never reported to us.
      FDown.clear();
    }
    // Always returns false, so the filter only watches and every event still reaches its target.
    return false;
  }

 private:
  std::set<int32_t> FDown;
};

TKeyTracker* Tracker() {
  // QPointer turns null if the application deletes the tracker, and the next call then makes a new
  // one. Before an application exists, null is returned.
  static QPointer<TKeyTracker> tracker;
  if (!tracker && QCoreApplication::instance()) {
    tracker = new TKeyTracker;
    tracker->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(tracker);
  }
  return tracker;
}

}  // namespace

void SetWaitCursor() { ShowOverrideCursor(Qt::WaitCursor); }

void SetHandCursor() { ShowOverrideCursor(Qt::PointingHandCursor); }

// Pops every override cursor, including ones pushed elsewhere in the program.
void SetArrowCursor() {
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

bool IsKeyDown(int32_t virtualKey) {
  switch (virtualKey) {
    case 1: return QGuiApplication::mouseButtons() & Qt::LeftButton;
    case 2: return QGuiApplication::mouseButtons() & Qt::RightButton;
    case 4: return QGuiApplication::mouseButtons() & Qt::MiddleButton;
    default: break;
  }
  // Modifiers are read from the system at call time, so Shift, Ctrl and Alt are right even before
  // the tracker has seen them; other keys rely on the tracker.
  const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
  if ((virtualKey == VK_SHIFT && (mods & Qt::ShiftModifier)) ||
      (virtualKey == VK_CONTROL && (mods & Qt::ControlModifier)) ||
      (virtualKey == VK_MENU && (mods & Qt::AltModifier)))
    return true;
  const TKeyTracker* t = Tracker();
  return t && t->IsDown(virtualKey);
}

void FreeObjShowError(const std::function<void()>& free) {
  // Only std::exception is caught and shown with its what() text; anything else propagates to the
  // caller.
  try {
    if (free) free();
  } catch (const std::exception& e) {
    MessageBox(0, e.what(), "", MB_ICONERROR | MB_OK);
  }
}

}  // namespace folium::kit
