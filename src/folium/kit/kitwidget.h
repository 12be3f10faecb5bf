#pragma once
// A Qt widget that is also a message target with a handle of its own, for
// the kit's plain controls ("PICKEDIT", "IPEDIT" and their parts): owners
// and scripts reach them by handle, Qt owns them as children of their
// parent widget, and the handle dies with the widget.

#include "folium/base/winmsg.h"
#include "rtl/AnsiText.h"

#include <QEvent>
#include <QVariant>

#include <exception>
#include <string>
#include <utility>

namespace folium::kit {

// The text cut to at most max bytes, never inside a double-byte character.
inline std::string CutGbkText(const std::string& text, std::size_t max) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t step = rtl::IsGBKLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
    if (i + step > max) break;
    i += step;
  }
  return text.substr(0, i);
}

template <class W>
class THandleWidget : public W, public TMessageTarget {
 public:
  template <class... A>
  explicit THandleWidget(A&&... args) : W(std::forward<A>(args)...) {
    FHandle = AllocWindowHandle(this);
    this->setProperty("folium.hwnd", FHandle);
  }
  ~THandleWidget() override { FreeWindowHandle(FHandle); }

  HWND Handle() const { return FHandle; }

  // Nothing raised leaves a control's message handling.
  void DispatchMessage(TMessage& msg) override {
    try {
      Message(msg);
    } catch (const std::exception&) {
      msg.Result = 0;
    }
  }
  QObject* MessageObject() const override { return const_cast<THandleWidget*>(this); }

 protected:
  virtual void Message(TMessage& msg) { msg.Result = 0; }
  bool event(QEvent* e) override {
    if (DeliverPostedMessage(e)) return true;
    return W::event(e);
  }

 private:
  HWND FHandle = 0;
};

}  // namespace folium::kit
