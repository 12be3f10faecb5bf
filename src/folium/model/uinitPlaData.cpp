// Fill plans: settings texts, the registry, the code-group and data-source
// fills, and the row-copying calculation shared by the fixed-rows and
// other-table plans.

#include "folium/model/uinitPlaData.h"

#include <algorithm>
#include <cmath>

#include "folium/base/strfunc.h"
#include "folium/calc/uRpZz2Hz.h"
#include "folium/db/uTxtDataset.h"
#include "folium/model/uRpBbq.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_data.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/urpClass.h"
#include "folium/model/urpCodeMgr.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Index i names bit i of When. In kScopeNames, index i is the TinitWhenBbh value i, as the cast in
// LoadFromText relies on.
constexpr const char* kWhenNames[3] = {"wNewUser", "wrptChange", "WManual"};
constexpr const char* kScopeNames[3] = {"whenBasic", "whenHuizong", "whenAll"};

std::string ValueOf(const std::string& text, std::string_view name) {
  std::string v;
  loadValue(text, name, v);
  return v;
}

// Only the exact lower-case text "true" counts as true; a missing entry or any other text gives
// false.
bool BoolOf(const std::string& text, std::string_view name) { return ValueOf(text, name) == "true"; }

// Pieces of a comma-separated value; an empty value gives none.
void SplitComma(const std::string& value, rtl::TStrings& list) {
  list.Clear();
  if (value.empty()) return;
  TStringArray pieces;
  SplitToStrArray(pieces, value, ",");
  for (const std::string& p : pieces) list.Add(p);
}

std::string JoinComma(const rtl::TStrings& list) { return JoinStrings(list, ","); }

// Null when the report is null or its Task() is not a TTask.
TTask* TaskOf(const TReport* report) { return report ? dynamic_cast<TTask*>(report->Task()) : nullptr; }

// Compiles through the proxy of this report in its task when there is one, and otherwise with a
// standalone TZz2Hz compiler. Compile errors propagate to the caller.
std::string ReportZzToHz(TReport* report, const std::string& zz) {
  if (TTask* task = TaskOf(report))
    if (TReportProxy* proxy = task->FindReportProxy(report->GetName())) return ZzToHz(*proxy, zz);
  TZz2Hz compiler;
  return compiler.Compile(zz);
}

// Evaluates a compiled expression with the report's expression manager and returns the result as
// text; callers treat "T" as true. A null report gives ''.
std::string ReportCalcHz(TReport* report, const std::string& hz) {
  if (!report) return {};
  return TReportExpMgr::ResultToText(report->GetExpMgr()->CalcExp(hz));
}

// A compiled form that never holds, for a text that does not compile.
const std::string kNeverHz(1, '\x03');

// A text that fails to compile gives kNeverHz instead of an error, which BuildCodeList checks for.
std::string CompileOrNever(TReport* report, const std::string& zz) {
  try {
    return ReportZzToHz(report, zz);
  } catch (const std::exception&) {
    return kNeverHz;
  }
}

// Only TReportDataImpl data is bound to the unit (bbq, id, type); any other data object is left as
// it is.
void BindUnit(IRpData* data, const std::string& bbq, const std::string& id, const std::string& type) {
  if (auto* impl = dynamic_cast<TReportDataImpl*>(data)) {
    TBbh unit;
    unit.id = id;
    unit.type_ = type;
    impl->BindUnit(bbq, unit);
  }
}

// The table is named by the cell's "code" property or, for a data cell whose property is blank, by
// its input settings. A blank name or a failing FindCode gives null, so a missing table never
// stops a fill.
TCode* CodeTableOf(TReport* report, const TCell* cell) {
  if (!report || !cell) return nullptr;
  std::string name = cell->GetProperty("code");
  // The code table of a code input is named by its input settings.
  if (auto* data = dynamic_cast<const TDataCell*>(cell); data && rtl::Trim(name).empty()) {
    TCellInput input;
    data->GetInputInfo(input);
    name = input.CodeName;
  }
  if (rtl::Trim(name).empty()) return nullptr;
  try {
    return report->FindCode(name, false);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A text column's value for a cell: escapes undone, trimmed; for a code
// input a text that is no code becomes the code of that text.
std::string ColumnValue(TReport* report, const TCell* cell, const std::string& raw) {
  // Suppose the table has code "01" with text "Cash": the value "Cash" is not a code, so it
  // becomes "01". A value that is already a code, or a text for which GetCodeByText returns '', is
  // kept.
  std::string value = rtl::Trim(UnescapeStr(raw));
  if (TCode* table = CodeTableOf(report, cell); table && table->indexOf(value) < 0) {
    const std::string code = table->GetCodeByText(value, 0);
    if (!code.empty()) value = code;
  }
  return value;
}

// Spaces, tabs, CR and LF are removed anywhere in the value before the comparison, so "合 计" also
// matches.
bool IsTotalText(const std::string& value) {
  std::string t;
  for (char c : value)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') t += c;
  t = ReplaceAllStr(ReplaceAllStr(t, "（", "("), "）", ")");
  return t == "合计";
}

// The text a data-source plan reads; '' when nothing usable is there.
std::string FetchPlanText(const std::string& dataSource, const std::string& options) {
  const auto& fetch = InitplaDataPlanClasses().OnFetchText;
  if (!fetch) return {};
  std::string text = fetch(dataSource, options);
  if (text.empty() || static_cast<unsigned char>(text[0]) < ' ' || startWith(text, "EXCEPTION ")) return {};
  return text;
}

// Mapping "src,...=dst,...": columns or ranges "A:C", "*" marking a key.
// keyCols gets the position of every marked source column.
void ParseMapping(const std::string& mapping, rtl::TStrings& sourceCols, rtl::TStrings& targetCols,
                  rtl::TStrings* keyCols) {
  sourceCols.Clear();
  targetCols.Clear();
  if (keyCols) keyCols->Clear();
  if (mapping.empty()) return;
  std::string source, target;
  SplitAtChar(mapping, source, target, '=');
  auto expand = [keyCols](const std::string& side, rtl::TStrings& cols, bool marksKeys) {
    TStringArray items;
    SplitToStrArray(items, side, ",");
    for (std::string item : items) {
      item = rtl::Trim(item);
      const bool key = !item.empty() && item[0] == '*';
      if (key) item.erase(0, 1);
      if (item.empty()) continue;
      std::string first, last;
      rtl::TStringList letters;
      if (item.find(':') != std::string::npos) {
        SplitAtChar(item, first, last, ':');
        ListColLetters(rtl::Trim(first), rtl::Trim(last), letters);
      } else {
        letters.Add(item);
      }
      for (int32_t i = 0; i < letters.Count(); ++i) {
        if (key && marksKeys && keyCols) keyCols->Add(std::to_string(cols.Count()));
        cols.Add(letters[i]);
      }
    }
  };
  expand(source, sourceCols, true);
  expand(target, targetCols, false);
}

// If i is past the list, the result is fallback. If the entry's letters do not convert
// (LettersToCol < 0), the result is i itself.
int32_t ColumnOf(const rtl::TStrings& cols, int32_t i, int32_t fallback) {
  if (i >= cols.Count()) return fallback;
  const int32_t col = LettersToCol(rtl::Trim(cols[i]));
  return col < 0 ? i : col;
}

}  // namespace

// ===========================================================================
// TinitplaDataPlan

TinitplaDataPlan::TinitplaDataPlan(TinitplaDataPlans* collection) : FCollection(collection) {}
TinitplaDataPlan::~TinitplaDataPlan() = default;

// Data is used when it supports IRpData2. Otherwise the record set of a TReport2 is used, and
// otherwise the result is null, in which case the row-adding fills add nothing.
IRpData2* TinitplaDataPlan::Rows() const {
  if (Data) return dynamic_cast<IRpData2*>(Data);
  auto* planar = dynamic_cast<TReport2*>(Report);
  return planar ? planar->RecordSet() : nullptr;
}

// Only a plan with the same TypeName is accepted. Report is copied directly; every other setting
// is copied by a round trip through the settings text, so only what SaveToText writes reaches the
// copy.
void TinitplaDataPlan::AssignTo(rtl::TObject& dest) const {
  auto* plan = dynamic_cast<TinitplaDataPlan*>(&dest);
  if (!plan || plan->TypeName() != TypeName())
    throw rtl::Exception("can not assign to " + (plan ? plan->ClassName() : std::string("TObject")));
  plan->Report = Report;
  plan->LoadFromText(SaveToText());
}

// The "when" value is a list with a leading comma; for example, When = 5 is written as
// ",wNewUser,WManual". A scope past whenAll is written as whenAll.
std::string TinitplaDataPlan::SaveToText() const {
  std::string text;
  setValue(text, "type", TypeName());
  std::string when;
  for (uint8_t i = 0; i < 3; ++i)
    if (When & (1u << i)) when += std::string(",") + kWhenNames[i];
  setValue(text, "when", when);
  setValue(text, "whenbbh", kScopeNames[std::min<uint8_t>(WhenBbh, whenAll)]);
  setValueBool(text, "rptchangedataexists", RptChangeDataExists);
  return text;
}

// Names are matched without regard to case, and unknown or empty pieces are ignored. If no piece
// names a bit, the load throws. A missing whenbbh gives whenAll, and an unrecognised one gives
// whenBasic.
void TinitplaDataPlan::LoadFromText(const std::string& text) {
  When = 0;
  TStringArray pieces;
  SplitToStrArray(pieces, ValueOf(text, "when"), ",");
  for (const std::string& piece : pieces)
    for (uint8_t i = 0; i < 3; ++i)
      if (rtl::SameText(piece, kWhenNames[i])) When |= static_cast<uint8_t>(1u << i);
  if (When == 0) throw rtl::Exception(ClassName() + "has no whentype!");
  const std::string scope = ValueOf(text, "whenbbh");
  if (scope.empty()) {
    WhenBbh = whenAll;
  } else {
    WhenBbh = whenBasic;
    for (uint8_t i = 0; i < 3; ++i)
      if (rtl::SameText(scope, kScopeNames[i])) WhenBbh = static_cast<TinitWhenBbh>(i);
  }
  RptChangeDataExists = BoolOf(text, "rptchangedataexists");
}

// bType "0" matches whenBasic and "9" matches whenHuizong; a plan set to whenAll applies to every
// type.
bool TinitplaDataPlan::AppliesTo(const std::string& bType) const {
  return WhenBbh == whenAll || (bType == "0" && WhenBbh == whenBasic) || (bType == "9" && WhenBbh == whenHuizong);
}

// The callback may move the cursor, so the record number is restored afterwards, whether the
// callback returns or throws.
void TinitplaDataPlan::RowAdded() {
  if (!OnRowAdded) return;
  IRpData2* rows = Rows();
  const int32_t mark = rows ? rows->GetRecNo() : -1;
  try {
    OnRowAdded(Report);
  } catch (...) {
    if (rows) rows->GotoRecNo(mark);
    throw;
  }
  if (rows) rows->GotoRecNo(mark);
}

// ===========================================================================
// Code-group plan

TinitplaDataPlan_CODEGROUP::TinitplaDataPlan_CODEGROUP(TinitplaDataPlans* collection)
    : TinitplaDataPlan(collection) {
  // By default the plan runs for new users and on manual runs. Codes is kept sorted, so rows are
  // added in code order, not table order.
  When = WhenBit(wNewUser) | WhenBit(WManual);
  Codes.SetSorted(true);
}

std::string TinitplaDataPlan_CODEGROUP::SaveToText() const {
  std::string text = TinitplaDataPlan::SaveToText();
  setValueInt(text, "cellid", CellId);
  setValueBool(text, "sltbyexp", SelectByExp);
  setValue(text, "filter.zzexp", FilterZz);
  setValueBool(text, "leafonly", LeafOnly);
  setValue(text, "codes", JoinComma(Selected));
  return text;
}

void TinitplaDataPlan_CODEGROUP::LoadFromText(const std::string& text) {
  TinitplaDataPlan::LoadFromText(text);
  // A missing or non-numeric cellid gives -1. FilterHz is cleared so the next BuildCodeList
  // compiles the filter again.
  CellId = rtl::StrToIntDef(rtl::Trim(ValueOf(text, "cellid")), -1);
  SelectByExp = BoolOf(text, "sltbyexp");
  FilterZz = ValueOf(text, "filter.zzexp");
  FilterHz.clear();
  LeafOnly = BoolOf(text, "leafonly");
  SplitComma(ValueOf(text, "codes"), Selected);
}

// Finds the data cell whose Id equals CellId by a linear search; if none matches, the result is
// null.
TDataCell* TinitplaDataPlan_CODEGROUP::CodeCell() const {
  if (!Report) return nullptr;
  for (int32_t i = 0; i < Report->getDataCellCount(); ++i)
    if (TDataCell* cell = Report->getDataICell(i); cell && cell->Id() == CellId) return cell;
  return nullptr;
}

TCode* TinitplaDataPlan_CODEGROUP::CodeTable() const { return CodeTableOf(Report, CodeCell()); }

// No table or an index out of range gives false. Only leaf codes are accepted when LeafOnly is set
// or the report's "Automultisum" option is on.
bool TinitplaDataPlan_CODEGROUP::Accept(int32_t index) const {
  TCode* table = CodeTable();
  if (!table || index < 0 || index >= table->count()) return false;
  if (LeafOnly || Report->Options().getBool("Automultisum")) return table->IsLeafIndex(index);
  return true;
}

// Rebuilt on every fill. In expression mode, %code% becomes "@code" before compiling, and a code
// is kept when it passes the expression, the table's code condition and Accept. Otherwise the
// selected codes are kept, with duplicates and codes absent from the table dropped.
void TinitplaDataPlan_CODEGROUP::BuildCodeList() {
  Codes.Clear();
  TCode* table = CodeTable();
  if (!table) return;
  if (SelectByExp) {
    FilterHz.clear();
    if (!rtl::Trim(FilterZz).empty()) FilterHz = CompileOrNever(Report, ReplaceAllStr(FilterZz, "%code%", "\"@code\""));
    // Holds for no code, whether or not an evaluator is installed.
    if (FilterHz == kNeverHz) return;
    for (int32_t i = 0; i < table->count(); ++i) {
      const std::string code = table->getCode(i);
      if (table->CheckExpression(code, Report->GetName(), FilterHz) &&
          table->CheckCodeCondition(code, Report->GetName()) && Accept(i))
        Codes.Add(code);
    }
  } else {
    for (int32_t i = 0; i < Selected.Count(); ++i) {
      const std::string& code = Selected[i];
      const int32_t index = table->indexOf(code);
      if (Codes.IndexOf(code) < 0 && index != -1 && Accept(index)) Codes.Add(code);
    }
  }
}

// Codes already in the unit's rows (trimmed, any case) are skipped. Each new code is appended as
// one posted row and added to existing, so two codes differing only in case add a single row.
// Returns the number of rows added.
int32_t TinitplaDataPlan_CODEGROUP::Fill(const std::string& bbq, const std::string& userId, const std::string&,
                                         const std::string& bType) {
  if (!AppliesTo(bType)) return 0;
  TDataCell* cell = CodeCell();
  IRpData2* rows = Rows();
  if (!cell || !rows) return 0;
  BuildCodeList();
  BindUnit(rows, bbq, userId, bType);
  std::vector<std::string> existing;
  for (bool on = rows->First(); on; on = rows->Next()) existing.push_back(rtl::Trim(rows->GetString(cell->GetName())));
  int32_t added = 0;
  for (int32_t i = 0; i < Codes.Count(); ++i) {
    const std::string& code = Codes[i];
    if (std::any_of(existing.begin(), existing.end(), [&](const std::string& e) { return rtl::SameText(e, code); }))
      continue;
    rows->AppendRow();
    rows->SetString(cell->GetName(), code);
    rows->Post();
    existing.push_back(code);
    RowAdded();
    ++added;
  }
  return added;
}

std::string TinitplaDataPlan_CODEGROUP::Describe() const {
  TDataCell* cell = CodeCell();
  if (!cell) return "没有指定代码组表元,或者代码组表元不合法";
  const std::string leaf = LeafOnly ? "叶子" : "";
  std::string text = "添加由" + cell->GetName() + "指定的";
  if (SelectByExp) return text + "满足过滤条件:" + FilterZz + "的" + leaf + "代码。";
  return text + "选定的:" + (Selected.Count() ? Selected[0] : std::string("(空)")) + "等" + leaf + "代码。";
}

std::string TinitplaDataPlan_CODEGROUP::Caption() const { return "代码组初始化数据行"; }
std::string TinitplaDataPlan_CODEGROUP::Hint() const {
  return "定义从代码组中取数据,本表必须要有使用代码组输入的表元(并不一定要是代码表元)。";
}

// ===========================================================================
// Data-source plans

TinitplaDataPlan_URL::TinitplaDataPlan_URL(TinitplaDataPlans* collection) : TinitplaDataPlan(collection) {}

std::string TinitplaDataPlan_URL::SaveToText() const {
  std::string text = TinitplaDataPlan::SaveToText();
  setValue(text, "datasource", DataSource);
  setValue(text, "options", Options);
  setValue(text, "mapping", Mapping);
  return text;
}

void TinitplaDataPlan_URL::LoadFromText(const std::string& text) {
  TinitplaDataPlan::LoadFromText(text);
  DataSource = ValueOf(text, "datasource");
  Options = ValueOf(text, "options");
  Mapping = ValueOf(text, "mapping");
  ParseMapping(Mapping, SourceCols, TargetCols, nullptr);
}

// Only a unit with no rows is filled. Each fetched line becomes one appended row; its fields go to
// data cells on the report's data row, chosen by the mapping or by field position. The count is
// the number of lines read, including lines that set no field.
int32_t TinitplaDataPlan_URL::Fill(const std::string& bbq, const std::string& userId, const std::string&,
                                   const std::string& bType) {
  if (!AppliesTo(bType)) return 0;
  auto* report = dynamic_cast<TReport2*>(Report);
  IRpData2* rows = Rows();
  if (!report || !rows) return 0;
  BindUnit(rows, bbq, userId, bType);
  if (rows->First()) return 0;  // only an empty unit is filled
  const std::string text = FetchPlanText(DataSource, Options);
  if (text.empty()) return 0;

  // Lines are split at CR LF and fields at tab.
  TTxtDataset lines(text, "\r\n", "\t", false);
  // Without a mapping, at most as many fields per line are used as the report has data cells.
  const int32_t maxColumns = SourceCols.Count() ? SourceCols.Count() : report->getDataCellCount();
  const int32_t dataRow = report->GetDataRow();
  std::string codeCellName = report->Options().getValueDef("CodeCell");
  if (codeCellName.empty()) codeCellName = report->GetCodeCellName();
  const bool autoSum = report->Options().getBool("Automultisum");
  bool totalMarked = false;
  int32_t count = 0;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    rows->AppendRow();
    const int32_t columns = std::min(lines.GetFieldCount(), maxColumns);
    for (int32_t i = 0; i < columns; ++i) {
      const int32_t col = ColumnOf(SourceCols, i, i);
      if (col < 0 || col >= report->GetColCount() || dataRow < 0) continue;
      auto* cell = dynamic_cast<TDataCell*>(report->GetCellAt(dataRow, col));
      if (!cell) continue;
      const std::string value = ColumnValue(report, cell, lines.GetString(i));
      if (TCode* table = CodeTableOf(report, cell)) {
        const bool isCodeCell = rtl::SameText(cell->GetName(), codeCellName);
        // Only the first total line of a fill is marked with ISHJ. With Automultisum, a line whose
        // code is a non-leaf code in the table gets option "1" instead.
        if (isCodeCell && !totalMarked && IsTotalText(value)) {
          rows->SetString("ISHJ", "1");
          totalMarked = true;
        } else if (isCodeCell && autoSum && table->indexOf(value) >= 0 && !table->IsLeafNode(value)) {
          rows->SetOption("1");
        }
      }
      // By the cell's name: its field, wherever other cells sit on the data row.
      rows->SetString(cell->GetName(), value);
    }
    rows->Post();
    ++count;
  }
  return count;
}

std::string TinitplaDataPlan_URL::Describe() const { return "从数据源" + DataSource + "中取数"; }
std::string TinitplaDataPlan_URL::Caption() const { return "从指定URL的数据源中取数"; }
std::string TinitplaDataPlan_URL::Hint() const { return "从指定的URL中的数据源中取数"; }

TinitBasicDataPlan_URL::TinitBasicDataPlan_URL(TinitplaDataPlans* collection) : TinitplaDataPlan(collection) {}

std::string TinitBasicDataPlan_URL::SaveToText() const {
  std::string text = TinitplaDataPlan::SaveToText();
  setValue(text, "datasource", DataSource);
  setValue(text, "options", Options);
  setValue(text, "mapping", Mapping);
  setValue(text, "rect", Rect);
  return text;
}

void TinitBasicDataPlan_URL::LoadFromText(const std::string& text) {
  TinitplaDataPlan::LoadFromText(text);
  DataSource = ValueOf(text, "datasource");
  Options = ValueOf(text, "options");
  Mapping = ValueOf(text, "mapping");
  Rect = ValueOf(text, "rect");
  RectFrom.clear();
  RectTo.clear();
  if (!Rect.empty()) SplitAtChar(Rect, RectFrom, RectTo, ':');
  ParseMapping(Mapping, SourceCols, TargetCols, &KeyCols);
}

// Writes into the existing cells of a table rather than appending rows. The range starts at
// RectFrom's row and column and ends at RectTo's row; without a rect it covers every row from 0.
// Returns the number of lines read.
int32_t TinitBasicDataPlan_URL::Fill(const std::string& bbq, const std::string& userId, const std::string&,
                                     const std::string& bType) {
  if (!AppliesTo(bType) || !Report) return 0;
  IRpData* data = Data ? Data : dynamic_cast<IRpData*>(Report);
  if (!data) return 0;
  BindUnit(data, bbq, userId, bType);
  const std::string text = FetchPlanText(DataSource, Options);
  if (text.empty()) return 0;

  int32_t row0 = 0, col0 = 0, row1 = Report->GetRowCount() - 1;
  if (!Rect.empty()) {
    int32_t r = 0, c = 0;
    if (ParseCellName(rtl::Trim(RectFrom), r, c)) row0 = r, col0 = c;
    if (ParseCellName(rtl::Trim(RectTo), r, c)) row1 = r;
  }
  const int32_t maxColumns = SourceCols.Count() ? SourceCols.Count() : Report->GetColCount();
  std::string nameCell;
  if (TTask* task = TaskOf(Report); task && task->GetXxb()) nameCell = task->GetXxb()->NameCellName();
  // A data cell's text is its stored value in data; any other cell gives its display text, and no
  // cell gives ''.
  auto cellText = [&](int32_t row, int32_t col) -> std::string {
    TCell* cell = Report->GetCellAt(row, col);
    if (auto* d = dynamic_cast<TDataCell*>(cell)) return data->GetString(d->GetName());
    return cell ? cell->GetDisplayText() : std::string();
  };
  // One flag per row in the range. Once a row has taken a line, no later line is matched to it, so
  // two lines with equal keys go to two different rows.
  std::vector<bool> used(static_cast<size_t>(std::max(row1 - row0 + 1, 0)), false);
  TTxtDataset lines(text, "\r\n", "\t", false);
  int32_t count = 0;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    ++count;
    int32_t row = row0 + lines.GetRecNo();
    // With key columns, a line goes to the first unused row in range whose key cells equal the
    // line's key fields (trimmed, any case). A line with no such row is skipped but still counted.
    if (KeyCols.Count()) {
      row = -1;
      for (int32_t r = row0; r <= row1 && row < 0; ++r) {
        if (used[static_cast<size_t>(r - row0)]) continue;
        bool match = true;
        for (int32_t k = 0; k < KeyCols.Count() && match; ++k) {
          const int32_t c = rtl::StrToIntDef(rtl::Trim(KeyCols[k]), -1);
          if (c < 0 || c >= lines.GetFieldCount()) {
            match = false;
            break;
          }
          const int32_t col = ColumnOf(SourceCols, c, col0 + c);
          match = col >= 0 && col < Report->GetColCount() &&
                  rtl::SameText(rtl::Trim(cellText(r, col)), rtl::Trim(lines.GetString(c)));
        }
        if (match) row = r;
      }
      if (row < 0) continue;
    }
    // The first line whose row falls past the range or the table ends the fill.
    if (row > row1 || row >= Report->GetRowCount()) break;
    const int32_t columns = std::min(lines.GetFieldCount(), maxColumns);
    for (int32_t i = 0; i < columns; ++i) {
      const int32_t col = i < SourceCols.Count() ? ColumnOf(SourceCols, i, i) : col0 + i;
      if (col < 0 || col >= Report->GetColCount()) continue;
      auto* cell = dynamic_cast<TDataCell*>(Report->GetCellAt(row, col));
      if (!cell) continue;
      // The field name is the cell name for that row and column. The name cell given by the task's
      // GetXxb() object is stored under "username" instead.
      std::string name = GetCellNameByRowCol(row, col);
      if (!nameCell.empty() && rtl::SameText(name, nameCell)) name = "username";
      data->SetString(name, ColumnValue(Report, cell, lines.GetString(i)));
    }
    if (row - row0 >= 0 && row - row0 < static_cast<int32_t>(used.size())) used[static_cast<size_t>(row - row0)] = true;
  }
  return count;
}

std::string TinitBasicDataPlan_URL::Describe() const { return "基本表从url初始化数据"; }
std::string TinitBasicDataPlan_URL::Caption() const { return "基本表初始化数据"; }
std::string TinitBasicDataPlan_URL::Hint() const { return "基本表从url初始化数据"; }

// ===========================================================================
// Row copying

TCopyCellinfo ParseCopyCellinfo(const std::string& entry) {
  TCopyCellinfo info;
  std::string text = entry;
  if (!text.empty() && text[0] == '*') {
    info.Key = true;
    text.erase(0, 1);
  }
  const size_t gt = text.find('>');
  info.Source = text.substr(0, gt);
  info.Target = gt == std::string::npos ? info.Source : text.substr(gt + 1);
  return info;
}

namespace {
TCopyCellinfos ParseCells(const rtl::TStrings& cells) {
  TCopyCellinfos infos;
  for (int32_t i = 0; i < cells.Count(); ++i) infos.push_back(ParseCopyCellinfo(cells[i]));
  return infos;
}

// An index past the list gives a shared empty string, so a short row reads as blanks.
const std::string& ValueAt(const rtl::TStrings& values, size_t i) {
  static const std::string empty;
  return static_cast<int32_t>(i) < values.Count() ? values[static_cast<int32_t>(i)] : empty;
}
}  // namespace

TCopyCellsCalcFactory::TCopyCellsCalcFactory(TinitplaDataPlan* plan) : Plan(plan) {}

void TCopyCellsCalcFactory::Reset() {
  CellInfos.clear();
  SourceGrid.Clear();
  ExistingGrid.Clear();
}

// The rows are bound to the factory's unit (Bbq, UserId, BType) on each call, before they are
// used.
IRpData2* TCopyCellsCalcFactory::UnitRows() const {
  IRpData2* rows = Plan ? Plan->Rows() : nullptr;
  if (rows) BindUnit(rows, Bbq, UserId, BType);
  return rows;
}

// Each key cell's value is formatted by its Target cell: an 'N' cell is printed with its decimal
// count and every value is sized to the cell's data length with spaces. For example, "3.5" in an N
// cell with 2 decimals and length 8 becomes "3.50", sized to 8. Source, existing and fixed rows
// therefore produce comparable keys. Throws when a key target is not a data cell.
std::string TCopyCellsCalcFactory::BuildKey(const rtl::TStrings& values) const {
  std::string key;
  for (size_t i = 0; i < CellInfos.size(); ++i) {
    const TCopyCellinfo& info = CellInfos[i];
    if (!info.Key) continue;
    TDataCell* cell = Report ? dynamic_cast<TDataCell*>(Report->FindCell(info.Target)) : nullptr;
    if (!cell || Report->IndexOfDataCell(cell) < 0) throw rtl::Exception(info.Target + "不是表元或者不存在!");
    std::string value = ValueAt(values, i);
    if (!rtl::Trim(value).empty() && cell->getDataType() == 'N')
      value = rtl::Format("%." + std::to_string(cell->getDecLen()) + "f", {rtl::StrToFloat(rtl::Trim(value))});
    setStrLength(value, cell->getDataLen(), ' ');
    key += value;
  }
  return key;
}

// Cells are looked up by Source or Target name, and any one that is not a data cell throws. Each
// unit row becomes a grid row named by its key; for a repeated key only the first row is kept. A
// row is kept only when a non-blank condition evaluates to "T".
void TCopyCellsCalcFactory::FillFromReport(TMemoGrid& grid, const std::string& conditionHz, bool bySource) {
  grid.Clear();
  IRpData2* rows = UnitRows();
  if (!rows) return;
  std::vector<std::string> names;
  for (const TCopyCellinfo& info : CellInfos) {
    const std::string& name = bySource ? info.Source : info.Target;
    auto* cell = Report ? dynamic_cast<TDataCell*>(Report->FindCell(name)) : nullptr;
    if (!cell || Report->IndexOfDataCell(cell) < 0)
      throw rtl::Exception(rtl::Format("Can not find cell %s when initpladata!", {name}));
    names.push_back(cell->GetName());
  }
  for (bool on = rows->First(); on; on = rows->Next()) {
    rtl::TStringList values;
    for (const std::string& name : names) values.Add(rows->GetString(name));
    const std::string key = BuildKey(values);
    if (grid.IndexOfRow(key) >= 0) continue;
    if (!rtl::Trim(conditionHz).empty() && ReportCalcHz(Report, conditionHz) != "T") continue;
    grid.GetRow(grid.AddRow(key))->Fields.Assign(values);
  }
}

// When no cell is marked as a key, every cell becomes one, so rows match on all values. Existing
// keys come from the OnFillExisting hook, otherwise from the unit's own rows, and are empty for a
// unit without rows.
int32_t TCopyCellsCalcFactory::Execute() {
  if (std::none_of(CellInfos.begin(), CellInfos.end(), [](const TCopyCellinfo& c) { return c.Key; }))
    for (TCopyCellinfo& c : CellInfos) c.Key = true;
  if (OnFillSource) OnFillSource(*this, SourceGrid);
  if (OnFillExisting) {
    OnFillExisting(*this, ExistingGrid);
  } else if (IRpData2* rows = UnitRows(); rows && rows->First()) {
    FillFromReport(ExistingGrid, {}, false);
  } else {
    ExistingGrid.Clear();
  }
  return AddRows();
}

// FClaimed holds the record numbers already written in this run, so two source rows never update
// the same record. A known key updates the first unclaimed matching row. Otherwise a row is
// appended, except that a non-fixed known key with no matching row is skipped without being
// counted. Returns updated plus appended rows.
int32_t TCopyCellsCalcFactory::AddRows() {
  FClaimed.clear();
  int32_t count = 0;
  IRpData2* rows = UnitRows();
  if (!rows) return 0;
  const bool fixedRows = dynamic_cast<TinitplaDataPlan_FixRows*>(Plan) != nullptr;
  for (int32_t p = 0; p < SourceGrid.RowCount(); ++p) {
    const rtl::TStrings& values = SourceGrid.GetRow(p)->Fields;
    const std::string plainKey = BuildKey(values);
    const std::string key = fixedRows ? std::to_string(p) + plainKey : plainKey;
    // A fixed row from an earlier run carries no position in its key; it is
    // matched by its plain key, so running the plan again does not repeat it.
    const bool known = ExistingGrid.IndexOfRow(key) >= 0 || (fixedRows && ExistingGrid.IndexOfRow(plainKey) >= 0);
    bool done = false;
    if (known) {
      for (bool on = rows->First(); on; on = rows->Next()) {
        if (std::find(FClaimed.begin(), FClaimed.end(), rows->GetRecNo()) != FClaimed.end()) continue;
        if (!RowMatches(rows, values)) continue;
        FClaimed.push_back(rows->GetRecNo());
        WriteRow(rows, values);
        // Written now rather than when the cursor next moves, so the last
        // update of a run is never left pending.
        rows->Post();
        done = true;
        break;
      }
      if (!done && !fixedRows) continue;  // a known key with no matching row is skipped
    }
    if (!done) {
      rows->AppendRow();
      WriteRow(rows, values);
      rows->Post();
      // The record number is read after Post and claimed, so later source rows cannot match the
      // row just added.
      FClaimed.push_back(rows->GetRecNo());
    }
    Plan->RowAdded();
    // Recording the key makes a later source row with the same key count as known.
    if (!key.empty() && ExistingGrid.IndexOfRow(key) < 0) ExistingGrid.AddRow(key);
    ++count;
  }
  return count;
}


// Values are written by Target name and trimmed; a missing value is written as ''.
void TCopyCellsCalcFactory::WriteRow(IRpData2* rows, const rtl::TStrings& values) {
  for (size_t i = 0; i < CellInfos.size(); ++i) rows->SetString(CellInfos[i].Target, rtl::Trim(ValueAt(values, i)));
}

// Only key cells are compared, trimmed and without regard to case.
bool TCopyCellsCalcFactory::RowMatches(IRpData2* rows, const rtl::TStrings& values) const {
  for (size_t i = 0; i < CellInfos.size(); ++i)
    if (CellInfos[i].Key &&
        !rtl::SameText(rtl::Trim(rows->GetString(CellInfos[i].Target)), rtl::Trim(ValueAt(values, i))))
      return false;
  return true;
}

// ---------------------------------------------------------------------------
// Fixed-rows plan

TinitplaDataPlan_FixRows::TinitplaDataPlan_FixRows(TinitplaDataPlans* collection) : TinitplaDataPlan(collection) {}

std::string TinitplaDataPlan_FixRows::SaveToText() const {
  std::string text = TinitplaDataPlan::SaveToText();
  setValue(text, "cells", JoinComma(Cells));
  std::string datas;
  Datas.SaveToText(datas);
  setValue(text, "datas", datas);
  return text;
}

void TinitplaDataPlan_FixRows::LoadFromText(const std::string& text) {
  TinitplaDataPlan::LoadFromText(text);
  SplitComma(ValueOf(text, "cells"), Cells);
  Datas.LoadFromText(ValueOf(text, "datas"), false);
}

// Each row is cut or padded with '' to the number of Cells; for example, with three cells the row
// ["a"] becomes ["a","",""]. It is named by its index followed by BuildKey, the same form AddRows
// builds for fixed rows.
void TinitplaDataPlan_FixRows::PrepareFixedRows(TCopyCellsCalcFactory& factory, TMemoGrid& grid) const {
  grid.Assign(Datas);
  for (int32_t i = 0; i < grid.RowCount(); ++i) {
    TRow* row = grid.GetRow(i);
    while (row->Fields.Count() > Cells.Count()) row->Fields.Delete(row->Fields.Count() - 1);
    while (row->Fields.Count() < Cells.Count()) row->Fields.Add("");
    row->SetName(std::to_string(i) + factory.BuildKey(row->Fields));
  }
}

// No OnFillExisting is set, so existing keys come from the unit's rows in the report.
int32_t TinitplaDataPlan_FixRows::Fill(const std::string& bbq, const std::string& userId,
                                       const std::string& userName, const std::string& bType) {
  if (!AppliesTo(bType)) return 0;
  Bbq = bbq;
  UserId = userId;
  BType = bType;
  TCopyCellsCalcFactory factory(this);
  factory.Report = Report;
  factory.Bbq = bbq;
  factory.UserId = userId;
  factory.BType = bType;
  factory.UserName = userName;
  factory.OnFillSource = [this](TCopyCellsCalcFactory& f, TMemoGrid& grid) { PrepareFixedRows(f, grid); };
  factory.CellInfos = ParseCells(Cells);
  return factory.Execute();
}

std::string TinitplaDataPlan_FixRows::Describe() const {
  if (Cells.Count() == 0 || Datas.RowCount() == 0) return "没有指定导入哪些列!";
  return "添加由" + Cells[0] + "等指定的" + std::to_string(Datas.RowCount()) + "行数据!";
}
std::string TinitplaDataPlan_FixRows::Caption() const { return "自定义列表初始化数据行"; }
std::string TinitplaDataPlan_FixRows::Hint() const {
  return "根据您预先输入的行列数据，一般而言,预先输入的行列数据的行列数是固定的.";
}

// ---------------------------------------------------------------------------
// Other-table plan

TinitplaDataPlan_othertable::TinitplaDataPlan_othertable(TinitplaDataPlans* collection)
    : TinitplaDataPlan(collection), OnFetchOtherRows(InitplaDataPlanClasses().OnFetchOtherRows) {}

// The fetch hook is not part of the settings text, so it is copied here. The base AssignTo has
// already checked that dest has the same TypeName.
void TinitplaDataPlan_othertable::AssignTo(rtl::TObject& dest) const {
  TinitplaDataPlan::AssignTo(dest);
  static_cast<TinitplaDataPlan_othertable&>(dest).OnFetchOtherRows = OnFetchOtherRows;
}

std::string TinitplaDataPlan_othertable::SaveToText() const {
  std::string text = TinitplaDataPlan::SaveToText();
  setValue(text, "othertask", OtherTask);
  setValue(text, "otherrpt", OtherRpt);
  setValue(text, "srcid", SrcId);
  setValue(text, "frombbq.zzexp", FromBbqZz);
  setValue(text, "sltexp.zzexp", SltExpZz);
  setValue(text, "cells", JoinComma(Cells));
  return text;
}

void TinitplaDataPlan_othertable::LoadFromText(const std::string& text) {
  TinitplaDataPlan::LoadFromText(text);
  OtherTask = ValueOf(text, "othertask");
  OtherRpt = ValueOf(text, "otherrpt");
  SrcId = ValueOf(text, "srcid");
  FromBbqZz = ValueOf(text, "frombbq.zzexp");
  SltExpZz = ValueOf(text, "sltexp.zzexp");
  FromBbqHz.clear();
  SltExpHz.clear();
  SplitComma(ValueOf(text, "cells"), Cells);
}

// Without an expression, the period is bbq itself. A numeric result is truncated to a whole offset
// for OffsetBbq, using the task's period type or the year type when there is no task; for example,
// "-1.7" gives -1. Any other result is sized to 8 characters with '-'.
std::string TinitplaDataPlan_othertable::ComputeFromBbq(const std::string& bbq) {
  if (rtl::Trim(FromBbqZz).empty()) return bbq;
  FromBbqHz = ReportZzToHz(Report, FromBbqZz);
  const std::string v = ReportCalcHz(Report, FromBbqHz);
  if (isFltStr(rtl::Trim(v))) {
    const TTask* task = TaskOf(Report);
    const auto offset = static_cast<int32_t>(std::trunc(StrToDoubleDef(rtl::Trim(v), 0)));
    return OffsetBbq(bbq, task ? task->getBbqType() : Pro_Type_year, offset);
  }
  std::string period = v;
  setStrLength(period, 8, '-');
  return period;
}

// The source report is OtherRpt, or this report's name when OtherRpt is empty. Within the same
// task, the selection is compiled against the source report and its unit macro is replaced by the
// quoted current unit id; for another task the raw text is passed on. Returned rows are named by
// BuildKey so AddRows can match them.
void TinitplaDataPlan_othertable::FetchOtherRows(TCopyCellsCalcFactory& factory, TMemoGrid& grid) {
  grid.Clear();
  if (!OnFetchOtherRows) return;
  const std::string sourceName = OtherRpt.empty() && Report ? Report->GetName() : OtherRpt;
  TTask* task = TaskOf(Report);

  std::string selection = SltExpZz;
  if (!rtl::Trim(SltExpZz).empty() && OtherTask.empty()) {
    TReport* source = task ? task->GetReportByName(sourceName) : Report;
    if (source) {
      SltExpHz = ReportZzToHz(source, SltExpZz);
      const std::string unitMacro = std::string("(\x01") + "110" + "\x01)";
      const std::string unitId = task ? task->GetCurrentBbh().id : UserId;
      selection = ReplaceAllStr(SltExpHz, unitMacro, "\"" + unitId + "\"");
    }
  }

  std::string sourceId = SrcId;
  if (!rtl::Trim(SrcId).empty()) {
    // Only a compiled form starting with 'C' is evaluated; otherwise SrcId is used as written.
    const std::string hz = CompileOrNever(Report, SrcId);
    if (!rtl::Trim(hz).empty() && hz[0] == 'C') sourceId = ReportCalcHz(Report, hz);
  }
  // A blank id means the current user with type "0". A leading '*' selects type "9"; for example,
  // "*" alone gives the current user with type "9".
  std::string sourceType = "0";
  if (rtl::Trim(sourceId).empty()) {
    sourceId = UserId;
  } else if (sourceId[0] == '*') {
    sourceType = "9";
    sourceId.erase(0, 1);
    if (sourceId.empty()) sourceId = UserId;
  }

  rtl::TStringList names;
  // Key cells are passed with a leading '*' so the fetch can tell them apart.
  for (const TCopyCellinfo& info : factory.CellInfos) names.Add((info.Key ? "*" : "") + info.Source);
  OnFetchOtherRows(task, OtherTask, sourceName, FromBbq, sourceId, sourceType, grid, names, selection);
  for (int32_t i = 0; i < grid.RowCount(); ++i) grid.GetRow(i)->SetName(factory.BuildKey(grid.GetRow(i)->Fields));
}

int32_t TinitplaDataPlan_othertable::Fill(const std::string& bbq, const std::string& userId,
                                          const std::string& userName, const std::string& bType) {
  if (!AppliesTo(bType)) return 0;
  Bbq = bbq;
  // FromBbq is computed before the factory runs, because FetchOtherRows reads it.
  FromBbq = ComputeFromBbq(bbq);
  UserId = userId;
  BType = bType;
  UserName = userName;
  TCopyCellsCalcFactory factory(this);
  factory.Report = Report;
  factory.Bbq = bbq;
  factory.UserId = userId;
  factory.BType = bType;
  factory.UserName = userName;
  factory.OnFillSource = [this](TCopyCellsCalcFactory& f, TMemoGrid& grid) { FetchOtherRows(f, grid); };
  factory.CellInfos = ParseCells(Cells);
  return factory.Execute();
}

std::string TinitplaDataPlan_othertable::Describe() const {
  std::string text = OtherTask.empty() ? std::string("从本任务") : "从关联任务:" + OtherTask;
  text += !OtherRpt.empty() || !OtherTask.empty() ? "报表:" + OtherRpt + "的" : std::string("本表的");
  if (!rtl::Trim(FromBbqZz).empty()) {
    const std::string zz = rtl::Trim(FromBbqZz);
    std::string period;
    // An integer offset is described as an earlier or later period: "-2" gives the 上 form with 2,
    // and "3" gives the 下 form with 3.
    if (isIntStr(zz))
      period = zz[0] == '-' ? "上" + zz.substr(1) + "期" : "下" + zz + "期";
    else
      period = "报表期:" + zz;
    text += period + "数据";
  } else {
    text += "本期数据";
  }
  return text + "添加.";
}
std::string TinitplaDataPlan_othertable::Caption() const { return "跨任务初始化数据行"; }
std::string TinitplaDataPlan_othertable::Hint() const {
  return "这是最灵活的一种取数方式,可以从任意任务,任意报表期,任意报表户的任意变长表来取数!";
}

// ===========================================================================
// Collection

TinitplaDataPlans::TinitplaDataPlans() = default;
TinitplaDataPlans::~TinitplaDataPlans() = default;

TinitplaDataPlan* TinitplaDataPlans::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw rtl::Exception(rtl::Format("List index out of bounds (%d)", {index}));
  return FItems[static_cast<size_t>(index)].get();
}

// The collection takes ownership and points the plan back at itself.
TinitplaDataPlan* TinitplaDataPlans::Add(std::unique_ptr<TinitplaDataPlan> plan) {
  plan->FCollection = this;
  FItems.push_back(std::move(plan));
  return FItems.back().get();
}

void TinitplaDataPlans::Delete(int32_t index) {
  // Called only for its range check, which throws before the erase.
  Items(index);
  FItems.erase(FItems.begin() + index);
}

void TinitplaDataPlans::Clear() { FItems.clear(); }

// Every section is recorded with its text and its place (start and length), whether or not its
// type is registered; an unknown type returns null and sets no HadPlan. For a plan, the section
// index and a snapshot of its settings are stored so SectionText can tell whether the plan has
// changed since loading.
TinitplaDataPlan* TinitplaDataPlans::LoadSection(const std::string& content, size_t placeStart,
                                                 size_t placeLength) {
  TSection section;
  section.Content = content;
  section.Start = placeStart;
  section.Length = placeLength;
  TinitplaDataPlan* plan = CreateFillPlan(*this, content);
  if (plan) {
    plan->FSection = static_cast<int32_t>(FSections.size());
    section.Settings = plan->SaveToText();
    section.HadPlan = true;
  }
  FSections.push_back(std::move(section));
  return plan;
}

// A section without a plan gives its original text. A section whose plan was deleted gives false.
// An unchanged plan gives the original content as it was read, and a changed one gives its new
// settings text.
bool TinitplaDataPlans::SectionText(int32_t index, std::string& content) const {
  const TSection& section = FSections.at(static_cast<size_t>(index));
  if (!section.HadPlan) {
    content = section.Content;
    return true;
  }
  const auto it =
      std::find_if(FItems.begin(), FItems.end(), [index](const auto& p) { return p->FSection == index; });
  if (it == FItems.end()) return false;
  const std::string now = (*it)->SaveToText();
  content = now == section.Settings ? section.Content : now;
  return true;
}

// Texts of plans with a negative FSection, which LoadSection never sets.
std::vector<std::string> TinitplaDataPlans::NewSectionTexts() const {
  std::vector<std::string> out;
  for (const auto& plan : FItems)
    if (plan->FSection < 0) out.push_back(plan->SaveToText());
  return out;
}

// ===========================================================================
// Registry

void TinitplaDataPlanClasses::Register(TinitplaDataPlanClassitem item) {
  // Type names are compared without regard to case; registering the same type name again throws.
  if (FindClass(item.TypeName)) throw rtl::Exception(item.ClassName + " already exists!");
  FItems.push_back(std::move(item));
}

const TinitplaDataPlanClassitem* TinitplaDataPlanClasses::FindClass(const std::string& typeName) const {
  for (const auto& item : FItems)
    if (rtl::SameText(item.TypeName, typeName)) return &item;
  return nullptr;
}

const TinitplaDataPlanClassitem& TinitplaDataPlanClasses::GetClass(int32_t index) const {
  if (index < 0 || index >= Count()) throw rtl::Exception(rtl::Format("List index out of bounds (%d)", {index}));
  return FItems[static_cast<size_t>(index)];
}

namespace {
template <class T>
TinitplaDataPlanClassitem ClassItem(const char* className) {
  return {className, T::ClassTypeName(), [](TinitplaDataPlans* c) { return std::make_unique<T>(c); }};
}
}  // namespace

TinitplaDataPlanClasses& InitplaDataPlanClasses() {
  // The registry is built on the first call, with the five plan classes registered in this order.
  static TinitplaDataPlanClasses* classes = [] {
    static TinitplaDataPlanClasses instance;
    instance.Register(ClassItem<TinitplaDataPlan_CODEGROUP>("TinitplaDataPlan_CODEGROUP"));
    instance.Register(ClassItem<TinitplaDataPlan_FixRows>("TinitplaDataPlan_FixRows"));
    instance.Register(ClassItem<TinitplaDataPlan_othertable>("TinitplaDataPlan_othertable"));
    instance.Register(ClassItem<TinitplaDataPlan_URL>("TinitplaDataPlan_URL"));
    instance.Register(ClassItem<TinitBasicDataPlan_URL>("TinitBasicDataPlan_URL"));
    return &instance;
  }();
  return *classes;
}

// The "type" entry selects the class, and an unknown type gives null. If LoadFromText throws, for
// example on a missing "when", the plan is not added and its unique_ptr frees it.
TinitplaDataPlan* CreateFillPlan(TinitplaDataPlans& plans, const std::string& text) {
  const TinitplaDataPlanClassitem* item = InitplaDataPlanClasses().FindClass(ValueOf(text, "type"));
  if (!item) return nullptr;
  std::unique_ptr<TinitplaDataPlan> plan = item->Create(&plans);
  plan->LoadFromText(text);
  return plans.Add(std::move(plan));
}

}  // namespace folium
