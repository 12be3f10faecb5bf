// The helpers over string lists, streams and variants, and TStringMap's load
// and save.

#include "folium/base/strfunc.h"
#include "rtl/Classes.h"
#include "rtl/Streams.h"
#include "rtl/Variants.h"

namespace folium {

// Adapts the engine's text helpers to the runtime's string lists, streams and variants, and gives
// TStringMap its stream and file persistence. Saving writes the map's text form from tostring as
// raw bytes. Loading reads the whole stream and passes it to mergeStr, so entries already in the
// map are kept or overwritten rather than cleared first. The file methods open a file stream and
// hand it to the stream methods.
std::string VariantToStr(const rtl::Variant& v) { return rtl::VarToStr(v); }

int32_t VariantToInt(const rtl::Variant& v) { return v.AsInteger(); }

void CutStrToList(std::string_view text, std::string_view sep, rtl::TStrings& list) {
  // Works on a copy because strCut consumes its argument. A trailing separator adds no empty last
  // piece, but empty pieces between separators are kept: "a,,b" gives "a", "", "b".
  std::string rest(text);
  while (!rest.empty()) list.Add(strCut(rest, sep));
}

std::string JoinStrings(const rtl::TStrings& list, std::string_view sep) {
  const int32_t n = list.Count();
  if (n == 0) return {};
  // The exact length is n-1 separators plus every line, so one reserve suffices: "a", "bc", "d"
  // joined by ", " gives 4 + 4 = 8.
  std::size_t len = sep.size() * static_cast<std::size_t>(n - 1);
  for (int32_t i = 0; i < n; ++i) len += list.Strings(i).size();
  std::string r;
  r.reserve(len);
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) r += sep;
    r += list.Strings(i);
  }
  return r;
}

std::string StringsToStr(const rtl::TStrings& list, std::string_view sep) { return JoinStrings(list, sep); }

rtl::TObject* StringsObjectOf(const rtl::TStrings& list, std::string_view text) {
  const int32_t i = list.IndexOf(std::string(text));
  return i < 0 ? nullptr : list.Objects(i);
}

void FreeStringsObjects(rtl::TStrings& list, bool clearList) {
  // The lines carry objects their list does not own; this is where the
  // callers that filled them give them up.
  for (int32_t i = 0; i < list.Count(); ++i) {
    delete list.Objects(i);
    list.SetObjects(i, nullptr);
  }
  if (clearList) list.Clear();
}

void ListColLetters(std::string_view firstLetters, std::string_view lastLetters, rtl::TStrings& list) {
  list.Clear();
  const int32_t first = LettersToCol(firstLetters);
  const int32_t last = LettersToCol(lastLetters);
  // A negative first column or a last column before the first leaves the list cleared and empty.
  if (first < 0 || last < first) return;
  for (int32_t c = first; c <= last; ++c) list.Add(ColToLetters(c));
}

// ---------------------------------------------------------------------------

void TStringMap::saveToStream(rtl::TStream& stream) const {
  const std::string s = tostring();
  if (!s.empty()) stream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}

void TStringMap::loadFromStream(rtl::TStream& stream) {
  std::string s;
  // Reads in chunks until Read returns zero or less, so a stream of unknown size is taken whole.
  // An empty stream leaves the map untouched.
  char buf[65536];
  for (;;) {
    const int64_t n = stream.Read(buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  if (!s.empty()) mergeStr(s);
}

void TStringMap::saveToFile(const std::string& fileName) const {
  rtl::TFileStream f(fileName, rtl::fmCreate);
  saveToStream(f);
}

void TStringMap::loadFromFile(const std::string& fileName) {
  rtl::TFileStream f(fileName, static_cast<uint16_t>(rtl::fmOpenRead | rtl::fmShareDenyWrite));
  loadFromStream(f);
}

}  // namespace folium
