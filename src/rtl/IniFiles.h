#pragma once
// Ini files as the platform's profile functions keep them: sections and keys
// stay in file order, names are found without regard to case, values are the
// raw GBK bytes between the blanks around them (no quotes removed, nothing
// escaped), every line ends in CR LF. Lines that are neither a section nor a
// key (comments, blank lines, anything else) stay as they stand.
//
// TIniFile writes the file at once on every change, to a temporary file in
// the same folder renamed over the old one, so a crash never leaves half a
// file. TMemIniFile keeps the changes in memory until UpdateFile.
//
// Nothing waits on a fifo at the name: it reads as no file, and a write
// refuses it, naming it ("<path> 是FIFO"). In a folder others may write, the
// name is read only when it holds the user's own plain file with one name;
// a link, a second name or another user's file there reads as no file, and
// a write replaces it: a private file of the user's that it leads to is
// neither read nor written.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/Classes.h"
#include "rtl/DateUtils.h"

namespace rtl {

class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class TCustomIniFile : public TObject {
 public:
  explicit TCustomIniFile(std::string fileName);
  ~TCustomIniFile() override;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  // GBK, as given.
  const std::string& FileName() const { return FFileName; }

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;

  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
  // Writing fails with EIniFileException "Unable to write to %s".
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  // Decimal or "$"/"0x" hexadecimal; anything else gives def.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  // An integer: 0 is false, any other true; anything else gives def.
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  // "1" or "0".
  void WriteBool(const std::string& section, const std::string& ident, bool value);
  long double ReadFloat(const std::string& section, const std::string& ident, long double def) const;
  void WriteFloat(const std::string& section, const std::string& ident, long double value);
  // Dates and times in the fixed formats ("yyyy-mm-dd", "hh:nn:ss"); a text
  // that is none gives def.
  TDateTime ReadDate(const std::string& section, const std::string& ident, TDateTime def) const;
  void WriteDate(const std::string& section, const std::string& ident, TDateTime value);
  TDateTime ReadDateTime(const std::string& section, const std::string& ident, TDateTime def) const;
  void WriteDateTime(const std::string& section, const std::string& ident, TDateTime value);
  TDateTime ReadTime(const std::string& section, const std::string& ident, TDateTime def) const;
  void WriteTime(const std::string& section, const std::string& ident, TDateTime value);

  // Key names of the section in file order (comment lines left out).
  void ReadSection(const std::string& section, TStrings& strings) const;
  void ReadSections(TStrings& strings) const;
  // "name=value" for every key of the section.
  void ReadSectionValues(const std::string& section, TStrings& strings) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& ident);
  virtual void UpdateFile() = 0;

  // The parsed file; defined in IniFiles.cpp.
  class TIniText;

 protected:
  // The text to read from, up to date with the file where that matters.
  virtual const TIniText& Current() const = 0;
  // Runs a change against the text and keeps it.
  virtual void Change(const std::function<bool(TIniText&)>& edit) = 0;
  void SetFileName(std::string fileName) { FFileName = std::move(fileName); }

 private:
  std::string FFileName;
};

class TIniFile : public TCustomIniFile {
 public:
  explicit TIniFile(const std::string& fileName);
  ~TIniFile() override;

  // Every change is on disk already; nothing to do.
  void UpdateFile() override;

 protected:
  const TIniText& Current() const override;
  void Change(const std::function<bool(TIniText&)>& edit) override;

 private:
  struct TCache;
  std::unique_ptr<TCache> FCache;
};

class TMemIniFile : public TCustomIniFile {
 public:
  // Reads the file once; a missing file gives an empty one.
  explicit TMemIniFile(const std::string& fileName);
  ~TMemIniFile() override;

  // Writes the text (every line ending in CR LF) in one piece.
  void UpdateFile() override;
  void Clear();
  void GetStrings(TStrings& list) const;
  void SetStrings(const TStrings& list);
  // Takes a new name; reload reads that file in place of the text held.
  void Rename(const std::string& fileName, bool reload);

 protected:
  const TIniText& Current() const override;
  void Change(const std::function<bool(TIniText&)>& edit) override;

 private:
  std::unique_ptr<TIniText> FText;
};

}  // namespace rtl
