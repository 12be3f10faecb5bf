#pragma once
// The taxML export: the declaration files of one period. Every declaration
// template of the chosen instances gives one taxML file, filled by Vennex
// through the callbacks below, a CRC file beside it and, for the period, one
// control file that lists the pairs.
//
// The callbacks read a process-wide export instance and the registration
// cells loaded for the run, so one export runs at a time (GUI thread).

#include "rtl/DateUtils.h"
#include "vennex/U_XMLImpExpPub.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class XmlDocument;
}

namespace tax {

class TReportInfo;
class TRI_Nsbb;

inline constexpr const char* kInvoiceDetailTemplate = "taxML_YBPYRFPMXXX_1_1_$SSQ_Q$_$SSQ_Z$_$PYRSBH$_V10.xml";
inline constexpr int kDetailRecordsPerPart = 50;

// "Now" of the export (file names, control file, parameters); the system
// clock unless a test sets another. An empty function restores it.
void SetExportClock(std::function<rtl::TDateTime()> clock);
rtl::TDateTime ExportNow();

// Set by the send wizard: true for online declaration.
void SetOnlineDeclare(bool online);
bool OnlineDeclare();

// --- the state the callbacks read -------------------------------------------
void SetExportReportInfo(TReportInfo* report);
TReportInfo* ExportReportInfo();
// Rows of (cell name, value) of the registration report "SWDJB".
using TRegRow = std::vector<std::pair<std::string, std::string>>;
void LoadRegistrationCells();
void ClearRegistrationCells();
std::vector<TRegRow>& RegistrationCells();

// The five answers to the library, over the export instance.
std::string ExportCellValue(const std::string& cellId, int32_t row);
vennex::TVarRowInfo ExportVarRows(int32_t area);
vennex::TVarRowInfo ExportLinkVarRows(const std::string& linkCell, int32_t area);
std::string ExportRegCellValue(const std::string& cellId, int32_t row);
std::string ExportCodeConvert(int32_t convertType, const std::string& codeTable, const std::string& text);
vennex::TExportCallbacks ExportCallbacks();

// --- parameters and names ----------------------------------------------------
// name=value lines, in the library's order.
void FillExportParams(std::vector<std::string>& list, TReportInfo& report);
// Every "$name$" (case-sensitive) replaced by its value, in list order.
std::string ReplaceParamMacros(const std::string& text, const std::vector<std::string>& list);
std::string BuildDeclFilePath(const std::string& folder, const std::string& fileTemplate,
                              const std::vector<std::string>& list);

// Fills the instance's node of the document through the loaded library.
void BuildReportXml(TReportInfo& report, platform::XmlDocument& doc, const std::vector<std::string>& list);

// --- files ---------------------------------------------------------------------
// One file group: the name pattern of its file, the template it is filled
// from (the same file unless a rule renamed the group) and its members.
struct TDeclFileGroup {
  std::string FName;
  std::string FTemplate;
  std::vector<TRI_Nsbb*> FMembers;
};

// The instance whose parameters name the file: the one of the first
// member's combination rule's first report, else the first member.
TRI_Nsbb* MainInstance(const TDeclFileGroup& group);
// The template's file in CONFIG\XML_REPORT\ of the work folder.
std::string XmlReportPath(const std::string& fileName);
// The order checks; each raises its message.
void CheckDeclareOrder(const std::vector<TRI_Nsbb*>& reports);
// The effective template of each instance (the old VAT names follow the
// reform template when both are chosen); the settings stay untouched.
std::vector<std::string> EffectiveTemplates(const std::vector<TRI_Nsbb*>& reports);
std::vector<TDeclFileGroup> GroupInstancesByTemplate(const std::vector<TRI_Nsbb*>& reports);

// Fills one file; its path.
std::string WriteOneXmlData(const std::string& folder, const TDeclFileGroup& group,
                            const std::function<void()>& step = {});
void WriteDeclFileGroup(const std::string& folder, const TDeclFileGroup& group, std::vector<std::string>& files,
                        const std::function<void()>& step = {});
// The form-specific removal of unfilled parts of a filled document.
// `list` is the file's parameter list (some forms' heads are filled from it).
void CleanDeclDocument(platform::XmlDocument& doc, const std::string& reportId, const std::string& fileTemplate,
                       const std::vector<std::string>& list = {});
// Invoice details: the "CK" records moved after the others, then parts of
// 50 records; the paths of the parts (none without a record list).
void MergeDetailRecords(const std::string& file);
std::vector<std::string> SplitDetailXmlFile(const std::string& file);
// Lists the XML/CRC pairs of `files` and appends its own path.
void WriteControlFile(std::vector<std::string>& files);
// Writes every file of one period into the folder; raises with the reason.
void GenerateDeclarationFiles(const std::vector<TRI_Nsbb*>& reports, const std::string& folder,
                              std::vector<std::string>& files);

// Installs BuildReportXml among the report instances' services.
void InstallTaxMLExport();

}  // namespace tax
