/*
 * Implements a task: the report proxies it owns and lists, the information-table report (TXXb)
 * whose periods and units choose the current record, formula parameters, code tables, scripts, and
 * a protection record kept in the task options. LoadFromDir reads the task file through
 * TTaskLoader, whose callbacks fill this task, then loads registration info, protection and
 * calculation order, and optionally report definitions and data. SaveTask writes it back through
 * TTaskSaver. Most services (code dictionary, script manager, period helper, wrappers, data
 * factories) are made on first request and freed in a fixed order by the destructor. Formula work
 * goes through hooks installed by SetTaskCalcHooks.
 */
#include "folium/model/uRpTask.h"

#include <QCryptographicHash>
#include <QImage>

#include <algorithm>
#include <filesystem>

#include "folium/base/filefunc.h"
#include "folium/base/cipher.h"
#include "folium/model/uRpBbq.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/model/uRpTaskInt.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/uRptParams.h"
#include "folium/model/urpCodeMgr.h"
#include "platform/codec/codec.h"
#include "platform/fs/path.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Indexed by the task's period type 0..12; GetTaskBbqTypeName answers an empty string for any
// other type.
const char* const BbqTypeNames[] = {"年报", "月报", "季报", "半年报", "半月报", "旬报", "周报",
                                    "日报", "任意报", "五日报", "年周报", "自定义报", "十三月报"};
static_assert(std::size(BbqTypeNames) == BbqTypeCount, "one name per period type 0..12");

// The protection record's plain form: marker, admin, flag, value, marker,
// separated by the character 2.
constexpr char ProtSep = '\x02';
// DecodeProtectionInfo accepts a record only when its first field equals this head marker.
constexpr std::string_view ProtHeadMarker = "LVRTSKPI";      // 8 characters
constexpr std::string_view ProtTailMarker = "LVRTSKPIEND0";  // 12 characters
static_assert(ProtHeadMarker.size() == 8 && ProtTailMarker.size() == 12);
// A protection value written by SetProtectionPassword: never the password itself.
constexpr std::string_view ProtHashPrefix = "sha256:";

// Drops trailing backslashes or slashes but keeps a one-character folder, so "C:\" becomes "C:"
// while "\" stays "\".
std::string StripTrailingDelimiter(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

// A filesystem error is absorbed through ec and counts as no file.
bool StoredFileExists(const std::string& stored) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::ResolveStoredPath(stored), ec);
}

// Hashes the task GUID, the separator byte 2, then the password, and returns the prefix plus 64
// lowercase hex digits, so one password gives different values in tasks with different GUIDs.
std::string PasswordDigest(const std::string& guid, const std::string& password) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(guid.data(), static_cast<qsizetype>(guid.size())));
  hash.addData(QByteArrayView("\x02", 1));
  hash.addData(QByteArrayView(password.data(), static_cast<qsizetype>(password.size())));
  return std::string(ProtHashPrefix) + hash.result().toHex().toStdString();
}

// Compares without stopping at the first difference.
bool SameBytes(std::string_view a, std::string_view b) {
  // A length mismatch sets diff at once; the shorter side is padded with zero bytes so the loop
  // always runs over the longer length, e.g. "ab" against "abc" runs three steps and ends with
  // diff nonzero.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

// Report types that hold data; these and "RpType_View" are the reports a task lists.
bool IsDataType(std::string_view type) { return type == "xxb" || type == "basic" || type == "planar"; }

// Empty until SetTaskCalcHooks runs; every caller checks the member it needs before calling it.
TTaskCalcHooks& Hooks() {
  static TTaskCalcHooks hooks;
  return hooks;
}

// Walks a snapshot of proxies, yielding those whose type is in FTypes, or every proxy when FTypes
// is empty. HasNext advances the position and Next only reads it, so each Next must follow a
// HasNext that answered true.
class TReportInfoIterator : public TMyInterfacedObject, public IIterator {
 public:
  TReportInfoIterator(std::vector<TReportProxy*> proxies, std::vector<std::string> types)
      : FProxies(std::move(proxies)), FTypes(std::move(types)) {}
  bool HasNext() override {
    // Pre-incrementing from -1 starts at element 0 and leaves the index past the end once
    // exhausted, where Next answers null.
    while (++FIndex < static_cast<int32_t>(FProxies.size())) {
      const std::string& t = FProxies[static_cast<size_t>(FIndex)]->getType();
      if (FTypes.empty() || std::find(FTypes.begin(), FTypes.end(), t) != FTypes.end()) return true;
    }
    return false;
  }
  void* Next() override {
    return FIndex >= 0 && FIndex < static_cast<int32_t>(FProxies.size()) ? FProxies[static_cast<size_t>(FIndex)]
                                                                          : nullptr;
  }
  void Remove() override {}

 private:
  std::vector<TReportProxy*> FProxies;
  std::vector<std::string> FTypes;
  int32_t FIndex = -1;
};

}  // namespace

// Resolves a stored path to a local one and converts the UTF-8 result to GBK before it is handed
// to the loader, saver and info files.
std::string rptask::LocalFileName(const std::string& stored) {
  return platform::Utf8ToGbk(platform::ResolveStoredPath(stored).string());
}

std::string GetTaskBbqTypeName(int32_t type) {
  return type >= 0 && type < static_cast<int32_t>(std::size(BbqTypeNames)) ? BbqTypeNames[type] : std::string();
}

// Replaces all hooks at once; any member left empty turns its feature off.
void SetTaskCalcHooks(TTaskCalcHooks hooks) { Hooks() = std::move(hooks); }
const TTaskCalcHooks& TaskCalcHooks() { return Hooks(); }

// ---------------------------------------------------------------------------
void TCalcItemMgr::Add(const TCalcItem& item) {
  // Names match ignoring case; an item with a known name replaces the earlier one in place,
  // keeping its position.
  for (TCalcItem& it : FItems)
    if (rtl::SameText(it.nm, item.nm)) {
      it = item;
      return;
    }
  FItems.push_back(item);
}

// Case-insensitive; the pointer refers into FItems, so an Add that appends may invalidate it.
const TCalcItem* TCalcItemMgr::Find(std::string_view name) const {
  for (const TCalcItem& it : FItems)
    if (rtl::SameText(it.nm, name)) return &it;
  return nullptr;
}

// ---------------------------------------------------------------------------
// TXXb

TXXb::TXXb() = default;
TXXb::~TXXb() = default;

void TXXb::AddBbq(const std::string& bbq) {
  // FBbqList stays sorted, which the binary search in HasBbq depends on; a duplicate period throws
  // instead of being inserted.
  auto it = std::lower_bound(FBbqList.begin(), FBbqList.end(), bbq);
  if (it != FBbqList.end() && *it == bbq) throw rtl::Exception("报表期已经存在！");
  FBbqList.insert(it, bbq);
}

bool TXXb::HasBbq(const std::string& bbq) const { return std::binary_search(FBbqList.begin(), FBbqList.end(), bbq); }

std::string TXXb::GetBbq(int32_t index) const {
  return index >= 0 && index < GetBbqCount() ? FBbqList[static_cast<size_t>(index)] : std::string();
}

// Rebuilds the period list from the info table in MAININDEX order. After each new period, while
// more than 3000 records remain, it jumps 1000 records ahead; if the landing record has the same
// period it keeps jumping, otherwise it returns to the last record known to share that period and
// steps on one at a time. Example: 10,000 records all of one period: after the first record n is
// 9999, jumps bring it to 8999, 7999 and down to 2999, where jumping stops.
void TXXb::RefreshBbqList(bool fillWhenEmpty) {
  FBbqList.clear();
  IDataset* table = FXxbTask ? FXxbTask->GetReportDataset(GetName()) : nullptr;
  if (table) {
    // The skipping below is only sound in period order.
    table->setTag("MAININDEX");
    int32_t n = table->RecordCount();
    table->First();
    while (!table->Eof()) {
      std::string bbq = ReadBbq(table);
      if (!HasBbq(bbq)) AddBbq(bbq);
      --n;
      // Long runs of one period are crossed 1000 records at a time, falling
      // back to the last record known to be of that period.
      int32_t remembered = -1;
      while (n > 3000 && !table->Eof()) {
        remembered = table->GetRecNo();
        table->Skip(1000);
        // Reaching the end leaves remembered at the record before the jump, so the walk resumes
        // one record after it.
        if (table->Eof()) break;
        const std::string there = ReadBbq(table);
        n -= 1000;
        // A different period means the run ended within the last 1000 records; going back to
        // remembered and stepping singly finds the change.
        if (there != bbq) break;
        remembered = table->GetRecNo();
      }
      if (remembered >= 0) table->GotoRecNo(remembered);
      table->Next();
    }
  }
  // With fillWhenEmpty, a task whose table is missing or empty still gets one period: the ideal
  // one for its period type.
  if (fillWhenEmpty && FBbqList.empty() && FXxbTask) FBbqList.push_back(GetIdealBbq(FXxbTask->getBbqType()));
}

// Binds the named data cell to the USERNAME field; an unknown cell throws and leaves FNameCell
// unchanged.
void TXXb::SetNameCell(const std::string& cellName) {
  TDataCell* cell = GetDataCellByName(cellName);
  if (!cell) throw rtl::Exception("can not find data cell :" + cellName);
  cell->SetFieldName("USERNAME");
  FNameCell = cellName;
}

// Reads the unit on the current record; text fields are right-trimmed and bm keeps the record
// number so the unit can be found again.
void TXXb::ReadBbhRecord(IDataset* table, TBbh& bbh) {
  bbh.id = rtl::TrimRight(table->GetString("USERID"));
  bbh.name = rtl::TrimRight(table->GetString("USERNAME"));
  bbh.type_ = rtl::TrimRight(table->GetString("BTYPE"));
  bbh.upid = rtl::TrimRight(table->GetString("UPID"));
  bbh.bm = table->GetRecNo();
}

std::string TXXb::ReadBbq(IDataset* table) { return table->GetString("BBQ"); }

// ---------------------------------------------------------------------------
// TTask

TTask::TTask()
    : FCalcItems(std::make_unique<TCalcItemMgr>()),
      FOptions(std::make_unique<TStringMap>(CRLF, "=")),
      FRegInfo(std::make_unique<TRpTaskRegInfo>()),
      FRegInfo2(std::make_unique<TRpTaskRegInfo>()),
      FRowVisible(std::make_unique<TStringMap>(";", "=")),
      FColVisible(std::make_unique<TStringMap>(";", "=")),
      FCalcSequence(std::make_unique<TExpCalcSequence>()),
      FExpProviderObj(new TTaskExpProvider(this)),
      FExpProvider(FExpProviderObj) {}

TTask::~TTask() {
  // The wrapper persists registration changes while the task is whole, and
  // refuses the task to anyone still holding it afterwards.
  DetachWrapper(FITask.get());
  // The rest is released in this fixed order; use info is saved to the task folder only if it was
  // ever loaded, and the script manager goes last.
  FRptParams.reset();
  FRpBbq.reset();
  FITask = nullptr;
  FDefaultFactory.reset();
  FDbFactory.reset();
  FActiveFactory = nullptr;
  FRuntime.clear();
  FListed.clear();
  FDataProxies.clear();
  FXxb = nullptr;
  FXxbProxy = nullptr;
  FAll.clear();
  FCodeMgr.reset();
  if (FUseInfo) SaveAndFreeTaskUseInfo(FTaskDir, FUseInfo);
  FScriptMgr.reset();
}

// Task folder, backslash, TaskFileName; after LoadFromDir the folder carries no trailing
// delimiter.
std::string TTask::GetTaskFileName() const { return FTaskDir + "\\" + std::string(TaskFileName); }

// Order: task file through loader callbacks that fill this task, registration and user info, the
// protection record from option Pinfo, the calculation order, then reports and data only when
// asked. Setting FDataReportCount to -1 makes getReportCount rebuild its list from the newly
// loaded proxies.
void TTask::LoadFromDir(const std::string& folder, IProgress* progress, bool openData, bool loadReports) {
  FTaskDir = StripTrailingDelimiter(folder);
  FDataReportCount = -1;
  TTaskLoader loader(this, progress);
  loader.LoadTask(rptask::LocalFileName(GetTaskFileName()));
  FRegInfo->LoadRegInfo(rptask::LocalFileName(FTaskDir + "\\" + std::string(RegInfoFileName)));
  FRegInfo->LoadUserInfo(rptask::LocalFileName(FTaskDir + "\\" + std::string(UserInfoFileName)));
  DecodeProtectionInfo(FOptions->getValueDef("Pinfo"));
  // Kept on one option line: the options are one name=value a line.
  FCalcSequence->LoadFromText(rtl::StringReplace(FOptions->getValueDef("expCalcSequence"), ";", "\r\n", rtl::rfReplaceAll));
  if (loadReports) {
    LoadReports(progress);
    BindCalcSequence();
    if (openData) {
      OpenData(progress);
      // Periods are listed only once data is open, since they are read from the info table.
      if (FXxb) FXxb->RefreshBbqList(true);
    }
  }
}

// Loads only the data reports of getReportCount, showing each name and caption and stepping
// progress once per report with a cancel check.
void TTask::LoadReports(IProgress* progress) {
  const int32_t n = getReportCount();
  if (progress) progress->StartRange(0, n, 1, 0);
  for (int32_t i = 0; i < n; ++i) {
    TReportProxy* proxy = FDataProxies[static_cast<size_t>(i)];
    if (progress) progress->SetStatusText(proxy->getName() + " " + proxy->getCaption());
    proxy->LoadDefinition();
    StepProgressCheckCancel(progress);
  }
}

void TTask::OpenData(IProgress* progress) { rptask::OpenTaskTables(*this, progress); }

// An empty folder saves over the task's own folder. The protection record is written into the
// options first so the saved option text carries it.
void TTask::SaveTask(const std::string& folder) {
  const std::string dir = folder.empty() ? FTaskDir : StripTrailingDelimiter(folder);
  FOptions->setValue("Pinfo", EncodeProtectionInfo());
  TTaskSaver saver;
  saver.SaveToFile(rptask::LocalFileName(dir + "\\" + std::string(TaskFileName)), this);
}

void TTask::SaveRegInfo() {
  FRegInfo->SaveRegInfo(rptask::LocalFileName(FTaskDir + "\\" + std::string(RegInfoFileName)));
  FRegInfo->SaveUserInfo(rptask::LocalFileName(FTaskDir + "\\" + std::string(UserInfoFileName)));
}

// Loads a throwaway task without reports or data only to read its head; any std::exception while
// loading answers false with the outputs left as they were.
bool TTask::ReadTaskHeader(const std::string& folder, std::string& guid, std::string& majorVersion,
                           std::string& minorVersion, std::string& caption) {
  try {
    TTask task;
    task.LoadFromDir(folder, nullptr, false, false);
    guid = task.FGuid;
    majorVersion = task.FMajorVersion;
    minorVersion = task.FMinorVersion;
    caption = task.FCaption;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Reports ------------------------------------------------------------------

TReportProxy* TTask::AddReportProxy(const std::string& name, const std::string& type, const std::string& fn,
                                    const std::string& grp, const std::string& alias, const std::string& caption) {
  // FAll owns the proxy; FXxbProxy and FListed hold raw pointers into it. A second "xxb" entry
  // replaces FXxbProxy, and types other than data types and views are owned but not listed.
  auto proxy = std::make_unique<TReportProxy>(this, name, type, caption, alias, grp, fn);
  TReportProxy* p = proxy.get();
  if (type == "xxb") FXxbProxy = p;
  if (IsDataType(type) || type == "RpType_View") FListed.push_back(p);
  FAll.push_back(std::move(proxy));
  return p;
}

// Case-insensitive. The name index over FListed is filled lazily, picking up proxies appended
// since the last call; try_emplace keeps the first of duplicate names. Runtime proxies are
// searched only when no listed proxy matches, and mustExist turns a miss into an exception.
TReportProxy* TTask::FindReportProxy(const std::string& name, bool mustExist) const {
  const std::string key = rtl::UpperCase(name);
  for (; FListedIndexed < FListed.size(); ++FListedIndexed)
    FListedByName.try_emplace(rtl::UpperCase(FListed[FListedIndexed]->getName()), FListed[FListedIndexed]);
  if (auto it = FListedByName.find(key); it != FListedByName.end()) return it->second;
  for (const auto& p : FRuntime)
    if (rtl::UpperCase(p->getName()) == key) return p.get();
  if (mustExist) throw rtl::Exception("报表不存在:" + name);
  return nullptr;
}

// Rebuilt only while FDataReportCount is negative, as LoadFromDir sets it; proxies added to
// FListed afterwards are not counted until it is reset.
int32_t TTask::getReportCount() {
  if (FDataReportCount < 0) {
    FDataProxies.clear();
    for (TReportProxy* p : FListed)
      if (p->IsDataReport()) FDataProxies.push_back(p);
    FDataReportCount = static_cast<int32_t>(FDataProxies.size());
    FDataIndexByName.clear();
    for (int32_t i = 0; i < FDataReportCount; ++i) FDataIndexByName.try_emplace(FDataProxies[size_t(i)]->getName(), i);
  }
  return FDataReportCount;
}

// Unlike FindReportProxy, the name must match case exactly; -1 when absent.
int32_t TTask::DataReportIndex(const std::string& name) {
  getReportCount();
  auto it = FDataIndexByName.find(name);
  return it == FDataIndexByName.end() ? -1 : it->second;
}

// The index counts data reports only, while GetListedProxy counts every listed report.
TReportProxy* TTask::GetDataReportProxy(int32_t index) {
  return index >= 0 && index < getReportCount() ? FDataProxies[static_cast<size_t>(index)] : nullptr;
}

// Indexes FListed, which also holds views and reports added by AddReportObject.
TReportProxy* TTask::GetListedProxy(int32_t index) const {
  return index >= 0 && index < GetAllReportCount() ? FListed[static_cast<size_t>(index)] : nullptr;
}

TReport* TTask::GetReportByIndex(int32_t index) {
  TReportProxy* p = GetListedProxy(index);
  return p ? p->GetReport() : nullptr;
}

TReport* TTask::GetReportByName(const std::string& name) {
  TReportProxy* p = FindReportProxy(name, false);
  return p ? p->GetReport() : nullptr;
}

IDataset* TTask::GetReportDataset(const std::string& name) {
  TReportProxy* p = FindReportProxy(name, false);
  return p ? p->GetDataset() : nullptr;
}

// The iterator gets its own pointer vector, so later additions do not disturb it, while the task
// keeps owning the proxies.
IntfPtr<IIterator> TTask::CreateReportIterator(const std::vector<std::string>& types) {
  std::vector<TReportProxy*> all;
  all.reserve(FAll.size());
  for (const auto& p : FAll) all.push_back(p.get());
  return IntfPtr<IIterator>(new TReportInfoIterator(std::move(all), types));
}

// Listed whatever its type, and with no file name, since the report object is given directly.
TReportProxy* TTask::AddReportObject(const std::string& name, const std::string& type,
                                     std::unique_ptr<TReport> report, const std::string& grp,
                                     const std::string& alias, const std::string& caption) {
  auto proxy = std::make_unique<TReportProxy>(this, name, type, caption, alias, grp, std::string());
  proxy->SetReport(std::move(report));
  TReportProxy* p = proxy.get();
  FListed.push_back(p);
  FAll.push_back(std::move(proxy));
  return p;
}

// Replaces any runtime proxy of the same name ignoring case; erase_if destroys the replaced one.
void TTask::AddRuntimeProxy(std::unique_ptr<TReportProxy> proxy) {
  const std::string key = rtl::UpperCase(proxy->getName());
  std::erase_if(FRuntime, [&](const auto& p) { return rtl::UpperCase(p->getName()) == key; });
  FRuntime.push_back(std::move(proxy));
}

// -1 when every data report's current record is filled or there are no data reports.
int32_t TTask::FindFirstUnfilledReport() {
  for (int32_t i = 0; i < getReportCount(); ++i)
    if (!FDataProxies[static_cast<size_t>(i)]->IsCurrentRecordFilled()) return i;
  return -1;
}

// Created on first use and kept for the task's lifetime.
TTaskCellCreator* TTask::CellCreator() {
  if (!FCellCreator) FCellCreator = std::make_unique<TTaskCellCreator>(this);
  return FCellCreator.get();
}

// Scans all listed reports, not only data ones; answers the first unloaded index or -1.
int32_t FindUnloadedReport(const TTask& task) {
  for (int32_t i = 0; i < task.GetAllReportCount(); ++i)
    if (!task.GetListedProxy(i)->IsLoaded()) return i;
  return -1;
}

// Periods and units ---------------------------------------------------------

bool TTask::SeekBbhInXxb(const std::string& bbq, const std::string& id, const std::string& type_, TBbh* bbh) {
  return FXxbProxy && FXxbProxy->SeekBbh(bbq, id, bbh, type_);
}

// Nothing changes when the unit is not found. The unit fields are set before the script event so
// OnInitTC sees the new unit, and the active factory rebinds after the script; an exception from
// the script leaves the unit set but not bound.
void TTask::SetCurrentBbh(const std::string& bbq, const std::string& id, const std::string& type_) {
  TBbh found;
  if (!SeekBbhInXxb(bbq, id, type_, &found)) return;
  FCurrentBbq = bbq;
  FBbh.id = id;
  FBbh.type_ = type_;
  FBbh.name = found.name;
  FBbh.upid = found.upid;
  FBbh.bm = found.bm;
  if (TScriptMgr* mgr = GetScriptMgr()) {
    if (IntfPtr<IScriptEvent> ev = mgr->GetEvent("onInitPCellsPool")) {
      if (IntfPtr<IScriptSubEvent> sub = ev->GetSubEvent("OnInitTC")) {
        sub->SetParam("bbq", rtl::Variant(FCurrentBbq));
        sub->SetParam("userid", rtl::Variant(FBbh.id));
        sub->SetParam("btype", rtl::Variant(FBbh.type_));
        sub->SetParam("username", rtl::Variant(FBbh.name));
        sub->SetParam("upid", rtl::Variant(FBbh.upid));
        sub->Execute();
      }
    }
  }
  if (FActiveFactory) FActiveFactory->BindUnit(FCurrentBbq, FBbh, false);
}

// Appends and posts the new info-table record, failing first when there is no table or the unit
// exists. With makeCurrent the unit is made current under the database factory to copy the
// previous period's values and run default calculations; then the previous unit and the default
// factory are restored, on failure too.
void TTask::addBbh(const std::string& bbq, const std::string& id, const std::string& type_, const std::string& name,
                   const std::string& upid, bool makeCurrent) {
  IDataset* table = FXxbProxy ? FXxbProxy->GetDataset() : nullptr;
  if (!table) throw rtl::Exception("can not get the xxb's IDataset");
  if (SeekBbhInXxb(bbq, id, type_)) throw rtl::Exception("报表户已存在!");
  table->Append();
  table->SetString("BBQ", bbq);
  table->SetString("USERID", id);
  table->SetString("BTYPE", type_);
  table->SetString("USERNAME", name);
  table->SetString("UPID", upid);
  table->SetString("OPTION", "1");
  table->Post();
  TBbh unit = MakeBbh(id, name, type_, upid);
  unit.bm = table->GetRecNo();
  if (FXxb && !FXxb->HasBbq(bbq)) FXxb->AddBbq(bbq);
  if (!makeCurrent) return;

  const std::string savedBbq = FCurrentBbq;
  const TBbh savedBbh = FBbh;
  auto restore = [&] {
    FCurrentBbq = savedBbq;
    FBbh = savedBbh;
    UseDefaultDataFactory();
  };
  try {
    FCurrentBbq = bbq;
    FBbh = unit;
    UseDbDataFactory();
    FActiveFactory->BindUnit(bbq, unit, false);
    SeekBbhInXxb(bbq, id, type_);
    CopyPreviousPeriodUnit(false);
    if (Hooks().CalcDefaultValues) Hooks().CalcDefaultValues(*FXxbProxy);
    table->Post();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// Copies data cells of types C, I, L, M and N from the same unit's record one period earlier into
// the current record. Values are read first and written after returning to the current record,
// since Seek moves the table. Without a previous record the table is put back and nothing is
// copied. With fillEmptyOnly, fields already holding non-blank text keep it.
void TTask::CopyPreviousPeriodUnit(bool fillEmptyOnly) {
  if (!FXxbProxy || !FXxb) return;
  IDataset* table = FXxbProxy->GetDataset();
  if (!table) return;
  // OffsetBbq with -1 gives the period before FCurrentBbq under the task's period type.
  const std::string prev = GetRpBbq().OffsetBbq(FCurrentBbq, FBbqType, -1);
  const int32_t current = table->GetRecNo();
  if (!table->Seek(MakeMainKey(prev, FBbh.id, FBbh.type_))) {
    table->GotoRecNo(current);
    return;
  }
  // One entry per data cell, blank for uncopied types, so index i lines up with cell i in the
  // second loop.
  std::vector<std::pair<std::string, std::string>> values;  // field, value
  for (int32_t i = 0; i < FXxb->getDataCellCount(); ++i) {
    TDataCell* cell = FXxb->getDataICell(i);
    const char t = cell->getDataType();
    const bool copied = t == 'C' || t == 'I' || t == 'L' || t == 'M' || t == 'N';
    values.emplace_back(cell->FieldName(), copied ? table->GetString(cell->FieldName()) : std::string());
  }
  table->GotoRecNo(current);
  for (int32_t i = 0; i < FXxb->getDataCellCount(); ++i) {
    const char t = FXxb->getDataICell(i)->getDataType();
    if (!(t == 'C' || t == 'I' || t == 'L' || t == 'M' || t == 'N')) continue;
    const auto& [field, value] = values[static_cast<size_t>(i)];
    if (fillEmptyOnly && !rtl::Trim(table->GetString(field)).empty()) continue;
    table->SetString(field, value);
  }
}

// Only the first character of OPTION carries the flag, e.g. "0xy" becomes "1xy" when set; an empty
// OPTION becomes just "1" or "0". The table returns to its former record whether or not the unit
// was found.
void TTask::SetAuditFlag(const std::string& bbq, const std::string& id, bool set, const std::string& type_) {
  IDataset* table = FXxbProxy ? FXxbProxy->GetDataset() : nullptr;
  if (!table) return;
  const int32_t saved = table->GetRecNo();
  if (table->Seek(MakeMainKey(bbq, id, type_))) {
    std::string option = table->GetString("OPTION");
    if (option.empty())
      option = set ? "1" : "0";
    else
      option[0] = set ? '1' : '0';
    table->SetString("OPTION", option);
  }
  table->GotoRecNo(saved);
}

// bm is not considered, so a unit with only a record number counts as none.
bool TTask::HasNoCurrentUnit() const {
  return FBbh.id.empty() && FBbh.name.empty() && FBbh.type_.empty() && FBbh.upid.empty();
}

// Formulas and parameters ---------------------------------------------------

void TTask::BindCalcSequence() {
  if (Hooks().BindCalcSequence) Hooks().BindCalcSequence(*this);
}

bool TTask::IsReportShown(TReport* report) {
  // The state CheckVisible last found: asking CheckVisible here would
  // calculate the report again from inside its own calculation.
  // Reports are loaded and freed by their proxies, so a remembered proxy is
  // asked again whether it still holds this report.
  if (auto it = FListedByReport.find(report); it != FListedByReport.end() && it->second->GetLoadedReport() == report)
    return it->second->IsShown();
  for (TReportProxy* p : FListed)
    if (p->GetLoadedReport() == report) {
      // Remembered for next time; a stale entry is overwritten here once the check above has
      // failed.
      FListedByReport[report] = p;
      return p->IsShown();
    }
  // A report held by no listed proxy counts as shown.
  return true;
}

// Stored with ';' separators; LoadFromDir turns them back into CRLF lines.
void TTask::StoreCalcSequenceText(const std::string& text) {
  FOptions->setValue("expCalcSequence", rtl::StringReplace(text, "\r\n", ";", rtl::rfReplaceAll));
}

TRptParamList& TTask::GetRptParams() {
  if (!FRptParams) FRptParams = std::make_unique<TRptParamList>();
  return *FRptParams;
}

// A name like "R1.p" reads the value for prefix "R1" through GetValueFor, while FindParam gets the
// full name either way; an unknown parameter gives an empty string.
std::string TTask::getRptParamValue(const std::string& name) {
  TRptParam* p = GetRptParams().FindParam(name);
  if (!p) return {};
  const size_t dot = name.find('.');
  return dot == std::string::npos ? p->GetValue() : p->GetValueFor(name.substr(0, dot));
}

// Same name form as getRptParamValue; an unknown name is ignored.
void TTask::setRptParamValue(const std::string& name, const std::string& value) {
  TRptParam* p = GetRptParams().FindParam(name);
  if (!p) return;
  const size_t dot = name.find('.');
  if (dot == std::string::npos)
    p->SetValue(value);
  else
    p->SetValueFor(name.substr(0, dot), value);
}

std::string TTask::GetRptParamType(const std::string& name) { return GetRptParams().GetParamType(name); }

// Without parameters the formula comes back untouched and no parameter list is created.
std::string TTask::ApplyRptParams(const std::string& formula, const std::string& reportName) {
  if (!FRptParams || FRptParams->Count() == 0) return formula;
  return TRptParamList::ExpandParamMacros(formula, *FRptParams, reportName);
}

// Option values are read as colors; the defaults apply when the option is absent.
TColor TTask::GetAuditErrColor() { return static_cast<TColor>(FOptions->getInt("AuditErrColor", 255)); }
TColor TTask::GetAuditInfColor() { return static_cast<TColor>(FOptions->getInt("AuditInfColor", 65535)); }

// Other services ------------------------------------------------------------

TCodeDictionary* TTask::getCodeMgr() {
  // Opened on first use from the task's _Resource folder. The evaluator is attached only if the
  // hook exists at that moment; hooks installed later do not reach a dictionary already made.
  if (!FCodeMgr) {
    FCodeMgr = std::make_unique<TCodeDictionary>();
    FCodeMgr->Open(FTaskDir + "\\_Resource");
    // Code conditions are evaluated on the info table once a formula layer is there.
    if (Hooks().CalcInfoTableExp)
      FCodeMgr->SetEvaluator([this](const std::string& hz) { return Hooks().CalcInfoTableExp(*this, hz); },
                             GetITask().get());
  }
  return FCodeMgr.get();
}

TCode* TTask::FindCodeTable(TReport*, const std::string& name) { return getCodeMgr()->findCode(name, false); }

const TRelTaskInfo* TTask::GetRelationTask(int32_t index) const {
  return index >= 0 && index < GetRelationTaskCount() ? &FRelTasks[static_cast<size_t>(index)] : nullptr;
}

const TRelTaskInfo* TTask::FindRelationTask(const std::string& alias) const {
  for (const TRelTaskInfo& r : FRelTasks)
    if (rtl::SameText(r.alias, alias)) return &r;
  return nullptr;
}

// Made on first use over the task's _script folder; with no factory installed it stays null and is
// asked for again on the next call.
TScriptMgr* TTask::GetScriptMgr() {
  if (!FScriptMgr) FScriptMgr = CreateScriptTaskMgr(FTaskDir + "\\_script", this);
  return FScriptMgr.get();
}

// Without a script manager the event is skipped.
void TTask::RunScriptEvent(const std::string& name) {
  if (TScriptMgr* mgr = GetScriptMgr()) mgr->ExecuteEvent(name, {});
}

// Loaded on first use; the destructor saves it back only if it was loaded.
TStringMap& TTask::GetUseInfo() {
  if (!FUseInfo) FUseInfo = LoadTaskUseInfo(FTaskDir);
  return *FUseInfo;
}

// The period helper is given the task's interface wrapper, so making it also makes that wrapper
// when a factory exists.
TRpBbq& TTask::GetRpBbq() {
  if (!FRpBbq) {
    FRpBbq = std::make_unique<TRpBbq>();
    FRpBbq->SetTask(GetITask().get());
  }
  return *FRpBbq;
}

rtl::TObject* TTask::GetTaskWrapper() {
  // Handing out the wrapper object leaves the report-view flag as it is.
  if (!FITask) FITask = CreateRpTaskWraper(this);
  return FITask ? FITask->GetSelf() : nullptr;
}

// Reuses a wrapper cached on the underlying TCell, or on the cell itself; otherwise reaches the
// report's draw interface through its proxy and asks the factory for one, caching a non-null
// result on that cell. Null when the cell, its report proxy or the draw interface is missing.
IntfPtr<IContextCell> TTask::GetContextCellIntf(TContextCell* cell) {
  if (!cell) return nullptr;
  TCell* place = cell->GetCell() ? cell->GetCell() : static_cast<TCell*>(cell);
  if (place->Wrapper()) return Supports<IContextCell>(place->Wrapper());
  TCellHost* host = cell->Report() ? cell->Report() : place->Report();
  TReportProxy* proxy = host ? FindReportProxy(host->GetName(), false) : nullptr;
  IntfPtr<IReport> report = proxy ? proxy->GetReportIntf() : nullptr;
  IntfPtr<IReportDraw> draw = report ? report->getDraw() : nullptr;
  if (!draw) return nullptr;
  IntfPtr<IContextCell> result = GetContextCellWrapper(draw->GetSelf(), cell);
  if (result) place->Wrapper() = IntfPtr<IInterface>(result.get());
  return result;
}

// Throws with the report and cell names wherever GetContextCellIntf answers null.
rtl::TObject* TTask::GetCellWrapper(TContextCell* cell) {
  IntfPtr<IContextCell> intf = GetContextCellIntf(cell);
  if (!intf) {
    TCellHost* host = cell ? cell->Report() : nullptr;
    throw rtl::Exception("无法获得表元" + (host ? host->GetName() : std::string()) + "->" +
                         (cell ? cell->GetName() : std::string()) + "的IContextCell接口");
  }
  return intf->GetSelf();
}

// Unlike GetTaskWrapper, every call sets the wrapper's report-view flag to flag.
IntfPtr<ITask> TTask::GetITask(bool flag) {
  if (!FITask) FITask = CreateRpTaskWraper(this);
  if (FITask) FITask->setReport2UseView(flag);
  return FITask;
}

// Registration and protection -----------------------------------------------

const TRpTaskRegInfo& TTask::GetRegInfoForScripts() {
  FRegInfo2->Assign(*FRegInfo);
  FRegInfo2->protectValue.clear();
  return *FRegInfo2;
}

// An unprotected task admits anyone; otherwise the id must equal the admin ignoring case and the
// password must match.
bool TTask::IsTaskAdmin(const std::string& id, const std::string& password) const {
  if (!FRegInfo->passwordProtected) return true;
  if (!rtl::SameText(id, FRegInfo->taskAdmin)) return false;
  return MatchesProtectionPassword(password);
}

// A stored value with the sha256: prefix is compared with a fresh digest over this task's GUID;
// any other stored value is compared as plain text.
bool TTask::MatchesProtectionPassword(const std::string& password) const {
  const std::string& stored = FRegInfo->protectValue;
  if (stored.starts_with(ProtHashPrefix)) return SameBytes(stored, PasswordDigest(FGuid, password));
  return SameBytes(stored, password);  // a record written before passwords were kept one-way
}

// An empty password clears the value; whether the task is protected is set by passwordProtected,
// not by this call.
void TTask::SetProtectionPassword(const std::string& password) {
  FRegInfo->protectValue = password.empty() ? std::string() : PasswordDigest(FGuid, password);
}

// Fields joined by byte 2: head marker, admin, t or f, value, tail marker; the result goes through
// DesEncryptHex and is stored under option Pinfo by SaveTask.
std::string TTask::EncodeProtectionInfo() const {
  std::string plain(ProtHeadMarker);
  plain += ProtSep;
  plain += FRegInfo->taskAdmin;
  plain += ProtSep;
  plain += FRegInfo->passwordProtected ? "t" : "f";
  plain += ProtSep;
  plain += FRegInfo->protectValue;
  plain += ProtSep;
  plain += ProtTailMarker;
  return DesEncryptHex(plain);
}

// Takes the text with or without a leading "Pinfo=" in any case. Splits on byte 2 keeping empty
// fields, and needs at least four fields with the head marker first. Any rtl::Exception, from
// decryption or the checks, is rethrown with a fixed message prefix.
void TTask::DecodeProtectionInfo(std::string text) {
  if (rtl::UpperCase(text.substr(0, 6)) == "PINFO=") text.erase(0, 6);
  if (text.empty()) {
    // An unprotected task: nothing was ever written.
    FRegInfo->taskAdmin.clear();
    FRegInfo->passwordProtected = false;
    FRegInfo->protectValue.clear();
    return;
  }
  try {
    const std::string plain = DesDecryptHex(text);
    std::vector<std::string> parts;
    size_t start = 0;
    // Example: "A", byte 2, "b", byte 2, byte 2, "c" gives A, b, an empty field, c; the i == size
    // case emits the last field.
    for (size_t i = 0; i <= plain.size(); ++i)
      if (i == plain.size() || plain[i] == ProtSep) {
        parts.push_back(plain.substr(start, i - start));
        start = i + 1;
      }
    if (parts.size() < 4 || parts[0] != ProtHeadMarker) throw rtl::Exception("Pinfo");
    FRegInfo->taskAdmin = parts[1];
    FRegInfo->passwordProtected = parts[2] == "t";
    FRegInfo->protectValue = parts[3];
  } catch (const rtl::Exception& e) {
    throw rtl::Exception("读取任务保护信息出错\r\n" + e.Message());
  }
}

// Data factories ------------------------------------------------------------

void TTask::UseDefaultDataFactory() {
  // Switching rebinds every report through BindAll; asking for the factory already active does
  // nothing.
  if (!FDefaultFactory) FDefaultFactory = std::make_unique<TReportDataFactory_default>(this);
  if (FActiveFactory == FDefaultFactory.get()) return;
  FActiveFactory = FDefaultFactory.get();
  FActiveFactory->BindAll();
}

void TTask::UseDbDataFactory() {
  if (!FDbFactory) FDbFactory = std::make_unique<TReportDataFactory_db>(this);
  if (FActiveFactory == FDbFactory.get()) return;
  FActiveFactory = FDbFactory.get();
  FActiveFactory->BindAll();
}

// TCellTask -----------------------------------------------------------------

bool TTask::SetSuspended(bool value) {
  const bool old = FSuspended;
  FSuspended = value;
  return old;
}

// Empty string when no report has that name.
std::string TTask::CalcReportExp(const std::string& reportName, const std::string& expression) {
  TReportProxy* p = FindReportProxy(reportName, false);
  return p ? p->CalcZzExp(expression) : std::string();
}

// Cached by id, failed loads included, which stay as null images; each call answers the cached
// image by value.
QImage TTask::GetResPicture(const std::string& id) {
  auto it = FPictures.find(id);
  if (it != FPictures.end()) return *it->second;
  auto image = std::make_shared<QImage>();
  const std::string stored = FTaskDir + "\\_Resource\\image\\" + id;
  if (StoredFileExists(stored)) image->load(QString::fromStdString(platform::ResolveStoredPath(stored).string()));
  FPictures.emplace(id, image);  // a picture that cannot be loaded stays null
  return *image;
}

// Loader callbacks ------------------------------------------------------------

void TTask::AddRelationTask(const TRelTaskInfo& info) { FRelTasks.push_back(info); }

// Called from OnHead while loading.
void TTask::SetHead(const std::string& guid, const std::string& majorVersion, const std::string& minorVersion,
                    const std::string& name, const std::string& caption, int32_t bbqType) {
  FGuid = guid;
  FMajorVersion = majorVersion;
  FMinorVersion = minorVersion;
  FName = name;
  FCaption = caption;
  FBbqType = bbqType;
}

void TTask::MergeOptions(const std::string& text) { FOptions->mergeStr(text); }

// ---------------------------------------------------------------------------
// TTaskLoader

TTaskLoader::TTaskLoader(TTask* task, IProgress*) : FTaskObj(task) {
  // Clears preserved unknown sections before loading, so a reload into the same task does not
  // append a second copy.
  if (FTaskObj) FTaskObj->PreservedSections().clear();
}

TTaskLoader::~TTaskLoader() = default;

TTask* TTaskLoader::LoadTask(const std::string& fileName) {
  return static_cast<TTask*>(LoadFromFile(fileName));
}

// Called by the loader base: fills the task given to the constructor, or makes and owns one when
// none was given.
rtl::TObject* TTaskLoader::CreateTask() {
  if (!FTaskObj) {
    FOwnTask = std::make_unique<TTask>();
    FTaskObj = FOwnTask.get();
  }
  return FTaskObj;
}

void TTaskLoader::AbandonTask(rtl::TObject*) {}

void TTaskLoader::OnCalcItem(const TCalcItem& item) { FTaskObj->CalcItems().Add(item); }

// The head text must contain valid=true or loading stops with an exception; bbqType is read from
// it as an integer.
void TTaskLoader::OnHead(const std::string& guid, const std::string& majorVersion, const std::string& headText,
                         const std::string& caption, const std::string& name, const std::string& minorVersion) {
  std::string valid, bbqType;
  loadValue(headText, "valid", valid);
  if (valid != "true") throw rtl::Exception("任务不合法,请重新编辑任务!");
  loadValue(headText, "bbqType", bbqType);
  FTaskObj->SetHead(guid, majorVersion, minorVersion, name, caption, rtl::StrToInt(bbqType));
}

void TTaskLoader::OnRelationTask(const TRelationTaskInfo& info) {
  FTaskObj->AddRelationTask(TRelTaskInfo{info.guid, info.majorVersion, info.caption, info.alias, info.bbqtype});
}

void TTaskLoader::OnReport(const TTaskReportEntry& e) {
  FTaskObj->AddReportProxy(e.name, e.type, e.fn, e.grp, e.alias, e.caption);
}

// Options are merged, then the ID format and visibility conditions are parsed from the same text,
// and their row and column visibility texts merged into the maps.
void TTaskLoader::OnOptions(const std::string& optionText) {
  TTask& t = *FTaskObj;
  t.MergeOptions(optionText);
  LoadIDFormat(optionText, t.IDFormat());
  LoadVisibleAndEditCondition(optionText, t.VisibleAndEditCondition());
  t.RowVisibleMap().mergeStr(t.VisibleAndEditCondition().rowvisibleHz);
  t.ColVisibleMap().mergeStr(t.VisibleAndEditCondition().colvisibleHz);
}

// TaskOption and parameter sections are consumed; any other section is kept verbatim with a
// closing tag built from the start tag's first word, e.g. "<Extra a=1>" gets "</Extra>", so
// WriteExtraSections can write it back.
void TTaskLoader::OnUnknownSection(const std::string& startLine, const std::string& content) {
  const std::string tag = rtl::Trim(startLine);
  // A start line of blanks and control bytes names no section: the file is damaged.
  if (tag.empty()) throw rtl::Exception("非法任务格式！");
  if (rtl::SameText(tag, "<TaskOption>")) {
    FTaskObj->MergeOptions(content);
    return;
  }
  if (rtl::SameText(tag, RptParamsTag)) {
    FTaskObj->GetRptParams().LoadFromText(content);
    return;
  }
  std::string closing = "</" + tag.substr(1);
  if (const size_t blank = closing.find(' '); blank != std::string::npos) closing = closing.substr(0, blank) + ">";
  std::string& kept = FTaskObj->PreservedSections();
  kept += startLine + "\r\n" + content + "\r\n" + closing + "\r\n";
}

// ---------------------------------------------------------------------------
// TTaskSaver

void TTaskSaver::Prepare(rtl::TStream& stream, rtl::TObject* task) {
  TAbstractTaskSaver::Prepare(stream, task);
  FTaskObj = static_cast<TTask*>(task);
}

std::string TTaskSaver::GetOptionText() { return FTaskObj->Options().tostring(); }

// Writes valid=true and bbqType back in the form OnHead requires.
TTaskHeadValues TTaskSaver::GetHeadValues() {
  TTaskHeadValues h;
  h.headText = "valid=true\r\nbbqType=" + std::to_string(FTaskObj->getBbqType());
  h.guid = FTaskObj->getGuid();
  h.majorVersion = FTaskObj->getMajorVersion();
  h.minorVersion = FTaskObj->getMinorVersion();
  h.name = FTaskObj->getName();
  h.caption = FTaskObj->getCaption();
  return h;
}

void TTaskSaver::IterateCalcItems(const std::function<void(const TCalcItem&)>& proc) {
  for (int32_t i = 0; i < FTaskObj->CalcItems().Count(); ++i) proc(FTaskObj->CalcItems().Items(i));
}

void TTaskSaver::IterateRelationTasks(const std::function<void(const TRelationTaskInfo&)>& proc) {
  for (int32_t i = 0; i < FTaskObj->GetRelationTaskCount(); ++i) {
    const TRelTaskInfo* r = FTaskObj->GetRelationTask(i);
    proc(TRelationTaskInfo{r->guid, r->alias, r->majorVersion, r->caption, r->bbqtype});
  }
}

// Each proxy the task's iterator yields is written with its name, type, caption, alias, group and
// file name.
void TTaskSaver::IterateReports(const std::function<void(const TTaskReportEntry&)>& proc) {
  IntfPtr<IIterator> it = FTaskObj->GetReportIterator();
  while (it->HasNext()) {
    auto* p = static_cast<TReportProxy*>(it->Next());
    proc(TTaskReportEntry{p->getName(), p->getType(), p->getCaption(), p->getAlias(), p->GetGroup(),
                          p->GetFileName()});
  }
}

// Preserved unknown sections come first, then the parameter section; an empty parameter text still
// writes a blank line.
void TTaskSaver::WriteExtraSections() {
  std::string text = FTaskObj->PreservedSections();
  text += "\r\n";
  const std::string params = FTaskObj->GetRptParams().ToText();
  text += params.empty() ? std::string("\r\n") : params + "\r\n";
  Stream().WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace folium
