/*
 * Holds the tax report editor's declaration rules. It offers the small-profit relief, which can
 * copy a computed cell into the relief cell. It swaps the refined-oil item and rate code tables
 * for data loaded from opening files, and it names and builds template XML exports. It also runs
 * the XML import. TRefinedOilCodes backs each table up once before its first swap and reloads the
 * saved lines in Restore, which its destructor also calls, so the dictionary it points to must
 * outlive it. TestImport checks the chosen file and confirms overwrites, then hands the file to an
 * injected importer or ImportChosenXml; ImportInvoiceXml wraps it with a temporary node path.
 */
#include "folium/facade/uReportComponents.h"
#include "folium/model/urpCodeMgr.h"
#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "platform/fs/path.h"
#include "platform/xml/XmlDocument.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/ReportInfo.h"
#include "tax/declare/U_ExcelImport.h"
#include "tax/declare/U_ImportCall.h"
#include "tax/declare/U_TaxMLExport.h"
#include "vennex/VennexLoader.h"

#include <filesystem>
#include "tax/ui/U_TaxEdit.h"

#include <algorithm>

namespace tax {

namespace {

// Names of the two code tables to refill; firstBlock is passed as the first argument to the
// opening-codes loader.
struct TOilMode {
  const char* item;
  const char* rate;
  bool firstBlock;
};

// The item and rate tables a refined-oil report fills from the opening data.
const TOilMode* OilModeOf(std::string_view reportId) {
  // Static, so the returned pointers stay valid for the program's life.
  static const TOilMode kMain{"成品油征收品目主表", "成品油2014税率主表", false};
  static const TOilMode kAgent{"成品油征收品目代收代缴", "成品油2014税率代收代缴", true};
  // Two report ids share the main tables; any id not listed yields null, and Replace then does
  // nothing.
  if (reportId == "CPYXFSY2014" || reportId == "CPY2014_BQJMSEJSB") return &kMain;
  if (reportId == "CPY2014_DSDJSKBGB") return &kAgent;
  return nullptr;
}

// Sorts first, then turns every '=' (not just the first) into a tab, so "a=b" becomes "a\tb" and
// the order follows the original key=value text.
void PrepareLines(rtl::TStringList& list) {
  list.Sort();
  for (int32_t i = 0; i < list.Count(); ++i) {
    std::string line = list[i];
    std::replace(line.begin(), line.end(), '=', '\t');
    list.SetStrings(i, line);
  }
}

// Greater than 0 and at most 300000; an empty or unconvertible text is not.
bool InSmallProfitRange(const std::string& text) {
  // Examples: "300000" passes, "300000.01", "0" and "-5" fail.
  long double v = 0;
  return !text.empty() && rtl::TryStrToFloat(text, v) && v > 0 && v <= 300000;
}

// True only when the text converts and is above zero.
bool Positive(const std::string& text) {
  long double v = 0;
  return rtl::TryStrToFloat(text, v) && v > 0;
}

}  // namespace

// Only forms A (SDYA14, SDJA14) and B (SDYB14, SDJB14) with b85 starting with '1' are checked;
// every other case returns true without a box. The result is false only when the user declines and
// the notice is shown.
bool AskSmallProfit(std::string_view reportId, bool flag, std::string_view d20, std::string_view b85,
                    const TSmallProfitCells& cells, const std::function<int(std::string_view text, int kind)>& box) {
  const bool formA = reportId == "SDYA14" || reportId == "SDJA14";
  const bool formB = reportId == "SDYB14" || reportId == "SDJB14";
  if (!(formA || formB) || b85.empty() || b85[0] != '1') return true;
  try {
    const auto get = [&](const char* cell) { return cells.Get(cell); };
    // The cell that takes the relief, and where its value comes from.
    const char* target = nullptr;
    const char* source = nullptr;
    bool eligible = false;
    // Form A, d20 "1": needs G11 in range and G9 empty or not positive; relief goes into G15 from
    // C46.
    if (flag && formA && d20 == "1") {
      const std::string g9 = get("G9");
      eligible = InSmallProfitRange(get("G11")) && (g9.empty() || !Positive(g9));
      target = "G15", source = "C46";
    } else if (flag && formA && d20 == "2") {
      eligible = InSmallProfitRange(get("G23"));
      target = "G26", source = "E46";
    } else if (flag && formB) {
      const std::string e24 = get("E24");
      if (e24 == "21.00" || e24 == "21")
        eligible = InSmallProfitRange(get("G8"));
      else if (e24 == "22.00" || e24 == "22")
        eligible = InSmallProfitRange(get("G11"));
      target = "G14", source = "D27";
    }
    // The !eligible test comes first, so a null target (flag false, or no branch taken) never
    // reaches get. Equal target and source means the relief is already in place.
    if (!eligible || get(target) == get(source)) return true;
    if (box("该纳税人可享受小型微利企业所得税税收优惠，是否享受该项优惠?", 2) == IDYES) {
      cells.Set(target, get(source));
      return true;
    }
    // Declining under form A with d20 "1" and a positive G14 still passes, without the notice.
    if (formA && d20 == "1" && Positive(get("G14"))) return true;
    box("您未选择享受小型微利企业所得税税收优惠。如有疑问，请拨打纳税服务热线12366咨询，或到办税服务厅申报。", 0);
    return false;
  } catch (...) {
    // Any exception while reading or writing cells lets the caller go on.
    return true;
  }
}

TRefinedOilCodes::~TRefinedOilCodes() {
  // Restore is wrapped because a destructor must not let an exception out.
  try {
    Restore();
  } catch (...) {
  }
}

void TRefinedOilCodes::Replace(folium::TCodeDictionary& dictionary, std::string_view reportId,
                               const TOpeningCodesLoader& load) {
  const TOilMode* mode = OilModeOf(reportId);
  if (!mode) return;
  try {
    rtl::TStringList values;
    rtl::TStringList names;
    // The loader runs before the tables are looked up, so it runs even when the dictionary lacks
    // them.
    load(mode->firstBlock, values, names);
    PrepareLines(values);
    PrepareLines(names);
    if (dictionary.IndexOfCode(mode->item) == -1 || dictionary.IndexOfCode(mode->rate) == -1) return;
    folium::TCode* item = dictionary.findCode(mode->item);
    folium::TCode* rate = dictionary.findCode(mode->rate);
    if (!item || !rate) return;
    // Recorded only once both tables exist; Restore does nothing while this is null.
    FDictionary = &dictionary;
    for (folium::TCode* code : {item, rate}) {
      // Names are matched without regard to case.
      const bool kept = std::any_of(FBackups.begin(), FBackups.end(),
                                    [&](const auto& b) { return rtl::SameText(b->name, code->name()); });
      if (kept) continue;  // the first backup holds the table as it was before any swap
      auto backup = std::make_unique<TBackup>();
      backup->name = code->name();
      code->SaveToTreeStrings(backup->lines);
      FBackups.push_back(std::move(backup));
    }
    // Names fill the item table and values the rate table, each emptied first so no old rows stay.
    item->ClearCodes();
    rate->ClearCodes();
    item->LoadFromStrings(names, mode->item, true);
    rate->LoadFromStrings(values, mode->rate, true);
  } catch (...) {
    // The tables stay as they are at this point; the restore still has them.
  }
}

// Reloads each backed-up table by name, skipping any the dictionary no longer has. Clearing the
// backups makes a second call a no-op and lets the next Replace take fresh backups.
void TRefinedOilCodes::Restore() {
  if (!FDictionary) return;
  for (const auto& backup : FBackups)
    if (folium::TCode* code = FDictionary->findCode(backup->name)) {
      code->ClearCodes();
      code->LoadFromStrings(backup->lines, backup->name, true);
    }
  FBackups.clear();
  FDictionary = nullptr;
}

// The extension is judged on the stored name but the result is built from fileName. Examples:
// "a.xml" stays, "a" becomes "a.XML", "a.txt" loses four characters and becomes "a.xml".
std::string TemplateOutputName(const std::string& fileName) {
  const std::string name = StoredFileName(fileName);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return fileName + ".XML";
  if (rtl::LowerCase(name.substr(dot)) == ".xml") return fileName;
  return fileName.substr(0, fileName.size() >= 4 ? fileName.size() - 4 : 0) + ".xml";
}

bool ExportTemplateXml(TReportInfo& report, const std::string& templateName, const std::string& node,
                       const std::string& file, const std::function<void(std::string_view text)>& show) {
  const std::string dataPath = G_Global ? G_Global->FDataPath : std::string();
  const std::string templ = JoinPath(dataPath, "CONFIG\\XML_REPORT\\" + templateName);
  // A missing template shows a message and returns false before the registration cells are loaded.
  if (!std::filesystem::is_regular_file(platform::ResolveStoredPath(templ))) {
    show("无法导出报表数据,模版缺失");
    return false;
  }
  // Paired with ClearRegistrationCells after the try block, which runs on success and after a
  // caught std::exception.
  LoadRegistrationCells();
  bool ok = false;
  try {
    const std::string output = TemplateOutputName(file);
    platform::XmlDocument doc;
    doc.LoadFromFile(templ);
    std::vector<std::string> list;
    FillExportParams(list, report);
    SetExportReportInfo(&report);
    vennex::TVennexLib* lib = G_Global ? G_Global->VennexLib() : nullptr;
    if (!lib) throw rtl::Exception("没有加载Vennex动态链接库");
    std::string params;
    // Every parameter line ends with CRLF, the last one included.
    for (const std::string& line : list) params += line + "\r\n";
    lib->InitExporter(params, ExportCallbacks());
    lib->BuildXml(doc, node);
    doc.SaveToFile(output);
    ok = true;
  } catch (const std::exception& e) {
    // The failure is shown and the result stays false; no file is written past the failing step.
    show(std::string("报表导出异常\r\n") + e.what());
  }
  ClearRegistrationCells();
  return ok;
}

// Maps a report id to the reports an import clears. For example, "FB5YGZ" gives
// {"ZZSZYFP","ZZSPTFP"}, and an unlisted id such as "XYZ" gives {"XYZ"}.
std::vector<std::string> ImportClearedReports(std::string_view reportId) {
  struct TRow {
    const char* id;
    std::vector<std::string> reports;
  };
  static const TRow kRows[] = {
      {"JYPFQYXSXX", {"Rth_2"}},
      {"JYPFQYXSXX2015", {"RTH2015_2"}},
      {"JYSCQYNDXSMXB", {"Rth_1"}},
      {"FB5YGZ", {"ZZSZYFP", "ZZSPTFP"}},
      {"FB6YGZ", {"ZZSZYFP_FB6", "HYZYFP_FB6", "QQZZSZYFP_FB6", "QQHYZYFP_FB6", "HGJKZZSJKS"}},
      {"FPJXGM", {"ZZSZYFP_JXGM", "ZZSPTFP_JXGM"}},
      {"FPYXGM", {"ZZSZYFP_YXGM", "ZZSPTFP_YXGM"}},
  };
  for (const auto& row : kRows)
    if (reportId == row.id) return row.reports;
  return {std::string(reportId)};
}

// --- the test import ------------------------------------------------------------------

bool TTaxEditCore::TestImport(bool skipNameCheck) {
  std::string file;
  // An injected SelectXmlFile takes the place of the default file picker; declining the pick ends
  // the import.
  if (!(SelectXmlFile ? SelectXmlFile(file, skipNameCheck) : SelectImportXmlFile(file, skipNameCheck)))
    return false;
  const std::string templ = FReport.FSetting ? FReport.FSetting->FXmlFile : std::string();
  // The template and name checks are skipped when asked or in debug mode.
  if (!skipNameCheck && !T_Global::IsDebugMode()) {
    if (!MatchFileTemplate(file, templ)) {
      Box("文件与您选择的申报表表类型不符，导入失败！", 1);
      return false;
    }
    const auto* nsbb = dynamic_cast<const TRI_Nsbb*>(&FReport);
    // Nsbb reports also check the file name against the template.
    if (nsbb && !nsbb->CheckImportFileName(StoredFileName(file), templ)) return false;
  }
  std::vector<std::string> cleared;
  if (IsFpmxImportReport(FReport.FReportId)) {
    const std::string taxpayer = G_Global ? G_Global->FTaxpayerId : std::string();
    // An invoice detail file must carry the taxpayer id and the period start and end of this
    // report.
    if (ReadXmlFileAsGbk(file, "bqFpmxxx,head,publicHead,pyrsbh") != taxpayer ||
        ReadXmlFileAsGbk(file, "bqFpmxxx,head,publicHead,sssq,rqQ") != FReport.GetPeriodFirstDay() ||
        ReadXmlFileAsGbk(file, "bqFpmxxx,head,publicHead,sssq,rqZ") != FReport.GetPeriodLastDay()) {
      Box("导入报文中的纳税人识别号或者所属期起/止不正确，导入失败！", 1);
      return false;
    }
    // Existing data (not new, or modified) needs confirmation. The report to clear is JKTS for
    // ZZSFBY2_JKTS and CKTS otherwise.
    if (!FReport.IsNew() || FModified) {
      if (Box("导入后将覆盖现有的报表数据,是否继续?", 2) != IDYES) return false;
      cleared = {FReport.FReportId == "ZZSFBY2_JKTS" ? "JKTS" : "CKTS"};
    }
  }
  const auto import = [&] { return ImportXmlFile ? ImportXmlFile(file) : ImportChosenXml(file); };
  // The invoice sub-report comes back when the import fails.
  if (cleared.empty() || !G_ReportTask) return import();
  // Only here, with something to clear and a task present, does the import run through
  // ImportReplacing.
  return ImportReplacing(*G_ReportTask, FReport.FKey, cleared, import);
}

bool TTaxEditCore::ImportChosenXml(const std::string& file) {
  const TReportSetting* setting = FReport.FSetting;
  if (!setting) return false;
  if (G_Global) G_Global->ShowWait("正在导入数据");
  // Hides the wait box on every way out of the method, exceptions included.
  struct HideWait {
    ~HideWait() {
      if (G_Global) G_Global->HideWait();
    }
  } hide;
  auto* nsbb = dynamic_cast<TRI_Nsbb*>(&FReport);
  // Code tables are imported from the folder holding the file.
  if (nsbb && nsbb->GetNsbbSetting() && nsbb->GetNsbbSetting()->FImportInfo.HasCodeTables())
    nsbb->ImportCodeTables(StoredFolderOf(file));
  TReportServices& services = ReportServices();
  if (setting->FDirectImport) {
    // Each node path in turn; the last one's result counts (";" is never a
    // trail byte, so a byte search is safe).
    bool ok = false;
    const std::string& nodes = setting->FXmlNode;
    // For "a;b": start 0 reads "a", start 2 reads "b", start 4 ends the loop. A trailing ';' adds
    // one call with an empty node. An empty list skips the loop and returns false.
    for (std::size_t start = 0; !nodes.empty() && start <= nodes.size();) {
      const std::size_t end = std::min(nodes.find(';', start), nodes.size());
      // A missing callback counts as a failure.
      ok = services.CallImportData && services.CallImportData(FReport, file, setting->FXmlFile,
                                                              nodes.substr(start, end - start));
      start = end + 1;
    }
    return ok;
  }
  platform::XmlDocument doc;
  doc.LoadFromFile(file);
  // Without direct import the whole document is passed with an empty node, and the sheet is
  // recalculated only on success.
  const bool ok = services.ImportReportXml && services.ImportReportXml(FReport, doc, setting->FXmlFile, "");
  if (ok && FReport.FTaskBook) FReport.FTaskBook->RecalcCurrentSheet();
  return ok;
}

bool TTaxEditCore::ImportInvoiceXml() {
  // The export schedule's file keeps its items under nodes of its own.
  static const char* const kCktsNodes =
      "taxML,bqFpmxxx,head;taxML,bqFpmxxx,body,zzsFpmxxx,item;taxML,bqFpmxxx,body,zzsFphjxx";
  TReportSetting* setting = FReport.FSetting;
  // Puts FXmlNode back when the method ends, including when TestImport throws.
  struct RestoreNode {
    TReportSetting* setting;
    std::string node;
    ~RestoreNode() {
      if (setting) setting->FXmlNode = node;
    }
  } restore{setting, setting ? setting->FXmlNode : std::string()};
  // Only ZZSFBY2_CKTS gets the special node list.
  if (setting && FReport.FReportId == "ZZSFBY2_CKTS") setting->FXmlNode = kCktsNodes;
  // true skips the file-name and template checks.
  if (!TestImport(true)) return false;
  // The sheet is recalculated, and the report marked modified and imported, only after a
  // successful import.
  FBook.CalcCurrentSheet(true);
  SetModified(true);
  FImported = true;
  Box("导入成功！", 0);
  return true;
}

}  // namespace tax
