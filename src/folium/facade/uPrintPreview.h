#pragma once
// The print preview: a modal, maximised window showing one page of a report
// at a time on white paper of the printer's page size, painted by the same
// TReportPrint that prints. Its cool bar holds the report in view, the zoom
// and the commands (print, set-up, page moves, close).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/uCommander.h"
#include "folium/facade/UPrintClassImpl.h"
#include "folium/kit/uRpCoolBar.h"
#include "folium/kit/winctrl.h"
#include "folium/model/uRpAbstractTask.h"

namespace folium {

namespace kit {
class TMyCombobox;
}

class TRpPreviewWindow;

// The sheet of paper the page is painted on.
class TPrintPaper : public kit::TWindow {
 public:
  explicit TPrintPaper(TRpPreviewWindow* owner) : FOwner(owner) {}
  void SetPaperSize(int32_t width, int32_t height) { FWidth = width, FHeight = height; }
  int32_t PaperWidth() const { return FWidth; }
  int32_t PaperHeight() const { return FHeight; }
  // The client size becomes the paper size times the zoom.
  void SetZoom(double zoom);
  double Zoom() const { return FZoom; }

 protected:
  void Dispatch(TMessage& msg) override;

 private:
  TRpPreviewWindow* FOwner;
  int32_t FWidth = 0, FHeight = 0;  // report units
  double FZoom = 1;
};

class TRpPreviewWindow : public kit::TScrollWindow {
 public:
  TRpPreviewWindow();
  ~TRpPreviewWindow() override;
  void Create(HWND parent);

  void ShowReport(IntfPtr<IReport> report, double zoom);
  void SetZoom(double zoom);
  double Zoom() const { return FZoom; }
  int32_t PageIndex() const { return FPageIndex; }
  void SetPageIndex(int32_t index);
  int32_t PageCount() const { return FPrint ? FPrint->GetPageCount() : 0; }
  bool MultiPage() const { return FMultiPage; }
  void SetPrinting(bool on) { FPrinting = on; }
  TReportPrint* ReportPrint() const { return FPrint.get(); }
  TPrintPaper& Paper() { return FPaper; }
  // Paints the page in view onto the paper's painter.
  void PaintPaper(QPainter& painter);
  // Places the paper and sets the scroll ranges.
  void LayoutPaper();
  void ScrollTo(int32_t pos, int32_t bar) override;

 protected:
  void Dispatch(TMessage& msg) override;

 private:
  void Recalc(bool forPrinter);
  TPrintPaper FPaper;
  std::unique_ptr<TReportPrint> FPrint;
  IntfPtr<IReport> FReport;
  double FZoom = 1;
  int32_t FPageIndex = 0;
  bool FMultiPage = false;
  bool FPrinting = false;
  bool FTracking = false;
  int32_t FLastPos[2] = {-1, -1};
};

class TPreviewForm;

class TPreviewCoolBar : public kit::TRpCoolBar {
 public:
  explicit TPreviewCoolBar(TPreviewForm* form) : FForm(form) {}
  // The bands: report box, zoom box, tool bar.
  void Build();
  kit::TMyCombobox* ReportBox() const;
  kit::TMyCombobox* ZoomBox() const;
  kit::TRpToolBar* ToolBar() const;
  // Zoom as chosen in the zoom box ("150%" gives 1.5).
  void ZoomChosen();

 private:
  TPreviewForm* FForm;
  double FLastZoom = 1;
};

class TPreviewForm : public kit::TWindow, public ICommander {
 public:
  TPreviewForm();
  ~TPreviewForm() override;
  // The window, its cool bar and preview window; task may be null.
  void Create(HWND parent, IntfPtr<ITask> task);

  void ShowReport(IntfPtr<IReport> report, double zoom);
  void SetZoom(double zoom);
  double Zoom() const { return FZoom; }
  // Shows the form maximised and runs until it is closed.
  void RunModal();
  bool Closed() const { return FClose; }

  TPreviewCoolBar& CoolBar() { return FCoolBar; }
  TRpPreviewWindow& PreviewWindow() { return FPreview; }

  void cmdPrint();
  void cmdPrintSet();
  void cmdZoomIn() {}
  void cmdZoomOut() {}
  void cmdfirstPage();
  void cmdPriorPage();
  void cmdNextPage();
  void cmdLastPage();
  void cmdPrintPreviewClose() { FClose = true; }

  // ICommander
  void Execute(rtl::TObject* sender, const std::string& command, std::string& result) override;
  bool IsEnabled(rtl::TObject* sender, const std::string& command) override;
  bool IsVisible(rtl::TObject* sender, const std::string& command) override;
  bool IsChecked(rtl::TObject*, const std::string&) override { return false; }
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

 protected:
  void Dispatch(TMessage& msg) override;
  void WndProc(TMessage& msg) override;
  // The page selection before printing; the form in the program.
  virtual bool SelectPages(const std::string& printerName, TPrintSelectInfo& info);
  virtual void ShowSetup();

 private:
  void UpdateBoxes();
  IntfPtr<ITask> FTask;
  IntfPtr<IReport> FReport;
  TPreviewCoolBar FCoolBar{this};
  TRpPreviewWindow FPreview;
  double FZoom = 1;
  std::vector<std::string> FShown;
  bool FClose = false;
};

// Opens the preview of the report modally over parent, at the zoom kept
// under "preview.viewrate". No printer: "尚未安装打印机！" and nothing opens.
void ShowPrintPreview(HWND parent, IntfPtr<ITask> task, IntfPtr<IReport> report);

}  // namespace folium
