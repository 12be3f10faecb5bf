#pragma once
// Answers every message box that comes up (No where there is one, else OK)
// and keeps its text (GBK).

#include "platform/codec/qtext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <string>
#include <vector>

namespace levyra_test {

class BoxCloser {
 public:
  BoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts_.push_back(platform::fromQ(box->text()));
        QAbstractButton* button = box->button(QMessageBox::No);
        (button ? button : box->button(QMessageBox::Ok))->click();
      }
    });
    timer_.start(10);
  }
  std::vector<std::string> texts_;

 private:
  QTimer timer_;
};

}  // namespace levyra_test
