// The Excel import of report rows: the import configuration of the report
// (ImpExcelCfg_<id>.ini) and the workbook it maps, read as the import reads
// them. Two targets over one entry:
//   xlsx  the workbook's parts, each after a line "@@ name"; the part
//         "@config" is the configuration, the others are zipped into the
//         workbook here (so that a changed part is read, not refused by
//         its checksum);
//   xls   the workbook's bytes as they stand.
// An input that does not start with "@@ " is a workbook as it stands in
// either target; the xlsx target's seeds include its workbooks whole, so
// that their compression and declared sizes are fuzzed too (a part zipped
// here never inflates beyond what the input holds).

#include <map>
#include <string>

#include "fuzz/fuzz.h"
#include "platform/fs/path.h"
#include "platform/zip/archive.h"
#include "tax/declare/U_ExcelImport.h"

namespace fs = std::filesystem;

namespace {

using namespace levyra_fuzz;
using namespace std::string_literals;

constexpr std::string_view kPart = "@@ ";

const char* const kConfig =
    "[ImportFileInfo]\r\nFileFilter=Excel|*.xlsx\r\nSheetName=明细\r\n[ReortInfo]\r\nPYRSBH=B1\r\nBBQQ=B2\r\n"
    "BBQZ=B3\r\n[Report2CellMap]\r\nA4=A\r\nB4=B\r\nC4=C\r\nRowFrom=5\r\nRowTo=12000\r\n";

// The parts of the input, by name.
std::map<std::string, std::string> Parts(std::string_view input) {
  std::map<std::string, std::string> parts;
  size_t at = input.find(kPart);
  while (at != std::string_view::npos) {
    const size_t nameEnd = input.find('\n', at);
    if (nameEnd == std::string_view::npos) break;
    const std::string name(input.substr(at + kPart.size(), nameEnd - at - kPart.size()));
    size_t next = input.find(std::string("\n") + std::string(kPart), nameEnd);
    const size_t end = next == std::string_view::npos ? input.size() : next;
    parts[name] = std::string(input.substr(nameEnd + 1, end - nameEnd - 1));
    at = next == std::string_view::npos ? next : next + 1;
  }
  return parts;
}

// A file name that stays inside the folder it is written to, each step a
// plain name.
bool PlainPartName(const std::string& name) {
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string step = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (step.empty() || step == "." || step == ".." || step.size() > 100) return false;
    for (unsigned char c : step)
      if (c < 0x20 || c == '\\' || c == ':') return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool Run(std::string_view input) {
  const fs::path book = ScratchDir() / "excel" / "book.xlsx";
  std::string config = kConfig;
  if (input.substr(0, kPart.size()) == kPart) {
    const fs::path folder = ScratchDir() / "excel" / "parts";
    fs::remove_all(folder);
    fs::remove(book);
    for (auto& [name, bytes] : Parts(input)) {
      if (name == "@config")
        config = bytes;
      else if (PlainPartName(name))
        try {
          WriteScratch("excel/parts/" + name, bytes);
        } catch (const std::exception&) {
          // a part named like a folder of another part: the zip cannot hold both
        }
    }
    fs::create_directories(folder);
    if (!platform::ZipFolder(book, folder)) return false;
  } else {
    WriteScratch("excel/book.xlsx", input);
  }
  WriteScratch("excel/ImpExcelCfg_R.ini", config);
  const tax::TExcelImportConfig settings =
      tax::ReadExcelImportConfig(platform::FromNativePath(ScratchDir() / "excel" / "ImpExcelCfg_R.ini"));
  return Accepts([&] {
    const tax::TWorkSheet sheet = tax::ReadImportSheet(book, settings);
    for (const std::string* ref : {&settings.FTaxpayerRef, &settings.FFirstDayRef, &settings.FLastDayRef})
      sheet.CellText(*ref);
    for (const auto& [key, problem] : sheet.FProblems) tax::ExcelCellRef(key.first, key.second);
  });
}

// A workbook file as the parts this target reads; another file stays as it is.
std::string AsParts(const std::string& bytes) {
  if (bytes.substr(0, 2) != "PK") return bytes;
  WriteScratch("excel/seed.xlsx", bytes);
  const fs::path seed = ScratchDir() / "excel" / "seed.xlsx";
  std::string parts = std::string(kPart) + "@config\n" + kConfig;
  for (const std::string& name : platform::ZipEntryNames(seed)) {
    std::string part;
    if (platform::ReadZipEntry(seed, name, part)) parts += "\n" + std::string(kPart) + name + "\n" + part;
  }
  return parts;
}

const char* const kWorkbooks[] = {"tests/data/tax/declare/excel/libreoffice.xlsx",
                                  "tests/data/tax/declare/excel/openpyxl.xlsx",
                                  "tests/data/tax/declare/excel/openpyxl-chartsheet.xlsx",
                                  "tests/data/tax/declare/excel/xlsxwriter-chartsheet.xlsx",
                                  "tests/data/tax/declare/excel/openpyxl-iso-dates.xlsx",
                                  "tests/data/tax/declare/excel/strict.xlsx",
                                  "tests/data/tax/declare/excel/strict-times.xlsx",
                                  "tests/data/tax/declare/excel/openpyxl-sections.xlsx"};

std::vector<std::string> WholeWorkbooks() {
  std::vector<std::string> books;
  for (const char* file : kWorkbooks) books.push_back(ReadBytes(SourceDir() / file));
  return books;
}

const std::vector<std::string> kWords = {
    "\n@@ ", "@config", "xl/worksheets/sheet1.xml", "xl/workbook.xml", "xl/sharedStrings.xml", "xl/styles.xml",
    "<sheet name=\"", "<row r=\"", "<c r=\"", "t=\"s\"", "t=\"str\"", "t=\"b\"", "t=\"e\"", "t=\"inlineStr\"", "t=\"d\"",
    "<v>", "</v>", "<f>", "<is><t>", "<si><t>", "s=\"1\"", "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>",
    "<xf numFmtId=\"14\"/>", "date1904=\"1\"", "dateCompatibility=\"0\"", "r:id=\"rId1\"",
    "Target=\"worksheets/sheet1.xml\"", "XFD1048576", "AAAAAAA1", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "RowFrom=", "RowTo=", "SheetName=", "PYRSBH=",
    "[Report2CellMap]", "<!DOCTYPE worksheet [", "<!ENTITY e \"", "&e;", "]>", "/chartsheet\"", "/worksheet\"",
    "<Override PartName=\"", "ContentType=\"", "PT24H0M0.000S", "-P1DT", "1899-12-31T", "1899-12-30",
    "formatCode=\"[&lt;1]hh:mm;[h]:mm\"", "[>=", "<xf numFmtId=\"46\"/>", "<extLst><ext uri=\"{0}\">", "</ext></extLst>",
    " xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"", "<x:", "</x:",
    " xmlns=\"urn:example:ext\""};

TRegister xlsx({.Name = "xlsx",
                .Entry = Run,
                .Seeds = {kWorkbooks[0], kWorkbooks[1], kWorkbooks[2], kWorkbooks[3], kWorkbooks[4], kWorkbooks[5],
                          kWorkbooks[6], kWorkbooks[7]},
                .MakeSeeds = WholeWorkbooks,
                .FromSeed = AsParts,
                .Words = kWords,
                .MaxSize = 256 * 1024});

TRegister xls({.Name = "xls",
               .Entry = Run,
               .Seeds = {"tests/data/tax/declare/excel/libreoffice.xls",
                         "tests/data/tax/declare/excel/libreoffice-sections.xls"},
               // record numbers of the stream and markers of the compound file
               .Words = {"\x09\x08"s, "\x85\x00"s, "\xfc\x00"s, "\xfd\x00"s, "\x03\x02"s, "\x7e\x02"s,
                         "\x06\x00"s, "\x05\x02"s, "\xe0\x00"s, "\x81\x00"s, "\x1e\x04"s, "\x3c\x00"s, "\x0a\x00"s,
                         "\xd0\xcf\x11\xe0"s, "\xfe\xff\xff\xff"s, "\xff\xff\xff\xff"s, "W\0o\0r\0k\0b\0o\0o\0k\0"s},
               .MaxSize = 256 * 1024});

}  // namespace
