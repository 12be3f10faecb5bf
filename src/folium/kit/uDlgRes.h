#pragma once
// Dialogs made from dialog resources (resource_dlg.h): TDlgRes is a kit
// window whose widget is a modeless dialog; TModalDlg runs a dialog modally
// and routes its messages to its own message methods.

#include "folium/base/winmsg.h"
#include "folium/kit/resource_dlg.h"
#include "folium/kit/winctrl.h"
#include "rtl/Classes.h"

#include <QPointer>

#include <functional>

namespace folium::kit {

class TDlgRes : public TWindow {
 public:
  // Creates the window as CreateOverlapped does; "can not create window."
  // when the template is empty or not among the resources.
  void Create(HWND parent, const TResName& dialogTemplate);

  virtual void ShowDlg();
  virtual void HideDlg();

  const TResName& DialogTemplate() const { return FTemplate; }

 protected:
  // For descendants that create the window with styles of their own.
  void SetDialogTemplate(const TResName& dialogTemplate) { FTemplate = dialogTemplate; }
  QWidget* CreateWindowHandle(QWidget* parent, uint32_t exStyle, uint32_t style) override;

 private:
  TResName FTemplate;
};

class TModalDlg : public rtl::TObject, public TMessageTarget {
 public:
  using TCloseQueryEvent = std::function<void(bool& canClose)>;

  TModalDlg(HWND parent, const TResName& dialogTemplate);
  ~TModalDlg() override;

  // Runs the dialog and answers the value it ended with; -1 when the
  // template is not among the resources.
  int32_t ShowModal();

  // Every message of the running dialog; nothing raised leaves it.
  virtual void WndProc(TMessage& msg);

  HWND DialogHandle() const { return FDialogHandle; }
  QDialog* Dialog() const { return FDialog; }
  void SetOnCloseQuery(TCloseQueryEvent e) { FOnCloseQuery = std::move(e); }

  void DispatchMessage(TMessage& msg) override { WndProc(msg); }
  QObject* MessageObject() const override;

 protected:
  // After IDOK/IDCANCEL handling, for every WM_COMMAND.
  virtual void Command(int32_t notifyCode, int32_t itemId, HWND control);
  // After the dialog was centred.
  virtual void InitDialog();
  // On WM_DESTROY.
  virtual void Destroying();
  virtual bool CanClose(int32_t result);
  // Ends the dialog with result when CanClose and OnCloseQuery allow it.
  virtual void CloseDialog(int32_t result);
  // Message methods.
  virtual void Dispatch(TMessage& msg);

 private:
  TResName FTemplate;
  HWND FParent;
  HWND FDialogHandle = 0;
  QPointer<TResDialogWidget> FDialog;
  TCloseQueryEvent FOnCloseQuery;
  bool FEnded = false;
  int32_t FResult = 0;
};

}  // namespace folium::kit
