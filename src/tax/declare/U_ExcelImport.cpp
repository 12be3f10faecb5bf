#include "tax/declare/U_ExcelImport.h"

#include "folium/kit/dlgfunc.h"
#include "platform/codec/codec.h"
#include "platform/fs/path.h"
#include "platform/xml/XmlDocument.h"
#include "platform/zip/archive.h"
#include "rtl/AnsiText.h"
#include "rtl/Classes.h"
#include "rtl/IniFiles.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_Global.h"
#include "tax/declare/U_ImportCall.h"

#include <freexl.h>

#include <cctype>
#include <charconv>
#include <fstream>

namespace tax {

namespace {

namespace kit = folium::kit;

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
int32_t LetterIndex(char c) { return std::toupper(static_cast<unsigned char>(c)) - 'A'; }

// Column of one or more letters: A = 0 ... Z = 25, AA = 26 ...
int32_t ColumnOfLetters(const std::string& letters) {
  int32_t column = 0;
  for (char c : letters) column = column * 26 + LetterIndex(c) + 1;
  return column - 1;
}

void LoadPart(platform::XmlDocument& doc, const std::filesystem::path& file, const std::string& part, bool required) {
  std::string bytes, reason;
  if (!platform::ReadZipEntry(file, part, bytes, &reason)) {
    if (required) throw rtl::Exception("无法读取Excel文件：" + reason);
    return;
  }
  doc.LoadFromText(bytes);
}

// The texts of every "t" element below the node, joined (rich text runs).
std::string TextsOf(const platform::XmlNode& node) {
  std::string text;
  node.ForEachDescendant([&text](const platform::XmlNode& n, int) {
    if (n.IsElement() && n.Name() == "t") text += n.Text();
    return true;
  });
  return text;
}

std::vector<platform::XmlNode> ChildElements(const platform::XmlNode& node, const std::string& name) {
  std::vector<platform::XmlNode> list;
  for (platform::XmlNode c = node ? node.FirstChild() : platform::XmlNode(); c; c = c.NextSibling())
    if (c.IsElement() && c.Name() == name) list.push_back(c);
  return list;
}

// The part of the named sheet (empty or missing: the first).
std::string SheetPart(const std::filesystem::path& file, const std::string& sheetName) {
  platform::XmlDocument book;
  LoadPart(book, file, "xl/workbook.xml", true);
  const std::vector<platform::XmlNode> sheets = ChildElements(book.DocumentElement().FirstChildElement("sheets"), "sheet");
  if (sheets.empty()) throw rtl::Exception("Excel文件中没有工作表");
  platform::XmlNode chosen = sheets.front();
  for (const platform::XmlNode& s : sheets)
    if (!sheetName.empty() && s.Attribute("name") == sheetName) chosen = s;
  const std::string id = chosen.Attribute("r:id");
  platform::XmlDocument rels;
  LoadPart(rels, file, "xl/_rels/workbook.xml.rels", true);
  for (const platform::XmlNode& r : ChildElements(rels.DocumentElement(), "Relationship")) {
    if (r.Attribute("Id") != id) continue;
    std::string target = r.Attribute("Target");
    return target.rfind('/', 0) == 0 ? target.substr(1) : "xl/" + target;
  }
  throw rtl::Exception("Excel文件中找不到工作表" + chosen.Attribute("name"));
}

}  // namespace

bool IsFpmxImportReport(const std::string& reportId) {
  return std::string(",ZZSFBY2_JKTS,ZZSFBY2_CKTS,").find(reportId) != std::string::npos;
}

void ParseExcelCellRef(const std::string& ref, int32_t& column, int32_t& row) {
  column = row = -1;
  size_t letters = 0;
  while (letters < ref.size() && IsLetter(ref[letters])) ++letters;
  if (letters == 0 || letters > 2 || ref.size() < 2) return;
  const std::string digits = ref.substr(letters, 4);
  int32_t number = 0;
  if (digits.empty()) return;
  for (char c : digits) {
    if (!IsDigit(c)) return;
    number = number * 10 + (c - '0');
  }
  column = letters == 1 ? LetterIndex(ref[0]) : 26 * (LetterIndex(ref[0]) + 1) + LetterIndex(ref[1]);
  row = number - 1;
}

std::string TWorkSheet::CellText(int32_t column, int32_t row) const {
  const auto it = FCells.find({column, row});
  return it == FCells.end() ? std::string() : it->second;
}

std::string TWorkSheet::CellText(const std::string& ref) const {
  int32_t column, row;
  ParseExcelCellRef(ref, column, row);
  return CellText(column, row);
}

namespace {

std::string NumberText(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// An .xls workbook (BIFF) through FreeXL; its texts come as UTF-8.
TWorkSheet ReadXlsSheet(const std::filesystem::path& file, const std::string& sheetName) {
  const void* handle = nullptr;
  if (freexl_open(file.c_str(), &handle) != FREEXL_OK) {
    if (handle) freexl_close(handle);
    throw rtl::Exception("无法读取Excel文件：" + platform::Utf8ToGbk(file.string()));
  }
  struct Close {
    const void* h;
    ~Close() { freexl_close(h); }
  } close{handle};
  unsigned int count = 0;
  freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
  if (count == 0) throw rtl::Exception("Excel文件中没有工作表");
  unsigned short chosen = 0;
  for (unsigned short i = 0; i < count && !sheetName.empty(); ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(handle, i, &name) == FREEXL_OK && name && platform::Utf8ToGbk(name) == sheetName) {
      chosen = i;
      break;
    }
  }
  TWorkSheet sheet;
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_select_active_worksheet(handle, chosen) != FREEXL_OK ||
      freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
    throw rtl::Exception("无法读取Excel文件的工作表");
  for (unsigned int r = 0; r < rows; ++r)
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue value;
      if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK) continue;
      std::string text;
      switch (value.type) {
        case FREEXL_CELL_INT: text = std::to_string(value.value.int_value); break;
        case FREEXL_CELL_DOUBLE: text = NumberText(value.value.double_value); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          text = value.value.text_value ? platform::Utf8ToGbk(value.value.text_value) : std::string();
          break;
        default: continue;
      }
      sheet.FCells[{c, static_cast<int32_t>(r)}] = text;
    }
  return sheet;
}

bool IsZipFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  return in && magic[0] == 'P' && magic[1] == 'K';
}

}  // namespace

TWorkSheet ReadWorkSheet(const std::filesystem::path& file, const std::string& sheetName) {
  if (!IsZipFile(file)) return ReadXlsSheet(file, sheetName);
  const std::string part = SheetPart(file, sheetName);
  std::vector<std::string> shared;
  platform::XmlDocument strings;
  LoadPart(strings, file, "xl/sharedStrings.xml", false);
  for (const platform::XmlNode& si : ChildElements(strings.DocumentElement(), "si")) shared.push_back(TextsOf(si));

  TWorkSheet sheet;
  platform::XmlDocument doc;
  LoadPart(doc, file, part, true);
  for (const platform::XmlNode& row : ChildElements(doc.DocumentElement().FirstChildElement("sheetData"), "row")) {
    for (const platform::XmlNode& c : ChildElements(row, "c")) {
      const std::string ref = c.Attribute("r");
      size_t letters = 0;
      while (letters < ref.size() && IsLetter(ref[letters])) ++letters;
      if (letters == 0 || letters == ref.size()) continue;
      const int32_t column = ColumnOfLetters(ref.substr(0, letters));
      const int32_t number = static_cast<int32_t>(rtl::StrToIntDef(ref.substr(letters), 0)) - 1;
      const std::string type = c.Attribute("t");
      const platform::XmlNode v = c.FirstChildElement("v");
      std::string text;
      if (type == "inlineStr") {
        text = TextsOf(c.FirstChildElement("is"));
      } else if (type == "s") {
        const int32_t index = v ? rtl::StrToIntDef(v.Text(), -1) : -1;
        if (index >= 0 && index < static_cast<int32_t>(shared.size())) text = shared[index];
      } else if (v) {
        text = v.Text();
      }
      if (number >= 0) sheet.FCells[{column, number}] = text;
    }
  }
  return sheet;
}

std::string ExcelImportConfigFile(const std::string& reportId) {
  return (G_Global ? G_Global->FDataPath : std::string()) + "CONFIG\\XML_CONTROL\\ImpExcelCfg_" + reportId + ".ini";
}

TExcelImportConfig ReadExcelImportConfig(const std::string& iniFile) {
  // The ini classes take a local path.
  rtl::TMemIniFile ini(platform::Utf8ToGbk(platform::ResolveStoredPath(iniFile).string()));
  TExcelImportConfig config;
  config.FFileFilter = ini.ReadString("ImportFileInfo", "FileFilter", "");
  config.FSheetName = ini.ReadString("ImportFileInfo", "SheetName", "");
  config.FTaxpayerRef = ini.ReadString("ReortInfo", "PYRSBH", "");
  config.FFirstDayRef = ini.ReadString("ReortInfo", "BBQQ", "");
  config.FLastDayRef = ini.ReadString("ReortInfo", "BBQZ", "");
  rtl::TStringList pairs;
  ini.ReadSectionValues("Report2CellMap", pairs);
  for (int32_t i = 0; i < pairs.Count(); ++i) {
    const std::string name = pairs.Names(i), value = pairs.ValueFromIndex(i);
    if (rtl::UpperCase(name) == "ROWFROM")
      config.FRowFrom = rtl::StrToIntDef(value, -1);
    else if (rtl::UpperCase(name) == "ROWTO")
      config.FRowTo = rtl::StrToIntDef(value, -1);
    else
      config.FCellMap.emplace_back(name, value);
  }
  return config;
}

namespace {

std::string WithoutDateSeparators(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '/' && c != '-' && c != ' ') out += c;
  return out;
}

}  // namespace

bool ImportExcelRows(TReportInfo& report, const TWorkSheet& sheet, const TExcelImportConfig& config,
                     const std::string& taxpayerId) {
  if (sheet.CellText(config.FTaxpayerRef) != taxpayerId ||
      WithoutDateSeparators(sheet.CellText(config.FFirstDayRef)) != report.FPeriod + "01" ||
      WithoutDateSeparators(sheet.CellText(config.FLastDayRef)) != report.GetPeriodLastDay()) {
    kit::MessageBox(0, "要导入的数据和当前报表的纳税人识别号或报表期信息不符！", "系统提示",
                    kit::MB_OK | kit::MB_ICONERROR);
    return false;
  }
  if (config.FCellMap.empty()) return true;
  const std::string& keyCell = config.FCellMap.front().first;
  struct Refresh {
    ITaskBook* book;
    ~Refresh() {
      if (book) book->RecalcCurrentSheet();
    }
  } refresh{report.FTaskBook};
  if (report.FTaskBook) report.FTaskBook->GotoCell(keyCell, 0);
  // The rows the report holds already: up to the first empty key cell.
  int32_t n = 0;
  for (std::string value;; ++n) {
    report.GetCellValue(keyCell, n, value);
    if (value.empty()) break;
  }
  std::vector<TCellWrite> writes;
  for (int32_t r = config.FRowFrom; r > 0 && r != config.FRowTo + 1; ++r, ++n) {
    bool ended = false;
    for (size_t i = 0; i < config.FCellMap.size(); ++i) {
      const auto& [cell, letters] = config.FCellMap[i];
      const std::string text = sheet.CellText(letters + std::to_string(r));
      if (text.empty()) {
        ended = i == 0;
        if (ended) break;
        continue;
      }
      writes.emplace_back(cell, text, n);
    }
    if (ended) break;
  }
  ApplyImportWrites(report, writes);
  return true;
}

bool ImportExcelReport(TReportInfo& report) {
  const std::string iniFile = ExcelImportConfigFile(report.FReportId);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(platform::ResolveStoredPath(iniFile), ec)) return false;
  const TExcelImportConfig config = ReadExcelImportConfig(iniFile);
  const std::string file = kit::AskOpenFileName(0, "", config.FFileFilter);
  if (file.empty()) return false;
  const TWorkSheet sheet = ReadWorkSheet(platform::ResolveStoredPath(file), config.FSheetName);
  ImportExcelRows(report, sheet, config, G_Global ? G_Global->FTaxpayerId : std::string());
  return false;
}

std::string ReadXmlFileAsGbk(const std::string& file, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(platform::ResolveStoredPath(file), ec)) return {};
  platform::XmlDocument doc;
  doc.LoadFromFile(file);
  platform::XmlNode node = doc.DocumentElement();
  size_t from = 0;
  while (node && from <= path.size()) {
    const size_t comma = path.find(',', from);
    const std::string name = path.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    node = node.FirstChildElement(name);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return node ? node.Text() : std::string();
}

}  // namespace tax
