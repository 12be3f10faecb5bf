#pragma once
// The "查看(&V)" menu that the application's list windows share: the tool
// bar, the status bar, the button captions and the buttons' hints, each a
// checked item that starts on.

#include <QSize>

#include <string>

class QAction;
class QMenu;
class QStatusBar;
class QToolBar;

namespace tax {

struct TToolBarView {
  QAction* mniTool = nullptr;
  QAction* mniStatus = nullptr;
  QAction* mniCaption = nullptr;
  QAction* mniHint = nullptr;
};

// Fills `view` with the four items over the bar and the status bar. Hiding
// the tool bar hides the separator and the two items that only concern it.
// Captions on make the buttons `withCaptions` large, off `without`.
TToolBarView AddToolBarViewMenu(QMenu* view, QToolBar* bar, QStatusBar* status, const std::string& statusCaption,
                                QSize withCaptions, QSize without);
void SetToolBarCaptions(QToolBar* bar, bool on, QSize withCaptions, QSize without);

}  // namespace tax
