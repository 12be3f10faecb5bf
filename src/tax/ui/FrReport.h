#pragma once
// Report templates (".fr3"): the subset our templates use, read, prepared
// into pages with a data set and the caller's variables, painted onto the
// preview or printed on a printer.
//
// A template is an XML document:
//
//   <TfrxReport>
//     <TfrxReportPage Name="Page1" Orientation="poPortrait" PaperWidth="210"
//         PaperHeight="297" PaperSize="9" LeftMargin="10" ...>      (mm)
//       <TfrxReportTitle Height="60">                              (pixels, 96 per inch)
//         <TfrxMemoView Left="0" Top="0" Width="700" Height="30" Text="[PYRSBH]"
//             HAlign="haCenter" VAlign="vaCenter" Font.Name="宋体" Font.Height="-16"
//             Font.Style="1" Frame.Typ="15" WordWrap="True"/>
//       </TfrxReportTitle>
//       <TfrxPageHeader/> <TfrxColumnHeader/>   (each page)
//       <TfrxMasterData DataSetName="frxDBDataset1" Height="20"/>  (once a record;
//           RowCount="n" without a data set)
//       <TfrxReportSummary/> <TfrxPageFooter/>  (after the data; foot of each page)
//     </TfrxReportPage>
//   </TfrxReport>
//
// Views: TfrxMemoView, TfrxLineView, TfrxPictureView; their Left and Top are
// relative to their band. A memo's text holds expressions in brackets:
// [frxDBDataset1."field"] is the current record's field, [Page#] and
// [TotalPages#] the page numbers, [Date] today; any other name is a variable
// the report asks its OnGetValue for (nothing answered: empty).

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class QPrinter;

namespace tax {

class TXmlDataSet;

enum class TfrxBandKind { ReportTitle, PageHeader, ColumnHeader, MasterData, ReportSummary, PageFooter };
enum class TfrxViewKind { Memo, Line, Picture };

struct TfrxView {
  TfrxViewKind Kind = TfrxViewKind::Memo;
  std::string Name;
  double Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Text;
  int32_t HAlign = 0;  // 0 left, 1 centre, 2 right
  int32_t VAlign = 0;  // 0 top, 1 centre, 2 bottom
  std::string FontName;
  double FontHeight = 13;  // pixels
  bool Bold = false;
  int32_t FrameTyp = 0;  // 1 left, 2 right, 4 top, 8 bottom
  bool WordWrap = false;
  bool Visible = true;
  QImage Picture;
};

struct TfrxBand {
  TfrxBandKind Kind = TfrxBandKind::MasterData;
  std::string Name;
  double Height = 0;
  std::string DataSetName;
  int32_t RowCount = 1;
  std::vector<TfrxView> Views;
};

struct TfrxReportPage {
  std::string Name;
  bool Landscape = false;
  double PaperWidth = 210, PaperHeight = 297;  // mm, as oriented
  int32_t PaperSize = 9;                       // Windows paper code
  double LeftMargin = 10, RightMargin = 10, TopMargin = 10, BottomMargin = 10;
  std::vector<TfrxBand> Bands;

  // Turning the page swaps its width and height.
  void SetOrientation(bool landscape);
};

// A view placed on a prepared page, its text evaluated; pixels from the
// paper's corner.
struct TPreparedItem {
  TfrxView View;
};

struct TPreparedPage {
  bool Landscape = false;
  double PaperWidth = 210, PaperHeight = 297;
  int32_t PaperSize = 9;
  std::vector<TPreparedItem> Items;
};

// Pixels (96 per inch) in a millimetre.
inline constexpr double kFrxPixelsPerMm = 96.0 / 25.4;

class TfrxReport {
 public:
  using TGetValue = std::function<std::optional<std::string>(const std::string& name)>;

  void Clear();
  // A stored path (GBK). False when the file is missing or not a template.
  bool LoadFromFile(const std::string& fileName);

  std::vector<TfrxReportPage>& Pages() { return FPages; }
  // Without regard to case; nullptr when none.
  TfrxReportPage* FindPage(const std::string& name);
  TfrxView* FindObject(const std::string& name);

  // The data set bands name by its user name; the report does not own it.
  void SetDataSet(const std::string& userName, const TXmlDataSet* dataSet);
  void SetOnGetValue(TGetValue handler) { FOnGetValue = std::move(handler); }

  // The printer the report prints on ('' for the program's current one).
  std::string PrintOptionsPrinter;

  // Lays the template out into pages, replacing earlier ones. A layout that
  // runs beyond 10000 pages raises rtl::Exception.
  void PrepareReport();
  std::vector<TPreparedPage>& PreparedPages() { return FPrepared; }

  // Prints the prepared pages (preparing first when there are none), each on
  // its own paper and orientation. Raises rtl::Exception when the printer
  // cannot be opened.
  void Print(QPrinter& printer);

 private:
  std::string Evaluate(const std::string& text, int32_t record, int32_t page, int32_t total) const;
  int32_t Layout(int32_t totalPages);

  std::vector<TfrxReportPage> FPages;
  std::vector<TPreparedPage> FPrepared;
  std::string FDataSetName;
  const TXmlDataSet* FDataSet = nullptr;
  TGetValue FOnGetValue;
};

// Paints a prepared page; `scale` is device pixels per report pixel.
void PaintPreparedPage(QPainter& painter, const TPreparedPage& page, double scale);

}  // namespace tax
