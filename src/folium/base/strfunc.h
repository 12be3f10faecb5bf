#pragma once
// The engine's text helpers: cutting, prefix tests, search and replace,
// name=value texts (the attributes and properties of every definition file),
// quoting and escaping, hexadecimal and percent texts, the wildcard matcher,
// column letters and cell names; and the name=value map TStringMap.
//
// Texts are GBK bytes. Positions are 1-based where the name says "position"
// in a text, lengths count bytes. Searches never match in the middle of a
// double-byte character.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rtl {
class TObject;
class TStrings;
class TStream;
class Variant;
}  // namespace rtl

namespace folium {

using TStringArray = std::vector<std::string>;
using TByteArray = std::vector<std::uint8_t>;
using TExtendedArray = std::vector<long double>;

inline constexpr std::string_view CRLF = "\r\n";

// ---------------------------------------------------------------------------
// Cutting and splitting

// Head of the text before the first separator; the text keeps what follows.
// Without a separator the whole text is returned and the text becomes empty.
std::string strCut(std::string& text, std::string_view sep);
void CutStrToList(std::string_view text, std::string_view sep, rtl::TStrings& list);
// Appends the pieces; the piece after the last separator always counts.
// An empty text empties the array.
void SplitToStrArray(TStringArray& arr, std::string_view text, std::string_view sep);
void StrToByteArray(TByteArray& arr, std::string_view text, std::string_view sep);
void SplitAtChar(std::string_view text, std::string& head, std::string& tail, char c);
// Returns what follows the last c and leaves what precedes it in text.
std::string SplitAtLastChar(std::string& text, char c);
std::string StrBefore(std::string_view text, std::string_view sub);
std::string StrAfter(std::string_view text, std::string_view sub);
std::string StrBetween(std::string_view startMark, std::string_view endMark, std::string_view text);
std::string StrCopyFrom(std::string_view text, int pos1);
// Never ends on the lead byte of a double-byte character.
std::string CopyMbcs(std::string_view text, int pos1, int count);

// ---------------------------------------------------------------------------
// Prefix and suffix

bool startWith(std::string_view text, std::string_view prefix);
bool endWith(std::string_view text, std::string_view suffix);
std::string ensureStartWith(std::string_view text, std::string_view prefix);
std::string ensureEndWith(std::string_view text, std::string_view suffix);
std::string ensureNotEndWith(std::string_view text, std::string_view suffix);
std::string ensureNotStartWith(std::string_view text, std::string_view prefix, bool repeat = false);

// ---------------------------------------------------------------------------
// Search, replace and count (case-sensitive)

int CharCount(std::string_view text, char c);
bool ContainsStr(std::string_view text, std::string_view sub);
int LastPos(std::string_view sub, std::string_view text);
std::string ReplaceCharWithStr(std::string_view text, char c, std::string_view replacement);
std::string ReplaceAllStr(std::string_view text, std::string_view oldStr, std::string_view newStr);
// nullptr when absent.
const char* ScanCharLen(const char* buf, char c, std::size_t len);
const char* BufPos(const char* buf, const char* pattern, std::size_t bufLen, std::size_t patLen);

// ---------------------------------------------------------------------------
// Padding, repetition and joining

void StrPadLeft(std::string& text, int width, char fill);
void setStrLength(std::string& text, int length, char fill);
std::string RepeatStr(std::string_view text, int count);
std::string JoinStrings(const rtl::TStrings& list, std::string_view sep);
std::string StringsToStr(const rtl::TStrings& list, std::string_view sep);

// ---------------------------------------------------------------------------
// Choices and small conversions

inline int32_t IIfInt(bool flag, int32_t a, int32_t b) { return flag ? a : b; }
inline long double IIfFloat(bool flag, long double a, long double b) { return flag ? a : b; }
inline std::string IIfStr(bool flag, std::string_view a, std::string_view b) { return std::string(flag ? a : b); }
inline std::string IfThenStr(bool flag, std::string_view a, std::string_view b) { return std::string(flag ? a : b); }
void RaiseErrorIf(bool flag, const std::string& message);

bool isIntStr(std::string_view text);
bool isFltStr(std::string_view text);
long double StrToExtDef(std::string_view text, long double def);
double StrToDoubleDef(std::string_view text, double def);
// Rounded to the nearest integer, halves to even.
int32_t StrToRoundIntDef(std::string_view text, int32_t def);
// The runtime's conversions; Null gives '' as text and raises as Integer.
std::string VariantToStr(const rtl::Variant& v);
int32_t VariantToInt(const rtl::Variant& v);
rtl::TObject* StringsObjectOf(const rtl::TStrings& list, std::string_view text);
// Deletes every line's object (the list does not own them) and clears it.
void FreeStringsObjects(rtl::TStrings& list, bool clearList);

struct TRect4 {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};
TRect4 StrToRect4(std::string_view text);

// "true|false" style pair: the part before the first bar when flag is true.
std::string PickFromPair(bool flag, std::string_view pair);

// ---------------------------------------------------------------------------
// Quoted values. Positions are 0-based offsets into the view; the view's end
// is the bound.

std::string QuoteStr(std::string_view text, char quote = '"');
// Offset just after the closing quote; pos itself when no quote is there;
// text.size() when the closing quote is missing.
std::size_t SkipQuoted(std::string_view text, std::size_t pos, char quote = '"');
// The unquoted value; pos moves after the closing quote.
std::string ExtractQuoted(std::string_view text, std::size_t& pos, char quote = '"');
// cursor == npos means "no cursor"; it becomes npos after the last field.
void NextCsvField(std::string_view text, std::size_t& cursor, char sep, std::string& field);
void NextQuotedField(std::string_view text, std::size_t& cursor, char sep, char quote, std::string& field);

// ---------------------------------------------------------------------------
// Name/value texts: entries separated by an entry separator, each a name, an
// equal separator and a value. A value holding a separator or beginning with
// a double quote is written in double quotes with inner quotes doubled.

// Offset just after the equal separator of the entry, npos when absent.
std::size_t FindValuePtr(std::string_view text, std::string_view name,
                         std::string_view entrySep = CRLF, std::string_view equalSep = "=");
bool loadValue(std::string_view text, std::string_view name, std::string& value,
               std::string_view entrySep = CRLF, std::string_view equalSep = "=");
void setValue(std::string& text, std::string_view name, std::string_view value,
              std::string_view entrySep = CRLF, std::string_view equalSep = "=");
void setValueInt(std::string& text, std::string_view name, int32_t value,
                 std::string_view entrySep = CRLF, std::string_view equalSep = "=");
bool loadValueInt(std::string_view text, std::string_view name, int32_t& value,
                  std::string_view entrySep = CRLF, std::string_view equalSep = "=");
void setValueFlt(std::string& text, std::string_view name, long double value,
                 std::string_view entrySep = CRLF, std::string_view equalSep = "=");
bool loadValueFlt(std::string_view text, std::string_view name, long double& value,
                  std::string_view entrySep = CRLF, std::string_view equalSep = "=");
bool loadValueFlt(std::string_view text, std::string_view name, double& value,
                  std::string_view entrySep = CRLF, std::string_view equalSep = "=");
void setValueBool(std::string& text, std::string_view name, bool value,
                  std::string_view entrySep = CRLF, std::string_view equalSep = "=");
bool loadValueBool(std::string_view text, std::string_view name, bool& value,
                   std::string_view entrySep = CRLF, std::string_view equalSep = "=");

// Attribute form: ";" and "=".
void setAttrValue(std::string& text, std::string_view name, std::string_view value);
void putAttrValue(std::string& text, std::string_view name, std::string_view value);
bool loadAttrValue(std::string_view text, std::string_view name, std::string& value);
std::string getAttrValue(std::string_view text, std::string_view name);
void setAttrInt(std::string& text, std::string_view name, int32_t value);
bool loadAttrInt(std::string_view text, std::string_view name, int32_t& value);
bool loadAttrBool(std::string_view text, std::string_view name, bool& value);

// seps is "<entry>|<equal>" (" |=" for tag lines); empty means CR LF and "=".
void setValueSeps(std::string& text, std::string_view name, std::string_view value, std::string_view seps);
std::string getValueSeps(std::string_view text, std::string_view name, std::string_view seps);

// Removes the whole entry; value '' and text unchanged when absent.
bool takeValue(std::string& text, std::string_view name, std::string_view entrySep,
               std::string_view equalSep, std::string& value);
// The text with a closing quote added, before the next entry separator, to
// every quoted value left open: one without a closing quote, or whose closing
// quote lies on a later line and is followed by neither an entry separator nor
// the end (no writer puts it there). An open quote would make the value run on
// and hide the entries after it.
std::string CloseOpenQuotes(std::string_view text, std::string_view entrySep = CRLF,
                            std::string_view equalSep = "=");

// ---------------------------------------------------------------------------
// One-line escaping of free text (no blanks, no control bytes).

std::string EscapeStr(std::string_view text);
std::string UnescapeStr(std::string_view text);

// ---------------------------------------------------------------------------
// Hexadecimal

std::string strToHex(std::string_view text);
std::string hexToStr(std::string_view hex);
// Digits written, or -1 without writing when hexSize is too small.
int BinToHexBuf(const void* bin, std::size_t binLen, char* hex, std::size_t hexSize);
std::string BinToHexStr(const void* bin, std::size_t binLen);
// Bytes written, or -1 without writing when binSize is too small.
int HexToBinBuf(std::string_view hex, void* bin, std::size_t binSize);
std::string HexToBinStr(std::string_view hex);
int HexCharValue(char c);
int HexCharToInt(char c);
// Raises "不合法的字符:%s" for anything but one hexadecimal digit.
int HexDigitValue(std::string_view c);
int32_t HexStrToInt(std::string_view text);

// ---------------------------------------------------------------------------
// Percent texts

bool IsPercentStr(std::string_view text);
// 0 integer text, 1 percent text, -1 otherwise.
int NumberOrPercentKind(std::string_view text);
long double PercentToFloat(std::string_view text);
int32_t IntOrPercentOf(int32_t total, std::string_view text);

// ---------------------------------------------------------------------------
// Wildcards: ? [set] \ and *, case-sensitive, a double-byte character counts
// as one character.

bool strMatch(std::string_view pattern, std::string_view text);

// ---------------------------------------------------------------------------
// Column letters and cell names (0-based rows and columns)

std::string ColToLetters(int32_t col);
int32_t LettersToCol(std::string_view letters);
std::string GetCellNameByRowCol(int32_t row, int32_t col);
void ListColLetters(std::string_view firstLetters, std::string_view lastLetters, rtl::TStrings& list);
bool ParseCellName(std::string_view name, int32_t& row, int32_t& col);
int64_t IntPowerOf(int64_t base, int exponent);

// ---------------------------------------------------------------------------
// Organisation code check character (GB 11714); ' ' for an invalid code.
char OrgCodeCheckChar(std::string_view code);

// Decimal digits as 零..九 without place words, "负" for negatives.
std::string IntToChineseDigits(int64_t value);

// ---------------------------------------------------------------------------
// TStringMap: names unique without regard to case, sorted by name unless
// sorting is switched off, with a text form of two separators.

class TStringMap {
 public:
  TStringMap(std::string_view ssep = CRLF, std::string_view sequal = "=", bool sync = false);
  virtual ~TStringMap();
  TStringMap(const TStringMap&) = delete;
  TStringMap& operator=(const TStringMap&) = delete;

  void clear();
  int count() const { return static_cast<int>(FItems.size()); }
  bool exists(std::string_view name) const;
  std::string getValueDef(std::string_view name, std::string_view def = {}) const;
  const std::string& getValue(int index) const;
  const std::string& getValueName(int index) const;
  // Returns the previous value; an empty name does nothing.
  std::string setValue(std::string_view name, std::string_view value);
  std::string remove(std::string_view name);

  bool getBool(std::string_view name, bool def = false) const;
  bool setbool(std::string_view name, bool value);
  int32_t getInt(std::string_view name, int32_t def = 0) const;
  int32_t setInt(std::string_view name, int32_t value);
  long double getFlt(std::string_view name, long double def) const;
  long double setFlt(std::string_view name, long double value);

  std::string tostring() const;
  void mergeStr(std::string_view text);
  void merge(const TStringMap& other);

  void saveToStream(rtl::TStream& stream) const;
  void loadFromStream(rtl::TStream& stream);
  void saveToFile(const std::string& fileName) const;
  void loadFromFile(const std::string& fileName);

  void Lock() const;
  void Unlock() const;
  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);

  const std::string& ssep() const { return FSsep; }
  const std::string& sequal() const { return FSequal; }

 private:
  struct Guard;
  // Index of the name, or -(insertion point) - 1 when absent.
  int Find(std::string_view name) const;

  std::vector<std::pair<std::string, std::string>> FItems;
  bool FSorted = true;
  bool FSync;
  mutable std::unique_ptr<std::recursive_mutex> FLock;
  std::string FSsep;
  std::string FSequal;
};

// ---------------------------------------------------------------------------
// TFloatPlanar: rows of floats keyed by a row name (column sums per code).

struct TFloatPlanarRow {
  int32_t Tag = 0;
  TExtendedArray Values;
};

class TFloatPlanar {
 public:
  explicit TFloatPlanar(int colCount);
  virtual ~TFloatPlanar();

  int AddRow(std::string_view rowName, int32_t tag);
  bool Locate(std::string_view rowName);
  bool SetRowIndex(int index);
  int RowCount() const { return static_cast<int>(FRows.size()); }
  int RowIndex() const { return FCurrent; }
  const std::string& GetRowName() const;
  int32_t GetRowTag() const;
  void SetRowTag(int32_t tag);
  long double GetValue(int col) const;
  void SetValue(int col, long double value);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  void Clear();
  int ColCount() const { return FColCount; }

 private:
  const TFloatPlanarRow& CurrentRow() const;
  TFloatPlanarRow& CurrentRow();
  void CheckCol(int col) const;

  bool FSorted = false;
  std::vector<std::pair<std::string, TFloatPlanarRow>> FRows;
  int FColCount;
  int FCurrent = -1;
};

}  // namespace folium

// ===========================================================================
// Rounding to decimals and the duration text (strfunc_round.cpp)

namespace folium {

// Halves away from zero. Raises "Invalid floating point operation" when the
// result does not fit 64 bits.
int64_t RoundHalfAway(long double x);
// X rounded to n decimals, halves away from zero; n <= 0 gives the integer.
long double RoundToDigits(int32_t n, long double x);
// Whole seconds as 1小时2分3秒, zero parts left out; '' under one second.
std::string MsToTimeText(uint32_t milliseconds);

}  // namespace folium

// ===========================================================================
// Registry text (strfunc_reg.cpp)

namespace folium {

// The value's bytes up to their first NUL, whatever its type; `def` when the
// key or the value cannot be read. `root` is a hive handle such as
// HKEY_CURRENT_USER (platform/registry/registry.h); the key is created when
// missing.
std::string RegReadStrDef(std::uint32_t root, std::string_view key, std::string_view name, std::string_view def);

}  // namespace folium
