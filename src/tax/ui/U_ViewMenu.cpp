/*
 * Builds the shared view menu of a list window: four checkable items wired to the tool bar, the
 * status bar, the button style and the button tooltips. SetToolBarCaptions sizes the buttons and
 * the bar, both at build time and on each toggle of the caption item.
 */
#include "tax/ui/U_ViewMenu.h"

#include "platform/codec/qtext.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace tax {

// Every tool button gets one fixed size and the bar is 4 pixels taller, so 60×40 buttons give a
// bar 44 high. Captions on shows text only, off shows icons only.
void SetToolBarCaptions(QToolBar* bar, bool on, QSize withCaptions, QSize without) {
  bar->setToolButtonStyle(on ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
  const QSize size = on ? withCaptions : without;
  for (QToolButton* b : bar->findChildren<QToolButton*>()) b->setFixedSize(size);
  bar->setFixedHeight(size.height() + 4);
}

TToolBarView AddToolBarViewMenu(QMenu* view, QToolBar* bar, QStatusBar* status, const std::string& statusCaption,
                                QSize withCaptions, QSize without) {
  TToolBarView v;
  v.mniTool = view->addAction(platform::toQ("工具栏(&T)"));
  v.mniStatus = view->addAction(platform::toQ(statusCaption));
  QAction* separator = view->addSeparator();
  v.mniCaption = view->addAction(platform::toQ("文本标签(&E)"));
  v.mniHint = view->addAction(platform::toQ("显示按钮的提示文字(&H)"));
  // The items are checked before any connect, so the toggled signals this emits reach no handler
  // during setup.
  for (QAction* a : {v.mniTool, v.mniStatus, v.mniCaption, v.mniHint}) {
    a->setCheckable(true);
    a->setChecked(true);
  }
  QObject::connect(v.mniTool, &QAction::toggled, bar, [bar, separator, v](bool on) {
    bar->setVisible(on);
    for (QAction* a : {separator, v.mniCaption, v.mniHint}) a->setVisible(on);
  });
  QObject::connect(v.mniStatus, &QAction::toggled, status, [status](bool on) { status->setVisible(on); });
  QObject::connect(v.mniCaption, &QAction::toggled, bar,
                   [bar, withCaptions, without](bool on) { SetToolBarCaptions(bar, on, withCaptions, without); });
  // Hints off blanks each button's tooltip. Hints on copies it back from the button's default
  // action, so a button without one keeps its tooltip.
  QObject::connect(v.mniHint, &QAction::toggled, bar, [bar](bool on) {
    for (QToolButton* b : bar->findChildren<QToolButton*>())
      if (QAction* a = b->defaultAction()) b->setToolTip(on ? a->toolTip() : QString());
  });
  // Sizes the bar once for the caption item, which starts checked.
  SetToolBarCaptions(bar, true, withCaptions, without);
  return v;
}

}  // namespace tax
