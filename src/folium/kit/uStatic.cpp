/*
 * Wraps a QLabel as a "STATIC" window that shows either a caption or a picture. Setting a picture
 * keeps a copy of it and resizes the control to it. A left-button release is turned into a
 * CN_COMMAND, which runs the click handler.
 */
#include "folium/kit/uStatic.h"

#include "folium/kit/dcfunc.h"
#include "platform/codec/qtext.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPixmap>

namespace folium::kit {

QWidget* TStaticText::CreateWindowHandle(QWidget* parent, uint32_t, uint32_t style) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  label->setGeometry(0, 0, 100, 100);
  // The label is shown only when the style asks for it; both Create methods leave WS_VISIBLE out,
  // so the control starts hidden.
  if (style & WS_VISIBLE) label->show();
  return label;
}

void TStaticText::CreateBitmap(HWND parent) { TWindow::Create(parent, WS_EX_WINDOWEDGE, WS_CHILD | WS_CLIPCHILDREN); }

void TStaticText::CreateText(HWND parent) {
  TWindow::Create(parent, WS_EX_WINDOWEDGE, WS_CHILD | WS_CLIPCHILDREN);
  if (Widget()) Widget()->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  SetHeight(15);
}

void TStaticText::SetBitmap(const QImage& bitmap) {
  FBitmap = bitmap;
  if (auto* label = qobject_cast<QLabel*>(Widget())) label->setPixmap(bitmap.isNull() ? QPixmap() : QPixmap::fromImage(bitmap));
  // A null picture clears the label but keeps the current size.
  if (!bitmap.isNull()) {
    SetWidth(bitmap.width());
    SetHeight(bitmap.height());
  }
}

void TStaticText::LoadBitmapFile(const std::string& fileName) { SetBitmap(LoadPictureBitmap(fileName)); }

void TStaticText::SetCaption(const std::string& text) {
  if (auto* label = qobject_cast<QLabel*>(Widget())) label->setText(platform::toQ(text));
}

void TStaticText::Click() {
  if (FOnClick) FOnClick(this);
}

void TStaticText::Dispatch(TMessage& msg) {
  // The release is re-sent to the control's own handle as CN_COMMAND and is still passed on to
  // TWindow::Dispatch below.
  if (msg.Msg == WM_LBUTTONUP) SendMessage(GetHandle(), CN_COMMAND, 0, GetHandle());
  if (msg.Msg == CN_COMMAND) {
    Click();
    return;
  }
  TWindow::Dispatch(msg);
}

}  // namespace folium::kit
