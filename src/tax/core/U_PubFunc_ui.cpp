// The widget helpers of U_PubFunc: message boxes, drop-down widths, progress.
#include "tax/core/U_PubFunc.h"

#include "platform/codec/qtext.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace tax {

namespace {

struct BoxKind {
  const char* caption;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
};

// Index = kind; kinds outside the table show as kind 0.
const BoxKind kBoxKinds[] = {
    {"提示", QMessageBox::Information, QMessageBox::Ok},
    {"错误", QMessageBox::Critical, QMessageBox::Ok},
    {"确认", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
    {"确认", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel},
    {"注意", QMessageBox::Warning, QMessageBox::Ok},
    {"错误", QMessageBox::Critical, QMessageBox::Ok},
    {"提示", QMessageBox::Critical, QMessageBox::Ok},
    {"失败", QMessageBox::Warning, QMessageBox::Ok},
    {"确认", QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel},
};
static_assert(std::size(kBoxKinds) == 9, "kinds 0 to 8");

int ButtonId(int pressed, QMessageBox::StandardButtons offered) {
  switch (pressed) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default: break;
  }
  // closed without a button
  if (offered & QMessageBox::Cancel) return IDCANCEL;
  if (offered & QMessageBox::No) return IDNO;
  return IDOK;
}

}  // namespace

int ShowMessageBox(QWidget* owner, std::string_view text, int kind) {
  const BoxKind& k = kBoxKinds[(kind >= 0 && kind < static_cast<int>(std::size(kBoxKinds))) ? kind : 0];
  QWidget* parent = owner ? owner : QApplication::activeWindow();
  QMessageBox box(k.icon, platform::toQ(k.caption), platform::toQ(text), k.buttons, parent);
  // the first button is the default, as on the system's boxes
  if (k.buttons & QMessageBox::Yes)
    box.setDefaultButton(QMessageBox::Yes);
  else
    box.setDefaultButton(QMessageBox::Ok);
  if (k.buttons & QMessageBox::Cancel)
    box.setEscapeButton(QMessageBox::Cancel);
  else if (k.buttons & QMessageBox::No)
    box.setEscapeButton(QMessageBox::No);
  return ButtonId(box.exec(), k.buttons);
}

int MsgInfo(std::string_view text) { return ShowMessageBox(nullptr, text, 0); }
int MsgInfoOwned(QWidget* owner, std::string_view text) { return ShowMessageBox(owner, text, 0); }
int MsgWarning(std::string_view text) { return ShowMessageBox(nullptr, text, 4); }
int MsgWarningOwned(QWidget* owner, std::string_view text) { return ShowMessageBox(owner, text, 4); }
int MsgError(std::string_view text) { return ShowMessageBox(nullptr, text, 1); }
int MsgErrorOwned(QWidget* owner, std::string_view text) { return ShowMessageBox(owner, text, 1); }
int MsgConfirm(std::string_view text) { return ShowMessageBox(nullptr, text, 2); }
int MsgConfirmOwned(QWidget* owner, std::string_view text) { return ShowMessageBox(owner, text, 2); }
int MsgConfirmCancelOwned(QWidget* owner, std::string_view text) { return ShowMessageBox(owner, text, 3); }
int MsgOkCancelOwned(QWidget* owner, std::string_view text) { return ShowMessageBox(owner, text, 8); }

void FitComboDropWidth(QComboBox* combo) {
  if (!combo) return;
  const int charWidth = static_cast<int>(std::lround(std::abs(combo->font().pixelSize() > 0
                                                                   ? combo->font().pixelSize()
                                                                   : combo->fontMetrics().height()) /
                                                      2.0));
  int longest = 0;
  for (int i = 0; i < combo->count(); ++i)
    longest = std::max<int>(longest, static_cast<int>(platform::fromQ(combo->itemText(i)).size()));
  const bool scrolls = combo->count() > combo->maxVisibleItems();
  int needed = longest * charWidth + 5 + (scrolls ? 20 : 0);
  QAbstractItemView* view = combo->view();
  int width;
  if (combo->width() >= needed) {
    width = combo->width();
  } else if (scrolls) {
    width = std::max(combo->width(), std::min(400, needed));
    if (QScreen* screen = combo->screen()) {
      const int left = combo->mapToGlobal(QPoint(0, 0)).x();
      const int room = screen->geometry().right() - 25 - left;
      if (room > 0) width = std::min(width, room);
    }
  } else {
    width = needed;
  }
  view->setMinimumWidth(width);
  combo->setToolTipDuration(-1);
}

void StepProgress(QProgressBar* bar) {
  if (bar) bar->setValue(std::min(bar->value() + 1, bar->maximum()));
  QApplication::processEvents();
}

void InitProgress(QProgressBar* bar, int maximum) {
  if (bar) {
    bar->setMinimum(0);
    bar->setMaximum(maximum);
    bar->setValue(0);
    bar->setVisible(true);
  }
  QApplication::processEvents();
}

}  // namespace tax
