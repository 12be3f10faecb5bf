/*
 * Reads and writes the small name=value texts a task keeps beside its reports: the taskuseinf.ini
 * property map in the task folder, the unit-code format with its audits, the row, column and cell
 * conditions, and a report's print options in both directions. The anonymous helpers wrap
 * loadValue so that a missing key either yields an empty string or leaves a field as it was. Each
 * loader picks its defaults key by key, so loading print options and writing them are not exact
 * mirrors. The file also builds the fixed-width main index key, reporting-unit records and the
 * display names of report types.
 */
#include "folium/model/uRpTaskPub.h"

#include <filesystem>

#include "folium/base/filefunc.h"
#include "platform/fs/path.h"
#include "rtl/AnsiText.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"

namespace folium {

namespace {

std::string UseInfoFile(std::string_view taskDir) {
  return ensureEndWith(taskDir, "\\") + std::string(TaskUseInfoFileName);
}

// A missing key and an empty value both give ""; callers that must tell them apart use Present
// instead.
std::string Entry(std::string_view text, std::string_view name) {
  std::string v;
  loadValue(text, name, v);
  return v;
}

bool Present(std::string_view text, std::string_view name, std::string& value) {
  return loadValue(text, name, value);
}

// The vector is sized from count before any lookup, so a count of 0 or less gives no sections.
// Section n is read from the attributes "n.isidc", "n.code", "n.len" and so on; for count 2 that
// is "1.code" and "2.code".
void LoadSections(std::string_view attrText, int32_t count, std::vector<TIDSectionFormat>& sections) {
  sections.assign(count > 0 ? static_cast<std::size_t>(count) : 0, TIDSectionFormat{});
  for (int32_t n = 1; n <= count; ++n) {
    const std::string k = std::to_string(n);
    auto& s = sections[static_cast<std::size_t>(n - 1)];
    // Only the exact text "true" sets the flag; "True" gives false because the comparison is
    // case-sensitive.
    s.isidc = getAttrValue(attrText, k + ".isidc") == "true";
    s.code = getAttrValue(attrText, k + ".code");
    s.len = rtl::StrToIntDef(getAttrValue(attrText, k + ".len"), 0);
    s.defaultzz = getAttrValue(attrText, k + ".defaultzz");
    // Only defaulthz is unescaped; defaultzz is kept as stored.
    s.defaulthz = UnescapeStr(getAttrValue(attrText, k + ".defaulthz"));
  }
}

// Absent, not a number or not above 0 gives 1.
long double Rate(std::string_view text, std::string_view name) {
  long double v;
  // The test !(v > 0) also rejects NaN, since any comparison with NaN is false; "0" and "-2" both
  // give 1.
  if (!loadValueFlt(text, name, v) || !(v > 0)) return 1.0L;
  return v;
}

// A missing key counts as true, but a present key is true only when it is exactly "true", so
// "TRUE" or an empty value gives false.
bool TrueUnlessOther(std::string_view text, std::string_view name) {
  std::string v;
  return !Present(text, name, v) || v == "true";
}

// The field keeps its earlier value when loadValueInt reports failure, whether the key is missing
// or its value is not an integer.
void IntWhenPresent(std::string_view text, std::string_view name, int32_t& field) {
  int32_t v;
  if (loadValueInt(text, name, v)) field = v;
}

void TextWhenPresent(std::string_view text, std::string_view name, std::string& field) {
  std::string v;
  if (Present(text, name, v)) field = std::move(v);
}

// The text is cut to width, then padded with fill: Fit("ab", 8, '-') gives "ab------" and
// Fit("abcdefghij", 8, '-') gives "abcdefgh".
std::string Fit(std::string_view text, std::size_t width, char fill) {
  std::string r(text.substr(0, width));
  r.resize(width, fill);
  return r;
}

}  // namespace

// The returned map is never null. When the file is missing or reading throws, clear() in the catch
// leaves it empty rather than half filled. The existence test uses ResolveStoredPath, while the
// read goes through file2str with the stored name.
std::unique_ptr<TStringMap> LoadTaskUseInfo(std::string_view taskDir) {
  auto map = std::make_unique<TStringMap>(CRLF, "=", false);
  const std::string file = UseInfoFile(taskDir);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(platform::ResolveStoredPath(file), ec)) return map;
  try {
    rtl::TStringStream s(file2str(file));
    map->loadFromStream(s);
  } catch (...) {
    map->clear();
  }
  return map;
}

void SaveTaskUseInfo(std::string_view taskDir, const TStringMap* map) {
  if (!map) return;
  try {
    rtl::TStringStream s;
    map->saveToStream(s);
    str2file(s.DataString(), UseInfoFile(taskDir));
  } catch (...) {
    // The property file is the scripts' scratch pad; losing a write is not an error of the task.
  }
}

void SaveAndFreeTaskUseInfo(std::string_view taskDir, std::unique_ptr<TStringMap>& map) {
  SaveTaskUseInfo(taskDir, map.get());
  // The map is freed even when the write failed, because SaveTaskUseInfo swallows errors;
  // afterwards the caller's pointer is null.
  map.reset();
}

// This always returns true. Missing keys give empty texts, counts of 0 and allowEditUpid false.
bool LoadIDFormat(std::string_view optionText, TIDFormat& f) {
  auto esc = [&](std::string_view key) { return UnescapeStr(Entry(optionText, key)); };
  f.upidAuditHz = esc("upidAudit.hz");
  f.upidAuditZz = esc("upidAudit.zz");
  f.upidAuditNote = esc("upidAudit.note");
  f.useridAuditZz = esc("useridAudit.zz");
  f.useridAuditHz = esc("useridAudit.hz");
  f.useridAuditNote = esc("useridAudit.note");
  f.conditionOfBaseHz = esc("useridAudit.conditionOfBase.hz");
  f.conditionOfBaseZz = esc("useridAudit.conditionOfBase.zz");
  f.count = rtl::StrToIntDef(Entry(optionText, "useridFormat.count"), 0);
  f.allowEditUpid = Entry(optionText, "upidAudit.allowEdit") == "true";
  // The sections are stored as one escaped value. It is unescaped here, and then LoadSections
  // looks up each section's attributes inside it, so count must be read first.
  LoadSections(esc("useridFormat.sections"), f.count, f.sections);
  f.basiccount = rtl::StrToIntDef(Entry(optionText, "useridFormat.basiccount"), 0);
  // Unlike allowEditUpid, this flag is false only for "false" in any letter case, so a missing key
  // gives true.
  f.basicformatAsuserid = rtl::LowerCase(Entry(optionText, "useridFormat.basicformatAsuserid")) != "false";
  LoadSections(esc("useridFormat.basicsections"), f.basiccount, f.basicsections);
  return true;
}

bool LoadVisibleAndEditCondition(std::string_view optionText, TTaskVisibleAndEditCondition& c) {
  auto esc = [&](std::string_view key) { return UnescapeStr(Entry(optionText, key)); };
  c.rowvisibleZz = esc("rowvisible.zz");
  c.rowvisibleHz = esc("rowvisible.hz");
  c.colvisibleZz = esc("colvisible.zz");
  c.colvisibleHz = esc("colvisible.hz");
  c.celleditZz = esc("celledit.zz");
  c.celleditHz = esc("celledit.hz");
  c.cellvisibleZz = esc("cellvisible.zz");
  c.cellvisibleHz = esc("cellvisible.hz");
  return true;
}

// PreViewRate, the margins, PrintZero, the flags, Orient, PrintMode, MultiPage, PrintRate, the
// font rates and AlwaysHead always get a value. The page size, printer, no-print rows and columns,
// header, tail and MultiPage counts keep what the caller put in when their key is missing.
void LoadPrintOption(std::string_view text, bool isPlanar, TrpfPrintOption& o) {
  long double f;
  o.PreViewRate = loadValueFlt(text, "PreViewRate", f) ? f : 1.0L;
  const std::string margin = Entry(text, "Margin");
  // Margin holds the four sides as attributes in the form PrintOptionToText writes,
  // "left=..;top=..". A side that is missing or not an integer becomes 10.
  auto side = [&](std::string_view name) {
    int32_t v;
    return rtl::TryStrToInt(getAttrValue(margin, name), v) ? v : 10;
  };
  o.MarginLeft = side("left");
  o.MarginTop = side("top");
  o.MarginRight = side("right");
  o.MarginBottom = side("bottom");
  std::string v;
  // PrintZero is true unless the key is present with exactly "false".
  o.PrintZero = !(Present(text, "PrintZero", v) && v == "false");
  o.ColorPrint = Entry(text, "ColorPrint") == "true";
  o.VCenter = Entry(text, "VCenter") == "true";
  o.HCenter = Entry(text, "HCenter") == "true";
  // Any value other than "poLandscape", including a missing key, gives portrait (0).
  o.Orient = Entry(text, "Orient") == "poLandscape" ? 1 : 0;
  std::string mode = Entry(text, "PrintMode");
  if (mode.empty()) mode = "f";
  // Only the first letter counts: "autofit" gives 2 and "proportional" gives 0, while
  // "fillscreen", any other text or a missing key gives 1. These numbers match the kModes indices
  // in PrintOptionToText.
  o.PrintMode = mode[0] == 'a' ? 2 : mode[0] == 'p' ? 0 : 1;
  IntWhenPresent(text, "PageType", o.PageType);
  IntWhenPresent(text, "PageSizeWidth", o.PageSizeWidth);
  IntWhenPresent(text, "PageSizeHeight", o.PageSizeHeight);
  TextWhenPresent(text, "PrinterName", o.PrinterName);
  const std::string multi = rtl::LowerCase(Entry(text, "MultiPage"));
  // MultiPage accepts a boolean or a number: a missing key or "false" gives 0, "true" gives 1, "3"
  // gives 3, and any other text gives 0.
  o.MultiPage = multi.empty() || multi == "false" ? 0 : multi == "true" ? 1 : rtl::StrToIntDef(multi, 0);
  TextWhenPresent(text, "noprintrow", o.NoPrintRow);
  TextWhenPresent(text, "noprintcol", o.NoPrintCol);
  TextWhenPresent(text, "pageheader", o.PageHeader);
  TextWhenPresent(text, "pagetail", o.PageTail);
  IntWhenPresent(text, "MultiPage.FloatRowCount", o.FloatRowCount);
  IntWhenPresent(text, "MultiPage.FloatColCount", o.FloatColCount);
  IntWhenPresent(text, "MultiPage.FixRowCount", o.FixRowCount);
  IntWhenPresent(text, "MultiPage.FixColCount", o.FixColCount);
  o.PrintRate = loadValueFlt(text, "PrintRate", f) ? f : 1.0L;
  o.HeaderFontSizeRate = Rate(text, "headerFontSizeRate");
  o.ZoomHeaderFontSizeByViewRate = TrueUnlessOther(text, "zoomHeaderFontSizeByViewRate");
  o.CellFontSizeRate = Rate(text, "cellFontSizeRate");
  o.ZoomCellFontSizeByViewRate = TrueUnlessOther(text, "zoomCellFontSizeByViewRate");
  o.NeedPageNum = TrueUnlessOther(text, "needPageNum");
  // AlwaysHead is 1 when the key is missing or its value is not a number.
  o.AlwaysHead = rtl::StrToIntDef(Entry(text, "AlwaysHead"), 1);
  // RowsPerPage and SumOnPerPage belong only to planar reports; for other reports the fields keep
  // what the caller put in.
  if (isPlanar) {
    o.RowsPerPage = rtl::StrToIntDef(Entry(text, "RowsPerPage"), 20);
    o.SumOnPerPage = rtl::StrToIntDef(Entry(text, "SumOnPerPage"), 0);
  }
}

// Every field is written, so LoadPrintOption reads back the same values. The exception is Orient,
// which is written only for landscape; a portrait setting is simply left out, and a missing key
// already reads back as 0.
std::string PrintOptionToText(bool isPlanar, const TrpfPrintOption& o) {
  static constexpr const char* kModes[3] = {"proportional", "fillscreen", "autofit"};
  std::string t;
  setValueFlt(t, "PreViewRate", o.PreViewRate);
  setValue(t, "Margin",
           rtl::Format("left=%d;top=%d;right=%d;bottom=%d", o.MarginLeft, o.MarginTop, o.MarginRight, o.MarginBottom));
  setValueBool(t, "VCenter", o.VCenter);
  setValueBool(t, "HCenter", o.HCenter);
  if (o.Orient == 1) setValue(t, "Orient", "poLandscape");
  setValueBool(t, "PrintZero", o.PrintZero);
  setValueBool(t, "ColorPrint", o.ColorPrint);
  // A PrintMode of 3 or more is written as "fillscreen", which reads back as 1.
  setValue(t, "PrintMode", kModes[o.PrintMode < 3 ? o.PrintMode : 1]);
  setValueInt(t, "PageType", o.PageType);
  setValueInt(t, "PageSizeWidth", o.PageSizeWidth);
  setValueInt(t, "PageSizeHeight", o.PageSizeHeight);
  setValue(t, "PrinterName", o.PrinterName);
  setValueFlt(t, "PrintRate", o.PrintRate);
  setValueInt(t, "MultiPage", o.MultiPage);
  setValueInt(t, "MultiPage.FloatRowCount", o.FloatRowCount);
  setValueInt(t, "MultiPage.FloatColCount", o.FloatColCount);
  setValueInt(t, "MultiPage.FixRowCount", o.FixRowCount);
  setValueInt(t, "MultiPage.FixColCount", o.FixColCount);
  setValueInt(t, "AlwaysHead", o.AlwaysHead);
  if (isPlanar) {
    setValueInt(t, "RowsPerPage", o.RowsPerPage);
    setValueInt(t, "SumOnPerPage", o.SumOnPerPage);
  }
  setValueFlt(t, "headerFontSizeRate", o.HeaderFontSizeRate);
  setValueBool(t, "zoomHeaderFontSizeByViewRate", o.ZoomHeaderFontSizeByViewRate);
  setValueFlt(t, "cellFontSizeRate", o.CellFontSizeRate);
  setValueBool(t, "zoomCellFontSizeByViewRate", o.ZoomCellFontSizeByViewRate);
  setValueBool(t, "needPageNum", o.NeedPageNum);
  setValue(t, "noprintrow", o.NoPrintRow);
  setValue(t, "noprintcol", o.NoPrintCol);
  setValue(t, "pageheader", o.PageHeader);
  setValue(t, "pagetail", o.PageTail);
  return t;
}

std::string MakeMainKey(std::string_view bbq, std::string_view id, std::string_view kind) {
  // The key is always 8 + 18 + 1 = 27 characters, and longer parts are cut. For example, ("ab",
  // "u1", "") gives "ab------", then "u1" followed by 16 blanks, then "0".
  return Fit(bbq, 8, '-') + Fit(id, 18, ' ') + Fit(kind, 1, '0');
}

TBbh MakeBbh(std::string_view id, std::string_view name, std::string_view type_, std::string_view upid) {
  // bm is 0 because this unit record is made from texts, not read from the info table.
  return TBbh{0, std::string(id), std::string(name), std::string(type_), std::string(upid)};
}

// The type names are matched without regard to letter case through SameText; an unknown type gives
// an empty string.
std::string GetReportTypeName(std::string_view typeName) {
  static constexpr const char* kNames[][2] = {
      {"xxb", "信息表"},
      {"basic", "基本报表"},
      {"planar", "变长表"},
      {"RPType_FormatCal", "固定分析报表"},
      {"RPType_Cal", "统计报表"},
      {"RpType_QueryList", "清单查询表"},
      {"RpType_HoriList", "横向查询表"},
      {"RpType_FloatFormatCal", "浮动分析表"},
      {"RpType_View", "视图表"},
  };
  for (const auto& n : kNames)
    if (rtl::SameText(typeName, n[0])) return n[1];
  return {};
}

}  // namespace folium
