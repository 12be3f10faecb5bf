#pragma once
// A static control showing a text or a picture and reporting clicks.

#include "folium/kit/winctrl.h"

#include <QImage>

#include <functional>

namespace folium::kit {

class TStaticText : public TWindow {
 public:
  void CreateBitmap(HWND parent);
  void CreateText(HWND parent);
  std::string GetWndClassName() const override { return "STATIC"; }
  QWidget* CreateWindowHandle(QWidget* parent, uint32_t exStyle, uint32_t style) override;

  // A given picture also sizes the control; the control keeps a copy.
  void SetBitmap(const QImage& bitmap);
  void LoadBitmapFile(const std::string& fileName);
  const QImage& Bitmap() const { return FBitmap; }
  void SetCaption(const std::string& text);

  void SetOnClick(TNotifyEvent e) { FOnClick = std::move(e); }
  virtual void Click();

 protected:
  void Dispatch(TMessage& msg) override;

 private:
  QImage FBitmap;
  TNotifyEvent FOnClick;
};

}  // namespace folium::kit
