#pragma once
// The handle table and window messages of the engine's windows.
//
// Every object that receives messages (kit windows, hidden utility windows)
// registers a TMessageTarget and gets a small integer handle, so scripts,
// messages and other windows can name it. SendMessage calls the target's
// handler at once; PostMessage queues a Qt event carrying msg/wParam/lParam
// on the target's QObject, delivered by the running event loop. A handle is
// never reused while the program runs, so a stale handle finds nothing.

#include "folium/base/wintypes.h"

class QEvent;
class QObject;

namespace folium {

class TMessageTarget {
 public:
  TMessageTarget() = default;
  TMessageTarget(const TMessageTarget&) = delete;
  TMessageTarget& operator=(const TMessageTarget&) = delete;
  virtual ~TMessageTarget();

  // Handles one message. Exceptions must not leave it when it is called
  // from the event loop; DeliverMessage makes sure of that.
  virtual void DispatchMessage(TMessage& msg) = 0;
  // The QObject that posted messages are queued on; its event() must pass
  // TMessageEvent on to DeliverPostedMessage.
  virtual QObject* MessageObject() const = 0;
};

// Handle table.
HWND AllocWindowHandle(TMessageTarget* target);
void FreeWindowHandle(HWND handle);
TMessageTarget* FindWindowTarget(HWND handle);
bool IsWindow(HWND handle);

// Answers the target's result; 0 for a handle that names nothing.
LRESULT SendMessage(HWND handle, uint32_t msg, WPARAM w, LPARAM l);
// False for a handle that names nothing.
bool PostMessage(HWND handle, uint32_t msg, WPARAM w, LPARAM l);

// Called by a target's QObject::event for a TMessageEvent: dispatches it when
// the handle still names a target; true when the event was one of ours.
bool DeliverPostedMessage(QEvent* event);

}  // namespace folium
