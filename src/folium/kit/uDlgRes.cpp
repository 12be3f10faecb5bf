/*
 * Builds dialogs from dialog resources in two forms. TDlgRes is a kit window: Create stores the
 * template, and window creation builds a modeless dialog widget from it. TModalDlg builds a dialog
 * widget on the stack for each ShowModal call. It gives the dialog a window handle whose messages
 * come back to WndProc and Dispatch, and the message methods (InitDialog, Command, Destroying) run
 * between WM_INITDIALOG and WM_DESTROY. CloseDialog ends the run, either before exec starts or
 * through QDialog::done.
 */
#include "folium/kit/uDlgRes.h"

#include "folium/kit/winfunc.h"

namespace folium::kit {

// ---------------------------------------------------------------- TDlgRes

void TDlgRes::Create(HWND parent, const TResName& dialogTemplate) {
  // The template must be stored before CreateOverlapped, because window creation reads it in
  // CreateWindowHandle.
  FTemplate = dialogTemplate;
  CreateOverlapped(parent);
}

QWidget* TDlgRes::CreateWindowHandle(QWidget* parent, uint32_t exStyle, uint32_t) {
  // Without the resource no widget is returned, so no window is created.
  if (!HasDialogResource(FTemplate)) return nullptr;
  // The template decides the dialog's frame; only these extended styles apply.
  Qt::WindowFlags flags = (exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Dialog;
  if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
  auto* dialog = new TResDialogWidget(parent, flags);
  BuildDialogResource(FTemplate, dialog);
  return dialog;
}

void TDlgRes::ShowDlg() { SetVisible(true); }

void TDlgRes::HideDlg() { SetVisible(false); }

// ---------------------------------------------------------------- TModalDlg

TModalDlg::TModalDlg(HWND parent, const TResName& dialogTemplate) : FTemplate(dialogTemplate), FParent(parent) {}

TModalDlg::~TModalDlg() {
  if (FDialogHandle) FreeWindowHandle(FDialogHandle);
}

QObject* TModalDlg::MessageObject() const { return FDialog.data(); }

int32_t TModalDlg::ShowModal() {
  // A second call while a dialog is running returns -1, because FDialog is still set for the
  // running one.
  if (!HasDialogResource(FTemplate) || FDialog) return -1;
  TResDialogWidget dialog(WidgetOfHandle(FParent));
  BuildDialogResource(FTemplate, &dialog);
  // FDialog and the handle must be set before WM_INITDIALOG, so the handlers can reach the dialog
  // and CloseDialog can end it.
  FDialog = &dialog;
  FDialogHandle = AllocWindowHandle(this);
  dialog.SetHandle(FDialogHandle);
  FEnded = false;
  FResult = 0;
  SendMessage(FDialogHandle, WM_INITDIALOG, 0, 0);
  // A dialog may end while it starts; it is then never shown.
  const int32_t result = FEnded ? FResult : dialog.exec();
  SendMessage(FDialogHandle, WM_DESTROY, 0, 0);
  // The handle is zeroed as it is freed, so the destructor does not free it a second time.
  FreeWindowHandle(std::exchange(FDialogHandle, 0));
  FDialog = nullptr;
  return result;
}

void TModalDlg::WndProc(TMessage& msg) {
  try {
    Dispatch(msg);
  } catch (...) {
    // The dialog keeps running whatever a handler raised.
  }
}

void TModalDlg::Dispatch(TMessage& msg) {
  switch (msg.Msg) {
    case WM_INITDIALOG:
      if (FDialog) CenterWidgetOn(FDialog.data(), nullptr);
      InitDialog();
      break;
    case WM_COMMAND: {
      const int32_t id = LoWord(msg.WParam);
      // Ids 1 and 2 are handled as IDOK and IDCANCEL. Command still runs afterwards, whether or
      // not the close was allowed.
      if (id == 1 || id == 2) CloseDialog(id);
      Command(HiWord(msg.WParam), id, static_cast<HWND>(msg.LParam));
      break;
    }
    case WM_SYSCOMMAND:
      // The low four bits of a system command value are not part of the command, so they are
      // masked off before comparing.
      if ((msg.WParam & 0xFFF0) == SC_CLOSE) {
        CloseDialog(2);
        // A nonzero result tells the sender the close request was handled here.
        msg.Result = 1;
      }
      break;
    case WM_DESTROY:
      Destroying();
      break;
    default:
      break;
  }
}

void TModalDlg::Command(int32_t, int32_t, HWND) {}

void TModalDlg::InitDialog() {}

void TModalDlg::Destroying() {}

bool TModalDlg::CanClose(int32_t) { return true; }

void TModalDlg::CloseDialog(int32_t result) {
  // Both CanClose and OnCloseQuery must allow the close. Either one refusing leaves the dialog
  // running and its result unchanged.
  if (!CanClose(result)) return;
  bool canClose = true;
  if (FOnCloseQuery) FOnCloseQuery(canClose);
  if (!canClose) return;
  // FEnded and FResult carry the result when this runs during WM_INITDIALOG, before exec has
  // started.
  FEnded = true;
  FResult = result;
  if (FDialog) FDialog->done(result);
}

}  // namespace folium::kit
