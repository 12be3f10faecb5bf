#pragma once
// Acts on the next modal window that opens, from the event loop the modal
// run spins. Without it a test that opens a dialog would wait for ever.

#include <QApplication>
#include <QTimer>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace folium::kit::test {

class TModalWatcher {
 public:
  // act receives the modal window; it must close it.
  explicit TModalWatcher(std::function<void(QWidget*)> act) : FAct(std::move(act)) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) {
        if (++FIdle > 1000) FTimer.stop();  // ten seconds: nothing is coming
        return;
      }
      if (FLast && w == FLast.data()) return;  // still closing
      FLast = w;
      ++FSeen;
      FAct(w);
    });
    FTimer.start();
  }
  int Seen() const { return FSeen; }

 private:
  std::function<void(QWidget*)> FAct;
  QTimer FTimer;
  QPointer<QWidget> FLast;
  int FSeen = 0;
  int FIdle = 0;
};

}  // namespace folium::kit::test
