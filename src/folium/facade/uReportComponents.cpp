/*
 * Drives a TTask for a caller that addresses report instances by period, report name, group and
 * multi-index. OpenTask loads definitions, data or both, and builds the unit list. Each instance
 * call turns its info into a unit id with MakeUserId, and LocateReport makes that unit and period
 * current before cells are read, written, saved, deleted or audited. SetShownInstance,
 * KeepShownEdits and RestoreShown carry the unsaved edits of the instance on view across such
 * switches. Failures leave a code in one process-wide last-error value.
 */
#include "folium/facade/uReportComponents.h"

#include <map>
#include <set>
#include <utility>

#include "folium/base/filefunc.h"
#include "folium/base/uFoliumGlobalData.h"
#include "folium/db/journal.h"
#include "folium/db/uCodeBaseDataset.h"
#include "folium/kit/uResProgress.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_data.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/uRpTask_io.h"
#include "folium/model/urpClass_exp.h"
#include "folium/model/urpCodeMgr.h"
#include "folium/view/uReportEditor.h"
#include "folium/view/uRpCheckGroup.h"
#include "folium/view/uRpOleCell.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// One value for the whole process, shared by every TFoliumTask. Failing calls write it, and
// GetFoliumLastError hands it out once.
int32_t G_FoliumLastError = kFoliumOk;

// The base of every unit id MakeUserId builds, and the id and name of the unit added to a period
// that has none.
constexpr const char* kDefaultUnit = "TAXUSER";
// The unit type used on every unit lookup, addition and deletion here.
constexpr const char* kUnitType = "0";

// The record set of a planar report's proxy, null for any other.
IRpData2* CursorOf(TReportProxy* proxy) {
  return proxy && proxy->IsPlanar() ? dynamic_cast<IRpData2*>(proxy->GetReportData()) : nullptr;
}

// A cell's text: a data cell's value from the reader, any other cell's display text.
template <class Reader>
bool ReadCell(TReport* report, const std::string& cellName, Reader&& read, std::string& text) {
  TCell* cell = report->FindCell(cellName);
  if (!cell) return false;
  if (auto* data = dynamic_cast<TDataCell*>(cell))
    text = read(data);
  else
    text = cell->GetDisplayText();
  return true;
}

// Counted from the first row to the end; the cursor goes back where it stood.
int32_t CountRows(IRpData2& cursor) {
  // GotoRecNo with the saved number undoes the walk, so callers see the cursor unmoved. A cursor
  // whose First fails counts 0.
  const int32_t saved = cursor.GetRecNo();
  int32_t n = 0;
  for (bool on = cursor.First(); on && !cursor.Eof(); on = cursor.Next()) ++n;
  cursor.GotoRecNo(saved);
  return n;
}

}  // namespace

// std::exchange returns the stored code and resets it to kFoliumOk, so a second read in a row
// gives kFoliumOk.
int32_t GetFoliumLastError() { return std::exchange(G_FoliumLastError, kFoliumOk); }
void SetFoliumLastError(int32_t code) { G_FoliumLastError = code; }
void BeforeTaskOpen() {}

// Case is ignored: "Planar" gives 2, and any unlisted type gives 3.
uint8_t ReportKindOf(const std::string& type) {
  if (rtl::SameText(type, "xxb")) return 0;
  if (rtl::SameText(type, "basic")) return 1;
  if (rtl::SameText(type, "planar")) return 2;
  return 3;
}

uint8_t BbqKindOf(int32_t periodType) {
  static constexpr uint8_t kKinds[] = {0, 3, 2, 1, 4, 5, 6, 7, 8, 10, 10, 9};
  // Only the low seven bits index the table. 0x83 gives index 3 and kind 1, while an index of 12
  // or more, such as 0x8C, falls past the table and gives 10.
  const int32_t t = periodType & 0x7F;
  return t < static_cast<int32_t>(std::size(kKinds)) ? kKinds[t] : 10;
}

// ---------------------------------------------------------------------------

TFoliumTask::TFoliumTask() : FTask(std::make_unique<TTask>()) {
  // Without these a report's calculation, audit and conditions do nothing.
  TTaskCalcHooks hooks;
  InstallReportFormulas(hooks);
  InstallTaskFormulas(hooks);
  SetTaskCalcHooks(std::move(hooks));
  // The program answers refused edits and long calculations itself: an
  // editor shows no read-only box, and a save no progress dialog.
  ComponentMode = true;
}

TFoliumTask::~TFoliumTask() {
  // The audit output was built on FTask.get(), so it is released before the task. The users and
  // their index go next, and the code-base engine is closed last.
  FAuditOutput.reset();
  FUserIndex.clear();
  FUsers.clear();
  FTask.reset();
  FProgress.reset();
  CloseCodeBaseEngine();
}

kit::TResProgress* TFoliumTask::Progress() {
  // Made on first use and kept for the task's life.
  if (!FProgress) FProgress = std::make_unique<kit::TResProgress>();
  return FProgress.get();
}

void TFoliumTask::ShowProgress(const std::string& caption) {
  kit::TResProgress* p = Progress();
  p->SetCancelButton(false, {});
  p->SetCaption(caption);
  p->ShowDlg();
  FProgressShown = true;
}

void TFoliumTask::HideProgress() {
  // A hide without a matching show does nothing, which lets the OpenTask and AuditReportEx guards
  // call it on every exit.
  if (!FProgressShown) return;
  FProgressShown = false;
  FProgress->HideDlg();
}

// Accessors -----------------------------------------------------------------

int32_t TFoliumTask::GetBbqCount() {
  TXXb* xxb = FTask->GetXxb();
  return xxb ? xxb->GetBbqCount() : 0;
}

std::string TFoliumTask::GetBbq(int32_t index) {
  TXXb* xxb = FTask->GetXxb();
  return xxb ? xxb->GetBbq(index) : std::string();
}

int32_t TFoliumTask::GetReportCount() { return FTask->GetAllReportCount(); }

TReport* TFoliumTask::GetReport(int32_t index) {
  TReportProxy* p = FTask->GetListedProxy(index);
  return p ? p->GetReport() : nullptr;
}

TFoliumUser* TFoliumTask::GetUser(int32_t index) const {
  // An index outside 0 to GetUserCount() - 1 gives null.
  return index >= 0 && index < GetUserCount() ? FUsers[static_cast<size_t>(index)].get() : nullptr;
}

std::string TFoliumTask::GetCurBbq() const { return FTask->getCurrentBbq(); }

TFoliumUser* TFoliumTask::FindUser(const std::string& name) const {
  // The index keys are upper-cased names, so the search ignores case.
  const auto it = FUserIndex.find(rtl::UpperCase(name));
  return it == FUserIndex.end() ? nullptr : it->second;
}

TFoliumUser* TFoliumTask::AddUser(const TBbh& unit) {
  FUsers.push_back(std::make_unique<TFoliumUser>(TFoliumUser{unit.bm, unit.upid, unit.name, unit.id, unit.type_}));
  TFoliumUser* user = FUsers.back().get();
  FUserIndex.emplace(rtl::UpperCase(user->UnitName), user);  // an earlier one of that name stays found
  return user;
}

TReportProxy* TFoliumTask::FindReportProxy(const std::string& name) const {
  return FTask->FindReportProxy(name, false);
}

bool TFoliumTask::BbqExists(const std::string& bbq) {
  for (int32_t i = 0, n = GetBbqCount(); i < n; ++i)
    if (rtl::SameText(GetBbq(i), bbq)) return true;
  return false;
}

void TFoliumTask::ReloadCodes() {
  if (TCodeDictionary* codes = FTask->getCodeMgr()) codes->Refresh();
}

namespace {
// The first listed report of that name (case ignored).
TReportProxy* FindListed(TTask& task, const std::string& name) {
  for (int32_t i = 0, n = task.GetAllReportCount(); i < n; ++i) {
    TReportProxy* p = task.GetListedProxy(i);
    if (p && rtl::SameText(p->getName(), name)) return p;
  }
  return nullptr;
}

TReportProxy* ProxyOf(TTask& task, const TReport* report) {
  for (int32_t i = 0, n = task.GetAllReportCount(); i < n; ++i) {
    TReportProxy* p = task.GetListedProxy(i);
    // The match is by the loaded report's address, so only a report already loaded through a
    // listed proxy finds its proxy.
    if (p && p->GetLoadedReport() == report) return p;
  }
  return nullptr;
}
}  // namespace

// Opening and units -----------------------------------------------------------

bool TFoliumTask::OpenTask(const std::string& folder, int32_t mode, bool silent) {
  // Reports with OLE cells or check groups find their value classes only
  // when these are registered before the reports load.
  RegisterOleCells();
  RegisterCheckGroupBoxes();
  if (!silent) ShowProgress("装入任务...");
  // Its destructor runs on every way out of this method, early return and exception included, so a
  // shown progress dialog is hidden again.
  struct THide {
    TFoliumTask* Self;
    ~THide() { Self->HideProgress(); }
  } hide{this};
  // Null when silent, so status() and the loaders have no progress to report to.
  IProgress* progress = FProgressShown ? FProgress.get() : nullptr;
  auto status = [&](const char* text) {
    if (progress) progress->SetStatusText(text);
  };

  // Each phase sets step before it runs, so the catch reports the phase that threw:
  // kFoliumOpenData, for example, when the dataset action fails.
  int32_t step = kFoliumOk;
  try {
    if (mode == omAll || mode == omDefinitions) {
      // A missing folder returns before any loading, with its own code.
      if (!DirExists(folder)) {
        SetFoliumLastError(kFoliumNoTaskDir);
        return false;
      }
      step = kFoliumLoadTask;
      FTask->LoadFromDir(folder, progress, false, false);
      status("装入报表...");
      step = kFoliumLoadReports;
      FTask->LoadReports(progress);
      FTask->BindCalcSequence();
    }
    if (mode == omAll || mode == omData) {
      status("打开数据库...");
      step = kFoliumOpenData;
      FTask->RunClassAction<TDefineTaskDataset>(progress);
      status("刷新报表期...");
      step = kFoliumRefreshBbq;
      TXXb* xxb = FTask->GetXxb();
      if (!xxb) throw rtl::Exception("no info table");
      xxb->RefreshBbqList(true);
      status("刷新报表单位...");
      step = kFoliumRefreshUsers;
      if (xxb->GetBbqCount() == 0) throw rtl::Exception("no period");
      // The last listed period becomes current, and RefreshUsers has already made the first listed
      // unit current.
      const std::string bbq = xxb->GetBbq(xxb->GetBbqCount() - 1);
      FTask->setCurrentBbq(bbq);
      RefreshUsers();
      if (FCurrentUser) FTask->SetCurrentBbh(bbq, FCurrentUser->UserId, FCurrentUser->BType);
      // Having no unit, or a task that still has no current unit after the switch, fails the open
      // with kFoliumRefreshUsers.
      if (!FCurrentUser || FTask->HasNoCurrentUnit()) throw rtl::Exception("no current unit");
    }
    // Installed whatever the mode, once the chosen phases have run without throwing.
    FTask->ExpProvider().SetOutCellHandler(
        [this](const std::string& x, const std::string& y, TDataRec* result, const std::string& text1,
               const std::string& text2, const std::string& rest) { DoOutCell(x, y, result, text1, text2, rest); });
    SetFoliumLastError(kFoliumOk);
    return true;
  } catch (...) {
    SetFoliumLastError(step);
    return false;
  }
}

void TFoliumTask::AddDefaultUnit(const std::string& bbq) {
  FTask->addBbh(bbq, kDefaultUnit, kUnitType, kDefaultUnit, "", false);
}

// Rebuilds both the list and the index from the info table and makes the first unit current. Any
// earlier user pointer is dropped, because the objects it pointed to are freed.
void TFoliumTask::RefreshUsers() {
  FUserIndex.clear();
  FUsers.clear();
  FCurrentUser = nullptr;
  TXXb* xxb = FTask->GetXxb();
  TReportProxy* xxbProxy = FTask->GetXxbProxy();
  // Without the info table or its dataset, the list stays empty and no unit is current.
  if (!xxb || !xxbProxy || !xxbProxy->GetDataset()) return;
  TPositionGuard guard(xxbProxy->GetDataset());
  for (int32_t i = 0; i < xxb->GetBbqCount(); ++i) {
    const std::string bbq = xxb->GetBbq(i);
    IntfPtr<IBbhBrowser> units = xxb->GetBbhBrowser(bbq);
    units->First();
    // A period with no unit gets the default unit, and its browser is fetched again so the new
    // record is read.
    if (units->Eof()) {
      AddDefaultUnit(bbq);
      units = xxb->GetBbhBrowser(bbq);
      units->First();
    }
    for (; !units->Eof(); units->Next()) AddUser(units->GetBbh());
  }
  if (!FUsers.empty()) FCurrentUser = FUsers.front().get();
}

void TFoliumTask::SetCurrent(const std::string& bbq, TFoliumUser* user) {
  // Edits are kept for RestoreShown only when the instance on view is current and this call leaves
  // it for a different unit or period.
  if (ShownIsCurrent() && ((user && user != FCurrentUser) || !rtl::SameText(bbq, FTask->getCurrentBbq())))
    KeepShownEdits();
  // A null user keeps the current one; with no current unit at all, nothing is switched.
  if (user) FCurrentUser = user;
  if (!FCurrentUser) return;
  FTask->setCurrentBbq(bbq);
  FTask->SetCurrentBbh(bbq, FCurrentUser->UserId, FCurrentUser->BType);
}

std::string TFoliumTask::MakeUserId(const TFoliumInfo& info) const {
  std::string id = kDefaultUnit;
  // Each part is added only when it is positive and not the default. Group 3 and MultiIndex 2,
  // both non-default, give "TAXUSER@@3__2"; Group 0 with the default multi-index gives "TAXUSER".
  if (info.Group > 0 && info.Group != DefaultGroup()) id += "@@" + rtl::IntToStr(info.Group);
  if (info.MultiIndex > 0 && info.MultiIndex != DefaultMultiIndex()) id += "__" + rtl::IntToStr(info.MultiIndex);
  return id;
}

bool TFoliumTask::SelectReportUser(const TFoliumInfo& info, bool check) {
  TKeepShown keep{*this};
  const std::string id = MakeUserId(info);
  if (!FTask->SeekBbhInXxb(info.Bbq, id, kUnitType)) {
    // Only the new unit joins the list: reading every unit again would make
    // each new instance cost as much as all the units there are.
    TBbh added;
    bool listed = false;
    try {
      // A failure to add or to find the new unit is swallowed and answered with a full
      // RefreshUsers, which also makes the first unit current again.
      FTask->addBbh(info.Bbq, id, kUnitType, id, "", false);
      if (FTask->SeekBbhInXxb(info.Bbq, id, kUnitType, &added)) listed = AddUser(added) != nullptr;
    } catch (...) {
    }
    if (!listed) RefreshUsers();
  }
  TFoliumUser* unit = FindUser(id);
  if (!unit) {
    SetFoliumLastError(kFoliumNoUser);
    return false;
  }
  try {
    // The switch runs only when the unit or the period differs, so a call for the instance already
    // current keeps everything as it is.
    if ((FCurrentUser && FCurrentUser != unit) || FTask->getCurrentBbq() != info.Bbq) SetCurrent(info.Bbq, unit);
    if (check && !BbqExists(info.Bbq) && !AddBbq(info.Bbq)) return false;
    // Selecting the instance clears the report's modified flag, so the switch itself does not
    // count as an edit to save.
    if (auto* report = dynamic_cast<TDataReport*>(LocateReport(info, false))) report->SetModified(false);
    return true;
  } catch (...) {
    // An exception gives false without writing a last-error code.
    return false;
  }
}

bool TFoliumTask::AddBbq(const std::string& bbq) {
  TXXb* xxb = FTask->GetXxb();
  // A period already listed is left alone; a new one becomes current and the info table's data is
  // saved. The result is whether the period is listed afterwards.
  if (xxb && !xxb->HasBbq(bbq)) {
    xxb->AddBbq(bbq);
    FTask->setCurrentBbq(bbq);
    if (TReportProxy* p = FTask->GetXxbProxy()) p->SaveCurrentData();
  }
  return BbqExists(bbq);
}

void TFoliumTask::SetShownInstance(const void* owner, const TFoliumInfo* info) {
  // There is one entry per owner: a second call moves the owner's info to the back, and a null
  // info removes it. The back entry is the one ShownIsCurrent and RestoreShown treat as on view,
  // and edits kept for an earlier view are dropped.
  std::erase_if(FShown, [owner](const auto& shown) { return shown.first == owner; });
  if (info) FShown.emplace_back(owner, *info);
  FShownEdits.clear();
}

bool TFoliumTask::ShownIsCurrent() const {
  if (FShown.empty() || !FCurrentUser) return false;
  const TFoliumInfo& shown = FShown.back().second;
  return FindUser(MakeUserId(shown)) == FCurrentUser && rtl::SameText(shown.Bbq, FTask->getCurrentBbq());
}

void TFoliumTask::KeepShownEdits() {
  FShownEdits.clear();
  for (int32_t i = 0, n = FTask->getReportCount(); i < n; ++i) {
    TReportProxy* proxy = FTask->GetDataReportProxy(i);
    // Only data reports marked modified are kept, but for each of them the value of every data
    // cell is copied, not only the changed ones.
    TDataReport* report = proxy && proxy->IsDataModified() ? proxy->GetDataReport() : nullptr;
    if (!report) continue;
    std::vector<std::pair<std::string, std::string>> values;
    for (int32_t k = 0; k < report->getDataCellCount(); ++k) {
      TDataCell* cell = report->getDataICell(k);
      values.emplace_back(cell->GetName(), cell->GetValue());
    }
    FShownEdits.emplace_back(proxy, std::move(values));
  }
}

void TFoliumTask::RestoreShown() {
  if (FShown.empty()) return;
  const TFoliumInfo& shown = FShown.back().second;
  TFoliumUser* unit = FindUser(MakeUserId(shown));
  // Nothing happens when the unit is gone or when the shown instance is already current.
  if (!unit || (unit == FCurrentUser && rtl::SameText(shown.Bbq, FTask->getCurrentBbq()))) return;
  try {
    SetCurrent(shown.Bbq, unit);
    // After switching back, the kept values are written again into the reports they came from. An
    // exception stops the replay silently, and the kept edits are cleared either way.
    for (auto& [proxy, values] : FShownEdits)
      if (TDataReport* report = proxy->GetDataReport())
        for (const auto& [cell, value] : values) report->SetCellValue(cell, value);
  } catch (...) {
  }
  FShownEdits.clear();
}

TReport* TFoliumTask::LocateReport(const TFoliumInfo& info, bool reload) {
  TFoliumUser* unit = FindUser(MakeUserId(info));
  if (!unit) {
    SetFoliumLastError(kFoliumNoReport);
    return nullptr;
  }
  // Unit and period are switched only when they differ or reload asks for it, which spares
  // KeepShownEdits for calls on the instance already current.
  if (reload || !rtl::SameText(info.Bbq, FTask->getCurrentBbq()) || unit != FCurrentUser) {
    // Without the unit in that period the instance has no record: the switch
    // would move the period alone, and the report would read and write the
    // record of the unit that stays current.
    if (!FTask->SeekBbhInXxb(info.Bbq, unit->UserId, unit->BType)) {
      SetFoliumLastError(kFoliumNoReport);
      return nullptr;
    }
    SetCurrent(info.Bbq, unit);
  }
  // The first listed report of that name, case ignored, whatever unit is current.
  if (TReportProxy* p = FindListed(*FTask, info.Name)) return p->GetReport();
  SetFoliumLastError(kFoliumNoReport);
  return nullptr;
}

// Reading ---------------------------------------------------------------------

bool TFoliumTask::ReadCellText(TReport* report, const std::string& cellName, IRpData2* cursor, std::string& text) {
  // Without a cursor, the cell's own value is read; with one, the value of the cell's field in the
  // cursor's current record.
  return ReadCell(
      report, cellName,
      [&](TDataCell* cell) { return cursor ? cursor->GetString(cell->GetName()) : cell->GetValue(); }, text);
}

int32_t TFoliumTask::GetCellValues(const TFoliumInfo& info, const std::string& cellName, int32_t row,
                                   TFoliumCellValues& values) {
  TKeepShown keep{*this};
  values.clear();
  TReport* report = LocateReport(info, false);
  if (!report) return 0;
  std::string text;
  // A fixed report gives at most one value, from a single read of the cell.
  if (!report->IsPlanar()) {
    if (ReadCellText(report, cellName, nullptr, text)) values.push_back(text);
    return static_cast<int32_t>(values.size());
  }
  IRpData2* cursor = CursorOf(ProxyOf(*FTask, report));
  if (!cursor) return 0;
  int32_t i = 0;
  // A negative row takes every row. A row of 0 or more takes only that 0-based record, so row 2
  // reads the third record and stops; a row past the end gives no values.
  for (bool on = cursor->First(); on && !cursor->Eof(); on = cursor->Next(), ++i) {
    if (row >= 0 && i != row) continue;
    if (ReadCellText(report, cellName, cursor, text)) values.push_back(text);
    if (row >= 0) break;
  }
  return static_cast<int32_t>(values.size());
}

int32_t TFoliumTask::GetCellValuesEx(const TFoliumInfo& info, const std::string& cellName, int32_t row,
                                     bool fromTotalRow, TFoliumCellValues& values) {
  TKeepShown keep{*this};
  // Without fromTotalRow, and further down for a fixed report, the plain GetCellValues answers.
  if (!fromTotalRow) return GetCellValues(info, cellName, row, values);
  values.clear();
  TReport* report = LocateReport(info, false);
  if (!report) return 0;
  if (!report->IsPlanar()) return GetCellValues(info, cellName, row, values);
  TReportProxy* proxy = ProxyOf(*FTask, report);
  IRpData2* cursor = CursorOf(proxy);
  IDataset* table = proxy ? proxy->GetDataset() : nullptr;
  if (!cursor || !table) return 0;
  // The total record is sought in the table itself; the rows' view keeps its place.
  TPositionGuard guard(table);
  // SeekHjRow(false) must find the total record; otherwise no value is returned.
  if (!cursor->SeekHjRow(false)) return 0;
  std::string text;
  if (!ReadCell(report, cellName, [&](TDataCell* cell) { return table->GetString(cell->GetName()); }, text))
    return 0;
  values.push_back(text);
  return 1;
}

int32_t TFoliumTask::GetReportData(const TFoliumInfo& info, TFoliumVarCellDatas& rows, int32_t row) {
  TKeepShown keep{*this};
  rows.clear();
  TReport* report = LocateReport(info, false);
  if (!report) return 0;
  if (!report->IsPlanar()) {
    std::vector<TFoliumCellData> cells;
    for (int32_t i = 0; i < report->getDataCellCount(); ++i) {
      TDataCell* c = report->getDataICell(i);
      cells.push_back({c->GetName(), c->GetValue()});
    }
    rows.push_back(std::move(cells));
    // For a fixed report the result is the number of cells in its single row, not a row count as
    // for planar reports.
    return report->getDataCellCount();
  }
  IRpData2* cursor = CursorOf(ProxyOf(*FTask, report));
  if (!cursor) return 0;
  int32_t i = 0;
  for (bool on = cursor->First(); on && !cursor->Eof(); on = cursor->Next(), ++i) {
    if (row >= 0 && i != row) continue;
    std::vector<TFoliumCellData> cells;
    for (int32_t k = 0; k < report->getDataCellCount(); ++k) {
      const std::string name = report->getDataICell(k)->GetName();
      std::string text;
      // A cell that cannot be read still gets an entry, with empty text.
      ReadCellText(report, name, cursor, text);
      cells.push_back({name, text});
    }
    rows.push_back(std::move(cells));
    if (row >= 0) break;
  }
  return static_cast<int32_t>(rows.size());
}

void TFoliumTask::GetLinkedReportName(const TFoliumInfo& info, const std::string& cellName, std::string& reportName) {
  TKeepShown keep{*this};
  reportName.clear();
  TReport* report = LocateReport(info, false);
  if (!report) return;
  if (auto* link = dynamic_cast<TLinkRptCell*>(report->FindCell(cellName))) reportName = link->LinkedReportName();
}

// The report is found by name alone; no unit or period is switched.
int32_t TFoliumTask::GetLinkReportNames(const std::string& reportName, TFoliumNames& names) {
  names.clear();
  TReportProxy* proxy = FindListed(*FTask, reportName);
  TReport* report = proxy ? proxy->GetReport() : nullptr;
  if (!report) return 0;
  for (int32_t i = 0; i < report->GetLinkCellCount(); ++i)
    names.push_back(report->GetLinkCell(i)->LinkedReportName());
  return static_cast<int32_t>(names.size());
}

bool TFoliumTask::GetPlanarDataCell(const TFoliumInfo& info, const std::string& cellName, std::string& dataCellName) {
  TKeepShown keep{*this};
  auto* report = dynamic_cast<TReport2*>(LocateReport(info, false));
  if (!report || cellName.empty()) return false;
  return report->GetDataRowCellName(cellName, dataCellName);
}

bool TFoliumTask::GetPlanarRowInfo(const TFoliumInfo& info, int32_t linkIndex, int32_t& firstRow, int32_t& step,
                                   int32_t& rowCount) {
  TKeepShown keep{*this};
  TReport* report = LocateReport(info, false);
  if (!report) return false;
  TReportProxy* proxy = nullptr;
  if (report->IsPlanar()) {
    proxy = ProxyOf(*FTask, report);
  } else {
    // For a fixed report, linkIndex picks a link cell, and that cell's target must be a listed
    // planar report.
    if (linkIndex < 0 || linkIndex >= report->GetLinkCellCount()) return false;
    proxy = FindListed(*FTask, report->GetLinkCell(linkIndex)->LinkedReportName());
    if (!proxy || !proxy->IsPlanar()) return false;
  }
  auto* planar = proxy ? dynamic_cast<TReport2*>(proxy->GetReport()) : nullptr;
  IRpData2* cursor = CursorOf(proxy);
  if (!planar || !cursor) return false;
  firstRow = planar->GetDataRow();
  // Step is always 1. firstRow is the planar report's data row, and rowCount counts the records
  // from the first to the end.
  step = 1;
  rowCount = CountRows(*cursor);
  return true;
}

bool TFoliumTask::GetReportProperty(const std::string& reportName, TFoliumProperty& property) {
  TReportProxy* proxy = FindListed(*FTask, reportName);
  if (!proxy) return false;
  TReport* report = proxy->GetReport();
  property.Name = proxy->getName();
  property.Kind = ReportKindOf(proxy->getType());
  // The period kind comes from the task's period type, so every report of a task gets the same
  // BbqKind.
  property.BbqKind = BbqKindOf(FTask->getBbqType());
  // A null report counts as having no link cells.
  property.HasLinkCells = report && report->GetLinkCellCount() > 0;
  property.Alias = proxy->getAlias();
  property.Caption = proxy->getCaption();
  return true;
}

int32_t TFoliumTask::GetCodes(const std::string& groupName, TFoliumCodes& codes) {
  codes.clear();
  TCodeDictionary* dictionary = FTask->getCodeMgr();
  TCode* group = dictionary ? dictionary->TryFindCode(groupName) : nullptr;
  if (!group) return 0;
  // Each pair is a code and its text from column 0 of the group.
  for (int32_t i = 0; i < group->count(); ++i) codes.push_back({group->getCode(i), group->GetCodeTextByindex(i, 0)});
  return static_cast<int32_t>(codes.size());
}

// Writing ---------------------------------------------------------------------

void TFoliumTask::RecalcDependents(TReport* report, const std::string& cellName) {
  // A cell that only points at another cell has no dependants of its own here.
  TCell* cell = report->FindCell(cellName);
  if (cell && cell->GetProperty("linkcell").empty()) report->GetExpMgr()->RecalcDependents(cellName);
}

namespace {
// Sets a key field to the number when it does not read as that number
// (an unreadable text never does); true when it changed.
template <class Record>
bool StampField(Record& record, const char* field, int32_t value) {
  // The fallback value - 1 can never equal value, so "abc" checked against 7 reads as 6 and is
  // rewritten, while " 7 " checked against 7 is left alone.
  if (rtl::StrToIntDef(rtl::Trim(record.GetString(field)), value - 1) == value) return false;
  record.SetString(field, rtl::IntToStr(value));
  return true;
}

// The current unit's record of a fixed report, the table left on it; false when there is none.
bool SeekCurrentUnit(TTask& task, IDataset* table) {
  const TBbh& unit = task.GetCurrentBbh();
  // A null table is answered with false before any seek.
  return table && SeekUnitRecord(table, task.getCurrentBbq(), unit.id, unit.type_);
}
}  // namespace

void TFoliumTask::UpdateBatchIndex(TReportProxy& proxy, const TFoliumInfo& info) {
  // Only the unit's own record: a unit without one gets its key on the save.
  IDataset* table = proxy.GetDataset();
  if (!SeekCurrentUnit(*FTask, table)) return;
  const bool batch = StampField(*table, "BATCH", info.Group);
  const bool index = StampField(*table, "INDEX", info.MultiIndex);
  // Posted only when one of the two fields changed.
  if (batch || index) table->Post();
}

bool TFoliumTask::SetCellValue(const TFoliumInfo& info, const std::string& cellName, int32_t row,
                               const std::string& value) {
  TKeepShown keep{*this};
  TReport* report = LocateReport(info, false);
  if (!report) return false;
  try {
    TReportProxy* proxy = ProxyOf(*FTask, report);
    if (!proxy) return false;
    if (report->IsPlanar()) {
      IRpData2* cursor = CursorOf(proxy);
      if (!cursor) return false;
      bool on = false;
      if (auto* rows = dynamic_cast<TReportData2Impl*>(cursor)) {
        // TReportData2Impl rows are reached directly with GotoRow; any other cursor is walked from
        // the first record, counting from 0.
        on = rows->GotoRow(row);
      } else {
        on = cursor->First() && !cursor->Eof();
        for (int32_t i = 0; on && i != row; ++i) on = cursor->Next() && !cursor->Eof();
      }
      // A row the walk does not reach, negative rows included, gets one new record: with 3 rows,
      // row 5 appends a single record, not three.
      if (!on) cursor->AppendRow();
      cursor->SetString(cellName, value);
      RecalcDependents(report, cellName);
      StampField(*cursor, "BATCH", info.Group);
      StampField(*cursor, "INDEX", info.MultiIndex);
      // Dependants are recalculated and the key fields stamped before the single Post, and
      // RefreshData then updates the proxy's rows.
      cursor->Post();
      proxy->RefreshData();
      return true;
    }
    auto* data = dynamic_cast<TDataReport*>(report);
    if (!data) return false;
    data->SetCellValue(cellName, value);
    RecalcDependents(report, cellName);
    // A fixed report stamps its unit's own record through UpdateBatchIndex.
    UpdateBatchIndex(*proxy, info);
    return true;
  } catch (...) {
    return false;
  }
}

bool TFoliumTask::SetRowValues(const TFoliumInfo& info, const std::vector<TFoliumRowValues>& rows) {
  TReport* report = LocateReport(info, false);
  TReportProxy* proxy = report && report->IsPlanar() ? ProxyOf(*FTask, report) : nullptr;
  auto* data = proxy ? dynamic_cast<TReportData2Impl*>(proxy->GetReportData()) : nullptr;
  if (!data || !data->View()) return false;
  IRpData2& cursor = *data;
  std::vector<int32_t> records;
  // Record numbers are taken before any write, so each row index refers to the order the rows had
  // when the call began.
  for (bool on = cursor.First(); on && !cursor.Eof(); on = cursor.Next()) records.push_back(cursor.GetRecNo());
  // The view would place each posted row in its order at once (a cost per
  // row that grows with the rows); it is rebuilt once at the end instead.
  TSortDataset& view = *data->View();
  const bool active = view.Active();
  view.SetActive(false);
  struct TOldValue {
    int32_t Record;
    std::string Cell, Value;
  };
  std::vector<TOldValue> oldValues;
  std::vector<int32_t> appended;
  std::map<int32_t, int32_t> newRecords;  // row number past the end -> its record
  bool ok = true;
  try {
    for (const TFoliumRowValues& row : rows) {
      int32_t record = -1;
      // An existing index maps to its record, and a row past the end that was already appended in
      // this call maps to that new record. Anything else, negative rows included, appends.
      if (row.Row >= 0 && static_cast<size_t>(row.Row) < records.size()) {
        record = records[static_cast<size_t>(row.Row)];
      } else if (const auto it = newRecords.find(row.Row); row.Row >= 0 && it != newRecords.end()) {
        record = it->second;
      }
      if (record >= 0) {
        if (!cursor.GotoRecNo(record)) throw rtl::Exception("GotoRecNo");
        for (const TFoliumCellData& cell : row.Cells)
          oldValues.push_back({record, cell.Name, cursor.GetString(cell.Name)});
      } else {
        cursor.AppendRow();
      }
      for (const TFoliumCellData& cell : row.Cells) cursor.SetString(cell.Name, cell.Value);
      StampField(cursor, "BATCH", info.Group);
      StampField(cursor, "INDEX", info.MultiIndex);
      cursor.Post();
      if (record < 0) {
        appended.push_back(cursor.GetRecNo());
        // Rows {1, 6, 6} against 4 existing rows: 1 edits the second record, the first 6 appends
        // record R and remembers it, and the second 6 edits R again.
        if (row.Row >= 0) newRecords[row.Row] = appended.back();
      }
    }
  } catch (...) {
    ok = false;
    try {
      // The undo cancels the pending edit, then writes old values back newest first, so a cell
      // written twice ends at its value from before the call. It then deletes the appended records
      // newest first; a failure inside the undo is swallowed.
      cursor.Cancel();
      for (auto it = oldValues.rbegin(); it != oldValues.rend(); ++it) {
        if (!cursor.GotoRecNo(it->Record)) continue;
        cursor.SetString(it->Cell, it->Value);
        cursor.Post();
      }
      for (auto it = appended.rbegin(); it != appended.rend(); ++it) {
        if (!cursor.GotoRecNo(*it)) continue;
        cursor.Delete();
        cursor.Post();
      }
    } catch (...) {
    }
  }
  // On both outcomes the view returns to its earlier active state and the proxy refreshes.
  view.SetActive(active);
  proxy->RefreshData();
  if (ok) {
    // Each cell named in any row is recalculated once, and only after a successful write.
    std::set<std::string> cells;
    for (const TFoliumRowValues& row : rows)
      for (const TFoliumCellData& cell : row.Cells) cells.insert(cell.Name);
    for (const std::string& cell : cells) RecalcDependents(report, cell);
  }
  return ok;
}

bool TFoliumTask::SaveReportData(TReportProxy& proxy) {
  try {
    proxy.SaveCurrentData();
    const TBbh& unit = FTask->GetCurrentBbh();
    // When the current unit is missing from the info table after the save, the default unit is
    // added for the period and the info table is saved.
    if (!FTask->SeekBbhInXxb(FTask->getCurrentBbq(), unit.id, unit.type_)) {
      AddDefaultUnit(FTask->getCurrentBbq());
      if (TReportProxy* xxb = FTask->GetXxbProxy()) xxb->SaveCurrentData();
    }
    return true;
  } catch (...) {
    SetFoliumLastError(kFoliumSaveData);
    return false;
  }
}

std::string UnitField(TTask& task, TReportProxy& proxy, const char* field) {
  // A planar report answers from its first record and a fixed one from the current unit's record;
  // either gives empty text when there is no such record.
  if (IRpData2* cursor = CursorOf(&proxy)) return cursor->First() ? rtl::Trim(cursor->GetString(field)) : "";
  IDataset* table = proxy.GetDataset();
  TPositionGuard guard(table);
  return SeekCurrentUnit(task, table) ? rtl::Trim(table->GetString(field)) : "";
}

bool TFoliumTask::SaveReport(const TFoliumInfo& info, TFoliumInfos& saved, bool recalc) {
  TKeepShown keep{*this};
  saved.clear();
  TReport* report = LocateReport(info, false);
  if (!report) return false;
  TReportProxy* proxy = ProxyOf(*FTask, report);
  if (!proxy) return false;
  bool ok = true;
  auto stampWhenEmpty = [&](TReportProxy& p) {
    // A missing BATCH or INDEX is filled through SetBatchIndex, which also stamps the report's
    // link targets.
    if (UnitField(*FTask, p, "BATCH").empty() || UnitField(*FTask, p, "INDEX").empty())
      SetBatchIndex(p.getName(), info.Group, info.MultiIndex);
  };

  auto* data = dynamic_cast<TDataReport*>(report);
  const bool modified = data && data->Modified();
  // This report is saved when it is modified, or when it has link cells and its BBQ field holds a
  // value; recalc runs every formula first.
  if (modified || (report->GetLinkCellCount() > 0 && !UnitField(*FTask, *proxy, "BBQ").empty())) {
    if (recalc) report->GetExpMgr()->CalcAll(nullptr);
    ok = SaveReportData(*proxy);
    if (ok) stampWhenEmpty(*proxy);
  }
  // Every other modified data report is saved too and listed in saved with its stored batch and
  // index, an unreadable number giving 0. The located report itself is not listed, and a failed
  // save is skipped but makes the whole result false.
  for (int32_t i = 0, n = FTask->getReportCount(); i < n; ++i) {
    TReportProxy* other = FTask->GetDataReportProxy(i);
    if (!other || other == proxy || !other->IsDataModified()) continue;
    if (!SaveReportData(*other)) {
      ok = false;
      continue;
    }
    stampWhenEmpty(*other);
    saved.push_back({other->getName(), FTask->getCurrentBbq(),
                     rtl::StrToIntDef(UnitField(*FTask, *other, "BATCH"), 0),
                     rtl::StrToIntDef(UnitField(*FTask, *other, "INDEX"), 0)});
  }
  // A later stamp clears the status; the failed write must still show.
  return FinishSave(ok);
}

bool TFoliumTask::FinishSave(bool ok) {
  // A failed save, or a failed commit, undoes the pending table changes and sets kFoliumSaveData.
  if (ok && db::CommitTableChanges()) return true;
  db::UndoTableChangesAtClose();
  SetFoliumLastError(kFoliumSaveData);
  return false;
}

void TFoliumTask::StampBatchIndex(TReportProxy& proxy, int32_t group, int32_t multiIndex) {
  proxy.EnsureLoaded();
  const std::string batch = rtl::IntToStr(group), index = rtl::IntToStr(multiIndex);
  // Every planar row gets the same pair, and the cursor goes back to the record it stood on.
  if (IRpData2* cursor = CursorOf(&proxy)) {
    const int32_t saved = cursor->GetRecNo();
    bool any = false;
    for (bool on = cursor->First(); on && !cursor->Eof(); on = cursor->Next()) {
      cursor->SetString("BATCH", batch);
      cursor->SetString("INDEX", index);
      any = true;
    }
    if (any) cursor->Post();
    cursor->GotoRecNo(saved);
    return;
  }
  // The unit's own record, never whatever record the table stands on.
  IDataset* table = proxy.GetDataset();
  // A missing table throws, which SetBatchIndex turns into a false result.
  if (!table) throw rtl::Exception("no table of " + proxy.getName());
  if (!SeekCurrentUnit(*FTask, table)) return;
  table->SetString("BATCH", batch);
  table->SetString("INDEX", index);
  table->Post();
}

bool TFoliumTask::SetBatchIndex(const std::string& reportName, int32_t group, int32_t multiIndex) {
  // The error is set before the search, so an unknown report name leaves kFoliumBatchIndex; only
  // full success resets it to kFoliumOk.
  SetFoliumLastError(kFoliumBatchIndex);
  TReportProxy* proxy = FindListed(*FTask, reportName);
  if (!proxy) return false;
  try {
    StampBatchIndex(*proxy, group, multiIndex);
    TReport* report = proxy->GetReport();
    // Each listed target of the report's link cells gets the same pair.
    for (int32_t i = 0; report && i < report->GetLinkCellCount(); ++i)
      if (TReportProxy* target = FindListed(*FTask, report->GetLinkCell(i)->LinkedReportName()))
        StampBatchIndex(*target, group, multiIndex);
    SetFoliumLastError(kFoliumOk);
    return true;
  } catch (...) {
    SetFoliumLastError(kFoliumBatchIndex);
    return false;
  }
}

bool TFoliumTask::DeleteReportData(const std::string& reportName, const TFoliumInfo& info) {
  TReportProxy* proxy = FindListed(*FTask, reportName);
  if (!proxy) {
    SetFoliumLastError(kFoliumNoReport);
    return false;
  }
  try {
    proxy->EnsureLoaded();
    if (!proxy->GetDataset()) throw rtl::Exception("no table of " + reportName);
    // Deletes the stored data for the period and the unit id built from info; the unit is not made
    // current.
    proxy->DeleteData(info.Bbq, MakeUserId(info), kUnitType);
    proxy->RefreshData();
    return true;
  } catch (...) {
    SetFoliumLastError(kFoliumSaveData);
    return false;
  }
}

std::vector<TReport*> TFoliumTask::LinkTargets(TReport* report, const TFoliumInfo&) {
  // The instance's unit is already current: a target shares it.
  std::vector<TReport*> targets;
  for (int32_t i = 0; i < report->GetLinkCellCount(); ++i)
    if (TReportProxy* p = FindListed(*FTask, report->GetLinkCell(i)->LinkedReportName()))
      if (TReport* t = p->GetReport()) targets.push_back(t);
  return targets;
}

bool TFoliumTask::DeleteReportDataWithLinks(const TFoliumInfo& info) {
  TKeepShown keep{*this};
  TReport* report = LocateReport(info, false);
  if (!report) return false;
  bool ok = true;
  // The call comes before && ok, so every target's deletion runs even after one fails; the located
  // report's own data goes last.
  for (TReport* target : LinkTargets(report, info)) ok = DeleteReportData(target->GetName(), info) && ok;
  return DeleteReportData(info.Name, info) && ok;
}

// Auditing --------------------------------------------------------------------

IExOutputAuditInfo& TFoliumTask::GetAuditOutput() {
  if (!FAuditOutput) FAuditOutput = std::make_unique<TOutputAuditInfo>(FTask.get());
  return *FAuditOutput;
}

int32_t TFoliumTask::GetAuditInfoCount() { return GetAuditOutput().GetAuditInfoCount(); }
TFoliumAuditInfo TFoliumTask::GetAuditInfo(int32_t index) { return GetAuditOutput().GetAuditInfo(index); }

int32_t TFoliumTask::AuditReport(const TFoliumInfo& info, bool silent) {
  return AuditReportEx(info, true, silent, true);
}

void TFoliumTask::AuditOneReport(TReport* report, bool reasonableness, bool logic) {
  // Analysis reports are skipped. FAuditOutput must already exist; AuditReportEx creates it
  // through GetAuditOutput before calling here.
  if (dynamic_cast<TAnalysisReport*>(report)) return;
  IProgress* progress = FProgressShown ? FProgress.get() : nullptr;
  if (progress) progress->SetStatusText("正在审核报表：" + report->GetName());
  TAuditKinds kinds;
  // Slot 0 takes the logic checks and slot 1 the reasonableness checks.
  kinds[0] = logic;
  kinds[1] = reasonableness;
  report->GetAuditMgr()->AuditByKinds(kinds, FAuditOutput.get(), progress);
}

int32_t TFoliumTask::AuditReportEx(const TFoliumInfo& info, bool reasonableness, bool silent, bool logic) {
  TKeepShown keep{*this};
  TReport* report = LocateReport(info, false);
  if (!report) return 0;
  if (!silent) {
    ShowProgress("请稍等...");
    FProgress->SetStatusText("正在审核当前表，请稍等...");
  }
  struct THide {
    TFoliumTask* Self;
    ~THide() { Self->HideProgress(); }
  } hide{this};

  // Earlier results and global names are cleared, so the count below covers this audit only.
  GetAuditOutput().ClearAuditInfos();
  GetGlobalData().ClearNames();
  AuditOneReport(report, reasonableness, logic);
  // Link targets are audited with both kinds, whatever the flags asked for the report itself.
  for (TReport* target : LinkTargets(report, info)) AuditOneReport(target, true, true);

  const int32_t failures = FAuditOutput->GetAuditInfoCount();
  const TBbh& unit = FTask->GetCurrentBbh();
  // Any failure clears the unit's audit flag. A clean run sets it only when the task has exactly
  // one report, and otherwise leaves it as it was.
  if (failures > 0)
    FTask->SetAuditFlag(FTask->getCurrentBbq(), unit.id, false, unit.type_);
  else if (FTask->getReportCount() == 1)
    FTask->SetAuditFlag(FTask->getCurrentBbq(), unit.id, true, unit.type_);
  return failures;
}

}  // namespace folium
