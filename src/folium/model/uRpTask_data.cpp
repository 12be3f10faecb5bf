/*
 * Defines, opens and checks the table that holds each report's data: system key fields first, one
 * field per data cell after them, and a main index built from the key. TReportDataImpl reads and
 * writes the record of one unit of one period, found by a key of period, unit id and kind; it
 * seeks that record again on every access and appends it only when a write needs it.
 * TReportData2Impl serves planar reports through a TmySortDataset view scoped to the unit's detail
 * rows, and keeps a row mark so that GotoRow on an unsorted table can walk from a known place. The
 * free functions at the end load, save and delete a unit's records.
 */
#include "folium/model/uRpTask_data.h"

#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "folium/db/uCodeBaseDataset.h"
#include "folium/model/urpClass.h"
#include "folium/model/urpCodeMgr.h"
#include "platform/fs/changes.h"
#include "platform/fs/path.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// The tag OpenReportTable makes current, so every Seek here compares against the expression from
// MainIndexExpression.
constexpr const char* kMainIndex = "MAININDEX";
constexpr const char* kTreeIndex = "TREEINDEX";
// Written to SHTAG and OPTION of every new planar row.
const std::string kTenBlanks(10, ' ');

// Key parts as the index renders them: period 8, unit id 18, kind 1.
constexpr size_t kKeyBbqLen = 8;
// The three parts make 27 characters; the field widths in DefineTable are the same 8, 18 and 1.
constexpr size_t kKeyIdLen = 18;

// The three helpers expect a full key; substr throws std::out_of_range when its start lies past
// the end of a shorter string.
std::string KeyBbq(const std::string& key) { return key.substr(0, kKeyBbqLen); }
std::string KeyId(const std::string& key) { return key.substr(kKeyBbqLen, kKeyIdLen); }
std::string KeyKind(const std::string& key) { return key.substr(kKeyBbqLen + kKeyIdLen, 1); }

// BBQ, USERID and BTYPE written so that the record renders the key exactly,
// also for a period shorter than 8 characters.
void WriteKeyFields(IDataset* table, const std::string& key) {
  table->SetString("BBQ", KeyBbq(key));
  table->SetString("USERID", KeyId(key));
  table->SetString("BTYPE", KeyKind(key));
}

// One evaluator shared by every caller, created on first use; it stays empty until
// SetRpDataExpEvaluator assigns one.
TRpExpEvaluator& Evaluator() {
  static TRpExpEvaluator evaluator;
  return evaluator;
}

// A condition without an evaluator counts as met.
bool ConditionMet(TReport* report, const std::string& hz) {
  const TRpExpEvaluator& eval = Evaluator();
  if (!eval) return true;
  // Only the exact result "T" counts as met; any other result, including an empty one, does not.
  return eval(report, hz) == "T";
}

std::vector<std::string> SplitKeyCells(const std::string& text) {
  // The separator is a comma when the text has any comma, otherwise a semicolon. Items are trimmed
  // and empty ones dropped: " A ; ;B" gives A and B, while "A,B;C" gives A and "B;C".
  const char sep = text.find(',') != std::string::npos ? ',' : ';';
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t p = text.find(sep, start);
    std::string item = rtl::Trim(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (!item.empty()) out.push_back(std::move(item));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

// Joins the fields of the named cells with "+", wrapping every cell that is not of type 'C' in
// ASCEND(...). Names with no data cell are skipped, so cells A (type C, field FA) and B (type N,
// field FB) give "FA+ASCEND(FB)".
std::string KeyCellsExpression(TReport* report, const std::vector<std::string>& names) {
  std::string expr;
  for (const std::string& name : names) {
    TDataCell* cell = report->GetDataCellByName(name);
    if (!cell) continue;
    std::string field = cell->FieldName();
    if (cell->getDataType() != 'C') field = "ASCEND(" + field + ")";
    if (!expr.empty()) expr += "+";
    expr += field;
  }
  return expr;
}

// The width the table stores for a data cell.
int32_t FieldWidth(char fieldType, int32_t dataLen) {
  // Takes the already mapped field type; every type but D and L keeps the cell's own data length.
  switch (fieldType) {
    case 'D':
      return 8;
    case 'L':
      return 1;
    default:
      return dataLen;
  }
}

// Planar means the report's dynamic type is TReport2 or derives from it.
bool IsPlanarReport(const TReport* report) { return dynamic_cast<const TReport2*>(report) != nullptr; }

}  // namespace

// N cells are stored as B fields and T cells as C fields; any other type passes through unchanged.
char MapFieldType(char cellType) {
  switch (cellType) {
    case 'N':
      return 'B';
    case 'T':
      return 'C';
    default:
      return cellType;
  }
}

// The type is compared without regard to case; a null report is not an info table.
bool IsInfoTableReport(const TReport* report) { return report && rtl::SameText(report->Type(), "xxb"); }

int32_t GetSystemFieldCount(const TReport* report) {
  if (!report) throw rtl::Exception("unknown rpt");
  // Both kinds carry one extra system field (ISHJ or UPID, see DefineTable). This count must equal
  // the number of fields DefineTable puts before the cells, since data cell i is read at index i
  // plus this count.
  return IsInfoTableReport(report) || IsPlanarReport(report) ? kRpSysFieldsExtended : kRpSysFieldsBasic;
}

// Planar reports extend the key with ISHJ, the upper-cased code cell name and the key cells'
// expression. With code cell "dm", no key cells and D2KeyUnique "true", the result is
// "BBQ+USERID+BTYPE+ISHJ+DM" and unique is true.
std::string MainIndexExpression(TReport* report, bool* unique) {
  std::string expr = "BBQ+USERID+BTYPE";
  auto* planar = dynamic_cast<TReport2*>(report);
  if (!planar) {
    // The unique flag is optional; a null pointer skips it.
    if (unique) *unique = true;
    return expr;
  }
  expr += "+ISHJ";
  const std::string codeCell = planar->Options().getValueDef("D2HZCodeCellName");
  if (!codeCell.empty()) expr += "+" + rtl::UpperCase(codeCell);
  const std::string keys = KeyCellsExpression(report, SplitKeyCells(planar->Options().getValueDef("D2KeyCells")));
  if (!keys.empty()) expr += "+" + keys;
  // Unique needs something after ISHJ to tell the rows apart and D2KeyUnique exactly "true"; any
  // other text leaves the index non-unique.
  if (unique)
    *unique = (!codeCell.empty() || !keys.empty()) && planar->Options().getValueDef("D2KeyUnique") == "true";
  return expr;
}

void SetRpDataExpEvaluator(TRpExpEvaluator evaluator) { Evaluator() = std::move(evaluator); }
const TRpExpEvaluator& GetRpDataExpEvaluator() { return Evaluator(); }

// ---------------------------------------------------------------------------
// TDefineRpDataset

IntfPtr<IDataset> TDefineRpDataset::NewDataset() { return GetDatasetFactory()->CreateDataset(); }

// The field order is fixed: the system fields in this sequence, then every data cell in report
// order. Index-based access elsewhere relies on that order. The null check also throws where
// assert is compiled out.
void TDefineRpDataset::DefineTable(TReport* report, IDataset* table, bool create, const std::string& fileName) {
  assert(report && table);
  if (!report || !table) throw rtl::Exception("unknown rpt");
  const bool xxb = IsInfoTableReport(report);
  table->BeginDefine();
  table->AddFieldDef("BBQ", 'C', 8, 0, true);
  table->AddFieldDef("USERID", 'C', 18, 0, true);
  table->AddFieldDef("BTYPE", 'C', 1, 0, true);
  table->AddFieldDef("OPTION", 'C', 12, 0, true);
  table->AddFieldDef("SHTAG", 'C', 1, 0, true);
  table->AddFieldDef("BATCH", 'C', 8, 0, true);
  table->AddFieldDef("INDEX", 'C', 8, 0, true);
  // A planar report gets ISHJ even when its type is also "xxb"; only a non-planar info table gets
  // UPID.
  if (IsPlanarReport(report))
    table->AddFieldDef("ISHJ", 'C', 1, 0, true);
  else if (xxb)
    table->AddFieldDef("UPID", 'C', 18, 0, true);
  for (int32_t i = 0; i < report->getDataCellCount(); ++i) {
    TDataCell* cell = report->getDataICell(i);
    const char type = MapFieldType(cell->getDataType());
    table->AddFieldDef(cell->FieldName(), type, FieldWidth(type, cell->getDataLen()),
                       static_cast<uint8_t>(cell->getDecLen()), true);
  }
  DefineTags(report, table);
  // Without create the definition only describes the table; CheckTable uses that to build the
  // metadata it expects.
  if (create) table->CreateTable(fileName);
}

void TDefineRpDataset::DefineTags(TReport* report, IDataset* table) {
  bool unique = true;
  const std::string expr = MainIndexExpression(report, &unique);
  table->AddTagDef(kMainIndex, expr, unique, false);
  if (IsInfoTableReport(report)) table->AddTagDef(kTreeIndex, "BBQ+UPID+USERID", false, false);
}

void TDefineRpDataset::OpenTable(TReport* report, IDataset* table, bool check, const std::string& fileName) {
  table->Open(fileName);
  if (check) CheckTable(report, table, fileName);
}

void TDefineRpDataset::CheckTable(TReport* report, IDataset* table, const std::string& fileName) {
  // The expected layout is defined on a fresh dataset without creating a file, and then compared
  // with the open table.
  IntfPtr<IDataset> expected = NewDataset();
  DefineTable(report, expected.get(), false, fileName);
  IntfPtr<IMetaData> want = expected->GetMetaData();
  std::string message;
  if (!CheckFieldsMatch(want.get(), table->GetMetaData().get(), message))
    throw rtl::Exception("数据结构不符(报表：" + report->GetName() + "  数据库文件：" + fileName + ")\r\n" + message);
  // Fields are compared first, since differing fields end with an exception. Differing tags are
  // rebuilt once from the report's current definition; only a second mismatch throws.
  if (CheckTagsMatch(want.get(), table->GetMetaData().get(), message)) return;
  table->BeginDefineTags();
  DefineTags(report, table);
  table->CreateTags();
  if (!CheckTagsMatch(want.get(), table->GetMetaData().get(), message)) throw rtl::Exception(" 索引结构不符");
}

IntfPtr<IDataset> OpenReportTable(TReport* report, const std::string& fileName) {
  TDefineRpDataset definer;
  IntfPtr<IDataset> table = definer.NewDataset();
  // The parent folders are created first so that CreateTable can write. exists() with an error
  // code returns false when it fails, and the table is then defined and created anew.
  const std::filesystem::path native = platform::ResolveStoredPath(fileName);
  if (native.has_parent_path()) platform::CreateFolders(native.parent_path());
  std::error_code ec;
  if (std::filesystem::exists(native, ec))
    definer.OpenTable(report, table.get(), true, fileName);
  else
    definer.DefineTable(report, table.get(), true, fileName);
  // Selects the main index, so later seeks use the period, unit and kind key.
  table->setTag(kMainIndex);
  return table;
}

// ---------------------------------------------------------------------------
// TReportDataImpl

TReportDataImpl::TReportDataImpl(rtl::TObject* task, IntfPtr<IDataset> table, TReport* report)
    : FDataset(std::move(table)), FTask(task), FReport(report), FSysFieldCount(GetSystemFieldCount(report)) {
  // Info-table reports map one cell name to the USERNAME field in FieldNameOf.
  FIsXxb = IsInfoTableReport(report);
}

TReportDataImpl::~TReportDataImpl() = default;

// No seek happens here; the key is kept and the record is found on the next access through
// EnsurePositioned.
void TReportDataImpl::BindUnit(const std::string& period, const TBbh& unit) {
  FSeekPending = true;
  FBound = true;
  FBbq = period;
  FBbh = unit;
  FPendingKey = MakeMainKey(period, unit.id, unit.type_);
}

bool TReportDataImpl::OnUnitRecord() {
  IDataset* t = FDataset.get();
  // A table standing on no record is never on the unit's record.
  if (t->Eof() || t->Bof()) return false;
  // Trailing blanks are cut from each key part first, so a period "P1" padded to eight characters
  // in the key matches a field holding "P1".
  return t->GetString("BBQ") == rtl::TrimRight(KeyBbq(FPendingKey)) &&
         t->GetString("USERID") == rtl::TrimRight(KeyId(FPendingKey)) &&
         t->GetString("BTYPE") == rtl::TrimRight(KeyKind(FPendingKey));
}

// The table is shared with the proxy and the unit browser, which move its
// cursor; so the record is checked on every access, not only after a bind.
bool TReportDataImpl::EnsurePositioned(bool create) {
  if (!FDataset) throw rtl::Exception("db is not active!");
  if (!FBound) return true;  // no unit yet: the record the table stands on
  FSeekPending = false;
  // The cheap check comes before a seek; a cursor still on the unit's record is used as it stands.
  if (OnUnitRecord()) return true;
  if (FDataset->Seek(FPendingKey)) return true;
  // Only writers pass create, and a record is appended only when both period and unit id are
  // non-blank. Readers then get an empty string or 0.
  if (!create || rtl::Trim(FBbq).empty() || rtl::Trim(FBbh.id).empty()) return false;
  // The new record gets only its key fields and is posted at once, so a later seek finds it.
  FDataset->Append();
  WriteKeyFields(FDataset.get(), FPendingKey);
  FDataset->Post();
  return true;
}

// Never creates a record.
bool TReportDataImpl::HasRecord() { return EnsurePositioned(false); }

std::string TReportDataImpl::FieldNameOf(const std::string& name) const {
  // Applies only to info-table reports with FNameCell set, and the compare is case-sensitive;
  // every other name is used as the field name.
  if (FIsXxb && !FNameCell.empty() && name == FNameCell) return "USERNAME";
  return name;
}

std::string TReportDataImpl::GetString(const std::string& name) {
  if (!EnsurePositioned(false)) return {};
  return FDataset->GetString(FieldNameOf(name));
}

void TReportDataImpl::SetString(const std::string& name, const std::string& value) {
  if (EnsurePositioned(true)) FDataset->SetString(FieldNameOf(name), value);
}

// The index counts data cells, so it is shifted past the system fields; data cell 0 is the first
// field after the ones DefineTable adds before the cells.
std::string TReportDataImpl::GetString(int32_t index) {
  if (!EnsurePositioned(false)) return {};
  return FDataset->GetString(index + FSysFieldCount);
}

void TReportDataImpl::SetString(int32_t index, const std::string& value) {
  if (EnsurePositioned(true)) FDataset->SetString(index + FSysFieldCount, value);
}

// Reads give 0.0 when the unit has no record; writes create one.
double TReportDataImpl::GetFloat(const std::string& name) {
  return EnsurePositioned(false) ? FDataset->GetFloat(name) : 0.0;
}

void TReportDataImpl::SetFloat(const std::string& name, double value) {
  if (EnsurePositioned(true)) FDataset->SetFloat(name, value);
}

double TReportDataImpl::GetFloat(int32_t index) {
  return EnsurePositioned(false) ? FDataset->GetFloat(index + FSysFieldCount) : 0.0;
}

void TReportDataImpl::SetFloat(int32_t index, double value) {
  if (EnsurePositioned(true)) FDataset->SetFloat(index + FSysFieldCount, value);
}

int32_t TReportDataImpl::GetFieldCount() {
  // Cached on the first call (negative means not yet read); later calls keep that value.
  if (FDataCellCount < 0) FDataCellCount = FReport->getDataCellCount();
  return FDataCellCount;
}

void TReportDataImpl::Clear() {
  // A unit without a record has nothing to clear; making one would make it look filled.
  if (!EnsurePositioned(false)) return;
  // Each SetString finds the record again, but after the check above it is already there, so
  // nothing is appended.
  for (int32_t i = 0; i < GetFieldCount(); ++i) SetString(i, std::string());
}

// False also when the unit has no record.
bool TReportDataImpl::IsShTagSet() { return EnsurePositioned(false) && rtl::Trim(FDataset->GetString("SHTAG")) == "1"; }

void TReportDataImpl::SetShTag(bool value) {
  // Stores "1" or "0", creating the unit's record when it is missing.
  if (EnsurePositioned(true)) FDataset->SetString("SHTAG", value ? "1" : "0");
}

std::string TReportDataImpl::GetOption() { return EnsurePositioned(false) ? FDataset->GetString("OPTION") : std::string(); }

void TReportDataImpl::SetOption(const std::string& value) {
  if (EnsurePositioned(true)) FDataset->SetString("OPTION", value);
}

// Returns the previous dataset to the caller, or null when the same dataset is passed again and
// nothing changes.
IntfPtr<IDataset> TReportDataImpl::SetDataset(IntfPtr<IDataset> dataset) {
  if (dataset == FDataset) return nullptr;
  IntfPtr<IDataset> old = std::move(FDataset);
  FDataset = std::move(dataset);
  FSeekPending = FBound;
  return old;
}

// ---------------------------------------------------------------------------
// TmySortDataset

class TmySortDataset::TCodeAdapter : public ISortCodeTable {
 public:
  // Forwards the three lookups to the code table and keeps the pointer without deleting it.
  explicit TCodeAdapter(TCode* code) : FCode(code) {}
  int32_t indexOf(const std::string& code) override { return FCode->indexOf(code); }
  int32_t getFirstChild(int32_t index) override { return FCode->getFirstChild(index); }
  int32_t getParent(int32_t index) override { return FCode->getParent(index); }

 private:
  TCode* FCode;
};

TmySortDataset::TmySortDataset(TReportData2Impl* owner, IntfPtr<IDataset> dataset)
    : TrpSortDataset(std::move(dataset)), FOwner(owner) {}

TmySortDataset::~TmySortDataset() = default;

// A row is hidden when it fails any of the three filters. With both OnlyShowAudited and
// OnlyShowUnAudited set, no row passes. A visibility condition is checked only when its text is
// non-empty.
bool TmySortDataset::IsVisible() {
  const TReport2SortInfo& sort = SortInfo();
  if (sort.OnlyShowAudited && !FOwner->IsShTagSet()) return false;
  if (sort.OnlyShowUnAudited && FOwner->IsShTagSet()) return false;
  if (!sort.VisibleConditionHz.empty() && !ConditionMet(FOwner->Report(), sort.VisibleConditionHz)) return false;
  return true;
}

// The outputs are written only on success. A missing dataset, missing metadata or unknown name
// returns false and leaves them untouched.
bool TmySortDataset::FindField(const std::string& name, int32_t& fieldIndex, int32_t& decimals, int32_t& length,
                               char& fieldType) {
  if (!Dataset()) return false;
  IntfPtr<IMetaData> meta = Dataset()->GetMetaData();
  TFieldInfo info;
  if (!meta || !meta->GetFieldInfoByName(name, &info)) return false;
  fieldIndex = info.Number;
  decimals = info.Decimals;
  length = info.Length;
  fieldType = info.FieldType;
  return true;
}

// Both outputs and the held adapter are reset first, so an adapter handed out by an earlier call
// is destroyed here and must not be kept across calls. A code cell name can come back with a null
// table when the report has no code table.
void TmySortDataset::GetCodeField(std::string& fieldName, ISortCodeTable*& codeTable) {
  fieldName.clear();
  codeTable = nullptr;
  FCodes.reset();
  // The code table only orders the rows; a report that does not sort by
  // code need not have one to show its rows.
  const TReport2SortInfo& sort = SortInfo();
  if (!sort.SortByCodeCell && !sort.SortInCodeCell) return;
  TReport2* report = FOwner->Report2();
  fieldName = report->Options().getValueDef("D2HZCodeCellName");
  if (fieldName.empty()) return;
  if (TCode* code = report->GetCodeCellTable()) {
    FCodes = std::make_unique<TCodeAdapter>(code);
    codeTable = FCodes.get();
  }
}

// Record numbers are collected over the whole view before anything is deleted, so no deletion
// happens while First/Next walk its rows. Each deletion is posted on its own.
void TmySortDataset::DeleteAll() {
  std::vector<int32_t> recNos;
  for (First(); !Eof(); Next()) recNos.push_back(GetRecNo());
  IDataset* table = Dataset();
  for (int32_t recNo : recNos)
    if (table->GotoRecNo(recNo)) {
      table->Delete();
      table->Post();
    }
  MarkDirty(false);
}

// ---------------------------------------------------------------------------
// TReportData2Impl

TReportData2Impl::TReportData2Impl(rtl::TObject* task, IntfPtr<IDataset> table, TReport2* report)
    : TReportDataImpl(task, table, report), FReport2(report) {
  // The view works on the same table as the base class, and sorting is set up as soon as the view
  // exists.
  FView = std::make_unique<TmySortDataset>(this, table);
  ConfigureSort();
}

TReportData2Impl::~TReportData2Impl() = default;

void TReportData2Impl::ConfigureSort() {
  // A copy of the sort settings: the index cell is dropped when the display condition has both
  // texts and is not met. Activation below looks at the report's own settings, not this copy.
  TReport2SortInfo sort = FReport2->SortInfo2();
  const TExp& order = FReport2->DisplayCondition();
  if (!rtl::Trim(sort.IndexCell).empty() && !rtl::Trim(order.zz).empty() && !rtl::Trim(order.hz).empty() &&
      !ConditionMet(FReport2, order.hz))
    sort.IndexCell.clear();
  FView->SetSortInfo(sort);
  if (!FReport2->SortInfo2().IndexCell.empty() || !FReport2->SortInfo2().VisibleConditionZz.empty())
    FView->SetActive(true);
  bool byCode = false;
  // A failure to get the code table counts as having none, so the view is then sorted only by its
  // fields.
  if (sort.SortByCodeCell && !FReport2->GetCodeCellName().empty()) {
    try {
      byCode = FReport2->GetCodeCellTable() != nullptr;
    } catch (const std::exception&) {
      byCode = false;
    }
  }
  if (!sort.Fields.empty() || byCode) FView->SetSorted(true);
}

// Always succeeds once a dataset exists and never creates a record.
bool TReportData2Impl::EnsurePositioned(bool) {
  if (!FDataset) throw rtl::Exception("db is not active!");
  FSeekPending = false;  // the view positions the rows
  return true;
}

void TReportData2Impl::BindUnit(const std::string& period, const TBbh& unit) {
  TReportDataImpl::BindUnit(period, unit);
  // Scopes the view to the unit's detail rows, the key followed by ISHJ "0". A unit without an id
  // is scoped to a fixed literal key instead.
  if (!unit.id.empty()) {
    FView->SetScope(FPendingKey + "0", FPendingKey + "0", true);
  } else {
    const std::string none = std::string("\x01\x02\x03", 3) + "456456";
    FView->SetScope(none, none, true);
  }
  FSeekPending = false;
}

std::string TReportData2Impl::GetString(const std::string& name) {
  EnsurePositioned(false);
  return FView->GetString(name);
}

std::string TReportData2Impl::GetString(int32_t index) {
  EnsurePositioned(false);
  return FView->GetString(index + FSysFieldCount);
}

// Through the view, so that it posts the edit and re-keys the row when it
// moves on.
void TReportData2Impl::SetString(const std::string& name, const std::string& value) {
  // Writes go through the view even when no row was created; EnsurePositioned here only checks for
  // a dataset.
  EnsurePositioned(true);
  FView->SetString(name, value);
}

void TReportData2Impl::SetString(int32_t index, const std::string& value) {
  EnsurePositioned(true);
  FView->SetString(index + FSysFieldCount, value);
}

// Numbers are stored as text from FloatToStr, so they also pass through the view. Reads by number
// use the base class, which reads the table directly.
void TReportData2Impl::SetFloat(const std::string& name, double value) {
  SetString(name, rtl::FloatToStr(value));
}

void TReportData2Impl::SetFloat(int32_t index, double value) { SetString(index, rtl::FloatToStr(value)); }

void TReportData2Impl::Clear() {
  EnsurePositioned(false);
  // Unlike the base class, this removes every row in the unit's scope instead of blanking fields.
  FView->DeleteAll();
}

IntfPtr<IDataset> TReportData2Impl::SetDataset(IntfPtr<IDataset> dataset) {
  // The view is pointed at FDataset even when the base class kept the same dataset.
  IntfPtr<IDataset> old = TReportDataImpl::SetDataset(dataset);
  FView->SetDataset(FDataset);
  return old;
}

// Each move reports whether the view stands on a row afterwards.
bool TReportData2Impl::First() {
  FView->First();
  return !FView->Eof();
}

bool TReportData2Impl::Last() {
  FView->Last();
  return !FView->Eof();
}

void TReportData2Impl::MoveBy(int32_t count) { FView->MoveBy(count); }

bool TReportData2Impl::Next() {
  FView->Next();
  return !FView->Eof();
}

bool TReportData2Impl::Prior() {
  FView->Prior();
  return !FView->Bof();
}

bool TReportData2Impl::Eof() { return FView->Eof(); }
bool TReportData2Impl::Bof() { return FView->Bof(); }
int32_t TReportData2Impl::GetRecNo() { return FView->GetRecNo(); }
bool TReportData2Impl::GotoRecNo(int32_t recNo) { return FView->GotoRecNo(recNo); }

// The total row's key is the unit key followed by ISHJ "1". A new one is written straight to the
// table, not through the view, and posted at once.
bool TReportData2Impl::SeekHjRow(bool create) {
  if (FDataset->Seek(FPendingKey + "1")) return true;
  // A unit never bound has an empty key and gets no total row.
  if (!create || FPendingKey.empty()) return false;
  // Key fields from the key itself, as a detail row gets them.
  AppendPlanarRecord(FDataset.get(), KeyBbq(FPendingKey), KeyId(FPendingKey), false, false, KeyKind(FPendingKey));
  FDataset->SetString("ISHJ", "1");
  FDataset->Post();
  return true;
}

// The key continues the main index after ISHJ "0", that is the code cell and then the key cells,
// within the unit's detail rows.
bool TReportData2Impl::Seek(const std::string& key) { return FView->Seek(FPendingKey + "0" + key); }

bool TReportData2Impl::IsOptionFlagSet() {
  // SeekCodeRow writes OPTION "1" into the rows it creates.
  const std::string option = GetOption();
  return !option.empty() && option[0] == '1';
}

bool TReportData2Impl::SeekCodeRow(const std::string& code, bool create) {
  TDataCell* cell = FReport2->GetCodeCell();
  std::string padded = code;
  // The code is padded with blanks, or cut, to the code cell's length, so length 6 turns "01" into
  // "01    ". A negative length gives an empty key.
  if (cell) padded.resize(static_cast<size_t>(std::max(cell->getDataLen(), 0)), ' ');
  if (Seek(padded)) return true;
  if (!create || !cell) return false;
  // The new row stores the code unpadded and OPTION "1", and is posted at once.
  AppendRow();
  FView->SetString(cell->FieldName(), code);
  FView->SetString("OPTION", "1");
  FView->Post();
  return true;
}

void TReportData2Impl::Delete() { FView->Delete(); }

TCodeBaseDataSet* TReportData2Impl::WalkedTable() const {
  // A sorted or filtered view keeps its rows in memory and needs no marks.
  if (FView->Active()) return nullptr;
  return dynamic_cast<TCodeBaseDataSet*>(FDataset.get());
}

// Moves to the zero-based row among the unit's rows and returns false when there is none. An
// active view steps from its first row. A table that is not a TCodeBaseDataSet is walked row by
// row. Otherwise FMark keeps the row count (negative when not known) and the last row found, both
// trusted only while the table's walk stamp is unchanged.
bool TReportData2Impl::GotoRow(int32_t row) {
  EnsurePositioned(false);
  // Any pending append note is dropped, so a later Post is not taken as that append.
  FMark.Appending = false;
  // Any row out of reach appends, wherever the view stands.
  if (row < 0) return false;
  if (FView->Active()) {
    FView->First();
    if (row >= FView->KeyCount()) return false;
    FView->MoveBy(row);
    return !FView->Eof();
  }
  TCodeBaseDataSet* table = WalkedTable();
  if (!table) {
    bool on = First();
    for (int32_t i = 0; on && i != row; ++i) on = Next();
    return on;
  }
  const uint64_t stamp = table->WalkStamp();
  // A different stamp means the table changed since the marks were taken; ForgetRows gets the new
  // stamp before any mark is used.
  if (stamp != FMark.Stamp) ForgetRows(stamp);
  // With a known count, a row at or past it fails without moving the cursor.
  if (FMark.Count >= 0 && row >= FMark.Count) return false;
  // From the nearest of the first row, the last and the one found last.
  enum { kFirst, kLast, kMark } start = kFirst;
  int32_t from = 0;
  // With Count 100 and row 90, 9 < 90, so the walk starts at the last row (99) and moves back 9. A
  // mark on row 88 is closer still (2 < 9) and wins. Ties keep the earlier choice.
  if (FMark.Count > 0 && FMark.Count - 1 - row < row) {
    start = kLast;
    from = FMark.Count - 1;
  }
  if (FMark.Row >= 0 && std::abs(row - FMark.Row) < std::abs(row - from)) {
    start = kMark;
    from = FMark.Row;
  }
  bool placed = false;
  if (start == kMark) {
    // Starting at the first row leaves placed false, so that case takes the plain walk below.
    placed = table->GotoRecNo(FMark.RecNo);
  } else if (start == kLast) {
    table->Last();
    placed = !table->Eof();
  }
  int32_t moved = 0;
  // A move from the mark or the last row. A short move backward means the place was wrong. A short
  // move forward that reached Eof means the rows ended, and the count is recorded below.
  if (placed && row != from) {
    moved = table->MoveBy(row - from);
    // Only a move forward may run out of rows.
    if (moved != row - from && (row < from || !table->Eof())) placed = false;
  }
  if (!placed) {
    // The first row, as a plain walk goes; a place that did not hold is forgotten.
    if (start != kFirst) ForgetRows(stamp);
    from = 0;
    moved = 0;
    table->First();
    // An empty scope has a known count of zero.
    if (table->Eof()) {
      FMark.Count = 0;
      return false;
    }
    if (row > 0) moved = table->MoveBy(row);
  }
  if (moved != row - from) {
    // From row 0 towards row 10, a move of only 6 records a count of 7.
    FMark.Count = from + moved + 1;  // walked past the last row
    FMark.Row = -1;
    return false;
  }
  // Row, record number and key are kept so that NotePosted can tell whether a posted record is the
  // one found here.
  FMark.Row = row;
  FMark.RecNo = table->GetRecNo();
  FMark.Key = table->CurrentKey();
  return true;
}

// Marks count only on a walked table whose stamp still matches. The record count is taken before
// the Post, so NotePosted can check that the new record is the next one.
void TReportData2Impl::NoteAppending() {
  TCodeBaseDataSet* table = WalkedTable();
  FMark.Appending = table && table->WalkStamp() == FMark.Stamp;
  if (FMark.Appending) FMark.Records = table->RecordCount();
}

// The append flag is consumed on every call. Nothing changes when there are no marks or the stamp
// did not move.
void TReportData2Impl::NotePosted() {
  const bool appended = std::exchange(FMark.Appending, false);
  TCodeBaseDataSet* table = WalkedTable();
  if (!table || FMark.Stamp == TRowMark{}.Stamp) return;
  const uint64_t now = table->WalkStamp();
  if (now == FMark.Stamp) return;
  // One change, of the record written here: the rows keep their order but
  // for that record.
  const int32_t rec = table->GetRecNo();
  // The marks survive only one stamp step, caused by this record. An append must be the record
  // after the noted count and the table's last; an edit must be the marked record. Anything else
  // resets every mark.
  const bool mine = now == FMark.Stamp + 1 && (appended ? rec == FMark.Records + 1 && rec == table->RecordCount()
                                                        : FMark.Row >= 0 && rec == FMark.RecNo);
  if (!mine) {
    FMark = TRowMark{};
    return;
  }
  FMark.Stamp = now;
  // An appended row that stays in the walk adds one to the count, and its row is not known. An
  // edited row that left the walk removes one. An edited row whose key changed keeps the count but
  // loses its row.
  const bool shown = table->IsInWalk();
  if (appended) {
    if (shown && FMark.Count >= 0) ++FMark.Count;
    FMark.Row = -1;
  } else if (!shown) {
    if (FMark.Count >= 0) --FMark.Count;
    FMark.Row = -1;
  } else if (table->CurrentKey() != FMark.Key) {
    FMark.Row = -1;  // moved to where its new key sorts
  }
}

// A new row is a detail row (ISHJ "0") of the bound unit, with its key fields cut from the pending
// key.
void TReportData2Impl::FillNewRow() {
  FView->SetString("BBQ", KeyBbq(FPendingKey));
  FView->SetString("USERID", KeyId(FPendingKey));
  FView->SetString("BTYPE", KeyKind(FPendingKey));
  FView->SetString("SHTAG", kTenBlanks);
  FView->SetString("OPTION", kTenBlanks);
  FView->SetString("ISHJ", "0");
}

// NoteAppending must come after Append and before Post, so the record count is taken while the new
// row is still unposted.
void TReportData2Impl::AppendRow() {
  FView->Append();
  NoteAppending();
  FillNewRow();
}

void TReportData2Impl::InsertRow() {
  FView->InsertRow();
  NoteAppending();
  FillNewRow();
}

// Clears the append note so the next Post is not taken as an append.
void TReportData2Impl::Cancel() {
  FView->Cancel();
  FMark.Appending = false;
}

// The stamp is compared only after the view has posted, so NotePosted sees the change this Post
// made.
void TReportData2Impl::Post() {
  FView->Post();
  NotePosted();
}
void TReportData2Impl::Lock() { FView->Lock(); }
void TReportData2Impl::Unlock() { FView->Unlock(); }

// ---------------------------------------------------------------------------

void AppendPlanarRecord(IDataset* table, const std::string& period, const std::string& unitId, bool post,
                        bool total, const std::string& kind) {
  // Without post the record stays in edit, and the caller fills it and posts it.
  table->Append();
  table->SetString("BBQ", period);
  table->SetString("USERID", unitId);
  table->SetString("BTYPE", kind);
  table->SetString("SHTAG", kTenBlanks);
  table->SetString("OPTION", kTenBlanks);
  table->SetString("ISHJ", total ? "1" : "0");
  if (post) table->Post();
}

// A null object is ignored.
void ClearRpData(IRpData* data) {
  if (data) data->Clear();
}

bool SeekUnitRecord(IDataset* table, const std::string& period, const std::string& unitId,
                    const std::string& kind) {
  return table->Seek(MakeMainKey(period, unitId, kind));
}

bool LoadUnitRecord(IDataset* table, TReport* report, IRpData* data, const std::string& period,
                    const std::string& unitId, const std::string& kind) {
  // A missing record returns false and leaves the data untouched.
  if (!SeekUnitRecord(table, period, unitId, kind)) return false;
  const int32_t sys = GetSystemFieldCount(report);
  // The report's own cells are set as they are, not found by name.
  auto* own = dynamic_cast<TDataReport*>(data);
  if (own != report) own = nullptr;
  for (int32_t i = 0; i < report->getDataCellCount(); ++i) {
    TDataCell* cell = report->getDataICell(i);
    if (own)
      own->SetDataCellValue(cell, table->GetString(i + sys));
    else
      data->SetString(cell->GetName(), table->GetString(i + sys));
  }
  // SHTAG is always loaded, but OPTION only for info-table reports.
  data->SetShTag(rtl::Trim(table->GetString("SHTAG")) == "1");
  if (IsInfoTableReport(report)) data->SetOption(table->GetString("OPTION"));
  return true;
}

bool SaveUnitRecord(IDataset* table, TReport* report, IRpData* data, const std::string& period,
                    const std::string& unitId, const std::string& kind) {
  // Only empty strings are refused here; a blank period or unit id still builds a key.
  if (period.empty() || unitId.empty()) return false;
  const std::string key = MakeMainKey(period, unitId, kind);
  const int32_t sys = GetSystemFieldCount(report);
  try {
    // The record is appended when missing, and on any failure the pending edit is cancelled before
    // the exception goes on to the caller.
    if (!table->Seek(key)) {
      table->Append();
      WriteKeyFields(table, key);
    }
    for (int32_t i = 0; i < report->getDataCellCount(); ++i)
      table->SetString(i + sys, data->GetString(report->getDataICell(i)->GetName()));
    table->SetString("SHTAG", data->IsShTagSet() ? "1" : "0");
    table->Post();
  } catch (...) {
    table->Cancel();
    throw;
  }
  return true;
}

int32_t DeleteUnitData(IDataset* table, TReport* report, const std::string& period, const std::string& unitId,
                       const std::string& kind) {
  const std::string key = MakeMainKey(period, unitId, kind);
  int32_t deleted = 0;
  // A deletion that could not be written is taken back, so a later write
  // of the table does not carry it out after all.
  auto erase = [table] {
    try {
      table->Delete();
      table->Post();
    } catch (...) {
      table->Cancel();
      throw;
    }
  };
  // A non-planar report has at most one record per key.
  if (!IsPlanarReport(report)) {
    if (table->Seek(key)) {
      erase();
      ++deleted;
      // Off the deleted record, so no reader takes it for the unit's.
      table->Seek(key);
    }
    return deleted;
  }
  // Detail rows and the total row share the key's first 27 characters; the
  // seek is repeated until none is left. A record that refuses to go ends
  // the loop instead of spinning.
  int32_t last = -1;
  // Each seek finds the next row left with the unit's key, and deleted counts them. An erase that
  // fails throws, which also ends the loop.
  while (table->Seek(key)) {
    const int32_t recNo = table->GetRecNo();
    if (recNo == last) break;
    erase();
    ++deleted;
    last = recNo;
  }
  return deleted;
}

}  // namespace folium
