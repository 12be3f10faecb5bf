// Report proxies and the report data factories.

#include <algorithm>
#include <sstream>

#include "folium/base/filefunc.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_macro.h"
#include "folium/model/uRpTaskInt.h"
#include "folium/model/uRpTask_data.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Only these two types load and save one record per unit; planar reports are handled through their
// data objects instead.
bool IsFixedType(std::string_view type) { return type == "xxb" || type == "basic"; }

// The "r=" of a cell's start line, -1 when the line is not one.
int32_t CellLineRow(const std::string& line) {
  // For example, "<cl r=4 c=2>" gives 4, while "<cl c=2>" and any line not starting with "<cl "
  // give -1.
  if (!line.starts_with("<cl ")) return -1;
  const size_t at = line.find(" r=");
  if (at == std::string::npos) return -1;
  return rtl::StrToIntDef(line.substr(at + 3, line.find_first_of(" >", at + 3) - at - 3), -1);
}

std::string WithCellRow(const std::string& line, int32_t row) {
  // This expects " r=" to be present; callers pass only lines that CellLineRow accepted. For
  // example, "<cl r=4 c=2>" with row 7 becomes "<cl r=7 c=2>".
  const size_t at = line.find(" r=") + 3;
  const size_t end = line.find_first_of(" >", at);
  return line.substr(0, at) + std::to_string(row) + line.substr(end);
}

// The definition text of a fixed report whose grid row `dataRow` is repeated
// `extra` more times: later rows move down, the copies take its height,
// cells and borders.
std::string SpreadDataRow(const std::string& text, int32_t dataRow, int32_t extra) {
  // A cell block runs from its "<cl " line to "</cl>", which may share one line. With dataRow 3
  // and extra 2: the block at r=3 is written followed by copies at r=4 and r=5, a cell at r=5 is
  // written as r=7, rowCount 10 becomes 12, and "20;25;30;35;" becomes "20;25;30;35;35;35;".
  std::string out;
  std::vector<std::string> block;
  int32_t blockRow = -1;
  auto flushBlock = [&] {
    for (const std::string& l : block) out += l + "\r\n";
    // blockRow holds the original row, so only blocks that started on dataRow are copied. Each
    // copy renumbers the first line and repeats the remaining lines verbatim.
    if (blockRow == dataRow)
      for (int32_t k = 1; k <= extra; ++k) {
        out += WithCellRow(block.front(), dataRow + k) + "\r\n";
        for (size_t i = 1; i < block.size(); ++i) out += block[i] + "\r\n";
      }
    block.clear();
    blockRow = -1;
  };
  // Each line is taken by value, so the body and rowheights lines can be rewritten before they are
  // written out.
  for (std::string line : rtl::SplitLines(text, rtl::slDropFinalEmpty)) {
    if (!block.empty()) {
      block.push_back(line);
      if (line == "</cl>") flushBlock();
      continue;
    }
    if (const int32_t row = CellLineRow(line); row >= 0) {
      blockRow = row;
      // Only rows below dataRow move down; the data row keeps its number, and its copies fill the
      // gap.
      block.push_back(row > dataRow ? WithCellRow(line, row + extra) : line);
      if (line.ends_with("</cl>")) flushBlock();
      continue;
    }
    if (line.starts_with("<body rowCount=")) {
      const size_t at = std::string_view("<body rowCount=").size();
      const size_t end = line.find_first_of(" >", at);
      line = line.substr(0, at) + std::to_string(rtl::StrToIntDef(line.substr(at, end - at), 0) + extra) +
             line.substr(end);
    } else if (line.starts_with("rowheights=")) {
      std::vector<std::string> heights;
      std::string rest = line.substr(11), h;
      std::istringstream hs(rest);
      while (std::getline(hs, h, ';'))
        if (!h.empty()) heights.push_back(h);
      // When the heights list is shorter than dataRow + 1, the heights are rewritten unchanged.
      if (dataRow < static_cast<int32_t>(heights.size()))
        heights.insert(heights.begin() + dataRow + 1, static_cast<size_t>(extra), heights[static_cast<size_t>(dataRow)]);
      line = "rowheights=";
      for (const std::string& v : heights) line += v + ";";
    }
    out += line + "\r\n";
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// TReportProxy

TReportProxy::TReportProxy(TTask* task, std::string name, std::string type, std::string caption, std::string alias,
                           std::string grp, std::string fn)
    : FTask(task),
      FGrp(std::move(grp)),
      FType(std::move(type)),
      FAlias(std::move(alias)),
      FName(std::move(name)),
      FCaption(std::move(caption)),
      FFn(std::move(fn)) {}

TReportProxy::~TReportProxy() {
  // The wrapper is detached and the interface and table released before the report they were made
  // for.
  DetachWrapper(FReportIntf.get());
  FReportIntf = nullptr;
  FDataset = nullptr;
  FReport.reset();
}

bool TReportProxy::IsXxb() const { return FType == "xxb"; }
bool TReportProxy::IsPlanar() const { return FType == "planar"; }
bool TReportProxy::IsDataReport() const { return FType == "xxb" || FType == "basic" || FType == "planar"; }
// This is the number of leading system fields; IsCurrentRecordFilled reads the first data cell at
// this field index.
int32_t TReportProxy::GetSystemFieldCount() const { return IsXxb() || IsPlanar() ? 8 : 7; }

TReport* TReportProxy::GetReport() {
  EnsureLoaded();
  return FReport.get();
}

void TReportProxy::EnsureLoaded() {
  if (!FReport) LoadDefinition();
}

void TReportProxy::LoadDefinition(const std::string& fileName) {
  if (FReport) return;
  // The default file is taskDir\FFn. ConvertPlanar passes a temporary file instead.
  const std::string file = fileName.empty() ? FTask->getTaskDir() + "\\" + FFn : fileName;
  SetReport(rptask::LoadReportFile(*this, file));
  // Handlers are installed only after SetReport has bound the report to the task, because
  // InstallTaskHandlers needs GetTask and the loaded report.
  InstallTaskHandlers(*this);
}

void TReportProxy::SetReport(std::unique_ptr<TReport> report) {
  // The analysis regions are read before the report is moved in; a null report clears them.
  FFxqs = report ? ReadReportAnalysisRegions(*report) : nullptr;
  FReport = std::move(report);
  if (FReport) FTask->BindLoadedReport(*this);
}

TReport2* TReportProxy::GetReport2() const { return IsPlanar() ? dynamic_cast<TReport2*>(FReport.get()) : nullptr; }

TDataReport* TReportProxy::GetDataReport() const { return dynamic_cast<TDataReport*>(FReport.get()); }

IntfPtr<IReport> TReportProxy::GetReportIntf() {
  // Created on first use and cached; the destructor detaches it.
  if (!FReportIntf) FReportIntf = GetReportWrapper(this);
  return FReportIntf;
}

// Data table ----------------------------------------------------------------

void TReportProxy::OpenDataset() {
  // The table opens only for a loaded report, and only once.
  if (!FReport || FDataset) return;
  FDataset = rptask::OpenReportTable(*this, GetDataFileName());
}

void TReportProxy::SetDataset(IntfPtr<IDataset> table) {
  // Handing over the same table does nothing. Otherwise the factory's data receives it too, unless
  // that data is the report itself, as under the default factory.
  if (table.get() == FDataset.get()) return;
  FDataset = table;
  if (FTask->ActiveDataFactory())
    if (IRpData* data = GetReportData(); data && data != static_cast<IRpData*>(GetDataReport()))
      data->SetDataset(table);
}

std::string TReportProxy::GetDataFileName() const {
  // For example, report R1 reads taskDir\data\main\R1.dbf.
  return FTask->getTaskDir() + "\\data\\main\\" + FName + ".dbf";
}

bool TReportProxy::SeekBbh(const std::string& bbq, const std::string& id, TBbh* bbh, const std::string& type_) {
  if (!FDataset) return false;
  FDataset->setTag("MAININDEX");
  // The index is switched to MAININDEX on every seek. On success the table stays on the found
  // record.
  if (!FDataset->Seek(MakeMainKey(bbq, id, type_))) return false;
  if (bbh) TXXb::ReadBbhRecord(FDataset.get(), *bbh);
  return true;
}

void TReportProxy::SavePosition() {
  // There is only one saved slot, so a second SavePosition overwrites the first.
  if (FDataset) FSavedRecNo = FDataset->GetRecNo();
}

void TReportProxy::RestorePosition() {
  if (FDataset) FDataset->GotoRecNo(FSavedRecNo);
}

// Unit data -------------------------------------------------------------------

IRpData* TReportProxy::GetReportData() const {
  TReportDataFactory* f = FTask->ActiveDataFactory();
  // Null without an active factory, or when DataReportIndex gives an index outside the factory's
  // list.
  return f ? f->GetReportData2(FName) : nullptr;
}

void TReportProxy::ClearAndCalc() {
  TDataReport* report = GetDataReport();
  // GetDataReport is used without a check, so callers must only reach this for data reports.
  report->Clear();
  report->SetModified(false);
  if (TaskCalcHooks().CalcReport) TaskCalcHooks().CalcReport(*this, nullptr);
  if (TaskCalcHooks().CalcDefaultValues) TaskCalcHooks().CalcDefaultValues(*this);
}

void TReportProxy::LoadUnit(const std::string& bbq, const std::string& id, const std::string& type_) {
  if (!IsFixedType(FType) || !FReport || !FDataset) return;
  TDataReport* report = GetDataReport();
  // The report's bound record: its own cells under the default factory.
  IRpData* data = GetReportData();
  // Without an active factory, the report's own cells take the record.
  if (!data) data = report;
  // When the unit has no record, the report is cleared, calculated and given its default values
  // instead.
  if (LoadUnitRecord(FDataset.get(), report, data, bbq, id, type_))
    report->SetModified(false);
  else
    ClearAndCalc();
}

void TReportProxy::LoadCurrentUnit() {
  LoadUnit(FTask->getCurrentBbq(), FTask->GetCurrentBbh().id, FTask->GetCurrentBbh().type_);
}

void TReportProxy::SaveUnit(const std::string& bbq, const std::string& id, const std::string& type_) {
  // With no period or unit id, nothing is saved.
  if (!IsFixedType(FType) || !FReport || !FDataset || bbq.empty() || id.empty()) return;
  TDataReport* report = GetDataReport();
  IRpData* data = GetReportData();
  if (!data) data = report;
  // The modified flag is cleared only when the record was written.
  if (SaveUnitRecord(FDataset.get(), report, data, bbq, id, type_)) report->SetModified(false);
}

void TReportProxy::SaveCurrentData() {
  SaveUnit(FTask->getCurrentBbq(), FTask->GetCurrentBbh().id, FTask->GetCurrentBbh().type_);
}

void TReportProxy::DeleteData(const std::string& bbq, const std::string& id, const std::string& type_) {
  if (!FReport || !FDataset || !IsDataReport()) return;
  DeleteUnitData(FDataset.get(), FReport.get(), bbq, id, type_);
}

bool TReportProxy::IsDataModified() const {
  const TDataReport* report = GetDataReport();
  return report && IsFixedType(FType) && report->Modified();
}

bool TReportProxy::IsCurrentRecordFilled() {
  // Planar and non-data reports always count as unfilled, while a report without a table or
  // definition counts as filled.
  if (IsPlanar() || !IsDataReport()) return false;
  if (!FDataset || !FReport) return true;
  const TBbh& bbh = FTask->GetCurrentBbh();
  // Only the current unit's own record counts; none means unfilled.
  const int32_t saved = FDataset->GetRecNo();
  const bool found = SeekUnitRecord(FDataset.get(), FTask->getCurrentBbq(), bbh.id, bbh.type_);
  bool filled = found;
  if (found) {
    const int32_t sys = GetSystemFieldCount();
    // Every data cell's field must be non-blank; the loop stops at the first blank one. With 8
    // system fields, cell 0 is read from field 8.
    for (int32_t i = 0; i < FReport->getDataCellCount() && filled; ++i)
      filled = !rtl::Trim(FDataset->GetString(i + sys)).empty();
  }
  // The table goes back to its earlier record whether or not the seek succeeded.
  FDataset->GotoRecNo(saved);
  return filled;
}

void TReportProxy::RefreshData() {
  // Planar data are re-sorted and their view marked dirty. Fixed reports reload the current unit's
  // record instead.
  if (IsPlanar()) {
    if (auto* data = dynamic_cast<TReportData2Impl*>(GetReportData())) {
      data->ConfigureSort();
      if (data->View()) data->View()->MarkDirty(true);
    }
    return;
  }
  LoadCurrentUnit();
}

// Calculation -------------------------------------------------------------------

bool TReportProxy::CheckVisible() {
  bool shown = true;
  // With no current unit, the report counts as shown whatever its condition says.
  if (!FTask->HasNoCurrentUnit()) {
    bool cond = true;
    if (!FDispCondition.hz.empty()) {
      const auto& eval = TaskCalcHooks().CalcInfoTableExp;
      // The display condition must give "T"; when the hook is missing, it is treated as met.
      cond = !eval || eval(*FTask, FDispCondition.hz) == "T";
    }
    shown = cond && FReport && FReport->IsVisible();
  }
  // Calculation runs only when the report turns from not shown to shown, not on every check.
  if (shown && !FShown) CalcReport(nullptr);
  FShown = shown;
  return shown;
}

void TReportProxy::CalcReport(IProgress* progress) {
  EnsureLoaded();
  TScriptMgr* mgr = FTask->GetScriptMgr();
  // A missing script manager, event or sub-event makes the step a silent no-op.
  auto runEvent = [&](const char* sub) {
    if (!mgr) return;
    IntfPtr<IScriptEvent> ev = mgr->GetEvent("onCalcReport");
    if (!ev) return;
    IntfPtr<IScriptSubEvent> s = ev->GetSubEvent(sub);
    if (!s) return;
    IntfPtr<ITask> itask = FTask->GetITask();
    IntfPtr<IReport> rpt = itask ? itask->getReportByName(FName) : nullptr;
    // Without the task's report wrappers the proxy itself stands for the report.
    s->SetObjectParam("rpt", rpt ? rpt->GetSelf() : static_cast<rtl::TObject*>(this));
    IRpData* data = GetReportData();
    // valueFromDB is true only when the factory's data is not the report itself, as with
    // table-backed data.
    s->SetParam("valueFromDB", rtl::Variant(data != nullptr && data != static_cast<IRpData*>(GetDataReport())));
    s->Execute();
  };
  runEvent("onBeforeCalc");
  // The analysis regions and then the calculation hook run between the two script steps.
  CalcFxqs();
  if (TaskCalcHooks().CalcReport) TaskCalcHooks().CalcReport(*this, progress);
  if (auto* data = dynamic_cast<TReportData2Impl*>(GetReportData()); data && data->View())
    data->View()->MarkDirty(false);
  runEvent("onAfterCalc");
}

void TReportProxy::SetAutoSum(bool value) { FAutoSum = value; }

std::string TReportProxy::CalcZzExp(const std::string& zz) {
  // With an empty formula or no hook, this gives "" without loading the report.
  if (zz.empty() || !TaskCalcHooks().CalcZzExp) return {};
  EnsureLoaded();
  return TaskCalcHooks().CalcZzExp(*this, zz);
}

IntfPtr<IDataset> TReportProxy::CreateScratchTable() {
  EnsureLoaded();
  return rptask::NewScratchTable(FReport.get());
}

TReportProxy* TReportProxy::ConvertPlanar() {
  if (!IsPlanar()) return nullptr;
  EnsureLoaded();
  TReport2* planar = GetReport2();
  const std::string failed = rtl::Format("转换变长表:%s失败!", {FName});
  // The task lists it as planar while its file holds another kind of report.
  if (!planar) throw rtl::Exception(failed);
  // Null when there is no factory data, or when it does not offer detail rows.
  auto* rows = dynamic_cast<IRpData2*>(GetReportData());
  // The current unit's detail rows, counted from the first; the view's place kept.
  int32_t count = 0;
  const int32_t savedRecNo = rows ? rows->GetRecNo() : 0;
  if (rows)
    for (bool on = rows->First(); on && !rows->Eof(); on = rows->Next()) ++count;
  const int32_t dataRow = planar->GetDataRow();

  std::unique_ptr<TReportProxy> copy;
  try {
    std::string text = rptask::ReportTextAsBasic(*this);
    // With zero or one detail row, the text is used unchanged, with its single data row.
    if (count > 1) text = SpreadDataRow(text, dataRow, count - 1);
    const TTempFile tmp(".tmp", text);
    // The copy is always a "basic" report named "copy" followed by the planar report's name, and
    // it is read from the temporary file.
    copy = std::make_unique<TReportProxy>(FTask, "copy" + FName, "basic", "变长表" + FName + "转换", FAlias, FGrp,
                                          tmp.FileName());
    copy->LoadDefinition(tmp.FileName());
  } catch (const std::exception&) {
    if (rows) rows->GotoRecNo(savedRecNo);
    throw rtl::Exception(failed);
  }

  TDataReport* target = copy->GetDataReport();
  if (rows && target) {
    int32_t j = 0;
    // The j-th detail row goes into grid row dataRow + j. Cells are matched through the planar
    // report's data row and the copy's grid cell in the same column.
    for (bool on = rows->First(); on && !rows->Eof() && j < count; on = rows->Next(), ++j)
      for (int32_t col = 0; col < planar->GetColCount(); ++col) {
        auto* from = dynamic_cast<TDataCell*>(planar->TCellHost::GetOriginCellAt(dataRow, col));
        auto* to = dynamic_cast<TDataCell*>(target->GetGridCell(dataRow + j, col));
        if (from && to) target->SetString(to->GetName(), rows->GetString(from->GetName()));
      }
    rows->GotoRecNo(savedRecNo);
    // The copied values are not treated as user edits.
    target->SetModified(false);
  }
  TReportProxy* result = copy.get();
  // The task takes ownership; the returned pointer stays valid only while the task keeps the copy.
  FTask->AddRuntimeProxy(std::move(copy));
  return result;
}

void TReportProxy::SaveAsBasic(const std::string& fileName) {
  EnsureLoaded();
  rptask::SaveReportAsBasic(*this, fileName);
}

// ---------------------------------------------------------------------------
// Factories

TReportDataFactory::TReportDataFactory(TTask* task) : FTask(task) {}
TReportDataFactory::~TReportDataFactory() = default;

IntfPtr<IRpData> TReportDataFactory::CreatePlanarData(TReportProxy& proxy, IntfPtr<IDataset> table) {
  return rptask::NewPlanarData(*FTask, table, proxy.GetReport2());
}

IRpData* TReportDataFactory::DataAt(int32_t index) const {
  // Out-of-range indexes, including -1, give null.
  return index >= 0 && index < static_cast<int32_t>(FIntfs.size()) ? FIntfs[static_cast<size_t>(index)].get()
                                                                    : nullptr;
}

IRpData* TReportDataFactory::GetReportData2(const std::string& reportName) const {
  return DataAt(FTask->DataReportIndex(reportName));
}

void TReportDataFactory::BindAll() {
  // Existing entries are kept. Proxies not yet loaded are skipped and filled by a later BindAll.
  const int32_t n = FTask->getReportCount();
  FIntfs.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    TReportProxy* p = FTask->GetDataReportProxy(i);
    if (FIntfs[static_cast<size_t>(i)] || !p->IsLoaded()) continue;
    FIntfs[static_cast<size_t>(i)] =
        p->IsPlanar() ? CreatePlanarData(*p, p->GetDatasetIntf()) : CreateData(*p, p->GetDatasetIntf());
  }
  // The second pass runs only once every data object exists, so each report's data and its formula
  // manager's record data are set together.
  for (int32_t i = 0; i < n; ++i) {
    TReportProxy* p = FTask->GetDataReportProxy(i);
    IRpData* data = FIntfs[static_cast<size_t>(i)].get();
    if (!data) continue;
    if (TReport2* r2 = p->GetReport2()) {
      if (auto* d2 = dynamic_cast<IRpData2*>(data)) r2->SetData2(d2);
    } else if (TDataReport* r = p->GetDataReport()) {
      r->SetData(data);
    }
    if (TReport* r = p->GetLoadedReport()) r->GetExpMgr()->SetRecordData(data);
  }
  // planarOnly is false, so fixed reports also load their current unit.
  BindUnit(FTask->getCurrentBbq(), FTask->GetCurrentBbh(), false);
}

void TReportDataFactory::BindUnit(const std::string& bbq, const TBbh& bbh, bool) {
  // The base class binds planar data only; subclasses handle fixed reports.
  for (int32_t i = 0; i < FTask->getReportCount(); ++i)
    if (FTask->GetDataReportProxy(i)->IsPlanar()) rptask::BindTableData(DataAt(i), bbq, bbh);
}

IntfPtr<IRpData> TReportDataFactory_default::CreateData(TReportProxy& proxy, IntfPtr<IDataset>) {
  // The report answers over its own cells; it is never counted.
  return IntfPtr<IRpData>(static_cast<IRpData*>(proxy.GetDataReport()));
}

void TReportDataFactory_default::BindUnit(const std::string& bbq, const TBbh& bbh, bool planarOnly) {
  TReportDataFactory::BindUnit(bbq, bbh, planarOnly);
  // With planarOnly set, fixed reports keep their current record.
  if (planarOnly) return;
  for (int32_t i = 0; i < FTask->getReportCount(); ++i) {
    TReportProxy* p = FTask->GetDataReportProxy(i);
    // Skipped: planar reports, reports without data, and reports without a table.
    if (p->IsPlanar() || !DataAt(i) || !p->GetDatasetIntf()) continue;
    TDataReport* report = p->GetDataReport();
    // A missing unit record clears the report. It is calculated and given default values only when
    // a unit id is set.
    if (LoadUnitRecord(p->GetDataset(), report, DataAt(i), bbq, bbh.id, bbh.type_)) {
      report->SetModified(false);
    } else {
      DataAt(i)->Clear();
      report->SetModified(false);
      if (!bbh.id.empty()) {
        if (TaskCalcHooks().CalcReport) TaskCalcHooks().CalcReport(*p, nullptr);
        if (TaskCalcHooks().CalcDefaultValues) TaskCalcHooks().CalcDefaultValues(*p);
      }
    }
  }
}

IntfPtr<IRpData> TReportDataFactory_db::CreateData(TReportProxy& proxy, IntfPtr<IDataset> table) {
  // Unlike the default factory, each fixed report gets data backed by its table rather than the
  // report itself.
  return rptask::NewTableData(*FTask, table, proxy.GetReport());
}

void TReportDataFactory_db::BindUnit(const std::string& bbq, const TBbh& bbh, bool planarOnly) {
  TReportDataFactory::BindUnit(bbq, bbh, planarOnly);
  if (planarOnly) return;
  // Fixed reports move to the unit through BindTableData; no record is loaded into the report
  // here.
  for (int32_t i = 0; i < FTask->getReportCount(); ++i)
    if (!FTask->GetDataReportProxy(i)->IsPlanar()) rptask::BindTableData(DataAt(i), bbq, bbh);
}

}  // namespace folium
