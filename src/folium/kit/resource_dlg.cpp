/*
 * Keeps a registry of dialog builders keyed by normalised resource name, and turns template item
 * lists into Qt controls. Registering a template wraps it in a builder that calls
 * BuildDialogTemplate, and BuildDialogResource runs the stored builder on a caller's dialog.
 * Buttons report clicks as WM_COMMAND, through TResDialogWidget::SendCommand when the dialog is
 * one, else straight to the dialog's handle. TResDialogWidget turns Esc and the close box into
 * messages instead of closing.
 */
#include "folium/kit/resource_dlg.h"

#include "folium/base/winmsg.h"
#include "folium/kit/winctrl.h"
#include "folium/kit/winfunc.h"
#include "platform/codec/qtext.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include <cctype>
#include <map>

namespace folium::kit {

namespace {

// The progress dialog: status line across the top over an etched band, a
// picture at the top right, the log, the bar, a free text at the bottom
// left and the Cancel button.
TDlgTemplate ProgressTemplate() {
  using K = TDlgItemKind;
  // Sizes and positions are in dialog units, converted when built: 260 x 152 becomes 390 x 228
  // pixels.
  TDlgTemplate t;
  t.Cx = 260;
  t.Cy = 152;
  t.Items = {
      {K::EtchedFrame, 8888, "", 0, 0, 260, 30},
      {K::Static, 100, "", 7, 10, 214, 10},
      {K::Bitmap, 8803, "", 228, 3, 24, 24, false, 0, 8803},
      {K::Memo, 101, "", 7, 36, 246, 74, true},
      {K::ProgressBar, 102, "", 7, 115, 246, 10},
      {K::Static, 103, "", 7, 134, 180, 10},
      {K::Button, 104, "取消", 203, 131, 50, 14},
  };
  return t;
}

// Built on first use with the progress dialog already registered, so kProgressDialogId resolves
// without any caller registering it.
std::map<std::string, TDialogBuilder>& Registry() {
  static std::map<std::string, TDialogBuilder> registry = [] {
    std::map<std::string, TDialogBuilder> r;
    r[TResName(kProgressDialogId).Key()] = [t = ProgressTemplate()](QDialog* d) { BuildDialogTemplate(t, d); };
    return r;
  }();
  return registry;
}

// The id is ignored; every bitmap item shows the style's 32 x 32 information icon.
QPixmap BitmapResource(QWidget* w, int32_t id) {
  // The program carries no bitmaps of its own; the style's picture stands in.
  (void)id;
  return w->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32);
}

}  // namespace

// A number becomes "#" plus its digits, so 8800 gives "#8800". A name has only its ASCII letters
// upper-cased, leaving bytes at 0x80 and above untouched so double-byte characters stay intact;
// "about" and "About" thus share one key. A non-empty name takes precedence over Id.
std::string TResName::Key() const {
  if (Name.empty()) return "#" + std::to_string(Id);
  std::string k = Name;
  for (char& c : k)
    if (static_cast<unsigned char>(c) < 0x80) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

// Integer arithmetic truncates: 7 units give 10 pixels across (42 / 4) and 10 down (84 / 8).
int32_t DialogUnitsX(int32_t units) { return units * 6 / 4; }
int32_t DialogUnitsY(int32_t units) { return units * 12 / 8; }

void RegisterDialogResource(const TResName& name, TDialogBuilder builder) {
  // An empty name or an empty builder is ignored, leaving any earlier registration in place.
  if (name.Empty() || !builder) return;
  Registry()[name.Key()] = std::move(builder);
}

void RegisterDialogResource(const TResName& name, TDlgTemplate layout) {
  // Moves the template into the builder, so later changes to the caller's copy have no effect.
  RegisterDialogResource(name, [t = std::move(layout)](QDialog* d) { BuildDialogTemplate(t, d); });
}

bool HasDialogResource(const TResName& name) { return !name.Empty() && Registry().count(name.Key()) > 0; }

bool BuildDialogResource(const TResName& name, QDialog* dialog) {
  // Returns false for a null dialog, an empty name or an unregistered key, without calling any
  // builder.
  if (!dialog || name.Empty()) return false;
  auto it = Registry().find(name.Key());
  if (it == Registry().end()) return false;
  it->second(dialog);
  return true;
}

void BuildDialogTemplate(const TDlgTemplate& layout, QDialog* dialog) {
  QFont font(platform::toQ(layout.FontName));
  // Converts points to pixels at 96 per inch, so size 9 gives 12 pixels; the size never falls
  // below 1.
  font.setPixelSize(std::max(1, layout.FontSize * 96 / 72));
  dialog->setFont(font);
  dialog->setWindowTitle(platform::toQ(layout.Caption));
  dialog->resize(DialogUnitsX(layout.Cx), DialogUnitsY(layout.Cy));
  // Null when the dialog is a plain QDialog; the button lambdas capture it to choose how a click
  // is sent.
  auto* resDialog = dynamic_cast<TResDialogWidget*>(dialog);
  for (const TDlgItem& item : layout.Items) {
    QWidget* w = nullptr;
    const QString text = platform::toQ(item.Text);
    switch (item.Kind) {
      case TDlgItemKind::Static: {
        auto* l = new QLabel(text, dialog);
        l->setAlignment((item.Align == 1   ? Qt::AlignHCenter
                         : item.Align == 2 ? Qt::AlignRight
                                           : Qt::AlignLeft) |
                        Qt::AlignVCenter);
        w = l;
        break;
      }
      case TDlgItemKind::Edit: {
        auto* e = new QLineEdit(text, dialog);
        e->setReadOnly(item.ReadOnly);
        w = e;
        break;
      }
      case TDlgItemKind::Memo: {
        auto* e = new QPlainTextEdit(text, dialog);
        e->setReadOnly(item.ReadOnly);
        w = e;
        break;
      }
      case TDlgItemKind::Button:
      case TDlgItemKind::DefButton: {
        auto* b = new QPushButton(text, dialog);
        // Auto-default is off, so Enter clicks only a DefButton rather than whichever push button
        // has focus.
        b->setAutoDefault(false);
        b->setDefault(item.Kind == TDlgItemKind::DefButton);
        const int32_t id = item.Id;
        QObject::connect(b, &QPushButton::clicked, dialog, [dialog, resDialog, id] {
          if (resDialog) resDialog->SendCommand(id);
          else SendMessage(HandleOfWidget(dialog), WM_COMMAND, MakeLong(id, BN_CLICKED), 0);
        });
        w = b;
        break;
      }
      case TDlgItemKind::CheckBox:
        w = new QCheckBox(text, dialog);
        break;
      case TDlgItemKind::ProgressBar: {
        auto* p = new QProgressBar(dialog);
        p->setTextVisible(false);
        p->setRange(0, 100);
        p->setValue(0);
        w = p;
        break;
      }
      case TDlgItemKind::Bitmap: {
        auto* l = new QLabel(dialog);
        l->setPixmap(BitmapResource(dialog, item.Picture));
        l->setAlignment(Qt::AlignCenter);
        w = l;
        break;
      }
      case TDlgItemKind::EtchedFrame: {
        auto* f = new QFrame(dialog);
        f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        w = f;
        break;
      }
    }
    // Every control gets its id and geometry the same way, whatever its kind.
    SetDlgItemId(w, item.Id);
    w->setGeometry(DialogUnitsX(item.X), DialogUnitsY(item.Y), DialogUnitsX(item.Cx), DialogUnitsY(item.Cy));
    // Lowered below the items created earlier, so the etched band sits behind the text placed over
    // it.
    if (item.Kind == TDlgItemKind::EtchedFrame) w->lower();
  }
}

// ---------------------------------------------------------------- widget

TResDialogWidget::TResDialogWidget(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  // Closing never deletes the widget; whoever created it keeps ownership.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setSizeGripEnabled(false);
}

// A handle set with SetHandle wins; otherwise the handle the kit assigns to this widget is used.
HWND TResDialogWidget::Handle() const { return FHandle ? FHandle : HandleOfWidget(this); }

LRESULT TResDialogWidget::SendCommand(int32_t id, int32_t code) {
  return SendMessage(Handle(), WM_COMMAND, MakeLong(id, code), 0);
}

// QDialog::reject is not called, so Esc never closes the dialog by itself; only the IDCANCEL
// handler can.
void TResDialogWidget::reject() {
  // Esc: the dialog manager's IDCANCEL; the handler decides what ends.
  SendCommand(2);
}

bool TResDialogWidget::event(QEvent* e) {
  // Posted kit messages are delivered before Qt handles the event.
  if (DeliverPostedMessage(e)) return true;
  return QDialog::event(e);
}

// The close is always refused here; the SC_CLOSE handler, or the IDCANCEL handler when that
// returns 0, must end the dialog. With no handle nothing is sent and the window stays open.
void TResDialogWidget::closeEvent(QCloseEvent* e) {
  e->ignore();
  const HWND h = Handle();
  if (!h) return;
  if (SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0) == 0) SendCommand(2);
}

}  // namespace folium::kit
