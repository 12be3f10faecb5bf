// The .xls reader (Excel 97 and later, BIFF8): the workbook stream out of
// the compound file, then its records. Formula results, booleans and error
// values are read like any other cell, which general-purpose readers of the
// format often leave out.
//
// Compound file header (little-endian; sector n at (n + 1) << shift):
//   0x00  8  signature D0 CF 11 E0 A1 B1 1A E1
//   0x1E  2  sector shift (9 or 12)      0x20  2  mini sector shift (6)
//   0x30  4  first directory sector      0x38  4  mini stream cutoff (4096)
//   0x3C  4  first mini FAT sector       0x44  4  first DIFAT sector
//   0x4C 436 the first 109 FAT sectors
// Directory entry (128 bytes): name UTF-16 (64), name bytes 0x40 (2),
// type 0x42 (1: 2 stream, 5 root), first sector 0x74 (4), size 0x78.
// Records: type (2), size (2), body; a body of more than 8224 bytes goes on
// in CONTINUE (0x3C) records. Cell records start with row (2), column (2)
// and cell format (2). BOUNDSHEET (0x85): its substream's offset (4),
// visibility (1), type (1; 0 a worksheet or a dialog sheet, 2 a chart),
// name; a dialog sheet's substream holds a WSBOOL (0x81) of flags (2) with
// 0x0010 set.

#include "platform/codec/codec.h"
#include "rtl/exceptions.h"
#include "tax/declare/U_ExcelImport_read.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

namespace tax::excel {

namespace {

// Damage found anywhere below; the reader turns it into the refusal that
// names the file.
struct TDamaged {};
[[noreturn]] void Broken() { throw TDamaged(); }

uint16_t U16(std::string_view b, size_t at) {
  if (at + 2 > b.size()) Broken();
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t U32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(U16(b, at)) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}
double F64(std::string_view b, size_t at) {
  if (at + 8 > b.size()) Broken();
  double d;
  std::memcpy(&d, b.data() + at, 8);
  return d;
}

constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;

// Sectors after the header of a file of that size.
size_t SectorsOf(std::string_view header, uint64_t fileSize) {
  return static_cast<size_t>((fileSize - 1) >> U16(header, 0x1E));
}

// Whether the header could begin a compound file of that size: what it
// says of the tables must fit in the file, which is read only then.
bool HeaderFits(std::string_view header, uint64_t fileSize) {
  if (fileSize < 512 || header.size() < 512 || header.substr(0, 8) != "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")
    return false;
  const uint16_t shift = U16(header, 0x1E), miniShift = U16(header, 0x20);
  if ((shift != 9 && shift != 12) || miniShift != 6) return false;
  const uint64_t sectors = SectorsOf(header, fileSize);
  const auto inFile = [&](uint32_t n) { return n == kEnd || n == kFree || n < sectors; };
  return U32(header, 0x2C) <= sectors && U32(header, 0x48) <= sectors && U32(header, 0x30) < sectors &&
         inFile(U32(header, 0x3C)) && inFile(U32(header, 0x44));
}

// The stream of that name out of a compound file. Each chain is walked
// through its table once and may name a sector only once, and a table
// keeps no entry past the sectors it can name, so a damaged table costs no
// more than the file holds; what the tables, chains and streams hold counts
// against the reading's limit before it is made.
std::string CompoundStream(const std::string& file, const std::u16string& wanted, TInflation& inflation) {
  std::string_view b = file;
  if (!HeaderFits(b, b.size())) Broken();
  const uint16_t shift = U16(b, 0x1E);
  const size_t sector = size_t{1} << shift;
  const size_t sectors = SectorsOf(b, b.size());
  auto At = [&](uint32_t n) {
    if (n >= sectors) Broken();
    return b.substr((size_t{n} + 1) * sector, sector);
  };
  // Marks of the sectors a walk has met: a bit each.
  auto Marks = [&inflation](size_t count) {
    inflation.Keep(count / 8 + 1);
    return std::vector<bool>(count);
  };
  // The entries of a table's sector, up to the `most` the table can use.
  auto Entries = [&inflation](std::string_view s, std::vector<uint32_t>& table, size_t most) {
    for (size_t i = 0; i < s.size() && table.size() < most; i += 4) {
      inflation.Keep(sizeof(uint32_t));
      table.push_back(U32(s, i));
    }
  };
  // The allocation table, its sectors listed in the header and in a chain;
  // a sector listed twice would add its entries twice.
  std::vector<bool> listed = Marks(sectors);
  std::vector<uint32_t> fat;
  auto AddFatSector = [&](uint32_t f) {
    if (f == kFree || f == kEnd) return;
    const std::string_view s = At(f);
    if (listed[f]) Broken();
    listed[f] = true;
    Entries(s, fat, sectors);
  };
  for (size_t i = 0; i < 109; ++i) AddFatSector(U32(b, 0x4C + 4 * i));
  std::vector<bool> seen = Marks(sectors);
  for (uint32_t d = U32(b, 0x44); d != kEnd && d != kFree;) {
    const std::string_view s = At(d);
    if (seen[d]) Broken();
    seen[d] = true;
    for (size_t i = 0; i + 4 < sector; i += 4) AddFatSector(U32(s, i));
    d = U32(s, sector - 4);
  }
  listed = {};
  seen = {};
  // Calls each(n) for the sectors of a chain in order; no longer than its
  // table, whose entries are no more than the sectors they can name.
  auto Walk = [&Marks](uint32_t first, const std::vector<uint32_t>& table, auto&& each) {
    std::vector<bool> visited = Marks(table.size());
    for (uint32_t n = first; n != kEnd; n = table[n]) {
      if (n >= table.size() || visited[n]) Broken();
      visited[n] = true;
      each(n);
    }
  };
  // The bytes of a chain of sectors of `unit` bytes out of `from` (taken
  // by their number), `size` of them (kWhole: all the chain holds).
  constexpr uint64_t kWhole = ~uint64_t{0};
  auto Read = [&](uint32_t first, const std::vector<uint32_t>& table, size_t unit, uint64_t size, auto&& from) {
    uint64_t length = 0;
    Walk(first, table, [&](uint32_t) { length += unit; });
    if (size == kWhole) size = length;
    if (length < size) Broken();
    inflation.Keep(size);
    std::string out;
    out.reserve(static_cast<size_t>(size));
    Walk(first, table, [&](uint32_t n) {
      if (out.size() < size) out.append(from(n).substr(0, static_cast<size_t>(size) - out.size()));
    });
    return out;
  };
  const std::string dir = Read(U32(b, 0x30), fat, sector, kWhole, At);
  const std::string_view d = dir;
  if (d.size() < 128 || d[0x42] != 5) Broken();
  for (size_t e = 0; e + 128 <= d.size(); e += 128) {
    const size_t nameBytes = U16(d, e + 0x40);
    if (d[e + 0x42] != 2 || nameBytes < 2 || nameBytes > 64) continue;
    std::u16string name;
    for (size_t i = 0; i + 2 < nameBytes; i += 2) name += static_cast<char16_t>(U16(d, e + i));
    if (name != wanted) continue;
    const uint32_t first = U32(d, e + 0x74);
    const uint64_t size = shift == 9 ? U32(d, e + 0x78) : (uint64_t{U32(d, e + 0x7C)} << 32 | U32(d, e + 0x78));
    if (size > b.size()) Broken();
    if (size >= U32(b, 0x38)) return Read(first, fat, sector, size, At);
    // A small stream lies in the mini stream, the root entry's data, in
    // sectors of 64 bytes listed by the mini table.
    const uint64_t miniSize = U32(d, 0x78);
    if (miniSize > b.size()) Broken();
    const std::string miniStream = Read(U32(d, 0x74), fat, sector, miniSize, At);
    std::vector<uint32_t> miniFat;
    if (U32(b, 0x3C) != kEnd)
      Walk(U32(b, 0x3C), fat, [&](uint32_t n) { Entries(At(n), miniFat, miniStream.size() / 64); });
    const auto mini = [&miniStream](uint32_t n) { return std::string_view(miniStream).substr(size_t{n} * 64, 64); };
    return Read(first, miniFat, 64, size, mini);
  }
  return {};
}

// The body of the record that follows `at` in a stream (its header of type
// and size at `at`); moves `at` past it.
std::string_view BodyAt(std::string_view stream, size_t& at) {
  const size_t size = U16(stream, at + 2);
  if (at + 4 + size > stream.size()) Broken();
  const std::string_view body = stream.substr(at + 4, size);
  at += 4 + size;
  return body;
}

// Reads a BIFF8 string from a record's body and the CONTINUE records after
// it, each of which starts a string's characters with their own width flag.
// The continuations are taken as they stand in the stream, one at a time:
// however many there are, the reader holds two views.
class TStringReader {
 public:
  // continues: the CONTINUE records as they stand, headers and all.
  explicit TStringReader(std::string_view body, std::string_view continues = {})
      : FCurrent(body), FMore(continues) {}

  uint8_t Byte() {
    while (FPos >= FCurrent.size()) NextPart();
    return static_cast<uint8_t>(FCurrent[FPos++]);
  }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t Dword() { return static_cast<uint32_t>(Word()) | static_cast<uint32_t>(Word()) << 16; }
  void SkipBytes(size_t n) {
    while (n-- > 0) Byte();
  }
  // A string of count characters (its length field read already) in UTF-8.
  std::string String(uint16_t count) {
    const uint8_t flags = Byte();
    bool wide = flags & 1;
    const uint16_t runs = flags & 8 ? Word() : 0;
    const uint32_t ext = flags & 4 ? Dword() : 0;
    std::u16string text;
    for (uint16_t i = 0; i < count; ++i) {
      if (FPos >= FCurrent.size()) {
        NextPart();
        wide = Byte() & 1;  // the continuation's own width
      }
      text += wide ? static_cast<char16_t>(Word()) : static_cast<char16_t>(Byte());
    }
    SkipBytes(size_t{runs} * 4 + ext);
    return Utf8(text);
  }
  static std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      uint32_t c = text[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      AppendUtf8(out, c);
    }
    return out;
  }

 private:
  // The next continuation's body; damage when there is none.
  void NextPart() {
    if (FMore.empty()) Broken();
    size_t at = 0;
    FCurrent = BodyAt(FMore, at);
    FMore.remove_prefix(at);
    FPos = 0;
  }
  std::string_view FCurrent, FMore;
  size_t FPos = 0;
};

struct TRecord {
  uint16_t Type;
  std::string_view Data;
  // The CONTINUE records after it as they stand, headers and all: a view
  // of the stream, whatever their number.
  std::string_view Continues;
};

// The records from an offset of the stream up to the end of its substream.
class TRecords {
 public:
  TRecords(std::string_view stream, size_t from) : FStream(stream), FPos(from) {}
  // Where the next record begins.
  size_t Position() const { return FPos; }
  bool Next(TRecord& r) {
    if (FPos + 4 > FStream.size()) return false;
    r.Type = U16(FStream, FPos);
    r.Data = BodyAt(FStream, FPos);
    const size_t from = FPos;
    while (FPos + 4 <= FStream.size() && U16(FStream, FPos) == 0x003C) BodyAt(FStream, FPos);
    r.Continues = FStream.substr(from, FPos - from);
    return true;
  }

 private:
  std::string_view FStream;
  size_t FPos;
};

std::string ErrorText(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    default: return "#N/A";
  }
}

double RkValue(uint32_t rk) {
  double d;
  if (rk & 2) {
    d = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = uint64_t{rk & 0xFFFFFFFCu} << 32;
    std::memcpy(&d, &bits, 8);
  }
  return rk & 1 ? d / 100 : d;
}

// Which of the substreams a worksheet's record names are dialog sheets:
// the BOF of one is a worksheet's, and its WSBOOL (0x0081) carries the
// dialog bit. Each is asked in order until one is no dialog sheet, so a
// record met again, by a walk that has joined an earlier one, leads where
// that walk led: to a dialog sheet. No record is thus walked twice.
class TDialogSheets {
 public:
  TDialogSheets(std::string_view stream, TInflation& inflation) : FStream(stream) {
    inflation.Keep(stream.size() / 8 + 1);
    FMet.resize(stream.size());
  }
  // Damage when the substream begins with no worksheet's BOF.
  bool Is(uint32_t at) {
    TRecords records(FStream, at);
    TRecord r;
    if (!records.Next(r) || r.Type != 0x0809 || U16(r.Data, 2) != 0x0010) Broken();
    for (size_t next = records.Position(); records.Next(r) && r.Type != 0x000A && r.Type != 0x0809;
         next = records.Position()) {
      if (FMet[next]) return true;
      FMet[next] = true;
      if (r.Type == 0x0081) return (U16(r.Data, 0) & 0x0010) != 0;
    }
    return false;
  }

 private:
  std::string_view FStream;
  std::vector<bool> FMet;  // records walked, by where they begin
};

// The cells of a workbook file's bytes; damage raises TDamaged.
void ReadCells(const std::string& bytes, const std::string& sheetName, const TCellSink& sink,
               TInflation& inflation) {
  const std::filesystem::path& file = inflation.File();
  const std::string stream = CompoundStream(bytes, u"Workbook", inflation);
  const auto unsupported = [&file] { Refuse(file, "不支持的Excel文件格式，请另存为Excel 97-2003或.xlsx工作簿"); };
  if (stream.empty()) unsupported();

  // The workbook globals: sheets, formats, cell formats, strings.
  TRecords globals(stream, 0);
  TRecord r;
  if (!globals.Next(r) || r.Type != 0x0809 || U16(r.Data, 0) != 0x0600) unsupported();
  bool date1904 = false;
  TDateFormats dateFormats;
  std::map<uint16_t, uint32_t> formats;  // where each one's date format stands; at most one an id of 16 bits
  std::vector<uint32_t> styles;
  TSharedStrings strings;
  bool anySheet = false;
  bool namedOther = false;  // the sheet asked for by name is a chart, a macro sheet ...
  // Where the sheets their records call worksheets begin, in order (with a
  // name given, the first of that name): a dialog sheet's record calls it
  // one too, and only its substream tells.
  std::vector<uint32_t> candidates;
  while (globals.Next(r) && r.Type != 0x000A) {
    switch (r.Type) {
      case 0x002F: Refuse(file, "Excel文件有密码保护，无法读取");
      case 0x0022: date1904 = U16(r.Data, 0) == 1; break;
      case 0x041E: {
        TStringReader s(r.Data);
        const uint16_t id = s.Word(), length = s.Word();
        if (length > kMaxFormatChars) Broken();
        formats[id] = dateFormats.Add(TDateFormat::Of(id, s.String(length)), inflation);
        break;
      }
      case 0x00E0: {
        const uint16_t format = U16(r.Data, 2);
        const auto it = formats.find(format);
        inflation.Keep(sizeof(uint32_t));
        styles.push_back(it == formats.end() ? dateFormats.Add(TDateFormat::Of(format, {}), inflation) : it->second);
        break;
      }
      case 0x0085: {
        if (r.Data.size() < 8) break;
        TStringReader s(r.Data.substr(7));
        if (r.Data[5] != 0) {  // worksheets only; another's name only to say what it is
          if (!sheetName.empty() && !namedOther)
            namedOther = platform::Utf8ToGbk(s.String(static_cast<uint8_t>(r.Data[6]))) == sheetName;
          break;
        }
        const std::string name = platform::Utf8ToGbk(s.String(static_cast<uint8_t>(r.Data[6])));
        anySheet = true;
        if (sheetName.empty() || (candidates.empty() && name == sheetName)) {
          inflation.Keep(sizeof(uint32_t));
          candidates.push_back(U32(r.Data, 0));
        }
        break;
      }
      case 0x00FC: {
        // As many strings as the record counts, all within it and its continuations.
        const uint32_t count = U32(r.Data, 4);
        TStringReader s(r.Data.substr(8), r.Continues);
        for (uint32_t i = 0; i < count; ++i) {
          const uint16_t length = s.Word();
          const std::string text = s.String(length);
          if (length > kMaxCellChars)
            strings.AddTooLong(inflation);
          else
            strings.Add(text, inflation);
        }
        break;
      }
      default: break;
    }
  }
  if (!anySheet) Refuse(file, "Excel文件中没有工作表");
  TDialogSheets dialogs(stream, inflation);
  const auto sheet = std::find_if(candidates.begin(), candidates.end(), [&](uint32_t at) { return !dialogs.Is(at); });
  if (sheet == candidates.end() && sheetName.empty()) Refuse(file, "Excel文件中没有工作表");
  if (sheet == candidates.end() && (namedOther || !candidates.empty()))
    Refuse(file, "Excel文件中的" + sheetName + "不是工作表");
  if (sheet == candidates.end()) Refuse(file, "Excel文件中找不到工作表" + sheetName);
  const uint32_t sheetAt = *sheet;

  // The sheet's substream begins with its own BOF, of a worksheet: an
  // offset naming anything else (the globals at 0, say) is damage.
  TRecords records(stream, sheetAt);
  if (!records.Next(r) || r.Type != 0x0809 || U16(r.Data, 2) != 0x0010) Broken();
  TCell cell;
  std::string number;
  // Every cell is read and checked; only a cell wanted is handed over.
  auto Wanted = [&](uint16_t row, uint16_t column) { return !sink.Wants || sink.Wants(column, row); };
  auto Take = [&](uint16_t row, uint16_t column, std::string_view text, std::string problem) {
    cell.Row = row;
    cell.Column = column;
    cell.Text = text;
    cell.Problem = std::move(problem);
    inflation.Keep(kKeptCellWeight + cell.Text.size() + cell.Problem.size());
    sink.Take(cell);
  };
  auto Number = [&](uint16_t row, uint16_t column, uint16_t style, double value) {
    if (!Wanted(row, column)) return;
    number = CellNumberText(value, dateFormats[style < styles.size() ? styles[style] : 0].KindOf(value), date1904);
    Take(row, column, number, {});
  };
  auto Text = [&](uint16_t row, uint16_t column, std::string_view text) {
    if (Wanted(row, column)) Take(row, column, text, {});
  };
  auto Problem = [&](uint16_t row, uint16_t column, std::string problem) {
    if (Wanted(row, column)) Take(row, column, {}, std::move(problem));
  };
  // A text of that many characters, or the refusal naming its cell.
  auto Checked = [&](uint16_t row, uint16_t column, uint16_t length) {
    if (length > kMaxCellChars) RefuseTooLongText(file, column, row);
    return length;
  };
  // A formula's text result follows in a STRING record.
  int32_t pendingRow = -1, pendingColumn = -1;
  while (records.Next(r) && r.Type != 0x000A) {
    const std::string_view d = r.Data;
    switch (r.Type) {
      case 0x00FD: case 0x0204: case 0x00D6: case 0x0203: case 0x027E: case 0x0205: case 0x0006: case 0x0201:
        if (U16(d, 2) > kMaxXlsColumn) RefusePastLastColumn(file, U16(d, 2), U16(d, 0));
        break;
      case 0x00BD:  // MULRK and MULBLANK: first column, a run of cells, last column
      case 0x00BE: {
        const size_t cell = r.Type == 0x00BD ? 6 : 2;
        if (d.size() < 6 || (d.size() - 6) % cell != 0) Broken();
        const uint32_t first = U16(d, 2), last = first + static_cast<uint32_t>((d.size() - 6) / cell) - 1;
        if (d.size() > 6 && last > kMaxXlsColumn)
          RefusePastLastColumn(file, static_cast<int32_t>(std::max<uint32_t>(first, kMaxXlsColumn + 1)), U16(d, 0));
        if (d.size() == 6 || U16(d, d.size() - 2) != last) Broken();
        break;
      }
      default: break;
    }
    switch (r.Type) {
      case 0x00FD: {  // LABELSST
        const uint32_t index = U32(d, 6);
        if (index >= strings.Count()) Broken();
        if (strings.TooLong(index)) RefuseTooLongText(file, U16(d, 2), U16(d, 0));
        Text(U16(d, 0), U16(d, 2), strings[index]);
        break;
      }
      case 0x0204:    // LABEL
      case 0x00D6: {  // RSTRING
        if (d.size() < 8) Broken();
        TStringReader s(d.substr(8));
        Text(U16(d, 0), U16(d, 2), s.String(Checked(U16(d, 0), U16(d, 2), U16(d, 6))));
        break;
      }
      case 0x0203: Number(U16(d, 0), U16(d, 2), U16(d, 4), F64(d, 6)); break;
      case 0x027E: Number(U16(d, 0), U16(d, 2), U16(d, 4), RkValue(U32(d, 6))); break;
      case 0x00BD: {  // MULRK, its columns checked above
        const uint16_t row = U16(d, 0), first = U16(d, 2);
        for (size_t at = 4, c = first; at + 6 <= d.size() - 2; at += 6, ++c)
          Number(row, static_cast<uint16_t>(c), U16(d, at), RkValue(U32(d, at + 2)));
        break;
      }
      case 0x0205: {  // BOOLERR
        if (d.size() < 8) Broken();
        const uint8_t value = static_cast<uint8_t>(d[6]);
        if (d[7] == 0)
          Text(U16(d, 0), U16(d, 2), value ? "TRUE" : "FALSE");
        else
          Problem(U16(d, 0), U16(d, 2), ErrorProblem(ErrorText(value)));
        break;
      }
      case 0x0006: {  // FORMULA: the result cached with it
        if (d.size() < 14) Broken();
        const uint16_t row = U16(d, 0), column = U16(d, 2);
        if (U16(d, 12) != 0xFFFF) {
          Number(row, column, U16(d, 4), F64(d, 6));
          break;
        }
        switch (d[6]) {
          case 0: pendingRow = row, pendingColumn = column; break;
          case 1: Text(row, column, d[8] ? "TRUE" : "FALSE"); break;
          case 2: Problem(row, column, ErrorProblem(ErrorText(static_cast<uint8_t>(d[8])))); break;
          default: Text(row, column, ""); break;
        }
        break;
      }
      case 0x0207: {  // STRING
        if (pendingRow < 0) break;
        if (d.size() < 2) Broken();
        const uint16_t row = static_cast<uint16_t>(pendingRow), column = static_cast<uint16_t>(pendingColumn);
        TStringReader s(d.substr(2), r.Continues);
        Text(row, column, s.String(Checked(row, column, U16(d, 0))));
        pendingRow = pendingColumn = -1;
        break;
      }
      default: break;
    }
  }
}

}  // namespace

void ReadXlsCells(const std::filesystem::path& file, const std::string& sheetName, const TCellSink& sink) {
  const auto unreadable = [&file] { Refuse(file, "无法读取Excel文件"); };
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0 || !in.seekg(0)) unreadable();
  // The file's bytes are the first the reading holds: a file past the limit
  // is refused unread.
  TInflation inflation(file);
  if (static_cast<uint64_t>(size) > inflation.Left()) RefuseTooLarge(file);
  inflation.Keep(static_cast<uint64_t>(size));
  // The header first: a file it does not fit is refused unread.
  std::string bytes(static_cast<size_t>(std::min<std::streamoff>(size, 512)), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) unreadable();
  if (!HeaderFits(bytes, static_cast<uint64_t>(size))) RefuseDamaged(file);
  bytes.resize(static_cast<size_t>(size));
  if (!in.read(bytes.data() + 512, size - 512)) unreadable();
  try {
    ReadCells(bytes, sheetName, sink, inflation);
  } catch (const TDamaged&) {
    RefuseDamaged(file);
  }
}

}  // namespace tax::excel
