#pragma once
// The definition texts of reports and tasks: line-based tag text read by
// abstract loaders that hand every piece to callbacks, and written by
// abstract savers that ask their descendants for every piece.
//
// Report definition, in the order written (an empty line after each section):
//   <head> ID=... version=3.0 name caption alias grp hash type </head>
//   <style>   fn=%s;sz=%d;stl=%s;cl=%d;lo=%d;bkcl=%d   line k = style k, most used first
//   <border>  cl=%d;stl=%d;w=%d[;spstl=1]              line k = border k, most used first
//   <option>  line-form option text (left out when empty)
//   <audit>   <item zz= hz= note= kind= inform= interrow= lzz= rzz= lhz= rhz=/> ...
//   <body rowCount=R colCount=C>
//     <layout left= top=> colwidths=w;w;  rowheights=h;h; </layout>
//     <cl r= c= [w=] [h=] [stl=] [t=] [l=len[.dec]] [b=l,t[,r][,b]]> props </cl>
//     <hd nm= x= y= w= h= [stl=] [t= l=]> props </hd>
//   </body>
//   <exp>     cl=NAME;tp=;zz=;hz=;cc_zz=;cc_hz=;dv_zz=;dv_hz=
//   extra sections (print options, preserved sections), then <plotwises>
//
// Task definition:
//   <head> ID=... version=3.0 valid bbqType guid majorVersion minorVersion name caption </head>
//   <calcItem> nm=;zz=;hz=;md=;grp= </calcItem>
//   <relationTask> guid=;alias=;majorVersion=;caption=;bbqtype= </relationTask>
//   <option> ... </option> (left out when empty)
//   <reports> <report> name type caption alias grp fn </report> ... </reports>
//   extra sections (preserved sections, report parameters)
//
// Writers build the text in memory and copy an existing file to its name +
// "~.bak" before replacing it. Readers load the whole file first; a failure
// in the head ends the load with its reason, CR LF and the format error.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "folium/base/wintypes.h"
#include "folium/model/uRpDef.h"
#include "folium/base/uTextLoader.h"

namespace rtl {
class TStream;
}

namespace folium {

inline constexpr std::string_view ReportDefID = "{118718B4-3B72-4490-929C-AA72F78729E5}";
inline constexpr std::string_view TaskDefID = "{8442AED7-6E28-45F1-92BD-803EA6CBD3E0}";
inline constexpr std::string_view DefVersion = "3.0";

// ---------------------------------------------------------------------------
// Style and border records of the report tables

enum : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

inline constexpr int32_t MaxFontNameBytes = 31;

struct TStyleRec {
  std::string FontName = "宋体";  // at most 31 bytes, never half a character
  int32_t FontSize = 9;
  uint8_t FontStyle = 0;  // fsBold ...
  uint32_t FontColor = 0;
  uint8_t Layout = 79;
  uint32_t BkColor = 0xFFFFFF;
  friend bool operator==(const TStyleRec&, const TStyleRec&) = default;
};

struct TBorderRec {
  uint32_t Color = 0;
  uint8_t Width = 1;
  uint8_t Style = 0;  // pen style; 5 draws nothing
  bool Special = false;
  friend bool operator==(const TBorderRec&, const TBorderRec&) = default;
};

// The four borders a cell's "b" attribute gives; right and bottom only for a
// cell at the last column or row (else they stay the default border).
struct TCellBorders {
  TBorderRec Left, Top, Right, Bottom;
  bool HasRight = false;
  bool HasBottom = false;
};

std::string FontStyleLetters(uint8_t style);
uint8_t FontStyleFromLetters(std::string_view letters);
// The style line; the font name is cut to whole characters within 31 bytes.
std::string StyleRecToText(const TStyleRec& rec);
// The border line; "spstl=1" is added for a special line so it survives a save.
std::string BorderRecToText(const TBorderRec& rec);
// "12.2" for length 12 and 2 decimals, "12" when there are none.
std::string MakeLenText(int32_t len, int32_t dec);
// C, D, I, L, M, N, T.
bool IsDataKind(std::string_view kind);
// The <plotwises> section around the content of one as read ('' for none),
// for writers that keep a report's charts as text.
std::string PlotwisesSectionText(std::string_view content);
// Runs a reader of a definition's head; a failure ends the load with its
// reason, CR LF and formatError.
void ReadHeadSection(const std::string& formatError, const std::function<void()>& read);
// The lines of a text split at LF, a CR before it dropped; nothing follows a
// final LF.
std::vector<std::string> SplitTextLines(const std::string& text);
// What write puts into a memory stream, stored as fileName after the old file
// is kept as its backup; the file stays untouched when write fails.
void SaveTextFile(const std::string& fileName, const std::function<void(rtl::TStream&)>& write);

// ---------------------------------------------------------------------------
// Report definition reader

class TAbstractReportLoader : public TTextLoader {
 public:
  TAbstractReportLoader();
  ~TAbstractReportLoader() override;

  std::unique_ptr<rtl::TObject> LoadFromFile(const std::string& fileName);
  // The report built; nothing is returned when the load fails.
  std::unique_ptr<rtl::TObject> LoadFromStream(rtl::TStream& stream);

  const std::vector<TStyleRec>& Styles() const { return FStyles; }
  const std::vector<TBorderRec>& Borders() const { return FBorders; }
  int32_t RowCount() const { return FRowCount; }
  int32_t ColCount() const { return FColCount; }

 protected:
  // Top-level dispatch of a trimmed start-tag line.
  virtual void ProcessTag(const std::string& line);
  virtual void OnHead(const std::string& name, const std::string& caption, const std::string& headText,
                      const std::string& hash, const std::string& grp, const std::string& alias);
  virtual void OnOptions(const std::string& optionText);
  virtual void OnHeader(const TRect& rect, int32_t stl, int32_t dec, int32_t len, const std::string& props,
                        const std::string& kind, const std::string& name);
  virtual void OnCell(int32_t row, int32_t col, int32_t dec, int32_t len, const std::string& props,
                      const std::string& kind, const std::string& borderText, int32_t stl, int32_t rowSpan,
                      int32_t colSpan);
  virtual void OnAuditItem(const TAuditItem& item);
  virtual void AfterBorders();
  virtual void OnFormula(const std::string& cellName, const std::string& tp, const TCellExp& exp);
  virtual void OnRowColSection(const std::string& startLine, const std::string& content);

  virtual void ReadStyleTable();
  virtual void ReadBorderTable();
  virtual void ReadOptions();
  virtual uint32_t ParseColor(std::string_view text, uint32_t def);
  // True when the descendant has read the section itself.
  virtual bool PreCheckUnknownSection(const std::string& startLine);
  virtual void OnUnknownSection(const std::string& startLine, const std::string& content);
  virtual void OnGridSize(int32_t rows, int32_t cols);
  virtual void OnLayout(const TPoint& topLeft, const std::vector<int32_t>& rowHeights,
                        const std::vector<int32_t>& colWidths);
  // Null for a type the loader cannot build.
  virtual std::unique_ptr<rtl::TObject> CreateReport(const std::string& type) = 0;
  virtual void OnEndLoad();
  // The content of a <plotwises> section.
  virtual void ReadChartSection(const std::string& content);

  // Out of range gives the reader's fixed default border.
  TBorderRec BorderByNumber(int32_t index) const;
  TCellBorders ParseCellBorders(std::string_view borderText, int32_t row, int32_t col, int32_t rowSpan,
                                int32_t colSpan) const;
  TStyleRec ParseStyleLine(std::string_view line);
  TBorderRec ParseBorderLine(std::string_view line);

  rtl::TStream& Stream() const { return *FStream; }
  rtl::TObject* Report() const { return FReport.get(); }

 private:
  void ReadHead();
  void ReadAudit();
  void ReadFormulas();
  void ReadBody(const std::string& line);
  void ReadLayout(const std::string& line);
  void ReadCell(const std::string& line);
  void ReadHeader(const std::string& line);

  std::vector<TStyleRec> FStyles;
  std::vector<TBorderRec> FBorders;
  rtl::TStream* FStream = nullptr;
  std::unique_ptr<rtl::TObject> FReport;
  int32_t FRowCount = 0;
  int32_t FColCount = 0;
};

// ---------------------------------------------------------------------------
// Report definition writer. Cells and headers are whatever objects the
// descendant hands to the iteration callbacks; the writer only passes them back.

struct TReportHeadValues {
  std::string type, hash, grp, alias, caption, name;
};

struct TCellGeometry {
  int32_t row = 0;
  int32_t col = 0;
  int32_t rowSpan = 1;
  int32_t colSpan = 1;
  std::string kind;
  std::string lenText;
};

struct THeaderGeometry {
  TRect rect;  // left, top, right, bottom in layout units
  std::string name;
  std::string kind;
  std::string lenText;
};

class TAbstractReportSaver : public rtl::TObject {
 public:
  using TItemProc = std::function<void(rtl::TObject* item)>;

  TAbstractReportSaver();
  ~TAbstractReportSaver() override;

  void SaveToFile(const std::string& fileName, rtl::TObject* report);
  void SaveToStream(rtl::TStream& stream, rtl::TObject* report);

 protected:
  virtual void IterateCells(const TItemProc& proc) = 0;
  virtual void IterateHeaders(const TItemProc& proc) = 0;
  virtual void IterateAuditItems(const std::function<void(const TAuditItem&)>& proc) = 0;
  virtual void IterateFormulas(const std::function<void(const std::string& cellName, const TCellExp&)>& proc) = 0;
  virtual void GetGridSize(int32_t& rows, int32_t& cols) = 0;
  virtual TCellGeometry GetCellGeometry(rtl::TObject* cell) = 0;
  virtual THeaderGeometry GetHeaderGeometry(rtl::TObject* header) = 0;
  // '' for a cell or header without a style of its own.
  virtual std::string GetStyleText(rtl::TObject* cellOrHeader) = 0;
  // Side 0 left, 1 top, 2 right, 3 bottom.
  virtual std::string GetBorderText(rtl::TObject* cell, int32_t side) = 0;
  virtual TReportHeadValues GetHeadValues() = 0;
  virtual void GetLayout(TPoint& topLeft, std::string& rowHeights, std::string& colWidths) = 0;
  virtual std::string GetOptionText() = 0;
  virtual std::string GetCellProps(rtl::TObject* cell) = 0;
  virtual std::string GetHeaderProps(rtl::TObject* header) = 0;
  virtual void AfterLayout();
  virtual void Prepare(rtl::TObject* report);

  // After the formulas: print options and preserved sections.
  virtual void WriteExtraSections();
  // The <plotwises> text; '' when the report has no charts.
  virtual std::string GetChartText();
  virtual void FinalHook();

  rtl::TStream& Stream() const { return *FStream; }
  rtl::TObject* Report() const { return FReport; }
  int32_t RowCount() const { return FRowCount; }
  int32_t ColCount() const { return FColCount; }

 private:
  struct TTable;
  void BuildTables();
  void WriteHead();
  void WriteAudit();
  void WriteBody();
  void WriteFormulas();

  std::unique_ptr<TTable> FStyleTable;
  std::unique_ptr<TTable> FBorderTable;
  rtl::TObject* FReport = nullptr;
  rtl::TStream* FStream = nullptr;
  int32_t FRowCount = 0;
  int32_t FColCount = 0;
};

// ---------------------------------------------------------------------------
// Task definition reader and writer

struct TRelationTaskInfo {
  std::string guid;
  std::string alias;
  std::string majorVersion;
  std::string caption;
  std::string bbqtype;
  friend bool operator==(const TRelationTaskInfo&, const TRelationTaskInfo&) = default;
};

// A report of the task; fn is the definition's file name ("_Reports\X.rpt"
// as read; any path when written, only its last part is kept).
struct TTaskReportEntry {
  std::string name;
  std::string type;
  std::string caption;
  std::string alias;
  std::string grp;
  std::string fn;
  friend bool operator==(const TTaskReportEntry&, const TTaskReportEntry&) = default;
};

struct TTaskHeadValues {
  std::string headText;  // the line-form entries to start from: valid, bbqType
  std::string guid;
  std::string majorVersion;
  std::string minorVersion;
  std::string name;
  std::string caption;
};

class TAbstractTaskLoader : public TTextLoader {
 public:
  TAbstractTaskLoader();
  ~TAbstractTaskLoader() override;

  // The task filled; the task factory's object. On failure the error
  // propagates and AbandonTask gets the object first.
  rtl::TObject* LoadFromFile(const std::string& fileName);
  rtl::TObject* LoadFromStream(rtl::TStream& stream);

 protected:
  virtual void OnCalcItem(const TCalcItem& item);
  virtual void OnHead(const std::string& guid, const std::string& majorVersion, const std::string& headText,
                      const std::string& caption, const std::string& name, const std::string& minorVersion);
  virtual void OnRelationTask(const TRelationTaskInfo& info);
  // The name comes in upper case.
  virtual void OnReport(const TTaskReportEntry& entry);
  virtual void OnOptions(const std::string& optionText);

  // Dispatch of a non-empty top-level line, as it stands.
  virtual void ProcessTag(const std::string& line);
  virtual void OnUnknownSection(const std::string& startLine, const std::string& content);
  // The task to fill; null makes the load fail.
  virtual rtl::TObject* CreateTask() = 0;
  // Called with the factory's object when the load fails.
  virtual void AbandonTask(rtl::TObject* task);

  rtl::TStream& Stream() const { return *FStream; }
  rtl::TObject* Task() const { return FTask; }

 private:
  void ReadHead();
  void ReadCalcItems();
  void ReadRelationTasks();
  void ReadReports();

  rtl::TObject* FTask = nullptr;
  rtl::TStream* FStream = nullptr;
};

class TAbstractTaskSaver : public rtl::TObject {
 public:
  TAbstractTaskSaver();
  ~TAbstractTaskSaver() override;

  void SaveToFile(const std::string& fileName, rtl::TObject* task);
  void SaveToStream(rtl::TStream& stream, rtl::TObject* task);

 protected:
  virtual void Prepare(rtl::TStream& stream, rtl::TObject* task);
  virtual std::string GetOptionText() = 0;
  virtual TTaskHeadValues GetHeadValues() = 0;
  virtual void IterateCalcItems(const std::function<void(const TCalcItem&)>& proc) = 0;
  virtual void IterateRelationTasks(const std::function<void(const TRelationTaskInfo&)>& proc) = 0;
  virtual void IterateReports(const std::function<void(const TTaskReportEntry&)>& proc) = 0;
  // Written last: preserved sections, report parameters.
  virtual void WriteExtraSections();

  rtl::TStream& Stream() const { return *FStream; }
  rtl::TObject* Task() const { return FTask; }

 private:
  rtl::TObject* FTask = nullptr;
  rtl::TStream* FStream = nullptr;
};

}  // namespace folium
