/*
 * Loads two mapping tables from the taxpayer database into lists of owned items and looks them up.
 * LoadSZReportMaps folds the joined rows of the tax mapping into one item per mapping number, each
 * holding its tax-category choices and its split report ids. The Find functions search from the
 * back of the list. LoadXmlTaxIdMaps reads every row of the XML tax-id table, and GetXmlTaxName
 * looks a code up in it. InstallTaxMappingParts registers makers that create both lists empty.
 */
#include "tax/core/U_SZReportMapping.h"

#include "folium/base/strfunc.h"
#include "tax/core/U_Global.h"

namespace tax {

// Keeps the raw text, which HasReports tests, and replaces the ids; for example "A,B," splits into
// A, B and an empty piece, which is then dropped.
void TSZReportMapItem::SetReportIds(std::string_view text) {
  FReportIdsText = text;
  FReportIds.clear();
  folium::SplitToStrArray(FReportIds, text, ",");
  // A trailing "," leaves no empty id behind.
  if (!FReportIds.empty() && FReportIds.back().empty()) FReportIds.pop_back();
}

void LoadSZReportMaps(TDBBase& db, TSZReportMapList& list) {
  auto q = db.NewQuery();
  q->Open(
      "select t1.N_BH, t1.C_SZID, t1.N_BBTYPE, t1.C_OPTION, t1.C_BBID, t2.N_SZ, t2.N_SZXM, t2.N_SZZX "
      "from B_SZREPORTMAPPING t1 left join B_SZZXMAPPING t2 on t1.N_BH=t2.N_BH");
  // Rows are folded by mapping number: the first row of a number fills the item's own fields, and
  // every row adds one choice.
  for (; !q->Eof(); q->Next()) {
    const int32_t no = q->Fields(0).AsInteger();
    TSZReportMapItem* item = FindSZReportMapByNo(list, no);
    if (!item) {
      auto made = std::make_unique<TSZReportMapItem>();
      made->FNo = no;
      made->FTaxId = q->Fields(1).AsString();
      made->FReportType = q->Fields(2).AsInteger();
      made->FOption = q->Fields(3).AsString();
      made->SetReportIds(q->Fields(4).AsString());
      item = list.FItems.emplace_back(std::move(made)).get();
    }
    // Every row adds a choice, including one where the left join found no choice row; IsComplete
    // accepts only choices whose three numbers are all nonzero.
    auto choice = std::make_unique<TSZZXMapItem>();
    choice->FNo = no;
    choice->FCategory = q->Fields(5).AsInteger();
    choice->FItem = q->Fields(6).AsInteger();
    choice->FOptionNo = q->Fields(7).AsInteger();
    item->FItems.push_back(std::move(choice));
  }
}

TSZReportMapItem* FindSZReportMap(const TSZReportMapList& list, std::string_view taxId, int32_t reportType,
                                  std::string_view option) {
  // Searching from the back lets a later mapping with the same key shadow an earlier one.
  for (auto it = list.FItems.rbegin(); it != list.FItems.rend(); ++it)
    if ((*it)->FTaxId == taxId && (*it)->FReportType == reportType && (*it)->FOption == option) return it->get();
  return nullptr;
}

TSZReportMapItem* FindSZReportMapByNo(const TSZReportMapList& list, int32_t no) {
  for (auto it = list.FItems.rbegin(); it != list.FItems.rend(); ++it)
    if ((*it)->FNo == no) return it->get();
  return nullptr;
}

TSZReportMapItem* GetSZReportMapItem(const TSZReportMapList& list, int32_t index) {
  // at() raises on an index out of range instead of returning null.
  return list.FItems.at(index).get();
}

TSZZXMapItem* GetSZZXMapItem(const TSZZXMapList& list, int32_t index) { return list.at(index).get(); }

void LoadXmlTaxIdMaps(TDBBase& db, TXmlTaxIDMapList& list) {
  auto q = db.NewQuery();
  // Fields are read by column name, so the column order of the table does not matter.
  q->Open("select * from B_XmlTaxIDMapping");
  for (; !q->Eof(); q->Next()) {
    auto item = std::make_unique<TXmlTaxIDMapItem>();
    item->FId = q->FieldByName("N_ID").AsInteger();
    item->FTaxCode = q->FieldByName("C_SZBM").AsString();
    item->FTaxName = q->FieldByName("C_SZMC").AsString();
    item->FTaxType = q->FieldByName("C_SZLX").AsString();
    item->FXmlPrefix = q->FieldByName("C_XMLPrefix").AsString();
    item->FDataCondition = q->FieldByName("C_DataCondition").AsString();
    list.FItems.push_back(std::move(item));
  }
}

TXmlTaxIDMapItem* GetXmlTaxIdItem(const TXmlTaxIDMapList& list, int32_t index) {
  return list.FItems.at(index).get();
}

std::string GetXmlTaxName(const TXmlTaxIDMapList& list, std::string_view taxCode) {
  for (const auto& item : list.FItems)
    if (item->FTaxCode == taxCode) return item->FTaxName;
  return std::string(taxCode);
}

void InstallTaxMappingParts() {
  TGlobalParts& parts = GlobalParts();
  // The makers ignore the global object; the lists are filled later by the load functions.
  parts.SZReportMaps = [](T_Global&) { return MakePart(std::make_unique<TSZReportMapList>()); };
  parts.XmlTaxIDMaps = [](T_Global&) { return MakePart(std::make_unique<TXmlTaxIDMapList>()); };
}

}  // namespace tax
