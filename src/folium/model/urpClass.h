#pragma once
// Reports and their layouts.
//
// TReport holds a grid of cells of a fixed size, free-standing headers, the
// lists of its cells, its options and print options, style expressions and
// the sections of its definition it does not read. TDataReport binds its data
// cells to a record (IRpData, answered over its own cells until a record is
// set); TReport2 is the variable-length ("planar") report: one grid row, the
// data row, stands for every record of a record set, and an optional total
// row follows it.
//
// TReportDraw turns the grid into pixels: row heights and column widths in
// layout units (pixels at zoom 1), the grid's top-left offset, two zoom
// factors, the headers' rectangles and alignment, the frozen row and column,
// a visibility cache and the border lines of every place (TBorderMgr). Every
// length is converted on each query and rounded half to even.
//
// Ownership: the report owns every cell placed on its grid or added as a
// header; Cells, DataCells and LinkCells only list them. A cell leaves the
// lists when it is freed (shrinking the grid frees the cells that no longer
// have a place). The layout is made on first use and lives with the report.

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/strfunc.h"
#include "folium/base/uListener.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/uRpCells.h"
#include "folium/model/uRpData.h"
#include "folium/model/uRpDef.h"
#include "folium/model/uPlotwiseConst.h"

namespace folium {

struct TDataRec;

class TReport;
class TReport2;
class TDataReport;
class TReportDraw;

// Event ids of a report's notifications.
enum : int32_t { evCellNeedPaint = 1, evCellDataChange = 2 };

// A cell to repaint; queued notifications with the same name fold into one.
class TCellNeedPaintNotify : public TMyInterfacedObject, public IAsynNotifyInfo {
 public:
  explicit TCellNeedPaintNotify(std::string cellName) : CellName(std::move(cellName)) {}
  rtl::TObject* GetSelf() override { return this; }
  std::string GetKey() override { return CellName; }
  bool CanReplace() override { return true; }
  std::string CellName;
};

// A cell whose value changed: a cell name, optionally "report->" before it.
class TCellDataChangeNotify : public TMyInterfacedObject, public IAsynNotifyInfo {
 public:
  explicit TCellDataChangeNotify(std::string cellRef) : CellRef(std::move(cellRef)) {}
  rtl::TObject* GetSelf() override { return this; }
  std::string GetKey() override { return CellRef; }
  bool CanReplace() override { return true; }
  std::string CellRef;
};

// The sorted display of a fixed report (filled by the views).
struct TfixSortinfo {
  int32_t BandFirst = -1;
  int32_t BandLast = -1;
  int32_t FixedCol = -1;  // never remapped
  int32_t SortCol = -1;
  bool Sorted = false;
  std::vector<uint8_t> SortKinds;  // per column: 0 none, 1 ascending, 2 descending within the band
  std::vector<int32_t> RowOrder;   // stored row per display row
  std::string SortColName;
  std::string Reserved;
};

// The report's formula manager: evaluates the report's formulas with its
// own evaluator and value provider and writes the results into the record
// the provider reads (urpClass_exp.cpp; the provider is urpClass_exp.h).
class TExpCalcProvider;
class TCalcExp;
class IProgress;
class IReportExpTask;
class TReportExpMgr : public rtl::TObject {
 public:
  using TCheckCalcCellEvent = std::function<void(TReportExpMgr& mgr, TDataCell* cell, bool& isCalc)>;
  using TBeforeCalcEvent = std::function<void(TReportExpMgr& mgr, const std::string& expr)>;
  using TSequence = std::vector<std::pair<std::string, TDataCell*>>;

  explicit TReportExpMgr(TReport* report);
  ~TReportExpMgr() override;
  TReport* Report() const { return FReport; }
  IRpData* RecordData() const;
  void SetRecordData(IRpData* data);
  TExpCalcProvider* Provider() const;
  TCalcExp& Evaluator() { return *FEvaluator; }
  // From the report option "ExpCalcSequence": before and after "||".
  TSequence& Sequence1() { return FSequence1; }
  TSequence& Sequence2() { return FSequence2; }

  std::string CalcExp(const std::string& expr);
  // The result as a value, before it becomes CalcExp's text.
  void CalcExpValue(const std::string& expr, TDataRec& result);
  // The same with the compiled form kept by the caller (see TCalcExp::Calc).
  void CalcExpValue(const std::string& expr, std::shared_ptr<const TCompiledHz>& kept, TDataRec& result);
  bool IsCalcCell(TDataCell* cell);
  void CalcCell(TDataCell* cell);
  void CalcDefaultValue(TDataCell* cell);
  void CalcDefaultValues();
  // The formula of every data cell, in data-cell order, while the report is
  // shown for the current unit: a new planar row gets its first values.
  void CalcDataCells();
  static std::string ResultToText(const std::string& result);
  // The result normalised by the cell's data type, written into the record.
  void Store(TDataCell* cell, const std::string& result);
  // Stores a number cell's numeric result without its text; false (nothing
  // stored) where only the text tells what Store would make of it.
  bool StoreNumber(TDataCell* cell, const TDataRec& result);
  virtual void CalcAll(IProgress* progress);
  virtual void RecalcDependents(const std::string& cellName);

  TCheckCalcCellEvent OnCheckCalcCell;
  TBeforeCalcEvent OnBeforeCalc;

 protected:
  bool IsShown(TReport* report) const;
  void CalcInSequence(IProgress* progress, bool skipAutoSum);
  IReportExpTask* ExpTask() const;

 private:
  void BeforeCalc(const std::string& expr);

  TReport* FReport;
  TDataReport* FDataReport;  // the report as a data report, else null
  // The report's task as the formulas see it, found again only when the
  // report's task object changes: a cross cast costs more than a formula.
  mutable rtl::TObject* FTaskObject = nullptr;
  mutable IReportExpTask* FExpTask = nullptr;
  TSequence FSequence2, FSequence1;
  std::unique_ptr<TCalcExp> FEvaluator;
  TExpCalcProvider* FProvider;  // counted reference held by the evaluator and here
};

class TReportExpMgr2 : public TReportExpMgr {
 public:
  // Fails (without text) for a report that is not planar.
  explicit TReportExpMgr2(TReport* report);
  TReport2* Report2() const { return FReport2; }
  void CalcAll(IProgress* progress) override;
  // Every formula cell of the current record, whatever the name.
  void RecalcDependents(const std::string& cellName) override;
  // Like the base CalcAll, leaving auto-summed cells alone (they hold sums).
  void CalcBySequence(IProgress* progress);

 private:
  TReport2* FReport2;
};

// The report's audit manager: its rules in definition order, checked with the
// report's own formula manager, so a rule reads other reports, periods,
// parameters and the unit exactly as a formula does (urpClass_audit.cpp;
// the receiver of failures is urpClass_audit.h).
class IOutputAuditInfo;
// The kinds 0 to 7 of audit rules; kind 0 also selects the null-cell check.
using TAuditKinds = std::bitset<8>;

class TReportAuditMgr : public rtl::TObject {
 public:
  explicit TReportAuditMgr(TReport* report) : FReport(report) {}
  TReport* Report() const { return FReport; }
  std::vector<TAuditItem>& Items() { return FItems; }

  // Output and progress may be null. A rule without postfix text raises
  // "审核公式:" + zz + "没有后缀形式"; cancelling the progress raises
  // ECancelException. Only rules whose kind is in kinds are audited, the
  // null cells only with kind 0; the record's audit tag takes the answer.
  virtual bool AuditByKinds(const TAuditKinds& kinds, IOutputAuditInfo* output, IProgress* progress);
  virtual bool AuditAll(IOutputAuditInfo* output, IProgress* progress);
  // False when a named data cell's value holds an apostrophe.
  bool CheckQuotes();
  bool AuditNullCells(IOutputAuditInfo* output);

  // The last failure.
  const std::string& LeftText() const { return FLeftText; }
  const std::string& RightText() const { return FRightText; }
  const std::string& DiffText() const { return FDiffText; }
  const std::vector<std::string>& UsedNames() const { return FUsedNames; }

 protected:
  // One formula: a rule without sub-rules (batch index -1) or a sub-rule.
  struct TFormula {
    int32_t BatchIndex;
    const std::string* zz;
    const std::string* hz;
    const std::string* lhz;
    const std::string* rhz;
  };
  static std::vector<TFormula> FormulasOf(const TAuditItem& item);
  IRpData* RecordData() const;
  std::string CalcExp(const std::string& hz);
  // The cell references calculating hz reads, each once.
  std::vector<std::string> NamesReadBy(const std::string& hz);
  // Hands the failure to output with the sides as fixSides formats them.
  void OutputFailure(const TAuditItem& item, const TFormula& f, IOutputAuditInfo* output, bool fixSides);
  void ClearTexts();

  std::string FLeftText, FRightText, FDiffText;
  std::vector<std::string> FUsedNames;

 private:
  bool AuditFormula(const TAuditItem& item, const TFormula& f, IOutputAuditInfo* output);
  bool AuditRule(const TAuditItem& item, IOutputAuditInfo* output);
  bool Audit(const TAuditKinds* kinds, IOutputAuditInfo* output, IProgress* progress);

  TReport* FReport;
  std::vector<TAuditItem> FItems;
};

// Planar reports: every record is audited on its own (rules marked interrow
// are left out there), then the inter-record pass audits the interrow rules,
// which read other records through TC references (REPORT->key), and clears
// the audit tags of the records a failed rule read.
class TReportAuditMgr2 : public TReportAuditMgr {
 public:
  // Fails (without text) for a report that is not planar.
  explicit TReportAuditMgr2(TReport* report);
  TReport2* Report2() const { return FReport2; }
  bool AuditByKinds(const TAuditKinds& kinds, IOutputAuditInfo* output, IProgress* progress) override;
  bool AuditAll(IOutputAuditInfo* output, IProgress* progress) override;
  // The current record with all rules; its audit tag takes the answer.
  bool AuditCurrentRecord(IOutputAuditInfo* output);

 private:
  bool AuditRecords(const TAuditKinds* kinds, IOutputAuditInfo* output);
  // Counting mode with the current record's key (counting true), else
  // marking mode; answers the count. FInterFailures counts every failure.
  int32_t InterRowPass(bool counting, const std::string& key, IOutputAuditInfo* output);
  int32_t MarkRecord(const std::string& ref);

  TReport2* FReport2;
  int32_t FInterFailures = 0;
};

// ---------------------------------------------------------------------------
class TReport : public rtl::TObject, public TCellHost {
 public:
  using TFindCodeEvent = std::function<TCode*(TReport* report, const std::string& name)>;
  using TFindReportEvent = std::function<TReport*(TReport* report, const std::string& name)>;

  TReport();
  ~TReport() override;
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  // TCellHost
  std::string GetName() const override { return FName; }
  int32_t GetRowCount() const override { return FRowCount; }
  int32_t GetColCount() const override { return FColCount; }
  TCell* GetGridCell(int32_t row, int32_t col) const override;
  TCell* GetCellAt(int32_t row, int32_t col) override;
  TCell* GetOriginCellAt(int32_t row, int32_t col) override;
  int32_t GetHeaderCount() const override { return static_cast<int32_t>(FHeaders.size()); }
  TCell* GetHeaderCell(int32_t index) const override;
  int32_t getDataCellCount() const override { return static_cast<int32_t>(FDataCells.size()); }
  TDataCell* getDataICell(int32_t index) const override;
  // "report->cell" of another report goes there; then header names, then
  // coordinate names inside the grid (no sort mapping).
  TCell* FindCell(const std::string& ref) override;
  TReport* FindOtherReport(const std::string& name) override;
  // Raises "没有找到代码组:" + name when required and missing.
  TCode* FindCode(const std::string& name, bool required) override;
  TCellLayout* getDraw() override;
  TCellTask* GetCellTask() override { return FCellTask; }
  // Changes whenever a name may find another cell (grid, headers, cells
  // placed or removed), so what was found by name may be kept until then.
  uint64_t CellsVersion() const { return FCellsVersion; }
  bool NeedAdjust() const override;
  std::string GetSortColName() const override { return FSortInfo.SortColName; }
  int32_t GetSortColKind() const override;
  void NotifyCellNeedPaint(const std::string& cellName) override;
  void NotifyCellDataChange(const std::string& cellRef) override;
  bool HasCellFormula(const TDataCell* cell) override;

  // Definition head.
  const std::string& Caption() const { return FCaption; }
  const std::string& Alias() const { return FAlias; }
  const std::string& Grp() const { return FGrp; }
  const std::string& Hash() const { return FHash; }
  const std::string& Type() const { return FType; }
  void SetName(const std::string& v) { FName = v; }
  void SetCaption(const std::string& v) { FCaption = v; }
  void SetAlias(const std::string& v) { FAlias = v; }
  void SetGrp(const std::string& v) { FGrp = v; }
  void SetHash(const std::string& v) { FHash = v; }
  void SetType(const std::string& v) { FType = v; }

  // The option section; SetOptionText replaces it and rereads what the
  // report takes from it.
  TStringMap& Options() { return *FOptions; }
  const TStringMap& Options() const { return *FOptions; }
  void SetOptionText(const std::string& text);
  // Sections kept verbatim and written back unchanged.
  std::string& ExtraSections() { return FExtraSections; }
  const TrpfPrintOption& PrintOption() const { return FPrintOption; }
  void setPrintOption(const TrpfPrintOption& option) { FPrintOption = option; }
  TStyleExpSequence& StyleExps() { return FStyleExps; }
  TColor BkColor() const { return FBkColor; }
  TColor LoadBkColor();
  bool IsVisible() const { return FIsVisible; }
  bool HasFormulas() const { return FHasFormulas; }
  void SetHasFormulas(bool v) { FHasFormulas = v; }
  bool FormulasOff() const { return FFormulasOff; }
  void SetFormulasOff(bool v) { FFormulasOff = v; }
  int32_t ViewTag() const { return FViewTag; }
  void SetViewTag(int32_t v) { FViewTag = v; }
  // The owning task (not owned) and what its cells ask of it.
  rtl::TObject* Task() const { return FTask; }
  void SetTask(rtl::TObject* task) { FTask = task; }
  void SetCellTask(TCellTask* task) { FCellTask = task; }
  TFindCodeEvent OnFindCode;
  TFindReportEvent OnFindReport;
  // The chart definitions of the <plotwises> section.
  TPlotwiseList& Charts() { return *FCharts; }
  // A copy of the definition (in no list) with every series' data points
  // resolved against this report: ranges of dynamic points expanded into
  // points, each point with a cell taking that cell's value. A range text
  // not of the form "[col,row]:[col,row]" raises "不合法参数:%s!".
  std::unique_ptr<TPlotwiseInfo> ResolveChartInfo(TPlotwiseInfo& info);
  // The text of such a resolved copy.
  std::string GetChartText(TPlotwiseInfo& info);
  // The cells of a chart range "[col,row]:[col,row]" (columns in letters, ""
  // for the last; rows from 1, "" for the last, negative counting back), as
  // "report->cell" references joined by ",", column by column; places
  // without a cell are left out. Raises "不合法参数:%s!" for another form.
  std::string ExpandChartRange(const std::string& range);

  // The fill plans of the "initdata" section; owned.
  rtl::TObject* FillPlans() const { return FFillPlans.get(); }
  void SetFillPlans(std::unique_ptr<rtl::TObject> plans) { FFillPlans = std::move(plans); }

  // Grid size. Shrinking frees the cells left without a place and takes
  // them out of every list; growing adds empty places.
  void SetRowCount(int32_t n);
  void SetColCount(int32_t n);
  // Places a new cell over an area, appends it to Cells (and DataCells or
  // LinkCells by kind) and answers it. It takes the places from the cells
  // there; a cell left without a place is freed. Null when the area leaves the grid.
  TCell* PlaceCell(std::unique_ptr<TCell> cell, int32_t row, int32_t col, int32_t rowSpan = 1, int32_t colSpan = 1);
  // Frees a cell of the grid or of the headers and takes it out of every
  // list and place; false when the report does not hold it.
  bool RemoveCell(TCell* cell);

  // Headers.
  // A new fixed header named "HHH" + n (the first free n from the header
  // count); raises "获得新的表头名字出错!" beyond 1000 tries.
  TCell* AddHeader(const TRect& rect);
  TCell* AddDefaultHeader() { return AddHeader(TRect{100, 100, 300, 300}); }
  // A header as read: the name is kept (a data cell also takes it as its
  // name); a data header joins DataCells.
  TCell* AddHeaderCell(const std::string& name, std::unique_ptr<TCell> cell, const TRect& rect);
  std::string GetHeaderName(int32_t index) const;
  int32_t IndexOfHeader(const std::string& name) const;

  // Lists.
  TDataCell* GetDataCellByName(const std::string& ref);
  int32_t IndexOfDataCell(const TCell* cell) const;
  int32_t getCellCount() const { return static_cast<int32_t>(FCells.size()); }
  TCell* GetCellByIndex(int32_t index) const;
  int32_t GetLinkCellCount() const { return static_cast<int32_t>(FLinkCells.size()); }
  TLinkRptCell* GetLinkCell(int32_t index) const;
  IntfPtr<IIterator> GetDataCellIterator();

  TReportDraw* GetReportDraw();
  TReportExpMgr* GetExpMgr();
  TReportAuditMgr* GetAuditMgr();

  // Sorted display.
  TfixSortinfo& SortInfo() { return FSortInfo; }
  int32_t MapSortedRow(int32_t row, int32_t col) const;
  void ResetSort();

  // Notifications: queued handlers (synchronous when not queued) per event id.
  void AddListener(bool queued, int32_t eventId, const TListenerProc& handler);
  void AddCellNeedPaintListener(const TListenerProc& handler) { AddListener(true, evCellNeedPaint, handler); }
  void AddCellDataChangeListener(const TListenerProc& handler) { AddListener(true, evCellDataChange, handler); }
  // From every event of both kinds.
  void RemoveListener(const TListenerProc& handler);
  TAsynListenerMgr* Listeners() const { return FListeners.get(); }

  virtual bool IsAuditListReport() const { return false; }

 protected:
  virtual std::unique_ptr<TReportDraw> CreateDraw();
  virtual std::unique_ptr<TReportExpMgr> CreateExpMgr();
  virtual std::unique_ptr<TReportAuditMgr> CreateAuditMgr();
  // After the option text changed.
  virtual void OptionsChanged();
  // After places of the grid changed.
  virtual void GridChanged();

 private:
  void Forget(TCell* cell);
  void FreeUnplaced(const std::vector<TCell*>& candidates);
  bool IsOnGrid(const TCell* cell) const;

  std::vector<std::pair<std::string, std::unique_ptr<TCell>>> FHeaders;
  std::vector<TDataCell*> FDataCells;
  std::vector<TCell*> FCells;
  std::vector<TLinkRptCell*> FLinkCells;
  TrpfPrintOption FPrintOption;
  std::string FName, FCaption, FAlias, FGrp, FHash, FType;
  std::unique_ptr<TStringMap> FOptions;
  std::string FExtraSections;
  std::unique_ptr<TPlotwiseList> FCharts;
  TColor FBkColor = 0xFFFFFF;
  std::unique_ptr<TAsynListenerMgr> FListeners;
  int32_t FRowCount = 0, FColCount = 0;
  TfixSortinfo FSortInfo;
  std::unique_ptr<rtl::TObject> FFillPlans;
  std::unique_ptr<TReportDraw> FDraw;
  std::unique_ptr<TReportExpMgr> FExpMgr;
  std::unique_ptr<TReportAuditMgr> FAuditMgr;
  std::vector<std::vector<TCell*>> FGrid;
  std::vector<std::unique_ptr<TCell>> FOwned;  // the grid's cells
  bool FHasFormulas = false;
  bool FFormulasOff = false;
  int32_t FViewTag = -1;
  TStyleExpSequence FStyleExps;
  bool FIsVisible = true;
  rtl::TObject* FTask = nullptr;
  TCellTask* FCellTask = nullptr;
  uint64_t FCellsVersion = 0;
};

// ---------------------------------------------------------------------------
// A report whose data cells are the fields of one record. It answers IRpData
// over its own cells (never counted: the report owns itself).
class TDataReport : public TReport, public IRpData {
 public:
  TDataReport();

  int32_t _AddRef() noexcept override { return 0; }
  int32_t _Release() noexcept override { return 0; }

  // IRpData over the report's cells.
  std::string GetString(const std::string& name) override;
  void SetString(const std::string& name, const std::string& value) override { SetCellValue(name, value); }
  std::string GetString(int32_t index) override;
  void SetString(int32_t index, const std::string& value) override;
  double GetFloat(const std::string& name) override;
  void SetFloat(const std::string& name, double value) override;
  double GetFloat(int32_t index) override;
  void SetFloat(int32_t index, double value) override;
  int32_t GetFieldCount() override { return getDataCellCount(); }
  void Clear() override;
  bool IsShTagSet() override { return FShTag != 0; }
  void SetShTag(bool value) override;
  std::string GetOption() override { return FOption; }
  void SetOption(const std::string& value) override;
  IntfPtr<IDataset> SetDataset(IntfPtr<IDataset>) override { return nullptr; }
  void Reserved18() override {}

  // Follows a non-data cell through its "linkcell"; nothing when the value
  // is already equal; marks the report that holds the data cell modified.
  void SetCellValue(const std::string& name, const std::string& value);
  // The same for one of its data cells, without finding it by name.
  void SetDataCellValue(TDataCell* cell, const std::string& text);
  // The record formulas read from (not owned); the report itself until set.
  void SetData(IRpData* data);
  IRpData* RecordData() const { return FRecordData; }
  bool Modified() const { return FModified; }
  void SetModified(bool v) { FModified = v; }

 protected:
  TDataCell* DataCellOf(const std::string& name);

 private:
  IRpData* FRecordData = nullptr;
  uint8_t FShTag = 0;
  std::string FOption;
  bool FModified = false;
};

// ---------------------------------------------------------------------------
class TReport2 : public TDataReport {
 public:
  TReport2();

  bool IsPlanar() const override { return true; }
  int32_t GetHjRow() override;
  int32_t GetDataRow() override;
  std::string GetCodeCellName() override { return FCodeCellName; }
  // Stops with the assertion text when the code table is missing.
  TCode* GetCodeCellTable() override;
  std::string GetCurrentCodeValue() override;
  bool IsAuditListReport() const override;

  bool HasHjRow() { return GetHjRow() >= 0; }
  int32_t GetDataRowCellCount();
  // True when the named cell lies on the total row and the data row holds a
  // cell in its column; dataName is that cell's name.
  bool GetDataRowCellName(const std::string& name, std::string& dataName);
  int32_t GetCodeCellIndex();
  TDataCell* GetCodeCell();
  // The record set serves as the record too; the caller points the formulas at it.
  void SetData2(IRpData2* data);
  IRpData2* RecordSet() const { return FRecordSet; }
  TReportDraw* GetDraw2() { return GetReportDraw(); }

  bool SubTotals() const { return FSubTotals; }
  const std::vector<std::string>& KeyCells() const { return FKeyCells; }
  const TReport2SortInfo& SortInfo2() const { return FSortInfo2; }
  const TExp& DisplayCondition() const { return FDisplayCondition; }
  // The stored option value (0-based), -1 when absent.
  int32_t HjRowOption() const { return FHjRow; }

 protected:
  std::unique_ptr<TReportDraw> CreateDraw() override;
  std::unique_ptr<TReportExpMgr> CreateExpMgr() override;
  std::unique_ptr<TReportAuditMgr> CreateAuditMgr() override;
  void OptionsChanged() override;
  void GridChanged() override;

 private:
  int32_t FDataRow = -1;
  int32_t FDataRowCellCount = -1;
  IRpData2* FRecordSet = nullptr;
  int32_t FCodeCellIndex = -1;
  std::string FCodeCellName;
  TDataCell* FCodeCell = nullptr;
  bool FSubTotals = false;
  std::vector<std::string> FKeyCells;
  TReport2SortInfo FSortInfo2;
  TExp FDisplayCondition;
  int32_t FHjRow = -1;
};

// A report of a definition type: "xxb" and "basic" give a data report,
// "planar" a planar one; raises "未知的报表类型：" + type otherwise.
std::unique_ptr<TReport> CreateReportOfType(const std::string& type);

// ---------------------------------------------------------------------------
// Border lines of every place: the left and top line of each of
// (rows + 1) x (columns + 1) places; the extra row and column hold the
// grid's bottom and right edges.
class TBorderMgr {
 public:
  void SetSize(int32_t rowCount, int32_t colCount);
  int32_t RowCount() const { return FRows; }
  int32_t ColCount() const { return FCols; }
  // Empty lines outside the array.
  const kit::TBorderLineRec& GetLeft(int32_t row, int32_t col) const;
  const kit::TBorderLineRec& GetTop(int32_t row, int32_t col) const;
  // Ignored outside the array.
  void SetLeft(int32_t row, int32_t col, const kit::TBorderLineRec& line);
  void SetTop(int32_t row, int32_t col, const kit::TBorderLineRec& line);
  void GetAreaBorders(const TCellArea& area, kit::TBorderLineRec (&lines)[4]) const;
  void SetAreaBorder(const TCellArea& area, int32_t side, const kit::TBorderLineRec& line);
  void Assign(const TBorderMgr& source) { *this = source; }

 private:
  struct TEntry {
    kit::TBorderLineRec Left, Top;
  };
  const TEntry* At(int32_t row, int32_t col) const;
  int32_t FRows = 0, FCols = 0;  // of the grid; the array has one more of each
  std::vector<TEntry> FEntries;
};

// A colour per kind of cell, used by the views.
struct TColorPlan {
  TColor Colors[10] = {0xFFFF80, 0xFFFF80, 0x99FF80, 0xFFFFFF, 0xE4FFBF,
                       0xFFFFFF, clBtnFace, 0xFFFFFF, clBtnFace, 0xE4FFBF};
  bool InFormCustomColor = false;
  TColor InFormColor = 0;
  bool OutFormCustomColor = false;
  TColor OutFormColor = 0;
  bool QsCustomColor = false;
  TColor QsColor = 0;
  uint8_t DataCellMode = 0;
  uint8_t FixCellMode = 0;
  bool NeedFomularBg = true;
};
// Reads the "ColorPlan" option value: keyed colours from their entries (0
// when absent), flags from "true", modes as bytes.
void LoadColorPlan(const std::string& text, TColorPlan& plan);

struct THeaderRec {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // layout units
  uint8_t Align = 0;                                 // 0 none, 1 left, 2 right, 3 centre against the grid
  uint8_t IsVirtual = 0;                             // neither drawn, hit-tested nor counted
};

// ---------------------------------------------------------------------------
class TReportDraw : public TCellLayout {
 public:
  using TDisplayTextHook = std::function<void(TContextCell& cell, std::string& text)>;
  using TDrawCellHook = std::function<void(kit::TCanvas& canvas, TContextCell& cell, const std::string& extra,
                                           bool& allow, std::string& text, int32_t state, int32_t phase,
                                           const TRect& rect)>;
  using TVisibleHook = std::function<void(TReportDraw& draw, bool isRow, bool& visible, int32_t index)>;

  explicit TReportDraw(TReport* report);
  ~TReportDraw() override;

  // TCellLayout
  TCellHost* GetHost() const override { return FReport; }
  TRect CellAreaToRect(const TCellArea& area) override;
  void GetAreaBorders(const TCellArea& area, kit::TBorderLineRec (&lines)[4]) override;
  void SetAreaBorder(const TCellArea& area, int32_t side, const kit::TBorderLineRec& line) override;
  TRect GetHeaderRect(int32_t index) override;
  TRect GetStoredHeaderRect(int32_t index) override { return getHeadRect(index); }
  uint8_t GetHeaderAlign(int32_t index) override;
  int32_t GetTopOffset() const override { return FTop; }
  int32_t GetRowHeight(int32_t index) override;
  int32_t GetColWidth(int32_t index) override;
  int32_t RowAtPos(int32_t y) override;
  int32_t ColAtPos(int32_t x) override;
  double GetFontZoom() override;
  TColor GetBkColor() override { return FBkColor; }
  bool GetHatch() override { return FHatch; }
  bool GetNonDataBorderFlag() override { return FNonDataBorderFlag != 0; }
  void DoDisplayText(TContextCell& cell, std::string& text) override;
  bool DoDrawPhase(kit::TCanvas& canvas, TContextCell& cell, const std::string& extra, std::string& text,
                   int32_t state, int32_t phase, const TRect& rect) override;

  TReport* Report() const { return FReport; }

  // Sizes (pixels at the zoom unless said).
  void SetColWidth(int32_t index, int32_t pixels);
  void SetRowHeight(int32_t index, int32_t pixels);
  // Stored sizes (layout units), for loading and saving.
  std::vector<uint16_t>& ColWidths() { return FColWidths; }
  std::vector<uint16_t>& RowHeights() { return FRowHeights; }
  TPoint GetTopLeftPt();
  void SetTopLeftPt(const TPoint& pt);
  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  // Places the grid's offset in layout units without moving headers.
  void SetOffset(int32_t left, int32_t top);
  int32_t GetColLeft(int32_t n);
  int32_t GetRowTop(int32_t n);
  int32_t GetColsWidth();
  int32_t GetRowsHeight();
  int32_t GetColsWidthUnzoomed();
  int32_t GetRowsHeightUnzoomed();
  int32_t GetWidth();
  int32_t GetHeight();
  TCellArea GetRowMaxArea(int32_t row);

  // Zoom.
  double getZoomh() const { return FZoomH; }
  double getZoomv() const { return FZoomV; }
  void setZoomh(double v) { FZoomH = static_cast<float>(v); }
  void setZoomv(double v) { FZoomV = static_cast<float>(v); }
  bool SetZoom(double v, double h);
  bool ZoomIn();
  bool ZoomOut();
  bool ZoomFit(int32_t width, int32_t height, bool withHeaders);
  bool ZoomStretch(int32_t width, int32_t height, bool withHeaders);
  const std::string& ZoomText() const { return FZoomText; }
  void SetZoomText(const std::string& v) { FZoomText = v; }

  // Frozen parts: X the column, Y the row.
  TPoint GetFixRowCol() const { return TPoint{FFixCol, FFixRow}; }
  void SetFixRowCol(const TPoint& pt);
  bool HasFixCol() const { return FFixCol >= 0; }
  bool HasFixRow() const { return FFixRow >= 0; }
  int32_t ScrolledRows() const { return FScrolledRows; }
  int32_t ScrolledCols() const { return FScrolledCols; }
  void SetScrolled(int32_t rows, int32_t cols) {
    FScrolledRows = rows;
    FScrolledCols = cols;
  }
  bool IsColScrolledOut(int32_t index) const;
  bool IsRowScrolledOut(int32_t index) const;
  TPoint GetFixPoint() const;
  void SetFixPoint(const TPoint& pt);

  // Visibility.
  bool IsColVisible(int32_t index);
  bool IsRowVisible(int32_t index);
  void BuildVisibilityCache();
  bool VisCacheValid() const { return FVisCacheValid; }

  // Headers.
  int32_t getHeaderCount() const { return FReport->GetHeaderCount(); }
  TRect getHeadRect(int32_t index) const;
  void setHeadRect(int32_t index, const TRect& rect);
  uint8_t GetHeadAlign(int32_t index) const;
  void SetHeadAlign(int32_t index, uint8_t align);
  int32_t getHeadAlignWithInt(int32_t index) const { return GetHeadAlign(index); }
  bool IsHeaderVirtual(int32_t index) const;
  void SetHeaderVirtual(int32_t index, bool value);
  // Drops the record of a header the report removed; later ones move up.
  void DeleteHeaderRec(int32_t index);
  TContextCell* getContextHeaderByPos(int32_t x, int32_t y);
  void RealignHeadersH(int32_t delta);
  void RealignHeadersV(int32_t delta, bool onlyBelow);

  // Borders, sized by the loader to the grid.
  TBorderMgr& Borders() { return FBorders; }

  // Drawing. Flags bit $10 leaves out the grid's outer edges; bit 8 skips
  // the total row of a planar report.
  virtual void DrawCell(kit::TCanvas& canvas, TContextCell& cell, int32_t flags);
  virtual void DrawCells(kit::TCanvas& canvas, IIterator& iterator, int32_t flags);
  virtual void DrawHeaders(kit::TCanvas& canvas, IIterator& iterator, int32_t flags);
  virtual void Assign(const TReportDraw& source);
  virtual std::unique_ptr<TReportDraw> Clone() const;

  void AddNeedPaintListener(const TListenerProc& handler) { FReport->AddCellNeedPaintListener(handler); }
  void RemoveListener(const TListenerProc& handler) { FReport->RemoveListener(handler); }

  TColorPlan& ColorPlan() { return FColorPlan; }
  void SetBkColor(TColor c) { FBkColor = c; }
  void SetHatch(bool v) { FHatch = v; }
  void SetNonDataBorderFlag(uint8_t v) { FNonDataBorderFlag = v; }
  bool HeadersFollowGrid() const { return FHeadersFollowGrid; }
  void SetHeadersFollowGrid(bool v) { FHeadersFollowGrid = v; }
  // Proportional positions: every column and row edge is the zoomed sum of
  // the unzoomed sizes before it, so a whole report fits its frame exactly
  // at any zoom (edges from rounded single sizes drift).
  bool ExactPositions() const { return FExactPositions; }
  void SetExactPositions(bool v) { FExactPositions = v; }
  bool Modified() const { return FModified; }
  void SetModified(bool v) { FModified = v; }
  // An object of the views, freed with the layout.
  void SetAttached(std::unique_ptr<rtl::TObject> obj) { FAttached = std::move(obj); }
  rtl::TObject* Attached() const { return FAttached.get(); }

  TDisplayTextHook OnDisplayText;
  TDrawCellHook OnDrawCell;
  TDrawCellHook OnBeforeDrawCell;
  TVisibleHook OnVisible;

 protected:
  int32_t BorderFlagsFor(TContextCell& cell, int32_t flags);
  int32_t ZoomH(double units) const;
  int32_t ZoomV(double units) const;
  void EnsureHeader(int32_t index);

  TReport* FReport;

 private:
  bool AskVisible(bool isRow, int32_t index);

  int32_t FLeft = 0, FTop = 0;
  std::vector<uint16_t> FRowHeights, FColWidths;
  bool FVisCacheValid = false;
  std::vector<bool> FColVisible, FRowVisible;
  TBorderMgr FBorders;
  std::vector<THeaderRec> FHeaders;
  TColor FBkColor = 0xFFFFFF;
  uint8_t FNonDataBorderFlag = 1;
  float FZoomV = 1, FZoomH = 1;
  std::string FZoomText = "100%";
  std::unique_ptr<rtl::TObject> FAttached;
  TPoint FFixPoint{0, 0};
  int32_t FFixCol = -1, FFixRow = -1;
  int32_t FScrolledRows = 0, FScrolledCols = 0;
  TColorPlan FColorPlan;
  bool FHatch = false;
  bool FHeadersFollowGrid = true;
  bool FExactPositions = false;
  bool FModified = false;
};

// The planar layout: the data row shows VisibleRecords records of the
// record set, the total row the total record. Drawing leaves the record set
// on the record it stood on and the cells with the values they held.
class TReportDraw2 : public TReportDraw {
 public:
  explicit TReportDraw2(TReport2* report);

  bool IsPlanarLayout() const override { return true; }
  std::string GetCodeCellIndentStr() const override { return FCodeCellIndentStr; }
  std::string GetOtherIndentCells() const override { return FOtherIndentCells; }
  void SetCodeCellIndentStr(const std::string& v) { FCodeCellIndentStr = v; }
  void SetOtherIndentCells(const std::string& v) { FOtherIndentCells = v; }
  // On the data row a missing bottom line is the top line of the area below.
  void GetAreaBorders(const TCellArea& area, kit::TBorderLineRec (&lines)[4]) override;

  TReport2* Report2() const { return FReport2; }
  int32_t getDataRowHeight();
  int32_t GetDataRowTop();
  int32_t getOneDataRowHeight();
  void setOneDataRowHeight(int32_t units) { FOneRowHeight = units; }
  // Rounded down to whole records; Modified stays as it was.
  void setdatarowHeight(int32_t pixels);
  int32_t VisibleRecords() const { return FVisibleRecords > 0 ? FVisibleRecords : 14; }
  void SetVisibleRecords(int32_t n) { FVisibleRecords = n; }

  void DrawCells(kit::TCanvas& canvas, IIterator& iterator, int32_t flags) override;
  void Assign(const TReportDraw& source) override;
  std::unique_ptr<TReportDraw> Clone() const override;

 private:
  void DrawRecordRows(kit::TCanvas& canvas, int32_t flags);
  void DrawTotalRow(kit::TCanvas& canvas, int32_t flags);

  TReport2* FReport2;
  std::string FCodeCellIndentStr;
  std::string FOtherIndentCells;
  int32_t FOneRowHeight = 0;
  int32_t FVisibleRecords = 0;
};

}  // namespace folium
