/*
 * Runs the progress dialog behind the IProgress interface. ShowDlg and HideDlg keep a nesting
 * count: only the outermost show disables the program's other windows and shows the dialog, and
 * only the matching last hide undoes that and empties the log. There are two bar records, and
 * every bar index is masked to 0 or 1. Positions are kept unscaled and divided by the bar's
 * Divisor before they reach the control. StartRange, MoveBy, StepIt and SetPosition update a
 * record, and ShowPosition then pushes it to the control and the time-left label. Cancel sets a
 * flag that CheckCancel turns into an ECancelException.
 */
#include "folium/kit/uResProgress.h"

#include "folium/base/strfunc.h"
#include "folium/base/sysfunc.h"
#include "folium/kit/winctrl.h"
#include "folium/kit/winfunc.h"
#include "platform/codec/qtext.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

namespace folium::kit {

namespace {

uint32_t TickCount() {
  using namespace std::chrono;
  // Truncating to 32 bits wraps about every 49.7 days. Unsigned subtraction of two ticks still
  // gives the right difference across one wrap.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

std::string TimeLeftText(uint32_t elapsedMs, int32_t minimum, int32_t position, int32_t maximum) {
  // No progress yet means there is no rate to project from, and this also avoids dividing by zero.
  if (position == minimum) return {};
  // The time per unit so far is multiplied by the units left. Example: 10000 ms for positions 0 to
  // 20 of 100 gives 10000 / 20 * 80 = 40000 ms.
  const double left = static_cast<double>(elapsedMs) / (static_cast<double>(position) - minimum) *
                      (static_cast<double>(maximum) - position);
  // A negative estimate, for a position past the maximum or below the minimum, becomes 0. Huge
  // estimates stop at the largest uint32_t.
  const double ms = std::clamp(std::round(left), 0.0, 4294967295.0);
  std::string text = MsToTimeText(static_cast<uint32_t>(ms));
  std::string out = "估计剩余时间：";
  out += text.empty() ? std::string("0") : text;
  return out;
}

TResProgress::TResProgress() {
  SetDialogTemplate(kProgressDialogId);
  TWindow::Create(0, WS_EX_TOOLWINDOW, WS_POPUP | WS_CAPTION);
  // The status line stands on the window colour, as it did on the band.
  if (auto* status = qobject_cast<QLabel*>(GetDlgItem(GetHandle(), idStatus))) {
    QPalette pal = status->palette();
    pal.setColor(QPalette::Window, ToQColor(clWindow));
    status->setPalette(pal);
    status->setAutoFillBackground(true);
  }
}

TResProgress::~TResProgress() {
  try {
    // HideDlg may throw, and nothing may escape a destructor. A single call undoes only a single
    // outstanding show.
    HideDlg();
  } catch (...) {
  }
  DestroyWnd();
}

void TResProgress::ShowDlg() {
  if (FShowCount == 0) {
    EnableThreadWindows(FDisabled);
    // A new run: a Cancel pressed in an earlier one no longer counts.
    FCancelled = false;
    // The list of windows disabled here is kept in FDisabled, so the matching final HideDlg can
    // enable exactly those windows again.
    FDisabled = DisableThreadWindows(Widget());
    CenterWindowOn(GetHandle(), 0);
    SetVisible(true);
    if (QWidget* w = Widget()) w->raise();
    // The dialog is raised and kept topmost so it stays above the windows that were just disabled.
    SetWindowTopMost(GetHandle(), true);
  }
  ++FShowCount;
}

void TResProgress::HideDlg() {
  // An unbalanced hide must not leave the count below zero, or the next
  // show would never show.
  if (FShowCount <= 0) return;
  // Nested hides only count down. Example: two shows and one hide leave the count at 1 and the
  // dialog on screen.
  if (--FShowCount > 0) return;
  EnableThreadWindows(FDisabled);
  SetVisible(false);
  EmptyLog();
}

void TResProgress::Dispatch(TMessage& msg) {
  // The Cancel command is handled here and never passed on to TDlgRes::Dispatch. Long work sees it
  // through GetCancelled or CheckCancel.
  if (msg.Msg == WM_COMMAND && LoWord(msg.WParam) == idCancel) {
    FCancelled = true;
    ProgressCancelled();
    if (FOnCancel) FOnCancel();
    return;
  }
  TDlgRes::Dispatch(msg);
}

void TResProgress::SetCaption(const std::string& text) { SetText(text); }

void TResProgress::SetStatusText(const std::string& text) {
  // Empty text keeps the previous status, but the dialog is still repainted.
  if (!text.empty())
    if (auto* status = qobject_cast<QLabel*>(GetDlgItem(GetHandle(), idStatus))) status->setText(platform::toQ(text));
  // repaint paints right away instead of queuing the paint, so the status shows even while the
  // caller is busy and not processing events.
  if (QWidget* w = Widget(); w && w->isVisible()) w->repaint();
}

void TResProgress::EmptyLog() {
  if (auto* log = qobject_cast<QPlainTextEdit*>(GetDlgItem(GetHandle(), idLog))) log->clear();
}

void TResProgress::AddLogLine(const std::string& text) {
  auto* log = qobject_cast<QPlainTextEdit*>(GetDlgItem(GetHandle(), idLog));
  if (!log) return;
  // Lines as the edit control counts them: the empty one after the last
  // line break counts too.
  if (log->document()->blockCount() > kMaxLogLines) log->clear();
  QString line = platform::toQ(text);
  // Converting CRLF to LF keeps stray carriage returns out of the log.
  line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QTextCursor cursor(log->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(line + QLatin1Char('\n'));
  log->setTextCursor(cursor);
  log->ensureCursorVisible();
}

void TResProgress::StartRange(int32_t minimum, int32_t maximum, int32_t step, int32_t bar) {
  TBar& b = FBars[bar & 1];
  b.Divisor = 1;
  b.Step = step;
  b.Minimum = minimum;
  b.Maximum = maximum;
  while (maximum / b.Divisor > kMaxBarRange) b.Divisor *= 10;
  // The position restarts at 0, not at the minimum. ShowPosition clamps it into the control's
  // range.
  b.Position = 0;
  b.StartTick = b.LastTick = TickCount();
  // Both ends scaled: an unscaled minimum above the scaled maximum would
  // leave the control with no range at all.
  if (auto* control = qobject_cast<QProgressBar*>(GetDlgItem(GetHandle(), (bar & 1) ? idBar1 : idBar0))) {
    const int32_t lo = minimum / b.Divisor;
    control->setRange(lo, std::max(lo, maximum / b.Divisor));
  }
  ShowPosition(bar & 1);
  // Events are processed here so the dialog stays live while the caller's work runs on this
  // thread.
  ProcessPendingMessages();
}

void TResProgress::ShowPosition(int32_t bar) {
  TBar& b = FBars[bar];
  if (auto* control = qobject_cast<QProgressBar*>(GetDlgItem(GetHandle(), bar ? idBar1 : idBar0))) {
    // The control holds a position inside its range.
    control->setValue(std::clamp(b.Position / b.Divisor, control->minimum(), control->maximum()));
  }
  UpdateTimeLeft(bar);
}

void TResProgress::UpdateTimeLeft(int32_t bar) {
  TBar& b = FBars[bar];
  if (!b.TimeLeft || b.Position == b.Minimum) return;
  const uint32_t now = TickCount();
  // The label changes at most once a second. Unsigned subtraction keeps this right across a tick
  // wrap.
  if (now - b.LastTick < 1000) return;
  b.LastTick = now;
  if (auto* label = qobject_cast<QLabel*>(GetDlgItem(GetHandle(), idText)))
    label->setText(platform::toQ(TimeLeftText(now - b.StartTick, b.Minimum, b.Position, b.Maximum)));
}

void TResProgress::MoveBy(int32_t amount, int32_t bar) {
  TBar& b = FBars[bar & 1];
  // The sum is done in 64 bits so a large amount cannot overflow. Example: position 65530 plus 10
  // with maximum 65535 gives 65535.
  const int64_t p = static_cast<int64_t>(b.Position) + amount;
  b.Position = static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, b.Maximum));
  ShowPosition(bar & 1);
  ProcessPendingMessages();
}

// MoveBy masks the bar index itself, so passing the unmasked bar is fine.
void TResProgress::StepIt(int32_t bar) { MoveBy(FBars[bar & 1].Step, bar); }

void TResProgress::SetPosition(int32_t position, int32_t bar) {
  TBar& b = FBars[bar & 1];
  b.Position = ClampInt(position, 0, b.Maximum);
  // Unlike MoveBy, this does not process pending events.
  ShowPosition(bar & 1);
}

void TResProgress::CheckCancel() {
  // The flag stays set until the next outermost ShowDlg, so every later check throws as well.
  if (FCancelled) throw ECancelException();
}

void TResProgress::SetCancelButton(bool show, TCancelEvent onCancel) {
  // The handler is replaced even when the button is being hidden.
  FOnCancel = std::move(onCancel);
  if (QWidget* button = GetDlgItem(GetHandle(), idCancel)) button->setVisible(show);
}

// The label is refreshed now, still subject to the once-a-second limit and the bar's TimeLeft
// flag.
void TResProgress::ShowTimeLeft(bool, int32_t bar) { UpdateTimeLeft(bar & 1); }

void TResProgress::ProcessMessages() { ProcessPendingMessages(); }

}  // namespace folium::kit
