#pragma once
// Modal runs and the event pump: the other top-level windows are disabled
// while a window runs modally and enabled again afterwards; long operations
// keep the program responsive by dispatching pending events.

#include "folium/base/uUtilWindow.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace folium::kit {

using TWindowList = std::vector<QPointer<QWidget>>;

// Disables every visible, enabled top-level window except the active one
// (and the windows it stands on); answers the windows it disabled.
TWindowList DisableThreadWindows(QWidget* active);
// Enables those that still exist.
void EnableThreadWindows(TWindowList& list);

// Disables the other windows for its lifetime.
class TModalRun {
 public:
  explicit TModalRun(QWidget* active) : FList(DisableThreadWindows(active)) {}
  ~TModalRun() { EnableThreadWindows(FList); }
  TModalRun(const TModalRun&) = delete;
  TModalRun& operator=(const TModalRun&) = delete;

 private:
  TWindowList FList;
};

// Dispatches one pending event; false when there was none.
bool ProcessOneMessage();
void ProcessPendingMessages();

// A hidden window that passes its messages to handler.
std::unique_ptr<TUtilWindow> CreateUtilWindow(std::function<void(TMessage&)> handler);

}  // namespace folium::kit
