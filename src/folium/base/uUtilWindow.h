#pragma once
// A hidden window that only receives messages: the listener manager's queue
// (message 3024) is driven by messages posted to it.

#include "folium/base/winmsg.h"

#include <functional>
#include <memory>

namespace folium {

class TUtilWindow : public TMessageTarget {
 public:
  using TMessageEventHandler = std::function<void(TMessage&)>;

  TUtilWindow();
  ~TUtilWindow() override;

  HWND Handle() const { return FHandle; }
  void SetOnMessage(TMessageEventHandler handler) { FOnMessage = std::move(handler); }

  void DispatchMessage(TMessage& msg) override;
  QObject* MessageObject() const override;

 private:
  class TReceiver;
  std::unique_ptr<TReceiver> FReceiver;
  HWND FHandle = 0;
  TMessageEventHandler FOnMessage;
};

}  // namespace folium
