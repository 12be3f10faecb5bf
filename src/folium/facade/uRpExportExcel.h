#pragma once
// Reports written as sheets of an .xlsx workbook (libxlsxwriter) that keep
// the report's look: grid, merged areas, row heights, column widths, fonts,
// border and font colours from the workbook's 56-colour palette, number
// formats and diagonal header cells. The report is read only through the
// engine's interfaces.
//
// Sizes: a row of p report pixels is 15p twentieths of a point; a column of
// p pixels is p / 7 characters of the default font (the width of its "8").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/wintypes.h"
#include "folium/model/uRpDef.h"

namespace folium::kit {
struct TBorderLineRec;
}

namespace folium {

class IReport;

// The entry of the workbook palette (8..63) nearest to a colour (system
// colours resolved first): the smallest sum of the absolute differences of
// red, green and blue, the lower index on equal distance.
int32_t NearestPaletteIndex(TColor color);
// The colour of a palette entry, 0xRRGGBB.
uint32_t PaletteRgb(int32_t index);

// The workbook's border style code of a report border line (0 none, 1 thin,
// 2 medium, 3 dashed, 4 dotted, 5 thick, 8 medium dashed, 9 dash-dot,
// 10 medium dash-dot, 11 dash-dot-dot, 12 medium dash-dot-dot).
uint8_t ExcelBorderStyle(const kit::TBorderLineRec& line);

// A sheet title as a sheet name: at most 30 bytes without a broken
// double-byte character, the characters a workbook refuses in a name
// ([ ] : * ? / \, and ' at either end) turned into "_".
std::string ExcelSheetName(const std::string& title);

// The number format of a numeric cell: "0.00_ " for two decimals of types
// B F N n, "0_ " otherwise, "#,##" before it with thousands separators.
std::string ExcelNumberFormat(char dataType, int32_t decimals, bool thousands);

// The two-line text of a diagonal header cell from its first two labels
// (text, horizontal and vertical place as fractions of the cell).
std::string DiagonalCellText(const std::vector<TBiasLabelInfo>& labels);

// A numeric cell's text as a number: "," dropped, then read as a real
// number. False when it is no number (the cell is then written as text).
bool ExcelNumber(const std::string& text, double& value);

class TRpExportExcel {
 public:
  TRpExportExcel();
  ~TRpExportExcel();
  TRpExportExcel(const TRpExportExcel&) = delete;
  TRpExportExcel& operator=(const TRpExportExcel&) = delete;

  // Writes the report into a sheet of its own. Raises
  // "不支持视图表"<title>"导出到Excel！" for a view report.
  void AddReport(IReport& report);
  // Writes the workbook under a temporary name beside the file and then
  // puts it in the file's place, so a failure leaves the old file as it was.
  // Raises "文件"<name>"\r\n可能正在被其他程序访问！" when the file cannot be
  // replaced. Once per exporter.
  void SaveToFile(const std::string& fileName);

  // By the report's "Tabfmt": 0 the name, 1 the alias, 2 the caption (each
  // falling back to the ones before it), any other value the name.
  static std::string SheetTitle(IReport& report);

  // The workbook and what its sheets share (defined with the writer).
  struct TImpl;

 private:
  std::unique_ptr<TImpl> F;
};

// Exports one report into a new workbook file; false on any failure (no
// report, a view report, a file that cannot be written), with the reason.
bool SaveReportAsExcel(IReport* report, const std::string& fileName, std::string* reason = nullptr);

}  // namespace folium
