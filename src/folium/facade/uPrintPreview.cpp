/*
 * Shows a modal print preview of report pages and prints from it. TPreviewForm owns a cool bar
 * (report box, zoom box, tool bar) and a scrolling TRpPreviewWindow. That window holds a
 * TPrintPaper child whose paint and resize messages call back into the window's PaintPaper and
 * LayoutPaper. One TReportPrint per window lays out and paints the pages for the screen and is
 * reconfigured for the printer in cmdPrint, which is why painting is suspended while printing. A
 * zoom change travels from the zoom box through the form to the window and paper, and UpdateBoxes
 * writes it back to the boxes. RunModal spins an event loop until the close command sets FClose.
 * The destructor stores the zoom and restores the rows and columns hidden for printing.
 */
#include "folium/facade/uPrintPreview.h"

#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cmath>

#include "folium/base/filefunc.h"
#include "folium/facade/uPrintSelectPage.h"
#include "folium/facade/uRpPrintSet.h"
#include "folium/kit/dlgfunc.h"
#include "folium/kit/myForms.h"
#include "folium/kit/printfunc.h"
#include "folium/kit/ucombobox.h"
#include "folium/kit/uRpProperty.h"
#include "folium/kit/winfunc.h"
#include "folium/model/uRpScriptIntf.h"
#include "platform/codec/qtext.h"
#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Stored as an integer percent: read in ShowPrintPreview and written in the form's destructor.
constexpr const char* kZoomKey = "preview.viewrate";

// The tool bar of the preview. "<" goes back a page and ">" forward, and
// their hints say so.
constexpr const char* kToolBarText =
    "#<? image=tool.bmp>\r\n"
    "<button caption=\"打印\" image=0 command=\"print\"/>\r\n"
    "<button caption=\"设置\" image=1 command=\"printSet\"/>\r\n"
    "<button caption=\"|<\" image=3 command=\"firstPage\" hint=\"第一页\"/>\r\n"
    "<button caption=\"<\" image=3 command=\"priorPage\" hint=\"上一页\"/>\r\n"
    "<button caption=\">\" image=3 command=\"nextPage\" hint=\"下一页\"/>\r\n"
    "<button caption=\">|\" image=3 command=\"lastPage\" hint=\"最后一页\"/>\r\n"
    "<button caption=\"关闭\" image=4 command=\"PrintPreviewClose\"/>\r\n";

// Index 6, "100%", is selected by Build.
constexpr const char* kZooms[] = {"10%", "30%", "50%", "70%", "80%", "90%", "100%", "110%", "130%", "150%", "200%"};

QComboBox* QtBox(kit::TMyCombobox* box) { return box ? qobject_cast<QComboBox*>(box->Widget()) : nullptr; }

// Rounds to the nearest pixel: 794 units at zoom 0.7 give 555.8, which rounds to 556.
int32_t Scaled(int32_t units, double zoom) { return static_cast<int32_t>(std::lround(units * zoom)); }

}  // namespace

// ----------------------------------------------------------------- paper

void TPrintPaper::SetZoom(double zoom) {
  FZoom = zoom;
  // LayoutPaper reads this widget size back to centre the paper or set the scroll ranges.
  if (QWidget* w = Widget()) w->resize(Scaled(FWidth, zoom), Scaled(FHeight, zoom));
}

void TPrintPaper::Dispatch(TMessage& msg) {
  switch (msg.Msg) {
    case WM_ERASEBKGND:
      // The background erase is reported as done; WM_PAINT fills the whole client area white
      // itself.
      msg.Result = 1;
      return;
    case WM_PAINT: {
      TWindow::Dispatch(msg);
      kit::TWinCanvas* canvas = GetCanvas();
      QPainter* painter = canvas ? canvas->Painter() : nullptr;
      if (!painter) return;
      painter->fillRect(QRect(0, 0, GetClientWidth(), GetClientHeight()), Qt::white);
      FOwner->PaintPaper(*painter);
      return;
    }
    case WM_SIZE:
      TWindow::Dispatch(msg);
      FOwner->LayoutPaper();
      return;
    default:
      TWindow::Dispatch(msg);
  }
}

// --------------------------------------------------------- preview window

TRpPreviewWindow::TRpPreviewWindow() : FPaper(this) {}

TRpPreviewWindow::~TRpPreviewWindow() = default;

void TRpPreviewWindow::Create(HWND parent) {
  TScrollWindow::Create(parent, kit::WS_EX_CLIENTEDGE, kit::WS_CHILD | kit::WS_VISIBLE);
  FPaper.Create(GetHandle(), 0, kit::WS_CHILD | kit::WS_VISIBLE);
}

// Works on a copy of the report's print option with the preview rate replaced by the current zoom;
// the report's own option is not changed here.
void TRpPreviewWindow::Recalc(bool forPrinter) {
  TrpfPrintOption o = FReport->getPrintOption();
  o.PreViewRate = FZoom;
  FPrint->SetPrintOption(o, forPrinter);
}

void TRpPreviewWindow::ShowReport(IntfPtr<IReport> report, double zoom) {
  if (!report) return;
  const TrpfPrintOption o = report->getPrintOption();
  // One TReportPrint is created on first use and reused for later reports and for printing.
  if (!FPrint) FPrint = std::make_unique<TReportPrint>();
  FPrint->SetShowPageNumber(report->isReport2() || rtl::SameText(report->getType(), "RpType_QueryList") ||
                            o.MultiPage != 0 || o.NeedPageNum);
  FPrint->SetReport(*report);
  FReport = std::move(report);
  FZoom = zoom;
  Recalc(true);
  int32_t width = 0, height = 0;
  // Paper size comes from the printer's page at 96 dpi; the zoom is applied on top of it in
  // TPrintPaper::SetZoom.
  kit::GetPrinterPageSize96(width, height);
  FPaper.SetPaperSize(width, height);
  FPageIndex = 0;
  // Computed once per report; IsVisible uses it to hide the page buttons for single-page reports.
  FMultiPage = FPrint->GetPageCount() > 1;
  FPaper.SetZoom(FZoom);
  LayoutPaper();
  FPaper.Invalidate();
  SetFocus();
}

void TRpPreviewWindow::SetZoom(double zoom) {
  FZoom = zoom;
  // Before any report is shown, only the paper size and layout change.
  if (FReport && FPrint) Recalc(false);
  FPaper.SetZoom(zoom);
  LayoutPaper();
  FPaper.Invalidate();
  SetFocus();
}

void TRpPreviewWindow::SetPageIndex(int32_t index) {
  FPageIndex = index;
  FPaper.Invalidate();
}

void TRpPreviewWindow::PaintPaper(QPainter& painter) {
  // While printing, the shared TReportPrint is set up for the printer, so no screen page is
  // painted.
  if (FPrinting || !FPrint || !FReport) return;
  Recalc(false);
  // The layout is recomputed on each paint, and an index past the new page count falls back to the
  // first page: index 5 with 4 pages becomes 0.
  if (FPageIndex >= FPrint->GetPageCount()) FPageIndex = 0;
  const TPrintInfo& info = FPrint->Info();
  painter.save();
  {
    // One report unit per 1/96 inch, scaled by the zoom: zoom 1.5 paints at 144 dpi.
    const double dpi = 96.0 * FZoom;
    TPainterPageCanvas canvas(painter, dpi, dpi, info.PaperRect.Left + info.MarginLeft,
                              info.PaperRect.Top + info.MarginTop);
    FPrint->PaintPage(canvas, FPageIndex, false);
  }
  painter.restore();
  // Remembering the positions lets ScrollTo ignore a scroll to the same place.
  FLastPos[SB_HORZ] = GetHorzPos();
  FLastPos[SB_VERT] = GetVertPos();
}

void TRpPreviewWindow::LayoutPaper() {
  if (!Widget() || !FPaper.Widget()) return;
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  const int32_t pw = FPaper.GetWidth(), ph = FPaper.GetHeight();
  auto bar = [this](int32_t which, int32_t client, int32_t paper) {
    kit::TScrollInfo s = GetScrollInfo(which);
    s.Min = 0;
    // Once the paper plus 10 exceeds the client, the range runs to paper+100 with a page of
    // client-4, leaving a 50-unit margin at each end. With client 600 and paper 800: Max 900, Page
    // 596. Otherwise the range equals the client, so there is nothing to scroll.
    if (client < paper + 10) {
      s.Max = paper + 100;
      s.Page = client - 4;
    } else {
      s.Max = client - 1;
      s.Page = client;
    }
    SetScrollInfo(which, s);
  };
  bar(SB_VERT, ch, ph);
  bar(SB_HORZ, cw, pw);
  // A paper that fits is centred (client 1000, paper 800 gives left 100); otherwise it sits 50
  // units in from the edge, shifted by the scroll position.
  const int32_t left = cw >= pw ? (cw - pw) / 2 : 50 - GetHorzPos();
  const int32_t top = ch >= ph ? (ch - ph) / 2 : 50 - GetVertPos();
  FPaper.Widget()->move(left, top);
}

void TRpPreviewWindow::ScrollTo(int32_t pos, int32_t bar) {
  kit::TScrollInfo s = GetScrollInfo(bar);
  // The position is clamped to Max-Page; a negative or unchanged position does nothing. bar&1
  // indexes FLastPos by the SB_HORZ/SB_VERT value.
  pos = std::min(pos, s.Max - s.Page);
  if (pos < 0 || pos == FLastPos[bar & 1]) return;
  s.Pos = pos;
  SetScrollInfo(bar, s);
  FLastPos[bar & 1] = pos;
  QWidget* paper = FPaper.Widget();
  if (!paper) return;
  // Uses the same 50-minus-position placement as LayoutPaper, so scrolling and relayout agree.
  if (bar == SB_HORZ) paper->move(50 - pos, paper->y());
  else paper->move(paper->x(), 50 - pos);
}

void TRpPreviewWindow::Dispatch(TMessage& msg) {
  switch (msg.Msg) {
    case WM_HSCROLL:
    case WM_VSCROLL: {
      const int32_t bar = msg.Msg == WM_HSCROLL ? SB_HORZ : SB_VERT;
      const int32_t code = LoWord(msg.WParam);
      // Thumb tracking and the end of a scroll move the paper straight to the bar's current
      // position.
      if (code == SB_THUMBTRACK || code == SB_ENDSCROLL) {
        ScrollTo(GetScrollInfo(bar).Pos, bar);
        FTracking = true;
      }
      // SB_ENDSCROLL is not passed to the base class.
      if (code != SB_ENDSCROLL) TScrollWindow::Dispatch(msg);
      // Once tracking has happened, the position left by the base class is recorded for this bar.
      if (FTracking) FLastPos[bar] = GetScrollInfo(bar).Pos;
      return;
    }
    case WM_SIZE:
      TScrollWindow::Dispatch(msg);
      LayoutPaper();
      return;
    default:
      TScrollWindow::Dispatch(msg);
  }
}

// ---------------------------------------------------------------- cool bar

void TPreviewCoolBar::Build() {
  // The tool bar is read from a file named in the band text.
  {
    // The temp file object exists only inside this block, so the tool bar file is in place while
    // LoadFromText reads it.
    const TTempFile file(".tmp", kToolBarText);
    // quoted: the data root's path may hold blanks
    LoadFromText(
        "<band name=rpts type=combobox caption=\"报表:\" width=180 readonly=true  fixed=true/>\r\n"
        "<band name=viewrate type=combobox caption=\"显示比例:\" width=60 fixed=true/>\r\n"
        "<band name=toolbar type=toolbar fn=\"" +
        file.FileName() + "\" width=1000 fixed=true/>\r\n");
  }
  if (kit::TMyCombobox* zoom = ZoomBox()) {
    for (const char* z : kZooms) zoom->AddItem(z);
    zoom->SetItemIndex(6);
    if (QComboBox* box = QtBox(zoom)) {
      // Choosing an item and pressing Return in the editable text both lead to ZoomChosen.
      QObject::connect(box, QOverload<int>::of(&QComboBox::activated), box, [this](int) { ZoomChosen(); });
      if (QLineEdit* edit = box->lineEdit())
        QObject::connect(edit, &QLineEdit::returnPressed, box, [this] { ZoomChosen(); });
    }
  }
  // The report box only shows the report in view; it cannot be used to switch reports.
  if (kit::TMyCombobox* reports = ReportBox()) reports->SetEnabled(false);
}

kit::TMyCombobox* TPreviewCoolBar::ReportBox() const { return dynamic_cast<kit::TMyCombobox*>(FindBand("rpts")); }
kit::TMyCombobox* TPreviewCoolBar::ZoomBox() const { return dynamic_cast<kit::TMyCombobox*>(FindBand("viewrate")); }
kit::TRpToolBar* TPreviewCoolBar::ToolBar() const { return dynamic_cast<kit::TRpToolBar*>(FindBand("toolbar")); }

void TPreviewCoolBar::ZoomChosen() {
  QComboBox* box = QtBox(ZoomBox());
  if (!box) return;
  const int index = box->currentIndex();
  // A value typed without choosing an item shows the zoom in force again.
  if (index < 0 || box->currentText() != box->itemText(index)) {
    FForm->SetZoom(FForm->Zoom());
    return;
  }
  std::string text = platform::fromQ(box->itemText(index));
  // The trailing '%' is dropped: "150%" gives 150/100 = 1.5. A result of 0 or less changes
  // nothing.
  if (!text.empty()) text.pop_back();
  const double zoom = rtl::StrToIntDef(text, 0) / 100.0;
  if (zoom > 0) {
    FLastZoom = zoom;
    FForm->SetZoom(zoom);
  }
}

// -------------------------------------------------------------------- form

TPreviewForm::TPreviewForm() = default;

TPreviewForm::~TPreviewForm() {
  // Stored as an integer percent: zoom 1.3 is saved as 130.
  kit::GetRpProperty().setInt(kZoomKey, static_cast<int32_t>(std::lround(FZoom * 100)));
  // Each report hidden in ShowReport is restored here. Exceptions are swallowed because this runs
  // in a destructor.
  for (const std::string& name : FShown) {
    try {
      // Without a task, only the last report shown can be found by name.
      IntfPtr<IReport> r = FTask ? FTask->getReportByName(name) : (FReport && FReport->getName() == name ? FReport : nullptr);
      if (r) r->RestoreNoPrintRowCols();
    } catch (...) {
    }
  }
}

void TPreviewForm::Create(HWND parent, IntfPtr<ITask> task) {
  FTask = std::move(task);
  CreateOverlapped(parent);
  SetText("打印预览");
  // 1024x768 is used when no primary screen exists. The window is inset 50 on each side, with +1
  // because QRect's right and bottom edges are inclusive.
  QRect desk(0, 0, 1024, 768);
  if (QScreen* screen = QGuiApplication::primaryScreen()) desk = screen->availableGeometry();
  SetBoundsRect(TRect{desk.left() + 50, desk.top() + 50, desk.right() + 1 - 50, desk.bottom() + 1 - 50});
  FCoolBar.Create(GetHandle());
  FCoolBar.SetCommander(this);
  FCoolBar.Build();
  FPreview.Create(GetHandle());
  if (FTask) {
    if (kit::TMyCombobox* box = FCoolBar.ReportBox()) {
      for (int32_t i = 0; i < FTask->getReportCount(); ++i)
        if (IntfPtr<IReport> r = FTask->getReportbyIndex(i)) box->AddItem(r->getName() + "   " + r->getCaption());
      for (int32_t i = 0; i < FTask->getAnalysisReportCount(); ++i)
        if (IntfPtr<IReport> r = FTask->getAnalysisReportbyIndex(i)) box->AddItem(r->getName() + "   " + r->getCaption());
    }
  } else {
    // Without a task there is no report list, so its band is hidden.
    FCoolBar.ShowBandByName("rpts", false);
  }
  Resize();
}

void TPreviewForm::Dispatch(TMessage& msg) {
  TWindow::Dispatch(msg);
  // The layout runs only after both children exist. The preview starts 2 below the cool bar, and
  // its bottom never goes above its top.
  if (msg.Msg == WM_SIZE && FCoolBar.GetHandle() && FPreview.GetHandle()) {
    FCoolBar.SetWidth(GetClientWidth());
    const int32_t top = FCoolBar.GetHeight() + 2;
    FPreview.SetBoundsRect(TRect{0, top, GetClientWidth(), std::max(top, GetClientHeight())});
  }
}

void TPreviewForm::WndProc(TMessage& msg) {
  // Closing the window is the close command: the modal run ends it.
  if (msg.Msg == WM_CLOSE || (msg.Msg == kit::WM_SYSCOMMAND && (msg.WParam & 0xFFF0) == kit::SC_CLOSE)) {
    cmdPrintPreviewClose();
    msg.Result = 0;
    return;
  }
  TWindow::WndProc(msg);
}

void TPreviewForm::UpdateBoxes() {
  if (FReport)
    if (kit::TMyCombobox* box = FCoolBar.ReportBox())
      box->SetItemIndex(box->FindStringExact(-1, FReport->getName() + "   " + FReport->getCaption()));
  if (QComboBox* zoom = QtBox(FCoolBar.ZoomBox())) {
    // A zoom not in the list, such as 125%, is shown as edit text instead of a selection.
    const QString text = platform::toQ(std::to_string(std::lround(FZoom * 100)) + "%");
    const int index = zoom->findText(text, Qt::MatchExactly);
    if (index >= 0) zoom->setCurrentIndex(index);
    else zoom->setEditText(text);
  }
}

void TPreviewForm::ShowReport(IntfPtr<IReport> report, double zoom) {
  if (!report) return;
  const std::string name = report->getName();
  // Rows and columns are hidden only the first time a report is shown, so each report is restored
  // exactly once in the destructor.
  if (std::find(FShown.begin(), FShown.end(), name) == FShown.end()) {
    FShown.push_back(name);
    report->HideNoPrintRowCols();
  }
  FZoom = zoom;
  FReport = report;
  FPreview.ShowReport(report, zoom);
  FCoolBar.UpdateButtons();
  UpdateBoxes();
}

void TPreviewForm::SetZoom(double zoom) {
  FZoom = zoom;
  FPreview.SetZoom(zoom);
  UpdateBoxes();
}

void TPreviewForm::RunModal() {
  FClose = false;
  QWidget* w = Widget();
  if (!w) return;
  QWidget* parent = w->parentWidget();
  {
    // TModalRun ends with this block, before the parent is re-activated and the form hidden.
    kit::TModalRun run(w);
    w->setWindowModality(Qt::ApplicationModal);
    w->showMaximized();
    QEventLoop loop;
    while (!FClose) loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
  if (parent) parent->activateWindow();
  w->hide();
}

void TPreviewForm::cmdfirstPage() { FPreview.SetPageIndex(0); }

// With no pages the index stays at 0 instead of becoming -1.
void TPreviewForm::cmdLastPage() { FPreview.SetPageIndex(std::max(0, FPreview.PageCount() - 1)); }

void TPreviewForm::cmdNextPage() {
  if (FPreview.PageIndex() < FPreview.PageCount() - 1) FPreview.SetPageIndex(FPreview.PageIndex() + 1);
}

void TPreviewForm::cmdPriorPage() {
  if (FPreview.PageIndex() > 0) FPreview.SetPageIndex(FPreview.PageIndex() - 1);
}

bool TPreviewForm::SelectPages(const std::string& printerName, TPrintSelectInfo& info) {
  return SelectPrintPages(printerName, info);
}

void TPreviewForm::cmdPrint() {
  if (!FReport) return;
  // TDone clears the printing flag and repaints on every exit, including a cancelled page
  // selection and an exception from printing.
  FPreview.SetPrinting(true);
  struct TDone {
    TPreviewForm& F;
    ~TDone() {
      F.FPreview.SetPrinting(false);
      F.FPreview.Paper().Invalidate();
    }
  } done{*this};
  TPrintSelectInfo info;
  InitPrintSelectInfo(info);
  TrpfPrintOption o = FReport->getPrintOption();
  if (!SelectPages(o.PrinterName, info)) return;
  // "当前页" is the page in view.
  info.CurrentPage = FPreview.PageIndex() + 1;
  FReport->HideNoPrintRowCols();
  TReportPrint* job = FPreview.ReportPrint();
  job->SetReport(*FReport);
  o.PrinterName = info.PrinterName;
  // The printer chosen in the selection overrides the one in the report's option, and the shared
  // job is set up for the printer.
  job->SetPrintOption(o, true);
  job->Print(kit::Printer(), info);
}

void TPreviewForm::ShowSetup() {
  IntfPtr<IReport> report = FReport;
  // After setup, the same report is shown again at the current zoom.
  ShowPrintSetup(report, FTask, [this, report] { ShowReport(report, FZoom); });
}

void TPreviewForm::cmdPrintSet() {
  if (!FReport) return;
  ShowSetup();
  // The report's non-printing rows and columns are hidden again after setup.
  FReport->HideNoPrintRowCols();
}

void TPreviewForm::Execute(rtl::TObject*, const std::string& command, std::string&) {
  using TCommand = void (TPreviewForm::*)();
  // A tool bar command "print" is matched case-insensitively against "cmdprint". An exception
  // whose message is empty or "cancel" is not reported.
  static const std::pair<const char*, TCommand> commands[] = {
      {"cmdPrint", &TPreviewForm::cmdPrint},           {"cmdPrintSet", &TPreviewForm::cmdPrintSet},
      {"cmdZoomIn", &TPreviewForm::cmdZoomIn},         {"cmdZoomOut", &TPreviewForm::cmdZoomOut},
      {"cmdfirstPage", &TPreviewForm::cmdfirstPage},   {"cmdPriorPage", &TPreviewForm::cmdPriorPage},
      {"cmdNextPage", &TPreviewForm::cmdNextPage},     {"cmdLastPage", &TPreviewForm::cmdLastPage},
      {"cmdPrintPreviewClose", &TPreviewForm::cmdPrintPreviewClose}};
  for (const auto& [name, method] : commands) {
    if (!rtl::SameText(name, "cmd" + command)) continue;
    try {
      (this->*method)();
    } catch (const std::exception& e) {
      const std::string text = e.what();
      if (!text.empty() && text != "cancel")
        kit::ShowError("commander :a exception raised when invoke \"" + command + "\".\r\n" + text, GetHandle());
    }
    return;
  }
  kit::ShowError("commander : \"" + command + "\" not found in uprintPreviewForm", GetHandle());
}

bool TPreviewForm::IsEnabled(rtl::TObject*, const std::string& command) {
  // Commands without "Page", and firstPage, are always enabled; unknown page commands are
  // disabled.
  if (command.find("Page") == std::string::npos || command == "firstPage") return true;
  const int32_t page = FPreview.PageIndex(), last = FPreview.PageCount() - 1;
  if (command == "nextPage") return page < last;
  if (command == "priorPage") return page > 0;
  // With one page, last equals 0, so lastPage is disabled on that page.
  if (command == "lastPage") return page != last;
  return false;
}

bool TPreviewForm::IsVisible(rtl::TObject*, const std::string& command) {
  // Page commands are shown only when the report has more than one page.
  return command.find("Page") == std::string::npos || FPreview.MultiPage();
}

void ShowPrintPreview(HWND parent, IntfPtr<ITask> task, IntfPtr<IReport> report) {
  kit::CheckPrinterInstalled(true);
  const int32_t stored = kit::GetRpProperty().getInt(kZoomKey, 0);
  // A missing or non-positive stored zoom gives 1.0; 130 gives 1.3.
  const double zoom = stored <= 0 ? 1.0 : stored / 100.0;
  auto form = std::make_unique<TPreviewForm>();
  // after is declared after form, so its destructor runs first on every exit, before the form's
  // destructor. The after-print script event therefore fires even when Create or RunModal throws.
  struct TAfter {
    IntfPtr<ITask> Task;
    ~TAfter() {
      TScriptMgr* scripts = Task ? Task->GetScriptMgr() : nullptr;
      if (!scripts) return;
      try {
        scripts->ExecuteEvent("onPaintReport.onAfterPrint", TScriptArgs{TScriptArg(rtl::Variant(true))});
      } catch (...) {
      }
    }
  } after{task};
  form->Create(parent, task);
  form->ShowReport(report, zoom);
  form->RunModal();
}

}  // namespace folium
