/*
 * A process-wide table in a function-local static maps integer handles to message targets. Handles
 * come from a counter that only grows; freeing one erases it, so a stale handle finds nothing.
 * SendMessage looks up the target and dispatches at once. PostMessage wraps the message in a Qt
 * event on the target's QObject. When the loop delivers it, the QObject's event() hands it to
 * DeliverPostedMessage, which looks the handle up again before dispatching.
 */
#include "folium/base/winmsg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <unordered_map>

namespace folium {

namespace {

struct HandleTable {
  std::unordered_map<HWND, TMessageTarget*> targets;
  HWND next = 0x10;  // low numbers look like ids; keep them apart
};

HandleTable& Table() {
  static HandleTable table;
  return table;
}

}  // namespace

TMessageTarget::~TMessageTarget() = default;

// A posted message in the Qt event queue.
class TMessageEvent : public QEvent {
 public:
  TMessageEvent(HWND target, uint32_t msg, WPARAM w, LPARAM l);
  static QEvent::Type EventType();

  HWND Target;
  uint32_t Msg;
  WPARAM WParam;
  LPARAM LParam;
};

TMessageEvent::TMessageEvent(HWND target, uint32_t msg, WPARAM w, LPARAM l)
    : QEvent(EventType()), Target(target), Msg(msg), WParam(w), LParam(l) {}

QEvent::Type TMessageEvent::EventType() {
  // Registered once, on first use; every later call returns the same type.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

HWND AllocWindowHandle(TMessageTarget* target) {
  auto& t = Table();
  // Post-increment: the first handle is 0x10, the next 0x11.
  HWND h = t.next++;
  t.targets.emplace(h, target);
  return h;
}

// Erasing a handle that is not in the table does nothing.
void FreeWindowHandle(HWND handle) { Table().targets.erase(handle); }

TMessageTarget* FindWindowTarget(HWND handle) {
  auto& t = Table().targets;
  auto it = t.find(handle);
  return it == t.end() ? nullptr : it->second;
}

bool IsWindow(HWND handle) { return FindWindowTarget(handle) != nullptr; }

LRESULT SendMessage(HWND handle, uint32_t msg, WPARAM w, LPARAM l) {
  TMessageTarget* target = FindWindowTarget(handle);
  // An unknown handle answers 0, which looks the same as a target answering 0.
  if (!target) return 0;
  TMessage m{msg, w, l, 0};
  target->DispatchMessage(m);
  return m.Result;
}

bool PostMessage(HWND handle, uint32_t msg, WPARAM w, LPARAM l) {
  TMessageTarget* target = FindWindowTarget(handle);
  // A target without a QObject has nowhere to queue, so nothing is posted.
  if (!target || !target->MessageObject()) return false;
  // Qt owns the posted event and deletes it after delivery.
  QCoreApplication::postEvent(target->MessageObject(), new TMessageEvent(handle, msg, w, l));
  return true;
}

bool DeliverPostedMessage(QEvent* event) {
  if (event->type() != TMessageEvent::EventType()) return false;
  auto* e = static_cast<TMessageEvent*>(event);
  // A handle freed since posting is not dispatched. The event is still claimed as ours below.
  if (TMessageTarget* target = FindWindowTarget(e->Target)) {
    TMessage m{e->Msg, e->WParam, e->LParam, 0};
    try {
      target->DispatchMessage(m);
    } catch (...) {
      // Nothing crosses the event loop; the target reports its own failures.
    }
  }
  return true;
}

}  // namespace folium
