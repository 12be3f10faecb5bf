/*
 * Builds the add-period dialog from its template after registering the task dialogs. setBBQ keeps
 * the raw period code, while edit 1000 shows its display text.
 */
#include "folium/kit/uRpAddBbqDlg.h"

#include "folium/kit/uTaskDlgCommon.h"
#include "folium/kit/winfunc.h"
#include "platform/codec/qtext.h"

#include <QLineEdit>

namespace folium::kit {

void TAddBBqDlg::Create(HWND parent) {
  RegisterTaskDialogs();
  TDlgRes::Create(parent, kAddBbqDialogId);
}

void TAddBBqDlg::setBBQ(const std::string& value) {
  FBBQ = value;
  // Without a display function, the raw code is shown as it is.
  const std::string text = FDisplay ? FDisplay(value, FBbqType) : value;
  if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(GetHandle(), 1000))) e->setText(platform::toQ(text));
}

}  // namespace folium::kit
