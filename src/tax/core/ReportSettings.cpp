/*
 * Loads the report registry from B_REPORT, B_COMP_CFG and B_HGReport, and completes each setting
 * with the engine's report property and, for declaration reports, with the import description from
 * the import map. Each Load clears its list, reads the rows through AddSetting and then asks for
 * every setting's property; a missing property raises and ends the load there. WriteEnabled and
 * SelectRegForm set the in-memory FEnabled flags and then run the L_QYSY updates inside one
 * transaction. InstallReportSettingParts registers makers that build the three lists from the
 * global object's database.
 */
#include "tax/core/ReportSettings.h"

#include "platform/db/database.h"
#include "rtl/SysUtils.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"

#include <algorithm>

namespace tax {

// When a transaction is already open, the work joins it and the caller decides the commit;
// otherwise Commit runs only after work returns, so an exception skips it.
void RunInTransaction(TDBBase& db, const std::function<void()>& work) {
  platform::DbConnection& connection = db.Connection();
  if (connection.InTransaction()) {
    work();
    return;
  }
  platform::DbTransaction transaction(connection);
  work();
  transaction.Commit();
}

// Example: a count of 3 gives ":p0,:p1,:p2", matching the names ExecParams binds in order; a count
// of 0 gives an empty string.
std::string InPlaceholders(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ",";
    text += ":p" + std::to_string(i);
  }
  return text;
}

TReportCodeSetting& TReportCodeSettings::AddSetting() { return FItems.emplace_back(); }

// Only names without a dot start an entry; a dotted name such as "cd.xmlnodepath" is only read as
// the node path of its base name. Example: "report=a.xml", "report.xmlnodepath=X" and "cd=b.xml"
// give template a.xml with node X and one code table cd (file b.xml, empty node). A repeated
// "report" overwrites the template; any other repeated name adds another code table.
void TReportImportInfo::Parse(std::string_view text) {
  if (text.empty()) return;
  rtl::TStringList lines;
  lines.SetText(text);
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const std::string name = lines.Names(i);
    if (name.empty() || name.find('.') != std::string::npos) continue;
    const std::string value = lines.ValueFromIndex(i);
    const std::string nodePath = lines.Values(name + ".xmlnodepath");
    if (name == "report") {
      FTemplateFile = value;
      FNodePath = nodePath;
    } else {
      TReportCodeSetting& code = FCodeSettings.AddSetting();
      code.FName = name;
      code.FFile = value;
      code.FNodePath = nodePath;
    }
  }
}

// NewItem supplies the subclass's setting type, which the typed AddSetting, FindById and GetItem
// casts of the subclasses rely on.
TReportSetting& TReportSettings::AddSetting() { return *FItems.emplace_back(NewItem()); }

// A linear search, so with duplicate ids the first loaded row wins.
TReportSetting* TReportSettings::FindById(std::string_view id) const {
  for (const auto& item : FItems)
    if (item->FId == id) return item.get();
  return nullptr;
}

// A set FPropertySource takes precedence over G_ReportTask; with neither of them, found stays
// false and this raises.
folium::TFoliumProperty TReportSettings::PropertyOf(const TReportSetting& setting) const {
  folium::TFoliumProperty property;
  bool found = false;
  if (FPropertySource)
    found = FPropertySource(setting.FId, property);
  else if (G_ReportTask)
    found = G_ReportTask->GetReportProperty(setting.FId, property);
  if (!found) throw rtl::Exception(ComponentErrorText(rtl::Format("获取报表%s属性", {setting.FId})));
  return property;
}

void TReportSettings::WriteEnabled(std::string_view table, const std::vector<std::string>& ids,
                                   std::string_view extra) {
  for (const auto& item : FItems)
    item->FEnabled = std::find(ids.begin(), ids.end(), item->FId) != ids.end();
  // The ids are bound, one parameter each; only the program's own table
  // names are put into the text.
  TDBValues values(ids.begin(), ids.end());
  const std::string tableName(table);
  // Both statements run in one transaction. Because extra is appended after the in list, B_REPORT
  // rows with L_OUTDATE set stay off in the table even when listed, while their in-memory flag is
  // true.
  RunInTransaction(FDB, [&] {
    FDB.ExecSQL("update " + tableName + " set L_QYSY=0");
    FDB.ExecParams("update " + tableName + " set L_QYSY=1 where C_Id in (" + InPlaceholders(ids.size()) + ")" +
                       std::string(extra),
                   values);
  });
}

namespace {

// A setting's columns common to both tables.
void ReadCommon(const TDBQuery& q, TReportSetting& s) {
  s.FId = q.FieldByName("C_ID").AsString();
  s.FXmlFile = q.FieldByName("C_GENXMLFILE").AsString();
  s.FXmlNode = q.FieldByName("C_GENXMLNODE").AsString();
  s.FEnabled = q.FieldByName("L_QYSY").AsBoolean();
  s.FDisplayOrder = q.FieldByName("N_XSSX").AsInteger();
}

}  // namespace

bool TRS_NSBBList::Load() {
  LoadRows();
  LoadProperties();
  return true;
}

void TRS_NSBBList::LoadRows() {
  Clear();
  auto q = FDB.NewQuery();
  q->Open("Select * From B_REPORT");
  for (; !q->Eof(); q->Next()) {
    TRS_NSBB& s = AddSetting();
    ReadCommon(*q, s);
    s.FKind = q->FieldByName("N_DLXH").AsInteger();
    s.FPeriodKind = q->FieldByName("N_SSQLX").AsInteger();
    s.FCanImport = q->FieldByName("L_CANIMPORT").AsBoolean();
    // Declaration reports are never exportable here; FCanImport may still be turned on by
    // LoadProperties.
    s.FCanExport = false;
    s.FZipName = q->FieldByName("C_ZipName").AsString();
    s.FIsMulti = q->FieldByName("L_IsMulti").AsBoolean();
    s.FMultiCell = q->FieldByName("C_Multi").AsString();
    s.FSingleMulti = q->FieldByName("L_SingleMulti").AsBoolean();
    s.FOutDate = q->FieldByName("L_OUTDATE").AsBoolean();
    folium::SplitToStrArray(s.FOpeningXmls, q->FieldByName("C_QCSXML_JS").AsString(), ",");
    s.FOpeningXmlZC = q->FieldByName("C_QCSXML_ZC").AsString();
    s.FHaikwan = q->FieldByName("L_Haikwan").AsBoolean();
    s.FYsfp = q->FieldByName("L_YSFP").AsBoolean();
  }
}

void TRS_NSBBList::LoadProperties() {
  for (const auto& item : FItems) {
    const folium::TFoliumProperty property = PropertyOf(*item);
    item->FAlias = property.Alias;
    // An empty caption falls back to the alias; company information keeps an empty caption.
    item->FCaption = property.Caption.empty() ? property.Alias : property.Caption;
    // Direct import needs a property Kind other than 2 and no link cells.
    item->FDirectImport = !(property.Kind == 2 || property.HasLinkCells);
    item->FImportInfo.Parse(FImportMap.getValueDef(item->FId));
    // A template in the import map enables import even when L_CANIMPORT is false.
    if (item->FImportInfo.HasTemplate()) item->FCanImport = true;
  }
}

void TRS_NSBBList::GetEnabledIds(std::vector<std::string>& ids) const {
  for (const auto& item : FItems)
    if (item->FEnabled) ids.push_back(item->FId);
}

bool TRS_NSBBList::AnyEnabled() const {
  return std::any_of(FItems.begin(), FItems.end(), [](const auto& item) { return item->FEnabled; });
}

bool TRS_NSBBList::SetEnabled(const std::vector<std::string>& ids) {
  // An empty list returns before any write, so neither the flags nor the table change.
  if (ids.empty()) return false;
  WriteEnabled("B_REPORT", ids, " and L_OUTDATE = 0");
  return true;
}

bool TRS_QYXXList::Load() {
  LoadRows();
  LoadProperties();
  return true;
}

void TRS_QYXXList::LoadRows() {
  Clear();
  auto q = FDB.NewQuery();
  q->Open("Select * From B_COMP_CFG");
  for (; !q->Eof(); q->Next()) {
    TRS_QYXX& s = AddSetting();
    ReadCommon(*q, s);
    s.FKind = q->FieldByName("N_LX").AsInteger();
    s.FExAttrName = q->FieldByName("C_ExAttrName").AsString();
    s.FNetInputXml = q->FieldByName("C_NetInputXml").AsString();
    s.FTaxpayerIdCell = q->FieldByName("C_PYRSBH").AsString();
    // Company-information forms are always importable and exportable, and never multi or outdated.
    s.FCanImport = true;
    s.FCanExport = true;
    s.FIsMulti = false;
    s.FOutDate = false;
  }
}

void TRS_QYXXList::LoadProperties() {
  for (const auto& item : FItems) {
    const folium::TFoliumProperty property = PropertyOf(*item);
    item->FAlias = property.Alias;
    item->FCaption = property.Caption;
    item->FDirectImport = !(property.Kind == 2 || property.HasLinkCells);
  }
}

// Ids with no setting are not counted. Example: two listed registration forms give a count of 2,
// so the result is false.
bool TRS_QYXXList::CheckSingleRegForm(const std::vector<std::string>& ids) const {
  int forms = 0;
  for (const std::string& id : ids) {
    const TRS_QYXX* s = FindById(id);
    if (s && s->IsRegistrationForm()) ++forms;
  }
  return forms <= 1;
}

bool TRS_QYXXList::SetEnabled(const std::vector<std::string>& ids) {
  // A second registration form rejects the whole list with nothing written.
  if (!CheckSingleRegForm(ids)) return false;
  WriteEnabled("B_COMP_CFG", ids, "");
  return true;
}

bool TRS_QYXXList::SelectRegForm(const std::string& id) {
  for (int32_t i = 0; i < Count(); ++i) {
    TRS_QYXX* s = GetItem(i);
    // Only registration forms change in memory; other settings keep their flags.
    if (s->IsRegistrationForm()) s->FEnabled = s->FId == id;
  }
  RunInTransaction(FDB, [&] {
    FDB.ExecSQL("update B_COMP_CFG set L_QYSY=0 where N_LX=1");
    FDB.ExecParams("update B_COMP_CFG set L_QYSY=1 where C_Id = :id", {id});
  });
  return true;
}

bool TRS_HGDetailList::Load() {
  Clear();
  auto q = FDB.NewQuery();
  q->Open("Select * From B_HGReport");
  // Only the id is read; the TRS_HGDetail constructor enables each setting, and no engine property
  // is loaded.
  for (; !q->Eof(); q->Next()) AddSetting().FId = q->FieldByName("C_ReportID").AsString();
  return true;
}

void InstallReportSettingParts() {
  TGlobalParts& parts = GlobalParts();
  parts.HGDetailSettings = [](T_Global& g) { return MakePart(std::make_unique<TRS_HGDetailList>(g.DB())); };
  parts.QyxxSettings = [](T_Global& g) { return MakePart(std::make_unique<TRS_QYXXList>(g.DB())); };
  // Each call builds a new list on g.DB(); the declaration list also keeps a reference to the
  // import map it is given.
  parts.NsbbSettings = [](T_Global& g) { return MakePart(std::make_unique<TRS_NSBBList>(g.DB(), g.ImportMap())); };
}

}  // namespace tax
