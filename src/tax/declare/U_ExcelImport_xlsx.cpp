// The .xlsx reader: each part is read in one pass by a streaming XML
// parser, so a long sheet never becomes a tree of nodes, and a part reads
// here as any conforming parser reads it.

#include "platform/codec/codec.h"
#include "platform/zip/archive.h"
#include "rtl/exceptions.h"
#include "tax/declare/U_ExcelImport_read.h"

// The parser is built with its document-type support, whose bounds on
// entity expansion are declared only under this name.
#define XML_DTD 1
#include <expat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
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

// The most bytes of values the format bounds, as UTF-8: a number or a cell
// reference, a type, a relationship id, a sheet name, a number format's
// code, a relationship target (a part name: a zip name's 16-bit length).
constexpr size_t kShortBytes = 32, kIdBytes = 255, kSheetNameBytes = 4 * kMaxSheetNameChars,
                 kFormatBytes = 4 * kMaxFormatChars, kTargetBytes = 65535;

// What the parser holds counts against the reading's limit, beside what the
// reading keeps: each block carries its size and whose it is before it.
// The parser's interface takes no context for its allocations, so the
// scanner at work names itself here while it calls the parser.
struct TParserAccount {
  TInflation* Inflation = nullptr;
  uint64_t Held = 0;
  bool Refused = false;  // an allocation past the limit was refused
  bool Admits(size_t more) {
    const uint64_t left = Inflation->Left();
    if (more <= left && Held <= left - more) return true;
    Refused = true;
    return false;
  }
};
thread_local TParserAccount* tAccount = nullptr;

struct TBlockHead {
  TParserAccount* Account;
  size_t Size;
};
constexpr size_t kHeadBytes = alignof(std::max_align_t);
static_assert(sizeof(TBlockHead) <= kHeadBytes);

TBlockHead& HeadOf(void* data) { return *reinterpret_cast<TBlockHead*>(static_cast<char*>(data) - kHeadBytes); }

void* ParserMalloc(size_t size) {
  TParserAccount* account = tAccount;
  if (size > SIZE_MAX - kHeadBytes || (account && !account->Admits(size))) return nullptr;
  char* block = static_cast<char*>(std::malloc(kHeadBytes + size));
  if (!block) return nullptr;
  new (block) TBlockHead{account, size};
  if (account) account->Held += size;
  return block + kHeadBytes;
}

void ParserFree(void* data) {
  if (!data) return;
  const TBlockHead head = HeadOf(data);
  if (head.Account) head.Account->Held -= head.Size;
  std::free(static_cast<char*>(data) - kHeadBytes);
}

void* ParserRealloc(void* data, size_t size) {
  if (!data) return ParserMalloc(size);
  const TBlockHead head = HeadOf(data);
  if (size > SIZE_MAX - kHeadBytes || (head.Account && size > head.Size && !head.Account->Admits(size - head.Size)))
    return nullptr;
  char* block = static_cast<char*>(std::realloc(static_cast<char*>(data) - kHeadBytes, kHeadBytes + size));
  if (!block) return nullptr;
  reinterpret_cast<TBlockHead*>(block)->Size = size;
  if (head.Account) head.Account->Held = head.Account->Held - head.Size + size;
  return block + kHeadBytes;
}

const XML_Memory_Handling_Suite kParserMemory = {ParserMalloc, ParserRealloc, ParserFree};

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The namespaces whose elements a part holds as its own: SpreadsheetML's
// (transitional or Strict) in the workbook's parts, the package's in the
// relationships and the content types.
using TVocabulary = std::span<const std::string_view>;
constexpr std::string_view kSpreadsheetMl[] = {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                               "http://purl.oclc.org/ooxml/spreadsheetml/main"};
constexpr std::string_view kRelationshipsMl[] = {"http://schemas.openxmlformats.org/package/2006/relationships"};
constexpr std::string_view kContentTypesMl[] = {"http://schemas.openxmlformats.org/package/2006/content-types"};

// The elements and texts of one part, front to back, as a conforming XML
// parser reads them: what it refuses is damage. The part's own elements
// lose their prefix (as do those in no namespace); an element of another
// namespace keeps its prefix and colon (":" alone before it for a default
// namespace of its own), so that it never reads as one of the part's own
// of the same local name. An extension list of the part's own, where later
// versions and other makers put what they add, is passed over whole.
// Of the attributes, only the first of each name the reader asked for is
// noted, and of its value no more than any bound of the format lets
// through. The part is fed to the parser a piece at a time; what the
// parser hands over of a piece waits here until the reader takes it, and
// counts against the reading's limit meanwhile. (The parser is never made
// to pause instead: resumed inside an entity, this one loses its place.)
class TScanner {
 public:
  enum TToken { Start, End, Text, Eof };

  TScanner(std::string_view bytes, TInflation& inflation, TVocabulary own,
           std::initializer_list<std::string_view> attributes)
      : FBytes(bytes), FOwn(own) {
    FAccount.Inflation = &inflation;
    FWanted = std::min(attributes.size(), kMaxWanted);
    std::copy_n(attributes.begin(), FWanted, FNames.begin());
    const TCharging charging(FAccount);
    FParser = XML_ParserCreate_MM(nullptr, &kParserMemory, nullptr);
    if (!FParser) inflation.TooLarge();
    XML_SetUserData(FParser, this);
    XML_SetElementHandler(FParser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(FParser, OnText);
    XML_SetEntityDeclHandler(FParser, OnEntity);
    // Past the parser's first few megabytes, entities may add no more than
    // the part itself holds: a part made to expand costs about its own
    // size, not a hundred times it.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(FParser, kMaxAmplification);
  }
  ~TScanner() {
    const TCharging charging(FAccount);
    XML_ParserFree(FParser);
  }
  TScanner(const TScanner&) = delete;
  TScanner& operator=(const TScanner&) = delete;

  TToken Next() {
    while (FTaken == FCount) {
      FCount = FTaken = FValueCount = 0;
      FQueuedBytes = 0;
      if (FFinished) return Eof;
      Parse();
    }
    FAt = &FEvents[FTaken++];
    return FAt->Token;
  }

  std::string_view Name() const { return FAt->Name; }
  // An attribute of the element just started, by its name without prefix
  // (one of those the scanner was made for); "" when missing. One longer
  // than `cap` bytes is damage.
  std::string Attr(std::string_view name, size_t cap) const {
    const std::string* value = ValueOf(name);
    if (!value) return {};
    if (value->size() > cap) Fail();
    return *value;
  }
  // An attribute (as Attr) onto out, "" when missing; false, out left
  // empty, when it is longer than cap bytes.
  bool AttrFits(std::string_view name, size_t cap, std::string& out) const {
    out.clear();
    const std::string* value = ValueOf(name);
    if (!value) return true;
    if (value->size() > cap) return false;
    out = *value;
    return true;
  }
  // The text just read onto out; false once out holds more than cap bytes
  // (it then holds cap + 1 of them).
  bool AppendText(std::string& out, size_t cap) const { return AppendUpTo(out, FAt->Text, cap); }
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
  [[noreturn]] void Fail() const { RefuseDamaged(FAccount.Inflation->File()); }

 private:
  static constexpr size_t kMaxWanted = 4;
  // What the parser is given at once.
  static constexpr size_t kPiece = 16 << 10;
  // The longest name and attribute value kept: one past every bound the
  // reader checks, so that a longer one is still seen as too long.
  static constexpr size_t kNameBytes = 256, kValueBytes = kTargetBytes + 2, kKeptRoom = 4096;
  // The entities a part may declare: their nesting costs the parser its
  // stack, and no workbook declares any.
  static constexpr int kMaxEntities = 256;
  static constexpr float kMaxAmplification = 2.0f;
  // What a node of the map of prefixes costs beside its key's text.
  static constexpr size_t kMapNodeBytes = 64;

  // An event holds no room for attributes: most have none asked for, and
  // an event's cost is the same however many names a scanner asks for.
  struct TEvent {
    TToken Token = Eof;
    uint32_t FirstValue = 0, ValueCount = 0;  // its attributes asked for, in FValues
    std::string Name, Text;
  };
  struct TValue {
    size_t Wanted = 0;  // which of the names asked for
    std::string Text;
  };
  struct TPrefixHash {
    using is_transparent = void;
    size_t operator()(std::string_view prefix) const { return std::hash<std::string_view>()(prefix); }
  };
  // Whether each prefix declared names one of the part's own namespaces.
  using TPrefixes = std::unordered_map<std::string, bool, TPrefixHash, std::equal_to<>>;
  // A prefix declared on the way to the element read (its entry in the
  // map, whose place a rehash keeps), with whether it named one of the
  // part's own before, where it did.
  struct TBinding {
    TPrefixes::value_type* Entry = nullptr;
    size_t Depth = 0;
    std::optional<bool> Before;
  };

  // Names this scanner's account as the one the parser's memory is charged
  // to, for the length of one call into the parser.
  class TCharging {
   public:
    explicit TCharging(TParserAccount& account) : FBefore(tAccount) { tAccount = &account; }
    ~TCharging() { tAccount = FBefore; }
    TCharging(const TCharging&) = delete;
    TCharging& operator=(const TCharging&) = delete;

   private:
    TParserAccount* FBefore;
  };

  void Parse() {
    const TCharging charging(FAccount);
    const size_t n = std::min(kPiece, FBytes.size() - FFed);
    const bool last = FFed + n == FBytes.size();
    const XML_Status status = XML_Parse(FParser, FBytes.data() + FFed, static_cast<int>(n), last);
    FFed += n;
    FFinished = last;
    if (status != XML_STATUS_OK) {
      if (FAccount.Refused || FQueueTooLarge || XML_GetErrorCode(FParser) == XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
        FAccount.Inflation->TooLarge();
      if (FTooManyEntities || FNoMemory || XML_GetErrorCode(FParser) == XML_ERROR_NO_MEMORY)
        RefuseTooLarge(FAccount.Inflation->File());
      Fail();
    }
  }

  // A text used before, for another: it keeps its room, unless that room
  // is more than a few such texts need.
  static void Reuse(std::string& text) {
    if (text.capacity() > kKeptRoom)
      std::string().swap(text);
    else
      text.clear();
  }
  // The next event's place.
  TEvent& Queue(TToken token, const XML_Char* name) {
    if (FCount == FEvents.size()) FEvents.emplace_back();
    TEvent& event = FEvents[FCount++];
    FQueuedBytes += sizeof(TEvent);
    event.Token = token;
    event.FirstValue = static_cast<uint32_t>(FValueCount);
    event.ValueCount = 0;
    Reuse(event.Name);
    Reuse(event.Text);
    if (name) NameOf(name, event.Name);
    return event;
  }
  // An element's name as the readers see it, by the namespaces declared
  // where it stands.
  void NameOf(const XML_Char* qualified, std::string& out) const {
    const char* colon = std::strchr(qualified, ':');
    if (!colon) {
      if (FDefaultOwn) return Assign(out, qualified);
      out.assign(1, ':');
    } else {
      const auto it = FOwnByPrefix.find(std::string_view(qualified, static_cast<size_t>(colon - qualified)));
      // a prefix never declared, as before namespaces were looked at
      if (it == FOwnByPrefix.end() || it->second) return Assign(out, colon + 1);
      out.clear();
    }
    out.append(qualified, strnlen(qualified, kNameBytes));
  }
  static void Assign(std::string& out, const XML_Char* name) { out.assign(name, strnlen(name, kNameBytes)); }
  // What waits counts with what the parser holds: past what the reading
  // may still spend, the parsing ends there.
  void CheckQueue() {
    if (FAccount.Admits(FQueuedBytes + FBindingBytes)) return;
    FQueueTooLarge = true;
    XML_StopParser(FParser, XML_FALSE);
  }

  // What the handlers hold may not be had: no exception may pass through
  // the parser, which is C, so the parsing ends there and is refused.
  template <typename F>
  static void Guarded(void* self, F take) {
    TScanner& s = *static_cast<TScanner*>(self);
    try {
      take(s);
      s.CheckQueue();
    } catch (const std::exception&) {
      s.FNoMemory = true;
      XML_StopParser(s.FParser, XML_FALSE);
    }
  }
  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    Guarded(self, [&](TScanner& s) { s.TakeStart(name, attributes); });
  }
  static void XMLCALL OnEnd(void* self, const XML_Char* name) {
    Guarded(self, [&](TScanner& s) { s.TakeEnd(name); });
  }
  static void XMLCALL OnText(void* self, const XML_Char* text, int length) {
    Guarded(self, [&](TScanner& s) {
      if (s.FPassing > 0) return;
      // One text, however the parser cuts it, is one event.
      TEvent& event = s.FCount > 0 && s.FEvents[s.FCount - 1].Token == Text ? s.FEvents[s.FCount - 1]
                                                                             : s.Queue(Text, nullptr);
      event.Text.append(text, static_cast<size_t>(length));
      s.FQueuedBytes += static_cast<size_t>(length);
    });
  }
  void TakeStart(const XML_Char* name, const XML_Char** attributes) {
    if (FPassing > 0) {
      ++FPassing;
      return;
    }
    ++FDepth;
    for (const XML_Char** a = attributes; a[0]; a += 2)
      if (IsDeclaration(a[0])) Declare(a[0], a[1]);
    TEvent& event = Queue(Start, name);
    if (std::string_view(event.Name) == "extLst") {
      --FCount;
      FQueuedBytes -= sizeof(TEvent);
      Leave();
      FPassing = 1;
      return;
    }
    for (const XML_Char** a = attributes; a[0]; a += 2) {
      if (IsDeclaration(a[0])) continue;
      std::string_view attribute(a[0]);
      const size_t colon = attribute.find(':');
      if (colon != std::string_view::npos) attribute.remove_prefix(colon + 1);
      for (size_t i = 0; i < FWanted; ++i)
        if (FNames[i] == attribute && !ValueAt(event, i)) {
          if (FValueCount == FValues.size()) FValues.emplace_back();
          TValue& value = FValues[FValueCount++];
          value.Wanted = i;
          Reuse(value.Text);
          value.Text.assign(std::string_view(a[1]).substr(0, kValueBytes));
          ++event.ValueCount;
          FQueuedBytes += sizeof(TValue) + value.Text.size();
        }
    }
  }
  void TakeEnd(const XML_Char* name) {
    if (FPassing > 0) {
      --FPassing;
      return;
    }
    Queue(End, name);
    Leave();
  }
  // "xmlns" declares the default namespace, for names without a prefix;
  // "xmlns:p" the prefix p.
  static bool IsDeclaration(const XML_Char* attribute) {
    return attribute[0] == 'x' && std::strncmp(attribute, "xmlns", 5) == 0 &&
           (attribute[5] == '\0' || attribute[5] == ':');
  }
  // A namespace declared by the element just started, for it and what it
  // holds. What a prefix named before comes back when the element ends.
  void Declare(std::string_view attribute, std::string_view uri) {
    const std::string_view prefix = attribute.size() > 5 ? attribute.substr(6) : std::string_view();
    const bool own = uri.empty() || std::find(FOwn.begin(), FOwn.end(), uri) != FOwn.end();
    TBinding& binding = FBindings.emplace_back();
    binding.Depth = FDepth;
    auto it = FOwnByPrefix.find(prefix);
    if (it == FOwnByPrefix.end())
      it = FOwnByPrefix.emplace(prefix, own).first;
    else
      binding.Before = std::exchange(it->second, own);
    binding.Entry = &*it;
    if (prefix.empty()) FDefaultOwn = own;
    FBindingBytes += BindingBytes(binding);
  }
  // The element at FDepth ends, and what it declared with it.
  void Leave() {
    for (; !FBindings.empty() && FBindings.back().Depth == FDepth; FBindings.pop_back()) {
      const TBinding& binding = FBindings.back();
      FBindingBytes -= BindingBytes(binding);
      if (binding.Entry->first.empty()) FDefaultOwn = binding.Before.value_or(true);
      if (binding.Before)
        binding.Entry->second = *binding.Before;
      else
        FOwnByPrefix.erase(FOwnByPrefix.find(binding.Entry->first));
    }
    --FDepth;
  }
  // A declaration, in the list and in the map's node.
  static size_t BindingBytes(const TBinding& binding) {
    return sizeof(TBinding) + kMapNodeBytes + binding.Entry->first.size();
  }
  // The value an event holds of the name asked for at that place.
  const std::string* ValueAt(const TEvent& event, size_t wanted) const {
    for (uint32_t v = event.FirstValue; v < event.FirstValue + event.ValueCount; ++v)
      if (FValues[v].Wanted == wanted) return &FValues[v].Text;
    return nullptr;
  }
  // The value the element just started holds of that name.
  const std::string* ValueOf(std::string_view name) const {
    for (size_t i = 0; i < FWanted; ++i)
      if (FNames[i] == name) return ValueAt(*FAt, i);
    return nullptr;
  }
  static void XMLCALL OnEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                               const XML_Char*, const XML_Char*, const XML_Char*) {
    TScanner& s = *static_cast<TScanner*>(self);
    if (++s.FEntities > kMaxEntities) {
      s.FTooManyEntities = true;
      XML_StopParser(s.FParser, XML_FALSE);
    }
  }

  std::string_view FBytes;
  TVocabulary FOwn;
  // The declarations in force, in the order made; whether each prefix names
  // one of the part's own namespaces, the default one's at hand.
  std::vector<TBinding> FBindings;
  TPrefixes FOwnByPrefix;
  bool FDefaultOwn = true;
  size_t FBindingBytes = 0;
  size_t FDepth = 0;    // elements open, of those not passed over
  size_t FPassing = 0;  // elements open inside the extension list passed over
  size_t FFed = 0;
  bool FFinished = false;
  TParserAccount FAccount;
  XML_Parser FParser = nullptr;
  int FEntities = 0;
  bool FTooManyEntities = false, FNoMemory = false, FQueueTooLarge = false;
  // What the parser handed over, the next to take, and the one taken last;
  // the values of their attributes.
  std::vector<TEvent> FEvents;
  size_t FCount = 0, FTaken = 0, FQueuedBytes = 0;
  std::vector<TValue> FValues;
  size_t FValueCount = 0;
  const TEvent* FAt = nullptr;
  // The attributes asked for.
  std::array<std::string_view, kMaxWanted> FNames;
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

// A part's bytes, which count against the reading's limit; none for a
// missing part that is not required.
std::optional<std::string> ReadPart(TArchive& archive, const std::string& part, bool required) {
  std::string bytes;
  TInflation& inflation = archive.Inflation;
  switch (archive.Zip.Read(part, bytes, inflation.Left())) {
    case platform::ZipEntryRead::Read: break;
    case platform::ZipEntryRead::NoEntry:
      if (required) RefuseDamaged(inflation.File());
      return std::nullopt;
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

// A value of one token as the schema's whitespace collapse leaves it:
// without the spaces, tabs and line ends about it.
std::string_view Collapsed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t from = text.find_first_not_of(kSpace);
  if (from == std::string_view::npos) return {};
  return text.substr(from, text.find_last_not_of(kSpace) - from + 1);
}

// Where the date format of each number format stands, by its id, in order
// of the ids: a lookup costs the same whatever ids the file chose.
class TNumberFormats {
 public:
  void Add(int32_t id, uint32_t format, TInflation& inflation) {
    inflation.Keep(sizeof(TEntry));
    FById.push_back({id, static_cast<uint32_t>(FById.size()), format});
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
  // Of the number format of that id, a built-in one where none is given.
  uint32_t FormatOf(int32_t id, TDateFormats& formats, TInflation& inflation) const {
    const auto it = std::lower_bound(FById.begin(), FById.end(), id,
                                     [](const TEntry& e, int32_t wanted) { return e.Id < wanted; });
    return it != FById.end() && it->Id == id ? it->Format : formats.Add(TDateFormat::Of(id, {}), inflation);
  }
  void Reserve(size_t n) { FById.reserve(n); }

 private:
  struct TEntry {
    int32_t Id;
    uint32_t Order;
    uint32_t Format;
  };
  std::vector<TEntry> FById;
};

// The day a book's "d" cells count from: 1899-12-30 in the 1900 date base
// system, which has no 29 February 1900; 1899-12-31 in the backward-
// compatible count, which has one; 1904-01-01 in the 1904 system.
enum class TDateBase : uint8_t { Compatible1900, Base1900, Base1904 };

struct TBook {
  std::string SheetPart;
  bool Date1904 = false;
  bool DateCompatibility = true;  // the backward-compatible 1900 count
  TDateBase DateBase() const {
    return Date1904 ? TDateBase::Base1904 : DateCompatibility ? TDateBase::Compatible1900 : TDateBase::Base1900;
  }
  TDateFormats Formats;
  std::vector<uint32_t> Styles;  // where the date format of each cell format stands
  TSharedStrings Strings;
  const TDateFormat& FormatOfStyle(size_t style) const {
    return Formats[style < Styles.size() ? Styles[style] : 0];
  }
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

// What a sheet of the workbook is. Only a worksheet holds cells to read; a
// chart sheet, a dialog sheet or a macro sheet is passed over; a part that
// is no sheet at all makes the workbook damaged.
enum class TSheetKind : uint8_t { None, Worksheet, Chart, Dialog, Macro };

// The kind a relationship's type names by its last step, as every producer
// writes it.
TSheetKind KindOfRelationship(std::string_view type) {
  const size_t slash = type.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? type : type.substr(slash + 1);
  if (last == "worksheet") return TSheetKind::Worksheet;
  if (last == "chartsheet") return TSheetKind::Chart;
  if (last == "dialogsheet") return TSheetKind::Dialog;
  if (last == "xlMacrosheet" || last == "xlIntlMacrosheet") return TSheetKind::Macro;
  return TSheetKind::None;
}

TSheetKind KindOfContentType(std::string_view type) {
  static constexpr std::pair<std::string_view, TSheetKind> kTypes[] = {
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", TSheetKind::Worksheet},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml", TSheetKind::Chart},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml", TSheetKind::Dialog},
      {"application/vnd.ms-excel.macrosheet+xml", TSheetKind::Macro},
      {"application/vnd.ms-excel.intlmacrosheet+xml", TSheetKind::Macro}};
  for (const auto& [name, kind] : kTypes)
    if (SameNoCase(type, name)) return kind;
  return TSheetKind::None;
}

// The kind of sheet that lies in a part's folder, where producers put them.
TSheetKind KindOfPlace(std::string_view part) {
  static constexpr std::pair<std::string_view, TSheetKind> kPlaces[] = {
      {"xl/worksheets/", TSheetKind::Worksheet},
      {"xl/chartsheets/", TSheetKind::Chart},
      {"xl/dialogsheets/", TSheetKind::Dialog},
      {"xl/macrosheets/", TSheetKind::Macro}};
  for (const auto& [place, kind] : kPlaces)
    if (part.size() > place.size() && part.substr(0, place.size()) == place &&
        part.find('/', place.size()) == std::string_view::npos)
      return kind;
  return TSheetKind::None;
}

// The parts that hold the package together are never sheets, whatever
// the content types say of them: the workbook's own part, the content
// types, and every part of relationships.
bool IsPackagePart(std::string_view part) {
  constexpr std::string_view kRels = ".rels";
  return SameNoCase(part, "xl/workbook.xml") || SameNoCase(part, "[Content_Types].xml") ||
         (part.size() >= kRels.size() && SameNoCase(part.substr(part.size() - kRels.size()), kRels));
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view ExtensionOf(std::string_view part) {
  const size_t dot = part.rfind('.'), slash = part.rfind('/');
  return dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ? std::string_view()
                                                                                           : part.substr(dot + 1);
}

// The kinds the package's content types give the parts asked about, read
// once front to back: a part's own content type, else one of its
// extension that names a kind of sheet (a worksheet's first), else where it
// lies. Names and extensions compare without regard to ASCII case.
class TContentTypes {
 public:
  TContentTypes(TArchive& archive, const std::vector<std::string_view>& parts) {
    TInflation& inflation = archive.Inflation;
    for (const std::string_view part : parts) {
      FParts.push_back({LowerAscii(std::string("/") + std::string(part)), TSheetKind::None, false});
      FExtensions.push_back({LowerAscii(ExtensionOf(part)), TSheetKind::None, false});
      inflation.Keep(2 * sizeof(TEntry) + part.size() + 1);
    }
    Sort(FParts);
    Sort(FExtensions);
    const std::optional<std::string> bytes = ReadPart(archive, "[Content_Types].xml", false);
    if (!bytes) return;
    TScanner xml(*bytes, inflation, kContentTypesMl, {"PartName", "Extension", "ContentType"});
    for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
      if (t != TScanner::Start) continue;
      const bool own = xml.Name() == "Override";
      if (!own && xml.Name() != "Default") continue;
      std::string name;
      if (!xml.AttrFits(own ? "PartName" : "Extension", kTargetBytes + 1, name)) continue;
      TEntry* entry = Find(own ? FParts : FExtensions, LowerAscii(name));
      if (!entry) continue;
      std::string type;
      const TSheetKind kind = xml.AttrFits("ContentType", kTargetBytes, type) ? KindOfContentType(type) : TSheetKind::None;
      if (own && !entry->Given) {
        entry->Given = true;
        entry->Kind = kind;
      } else if (!own && kind != TSheetKind::None && entry->Kind != TSheetKind::Worksheet) {
        entry->Given = true;
        entry->Kind = kind;
      }
    }
  }

  TSheetKind KindOf(std::string_view part) const {
    if (const TEntry* own = Find(FParts, LowerAscii(std::string("/") + std::string(part))); own && own->Given)
      return own->Kind;
    if (const TEntry* byExtension = Find(FExtensions, LowerAscii(ExtensionOf(part))); byExtension && byExtension->Given)
      return byExtension->Kind;
    return KindOfPlace(part);
  }

 private:
  struct TEntry {
    std::string Name;
    TSheetKind Kind;
    bool Given;  // a content type gives it its kind
  };
  static void Sort(std::vector<TEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
  }
  template <typename Entries>
  static auto Find(Entries& entries, const std::string& name) -> decltype(&entries.front()) {
    const auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                     [](const TEntry& e, const std::string& wanted) { return e.Name < wanted; });
    return it != entries.end() && it->Name == name ? &*it : nullptr;
  }

  std::vector<TEntry> FParts, FExtensions;
};

// Of the styles, the date format of each cell format. Number formats come
// before the cell formats that name them; those met later (a differential
// format's, say) name no cell format.
void ReadStyles(TArchive& archive, TBook& book) {
  TInflation& inflation = archive.Inflation;
  const std::optional<std::string> part = ReadPart(archive, "xl/styles.xml", false);
  if (!part) return;
  const std::string& bytes = *part;
  TScanner xml(bytes, inflation, kSpreadsheetMl, {"numFmtId", "formatCode"});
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
      formats.Add(id, book.Formats.Add(TDateFormat::Of(id, code), inflation), inflation);
    } else if (xml.Name() == "cellXfs") {
      inCellXfs = true;
      if (!sorted) formats.Sort();
      sorted = true;
      book.Styles.reserve(bytes.size() / 5);
    } else if (inCellXfs && xml.Name() == "xf") {
      inflation.Keep(sizeof(uint32_t));
      book.Styles.push_back(formats.FormatOf(IntOf(xml.Attr("numFmtId", kShortBytes)), book.Formats, inflation));
    }
  }
}

// A sheet of the workbook, as the workbook's part and its relationships
// name it.
struct TSheetEntry {
  std::string Name;  // GBK
  std::string Id, Part;
  TSheetKind Related = TSheetKind::None;  // what its relationship's type names
  bool Found = false;                     // its relationship is there
};

// The workbook's sheets in their order, each with the part its
// relationship leads to.
std::vector<TSheetEntry> ReadSheets(TArchive& archive, TBook& book) {
  TInflation& inflation = archive.Inflation;
  std::vector<TSheetEntry> sheets;
  {
    const std::string bytes = *ReadPart(archive, "xl/workbook.xml", true);
    TScanner xml(bytes, inflation, kSpreadsheetMl, {"date1904", "dateCompatibility", "name", "id"});
    // The date base is the workbook's own, a child of its root.
    int depth = 0;
    for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
      if (t == TScanner::End) --depth;
      if (t != TScanner::Start) continue;
      if (++depth == 2 && xml.Name() == "workbookPr") {
        const std::string v = xml.Attr("date1904", kShortBytes);
        book.Date1904 = v == "1" || v == "true";
        // An xsd:boolean; Excel's Strict books declare it false.
        const std::string compatibility = xml.Attr("dateCompatibility", kShortBytes);
        const std::string_view declared = Collapsed(compatibility);
        book.DateCompatibility = declared != "0" && declared != "false";
      } else if (xml.Name() == "sheet") {
        const std::string utf8 = xml.Attr("name", kSheetNameBytes);
        if (Utf8Characters(utf8) > kMaxSheetNameChars) xml.Fail();
        TSheetEntry& sheet = sheets.emplace_back();
        sheet.Name = platform::Utf8ToGbk(utf8);
        sheet.Id = xml.Attr("id", kIdBytes);
        inflation.Keep(sizeof(TSheetEntry) + sheet.Name.size() + sheet.Id.size());
      }
    }
  }
  if (sheets.empty()) return sheets;
  // The sheets by id, so that each relationship finds its own at a cost
  // that no choice of ids makes larger.
  std::vector<uint32_t> byId(sheets.size());
  inflation.Keep(byId.size() * sizeof(uint32_t));
  for (uint32_t i = 0; i < byId.size(); ++i) byId[i] = i;
  std::stable_sort(byId.begin(), byId.end(), [&](uint32_t a, uint32_t b) { return sheets[a].Id < sheets[b].Id; });
  const std::string bytes = *ReadPart(archive, "xl/_rels/workbook.xml.rels", true);
  TScanner xml(bytes, inflation, kRelationshipsMl, {"Id", "Target", "Type"});
  // Every id of the part, sheet's or not: the format makes them unique, and
  // readers differ on which of two with one id holds.
  std::vector<std::string> ids;
  for (auto t = xml.Next(); t != TScanner::Eof; t = xml.Next()) {
    if (t != TScanner::Start || xml.Name() != "Relationship") continue;
    const std::string id = xml.Attr("Id", kIdBytes);
    if (!id.empty()) {
      inflation.Keep(sizeof(std::string) + id.size());
      ids.push_back(id);
    }
    const auto [from, to] = std::equal_range(byId.begin(), byId.end(), id, [&](const auto& a, const auto& b) {
      if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::string>)
        return a < sheets[b].Id;
      else
        return sheets[a].Id < b;
    });
    if (from == to) continue;
    const std::string part = TargetPart(xml.Attr("Target", kTargetBytes));
    const TSheetKind related = KindOfRelationship(xml.Attr("Type", kTargetBytes));
    for (auto it = from; it != to; ++it) {
      TSheetEntry& sheet = sheets[*it];
      inflation.Keep(part.size());
      sheet.Part = part;
      sheet.Related = related;
      sheet.Found = true;
    }
  }
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) RefuseDamaged(inflation.File());
  return sheets;
}

// The sheet to read: the one of that name, or with none given the first
// worksheet. Every sheet's relationship is looked at, not only the one
// read: one that leads to no sheet makes the workbook damaged.
std::string ChosenSheetPart(TArchive& archive, const std::vector<TSheetEntry>& sheets, const std::string& sheetName) {
  const std::filesystem::path& file = archive.Inflation.File();
  if (sheets.empty()) Refuse(file, "Excel文件中没有工作表");
  std::vector<std::string_view> parts;
  for (const TSheetEntry& sheet : sheets)
    if (sheet.Found) parts.push_back(sheet.Part);
  archive.Inflation.Keep(parts.size() * sizeof(std::string_view) + sheets.size() * sizeof(TSheetKind));
  const TContentTypes types(archive, parts);
  std::vector<TSheetKind> kinds(sheets.size(), TSheetKind::None);
  for (size_t i = 0; i < sheets.size(); ++i) {
    const TSheetEntry& sheet = sheets[i];
    if (!sheet.Found) continue;
    if (IsPackagePart(sheet.Part)) RefuseDamaged(file);
    kinds[i] = sheet.Related != TSheetKind::None && sheet.Related != TSheetKind::Worksheet ? sheet.Related
                                                                                           : types.KindOf(sheet.Part);
    if (kinds[i] == TSheetKind::None) RefuseDamaged(file);
  }
  for (size_t i = 0; i < sheets.size(); ++i) {
    const TSheetEntry& sheet = sheets[i];
    if (!sheetName.empty() && sheet.Name != sheetName) continue;
    if (!sheet.Found) Refuse(file, "Excel文件中找不到工作表" + sheet.Name);
    if (kinds[i] == TSheetKind::Worksheet) return sheet.Part;
    if (!sheetName.empty()) Refuse(file, "Excel文件中的" + sheetName + "不是工作表");
  }
  Refuse(file, sheetName.empty() ? "Excel文件中没有工作表" : "Excel文件中找不到工作表" + sheetName);
}

TBook ReadBook(TArchive& archive, const std::string& sheetName) {
  TBook book;
  TInflation& inflation = archive.Inflation;
  book.SheetPart = ChosenSheetPart(archive, ReadSheets(archive, book), sheetName);
  ReadStyles(archive, book);
  if (const std::optional<std::string> bytes = ReadPart(archive, "xl/sharedStrings.xml", false)) {
    TScanner xml(*bytes, inflation, kSpreadsheetMl, {});
    // The shortest item is "<si/>"; no text is longer than its markup.
    book.Strings.Reserve(bytes->size() / 5, bytes->size());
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

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// A number as xsd:double writes it: a sign, digits with at most one point
// among them, an exponent; INF, +INF, -INF or NaN. One past the range of a
// double is infinite and one below it zero, as the schema rounds them.
// False for any other text.
bool DoubleOf(std::string_view text, double& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view magnitude = text.substr(!text.empty() && (text[0] == '+' || negative) ? 1 : 0);
  if (magnitude == "INF") {
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (text == "NaN") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  const std::string_view mantissa = magnitude.substr(0, magnitude.find_first_of("eE"));
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  if (mantissa.size() == (point < mantissa.size() ? 1u : 0u)) return false;  // no digit
  for (size_t i = 0; i < mantissa.size(); ++i)
    if (i != point && !IsDecimalDigit(mantissa[i])) return false;
  int64_t exponent = 0;
  if (mantissa.size() < magnitude.size()) {
    std::string_view digits = magnitude.substr(mantissa.size() + 1);
    const bool down = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '+' || down)) digits.remove_prefix(1);
    if (digits.empty()) return false;
    for (const char c : digits) {
      if (!IsDecimalDigit(c)) return false;
      exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);
    }
    if (down) exponent = -exponent;
  }
  // The parser takes no "+".
  const std::string_view plain = text.substr(!text.empty() && text[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Past the range or below it, as the power of ten of the first digit not 0 says.
    const size_t first = mantissa.find_first_of("123456789");
    const int64_t power = exponent + (first < point ? static_cast<int64_t>(point - first) - 1
                                                    : -static_cast<int64_t>(first - point));
    value = power > 0 ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
    return true;
  }
  return ec == std::errc() && end == plain.data() + plain.size();
}

// Exactly `count` decimal digits at `at`, moved past; false when they are
// not there.
bool FixedDigits(std::string_view text, size_t& at, size_t count, int32_t& number) {
  if (text.size() - std::min(at, text.size()) < count) return false;
  number = 0;
  for (size_t end = at + count; at < end; ++at) {
    if (!IsDecimalDigit(text[at])) return false;
    number = number * 10 + (text[at] - '0');
  }
  return true;
}

// `c` at `at`, moved past; false when it is not there.
bool Takes(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// The digits from `at` as the fraction they write after a point, moved
// past; false where no digit stands there.
bool FractionOf(std::string_view text, size_t& at, double& fraction) {
  if (at == text.size() || !IsDecimalDigit(text[at])) return false;
  fraction = 0;
  for (double unit = 0.1; at < text.size() && IsDecimalDigit(text[at]); ++at, unit /= 10)
    fraction += (text[at] - '0') * unit;
  return true;
}

// What a cell of type "d" names: a date, a date and a time, or a time in
// ISO 8601 ("2013-05-01", "2013-05-02T09:30:00.5", "09:30", each of them
// may end in "Z"). The serial is the one the workbook's date system stores
// for that moment, so that the cell reads as that serial would under a
// format of its kind. False for another text, and for a day before the
// first one the workbook's date base counts (the serial 0, which Excel
// shows as 1900-01-00 in a 1900 book): no format would show its date.
bool IsoDateSerial(std::string_view text, TDateBase base, double& serial, TDateKind& kind) {
  size_t at = 0;
  bool hasDate = false, hasTime = false;
  int64_t days = 0;
  double seconds = 0;
  if (text.size() > 4 && text[4] == '-') {
    int32_t y = 0, m = 0, d = 0;
    if (!FixedDigits(text, at, 4, y) || !Takes(text, at, '-') || !FixedDigits(text, at, 2, m) ||
        !Takes(text, at, '-') || !FixedDigits(text, at, 2, d))
      return false;
    const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                           std::chrono::day(static_cast<unsigned>(d))};
    if (!date.ok()) return false;
    // days since 1899-12-30
    days = std::chrono::sys_days(date).time_since_epoch().count() + 25569;
    hasDate = true;
    hasTime = Takes(text, at, 'T');
  } else {
    hasTime = true;
  }
  if (hasTime) {
    int32_t h = 0, m = 0, s = 0;
    if (!FixedDigits(text, at, 2, h) || !Takes(text, at, ':') || !FixedDigits(text, at, 2, m) || h > 23 || m > 59)
      return false;
    if (Takes(text, at, ':')) {
      if (!FixedDigits(text, at, 2, s) || s > 59) return false;
      double fraction = 0;
      if (Takes(text, at, '.') && !FractionOf(text, at, fraction)) return false;
      seconds += fraction;
    }
    seconds += h * 3600 + m * 60 + s;
  }
  Takes(text, at, 'Z');
  if (at != text.size()) return false;
  kind = hasDate ? (hasTime ? TDateKind::DateTime : TDateKind::Date) : TDateKind::Time;
  const double moment = static_cast<double>(days) + seconds / 86400;
  // The backward-compatible count has a 29 February 1900, so its serials
  // before March are one less than the days since 1899-12-30.
  if (!hasDate || base == TDateBase::Base1900)
    serial = moment;
  else if (base == TDateBase::Base1904)
    serial = moment - 1462;
  else
    serial = moment < 61 ? moment - 1 : moment;
  return !hasDate || serial >= 0;
}

// Digits from `at` as a whole number, moved past; false where none stand there.
bool DigitsOf(std::string_view text, size_t& at, double& number) {
  const size_t from = at;
  for (number = 0; at < text.size() && IsDecimalDigit(text[at]); ++at) number = number * 10 + (text[at] - '0');
  return at > from;
}

// What a cell of type "d" under a format of elapsed time names: a length of
// time as xsd:duration writes it ("PT24H0M0.000S", "-P1DT2H"), in days. A
// length in years or months has no number of days and is no such length;
// false for it, and for any other text.
bool DurationSerial(std::string_view text, double& serial) {
  size_t at = 0;
  const bool negative = Takes(text, at, '-');
  if (!Takes(text, at, 'P')) return false;
  double days = 0, seconds = 0, n = 0;
  bool any = false;
  if (DigitsOf(text, at, n)) {
    if (!Takes(text, at, 'D')) return false;
    days = n;
    any = true;
  }
  if (Takes(text, at, 'T')) {
    bool anyTime = false;
    // Hours, minutes, seconds, each at most once and in that order.
    for (const auto& [unit, length] : {std::pair{'H', 3600.0}, std::pair{'M', 60.0}, std::pair{'S', 1.0}}) {
      const size_t from = at;
      if (!DigitsOf(text, at, n)) break;
      double fraction = 0;
      if (unit == 'S' && Takes(text, at, '.') && !FractionOf(text, at, fraction)) return false;
      n += fraction;
      if (!Takes(text, at, unit)) {
        at = from;  // a later unit's number
        continue;
      }
      seconds += n * length;
      anyTime = true;
    }
    if (!anyTime) return false;
    any = true;
  }
  if (!any || at != text.size()) return false;
  serial = (negative ? -1 : 1) * (days + seconds / 86400);
  return std::isfinite(serial);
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
  const std::string bytes = *ReadPart(archive, book.SheetPart, true);
  TScanner xml(bytes, inflation, kSpreadsheetMl, {"r", "t", "s"});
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
    bool isNumber = false, isError = false, noResult = false, noDate = false;
    double numberValue = 0;
    TDateKind dateKind = TDateKind::None;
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
    } else if (Collapsed(value).empty()) {
      continue;  // an empty value: an empty cell
    } else if (type == "d") {
      // An ISO 8601 moment or length of time: read as its serial under a
      // format of its kind, unless the cell's own format is a date's.
      const std::string_view iso = Collapsed(value);
      isNumber = IsoDateSerial(iso, book.DateBase(), numberValue, dateKind);
      if (!isNumber && DurationSerial(iso, numberValue)) {
        isNumber = true;
        dateKind = TDateKind::Elapsed;
      }
      noDate = !isNumber;
    } else {
      if (!DoubleOf(Collapsed(value), numberValue)) xml.Fail();
      isNumber = true;
    }
    if (sink.Wants && !sink.Wants(column, row)) continue;
    cell.Column = column;
    cell.Row = row;
    cell.Problem = noResult ? NoResultProblem()
                   : isError ? ErrorProblem(value)
                   : noDate  ? NoDateProblem()
                             : std::string();
    if (isNumber) {
      const TDateKind styled = book.FormatOfStyle(style).KindOf(numberValue);
      number = CellNumberText(numberValue, styled != TDateKind::None ? styled : dateKind, book.Date1904);
      text = number;
    }
    cell.Text = text;
    inflation.Keep(kKeptCellWeight + cell.Text.size() + cell.Problem.size());
    sink.Take(cell);
  }
}

bool ReadsAsXmlPart(std::string_view bytes) {
  TInflation inflation(std::filesystem::path(), TInflation::kCap);
  try {
    TScanner xml(bytes, inflation, kSpreadsheetMl, {});
    while (xml.Next() != TScanner::Eof) {
    }
    return true;
  } catch (const rtl::Exception&) {
    return false;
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
