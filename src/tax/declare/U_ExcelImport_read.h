#pragma once
// The workbook readers behind ReadWorkSheet, one a file format, and what
// they share: both hand each cell over as the workbook shows it, so one
// workbook reads the same saved as .xlsx or as .xls.

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tax::excel {

// One cell as read: its text in UTF-8, or why it has none that can be
// imported as it stands (GBK text; the text is then empty). The text is the
// reader's: it lives until the sink returns.
struct TCell {
  int32_t Column = 0, Row = 0;  // from 0
  std::string_view Text;
  std::string Problem;
};

// What a reader hands its cells to. Wants is asked of every cell that holds
// a value or a formula, in the order read, before the cell's text is built
// (empty: every cell is wanted); Take gets each cell wanted, to keep.
struct TCellSink {
  std::function<bool(int32_t column, int32_t row)> Wants;
  std::function<void(const TCell&)> Take;
};

// The last row and column a reader takes (those of the .xlsx format), and
// the last column of an .xls sheet.
inline constexpr int32_t kMaxRow = 1048575, kMaxColumn = 16383, kMaxXlsColumn = 255;

// The most characters a cell holds; a longer text is damage.
inline constexpr size_t kMaxCellChars = 32767;
// The most bytes such a text takes before the format's _xHHHH_ escapes are
// undone (seven bytes a character at most): what an .xlsx reader gathers of
// one text before it knows the text too long.
inline constexpr size_t kMaxCellRawBytes = 7 * kMaxCellChars;
// What a kept cell costs its keeper besides its text (the sheet's map node).
inline constexpr size_t kKeptCellWeight = 96;
// The most characters of a sheet name and of a number format's code.
inline constexpr size_t kMaxSheetNameChars = 31, kMaxFormatChars = 255;
// The most parts an .xlsx may hold: what a zip counts without its 64-bit
// extension, far more than any workbook has.
inline constexpr uint64_t kMaxParts = 65535;

// Cells come in any order; sheetName empty: the first sheet. Raises with
// the reason when the file cannot be read or has no sheet of that name.
void ReadXlsxCells(const std::filesystem::path& file, const std::string& sheetName, const TCellSink& sink);
void ReadXlsCells(const std::filesystem::path& file, const std::string& sheetName, const TCellSink& sink);

// Whether one XML part of an .xlsx reads to its end as the reader reads
// every part: false where the reader refuses it (not well formed, or more
// than the largest reading may cost).
bool ReadsAsXmlPart(std::string_view bytes);

// What a number format shows of a date serial: a date, a time of day, a
// time counted from zero in elapsed hours ([h], [m], [s]), or a date and
// its time of day.
enum class TDateKind : uint8_t { None, Date, Time, Elapsed, DateTime };

// How a section's condition ([<1], [>=100], [<>0]) compares a value with its
// limit; None: the section has no condition.
enum class TCompare : uint8_t { None, Less, LessOrEqual, Greater, GreaterOrEqual, Equal, NotEqual };

// What a number format shows of date serials, section by section: the
// section a value falls in decides. Where either of the first two sections
// has a condition, a value takes the first whose condition holds, a section
// without one taking all that is left; else its sign decides: with two
// sections the second takes negative values, with three the third takes
// zero. No number falls in a fourth (text) section.
class TDateFormat {
 public:
  TDateFormat() = default;
  explicit TDateFormat(TDateKind kind) { FKinds[0] = kind; }
  // The format of the built-in format of that id, or of a format code.
  static TDateFormat Of(int32_t id, const std::string& code);
  // What the section the value falls in shows; None where it falls in none.
  TDateKind KindOf(double value) const;
  auto operator<=>(const TDateFormat&) const = default;

 private:
  bool Holds(size_t section, double value) const;
  std::array<TDateKind, 3> FKinds{};
  std::array<TCompare, 2> FCompares{};
  uint8_t FSections = 1;
  std::array<double, 2> FLimits{};  // never NaN, so formats order
};

class TInflation;

// The date formats of one workbook, each distinct one kept once: a cell
// format holds where its format stands, four bytes whatever its code.
class TDateFormats {
 public:
  TDateFormats();
  // Where that format stands, added when new.
  uint32_t Add(const TDateFormat& format, TInflation& inflation);
  const TDateFormat& operator[](uint32_t index) const { return FList[index]; }

 private:
  std::vector<TDateFormat> FList;
  std::map<TDateFormat, uint32_t> FIndex;
};

// The serial of the first day a date format shows: 1900-01-01 in the 1900
// date system, 1904-01-01 in the 1904 one.
inline constexpr double FirstDaySerial(bool date1904) { return date1904 ? 0 : 1; }
// A number as its cell shows it: dates as "2013-05-01", times of day as
// "12:30:00", elapsed times as "993513:30:15", a date and time as
// "2013-05-01 12:30:00"; other numbers, and those before what the kind
// shows (a date before the first day, a negative time), in the general form.
std::string CellNumberText(double value, TDateKind kind, bool date1904);

// One character, as UTF-8, onto out.
void AppendUtf8(std::string& out, uint32_t c);
// The characters of a UTF-8 text.
size_t Utf8Characters(std::string_view utf8);
// Whether a UTF-8 text has more characters than a cell holds.
inline bool TooLongForACell(std::string_view utf8) { return Utf8Characters(utf8) > kMaxCellChars; }

std::string ErrorProblem(const std::string& error);
std::string NoResultProblem();
// A cell of type "d" whose text names no date.
std::string NoDateProblem();

// The refusal of a damaged workbook, naming the file.
[[noreturn]] void RefuseDamaged(const std::filesystem::path& file);
// The refusal of a workbook for that reason, naming the file after it.
[[noreturn]] void Refuse(const std::filesystem::path& file, const std::string& why);
// The refusal of a workbook too large to read (more than the reading may
// cost, or more than memory holds).
[[noreturn]] void RefuseTooLarge(const std::filesystem::path& file);
// The refusal of a workbook with a cell past the sheet's last column,
// naming the file and the cell.
[[noreturn]] void RefusePastLastColumn(const std::filesystem::path& file, int32_t column, int32_t row);
// The refusal of a workbook one of whose cells holds more than a cell can,
// naming the file and the cell.
[[noreturn]] void RefuseTooLongText(const std::filesystem::path& file, int32_t column, int32_t row);

// What the reading of one workbook may cost, all of it against one limit:
// the bytes every part of an .xlsx inflates to, added up, and its archive's
// directory (an .xls file's bytes, its compound file's tables and chains,
// its directory, mini stream and workbook stream), and what the reading keeps (shared
// strings, styles, the cells it hands over at what their keeper pays for
// them). A real workbook compresses its XML well under 100:1; past a floor
// that leaves any small workbook alone, that ratio to the file's size
// bounds what a file made to inflate can cost. The cap is a sheet of the
// format's every row at 256 bytes a row. Values whose size the format
// bounds (names, codes, references) are refused past that bound before they
// are copied, so what they cost is not counted. A reading thus holds about
// the limit at once, and at most twice it while a buffer grows.
class TInflation {
 public:
  explicit TInflation(const std::filesystem::path& file);
  // A reading of that limit, whatever the file's size.
  TInflation(const std::filesystem::path& file, std::uint64_t limit) : FFile(file), FLimit(limit) {}
  std::uint64_t Limit() const { return FLimit; }
  // What may still be spent.
  std::uint64_t Left() const { return FLimit - FKept; }
  // Bytes the reading holds from now on.
  void Keep(std::uint64_t bytes) {
    if (bytes > Left()) TooLarge();
    FKept += bytes;
  }
  [[noreturn]] void TooLarge() const;
  const std::filesystem::path& File() const { return FFile; }

  static constexpr std::uint64_t kRatio = 100, kFloor = std::uint64_t{8} << 20,
                                 kCap = std::uint64_t{kMaxRow + 1} * 256;

 private:
  std::filesystem::path FFile;
  std::uint64_t FLimit = kFloor;
  std::uint64_t FKept = 0;
};

// Every shared string of a workbook in one buffer, each item an end offset:
// an empty item costs four bytes, not a string of its own. An item longer
// than a cell holds is kept as a mark only; a cell that names it is damaged.
class TSharedStrings {
 public:
  // Room for at most that many items and bytes, where their part bounds
  // them: the buffers then never move, and room never used costs nothing.
  void Reserve(size_t items, size_t bytes) {
    FEnds.reserve(items);
    FText.reserve(bytes);
  }
  void Add(std::string_view text, TInflation& inflation) {
    inflation.Keep(text.size() + sizeof(uint32_t));
    FText += text;
    FEnds.push_back(static_cast<uint32_t>(FText.size()));
  }
  void AddTooLong(TInflation& inflation) {
    inflation.Keep(sizeof(uint32_t));
    FEnds.push_back(static_cast<uint32_t>(FText.size()) | kTooLong);
  }
  size_t Count() const { return FEnds.size(); }
  bool TooLong(size_t i) const { return (FEnds[i] & kTooLong) != 0; }
  std::string_view operator[](size_t i) const {
    const uint32_t from = i == 0 ? 0 : FEnds[i - 1] & ~kTooLong, to = FEnds[i] & ~kTooLong;
    return std::string_view(FText).substr(from, to - from);
  }

 private:
  static constexpr uint32_t kTooLong = 0x80000000u;
  static_assert(TInflation::kCap < kTooLong);  // what is kept stays below the mark
  std::string FText;
  std::vector<uint32_t> FEnds;
};

}  // namespace tax::excel
