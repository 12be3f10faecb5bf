#pragma once
// Answers every message box that comes up while it lives (No, or the button
// given, where there is one, else OK) and keeps the boxes' texts, for tests
// of code that asks the user.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

#include "platform/codec/qtext.h"

namespace levyra_test {

class BoxCloser {
 public:
  explicit BoxCloser(QMessageBox::StandardButton answer = QMessageBox::No) {
    QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts_.push_back(platform::fromQ(box->text()));
        QAbstractButton* button = box->button(answer);
        if (!button) button = box->button(QMessageBox::Ok);
        // boxes with buttons of their own: the last one (No, or the only one)
        if (!button && !box->buttons().isEmpty()) button = box->buttons().back();
        if (button) button->click();
      }
    });
    timer_.start(10);
  }
  std::vector<std::string> texts_;

 private:
  QTimer timer_;
};

}  // namespace levyra_test
