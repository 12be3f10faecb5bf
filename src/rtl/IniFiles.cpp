#include "rtl/IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/codec/codec.h"
#include "rtl/AnsiText.h"
#include "rtl/DateUtils.h"
#include "rtl/NewFiles.h"
#include "rtl/OwnFiles.h"
#include "rtl/SysUtils.h"

namespace rtl {
namespace {

// The blanks the profile functions trim around names and values.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

// ---------------------------------------------------------------------------
// The parsed file: its lines without their line ends. A line is a section
// header ("[name]", the name up to the last "]"), a key ("name=value", or a
// bare name), or other text (blank, or a comment starting with ";").

class TCustomIniFile::TIniText {
 public:
  std::vector<std::string> FLines;

  void Parse(std::string_view text) {
    FLines.clear();
    size_t p = 0;
    while (p < text.size()) {
      const size_t start = p;
      while (p < text.size() && text[p] != '\n' && text[p] != '\r') ++p;
      FLines.emplace_back(text.substr(start, p - start));
      if (p < text.size() && text[p] == '\r') ++p;
      if (p < text.size() && text[p] == '\n') ++p;
    }
  }

  std::string Render() const {
    std::string out;
    for (const std::string& line : FLines) {
      out += line;
      out += "\r\n";
    }
    return out;
  }

  static bool SectionOf(std::string_view line, std::string_view& name) {
    size_t b = 0;
    while (b < line.size() && IsSpace(line[b])) ++b;
    if (b >= line.size() || line[b] != '[') return false;
    // The last "]" standing as a character of its own, not as a trail byte.
    size_t close = std::string_view::npos;
    for (size_t i = b + 1; i < line.size();) {
      if (line[i] == ']') close = i;
      i += CharLenAt(line, i);
    }
    if (close == std::string_view::npos) return false;
    name = TrimSpace(line.substr(b + 1, close - b - 1));
    return true;
  }

  // valueAt is the offset of the byte after "=", or npos for a bare name.
  static bool KeyOf(std::string_view line, std::string_view& name, size_t& valueAt) {
    const std::string_view t = TrimSpace(line);
    if (t.empty() || t[0] == ';') return false;
    std::string_view section;
    if (SectionOf(line, section)) return false;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      name = t;
      valueAt = std::string_view::npos;
    } else {
      name = TrimSpace(line.substr(0, eq));
      valueAt = eq + 1;
    }
    return true;
  }

  static bool IsHeader(std::string_view line) {
    std::string_view name;
    return SectionOf(line, name);
  }

  // Line index of the first header with this name, or npos.
  size_t FindSection(std::string_view section, size_t from = 0) const {
    section = TrimSpace(section);
    for (size_t i = from; i < FLines.size(); ++i) {
      std::string_view name;
      if (SectionOf(FLines[i], name) && SameText(name, section)) return i;
    }
    return std::string::npos;
  }

  // One past the last line of the section whose header is at header.
  size_t SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < FLines.size() && !IsHeader(FLines[i])) ++i;
    return i;
  }

  size_t FindKey(size_t header, std::string_view ident) const {
    ident = TrimSpace(ident);
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
      std::string_view name;
      size_t valueAt = 0;
      if (KeyOf(FLines[i], name, valueAt) && SameText(name, ident)) return i;
    }
    return std::string::npos;
  }

  bool ReadValue(std::string_view section, std::string_view ident, std::string& value) const {
    const size_t header = FindSection(section);
    if (header == std::string::npos) return false;
    const size_t key = FindKey(header, ident);
    if (key == std::string::npos) return false;
    std::string_view name;
    size_t valueAt = 0;
    KeyOf(FLines[key], name, valueAt);
    if (valueAt == std::string_view::npos) return false;
    value = TrimSpace(std::string_view(FLines[key]).substr(valueAt));
    return true;
  }

  void KeyNames(std::string_view section, std::vector<std::string>& names) const {
    names.clear();
    const size_t header = FindSection(section);
    if (header == std::string::npos) return;
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
      std::string_view name;
      size_t valueAt = 0;
      if (KeyOf(FLines[i], name, valueAt)) names.emplace_back(name);
    }
  }

  // Each key of the section as "name=value", the value that of the first
  // line of the name, in one pass: looking every key up anew made a long
  // section take quadratic time.
  void SectionValues(std::string_view section, std::vector<std::string>& lines) const {
    lines.clear();
    const size_t header = FindSection(section);
    if (header == std::string::npos) return;
    const size_t end = SectionEnd(header);
    std::unordered_map<std::string, std::string_view> first;  // by the name as SameText compares it
    std::vector<std::string_view> names;
    for (size_t i = header + 1; i < end; ++i) {
      std::string_view name;
      size_t valueAt = 0;
      if (!KeyOf(FLines[i], name, valueAt)) continue;
      names.push_back(name);
      std::string_view value;
      if (valueAt != std::string_view::npos) value = TrimSpace(std::string_view(FLines[i]).substr(valueAt));
      first.try_emplace(UpperCase(name), value);
    }
    for (std::string_view name : names) lines.push_back(std::string(name) + "=" + std::string(first[UpperCase(name)]));
  }

  // False when the text stays as it was.
  bool WriteValue(std::string_view section, std::string_view ident, std::string_view value) {
    section = TrimSpace(section);
    ident = TrimSpace(ident);
    std::string line(ident);
    line += '=';
    line += value;
    const size_t header = FindSection(section);
    if (header == std::string::npos) {
      FLines.push_back("[" + std::string(section) + "]");
      FLines.push_back(std::move(line));
      return true;
    }
    const size_t key = FindKey(header, ident);
    if (key != std::string::npos) {
      std::string& old = FLines[key];
      std::string_view name;
      size_t valueAt = 0;
      KeyOf(old, name, valueAt);
      // Only the value changes; what stands before it, blanks after "="
      // included, stays as it was.
      if (valueAt != std::string_view::npos)
        while (valueAt < old.size() && IsSpace(old[valueAt])) ++valueAt;
      std::string updated = valueAt == std::string_view::npos
                                ? std::string(TrimSpace(old)) + "=" + std::string(value)
                                : old.substr(0, valueAt) + std::string(value);
      if (updated == old) return false;
      old = std::move(updated);
      return true;
    }
    // After the section's last line with text, so blank lines that part it
    // from the next section stay where they are.
    size_t at = header + 1;
    for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
      if (!TrimSpace(FLines[i]).empty()) at = i + 1;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    return true;
  }

  bool EraseSection(std::string_view section) {
    bool changed = false;
    for (size_t header = FindSection(section); header != std::string::npos; header = FindSection(section, header)) {
      FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(header),
                   FLines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
      changed = true;
    }
    return changed;
  }

  bool DeleteKey(std::string_view section, std::string_view ident) {
    const size_t header = FindSection(section);
    if (header == std::string::npos) return false;
    const size_t key = FindKey(header, ident);
    if (key == std::string::npos) return false;
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(key));
    return true;
  }
};

namespace {

using TIniText = TCustomIniFile::TIniText;

[[noreturn]] void WriteError(const std::string& fileName) {
  throw EIniFileException("Unable to write to " + fileName);
}

[[noreturn]] void Refused(const std::string& fileName, const std::string& why) {
  throw EIniFileException(Refusal(fileName, why));
}

// False when the file is missing, unreadable or refused (`why` then says
// why). A name others may write into is read only when it holds the user's
// own plain file with one name: a link or a second name there may lead to
// a private file of the user's, whose content must not end up in what is
// written back at that name. Nothing is waited on, and no more is read than
// the file held when it opened.
bool ReadWholeFile(const std::string& path, std::string& data, struct stat& st, std::string& why) {
  why.clear();
  data.clear();
  std::string name;
  const int folder = OpenFolderOf(path, name);
  if (folder < 0) return false;
  const int fd = OpenCheckedAt(folder, name, OthersMayWriteAt(folder), st, why);
  ::close(folder);
  if (fd < 0) return false;
  bool ok = true;
  const size_t size = static_cast<size_t>(st.st_size);
  char buffer[65536];
  while (ok && data.size() < size) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - data.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

// Writes a file beside the target, under a hidden name of ours, and renames
// it over the target: readers see the old file or the new one, never a
// part, and a link or a second name at the name is replaced, never written
// through. A fifo or anything else that is no file at the name is refused
// (`why`), never replaced.
bool WriteWholeFile(const std::string& path, const std::string& data, std::string& why) {
  why.clear();
  std::string name;
  const int folder = OpenFolderOf(path, name);
  if (folder < 0) return false;
  struct stat there {};
  if (::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(there.st_mode))
    why = NotPlainFile(there);
  if (!why.empty()) {
    ::close(folder);
    return false;
  }
  const mode_t mode = ModeOfReplaced(folder, name);
  std::string temp;
  const int fd = CreateHiddenAt(folder, ".levyra-", O_WRONLY, temp);
  if (fd < 0) {
    ::close(folder);
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  if (ok) ok = ::fchmod(fd, mode) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::renameat(folder, temp.c_str(), folder, name.c_str()) == 0;
  if (!ok) ::unlinkat(folder, temp.c_str(), 0);
  ::close(folder);
  return ok;
}

// Writes the text to the file, or raises why it could not.
void WriteText(const std::string& fileName, const std::string& data) {
  std::string why;
  if (WriteWholeFile(platform::GbkToUtf8(fileName), data, why)) return;
  if (!why.empty()) Refused(fileName, why);
  WriteError(fileName);
}

}  // namespace

// ---------------------------------------------------------------------------
// TCustomIniFile

TCustomIniFile::TCustomIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

TCustomIniFile::~TCustomIniFile() = default;

bool TCustomIniFile::SectionExists(const std::string& section) const {
  std::vector<std::string> names;
  Current().KeyNames(section, names);
  return !names.empty();
}

bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  std::vector<std::string> names;
  Current().KeyNames(section, names);
  const std::string_view name = TrimSpace(ident);
  for (const std::string& n : names)
    if (SameText(n, name)) return true;
  return false;
}

std::string TCustomIniFile::ReadString(const std::string& section, const std::string& ident,
                                       const std::string& def) const {
  std::string value;
  return Current().ReadValue(section, ident, value) ? value : def;
}

void TCustomIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  Change([&](TIniText& text) { return text.WriteValue(section, ident, value); });
}

int32_t TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t def) const {
  std::string s = ReadString(section, ident, "");
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  return StrToIntDef(s, def);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

long double TCustomIniFile::ReadFloat(const std::string& section, const std::string& ident, long double def) const {
  const std::string s = ReadString(section, ident, "");
  long double value;
  return !s.empty() && TryStrToFloat(s, value) ? value : def;
}

void TCustomIniFile::WriteFloat(const std::string& section, const std::string& ident, long double value) {
  WriteString(section, ident, FloatToStr(value));
}

TDateTime TCustomIniFile::ReadDate(const std::string& section, const std::string& ident, TDateTime def) const {
  const std::string s = ReadString(section, ident, "");
  return s.empty() ? def : StrToDateDef(s, def);
}

void TCustomIniFile::WriteDate(const std::string& section, const std::string& ident, TDateTime value) {
  WriteString(section, ident, DateToStr(value));
}

TDateTime TCustomIniFile::ReadDateTime(const std::string& section, const std::string& ident, TDateTime def) const {
  const std::string s = ReadString(section, ident, "");
  return s.empty() ? def : StrToDateTimeDef(s, def);
}

void TCustomIniFile::WriteDateTime(const std::string& section, const std::string& ident, TDateTime value) {
  WriteString(section, ident, DateTimeToStr(value));
}

TDateTime TCustomIniFile::ReadTime(const std::string& section, const std::string& ident, TDateTime def) const {
  const std::string s = ReadString(section, ident, "");
  return s.empty() ? def : StrToTimeDef(s, def);
}

void TCustomIniFile::WriteTime(const std::string& section, const std::string& ident, TDateTime value) {
  WriteString(section, ident, TimeToStr(value));
}

void TCustomIniFile::ReadSection(const std::string& section, TStrings& strings) const {
  std::vector<std::string> names;
  Current().KeyNames(section, names);
  strings.BeginUpdate();
  try {
    strings.Clear();
    for (const std::string& n : names) strings.Add(n);
  } catch (...) {
    strings.EndUpdate();
    throw;
  }
  strings.EndUpdate();
}

void TCustomIniFile::ReadSections(TStrings& strings) const {
  const TIniText& text = Current();
  strings.BeginUpdate();
  try {
    strings.Clear();
    for (const std::string& line : text.FLines) {
      std::string_view name;
      if (TIniText::SectionOf(line, name) && !name.empty()) strings.Add(std::string(name));
    }
  } catch (...) {
    strings.EndUpdate();
    throw;
  }
  strings.EndUpdate();
}

void TCustomIniFile::ReadSectionValues(const std::string& section, TStrings& strings) const {
  std::vector<std::string> lines;
  Current().SectionValues(section, lines);
  strings.BeginUpdate();
  try {
    strings.Clear();
    for (const std::string& line : lines) strings.Add(line);
  } catch (...) {
    strings.EndUpdate();
    throw;
  }
  strings.EndUpdate();
}

void TCustomIniFile::EraseSection(const std::string& section) {
  Change([&](TIniText& text) { return text.EraseSection(section); });
}

void TCustomIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  Change([&](TIniText& text) { return text.DeleteKey(section, ident); });
}

// ---------------------------------------------------------------------------
// TIniFile

// The text as last read or written, and the file it came from. Another
// writer changing the file changes its size, time or inode, and the text is
// read again.
struct TIniFile::TCache {
  TIniText FText;
  bool FValid = false;
  bool FExists = false;
  struct stat FStat {};

  static bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
  }

  void Refresh(const std::string& path) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (FValid && exists == FExists && (!exists || SameFile(st, FStat))) return;
    std::string data, why;
    // a name refused reads as no file, as an unreadable one does; a write
    // says why
    if (ReadWholeFile(path, data, st, why)) {
      FText.Parse(data);
      FExists = true;
      FStat = st;
    } else {
      FText.FLines.clear();
      FExists = false;
    }
    FValid = true;
  }
};

TIniFile::TIniFile(const std::string& fileName) : TCustomIniFile(fileName), FCache(std::make_unique<TCache>()) {}

TIniFile::~TIniFile() = default;

void TIniFile::UpdateFile() {}

const TCustomIniFile::TIniText& TIniFile::Current() const {
  FCache->Refresh(platform::GbkToUtf8(FileName()));
  return FCache->FText;
}

void TIniFile::Change(const std::function<bool(TIniText&)>& edit) {
  const std::string path = platform::GbkToUtf8(FileName());
  FCache->Refresh(path);
  TIniText text = FCache->FText;
  if (!edit(text)) return;
  const std::string data = text.Render();
  WriteText(FileName(), data);
  // Read back as the file now stands: a value holding a line break is two
  // lines from now on, for this object as for any other reader.
  FCache->FText.Parse(data);
  FCache->FExists = ::stat(path.c_str(), &FCache->FStat) == 0;
  FCache->FValid = FCache->FExists;
}

// ---------------------------------------------------------------------------
// TMemIniFile

namespace {

TIniText LoadText(const std::string& fileName) {
  TIniText text;
  std::string data, why;
  struct stat st {};
  // A name refused holds no settings of the user's: the text starts empty,
  // and UpdateFile replaces what is there or says why it cannot.
  if (ReadWholeFile(platform::GbkToUtf8(fileName), data, st, why)) text.Parse(data);
  return text;
}

}  // namespace

TMemIniFile::TMemIniFile(const std::string& fileName)
    : TCustomIniFile(fileName), FText(std::make_unique<TIniText>(LoadText(fileName))) {}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::UpdateFile() {
  WriteText(FileName(), FText->Render());
}

void TMemIniFile::Clear() { FText->FLines.clear(); }

void TMemIniFile::GetStrings(TStrings& list) const {
  list.BeginUpdate();
  try {
    list.Clear();
    for (const std::string& line : FText->FLines) list.Add(line);
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

void TMemIniFile::SetStrings(const TStrings& list) {
  FText->FLines.clear();
  for (int32_t i = 0, n = list.Count(); i < n; ++i) FText->FLines.push_back(list.Strings(i));
}

void TMemIniFile::Rename(const std::string& fileName, bool reload) {
  SetFileName(fileName);
  if (reload) *FText = LoadText(fileName);
}

const TCustomIniFile::TIniText& TMemIniFile::Current() const { return *FText; }

void TMemIniFile::Change(const std::function<bool(TIniText&)>& edit) { edit(*FText); }

}  // namespace rtl
