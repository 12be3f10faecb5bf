// The .xlsx reader: the parts are read in one pass each by a small scanner,
// so a long sheet never becomes a tree of nodes. Parts are UTF-8 unless they
// declare otherwise (the rule of XML, whatever the producer wrote).

#include "platform/codec/codec.h"
#include "platform/zip/archive.h"
#include "rtl/exceptions.h"
#include "tax/declare/U_ExcelImport_read.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tax::excel {

namespace {

// The elements and texts of one part, front to back. Names lose their
// prefix; attribute values and texts come with their references resolved.
class TScanner {
 public:
  enum TToken { Start, End, Text, Eof };

  TScanner(std::string_view bytes, std::string part) : FPart(std::move(part)) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.substr(0, 5) == "<?xml") {
      const std::string_view decl = bytes.substr(0, bytes.find("?>"));
      const size_t at = decl.find("encoding");
      if (at != std::string_view::npos) {
        const size_t q = decl.find_first_of("\"'", at);
        const size_t e = q == std::string_view::npos ? q : decl.find(decl[q], q + 1);
        std::string name(decl.substr(q + 1, e == std::string_view::npos ? 0 : e - q - 1));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != "utf-8" && name != "utf8") throw rtl::Exception("不支持的XML编码：" + name);
      }
    }
    FText = bytes;
  }

  TToken Next() {
    FAttrs.clear();
    FValue.clear();
    if (FPendingEnd) {
      FPendingEnd = false;
      return End;
    }
    for (;;) {
      if (FPos >= FText.size()) return Eof;
      if (FText[FPos] != '<') {
        const size_t lt = FText.find('<', FPos);
        Decode(FText.substr(FPos, lt - FPos), FValue);
        FPos = lt == std::string_view::npos ? FText.size() : lt;
        return Text;
      }
      if (StartsWith("<!--")) {
        Skip("-->");
      } else if (StartsWith("<![CDATA[")) {
        const size_t end = FText.find("]]>", FPos + 9);
        if (end == std::string_view::npos) Fail();
        FValue.assign(FText.substr(FPos + 9, end - FPos - 9));
        FPos = end + 3;
        return Text;
      } else if (StartsWith("<?") || StartsWith("<!")) {
        Skip(">");
      } else if (StartsWith("</")) {
        FPos += 2;
        FName = ReadName();
        SkipBlanks();
        Expect('>');
        return End;
      } else {
        ++FPos;
        FName = ReadName();
        return ReadAttributes();
      }
    }
  }

  std::string_view Name() const { return FName; }
  const std::string& Value() const { return FValue; }
  // An attribute by its name without prefix; "" when missing.
  std::string Attr(std::string_view name) const {
    for (const auto& [n, v] : FAttrs)
      if (n == name) return v;
    return {};
  }
  bool Has(std::string_view name) const {
    for (const auto& a : FAttrs)
      if (a.first == name) return true;
    return false;
  }
  // The texts up to the end of the element just started.
  std::string InnerText() {
    std::string text;
    for (int depth = 1; depth > 0;) {
      switch (Next()) {
        case Start: ++depth; break;
        case End: --depth; break;
        case Text: text += FValue; break;
        case Eof: Fail();
      }
    }
    return text;
  }
  [[noreturn]] void Fail() const { throw rtl::Exception("Excel文件格式错误：" + FPart); }

 private:
  bool StartsWith(std::string_view s) const { return FText.substr(FPos, s.size()) == s; }
  void Skip(std::string_view end) {
    const size_t at = FText.find(end, FPos);
    if (at == std::string_view::npos) Fail();
    FPos = at + end.size();
  }
  void SkipBlanks() {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) ++FPos;
  }
  void Expect(char c) {
    if (FPos >= FText.size() || FText[FPos] != c) Fail();
    ++FPos;
  }
  // The name without its prefix.
  std::string_view ReadName() {
    const size_t from = FPos;
    while (FPos < FText.size() && !std::isspace(static_cast<unsigned char>(FText[FPos])) && FText[FPos] != '>' &&
           FText[FPos] != '/' && FText[FPos] != '=')
      ++FPos;
    if (FPos == from) Fail();
    std::string_view name = FText.substr(from, FPos - from);
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }
  TToken ReadAttributes() {
    for (;;) {
      SkipBlanks();
      if (StartsWith("/>")) {
        FPos += 2;
        FPendingEnd = true;
        return Start;
      }
      if (StartsWith(">")) {
        ++FPos;
        return Start;
      }
      const std::string_view name = ReadName();
      SkipBlanks();
      Expect('=');
      SkipBlanks();
      if (FPos >= FText.size() || (FText[FPos] != '"' && FText[FPos] != '\'')) Fail();
      const size_t end = FText.find(FText[FPos], FPos + 1);
      if (end == std::string_view::npos) Fail();
      std::string value;
      Decode(FText.substr(FPos + 1, end - FPos - 1), value);
      FAttrs.emplace_back(name, std::move(value));
      FPos = end + 1;
    }
  }
  void Decode(std::string_view raw, std::string& out) const {
    out.reserve(out.size() + raw.size());
    for (size_t i = 0; i < raw.size();) {
      if (raw[i] != '&') {
        const size_t amp = raw.find('&', i);
        out.append(raw.substr(i, amp - i));
        i = amp == std::string_view::npos ? raw.size() : amp;
        continue;
      }
      const size_t semi = raw.find(';', i);
      if (semi == std::string_view::npos) Fail();
      const std::string_view ref = raw.substr(i + 1, semi - i - 1);
      if (ref == "lt")
        out += '<';
      else if (ref == "gt")
        out += '>';
      else if (ref == "amp")
        out += '&';
      else if (ref == "quot")
        out += '"';
      else if (ref == "apos")
        out += '\'';
      else if (ref.size() > 1 && ref[0] == '#') {
        const bool hex = ref[1] == 'x' || ref[1] == 'X';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        uint32_t c = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
        if (ec != std::errc() || end != digits.data() + digits.size() || c == 0 || c > 0x10FFFF) Fail();
        AppendUtf8(out, c);
      } else {
        Fail();
      }
      i = semi + 1;
    }
  }

  std::string FPart;
  std::string_view FText;
  size_t FPos = 0;
  bool FPendingEnd = false;
  std::string_view FName;
  std::string FValue;
  std::vector<std::pair<std::string_view, std::string>> FAttrs;
};

// Characters the format writes as _xHHHH_ (a carriage return, say).
std::string UnescapeXstring(std::string text) {
  size_t at = text.find("_x");
  if (at == std::string::npos) return text;
  std::string out;
  size_t from = 0;
  for (; at != std::string::npos; at = text.find("_x", at + 1)) {
    uint32_t c = 0;
    if (at + 7 > text.size() || text[at + 6] != '_') continue;
    const auto [end, ec] = std::from_chars(text.data() + at + 2, text.data() + at + 6, c, 16);
    if (ec != std::errc() || end != text.data() + at + 6) continue;
    out.append(text, from, at - from);
    AppendUtf8(out, c);
    from = at + 7;
    at += 6;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// A part's bytes; a missing part that is not required reads as empty.
std::string ReadPart(const TInflation& inflation, const std::string& part, bool required) {
  std::string bytes;
  switch (platform::ReadZipEntryUpTo(inflation.File(), part, bytes, inflation.Limit())) {
    case platform::ZipEntryRead::Read: break;
    case platform::ZipEntryRead::NoEntry:
      if (required) throw rtl::Exception("Excel文件格式错误：" + part);
      break;
    case platform::ZipEntryRead::TooLarge: inflation.TooLarge();
    case platform::ZipEntryRead::NoArchive: RefuseDamaged(inflation.File());
    case platform::ZipEntryRead::Damaged: throw rtl::Exception("Excel文件格式错误：" + part);
  }
  return bytes;
}

// A count an element declares, for reserving: no more items than its part
// can hold at `smallest` bytes an item, whatever the count says.
size_t DeclaredCount(const std::string& count, size_t partSize, size_t smallest) {
  size_t n = 0;
  std::from_chars(count.data(), count.data() + count.size(), n);
  return std::min(n, partSize / smallest);
}

// The texts of a string item: its runs, without the phonetic guides.
std::string StringItem(TScanner& xml) {
  std::string text;
  for (int depth = 1; depth > 0;) {
    switch (xml.Next()) {
      case TScanner::Start:
        if (xml.Name() == "rPh") {
          xml.InnerText();
        } else {
          ++depth;
          if (xml.Name() == "t") {
            text += xml.InnerText();
            --depth;
          }
        }
        break;
      case TScanner::End: --depth; break;
      case TScanner::Text: break;
      case TScanner::Eof: xml.Fail();
    }
  }
  return UnescapeXstring(std::move(text));
}

// Every string of the workbook in one buffer, each item an end offset: an
// empty item costs four bytes, not a string of its own.
class TSharedStrings {
 public:
  static_assert(TInflation::kCap <= UINT32_MAX);
  void Reserve(size_t items) { FEnds.reserve(items); }
  void Add(std::string_view text) {
    FText += text;
    FEnds.push_back(static_cast<uint32_t>(FText.size()));
  }
  size_t Count() const { return FEnds.size(); }
  std::string_view operator[](size_t i) const {
    const uint32_t from = i == 0 ? 0 : FEnds[i - 1];
    return std::string_view(FText).substr(from, FEnds[i] - from);
  }

 private:
  std::string FText;
  std::vector<uint32_t> FEnds;
};

struct TBook {
  std::string SheetPart;
  bool Date1904 = false;
  std::vector<TDateKind> Styles;  // date kind of each cell format
  TSharedStrings Strings;
};

// The part a relationship's target names, its ".." steps taken.
std::string TargetPart(const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  const std::string path = "xl/" + target;
  std::vector<std::string_view> steps;
  for (size_t from = 0; from <= path.size();) {
    const size_t slash = std::min(path.find('/', from), path.size());
    const std::string_view step = std::string_view(path).substr(from, slash - from);
    if (step != "..")
      steps.push_back(step);
    else if (!steps.empty())
      steps.pop_back();
    from = slash + 1;
  }
  std::string part;
  for (const std::string_view step : steps) {
    if (!part.empty()) part += '/';
    part += step;
  }
  return part;
}

TBook ReadBook(const TInflation& inflation, const std::string& sheetName) {
  TBook book;
  std::string id, chosen;
  {
    const std::string bytes = ReadPart(inflation, "xl/workbook.xml", true);
    TScanner xml(bytes, "xl/workbook.xml");
    bool any = false;
    for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
      if (t != TScanner::Start) continue;
      if (xml.Name() == "workbookPr") {
        const std::string v = xml.Attr("date1904");
        book.Date1904 = v == "1" || v == "true";
      } else if (xml.Name() == "sheet") {
        any = true;
        const std::string name = platform::Utf8ToGbk(xml.Attr("name"));
        if (id.empty() && (sheetName.empty() || name == sheetName)) {
          id = xml.Attr("id");
          chosen = name;
        }
      }
    }
    if (!any) throw rtl::Exception("Excel文件中没有工作表");
    if (id.empty()) throw rtl::Exception("Excel文件中找不到工作表" + sheetName);
  }
  {
    const std::string bytes = ReadPart(inflation, "xl/_rels/workbook.xml.rels", true);
    TScanner xml(bytes, "xl/_rels/workbook.xml.rels");
    for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next())
      if (t == TScanner::Start && xml.Name() == "Relationship" && xml.Attr("Id") == id)
        book.SheetPart = TargetPart(xml.Attr("Target"));
    if (book.SheetPart.empty()) throw rtl::Exception("Excel文件中找不到工作表" + chosen);
  }
  {
    const std::string bytes = ReadPart(inflation, "xl/styles.xml", false);
    TScanner xml(bytes, "xl/styles.xml");
    // The kind of each format once, as its code is read: a format's code is
    // not scanned again for every cell format that names it.
    std::unordered_map<int32_t, TDateKind> formats;
    bool inCellXfs = false;
    for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
      if (t == TScanner::End && xml.Name() == "cellXfs") inCellXfs = false;
      if (t != TScanner::Start) continue;
      if (xml.Name() == "numFmt") {
        const int32_t id = std::atoi(xml.Attr("numFmtId").c_str());
        formats[id] = DateKindOfFormat(id, xml.Attr("formatCode"));
      } else if (xml.Name() == "cellXfs") {
        inCellXfs = true;
        book.Styles.reserve(DeclaredCount(xml.Attr("count"), bytes.size(), 5));
      } else if (inCellXfs && xml.Name() == "xf") {
        const int32_t format = std::atoi(xml.Attr("numFmtId").c_str());
        const auto custom = formats.find(format);
        book.Styles.push_back(custom != formats.end() ? custom->second : DateKindOfFormat(format, {}));
      }
    }
  }
  {
    const std::string bytes = ReadPart(inflation, "xl/sharedStrings.xml", false);
    TScanner xml(bytes, "xl/sharedStrings.xml");
    for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
      if (t != TScanner::Start) continue;
      if (xml.Name() == "sst")
        book.Strings.Reserve(DeclaredCount(xml.Attr("uniqueCount"), bytes.size(), 5));
      else if (xml.Name() == "si")
        book.Strings.Add(StringItem(xml));
    }
  }
  return book;
}

// Column and row of a reference such as "AB12", from 0; false when it is
// none or lies past the sheet's last row or column.
bool CellOfRef(std::string_view ref, int32_t& column, int32_t& row) {
  size_t i = 0;
  int32_t c = 0;
  for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
    c = c * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    if (c > kMaxColumn + 1) return false;
  }
  int32_t r = 0;
  const auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
  if (i == 0 || ec != std::errc() || end != ref.data() + ref.size() || r < 1 || r > kMaxRow + 1) return false;
  column = c - 1;
  row = r - 1;
  return true;
}

}  // namespace

void ReadXlsxCells(const std::filesystem::path& file, const std::string& sheetName, const TCellSink& sink) {
  TInflation inflation(file);
  const TBook book = ReadBook(inflation, sheetName);
  const std::string bytes = ReadPart(inflation, book.SheetPart, true);
  TScanner xml(bytes, book.SheetPart);
  int32_t row = -1, column = -1;
  TCell cell;
  for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
    if (t != TScanner::Start) continue;
    if (xml.Name() == "row") {
      // References may be left out: the next row, the next cell.
      const std::string r = xml.Attr("r");
      int32_t number = 0;
      if (r.empty()) {
        if (++row > kMaxRow) xml.Fail();
      } else if (std::from_chars(r.data(), r.data() + r.size(), number).ec != std::errc() || number < 1 ||
                 number > kMaxRow + 1) {
        xml.Fail();
      } else {
        row = number - 1;
      }
      column = -1;
      continue;
    }
    if (xml.Name() != "c") continue;
    const std::string ref = xml.Attr("r");
    if (ref.empty()) {
      ++column;
    } else if (!CellOfRef(ref, column, row)) {
      xml.Fail();
    }
    if (row < 0 || column > kMaxColumn) xml.Fail();
    const std::string type = xml.Attr("t");
    const size_t style = static_cast<size_t>(std::max(0, std::atoi(xml.Attr("s").c_str())));
    std::string value, inlineText;
    bool hasValue = false, formula = false;
    for (int depth = 1; depth > 0;) {
      const auto token = xml.Next();
      if (token == TScanner::Eof) xml.Fail();
      if (token == TScanner::End) {
        --depth;
      } else if (token == TScanner::Start) {
        if (xml.Name() == "v") {
          value = xml.InnerText();
          hasValue = true;
        } else if (xml.Name() == "is") {
          inlineText = StringItem(xml);
          hasValue = true;
        } else if (xml.Name() == "f") {
          formula = true;
          xml.InnerText();
        } else {
          xml.InnerText();
        }
      }
    }
    cell.Column = column;
    cell.Row = row;
    cell.Text.clear();
    cell.Problem.clear();
    if (type == "inlineStr") {
      cell.Text = inlineText;
    } else if (formula && (!hasValue || (value.empty() && type != "str"))) {
      cell.Problem = NoResultProblem();
    } else if (!hasValue) {
      continue;  // a cell with a format only
    } else if (type == "s") {
      size_t index = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
      if (ec != std::errc() || end != value.data() + value.size() || index >= book.Strings.Count()) xml.Fail();
      // One long string named by every cell would otherwise cost its length
      // for each of them.
      const std::string_view text = book.Strings[index];
      inflation.Spend(text.size());
      cell.Text = text;
    } else if (type == "str") {
      cell.Text = UnescapeXstring(value);
    } else if (type == "b") {
      cell.Text = value == "1" || value == "true" ? "TRUE" : "FALSE";
    } else if (type == "e") {
      cell.Problem = ErrorProblem(value);
    } else {
      double number = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (ec != std::errc() || end != value.data() + value.size()) xml.Fail();
      cell.Text =
          CellNumberText(number, style < book.Styles.size() ? book.Styles[style] : TDateKind::None, book.Date1904);
    }
    sink(cell);
  }
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace tax::excel
