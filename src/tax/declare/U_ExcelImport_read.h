#pragma once
// The workbook readers behind ReadWorkSheet, one a file format, and what
// they share: both hand each cell over as the workbook shows it, so one
// workbook reads the same saved as .xlsx or as .xls.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tax::excel {

// One cell as read: its text in UTF-8, or why it has none that can be
// imported as it stands (GBK text; the text is then empty).
struct TCell {
  int32_t Column = 0, Row = 0;  // from 0
  std::string Text;
  std::string Problem;
};
using TCellSink = std::function<void(TCell&)>;

// The last row and column a reader takes (those of the .xlsx format).
inline constexpr int32_t kMaxRow = 1048575, kMaxColumn = 16383;

// Cells come in any order; sheetName empty: the first sheet. Raises with
// the reason when the file cannot be read or has no sheet of that name.
void ReadXlsxCells(const std::filesystem::path& file, const std::string& sheetName, const TCellSink& sink);
void ReadXlsCells(const std::filesystem::path& file, const std::string& sheetName, const TCellSink& sink);

// What a number format shows of a date serial.
enum class TDateKind { None, Date, Time, DateTime };
// The kind of the built-in format of that id or of a format code.
TDateKind DateKindOfFormat(int32_t id, const std::string& code);
// A number as its cell shows it: dates as "2013-05-01", "12:30:00" or
// "2013-05-01 12:30:00", other numbers in the general form.
std::string CellNumberText(double value, TDateKind kind, bool date1904);

// One character, as UTF-8, onto out.
void AppendUtf8(std::string& out, uint32_t c);

std::string ErrorProblem(const std::string& error);
std::string NoResultProblem();

// The refusal of a damaged workbook, naming the file.
[[noreturn]] void RefuseDamaged(const std::filesystem::path& file);

// What the reading of one workbook may inflate to: each part of an .xlsx,
// and the text the cells take from the shared strings of either format (one
// long string named by every cell costs its length each time). A real
// workbook compresses its XML well under 100:1; past a floor that leaves any
// small workbook alone, that ratio to the file's size bounds what a file made
// to inflate can cost. The cap is a sheet of the format's every row at 256
// bytes a row.
class TInflation {
 public:
  explicit TInflation(const std::filesystem::path& file);
  std::uint64_t Limit() const { return FLimit; }
  // Shared-string text handed to cells, counted against the same limit.
  void Spend(size_t bytes) {
    FSpent += bytes;
    if (FSpent > FLimit) TooLarge();
  }
  [[noreturn]] void TooLarge() const;
  const std::filesystem::path& File() const { return FFile; }

  static constexpr std::uint64_t kRatio = 100, kFloor = std::uint64_t{8} << 20,
                                 kCap = std::uint64_t{kMaxRow + 1} * 256;

 private:
  std::filesystem::path FFile;
  std::uint64_t FLimit = kFloor;
  std::uint64_t FSpent = 0;
};

}  // namespace tax::excel
