#pragma once
// The small routines the whole application shares: message boxes by kind,
// path joins and folder copies, text and list conversions, CRC check files,
// the declaration package, the taxpayer-id rule.
//
// Paths are stored texts (GBK, "\" separators) and are resolved through
// platform::ResolveStoredPath.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class QComboBox;
class QProgressBar;
class QAbstractItemModel;

namespace rtl {
class TStrings;
}

namespace platform {
class XmlDocument;
}

namespace folium {
struct TFoliumInfo;
}

namespace tax {

// --- message boxes -----------------------------------------------------------
// Kinds: 0 "提示" information OK; 1 "错误" error OK; 2 "确认" Yes/No;
// 3 "确认" Yes/No/Cancel; 4 "注意" warning OK; 5 "错误" error OK;
// 6 "提示" error icon OK; 7 "失败" warning OK; 8 "确认" OK/Cancel; any other
// kind as 0. The result is the pressed button. Closing the box without a
// button gives Cancel where there is one, else No or OK.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

int ShowMessageBox(QWidget* owner, std::string_view text, int kind);
// Qt's Chinese translations for its own buttons and dialogs, once per application.
void InstallQtTranslations();
int MsgInfo(std::string_view text);
int MsgInfoOwned(QWidget* owner, std::string_view text);
int MsgWarning(std::string_view text);
int MsgWarningOwned(QWidget* owner, std::string_view text);
int MsgError(std::string_view text);
int MsgErrorOwned(QWidget* owner, std::string_view text);
int MsgConfirm(std::string_view text);
int MsgConfirmOwned(QWidget* owner, std::string_view text);
int MsgConfirmCancelOwned(QWidget* owner, std::string_view text);
int MsgOkCancelOwned(QWidget* owner, std::string_view text);

// --- paths, files and folders ------------------------------------------------
// One "\" is added only when neither side has one at the seam.
std::string JoinPath(const std::string& a, const std::string& b);
// A file name made from data (a taxpayer id, a cell, a period) joined to a
// folder; raises the text of BadFileNameText unless it is one plain name
// (platform::IsPlainFileName), so that nothing lands outside the folder.
std::string JoinFileName(const std::string& folder, const std::string& name);
std::string BadFileNameText(const std::string& name);
// A stored path's name, and its folder with the separator ("" when none).
std::string StoredFileName(std::string_view path);
std::string StoredFolderOf(std::string_view path);
std::string JoinPaths(const std::vector<std::string>& parts);
// Replaces the target; the target is replaced only by a complete copy (written
// beside it and renamed), so a failed copy leaves the old target as it was.
bool CopyFileReplace(std::string_view source, std::string_view target);
// True also when the source folder is missing or empty; false when any
// entry could not be copied (the others are). Links are copied as links; a
// link at a folder's name below the target is never copied through, nor is
// a folder of another user's there (see platform::CopyTree).
bool CopyFolder(std::string_view source, std::string_view target, bool create);
// A missing folder or an empty name gives true.
bool DeleteFolder(std::string_view folder);
// The name an ini file takes (native, GBK) for a stored path.
std::string IniFileName(const std::string& stored);
// "C:\" and the letters of the present removable and network drives.
void ListLogicalDrives(rtl::TStrings& list);

// --- texts and lists ---------------------------------------------------------
std::string PadRightText(int width, std::string_view text);
std::string PadText(std::string_view text, char filler, int length, bool onLeft);
std::string RightText(std::string_view text, int n);
bool IsNumeric(std::string_view text);
bool SameTextLower(std::string_view a, std::string_view b);
void AppendLine(std::string& text, std::string_view line);
std::string JoinList(const rtl::TStrings* list, std::string_view separator);
std::string ListToCommaText(const rtl::TStrings* list);
// Items in single quotes (a quote inside doubled), joined with ",". Only for
// lists of the program's own ids; values from outside are bound instead.
std::string ListToQuotedList(const rtl::TStrings* list);
void SplitToList(std::string_view text, std::string_view separator, rtl::TStrings& list);
void CommaTextToList(std::string_view text, rtl::TStrings& list);
// Raises on a piece that is not an integer.
std::vector<int32_t> SplitToIntArray(std::string_view text, std::string_view separator);
std::vector<int32_t> CommaTextToIntArray(std::string_view text);
// 200501 -> 200501--
std::string PadPeriod(std::string_view period);

// --- user-interface helpers --------------------------------------------------
void FitComboDropWidth(QComboBox* combo);
void StepProgress(QProgressBar* bar);
void InitProgress(QProgressBar* bar, int maximum);
// A list view is any item model with column titles: column 0 holds the
// items' captions (or their check boxes), the others their sub-items. Widths
// count GBK bytes.
std::vector<int> MeasureListViewColumns(const QAbstractItemModel* list);
// Writes the list as fixed-width GBK text: titles, an empty line, one line
// per item. Asks before replacing an existing file, which is replaced only by
// the complete new text; reports the outcome in a box owned by `owner`. True
// when the file was written.
bool ExportListViewText(QWidget* owner, const QAbstractItemModel* list, std::string_view file);

// --- engine and report helpers ---------------------------------------------
// The cells of one report instance; a row of -1 reads a fixed cell.
class IReportInstance {
 public:
  virtual ~IReportInstance() = default;
  virtual void GetCellValue(const std::string& cell, int32_t row, std::string& value) = 0;
};

void MakeReportKey(folium::TFoliumInfo& key, std::string_view reportName, std::string_view period,
                   int32_t multiIndex, int32_t group);
// The message for a failed facade call, with the facade's status code (read,
// and so cleared).
std::string ComponentErrorText(std::string_view operation);
// Every "%self.<cell>%" replaced by the cell's value in the instance; an
// unterminated "%self." and what follows stay as they are; a value is not
// expanded again. On any error the text comes back unchanged.
std::string ExpandSelfCells(IReportInstance* instance, std::string_view text);

// File-name templates with macros between dollar signs ($PYRSBH$, $SSQ$).
std::string StripFileMacros(std::string_view fileName, std::string_view fileTemplate);
bool MatchFileTemplate(std::string_view file, std::string_view fileTemplate);
bool IsDtdReport(std::string_view reportId);
std::string GetReportDtd(std::string_view reportId);
// Registration forms ("DWSWDJBY", "GRSWDJBY", "LSSWDJBY") carry at least four
// industry codes: missing "hyDm" elements are added after the last "hydm" of
// "pyrjbxx". The file form writes the target (the source untouched) only when
// the last "hydm" is not the first child; the document form works when at
// most three exist, and when none exists adds them first. False for other
// ids, a missing path or any error.
bool NormalizeRegXmlFile(std::string_view reportId, std::string_view sourceFile, std::string_view targetFile);
bool NormalizeRegXmlDoc(std::string_view reportId, platform::XmlDocument& doc);

// --- CRC check files and declaration packages -------------------------------
uint32_t Crc32Update(uint32_t crc, const void* bytes, std::size_t count);
// 8 upper-case hexadecimal digits. Raises rtl::Exception when the file
// cannot be read.
std::string FileCrc32(std::string_view file);
// The check file of an XML file: its name with "_V10.xml", "_JK.xml" or
// ".xml" at the end replaced by "_CRC.xml", in the same folder.
std::string CrcFileNameOf(std::string_view xmlFile);
// Writes <CRC><element attribute="name" CRCVALUE="..."/></CRC> (GBK);
// raises rtl::Exception on failure.
void WriteCrcFile(std::string_view xmlFile, std::string_view elementName, std::string_view attributeName,
                  std::string& crcFile, std::string& crcValue);
// Packs the folder of the first listed file into `archive`; declaration
// files ("SB_...", "TAXML_YGZ_YBPYR...") are also copied into its "ZZS"
// sub-folder with the taxpayer-information copy "..._PYRXX.xml". False when
// the list is empty or packing failed. The temporary folder is not used.
bool ZipDeclFiles(std::string_view archive, std::string_view tempFolder, const std::vector<std::string>& files);

// --- checks ------------------------------------------------------------------
// 15 to 20 of "A"-"Z" and "0"-"9"; otherwise the warning box and false.
bool CheckTaxpayerId(std::string_view id);
// Why an id is refused (the box's text), empty when it is valid.
std::string TaxpayerIdError(std::string_view id);
bool IsProcessRunning(std::string_view executableName);

// --- exceptions --------------------------------------------------------------
// Runs `deliver`; an exception it lets out goes to `onException` with its
// message instead of into the event loop. False when one did.
bool DeliverGuarded(const std::function<bool()>& deliver, bool& result,
                    const std::function<void(const std::string&)>& onException);

}  // namespace tax
