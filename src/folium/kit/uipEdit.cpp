/*
 * Builds an address-style entry field out of up to MaxIpSections pick-edit sections laid side by
 * side, each as wide as its Length in characters. Owners talk to it by messages handled in
 * Message: sections are added, queried by 1-based number, and the text is split across them or
 * joined from them. Each section's keys pass through SectionKey, which moves focus to a neighbour
 * at the edges and when a section fills. Notifications from a section go on to the owner with the
 * section's 1-based number.
 */
#include "folium/kit/uipEdit.h"

#include "folium/kit/upickEdit.h"
#include "folium/kit/winctrl.h"
#include "folium/kit/winfunc.h"
#include "platform/codec/qtext.h"

#include <QFontMetrics>
#include <QLineEdit>

#include <cstring>

namespace folium::kit {

TIpEdit::TIpEdit(QWidget* parent, uint32_t /*style*/, int32_t id) : THandleWidget<QWidget>(parent), FId(id) {
  setObjectName(QStringLiteral("IPEDIT"));
  setCursor(Qt::IBeamCursor);
  // An id of 0 leaves the widget without a dialog item id.
  if (id) SetDlgItemId(this, id);
}

TIpEdit::~TIpEdit() = default;

TPickEdit* TIpEdit::Section(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FWindows[index];
}

HWND TIpEdit::Owner() const { return HandleOfWidget(parentWidget()); }

int32_t TIpEdit::IndexOfWindow(HWND window) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FWindows[i]->Handle() == window) return i;
  return -1;
}

int32_t TIpEdit::IndexOfEdit(HWND edit) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FWindows[i]->EditHandle() == edit) return i;
  return -1;
}

HWND TIpEdit::AddSection(const TIpSection& rec) {
  // A full control answers 0 instead of a handle.
  if (Count() >= MaxIpSections) return 0;
  auto* section = new TPickEdit(this, rec.Style | WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  if (rec.DropDown == 1) SendMessage(section->Handle(), PEM_GETLIST, 0, 0);
  if (rec.DropDown == 2) SendMessage(section->Handle(), PEM_GETTREE, 0, 0);
  const QFont f = font();
  SendMessage(section->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(&f), 0);
  SendMessage(section->Handle(), EM_LIMITTEXT, rec.Length, 0);
  // The index is looked up by handle at each key, not captured, so it follows the section's
  // position in FWindows.
  section->SetKeyHook([this, section](TMessage& msg) { return SectionKey(IndexOfWindow(section->Handle()), msg); });
  TIpSection stored = rec;
  stored.Window = section->Handle();
  FWindows.push_back(section);
  FSections.push_back(stored);
  section->show();
  Layout();
  return stored.Window;
}

void TIpEdit::Layout() {
  // The resize below fires resizeEvent, which calls Layout again; the flag stops that nesting.
  if (FInLayout) return;
  FInLayout = true;
  const int cw = QFontMetrics(font()).horizontalAdvance(QLatin1Char('K'));
  int x = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    // Sections sit one pixel apart: lengths 3 and 3 with a K width of 8 place sections at 0 and
    // 25, each 24 wide, and make the control 49 wide.
    const int w = FSections[i].Length * cw;
    FWindows[i]->setGeometry(x, 0, w, height());
    x += w + 1;
  }
  if (Count() > 0 && width() != x - 1) resize(x - 1, height());
  FInLayout = false;
}

void TIpEdit::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Layout();
}

void TIpEdit::FocusSection(int32_t index) {
  if (TPickEdit* s = Section(index)) SendMessage(s->Handle(), WM_SETFOCUS, 0, 0);
}

LRESULT TIpEdit::SectionKey(int32_t index, TMessage& msg) {
  TPickEdit* section = Section(index);
  if (!section) return 0;
  QLineEdit* edit = section->Edit();
  if (msg.Msg == WM_KEYDOWN) {
    const auto vk = static_cast<int32_t>(msg.WParam);
    if ((vk == VK_BACK || vk == VK_LEFT) && edit->cursorPosition() == 0 && !edit->hasSelectedText()) {
      // FocusSection ignores indexes out of range, so keys at the outer edges leave focus where it
      // is.
      FocusSection(index - 1);
    } else if (vk == VK_RIGHT && edit->cursorPosition() == edit->text().size()) {
      FocusSection(index + 1);
    } else if (vk == VK_RETURN || vk == VK_ESCAPE) {
      // Enter and Escape are passed on to the owner as its own key-down.
      PostMessage(Owner(), WM_KEYDOWN, vk, 0);
    }
  } else if (msg.Msg == WM_CHAR) {
    const auto ch = static_cast<unsigned char>(msg.WParam);
    // The length is in bytes of the text fromQ returns. With Length 3 and two characters typed, a
    // third printable one moves focus to the next section.
    const auto length = static_cast<int32_t>(platform::fromQ(edit->text()).size());
    // The character still goes into this section, which is then full.
    if (ch >= 0x20 && length == FSections[index].Length - 1) FocusSection(index + 1);
  }
  return 0;
}

void TIpEdit::Message(TMessage& msg) {
  msg.Result = 0;
  switch (msg.Msg) {
    case IPM_ADDSECTION:
      if (msg.WParam) msg.Result = AddSection(*reinterpret_cast<const TIpSection*>(msg.WParam));
      break;
    case IPM_GETSECTION:
      // Section numbers in WParam are 1-based: 1 means the first section.
      if (TPickEdit* s = Section(static_cast<int32_t>(msg.WParam) - 1)) msg.Result = s->Handle();
      break;
    case IPM_GETCOUNT:
      msg.Result = Count();
      break;
    case IPM_GETSECTIONINFO: {
      const auto index = static_cast<int32_t>(msg.WParam) - 1;
      if (index >= 0 && index < Count() && msg.LParam) {
        *reinterpret_cast<TIpSection*>(msg.LParam) = FSections[index];
        msg.Result = 1;
      }
      break;
    }
    case PEN_DROPDOWN: {
      const int32_t index = IndexOfWindow(static_cast<HWND>(msg.WParam));
      // The owner gets the 1-based section number in WParam.
      if (index >= 0) msg.Result = SendMessage(Owner(), PEN_DROPDOWN, index + 1, msg.LParam);
      break;
    }
    case PEN_PICKED: {
      const int32_t index = IndexOfWindow(static_cast<HWND>(msg.WParam));
      if (index >= 0) PostMessage(Owner(), PEN_PICKED, index + 1, 0);
      break;
    }
    case WM_SETTEXT: {
      const std::string text = msg.LParam ? reinterpret_cast<const char*>(msg.LParam) : "";
      std::size_t at = 0;
      for (int32_t i = 0; i < Count(); ++i) {
        // Each section takes what CutGbkText gives for its Length from the rest of the text; once
        // the text runs out, later sections are set empty.
        const std::string part = at < text.size() ? CutGbkText(text.substr(at), FSections[i].Length) : std::string();
        at += part.size();
        SendMessage(FWindows[i]->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(part.c_str()));
      }
      msg.Result = 1;
      break;
    }
    case WM_GETTEXT: {
      std::string text;
      for (TPickEdit* s : FWindows) text += platform::fromQ(s->Edit()->text());
      auto* buffer = reinterpret_cast<char*>(msg.LParam);
      if (buffer && msg.WParam > 0) {
        // Copies at most WParam - 1 bytes and terminates: with WParam 5 and joined text 192168 the
        // buffer gets 1921 and the result is 4. With no buffer the result stays 0.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(msg.WParam - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        msg.Result = static_cast<LRESULT>(n);
      }
      break;
    }
    case WM_GETTEXTLENGTH: {
      LRESULT n = 0;
      for (TPickEdit* s : FWindows) n += SendMessage(s->Handle(), WM_GETTEXTLENGTH, 0, 0);
      msg.Result = n;
      break;
    }
    case WM_ENABLE:
      for (TPickEdit* s : FWindows) SendMessage(s->Handle(), WM_ENABLE, msg.WParam, 0);
      break;
    case WM_SETFONT:
      if (msg.WParam) setFont(*reinterpret_cast<const QFont*>(msg.WParam));
      for (TPickEdit* s : FWindows) SendMessage(s->Handle(), WM_SETFONT, msg.WParam, 0);
      Layout();
      break;
    case WM_SETFOCUS:
      for (TPickEdit* s : FWindows) {
        // Focus goes to the first section that is not read-only.
        if (!s->Edit()->isReadOnly()) {
          SendMessage(s->Handle(), WM_SETFOCUS, 0, 0);
          break;
        }
      }
      break;
    case WM_COMMAND: {
      const int32_t code = HiWord(msg.WParam);
      if (code == EN_CHANGE) {
        // A section's change is posted to the owner as a change of this control, under its id and
        // handle.
        PostMessage(Owner(), WM_COMMAND, MakeLong(FId, EN_CHANGE), Handle());
      } else if (code == EN_MAXTEXT) {
        // EN_MAXTEXT carries the full edit's handle, so it is matched with IndexOfEdit, not the
        // section handle.
        const int32_t index = IndexOfEdit(static_cast<HWND>(msg.LParam));
        if (index >= 0) FocusSection(index + 1);
      }
      break;
    }
    default:
      break;
  }
}

HWND CreateIpEdit(QWidget* parent, uint32_t style, int32_t id, const TRect& bounds) {
  auto* edit = new TIpEdit(parent, style, id);  // owned by the parent widget
  edit->setGeometry(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  if (style & WS_VISIBLE) edit->show();
  return edit->Handle();
}

// Null when the handle belongs to any other kind of window target.
TIpEdit* FindIpEdit(HWND handle) { return dynamic_cast<TIpEdit*>(FindWindowTarget(handle)); }

}  // namespace folium::kit
