/*
 * Implements the shared path, text, template, registration-XML, CRC and packaging routines on top
 * of the platform layer and std::filesystem. Stored paths are split with NameStart and become
 * native paths through Native only at the point of a disk call, so the string helpers never touch
 * the disk. The CRC routines form a chain: FileCrc32 feeds file blocks through Crc32Update,
 * CrcFileNameOf names the check file, and WriteCrcFile uses both. Registration XML is normalized
 * by finding "pyrjbxx", counting its "hydm" children and inserting elements up to four.
 */
#include "tax/core/U_PubFunc.h"

#include "platform/codec/codec.h"
#include "platform/fs/mounts.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "platform/fs/walk.h"
#include "platform/xml/XmlDocument.h"
#include "platform/zip/archive.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "rtl/StrUtils.h"
#include "rtl/exceptions.h"
#include "folium/facade/uReportComponents.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tax {

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char keeps GBK bytes above 0x7F, which are negative as char, a valid
// argument to std::toupper; Lower does the same.
std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Both compare ASCII case-insensitively on the matching stretch only; a text shorter than the
// prefix or suffix gives false.
bool StartsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Upper(s.substr(0, prefix.size())) == Upper(prefix);
}

bool EndsNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && Upper(s.substr(s.size() - suffix.size())) == Upper(suffix);
}

// Stored path -> (folder with its separator, name).
size_t NameStart(std::string_view path) {
  // Either separator ends the folder: "C:\a/b.xml" gives 5, leaving the name "b.xml"; with no
  // separator the result is 0 and the whole text is the name.
  size_t p = path.find_last_of("\\/");
  return p == std::string_view::npos ? 0 : p + 1;
}

fs::path Native(std::string_view stored) { return platform::ResolveStoredPath(stored); }

// A read-only target is replaced like any other: the rename needs only the folder.
bool CopyNative(const fs::path& source, const fs::path& target) {
  // A missing source, or one that is not a regular file, gives false before any copy; a nonzero
  // answer from CopyFileAtomic counts as failure.
  std::error_code ec;
  return fs::is_regular_file(source, ec) && !platform::CopyFileAtomic(source, target);
}

// Through the tree walker: no link, there before or put there meanwhile,
// takes a file of the copy anywhere but below the target.
bool CopyFolderNative(const fs::path& source, const fs::path& target, bool create) {
  std::error_code ec;
  // A missing or non-folder source counts as success; with `create` the target folder is still
  // opened with creation, and only a failure there gives false.
  if (!fs::is_directory(source, ec)) {
    // the target is made all the same, as the system's copy makes it first
    platform::UniqueFd made;
    return !create || !platform::OpenFolder(target, true, made);
  }
  // Without `create` a missing target is acceptable only when there is nothing to copy, so an
  // empty source gives true and a non-empty one false.
  if (!create && !fs::is_directory(target, ec)) return fs::is_empty(source, ec) && !ec;
  const platform::TreeResult copied = platform::CopyTree(source, target, true);
  return copied && copied.failures == 0;
}

// Escapes for a double-quoted attribute value; an apostrophe needs no escape there and is kept.
std::string XmlAttr(std::string_view s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

}  // namespace

// --- paths, files and folders ------------------------------------------------

std::string StoredFileName(std::string_view path) { return std::string(path.substr(NameStart(path))); }
// With StoredFileName it splits "a\b.xml" into "a\" and "b.xml", which rejoin to the input.
std::string StoredFolderOf(std::string_view path) { return std::string(path.substr(0, NameStart(path))); }

std::string JoinPath(const std::string& a, const std::string& b) {
  // Only "\" counts at the seam: "C:\dir" and "x" give "C:\dir\x", and an empty side returns the
  // other unchanged.
  if (a.empty() || b.empty() || a.back() == '\\' || b.front() == '\\') return a + b;
  return a + "\\" + b;
}

std::string BadFileNameText(const std::string& name) {
  return "文件名“" + name + "”无效：文件名中不能有“\\”、“/”、“:”或控制字符，也不能是“.”或“..”，"
         "请检查纳税人识别号等生成文件名的数据！";
}

std::string JoinFileName(const std::string& folder, const std::string& name) {
  // The name is checked before joining, so ".." or a name holding a separator raises instead of
  // reaching outside the folder.
  if (!platform::IsPlainFileName(name)) throw rtl::Exception(BadFileNameText(name));
  return JoinPath(folder, name);
}

std::string JoinPaths(const std::vector<std::string>& parts) {
  std::string r;
  // Folding from an empty text lets the first part stand alone: {"C:", "a", "b.xml"} gives
  // "C:\a\b.xml".
  for (const auto& p : parts) r = JoinPath(r, p);
  return r;
}

bool CopyFileReplace(std::string_view source, std::string_view target) {
  return CopyNative(Native(source), Native(target));
}

bool CopyFolder(std::string_view source, std::string_view target, bool create) {
  return CopyFolderNative(Native(source), Native(target), create);
}

bool DeleteFolder(std::string_view folder) {
  std::string f(folder);
  // One trailing "\" is dropped, so a bare separator reduces to the empty name, which counts as
  // already deleted.
  if (!f.empty() && f.back() == '\\') f.pop_back();
  if (f.empty()) return true;
  fs::path p = Native(f);
  std::error_code ec;
  // symlink_status counts a dangling link as present, so it goes to DeleteTree instead of being
  // taken as missing.
  if (!fs::exists(fs::symlink_status(p, ec))) return true;
  return static_cast<bool>(platform::DeleteTree(p));
}

std::string IniFileName(const std::string& stored) {
  // The resolved native path's text is converted from UTF-8 to GBK.
  return platform::Utf8ToGbk(platform::ResolveStoredPath(stored).string());
}

void ListLogicalDrives(rtl::TStrings& list) {
  list.Clear();
  // "C" is listed even when the drive list lacks it; letters already listed are skipped before
  // sorting.
  std::vector<char> letters{'C'};
  for (const auto& d : platform::ListDrives())
    if (std::find(letters.begin(), letters.end(), d.letter) == letters.end()) letters.push_back(d.letter);
  std::sort(letters.begin(), letters.end());
  for (char l : letters) list.Add(std::string(1, static_cast<char>(std::toupper(l))) + ":\\");
}

// --- texts and lists ---------------------------------------------------------

std::string PadRightText(int width, std::string_view text) {
  std::string r(text);
  // Only a positive width pads; a text at or over the width comes back as it is.
  if (width > 0 && static_cast<int>(r.size()) < width) r.append(static_cast<size_t>(width) - r.size(), ' ');
  return r;
}

std::string PadText(std::string_view text, char filler, int length, bool onLeft) {
  std::string r(text);
  // A length at or below the text's size, a negative one included, returns the text untouched;
  // PadText("7", '0', 3, true) gives "007".
  if (static_cast<int>(r.size()) >= length) return r;
  std::string pad(static_cast<size_t>(length) - r.size(), filler);
  return onLeft ? pad + r : r + pad;
}

std::string RightText(std::string_view text, int n) {
  // RightText("200501", 2) gives "01"; n of zero or less gives "" and n past the length the whole
  // text.
  if (n <= 0) return std::string();
  if (static_cast<int>(text.size()) <= n) return std::string(text);
  return std::string(text.substr(text.size() - static_cast<size_t>(n)));
}

bool IsNumeric(std::string_view text) {
  double v;
  return rtl::TryStrToFloat(text, v);
}

bool SameTextLower(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

void AppendLine(std::string& text, std::string_view line) {
  // CRLF goes between lines, none before the first: appending "a" then "b" to "" gives "a\r\nb".
  if (!text.empty()) text += "\r\n";
  text += line;
}

std::string JoinList(const rtl::TStrings* list, std::string_view separator) {
  std::string r;
  // A null list gives the empty text.
  if (!list) return r;
  for (int i = 0; i < list->Count(); ++i) {
    if (i) r += separator;
    r += list->Strings(i);
  }
  return r;
}

std::string ListToCommaText(const rtl::TStrings* list) { return JoinList(list, ","); }

std::string ListToQuotedList(const rtl::TStrings* list) {
  std::string r;
  if (!list) return r;
  for (int i = 0; i < list->Count(); ++i) {
    if (i) r += ",";
    r += "'";
    for (char c : list->Strings(i)) {
      // A quote inside an item is doubled: ab'c becomes 'ab''c'.
      if (c == '\'') r += '\'';
      r += c;
    }
    r += "'";
  }
  return r;
}

void SplitToList(std::string_view text, std::string_view separator, rtl::TStrings& list) {
  if (separator.empty()) {
    // With no separator SetText splits only at line breaks; otherwise each separator becomes CRLF
    // first, so "a,b" gives two items.
    list.SetText(text);
    return;
  }
  list.SetText(rtl::StringReplace(text, separator, "\r\n", rtl::rfReplaceAll));
}

void CommaTextToList(std::string_view text, rtl::TStrings& list) { SplitToList(text, ",", list); }

std::vector<int32_t> SplitToIntArray(std::string_view text, std::string_view separator) {
  std::vector<int32_t> r;
  // Each piece is trimmed: " 1, 2 ,3 " gives {1, 2, 3}; an all-blank text gives an empty array,
  // and an empty separator parses the whole text as one number.
  std::string rest = rtl::Trim(text);
  if (rest.empty()) return r;
  while (true) {
    size_t p = separator.empty() ? std::string::npos : rest.find(separator);
    if (p == std::string::npos) {
      r.push_back(rtl::StrToInt(rest));
      break;
    }
    r.push_back(rtl::StrToInt(rtl::Trim(rest.substr(0, p))));
    rest = rtl::Trim(rest.substr(p + separator.size()));
  }
  return r;
}

std::vector<int32_t> CommaTextToIntArray(std::string_view text) { return SplitToIntArray(text, ","); }

// Pads on the right with "-" to eight characters; a longer period stays as it is.
std::string PadPeriod(std::string_view period) { return PadText(period, '-', 8, false); }

// --- report helpers ----------------------------------------------------------

namespace {

// Strips the macros from the template and the same stretches from the name.
void StripBoth(std::string& name, std::string& tmpl) {
  // Example: template "SB_$PYRSBH$_$SSQ$.xml", name "SB_123456_200501.xml". The first macro leaves
  // template "SB__$SSQ$.xml"; its index 3 now holds "_", so the name loses "123456" up to its next
  // "_". The second pass cuts "200501" up to the "."; both end as "SB__.xml".
  while (true) {
    size_t start = tmpl.find('$');
    if (start == std::string::npos) break;
    size_t end = tmpl.find('$', start + 1);
    if (end == std::string::npos) break;  // an unpaired "$" is plain text
    const std::string macro = tmpl.substr(start, end - start + 1);
    tmpl = rtl::StringReplace(tmpl, macro, "", rtl::rfReplaceAll);
    // A macro at the template's end, or a name no longer than the macro's position, leaves the
    // name as it is for this macro.
    if (start >= tmpl.size() || start >= name.size()) continue;
    const char stop = tmpl[start];
    size_t cut = name.find(stop, start);
    // Before a "." the value may also end at an earlier "_", so the name is cut at whichever comes
    // first.
    if (stop == '.') {
      size_t underscore = name.find('_', start);
      if (underscore != std::string::npos && (cut == std::string::npos || underscore < cut)) cut = underscore;
    }
    if (cut != std::string::npos) name.erase(start, cut - start);
  }
}

}  // namespace

std::string StripFileMacros(std::string_view fileName, std::string_view fileTemplate) {
  std::string name(fileName), tmpl(fileTemplate);
  StripBoth(name, tmpl);
  return name;
}

bool MatchFileTemplate(std::string_view file, std::string_view fileTemplate) {
  // Only the name part of `file` is compared, ignoring ASCII case, after both sides lose their
  // macros.
  std::string name(file.substr(NameStart(file))), tmpl(fileTemplate);
  StripBoth(name, tmpl);
  return Upper(name) == Upper(tmpl);
}

namespace {

struct DtdRow {
  const char* report;
  const char* dtd;
};
// Rows with an empty DTD still make IsDtdReport true; GetReportDtd gives "" both for those rows
// and for unlisted ids.
constexpr DtdRow kDtdReports[] = {
    {"ZZSYSY", "YSFPDKLJK.dtd"}, {"HGWSPZY", "HGWSPZJK.dtd"}, {"FJWZKJQDY", ""},
    {"FJWZDKQDY", ""},           {"DKZYFPY", "DKZZSZYFPDKLJK.dtd"},
};

}  // namespace

bool IsDtdReport(std::string_view reportId) {
  for (const auto& row : kDtdReports)
    if (reportId == row.report) return true;
  return false;
}

std::string GetReportDtd(std::string_view reportId) {
  for (const auto& row : kDtdReports)
    if (reportId == row.report) return row.dtd;
  return std::string();
}

namespace {

bool IsRegForm(std::string_view reportId) {
  return reportId == "DWSWDJBY" || reportId == "GRSWDJBY" || reportId == "LSSWDJBY";
}

// Skips non-element children; a null node comes back when no element child exists.
platform::XmlNode FirstElementChild(const platform::XmlNode& node) {
  for (platform::XmlNode c = node.FirstChild(); c; c = c.NextSibling())
    if (c.IsElement()) return c;
  return {};
}

// "pyrjbxx" below the first child of `top`.
platform::XmlNode RegInfoNode(const platform::XmlNode& top) {
  if (!top) return {};
  platform::XmlNode body = FirstElementChild(top);
  return body ? body.FirstChildElement("pyrjbxx") : platform::XmlNode();
}

struct IndustryCodes {
  int count = 0;
  int last = -1;  // position among all children of "pyrjbxx"
};

IndustryCodes FindIndustryCodes(const platform::XmlNode& info) {
  IndustryCodes codes;
  int i = 0;
  // `i` counts every child, text nodes included, so `last` is an index usable with Child(); names
  // match "hydm" ignoring case.
  for (platform::XmlNode c = info.FirstChild(); c; c = c.NextSibling(), ++i) {
    if (c.IsElement() && SameTextLower(c.Name(), "hydm")) {
      ++codes.count;
      codes.last = i;
    }
  }
  return codes;
}

// Up to four, right after the last one (at the start when there is none).
void AddIndustryCodes(const platform::XmlNode& info, const IndustryCodes& codes) {
  // Each new "hyDm" is appended and then moved before `before`, so the additions keep their order
  // right after the existing codes; when `before` is null they stay at the end.
  platform::XmlNode before =
      codes.last >= 0 ? info.Child(static_cast<size_t>(codes.last)).NextSibling() : info.FirstChild();
  // Tops up to four: one existing code gets three more, none gets four.
  for (int n = codes.count; n < 4; ++n) {
    platform::XmlNode added = info.AppendElement("hyDm");
    if (before) info.InsertMoveBefore(added, before);
  }
}

}  // namespace

bool NormalizeRegXmlFile(std::string_view reportId, std::string_view sourceFile, std::string_view targetFile) {
  if (!IsRegForm(reportId)) return false;
  try {
    platform::XmlDocument doc;
    doc.LoadFromFile(std::string(sourceFile));
    platform::XmlNode info = RegInfoNode(doc.DocumentElement());
    if (!info) return false;
    const IndustryCodes codes = FindIndustryCodes(info);
    // No industry code (-1), or one as the first child (0), gives false with the target unwritten.
    if (codes.last <= 0) return false;
    // With four or more codes the document is still saved to the target unchanged and true is
    // returned.
    if (codes.count < 4) AddIndustryCodes(info, codes);
    doc.SaveToFile(std::string(targetFile));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool NormalizeRegXmlDoc(std::string_view reportId, platform::XmlDocument& doc) {
  if (!IsRegForm(reportId)) return false;
  try {
    platform::XmlNode top = doc.DocumentElement();
    // A top element named "root" is stepped over, so the lookup starts from its first element
    // child.
    if (top && SameTextLower(top.Name(), "root")) top = FirstElementChild(top);
    platform::XmlNode info = RegInfoNode(top);
    if (!info) return false;
    const IndustryCodes codes = FindIndustryCodes(info);
    // Four or more codes give false; with none, four are inserted at the start of "pyrjbxx".
    if (codes.count > 3) return false;
    AddIndustryCodes(info, codes);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// --- engine helpers ----------------------------------------------------------

void MakeReportKey(folium::TFoliumInfo& key, std::string_view reportName, std::string_view period,
                   int32_t multiIndex, int32_t group) {
  key.Name = reportName;
  key.Bbq = period;
  key.Group = group;
  key.MultiIndex = multiIndex;
}

std::string ComponentErrorText(std::string_view operation) {
  // The status code is turned into text by IntToStr so both placeholders take strings.
  return rtl::Format("调用控件的%s接口时出错，错误序号：%s！", operation,
                     rtl::IntToStr(folium::GetFoliumLastError()));
}

std::string ExpandSelfCells(IReportInstance* instance, std::string_view text) {
  static constexpr std::string_view kSelf = "%self.";
  if (!instance) return std::string(text);
  try {
    std::string r;
    size_t from = 0;
    // Example: "A%self.B3%C" gives "A", the value of fixed cell B3, then "C".
    while (true) {
      const size_t at = text.find(kSelf, from);
      if (at == std::string_view::npos) break;
      const size_t name = at + kSelf.size();
      const size_t end = text.find('%', name);
      // An opening without a closing "%" stops the scan, and the remainder is appended untouched
      // below.
      if (end == std::string_view::npos) break;
      r.append(text.substr(from, at - from));
      std::string value;
      instance->GetCellValue(std::string(text.substr(name, end - name)), -1, value);
      r += value;
      // go on behind the macro, so a value holding "%self." is left alone
      from = end + 1;
    }
    r.append(text.substr(from));
    return r;
  } catch (const std::exception&) {
    return std::string(text);
  }
}

// --- CRC check files and declaration packages -------------------------------

uint32_t Crc32Update(uint32_t crc, const void* bytes, std::size_t count) {
  // zlib's crc32 takes and returns the complemented register; the system's
  // routine works on the raw register, so complement on the way in and out.
  uLong c = ~crc;
  const auto* p = static_cast<const Bytef*>(bytes);
  while (count > 0) {
    // A zlib call takes at most a uInt of length, so large buffers go through in slices of 2^30
    // bytes.
    uInt n = static_cast<uInt>(std::min<std::size_t>(count, 1u << 30));
    c = crc32(c, p, n);
    p += n;
    count -= n;
  }
  return ~static_cast<uint32_t>(c);
}

std::string FileCrc32(std::string_view file) {
  std::ifstream in(Native(file), std::ios::binary);
  if (!in) throw rtl::Exception("无法打开文件 " + std::string(file));
  // The register starts at all ones and is complemented once at the end, giving the file's
  // standard CRC-32.
  uint32_t crc = 0xFFFFFFFFu;
  std::vector<char> buf(65536);
  // The final short read sets failbit yet reports its bytes through gcount, so they are fed in
  // before the loop ends.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    crc = Crc32Update(crc, buf.data(), static_cast<std::size_t>(in.gcount()));
  }
  // End of file alone leaves badbit clear; only a read error raises here.
  if (in.bad()) throw rtl::Exception("无法读取文件 " + std::string(file));
  char text[9];
  std::snprintf(text, sizeof text, "%08X", ~crc);
  return text;
}

std::string CrcFileNameOf(std::string_view xmlFile) {
  const size_t at = NameStart(xmlFile);
  std::string_view folder = xmlFile.substr(0, at), name = xmlFile.substr(at);
  std::string_view base = name;
  // By the ending, not by a "_V10" or "_JK" anywhere in the name.
  if (EndsNoCase(name, "_V10.xml")) {
    // 8 and 7 are the lengths of "_V10.xml" and "_JK.xml": "A_V10.xml" becomes "A_CRC.xml",
    // "C.txt" "C_CRC.xml", and a name without a dot just gains "_CRC.xml".
    base = name.substr(0, name.size() - 8);
  } else if (EndsNoCase(name, "_JK.xml")) {
    base = name.substr(0, name.size() - 7);
  } else {
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) base = name.substr(0, dot);
  }
  return std::string(folder) + std::string(base) + "_CRC.xml";
}

void WriteCrcFile(std::string_view xmlFile, std::string_view elementName, std::string_view attributeName,
                  std::string& crcFile, std::string& crcValue) {
  // The check file records the bare XML name, escaped for the attribute, with its CRC.
  crcValue = FileCrc32(xmlFile);
  crcFile = CrcFileNameOf(xmlFile);
  const std::string name(xmlFile.substr(NameStart(xmlFile)));
  std::string text = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<CRC>\r\n\t<" + std::string(elementName) + " " +
                     std::string(attributeName) + "=\"" + XmlAttr(name) + "\" CRCVALUE=\"" + crcValue +
                     "\"/>\r\n</CRC>\r\n";
  // the old check file goes only once the new one is complete
  if (platform::WriteFileAtomic(Native(crcFile), text))
    throw rtl::Exception("无法写入文件 " + crcFile);
}

bool ZipDeclFiles(std::string_view archive, std::string_view /*tempFolder*/, const std::vector<std::string>& files) {
  // An empty list gives false before anything is touched; a first file without a folder part means
  // the current folder.
  if (files.empty()) return false;
  const std::string& first = files.front();
  const std::string folder = first.substr(0, NameStart(first));
  const fs::path nativeFolder = Native(folder.empty() ? std::string(".") : folder);
  const fs::path zzs = nativeFolder / "ZZS";
  std::error_code ec;

  std::string shortest;
  for (const auto& file : files) {
    std::string name = file.substr(NameStart(file));
    // Only names starting "SB_" or "TAXML_YGZ_YBPYR" (any case) go to "ZZS", made at the first
    // such file; failing to make it or to copy gives false.
    if (!StartsNoCase(name, "SB_") && !StartsNoCase(name, "TAXML_YGZ_YBPYR")) continue;
    fs::create_directories(zzs, ec);
    if (ec || !CopyNative(Native(file), zzs / platform::ToNativePath(name))) return false;
    if (shortest.empty() || name.size() < shortest.size()) shortest = name;
  }
  // The shortest such name loses its last four characters to form a base; unless that starts
  // "taxML_ygz_ybpyr2016_sbb_", the file of that name in the packed folder is copied there as base
  // + "_PYRXX.xml", e.g. "SB_X.xml" to "SB_X_PYRXX.xml".
  if (fs::is_directory(zzs, ec) && !shortest.empty() && shortest.size() > 4) {
    std::string base = shortest.substr(0, shortest.size() - 4);
    if (!StartsNoCase(base, "taxML_ygz_ybpyr2016_sbb_")) {
      if (!CopyNative(nativeFolder / platform::ToNativePath(shortest),
                      nativeFolder / platform::ToNativePath(base + "_PYRXX.xml")))
        return false;
    }
  }
  // The whole folder is packed, so the "ZZS" copies and the "_PYRXX" file go in with the
  // originals.
  return platform::ZipFolder(Native(archive), nativeFolder);
}

// --- checks ------------------------------------------------------------------

std::string TaxpayerIdError(std::string_view id) {
  // Length counts bytes; a lower-case letter or any other character refuses the id with the second
  // message.
  if (id.size() < 15 || id.size() > 20) return "纳税人识别号长度应在15至20之间";
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return "纳税人识别号只能由大写字母和数字组成！";
  return std::string();
}

bool CheckTaxpayerId(std::string_view id) {
  std::string error = TaxpayerIdError(id);
  if (error.empty()) return true;
  MsgWarning(error);
  return false;
}

bool IsProcessRunning(std::string_view executableName) {
  // The GBK name is converted to UTF-8 and upper-cased, so the match ignores ASCII case.
  const std::string wanted = Upper(platform::GbkToUtf8(executableName));
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    // Only numeric /proc entries are processes.
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    std::error_code e2;
    fs::path exe = fs::read_symlink(entry.path() / "exe", e2);
    std::string name;
    // When the exe link cannot be read, the first NUL-terminated argument in cmdline supplies the
    // name.
    if (!e2) {
      name = exe.filename().string();
    } else {
      std::ifstream cmd(entry.path() / "cmdline", std::ios::binary);
      std::string argv0;
      std::getline(cmd, argv0, '\0');
      name = fs::path(argv0).filename().string();
    }
    if (!name.empty() && Upper(name) == wanted) return true;
  }
  return false;
}

bool DeliverGuarded(const std::function<bool()>& deliver, bool& result,
                    const std::function<void(const std::string&)>& onException) {
  std::string message;
  try {
    // A normal return is true whatever `deliver` answers; `result` carries that answer.
    result = deliver();
    return true;
  } catch (const rtl::Exception& e) {
    message = e.Message();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "未知错误";
  }
  // After an exception `result` is false, and `onException` runs only when it is set.
  result = false;
  if (onException) onException(message);
  return false;
}

}  // namespace tax
