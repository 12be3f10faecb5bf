// The .xlsx reader: the parts are read in one pass each by a small scanner,
// so a long sheet never becomes a tree of nodes. Parts are UTF-8 unless they
// declare otherwise (the rule of XML, whatever the producer wrote).

#include "platform/codec/codec.h"
#include "platform/zip/archive.h"
#include "rtl/exceptions.h"
#include "tax/declare/U_ExcelImport_read.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tax::excel {

namespace {

// Appends piece to out up to one byte past cap; false once out holds more
// than cap bytes.
bool AppendUpTo(std::string& out, std::string_view piece, size_t cap) {
  if (out.size() > cap) return false;
  const size_t room = cap - out.size();
  out.append(piece.substr(0, room < piece.size() ? room + 1 : piece.size()));
  return out.size() <= cap;
}

// What isspace takes for a blank in the C locale, without its call.
constexpr bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The most bytes of values the format bounds, as UTF-8: a number or a cell
// reference, a type or an encoding name, a relationship id, a sheet name,
// a number format's code, a relationship target (a part name: a zip name's
// 16-bit length).
constexpr size_t kShortBytes = 32, kEncodingBytes = 40, kIdBytes = 255, kSheetNameBytes = 4 * kMaxSheetNameChars,
                 kFormatBytes = 4 * kMaxFormatChars, kTargetBytes = 65535;

// The elements and texts of one part, front to back. Names lose their
// prefix. A text is handed over as it stands in the part and decoded only
// when the reader takes it; of the attributes, only the first of each name
// the reader asked for is noted. So markup that is not read costs its
// scanning and nothing kept, however much of it there is. References are
// checked wherever they stand, read or not.
class TScanner {
 public:
  enum TToken { Start, End, Text, Eof };

  TScanner(std::string_view bytes, const std::filesystem::path& file,
           std::initializer_list<std::string_view> attributes)
      : FFile(file) {
    FWanted = std::min(attributes.size(), kMaxWanted);
    std::copy_n(attributes.begin(), FWanted, FNames.begin());
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.substr(0, 5) == "<?xml") {
      const std::string_view decl = bytes.substr(0, bytes.find("?>"));
      const size_t at = decl.find("encoding");
      if (at != std::string_view::npos) {
        const size_t q = decl.find_first_of("\"'", at);
        const size_t e = q == std::string_view::npos ? q : decl.find(decl[q], q + 1);
        if (e == std::string_view::npos || e - q - 1 > kEncodingBytes) Fail();
        std::string name(decl.substr(q + 1, e - q - 1));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != "utf-8" && name != "utf8") Fail();
      }
    }
    FText = bytes;
  }

  TToken Next() {
    FFound.fill(false);
    FRaw = {};
    if (FPendingEnd) {
      FPendingEnd = false;
      return End;
    }
    for (;;) {
      if (FPos >= FText.size()) return Eof;
      if (FText[FPos] != '<') {
        const size_t lt = std::min(FText.find('<', FPos), FText.size());
        FRaw = FText.substr(FPos, lt - FPos);
        FLiteral = false;
        FPos = lt;
        Decode(FRaw, nullptr, 0);
        return Text;
      }
      const char second = FPos + 1 < FText.size() ? FText[FPos + 1] : '\0';
      if (second == '/') {
        FPos += 2;
        FName = ReadName();
        SkipBlanks();
        Expect('>');
        return End;
      } else if (second != '!' && second != '?') {
        ++FPos;
        FName = ReadName();
        FInRoot = true;
        return ReadAttributes();
      } else if (StartsWith("<!--")) {
        Skip("-->");
      } else if (StartsWith("<!DOCTYPE")) {
        SkipDoctype();
      } else if (StartsWith("<![CDATA[")) {
        const size_t end = FText.find("]]>", FPos + 9);
        if (end == std::string_view::npos) Fail();
        FRaw = FText.substr(FPos + 9, end - FPos - 9);
        FLiteral = true;
        FPos = end + 3;
        return Text;
      } else if (second == '?') {
        // a processing instruction ends only at "?>", whatever ">" it holds
        Skip("?>");
      } else {
        Skip(">");
      }
    }
  }

  std::string_view Name() const { return FName; }
  // An attribute of the element just started, by its name without prefix
  // (one of those the scanner was made for); "" when missing. One longer
  // than `cap` bytes is damage, refused before more of it is copied.
  std::string Attr(std::string_view name, size_t cap) const {
    std::string value;
    for (size_t i = 0; i < FWanted; ++i)
      if (FNames[i] == name && FFound[i] && !Decode(FValues[i], &value, cap)) Fail();
    return value;
  }
  // Whether an attribute (as Attr) is `wanted`, letter case of ASCII
  // ignored; one longer is not, and is not copied.
  bool AttrIsNoCase(std::string_view name, std::string_view wanted) const {
    std::string value;
    for (size_t i = 0; i < FWanted; ++i)
      if (FNames[i] == name && FFound[i]) {
        Decode(FValues[i], &value, wanted.size());
        break;
      }
    return value.size() == wanted.size() &&
           std::equal(value.begin(), value.end(), wanted.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  }
  // The text just read onto out, decoded; false once out holds more than
  // cap bytes (it then holds cap + 1 of them).
  bool AppendText(std::string& out, size_t cap) const {
    return FLiteral ? AppendUpTo(out, FRaw, cap) : Decode(FRaw, &out, cap);
  }
  // The texts up to the end of the element just started, onto out; false
  // when they are more than cap bytes (the rest is passed over).
  bool AppendInnerText(std::string& out, size_t cap) {
    bool fits = true;
    for (int depth = 1; depth > 0;) {
      switch (Next()) {
        case Start: ++depth; break;
        case End: --depth; break;
        case Text: fits = fits && AppendText(out, cap); break;
        case Eof: Fail();
      }
    }
    return fits;
  }
  // Passes over what is left of the element just started.
  void SkipElement() {
    for (int depth = 1; depth > 0;) {
      switch (Next()) {
        case Start: ++depth; break;
        case End: --depth; break;
        case Text: break;
        case Eof: Fail();
      }
    }
  }
  [[noreturn]] void Fail() const { RefuseDamaged(FFile); }

 private:
  static constexpr size_t kMaxWanted = 3;

  bool StartsWith(std::string_view s) const { return FText.substr(FPos, s.size()) == s; }
  void Skip(std::string_view end) {
    const size_t at = FText.find(end, FPos);
    if (at == std::string_view::npos) Fail();
    FPos = at + end.size();
  }
  // <!DOCTYPE S Name (S ExternalID)? S? ('[' intSubset ']' S?)? '>', once,
  // before the root element: the internal subset holds declarations,
  // comments, processing instructions, parameter-entity references and
  // blanks, nothing nested, and a ">" inside a quoted literal ends nothing.
  // Anything else is damage. Read front to back once.
  void SkipDoctype() {
    if (FDoctype || FInRoot) Fail();
    FDoctype = true;
    FPos += 9;
    if (FPos >= FText.size() || !IsBlank(FText[FPos])) Fail();
    SkipBlanks();
    if (SkipDeclared("[>") == 0) Fail();  // the root element's name
    // the external identifier: keywords and literals
    for (;;) {
      SkipBlanks();
      if (StartsWith(">")) {
        ++FPos;
        return;
      }
      if (StartsWith("[")) break;
      if (SkipDeclared("[>") == 0) Fail();
    }
    for (++FPos;;) {
      SkipBlanks();
      if (FPos >= FText.size()) Fail();
      if (FText[FPos] == ']') break;
      if (FText[FPos] == '%') {
        ++FPos;
        if (SkipDeclared(";") == 0) Fail();
        Expect(';');
      } else if (StartsWith("<!--")) {
        Skip("-->");
      } else if (StartsWith("<?")) {
        Skip("?>");
      } else if (StartsWith("<!ELEMENT") || StartsWith("<!ATTLIST") || StartsWith("<!ENTITY") ||
                 StartsWith("<!NOTATION")) {
        FPos += 2;
        while (SkipDeclared(">") > 0 || SkipBlanks() > 0) {
        }
        Expect('>');
      } else {
        Fail();
      }
    }
    ++FPos;
    SkipBlanks();
    Expect('>');
  }
  // Passes over names, words and quoted literals of a declaration up to a
  // blank or one of `ends`; markup ("<", "[", "]") outside a literal is
  // damage. The bytes passed over.
  size_t SkipDeclared(std::string_view ends) {
    const size_t from = FPos;
    while (FPos < FText.size() && !IsBlank(FText[FPos]) && ends.find(FText[FPos]) == std::string_view::npos) {
      const char c = FText[FPos];
      if (c == '<' || c == '[' || c == ']') Fail();
      if (c == '"' || c == '\'') {
        const size_t end = FText.find(c, FPos + 1);
        if (end == std::string_view::npos) Fail();
        FPos = end + 1;
      } else {
        ++FPos;
      }
    }
    return FPos - from;
  }
  // The blanks passed over.
  size_t SkipBlanks() {
    const size_t from = FPos;
    while (FPos < FText.size() && IsBlank(FText[FPos])) ++FPos;
    return FPos - from;
  }
  void Expect(char c) {
    if (FPos >= FText.size() || FText[FPos] != c) Fail();
    ++FPos;
  }
  // The name without its prefix.
  std::string_view ReadName() {
    const size_t from = FPos;
    while (FPos < FText.size() && !IsBlank(FText[FPos]) && FText[FPos] != '>' && FText[FPos] != '/' &&
           FText[FPos] != '=')
      ++FPos;
    if (FPos == from) Fail();
    std::string_view name = FText.substr(from, FPos - from);
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }
  TToken ReadAttributes() {
    for (;;) {
      SkipBlanks();
      const char c = FPos < FText.size() ? FText[FPos] : '\0';
      if (c == '/' && FPos + 1 < FText.size() && FText[FPos + 1] == '>') {
        FPos += 2;
        FPendingEnd = true;
        return Start;
      }
      if (c == '>') {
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
      const std::string_view value = FText.substr(FPos + 1, end - FPos - 1);
      Decode(value, nullptr, 0);
      for (size_t i = 0; i < FWanted; ++i)
        if (!FFound[i] && FNames[i] == name) {
          FFound[i] = true;
          FValues[i] = value;
        }
      FPos = end + 1;
    }
  }
  // Resolves the references of raw onto out, up to cap bytes as
  // AppendUpTo; out null: only checks them.
  bool Decode(std::string_view raw, std::string* out, size_t cap) const {
    for (size_t i = 0; i < raw.size();) {
      if (raw[i] != '&') {
        const size_t amp = std::min(raw.find('&', i), raw.size());
        if (out && !AppendUpTo(*out, raw.substr(i, amp - i), cap)) return false;
        i = amp;
        continue;
      }
      const size_t semi = raw.find(';', i);
      if (semi == std::string_view::npos) Fail();
      const std::string_view ref = raw.substr(i + 1, semi - i - 1);
      uint32_t c = 0;
      if (ref == "lt")
        c = '<';
      else if (ref == "gt")
        c = '>';
      else if (ref == "amp")
        c = '&';
      else if (ref == "quot")
        c = '"';
      else if (ref == "apos")
        c = '\'';
      else if (ref.size() > 1 && ref[0] == '#') {
        const bool hex = ref[1] == 'x' || ref[1] == 'X';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
        if (ec != std::errc() || end != digits.data() + digits.size() || c == 0 || c > 0x10FFFF) Fail();
      } else {
        Fail();
      }
      if (out) {
        if (out->size() > cap) return false;
        AppendUtf8(*out, c);
        if (out->size() > cap) return false;
      }
      i = semi + 1;
    }
    return true;
  }

  std::filesystem::path FFile;
  std::string_view FText;
  size_t FPos = 0;
  bool FPendingEnd = false;
  bool FDoctype = false, FInRoot = false;  // a document type read; the root element begun
  std::string_view FName;
  std::string_view FRaw;  // the text just read, as it stands
  bool FLiteral = false;  // ... in a CDATA section
  // The attributes asked for, and where the element just started has them.
  std::array<std::string_view, kMaxWanted> FNames, FValues;
  std::array<bool, kMaxWanted> FFound{};
  size_t FWanted = 0;
};

// Characters the format writes as _xHHHH_ (a carriage return, say), undone
// in place: the text only gets shorter.
void UnescapeXstring(std::string& text) {
  size_t at = text.find("_x");
  if (at == std::string::npos) return;
  size_t to = 0, from = 0;
  const auto keep = [&](size_t end) {
    std::memmove(text.data() + to, text.data() + from, end - from);
    to += end - from;
  };
  for (; at != std::string::npos; at = text.find("_x", at + 1)) {
    uint32_t c = 0;
    if (at + 7 > text.size() || text[at + 6] != '_') continue;
    const auto [end, ec] = std::from_chars(text.data() + at + 2, text.data() + at + 6, c, 16);
    if (ec != std::errc() || end != text.data() + at + 6) continue;
    keep(at);
    std::string character;  // at most three bytes: no further than the escape
    AppendUtf8(character, c);
    text.replace(to, character.size(), character);
    to += character.size();
    from = at + 7;
    at += 6;
  }
  keep(text.size());
  text.resize(to);
}

// A workbook's archive and what reading it may still cost.
struct TArchive {
  platform::ZipReading Zip;
  TInflation& Inflation;
};

// A part's bytes, which count against the reading's limit; a missing part
// that is not required reads as empty.
std::string ReadPart(TArchive& archive, const std::string& part, bool required) {
  std::string bytes;
  TInflation& inflation = archive.Inflation;
  switch (archive.Zip.Read(part, bytes, inflation.Left())) {
    case platform::ZipEntryRead::Read: break;
    case platform::ZipEntryRead::NoEntry:
      if (required) RefuseDamaged(inflation.File());
      break;
    case platform::ZipEntryRead::TooLarge: inflation.TooLarge();
    case platform::ZipEntryRead::NoMemory:
    case platform::ZipEntryRead::TooManyEntries: RefuseTooLarge(inflation.File());
    case platform::ZipEntryRead::NoArchive:
    case platform::ZipEntryRead::Damaged: RefuseDamaged(inflation.File());
  }
  inflation.Keep(bytes.size());
  return bytes;
}

// The texts of a string item onto out: its runs, without the phonetic
// guides, its escapes undone. False when the item is longer than a cell
// holds (what out holds then is no text).
bool AppendStringItem(TScanner& xml, std::string& out) {
  bool fits = true;
  for (int depth = 1; depth > 0;) {
    switch (xml.Next()) {
      case TScanner::Start:
        if (xml.Name() == "rPh")
          xml.SkipElement();
        else if (xml.Name() != "t")
          ++depth;
        else if (fits)
          fits = xml.AppendInnerText(out, kMaxCellRawBytes);
        else
          xml.SkipElement();
        break;
      case TScanner::End: --depth; break;
      case TScanner::Text: break;
      case TScanner::Eof: xml.Fail();
    }
  }
  if (!fits) return false;
  UnescapeXstring(out);
  return !TooLongForACell(out);
}

// A whole number of an attribute; 0 when it starts with none.
int32_t IntOf(std::string_view text) {
  int32_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

// The date kind of each number format by its id, in order of the ids: a
// lookup costs the same whatever ids the file chose.
class TNumberFormats {
 public:
  void Add(int32_t id, TDateKind kind, TInflation& inflation) {
    inflation.Keep(sizeof(TEntry));
    FById.push_back({id, static_cast<uint32_t>(FById.size()), kind});
  }
  // Once all are added: the last of those of one id holds. Sorted in place
  // by id and order: a stable sort's buffer would cost half as much again.
  void Sort() {
    std::sort(FById.begin(), FById.end(),
              [](const TEntry& a, const TEntry& b) { return a.Id != b.Id ? a.Id < b.Id : a.Order < b.Order; });
    size_t kept = 0;
    for (size_t i = 0; i < FById.size(); ++i) {
      if (kept > 0 && FById[kept - 1].Id == FById[i].Id)
        FById[kept - 1] = FById[i];
      else
        FById[kept++] = FById[i];
    }
    FById.resize(kept);
  }
  TDateKind KindOf(int32_t id) const {
    const auto it = std::lower_bound(FById.begin(), FById.end(), id,
                                     [](const TEntry& e, int32_t wanted) { return e.Id < wanted; });
    return it != FById.end() && it->Id == id ? it->Kind : DateKindOfFormat(id, {});
  }
  void Reserve(size_t n) { FById.reserve(n); }

 private:
  struct TEntry {
    int32_t Id;
    uint32_t Order;
    TDateKind Kind;
  };
  std::vector<TEntry> FById;
};

struct TBook {
  std::string SheetPart;
  bool Date1904 = false;
  std::vector<TDateKind> Styles;  // date kind of each cell format
  TSharedStrings Strings;
};

// The part a relationship's target names: a reference relative to the
// workbook's part "/xl/workbook.xml" (or from the package's root when it
// begins with "/"), its "." steps dropped and each ".." taking back the step
// before it, none above the root. Each step is added once and taken back at
// most once.
std::string TargetPart(const std::string& target) {
  const bool absolute = !target.empty() && target[0] == '/';
  std::string part = absolute ? "" : "/xl";
  for (size_t from = absolute ? 1 : 0; from <= target.size();) {
    const size_t slash = std::min(target.find('/', from), target.size());
    const std::string_view step = std::string_view(target).substr(from, slash - from);
    if (step == "..") {
      part.resize(part.empty() ? 0 : part.rfind('/'));
    } else if (step != ".") {
      part += '/';
      part += step;
    }
    from = slash + 1;
  }
  return part.empty() ? part : part.substr(1);
}

// Whether the part a worksheet's relationship leads to is a worksheet: so
// the package's content types say (the part's own, else its extension's),
// or, where they give it none of its own, it lies where worksheets lie. The
// workbook's own part, its relationships or the content types are none.
bool IsWorksheetPart(TArchive& archive, const std::string& part) {
  constexpr std::string_view kWorksheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
  constexpr std::string_view kPlace = "xl/worksheets/";
  const size_t dot = part.rfind('.'), slash = part.rfind('/');
  const std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                    ? std::string()
                                    : part.substr(dot + 1);
  const std::string name = "/" + part;
  const std::string bytes = ReadPart(archive, "[Content_Types].xml", false);
  TScanner xml(bytes, archive.Inflation.File(), {"PartName", "Extension", "ContentType"});
  bool byExtension = false;
  for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
    if (t != TScanner::Start) continue;
    if (xml.Name() == "Override" && xml.AttrIsNoCase("PartName", name))
      return xml.AttrIsNoCase("ContentType", kWorksheet);
    if (xml.Name() == "Default" && !extension.empty() && xml.AttrIsNoCase("Extension", extension))
      byExtension = byExtension || xml.AttrIsNoCase("ContentType", kWorksheet);
  }
  return byExtension || (part.compare(0, kPlace.size(), kPlace) == 0 && part.size() > kPlace.size() &&
                         part.find('/', kPlace.size()) == std::string::npos);
}

// Of the styles, the date kind of each cell format. Number formats come
// before the cell formats that name them; those met later (a differential
// format's, say) name no cell format.
void ReadStyles(TArchive& archive, TBook& book) {
  TInflation& inflation = archive.Inflation;
  const std::string bytes = ReadPart(archive, "xl/styles.xml", false);
  TScanner xml(bytes, inflation.File(), {"numFmtId", "formatCode"});
  TNumberFormats formats;
  // The fewest bytes a number format or a cell format takes: "<numFmt/>", "<xf/>".
  formats.Reserve(bytes.size() / 9);
  bool inCellXfs = false, sorted = false;
  for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
    if (t == TScanner::End && xml.Name() == "cellXfs") inCellXfs = false;
    if (t != TScanner::Start) continue;
    if (xml.Name() == "numFmt" && !sorted) {
      const int32_t id = IntOf(xml.Attr("numFmtId", kShortBytes));
      const std::string code = xml.Attr("formatCode", kFormatBytes);
      if (Utf8Characters(code) > kMaxFormatChars) xml.Fail();
      formats.Add(id, DateKindOfFormat(id, code), inflation);
    } else if (xml.Name() == "cellXfs") {
      inCellXfs = true;
      if (!sorted) formats.Sort();
      sorted = true;
      book.Styles.reserve(bytes.size() / 5);
    } else if (inCellXfs && xml.Name() == "xf") {
      inflation.Keep(sizeof(TDateKind));
      book.Styles.push_back(formats.KindOf(IntOf(xml.Attr("numFmtId", kShortBytes))));
    }
  }
}

TBook ReadBook(TArchive& archive, const std::string& sheetName) {
  TBook book;
  const std::filesystem::path& file = archive.Inflation.File();
  std::string id, chosen;
  {
    const std::string bytes = ReadPart(archive, "xl/workbook.xml", true);
    TScanner xml(bytes, file, {"date1904", "name", "id"});
    bool any = false;
    for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
      if (t != TScanner::Start) continue;
      if (xml.Name() == "workbookPr") {
        const std::string v = xml.Attr("date1904", kShortBytes);
        book.Date1904 = v == "1" || v == "true";
      } else if (xml.Name() == "sheet") {
        any = true;
        if (!id.empty()) continue;
        const std::string utf8 = xml.Attr("name", kSheetNameBytes);
        if (Utf8Characters(utf8) > kMaxSheetNameChars) xml.Fail();
        const std::string name = platform::Utf8ToGbk(utf8);
        if (sheetName.empty() || name == sheetName) {
          id = xml.Attr("id", kIdBytes);
          chosen = name;
        }
      }
    }
    if (!any) Refuse(file, "Excel文件中没有工作表");
    if (id.empty()) Refuse(file, "Excel文件中找不到工作表" + sheetName);
  }
  {
    const std::string bytes = ReadPart(archive, "xl/_rels/workbook.xml.rels", true);
    TScanner xml(bytes, file, {"Id", "Target"});
    for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next())
      if (t == TScanner::Start && xml.Name() == "Relationship" && xml.Attr("Id", kIdBytes) == id)
        book.SheetPart = TargetPart(xml.Attr("Target", kTargetBytes));
    if (book.SheetPart.empty()) Refuse(file, "Excel文件中找不到工作表" + chosen);
  }
  if (!IsWorksheetPart(archive, book.SheetPart)) RefuseDamaged(file);
  ReadStyles(archive, book);
  {
    TInflation& inflation = archive.Inflation;
    const std::string bytes = ReadPart(archive, "xl/sharedStrings.xml", false);
    TScanner xml(bytes, file, {});
    // The shortest item is "<si/>"; no text is longer than its markup.
    book.Strings.Reserve(bytes.size() / 5, bytes.size());
    std::string text;
    for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
      if (t != TScanner::Start || xml.Name() != "si") continue;
      text.clear();
      if (AppendStringItem(xml, text))
        book.Strings.Add(text, inflation);
      else
        book.Strings.AddTooLong(inflation);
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
  TArchive archive{{}, inflation};
  // The directory is the first the reading holds.
  switch (archive.Zip.Open(file, kMaxParts, inflation.Left())) {
    case platform::ZipEntryRead::Read: break;
    case platform::ZipEntryRead::TooManyEntries:
    case platform::ZipEntryRead::TooLarge:
    case platform::ZipEntryRead::NoMemory: RefuseTooLarge(file);
    default: RefuseDamaged(file);
  }
  inflation.Keep(archive.Zip.DirectoryBytes());
  const TBook book = ReadBook(archive, sheetName);
  const std::string bytes = ReadPart(archive, book.SheetPart, true);
  TScanner xml(bytes, file, {"r", "t", "s"});
  int32_t row = -1, column = -1;
  // The texts of the cell being read, each gathered once: that of its
  // value, that of its inline string.
  std::string value, inlineText;
  std::string number;
  TCell cell;
  for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
    if (t != TScanner::Start) continue;
    if (xml.Name() == "row") {
      // References may be left out: the next row, the next cell.
      const std::string r = xml.Attr("r", kShortBytes);
      int32_t n = 0;
      if (r.empty()) {
        if (++row > kMaxRow) xml.Fail();
      } else if (std::from_chars(r.data(), r.data() + r.size(), n).ec != std::errc() || n < 1 || n > kMaxRow + 1) {
        xml.Fail();
      } else {
        row = n - 1;
      }
      column = -1;
      continue;
    }
    if (xml.Name() != "c") continue;
    const std::string ref = xml.Attr("r", kShortBytes);
    if (ref.empty()) {
      ++column;
    } else if (!CellOfRef(ref, column, row)) {
      xml.Fail();
    }
    if (row < 0 || column > kMaxColumn) xml.Fail();
    const std::string type = xml.Attr("t", kShortBytes);
    const size_t style = static_cast<size_t>(std::max(0, IntOf(xml.Attr("s", kShortBytes))));
    value.clear();
    inlineText.clear();
    bool hasValue = false, formula = false, fits = true;
    for (int depth = 1; depth > 0;) {
      const auto token = xml.Next();
      if (token == TScanner::Eof) xml.Fail();
      if (token == TScanner::End) {
        --depth;
      } else if (token == TScanner::Start) {
        if (xml.Name() == "v") {
          value.clear();
          fits = xml.AppendInnerText(value, kMaxCellRawBytes) && fits;
          hasValue = true;
        } else if (xml.Name() == "is") {
          inlineText.clear();
          fits = AppendStringItem(xml, inlineText) && fits;
          hasValue = true;
        } else {
          formula = formula || xml.Name() == "f";
          xml.SkipElement();
        }
      }
    }
    if (!fits) RefuseTooLongText(file, column, row);
    // What the cell shows, checked whether it is wanted or not; its text is
    // built only for a cell wanted.
    std::string_view text;
    bool isNumber = false, isError = false, noResult = false;
    double numberValue = 0;
    if (type == "inlineStr") {
      text = inlineText;
    } else if (formula && (!hasValue || (value.empty() && type != "str"))) {
      noResult = true;
    } else if (!hasValue) {
      continue;  // a cell with a format only
    } else if (type == "s") {
      size_t index = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
      if (ec != std::errc() || end != value.data() + value.size() || index >= book.Strings.Count()) xml.Fail();
      if (book.Strings.TooLong(index)) RefuseTooLongText(file, column, row);
      text = book.Strings[index];
    } else if (type == "str") {
      UnescapeXstring(value);
      if (TooLongForACell(value)) RefuseTooLongText(file, column, row);
      text = value;
    } else if (type == "b") {
      text = value == "1" || value == "true" ? "TRUE" : "FALSE";
    } else if (type == "e") {
      isError = true;
    } else {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), numberValue);
      if (ec != std::errc() || end != value.data() + value.size()) xml.Fail();
      isNumber = true;
    }
    if (sink.Wants && !sink.Wants(column, row)) continue;
    cell.Column = column;
    cell.Row = row;
    cell.Problem = noResult ? NoResultProblem() : isError ? ErrorProblem(value) : std::string();
    if (isNumber) {
      number = CellNumberText(numberValue, style < book.Styles.size() ? book.Styles[style] : TDateKind::None,
                              book.Date1904);
      text = number;
    }
    cell.Text = text;
    inflation.Keep(kKeptCellWeight + cell.Text.size() + cell.Problem.size());
    sink.Take(cell);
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
