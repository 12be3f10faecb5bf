/*
 * Holds the tax categories, their items and each item's option values, and stores the taxpayer's
 * choices. TSzxxList::Load clears the list and reads three passes in a fixed order: categories,
 * then items with their stored choice or default, then option values. Each pass finds the objects
 * of the previous pass. An item's chosen value drives three effects: it enables or disables other
 * items of its category, adds report ids to enable, and sets a parameter either in the
 * registration form or as an application value. Save writes the enabled flags and the choices
 * inside one transaction and may hand the collected report ids to the report list.
 */
#include "tax/core/U_SZXX.h"

#include "folium/base/strfunc.h"
#include "folium/facade/uReportComponents.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "tax/core/ReportSettings.h"
#include "tax/core/U_Global.h"

#include <algorithm>

namespace tax {

namespace {

// Parses a comma list of numbers, trimming each piece and dropping pieces that do not parse; for
// example "3, x,5" gives 3 and 5.
std::vector<int32_t> ItemNumbers(const std::string& text) {
  std::vector<std::string> pieces;
  folium::SplitToStrArray(pieces, text, ",");
  std::vector<int32_t> numbers;
  for (const std::string& piece : pieces) {
    int32_t n = 0;
    if (rtl::TryStrToInt(rtl::Trim(piece), n)) numbers.push_back(n);
  }
  return numbers;
}

}  // namespace

TOptionValue* TSZOption::FindValueByNo(int32_t no) const {
  for (const auto& value : FValues)
    if (value->FNo == no) return value.get();
  return nullptr;
}

void TSZOption::SetSelected(int32_t no) {
  // Stores the choice first; the walk then enables or disables the category's other items at once.
  FSelected = no;
  ApplyRelatedOptions(no);
}

void TSZOption::ApplyRelatedOptions(int32_t no) {
  WalkRelatedItems(no, [](TSZOption& item, bool inUse) { item.FEnabled = inUse; });
}

void TSZOption::WalkRelatedItems(int32_t no, const std::function<void(TSZOption& item, bool inUse)>& apply) const {
  // Items listed by the chosen option are collected first, so an item listed by both it and
  // another option is never switched off. Example: A lists "2,3" and B lists "3,4"; choosing A
  // turns items 2 and 3 on and only item 4 off. When no option has the number, every listed item
  // is switched off.
  const TOptionValue* chosen = FindValueByNo(no);
  const std::vector<int32_t> inUse = chosen ? ItemNumbers(chosen->FRelateOption) : std::vector<int32_t>{};
  for (const auto& value : FValues) {
    if (value->FRelateOption.empty()) continue;
    for (int32_t x : ItemNumbers(value->FRelateOption)) {
      // Numbers that name no item of the owning category are skipped.
      TSZOption* item = FOwner ? FOwner->FindOption(x) : nullptr;
      if (!item) continue;
      if (value.get() == chosen)
        apply(*item, true);
      else if (std::find(inUse.begin(), inUse.end(), x) == inUse.end())
        apply(*item, false);
    }
  }
}

void TSZOption::ApplyRelateParam(bool forced) {
  // With no colon, or with no chosen option, nothing is set.
  const size_t colon = FRelateParam.find(':');
  if (colon == std::string::npos) return;
  const int32_t kind = rtl::StrToInt(FRelateParam.substr(0, colon));
  const std::string name = FRelateParam.substr(colon + 1);
  const TOptionValue* chosen = FindValueByNo(FSelected);
  if (!chosen) return;
  // Kind 1 on a save writes the cell of the registration form and saves that report; a forced kind
  // 1 and every other kind set the application value instead.
  if (kind == 1 && !forced) {
    if (!G_ReportTask) return;
    const folium::TFoliumInfo info{"SWDJB", "200001--", 1, 1};
    G_ReportTask->SetCellValue(info, name, -1, chosen->FRelateValue);
    folium::TFoliumInfos saved;
    G_ReportTask->SaveReport(info, saved, false);
  } else if (G_Global) {
    G_Global->SetValue(name, chosen->FRelateValue);
  }
}

bool TSZOption::InsertData(TDBBase& db) {
  db.ExecParams("insert into B_SZXM_DATA (N_SZ, N_XMXH, N_XZXH) values (:sz, :xm, :zx)",
                {FOwner ? FOwner->FNo : 0, FNo, FSelected});
  return true;
}

bool TSZOption::Save(TDBBase& db) {
  // A disabled item writes no row and sets no parameter.
  if (!FEnabled) return true;
  const bool result = InsertData(db);
  // The row is written before the parameter is applied, and the result reflects only the insert.
  ApplyRelateParam(false);
  return result;
}

void TSZOption::AddRelatedReports(std::vector<std::string>& ids) const {
  if (!FEnabled) return;
  const TOptionValue* chosen = FindValueByNo(FSelected);
  if (!chosen) return;
  std::vector<std::string> reports;
  // The ids are appended as split, with no removal of ids that other items already added.
  folium::SplitToStrArray(reports, chosen->FRelateReports, ",");
  ids.insert(ids.end(), reports.begin(), reports.end());
}

TSZOption* TSzxx::FindOption(int32_t no) const {
  for (auto it = FOptions.rbegin(); it != FOptions.rend(); ++it)
    if ((*it)->FNo == no) return it->get();
  return nullptr;
}

bool TSzxx::Save(TDBBase& db) {
  // The items' results are ignored, and the category always reports success.
  for (const auto& option : FOptions) option->Save(db);
  return true;
}

void TSzxx::AddRelatedReports(std::vector<std::string>& ids) const {
  for (const auto& option : FOptions) option->AddRelatedReports(ids);
}

void TSzxxList::Load() {
  // a second load replaces what the first read
  Clear();
  // The order matters: items attach to categories already loaded, and option values attach to
  // items already loaded.
  LoadCategories();
  LoadItems();
  LoadOptionValues();
}

void TSzxxList::LoadCategories() {
  auto q = FDB.NewQuery();
  q->Open("select * from B_BBDL");
  for (; !q->Eof(); q->Next()) {
    auto category = std::make_unique<TSzxx>();
    category->FNo = q->FieldByName("N_DLXH").AsInteger();
    category->FName = q->FieldByName("C_DLMC").AsString();
    category->FEnabled = q->FieldByName("L_QYSY").AsBoolean();
    category->FTaxCode = q->FieldByName("C_ZSXMDM").AsString();
    category->FDisplayOrder = q->FieldByName("N_XSSX").AsInteger();
    FItems.push_back(std::move(category));
  }
}

TSzxx& TSzxxList::CategoryOf(int32_t no) const {
  TSzxx* category = FindByNo(no);
  if (!category) throw rtl::Exception(rtl::Format("找不到序号%d对应的税种", {no}));
  return *category;
}

void TSzxxList::LoadItems() {
  auto q = FDB.NewQuery();
  q->Open(
      "select xm.*, dt.N_XZXH from B_SZXM xm left join B_SZXM_DATA dt on xm.N_DLXH=dt.N_SZ and xm.N_XH=dt.N_XMXH "
      "order by xm.N_DLXH, xm.N_XSSX");
  TSzxx* category = nullptr;
  for (; !q->Eof(); q->Next()) {
    const int32_t no = q->FieldByName("N_DLXH").AsInteger();
    // Rows come sorted by category, so the category is looked up only when its number changes; an
    // unknown number raises and stops the load with the list partly filled.
    if (!category || category->FNo != no) category = &CategoryOf(no);
    auto item = std::make_unique<TSZOption>();
    item->FNo = q->FieldByName("N_XH").AsInteger();
    item->FName = q->FieldByName("C_Name").AsString();
    item->FKind = q->FieldByName("N_Type").AsInteger();
    item->FDefault = q->FieldByName("N_Default").AsInteger();
    item->FRelateParam = q->FieldByName("C_RelateParam").AsString();
    const TDBField stored = q->FieldByName("N_XZXH");
    // A null stored choice, meaning the item has no data row, falls back to the item's default.
    item->FSelected = stored.IsNull() ? item->FDefault : stored.AsInteger();
    item->FOwner = category;
    category->FOptions.push_back(std::move(item));
  }
}

void TSzxxList::LoadOptionValues() {
  auto q = FDB.NewQuery();
  q->Open(
      "select zx.*, xm.N_DLXH from B_SZXM_ZX zx, B_SZXM xm where zx.N_XMXH=xm.N_XH "
      "order by xm.N_DLXH, zx.N_XMXH, zx.N_XSSX");
  TSzxx* category = nullptr;
  TSZOption* item = nullptr;
  for (; !q->Eof(); q->Next()) {
    const int32_t no = q->FieldByName("N_DLXH").AsInteger();
    if (!category || category->FNo != no) {
      category = &CategoryOf(no);
      // Resetting the item stops an item number from being matched against the previous category.
      item = nullptr;
    }
    const int32_t itemNo = q->FieldByName("N_XMXH").AsInteger();
    if (!item || item->FNo != itemNo) item = category->FindOption(itemNo);
    // Values of an item that was not loaded are skipped.
    if (!item) continue;
    auto value = std::make_unique<TOptionValue>();
    value->FNo = q->FieldByName("N_XH").AsInteger();
    value->FText = q->FieldByName("C_Text").AsString();
    value->FRelateValue = q->FieldByName("C_RelateValue").AsString();
    value->FRelateOption = q->FieldByName("C_RelateOption").AsString();
    value->FRelateReports = q->FieldByName("C_RelateBBXH").AsString();
    item->FValues.push_back(std::move(value));
  }
  // The parameter of the last item read is applied once at load, as the
  // application values it sets are read back by name.
  if (item) item->ApplyRelateParam(true);
}

TSzxx* TSzxxList::FindByNo(int32_t no) const {
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
    if ((*it)->FNo == no) return it->get();
  return nullptr;
}

std::string TSzxxList::GetCategoryName(int32_t no) const {
  if (FItems.empty()) return {};
  // Number 7 gets a fixed name without a lookup, but only when at least one category is loaded.
  if (no == 7) return "海关专用缴款书";
  for (const auto& category : FItems)
    if (category->FNo == no) return category->FName;
  return {};
}

bool TSzxxList::AnyEnabled() const {
  return std::any_of(FItems.begin(), FItems.end(), [](const auto& c) { return c->FEnabled; });
}

void TSzxxList::DisableAll() {
  for (const auto& category : FItems) category->FEnabled = false;
}

namespace {

std::vector<int32_t> EnabledNumbers(const std::vector<std::unique_ptr<TSzxx>>& items) {
  std::vector<int32_t> numbers;
  for (const auto& category : items)
    if (category->FEnabled) numbers.push_back(category->FNo);
  return numbers;
}

}  // namespace

bool TSzxxList::Save(bool enableReports) {
  RunInTransaction(FDB, [&] {
    SaveEnabledCategories();
    SaveItemData();
    if (enableReports) EnableRelatedReports();
  });
  return true;
}

bool TSzxxList::SaveEnabledCategories() {
  const std::vector<int32_t> numbers = EnabledNumbers(FItems);
  // With no enabled category nothing is written and false is returned.
  if (numbers.empty()) return false;
  bool updated = false;
  RunInTransaction(FDB, [&] {
    // Every flag is cleared first; if that touches no row, none is set and the result stays false.
    if (FDB.ExecSQL("update B_BBDL set L_QYSY=0") == 0) return;
    // The enabled numbers are bound as parameters of the in-list.
    FDB.ExecParams("update B_BBDL set L_QYSY=1 where N_DLXH in (" + InPlaceholders(numbers.size()) + ")",
                   TDBValues(numbers.begin(), numbers.end()));
    updated = true;
  });
  return updated;
}

bool TSzxxList::ClearItemData() {
  FDB.ExecSQL("delete from B_SZXM_DATA");
  return true;
}

bool TSzxxList::ClearReportBoundItemData() {
  // Removes only choices whose chosen option names reports; all other choices stay.
  FDB.ExecSQL(
      "delete from B_SZXM_DATA where exists (select 1 from B_SZXM_ZX t2 where B_SZXM_DATA.N_XMXH=t2.N_XMXH and "
      "B_SZXM_DATA.N_XZXH=t2.N_XH and t2.C_RelateBBXH <> '')");
  return true;
}

bool TSzxxList::SaveItemData() {
  const std::vector<int32_t> numbers = EnabledNumbers(FItems);
  if (numbers.empty()) return true;
  RunInTransaction(FDB, [&] {
    // Only the enabled categories' rows are replaced. A disabled item inside them loses its stored
    // choice, since its Save writes nothing.
    FDB.ExecParams("delete from B_SZXM_DATA where N_SZ in (" + InPlaceholders(numbers.size()) + ")",
                   TDBValues(numbers.begin(), numbers.end()));
    for (const auto& category : FItems)
      if (category->FEnabled) category->Save(FDB);
  });
  return true;
}

void TSzxxList::EnableRelatedReports() {
  std::vector<std::string> ids;
  for (const auto& category : FItems)
    if (category->FEnabled) category->AddRelatedReports(ids);
  // Without a report list the ids are collected but no report is enabled.
  if (FReports) FReports->SetEnabled(ids);
}

bool TSzxxList::SetItemOption(int32_t category, int32_t item, int32_t option) {
  int written = 0;
  RunInTransaction(FDB, [&] {
    // Updates the existing choice or inserts one, so each category and item pair keeps a single
    // row; the result is true when the statement reports a written row.
    if (FDB.HasRows("select 1 from B_SZXM_DATA where N_SZ=:sz and N_XMXH=:xm", {category, item}))
      written = FDB.ExecParams("update B_SZXM_DATA set N_XZXH=:zx where N_SZ=:sz and N_XMXH=:xm",
                               {option, category, item});
    else
      written = FDB.ExecParams("insert into B_SZXM_DATA (N_SZ, N_XMXH, N_XZXH) values (:sz, :xm, :zx)",
                               {category, item, option});
  });
  return written > 0;
}

void InstallSzxxPart() {
  GlobalParts().SzxxList = [](T_Global& g) {
    // The global object's settings list becomes the target to which EnableRelatedReports hands the
    // report ids.
    return MakePart(std::make_unique<TSzxxList>(g.DB(), g.NsbbSettings()));
  };
}

}  // namespace tax
