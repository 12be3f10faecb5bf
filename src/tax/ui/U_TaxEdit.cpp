/*
 * Runs the report editor's logic without a window, working only through the IEditBook interface
 * and the callbacks TTaxEditCore exposes. Input-rule failures are kept in TInputErrors, keyed by
 * report, cell and row. BuildErrorLines merges them with the book's audit failures into one list.
 * Each line carries a guide that SelectLine follows back to its source. Save and Audit calculate
 * and audit the book, refill that list, then ask or inform according to the two failure counts.
 * Import and DeveloperImport share ImportWith, which sets the FImported flag that Discard and Save
 * later read.
 */
#include "tax/ui/U_TaxEdit.h"

#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/declare/U_NetFunc.h"
#include "tax/ui/U_InputCheck.h"
#include "tax/ui/U_ReadOnlyCtrl.h"

namespace tax {

namespace {

// The full-width semicolon that separates the parts of an audit message.
constexpr std::string_view kPartSeparator = "；";

// Shown by Save and Audit when the audit found only reasonableness failures (counts[1]) and no
// logic failures; the operation then goes on.
const char* const kReasonablenessOnly =
    "报表不符合规则，但不影响申报，请根据提示信息对数据进行核对。请注意，实际申报结果，以税务局最终确认为准。";

}  // namespace

// --- input errors and the error list ----------------------------------------------

int32_t TInputErrors::IndexOf(std::string_view report, std::string_view cell, int32_t row) const {
  // A linear search on all three keys, so the same cell in two rows gives two separate entries; -1
  // when there is no match.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].FReportName == report && FItems[i].FCellName == cell && FItems[i].FRow == row)
      return static_cast<int32_t>(i);
  return -1;
}

void TInputErrors::Add(TInputError error) {
  // A second error for the same report, cell and row is dropped, so the stored message stays the
  // first one.
  if (IndexOf(error.FReportName, error.FCellName, error.FRow) < 0) FItems.push_back(std::move(error));
}

void TInputErrors::Remove(std::string_view report, std::string_view cell, int32_t row) {
  if (const int32_t i = IndexOf(report, cell, row); i >= 0) FItems.erase(FItems.begin() + i);
}

void TInputErrors::DeleteRow(std::string_view report, int32_t row) {
  // Walks backwards so that erasing an entry never skips the next one. Example: errors at rows 2,
  // 3 and 5, with row 3 deleted: row 3's error goes, 5 becomes 4, and 2 stays. Fixed cells (-1)
  // are below any row that can be deleted, so they are left alone.
  for (auto i = static_cast<int32_t>(FItems.size()) - 1; i >= 0; --i) {
    TInputError& error = FItems[static_cast<size_t>(i)];
    if (error.FReportName != report) continue;
    if (error.FRow == row)
      FItems.erase(FItems.begin() + i);
    else if (error.FRow > row)
      --error.FRow;
  }
}

// Example: "a；b；" gives "a", "b" and "".
std::vector<std::string> SplitErrorParts(std::string_view message) {
  std::vector<std::string> parts;
  if (message.empty()) return parts;
  std::size_t start = 0;
  // Stepping by characters, so a trail byte never starts a separator.
  for (std::size_t i = 0; i < message.size();) {
    if (message.substr(i).starts_with(kPartSeparator)) {
      parts.emplace_back(message.substr(start, i - start));
      i += kPartSeparator.size();
      start = i;
    } else {
      i += rtl::CharLenAt(message, i);
    }
  }
  parts.emplace_back(message.substr(start));
  return parts;
}

// Several lines can share one guide: each part of one message points at the same audit index i
// (kind 0) or input-error index j (kind 1).
std::vector<TErrorLine> BuildErrorLines(const std::vector<folium::TFoliumAuditInfo>& audits,
                                        const TInputErrors& inputErrors, IReportInstance* instance) {
  std::vector<TErrorLine> lines;
  for (size_t i = 0; i < audits.size(); ++i)
    for (const std::string& part : SplitErrorParts(audits[i].Message))
      lines.push_back({ExpandSelfCells(instance, part), {0, static_cast<int32_t>(i)}});
  for (int32_t j = 0; j < inputErrors.Count(); ++j)
    for (std::string& part : SplitErrorParts(inputErrors[j].FMessage)) lines.push_back({std::move(part), {1, j}});
  return lines;
}

bool NeedsSecondCalc(std::string_view reportId) {
  static const std::string kList =
      ",SDSHZNSFZJGSDSFPB,SDSYA15,SDSYAF1_15,SDSYAF2_15,SDSYAF3_15,SDSYAFZ15,SDSJA15,SDSJAF1_15,SDSJAF2_15,"
      "SDSJAF3_15,SDSJAFZ15,ZZSJMSSBMX_YBNS,ZZSJMSSBMX_XGMY,ZZSJMSSBMX_XGMJ,ZZSJMSSBMX_YBNS16,ZZSJMSSBMX_XGMY16,"
      "ZZSJMSSBMX_XGMJ16,FJMJDHD,F210,F150,SDSYAFZ_15,SDSJAFZ_15,SDSYAFZ_1,SDSJAFZ_2,";
  // Wrapping the id in commas means only a whole entry matches. "SDSYA15" is found, but a fragment
  // such as "YA15" is not.
  return !reportId.empty() && kList.find("," + std::string(reportId) + ",") != std::string::npos;
}

// --- the editor -------------------------------------------------------------------

TTaxEditCore::TTaxEditCore(TReportInfo& report, IEditBook& book) : FReport(report), FBook(book) {}

int TTaxEditCore::Box(std::string_view text, int kind) {
  // Without a ShowBox callback the box is shown with no owner window.
  return ShowBox ? ShowBox(text, kind) : ShowMessageBox(nullptr, text, kind);
}

void TTaxEditCore::Open() {
  // With direct import no snapshot is taken, and Discard skips the restore for the same reason.
  const bool direct = FReport.FSetting && FReport.FSetting->FDirectImport;
  if (!direct) FBook.SnapshotPlanarData();
  if (!FReport.CanEdit() || T_Global::IsLockedInvoiceReport(FReport.FReportId)) FBook.SetReadOnly(true);
  // The flags are reset after this calculation, so a new instance starts unmodified.
  if (FReport.IsNew()) FBook.CalcCurrentSheet(true);
  FModified = false;
  FSaved = false;
}

void TTaxEditCore::SetModified(bool value) {
  // Ignoring the call here also means no OnStateChange is raised.
  if (FReport.FState == kStateAudited || FReport.FState == kStateDeclared) return;
  FModified = value;
  if (OnStateChange) OnStateChange();
}

void TTaxEditCore::CellEdit(const std::string& report, const std::string& value, int32_t row,
                            const std::string& cell) {
  // A passing entry clears any earlier error for that cell and row. A failing one records the
  // error and shows a kind-4 box.
  const std::string rule = GetInputConfig().GetRule(report, cell);
  TInputChecker checker;
  if (checker.Check(value, rule)) {
    FInputErrors.Remove(report, cell, row);
    return;
  }
  const std::string message = rtl::Format("填写内容不符合规则：%s", checker.GetErrorText());
  FInputErrors.Add({report, cell, row, message});
  Box(message, 4);
}

void TTaxEditCore::CanEditCell(const std::string& report, bool& allowed, int32_t dataTypeCode, bool hasFormula,
                               const std::string& cell) {
  if (T_Global::IsLockedInvoiceReport(FReport.FReportId)) {
    allowed = false;
    return;
  }
  // `allowed` is both input and output. Formula cells of data type 1 or 2 are opened when the
  // report may be edited, and the read-only controls can then close them again. A cell of another
  // report is named "<link cell>:<cell>" for the dynamic control.
  if (FReport.CanEdit() && hasFormula && (dataTypeCode == 1 || dataTypeCode == 2)) allowed = true;
  const bool online = IsOnline(true);
  ApplyReadOnlyCtrl(online, FReport.FReportId, cell, allowed);
  if (!allowed) return;
  const std::string name = report == FReport.FReportId ? cell : FBook.FindLinkCell(report) + ":" + cell;
  ApplyDynamicReadOnlyCtrl(online, FReport, FReport.FReportId, name, allowed);
}

void TTaxEditCore::FillErrorList() {
  FErrorLines = BuildErrorLines(FBook.AuditInfos(), FInputErrors, &FReport);
  const bool show = !FErrorLines.empty();
  FBook.SetHighlightEnabled(show);
  if (OnErrorList) OnErrorList(show);
  if (show) SelectLine(0, true);
}

void TTaxEditCore::SelectLine(int32_t line, bool selected) {
  if (line < 0 || line >= static_cast<int32_t>(FErrorLines.size())) return;
  const TErrorGuide& guide = FErrorLines[static_cast<size_t>(line)].FGuide;
  // Kind-0 indices go to the book as they are. Kind-1 indices are checked against the current
  // input errors, which may have shrunk since the list was built. Deselecting an input-error line
  // only turns the highlight off.
  if (guide.FKind == 0) {
    FBook.ShowAuditInfo(guide.FIndex, selected);
  } else if (guide.FIndex < FInputErrors.Count()) {
    const TInputError& error = FInputErrors[guide.FIndex];
    if (selected)
      FBook.LocateCell(error.FReportName, error.FCellName, error.FRow);
    else
      FBook.SetHighlightEnabled(false);
  }
}

void TTaxEditCore::DeleteRow(const std::string& report, int32_t row) { FInputErrors.DeleteRow(report, row); }

bool TTaxEditCore::Save(bool announce) {
  if (!(FReport.FSetting && FReport.FSetting->FDirectImport)) {
    FBook.CalcCurrentSheet(true);
    // Reports in NeedsSecondCalc's list are calculated a second time before the audit.
    if (NeedsSecondCalc(FReport.FReportId)) FBook.CalcCurrentSheet(true);
  }
  int32_t counts[2] = {0, 0};
  FBook.AuditCurrentSheet(true, counts);
  FillErrorList();
  bool notNull = false;
  // Any audit entry flagged "1" for a null cell blocks the save, the same as an input error.
  for (const auto& info : FBook.AuditInfos()) notNull = notNull || info.NullCellFlag == "1";
  if (FInputErrors.Count() > 0 || notNull) {
    Box("请修改以下错误再进行保存！", 4);
    return false;
  }
  // Logic failures need a Yes to go on; reasonableness failures alone only inform.
  if (counts[0] > 0) {
    if (Box("报表不符合规则，是否继续保存？", 2) != IDYES) return false;
  } else if (counts[1] > 0) {
    Box(kReasonablenessOnly, 0);
  }
  if (SmallProfitQuestion && !SmallProfitQuestion()) return false;
  if (!FReport.SaveData(true)) {
    if (announce) Box("保存失败！", 1);
    return false;
  }
  if (!FReport.IsCompanyInfo()) FReport.SetTimeStamp("");
  // A fresh snapshot means a later Discard returns to the data just saved. Clearing FImported
  // stops Discard from deleting the imported sub-report rows.
  FBook.SnapshotPlanarData();
  FSaved = true;
  SetModified(false);
  if (announce) Box("保存成功！", 0);
  FImported = false;
  return true;
}

bool TTaxEditCore::Audit() {
  int32_t counts[2] = {0, 0};
  FBook.AuditCurrentSheet(true, counts);
  FillErrorList();
  if (counts[0] > 0) {
    if (Box("报表不符合规则,是否继续审核？", 2) != IDYES) return false;
  } else if (counts[1] > 0) {
    Box(kReasonablenessOnly, 0);
  }
  // Only TRI_Nsbb instances can be marked audited; any other report fails with a box.
  auto* nsbb = dynamic_cast<TRI_Nsbb*>(&FReport);
  if (!nsbb || !nsbb->MarkAudited()) {
    Box("审核失败！", 1);
    return false;
  }
  FBook.SetReadOnly(true);
  if (OnStateChange) OnStateChange();
  Box("审核成功！", 0);
  return true;
}

bool TTaxEditCore::CloseQuery() {
  if (!FModified) return true;
  // Kind 3 offers Yes, No and Cancel. Cancel or any other answer keeps the window open.
  switch (Box("数据已经被修改，是否保存？", 3)) {
    case IDYES:
      return Save(true);
    case IDNO:
      Discard();
      return true;
    default:
      return false;
  }
}

void TTaxEditCore::Discard() {
  // The planar sub-report an import filled, which the snapshot does not cover.
  static const std::pair<const char*, const char*> kImportedRows[] = {
      {"JYPFQYXSXX", "Rth_2"}, {"JYPFQYXSXX2015", "RTH2015_2"}, {"JYSCQYNDXSMXB", "Rth_1"}};
  // Runs only after an import that has not been saved since, because Save clears FImported.
  if (FImported && G_ReportTask)
    for (const auto& [id, sub] : kImportedRows)
      if (FReport.FReportId == id) G_ReportTask->DeleteReportData(sub, FReport.FKey);
  if (!(FReport.FSetting && FReport.FSetting->FDirectImport)) FBook.RestorePlanarData();
  FBook.CalcCurrentSheet(true);
  FImported = false;
}

bool TTaxEditCore::Import() {
  return ImportWith([this] { return RunImport ? RunImport() : FReport.ImportFile(); });
}

bool TTaxEditCore::DeveloperImport() {
  return ImportWith([this] { return TestImport(false); });
}

bool TTaxEditCore::ImportWith(const std::function<bool()>& import) {
  // Confirmation is skipped only for a new, unchanged instance, where there is no data to
  // overwrite.
  if (!FReport.IsNew() || FModified) {
    if (Box("导入后将覆盖现有的报表数据,是否继续?", 2) != IDYES) return false;
  }
  const bool ok = G_ReportTask
                      ? ImportReplacing(*G_ReportTask, FReport.FKey, ImportClearedReports(FReport.FReportId), import)
                      : import();
  // A failed import returns before touching the flags, so the modified state and FImported stay as
  // they were.
  if (!ok) return false;
  SetModified(true);
  Box("导入成功！", 0);
  FImported = true;
  FBook.CalcCurrentSheet(true);
  return true;
}

}  // namespace tax
