#pragma once
// The wait window "请稍候": a message without progress, shown while a long
// operation runs on the GUI thread. T_Global::ShowWait and HideWait own it.

#include <QWidget>

#include <string_view>

class QLabel;

namespace tax {

class TF_ProInfo : public QWidget {
 public:
  // Stays in front of `parent` (the window active when it is made) and
  // frees itself when it is closed.
  explicit TF_ProInfo(QWidget* parent);

  void SetMessage(std::string_view text);

  QLabel* lblMsg = nullptr;  // "正在" until set
  QLabel* Label1 = nullptr;  // "请稍候..."

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tax
