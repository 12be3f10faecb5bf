// Chart definitions: defaults, name rules and the tag text.

#include "folium/model/uPlotwiseConst.h"

#include <cctype>
#include <cstdio>

#include "folium/base/uTextLoader.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"

namespace folium {

const std::vector<std::string> kChartThemeNames = {"默认", "Excel", "古典", "商务", "web网页", "winxp", "蔚蓝"};
// Order matters: SerieKindOf casts a keyword's position to TSerieKind. kSerieTypeNames also has
// eight entries.
const std::vector<std::string> kSerieTypeKeywords = {"line",    "bar",      "pie",     "point",
                                                     "area",    "horzbar",  "horzline", "horzarea"};
const std::vector<std::string> kSerieTypeNames = {"线图",       "柱状图",     "饼图",       "点图",
                                                  "区块图",     "水平柱状图", "水平线图",   "水平区块图"};
const std::vector<std::string> kSortNames = {"无", "升序", "降序"};
const std::vector<std::string> kMarksStyleNames = {"值",         "百分比",       "标签",     "标签和百分比",
                                                   "标签和值",   "系列注解",     "占总数百分比",
                                                   "标签和占总数百分比", "X轴值", "X Y轴值"};
const std::vector<std::string> kAxisLabelsStyleNames = {"自动", "无", "值", "数据标记", "文本"};
const std::vector<std::string> kTitleNames = {"主标题", "子标题", "下标题", "下子标题"};
const std::vector<std::string> kLegendStyleNames = {"自动", "系列名", "所有值", "最后值"};
const std::vector<std::string> kLegendButtonStyleNames = {"无", "检验框", "选择框"};
const std::vector<std::string> kLegendTextStyleNames = {"ltsPlain",       "ltsLeftValue", "ltsRightValue",
                                                        "ltsLeftPercent", "ltsRightPercent", "ltsXValue",
                                                        "ltsValue",       "ltsPercent",   "ltsXAndValue",
                                                        "ltsXAndPercent"};
const std::vector<std::string> kPositionStyleNames = {"左", "右", "上", "下", "无"};
const std::vector<std::string> kBarStyleNames = {"矩形", "金子塔形", "倒金子塔", "圆柱形",   "椭圆形", "箭头",
                                                 "渐变色", "圆锥形", "线框形",   "三维矩形", "钻石形"};
const std::vector<std::string> kGradientDirectionNames = {
    "gdTopBottom",     "gdBottomTop",       "gdLeftRight", "gdRightLeft",   "gdFromCenter",
    "gdFromTopLeft",   "gdFromBottomLeft",  "gdRadial",    "gdDiagonalUp",  "gdDiagonalDown"};
const std::vector<std::string> kPointStyleNames = {
    "psRectangle", "psCircle", "psTriangle", "psDownTriangle", "psCross",        "psDiagCross",
    "psStar",      "psDiamond", "psSmallDot", "psNothing",     "psLeftTriangle", "psRightTriangle"};
const std::vector<std::string> kMultiBarStyleNames = {"队列式", "簇状", "堆积", "百分比堆积", "全簇状", "自堆积"};
const std::vector<std::string> kMultiPieNames = {"自动", "不允许"};
const std::vector<std::string> kPaletteNames = {"默认填充色", "默认颜色色各一", "红色渐变",   "绿色渐变",
                                                "篮色渐变",   "excel 填充色",   "维多利亚色", "粉彩色",
                                                "固体填充色", "经典填充色",     "web填充色",  "现代填充色",
                                                "彩虹色",     "xp填充色"};
const std::vector<std::string> kPaletteIdentifiers = {
    "pcsDefault",        "pcsTeeChart",     "pcsExcelPalette",   "pcsVictorianPalette",
    "pcsPastelsPalette", "pcsSolidPalette", "pcsClassicPalette", "pcsWebPalette",
    "pcsModernPalette",  "pcsRainbowPalette", "pcsWindowsXPPalette"};

namespace {

const std::string kCrLf = "\r\n";

// ---------------------------------------------------------------------------
// Blocks of trimmed lines

class TBlockReader {
 public:
  // Every line is trimmed on load, so indentation is ignored and a close tag only matches a line
  // holding nothing else.
  explicit TBlockReader(const std::string& text) {
    for (std::string& line : rtl::SplitLines(text)) FLines.push_back(rtl::Trim(line));
  }
  // Hands lines out in order and returns false past the end, leaving line untouched.
  bool Next(std::string& line) {
    if (FPos >= FLines.size()) return false;
    line = FLines[FPos++];
    return true;
  }
  // The lines up to the element's end tag, joined and trimmed; "Eof" when
  // the text ends first.
  std::string Body(const std::string& startLine) {
    const std::string close = TTextLoader::GetCloseTag(startLine);
    std::string body;
    bool first = true;
    // Consumes lines through the close tag, so the caller's next Next resumes after the element.
    // Inner lines are joined with CR LF, e.g. "a=1", "b=2", close tag gives "a=1\r\nb=2".
    while (FPos < FLines.size()) {
      const std::string& line = FLines[FPos++];
      if (line == close) return rtl::Trim(body);
      if (!first) body += kCrLf;
      body += line;
      first = false;
    }
    throw rtl::Exception("Eof");
  }

 private:
  std::vector<std::string> FLines;
  size_t FPos = 0;
};

// An empty body leaves an empty line between the tags, e.g. "<titles>\r\n\r\n</titles>\r\n". A
// body already ending in CR LF gets no second one.
void WriteElement(std::string& out, const std::string& startLine, const std::string& body) {
  out += startLine + kCrLf + body;
  if (!endWith(body, kCrLf)) out += kCrLf;
  out += TTextLoader::GetCloseTag(startLine) + kCrLf;
}

// <option> and <image>: an empty body leaves no empty line.
void WriteCompactElement(std::string& out, const std::string& startLine, const std::string& body) {
  std::string s = startLine + kCrLf + body;
  if (!endWith(s, kCrLf)) s += kCrLf;
  out += s + TTextLoader::GetCloseTag(startLine) + kCrLf;
}

// The name of a <plotwise>, <chartserie> or <image> start tag: everything
// after "name=" when the attribute text starts with it (names may hold
// blanks and ";"), else the "name" attribute of the ";" form.
std::string NameAttr(const std::string& startLine, bool& present) {
  const std::string attrs = TTextLoader::GetAttrText(startLine);
  present = true;
  // The prefix is compared case-insensitively, and present stays true on this path, e.g.
  // "NAME=a;b" gives "a;b" as it stands.
  if (attrs.size() >= 5 && rtl::SameText(std::string_view(attrs).substr(0, 5), "name=")) return attrs.substr(5);
  std::string v;
  // Here present reports whether the ";" form holds a name attribute at all.
  present = loadAttrValue(attrs, "name", v);
  return v;
}

std::string NameAttr(const std::string& startLine) {
  bool present;
  return NameAttr(startLine, present);
}

std::string IntText(int64_t v) { return rtl::IntToStr(v); }

// These wrappers discard the found flag, so an absent key leaves the value as it was.
void TakeInt(std::string_view text, std::string_view name, int32_t& v) { loadValueInt(text, name, v); }
void TakeBool(std::string_view text, std::string_view name, bool& v) { loadValueBool(text, name, v); }
// A present but unreadable colour keeps c, because TextToColor returns its default.
void TakeColor(std::string_view text, std::string_view name, TColor& c) {
  std::string s;
  if (loadValue(text, name, s)) c = TextToColor(s, c);
}

// Gradient colours were written as their stored value in decimal, where 0
// is black; only "#" texts go through TextToColor, so black stays black.
TColor GradientColor(const std::string& text, TColor def) {
  if (!text.empty() && text[0] == '#') return TextToColor(text, def);
  int64_t v;
  // A trimmed decimal that is not a number, is negative or exceeds 32 bits gives def.
  if (!rtl::TryStrToInt64(rtl::Trim(text), v) || v < 0 || v > 0xFFFFFFFFLL) return def;
  return static_cast<TColor>(v);
}

// ---------------------------------------------------------------------------
// Part attribute texts

std::string FontText(const TFontinfo& f) {
  std::string t;
  setAttrValue(t, "fn", f.fn);
  setAttrInt(t, "sz", f.sz);
  setAttrValue(t, "cl", ColorToText(f.cl));
  // Only the low four style bits are kept, e.g. 19 is written as 3. ReadFont masks the same way.
  setAttrInt(t, "stl", f.stl & 15);
  return t;
}

void ReadFont(const std::string& text, TFontinfo& f) {
  // Each missing key keeps the current field, and a bad colour keeps the current colour.
  loadAttrValue(text, "fn", f.fn);
  loadAttrInt(text, "sz", f.sz);
  std::string cl;
  if (loadAttrValue(text, "cl", cl)) f.cl = TextToColor(cl, f.cl);
  if (loadAttrInt(text, "stl", f.stl)) f.stl &= 15;
}

void TakeFont(std::string_view text, std::string_view name, TFontinfo& f) {
  std::string s;
  if (loadValue(text, name, s)) ReadFont(s, f);
}

std::string PenText(const TPenInfo& p) {
  // An absent pen writes empty text, which ReadPen reads back as absent.
  if (!p.present) return {};
  std::string t;
  setAttrValue(t, "cl", ColorToText(p.cl));
  setAttrInt(t, "w", p.w);
  setAttrInt(t, "stl", p.stl);
  return t;
}

void ReadPen(const std::string& text, TPenInfo& p) {
  // Blank text marks the pen absent and leaves its other fields as they were.
  p.present = !rtl::Trim(text).empty();
  if (!p.present) return;
  std::string cl;
  if (loadAttrValue(text, "cl", cl)) p.cl = TextToColor(cl, p.cl);
  loadAttrInt(text, "w", p.w);
  loadAttrInt(text, "stl", p.stl);
}

// Changes the brush. Without a picture, the image name is cleared. With a picture and a chart
// whose images lack that name, the picture is added under a fresh name and b.img points to it.
// Without a chart, img is written as it stands.
std::string BrushText(TBrushInfo& b, TPlotwiseInfo* chart) {
  if (b.picture.empty()) {
    b.img.clear();
  } else if (chart && chart->images.IndexOfName(b.img) < 0) {
    auto image = std::make_unique<TImageInfo>();
    image->name = chart->images.NewImageName();
    image->picture = b.picture;
    b.img = chart->images.Add(std::move(image))->name;
  }
  std::string t;
  setAttrValue(t, "cl", ColorToText(b.cl));
  setAttrInt(t, "stl", b.stl);
  setAttrValue(t, "img", b.img);
  return t;
}

void ReadBrush(const std::string& text, TBrushInfo& b, TPlotwiseInfo* chart) {
  std::string cl;
  if (loadAttrValue(text, "cl", cl)) b.cl = TextToColor(cl, b.cl);
  loadAttrInt(text, "stl", b.stl);
  // img is always replaced from the text. picture changes only when the chart holds an image of
  // that name, so otherwise it keeps its earlier value.
  b.img = getAttrValue(text, "img");
  if (chart)
    if (TImageInfo* image = chart->images.FindByName(b.img)) b.picture = image->picture;
}

std::string GradientText(const TGradientinfo& g) {
  if (!g.present) return {};
  std::string t;
  setAttrInt(t, "balance", g.balance);
  setAttrInt(t, "direction", g.direction);
  setAttrValue(t, "scl", ColorToText(g.scl));
  setAttrValue(t, "ecl", ColorToText(g.ecl));
  setAttrValue(t, "mcl", ColorToText(g.mcl));
  return t;
}

void ReadGradient(const std::string& text, TGradientinfo& g) {
  // Same presence rule as ReadPen: blank text leaves the gradient absent with its other fields
  // untouched.
  g.present = !rtl::Trim(text).empty();
  if (!g.present) return;
  loadAttrInt(text, "balance", g.balance);
  loadAttrInt(text, "direction", g.direction);
  std::string s;
  if (loadAttrValue(text, "scl", s)) g.scl = GradientColor(s, g.scl);
  if (loadAttrValue(text, "ecl", s)) g.ecl = GradientColor(s, g.ecl);
  if (loadAttrValue(text, "mcl", s)) g.mcl = GradientColor(s, g.mcl);
}

// ---------------------------------------------------------------------------
// Series

bool IsLineKind(TSerieKind k) { return k == TSerieKind::Line || k == TSerieKind::HorzLine; }
// The line and bar groups each include their horizontal variant.
bool IsBarKind(TSerieKind k) { return k == TSerieKind::Bar || k == TSerieKind::HorzBar; }

std::string SerieOptionText(TChartserieinfo& s) {
  // Writes into the map that ReadSerieOption merged the whole body into. Keys this function does
  // not set, including type-specific keys of another kind, stay in the map and are saved again.
  TStringMap& m = s.options;
  // An empty own type writes nothing, so a series that follows the chart's type keeps following it
  // after reload, unless an earlier key was merged in.
  if (!s.serieType.empty()) m.setValue("serieType", s.serieType);
  if (!s.title.empty())
    m.setValue("title", s.title);
  else
    m.remove("title");
  m.setValue("color", ColorToText(s.color));
  m.setInt("palette", s.palette);
  m.setInt("sort", s.sort);
  // -1 marks hidden marks, and then the angle and font are not refreshed.
  m.setInt("marksstyle", s.marksShown ? s.marksStyle : -1);
  if (s.marksShown) {
    m.setInt("marksAngle", s.marksAngle);
    m.setValue("marksfont", FontText(s.marksFont));
  }
  m.setInt("depth", s.depth);
  m.setbool("dark3d", s.dark3d);
  m.setValue("gradient", GradientText(s.gradient));
  m.setValue("brush", BrushText(s.brush, s.chart));
  m.setValue("pen", PenText(s.pen));
  // Keys by the series' own type, as the reader takes them.
  const TSerieKind kind = SerieKindOf(s.EffectiveType());
  if (IsLineKind(kind)) {
    m.setInt("height3d", s.height3d);
    m.setbool("stairs", s.stairs);
  }
  // The point entry carries stl, w and h together as one attribute text, and only while points are
  // shown.
  if ((IsLineKind(kind) || kind == TSerieKind::Point) && s.pointShown) {
    std::string p;
    setAttrInt(p, "stl", s.pointStyle);
    setAttrInt(p, "w", s.pointWidth);
    setAttrInt(p, "h", s.pointHeight);
    m.setValue("point", p);
  }
  if (IsBarKind(kind)) {
    m.setInt("barstyle", s.barStyle);
    m.setInt("barwidthpercent", s.barWidthPercent);
  }
  if (kind == TSerieKind::Pie) {
    m.setInt("horzRadius", s.horzRadius);
    m.setInt("vertRadius", s.vertRadius);
    m.setInt("totalangle", s.totalAngle);
    m.setInt("ratation", s.rotation);
    m.setbool("usePattern", s.usePattern);
    m.setInt("explodeBiggest", s.explodeBiggest);
    m.setInt("explode", s.explode);
  }
  return m.tostring();
}

void ReadSerieOption(const std::string& body, TChartserieinfo& s) {
  // The whole body is merged first so keys not parsed below survive the next save.
  s.options.mergeStr(body);
  // serieType is read before the kind is worked out, so EffectiveType already sees the series' own
  // type.
  loadValue(body, "serieType", s.serieType);
  loadValue(body, "title", s.title);
  TakeColor(body, "color", s.color);
  TakeInt(body, "palette", s.palette);
  TakeInt(body, "sort", s.sort);
  int32_t marks = 0;
  // A missing marksstyle leaves marksShown and the related fields unchanged. A value of -1 hides
  // the marks, but the angle and font are still read.
  if (loadValueInt(body, "marksstyle", marks)) {
    s.marksShown = marks != -1;
    s.marksStyle = marks;
    TakeInt(body, "marksAngle", s.marksAngle);
    TakeFont(body, "marksfont", s.marksFont);
  }
  TakeInt(body, "depth", s.depth);
  TakeBool(body, "dark3d", s.dark3d);
  std::string v;
  if (loadValue(body, "gradient", v)) ReadGradient(v, s.gradient);
  // s.chart must already be set for the picture lookup. SaveToText writes images before series, so
  // the chart's images are loaded by then.
  if (loadValue(body, "brush", v)) ReadBrush(v, s.brush, s.chart);
  if (loadValue(body, "pen", v)) ReadPen(v, s.pen);
  const TSerieKind kind = SerieKindOf(s.EffectiveType());
  if (IsLineKind(kind)) {
    TakeInt(body, "height3d", s.height3d);
    TakeBool(body, "stairs", s.stairs);
  }
  if (IsLineKind(kind) || kind == TSerieKind::Point) {
    // pointShown is only ever switched on here; an absent or blank point entry leaves it as it
    // was.
    if (loadValue(body, "point", v) && !rtl::Trim(v).empty()) {
      s.pointShown = true;
      loadAttrInt(v, "stl", s.pointStyle);
      loadAttrInt(v, "w", s.pointWidth);
      loadAttrInt(v, "h", s.pointHeight);
    }
  }
  if (IsBarKind(kind)) {
    TakeInt(body, "barstyle", s.barStyle);
    TakeInt(body, "barwidthpercent", s.barWidthPercent);
  }
  if (kind == TSerieKind::Pie) {
    TakeInt(body, "horzRadius", s.horzRadius);
    TakeInt(body, "vertRadius", s.vertRadius);
    TakeInt(body, "totalangle", s.totalAngle);
    // The key spelling "ratation" matches the writer and must stay the same on both sides.
    TakeInt(body, "ratation", s.rotation);
    TakeBool(body, "usePattern", s.usePattern);
    TakeInt(body, "explodeBiggest", s.explodeBiggest);
    TakeInt(body, "explode", s.explode);
  }
}

std::string DataSourceText(TChartserieinfo& s) {
  std::string body;
  // Fixed points have their fields copied into their options first. Entries of neither type are
  // not written at all.
  for (auto& item : s.dataSource) {
    if (auto* p = dynamic_cast<TPointInfo*>(item.get())) {
      p->options.setValue("color", ColorToText(p->color));
      p->options.setValue("text", p->text);
      p->options.setValue("value", p->value);
      p->options.setValue("zb", p->zb);
      WriteElement(body, "<point>", p->options.tostring());
    } else if (auto* d = dynamic_cast<TDynamicPointInfo*>(item.get())) {
      std::string t;
      setValue(t, "zbs", d->zbs);
      setValue(t, "texts", d->texts);
      WriteElement(body, "<dynamicpoint>", t);
    }
  }
  std::string out;
  WriteElement(out, "<datasource>", body);
  return out;
}

void ReadDataSource(const std::string& body, TChartserieinfo& s) {
  // Existing entries are dropped before reading, so the text replaces the data source.
  s.dataSource.clear();
  TBlockReader r(body);
  std::string line;
  while (r.Next(line)) {
    if (TTextLoader::IsTag(line, "<point>")) {
      const std::string b = r.Body(line);
      // A point with an empty body is dropped rather than added with defaults.
      if (b.empty()) continue;
      auto p = std::make_unique<TPointInfo>();
      p->options.mergeStr(b);
      TakeColor(b, "color", p->color);
      loadValue(b, "text", p->text);
      loadValue(b, "value", p->value);
      loadValue(b, "zb", p->zb);
      // The owner back pointer is set only for fixed points.
      p->owner = &s;
      s.dataSource.push_back(std::move(p));
    } else if (TTextLoader::IsTag(line, "<dynamicpoint>")) {
      const std::string b = r.Body(line);
      if (b.empty()) continue;
      auto d = std::make_unique<TDynamicPointInfo>();
      loadValue(b, "zbs", d->zbs);
      loadValue(b, "texts", d->texts);
      s.dataSource.push_back(std::move(d));
    }
  }
}

// ---------------------------------------------------------------------------
// Axes, titles, legend, 3-D

const char* const kAxisTags[4] = {"<leftaxis>", "<rightaxis>", "<topaxis>", "<bottomaxis>"};
// Tag positions match indexes: kAxisTags[i] goes with axes[i] and kTitleTags[i] with titles[i].
const char* const kTitleTags[4] = {"<maintitle>", "<subtitle>", "<foottitle>", "<subfoottitle>"};

void WriteAxis(std::string& out, const TAxisInfo& a) {
  // a.kind selects the tag, so it must be 0 to 3, as TAxisInfos::Reset sets it.
  const std::string tag = kAxisTags[a.kind];
  if (!a.visible) {
    // e.g. "<leftaxis>" becomes "<leftaxis visible=false>" with an empty body.
    WriteElement(out, tag.substr(0, tag.size() - 1) + " visible=false>", "");
    return;
  }
  std::string t;
  // The reader shows a title only when it has text; an empty one is left
  // out so that the text reads back as it was written.
  if (a.titleShown && !rtl::Trim(a.title).empty()) {
    setValue(t, "title", a.title);
    setValueInt(t, "titleAngle", a.titleAngle);
    setValueInt(t, "titlesize", a.titlesize);
    setValue(t, "titlefont", FontText(a.titleFont));
    setValueInt(t, "titlecharspace", a.titlecharspace);
  }
  setValueInt(t, "axislablesStyle", a.axislablesStyle);
  setValueInt(t, "lablesAngle", a.lablesAngle);
  setValueInt(t, "lablesSize", a.lablesSize);
  setValue(t, "lablesFont", FontText(a.lablesFont));
  setValueInt(t, "lablescharSpace", a.lablescharSpace);
  setValueBool(t, "lablesMultiline", a.lablesMultiline);
  setValueInt(t, "lablesMinSeparation", a.lablesMinSeparation);
  WriteElement(out, tag, t);
}

// A hidden axis is written with visible=false in its start tag; a
// "visible" entry of the body, as older texts may carry, is taken too. An
// axis with neither was written visible.
void ReadAxis(const std::string& startLine, const std::string& body, TAxisInfo& a) {
  // The start-tag attribute wins over a body entry. Only the exact text "true" counts as visible.
  const std::string attr = TTextLoader::GetAttr(TTextLoader::GetAttrText(startLine), "visible");
  std::string entry;
  if (!attr.empty())
    a.visible = attr == "true";
  else if (loadValue(body, "visible", entry))
    a.visible = entry == "true";
  else
    a.visible = true;
  // A hidden axis keeps every other field as it was, which is the Reset default during
  // LoadFromText.
  if (!a.visible) return;
  loadValue(body, "title", a.title);
  a.titleShown = !rtl::Trim(a.title).empty();
  if (a.titleShown) {
    TakeInt(body, "titleAngle", a.titleAngle);
    TakeInt(body, "titlesize", a.titlesize);
    TakeFont(body, "titlefont", a.titleFont);
    TakeInt(body, "titlecharspace", a.titlecharspace);
  }
  // Set for every visible axis read, since the writer never stores it.
  a.lablesShown = true;
  TakeInt(body, "axislablesStyle", a.axislablesStyle);
  TakeInt(body, "lablesAngle", a.lablesAngle);
  TakeInt(body, "lablesSize", a.lablesSize);
  TakeFont(body, "lablesFont", a.lablesFont);
  TakeInt(body, "lablescharSpace", a.lablescharSpace);
  TakeBool(body, "lablesMultiline", a.lablesMultiline);
  TakeInt(body, "lablesMinSeparation", a.lablesMinSeparation);
}

void ReadAxes(const std::string& body, TAxisInfos& axes) {
  TBlockReader r(body);
  std::string line;
  // Lines that open none of the four tags are skipped. A tag given twice overwrites the earlier
  // values.
  while (r.Next(line))
    for (int i = 0; i < 4; ++i)
      if (TTextLoader::IsTag(line, kAxisTags[i])) {
        ReadAxis(line, r.Body(line), axes.axes[i]);
        break;
      }
}

void ReadTitles(const std::string& body, TTitleInfo (&titles)[4]) {
  TBlockReader r(body);
  std::string line;
  while (r.Next(line))
    for (int i = 0; i < 4; ++i)
      if (TTextLoader::IsTag(line, kTitleTags[i])) {
        const std::string b = r.Body(line);
        loadValue(b, "text", titles[i].text);
        // shown follows from non-empty text, matching SaveToText, which leaves out titles with
        // empty text. A title absent from the text keeps its Reset state.
        titles[i].shown = !titles[i].text.empty();
        TakeFont(b, "titlefont", titles[i].font);
        break;
      }
}

std::string LegendText(const TLengendinfo& l) {
  std::string t;
  // -1 stands for a hidden legend, and then the other entries are left out.
  setValueInt(t, "positionstyle", l.shown ? l.positionstyle : -1);
  if (l.shown) {
    setValueInt(t, "legendstyle", l.legendstyle);
    setValueInt(t, "legendbuttonstyle", l.legendbuttonstyle);
    setValueInt(t, "legendtextstyle", l.legendtextstyle);
    setValue(t, "legendtitle", l.legendtitle);
    setValue(t, "legendfont", FontText(l.font));
  }
  return t;
}

void ReadLegend(const std::string& body, TLengendinfo& l) {
  int32_t pos = 0;
  // A negative value hides the legend and skips the rest. A missing key leaves shown unchanged and
  // still reads the other entries.
  if (loadValueInt(body, "positionstyle", pos)) {
    l.shown = pos >= 0;
    if (!l.shown) return;
    l.positionstyle = pos;
  }
  TakeInt(body, "legendstyle", l.legendstyle);
  TakeInt(body, "legendbuttonstyle", l.legendbuttonstyle);
  TakeInt(body, "legendtextstyle", l.legendtextstyle);
  loadValue(body, "legendtitle", l.legendtitle);
  TakeFont(body, "legendfont", l.font);
}

std::string Option3dText(const TOption3dInfo& o) {
  std::string t;
  setValueBool(t, "isorthogonal", o.isorthogonal);
  setValueInt(t, "orthogonalAngle", o.orthogonalAngle);
  setValueInt(t, "view3drate", o.view3drate);
  setValueInt(t, "zoomrate", o.zoomrate);
  setValueInt(t, "zoomtextrate", o.zoomtextrate);
  setValueBool(t, "rotate", o.rotate);
  return t;
}

// The <3D> element is written only while the view is on, whatever its
// rate, so the element itself switches the view on.
void ReadOption3d(const std::string& body, TOption3dInfo& o) {
  o.on = true;
  TakeBool(body, "isorthogonal", o.isorthogonal);
  TakeInt(body, "orthogonalAngle", o.orthogonalAngle);
  TakeInt(body, "view3drate", o.view3drate);
  TakeInt(body, "zoomrate", o.zoomrate);
  TakeInt(body, "zoomtextrate", o.zoomtextrate);
  TakeBool(body, "rotate", o.rotate);
}

void ReadImages(const std::string& body, TImageinfos& images) {
  // Existing images are dropped, so the element replaces the whole list.
  images.Clear();
  TBlockReader r(body);
  std::string line;
  while (r.Next(line)) {
    if (!TTextLoader::IsTag(line, "<image>")) continue;
    const std::string b = r.Body(line);
    if (b.empty()) continue;
    auto image = std::make_unique<TImageInfo>();
    image->name = NameAttr(line);
    // Trimmed lines are joined with no separator, so a hex block may span lines before hexToStr
    // decodes it.
    for (const std::string& l : rtl::SplitLines(b)) image->data += rtl::Trim(l);
    if (!image->data.empty()) image->picture = hexToStr(image->data);
    // Names are compared case-insensitively. Images added before the duplicate stay in the list
    // when this throws.
    if (images.IndexOfName(image->name) >= 0) throw rtl::Exception("图片重复:" + image->name);
    images.Add(std::move(image));
  }
}

}  // namespace

// ===========================================================================

std::string ColorToText(TColor color) {
  // ColorToRGB turns any colour value into plain RGB first. buf holds the 7 characters plus the
  // terminator, e.g. RGB(255,128,0) gives "#FF8000".
  const TColor rgb = ColorToRGB(color);
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
  return buf;
}

TColor TextToColor(const std::string& text, TColor def) {
  if (!text.empty() && text[0] == '#') {
    // Needs exactly "#" and six hex digits, else def. "#FF8000" gives 15*16+15 = 255, 8*16+0 = 128
    // and 0.
    if (text.size() != 7) return def;
    int v[6];
    for (int i = 0; i < 6; ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(text[1 + i]))) return def;
      v[i] = HexCharValue(text[1 + i]);
    }
    return RGB(static_cast<uint8_t>(v[0] * 16 + v[1]), static_cast<uint8_t>(v[2] * 16 + v[3]),
               static_cast<uint8_t>(v[4] * 16 + v[5]));
  }
  int64_t n;
  // Plain decimal must lie in 0..0xFFFFFFFF, else def.
  if (!rtl::TryStrToInt64(text, n) || n < 0 || n > 0xFFFFFFFFLL) return def;
  const TColor rgb = ColorToRGB(static_cast<TColor>(n));
  // Results below 28 have clSystemColor OR-ed in; everything else is returned as RGB.
  return rgb < 28 ? (clSystemColor | rgb) : rgb;
}

// Matching is case-insensitive and the position becomes the kind, e.g. "HorzBar" gives position 5.
// An empty or unknown keyword gives Unknown.
TSerieKind SerieKindOf(const std::string& keyword) {
  for (size_t i = 0; i < kSerieTypeKeywords.size(); ++i)
    if (rtl::SameText(keyword, kSerieTypeKeywords[i])) return static_cast<TSerieKind>(i);
  return TSerieKind::Unknown;
}

TPointInfo::TPointInfo() = default;

// Returns nullptr for an index out of range or for an entry of the other type.
TPointInfo* GetPointInfo(TDataSource& source, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(source.size())) return nullptr;
  return dynamic_cast<TPointInfo*>(source[static_cast<size_t>(index)].get());
}

TDynamicPointInfo* GetDynamicPointInfo(TDataSource& source, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(source.size())) return nullptr;
  return dynamic_cast<TDynamicPointInfo*>(source[static_cast<size_t>(index)].get());
}

void FreeListItem(TDataSource& source, int32_t index) {
  // Erasing destroys the entry and shifts later indexes down by one. An index out of range is
  // ignored.
  if (index >= 0 && index < static_cast<int32_t>(source.size())) source.erase(source.begin() + index);
}

TChartserieinfo::TChartserieinfo() = default;

// The series' own type, else the chart's, else empty. Empty maps to Unknown, so no type-specific
// keys are written or read.
std::string TChartserieinfo::EffectiveType() const {
  if (!serieType.empty()) return serieType;
  return chart ? chart->serieType : std::string();
}

TChartserieinfo* TChartSerieInfos::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return FItems[static_cast<size_t>(index)].get();
}

TChartserieinfo* TChartSerieInfos::Add(std::unique_ptr<TChartserieinfo> serie) {
  FItems.push_back(std::move(serie));
  return FItems.back().get();
}

// All four axes are rebuilt from TAxisInfo defaults with kind set to their position, which
// WriteAxis uses to pick the tag. Left and bottom are then made visible; right and top keep the
// default visibility.
void TAxisInfos::Reset() {
  behind = true;
  for (int i = 0; i < 4; ++i) {
    axes[i] = TAxisInfo{};
    axes[i].kind = i;
  }
  Left().visible = true;
  Left().lablesMinSeparation = 20;
  Right().lablesMinSeparation = 20;
  Top().titleAngle = 90;
  Bottom().visible = true;
  Bottom().titleAngle = 90;
}

TImageInfo* TImageinfos::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return FItems[static_cast<size_t>(index)].get();
}

// Case-insensitive; -1 when no image has the name, which FindByName turns into nullptr through
// GetItem.
int32_t TImageinfos::IndexOfName(const std::string& name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (rtl::SameText(FItems[i]->name, name)) return static_cast<int32_t>(i);
  return -1;
}

TImageInfo* TImageinfos::FindByName(const std::string& name) const { return GetItem(IndexOfName(name)); }

// Tries "img" plus a number, starting at the count and going up. Example: images img0, img1, img3
// (count 3): "img3" is taken, so "img4" is returned. Throws once the number passes 1000.
std::string TImageinfos::NewImageName() const {
  int32_t n = GetCount();
  do {
    const std::string name = "img" + IntText(n);
    if (IndexOfName(name) < 0) return name;
    ++n;
  } while (n <= 1000);
  throw rtl::Exception("图片获得名字错误!");
}

// Names are not checked here; ReadImages checks for duplicates, and BrushText takes a name from
// NewImageName.
TImageInfo* TImageinfos::Add(std::unique_ptr<TImageInfo> image) {
  FItems.push_back(std::move(image));
  return FItems.back().get();
}

// ===========================================================================

TPlotwiseInfo::TPlotwiseInfo() { Reset(); }
TPlotwiseInfo::~TPlotwiseInfo() = default;

// FName and list are left alone, so LoadFromText keeps a name set before it runs.
void TPlotwiseInfo::Reset() {
  options.clear();
  charttheme = 0;
  ownerRpfname.clear();
  linktocell.clear();
  color = clWhite;
  multibarstyle = 1;
  multipie = 0;
  serieType = "bar";
  series.Clear();
  axes.Reset();
  for (int i = 0; i < 4; ++i) {
    titles[i] = TTitleInfo{};
    titles[i].kind = i;
  }
  legend = TLengendinfo{};
  option3d = TOption3dInfo{};
  images.Clear();
}

void TPlotwiseInfo::SetName(const std::string& name) {
  // A name equal apart from case changes nothing, so a case-only rename is ignored. Outside a list
  // there is no duplicate check.
  if (rtl::SameText(name, FName)) return;
  if (list) {
    const TPlotwiseInfo* other = list->FindByName(name);
    if (other && other != this) throw rtl::Exception("统计图名字已经存在" + name);
  }
  FName = name;
}

std::string TPlotwiseInfo::SaveToText() {
  // The scalar fields go into options, which also keeps keys merged on load, so unknown keys are
  // written back.
  options.setInt("charttheme", charttheme);
  options.setValue("ownerRpfname", ownerRpfname);
  options.setValue("linktocell", linktocell);
  options.setValue("color", ColorToText(color));
  options.setInt("multibarstyle", multibarstyle);
  options.setInt("multipie", multipie);
  options.setValue("serieType", serieType);

  // The series first: a brush picture may add an image, which the
  // <images> element before them must already hold.
  std::string seriesText;
  for (int32_t i = 0; i < series.GetCount(); ++i) {
    TChartserieinfo& s = *series.GetItem(i);
    std::string serie;
    WriteCompactElement(serie, "<option>", SerieOptionText(s));
    serie += DataSourceText(s);
    WriteElement(seriesText, "<chartserie name=" + s.name + ">", serie);
  }
  std::string seriesElement;
  WriteElement(seriesElement, "<chartseries>", seriesText);

  std::string imagesBody;
  for (int32_t i = 0; i < images.GetCount(); ++i) {
    TImageInfo& image = *images.GetItem(i);
    // data is regenerated as hex from picture on each save.
    image.data = strToHex(image.picture);
    WriteCompactElement(imagesBody, "<image name=" + image.name + ">", image.data);
  }

  std::string axesBody;
  for (const TAxisInfo& a : axes.axes) WriteAxis(axesBody, a);

  std::string titlesBody;
  for (int i = 0; i < 4; ++i) {
    if (titles[i].text.empty()) continue;
    std::string t;
    setValue(t, "text", titles[i].text);
    setValue(t, "titlefont", FontText(titles[i].font));
    WriteElement(titlesBody, kTitleTags[i], t);
  }

  std::string body;
  WriteCompactElement(body, "<option>", options.tostring());
  WriteElement(body, "<images>", imagesBody);
  body += seriesElement;
  // behind travels as an attribute of the start tag, not as a body entry.
  WriteElement(body, std::string("<axises behind=") + (axes.behind ? "true" : "false") + ">", axesBody);
  WriteElement(body, "<titles>", titlesBody);
  WriteElement(body, "<legend>", LegendText(legend));
  if (option3d.on) WriteElement(body, "<3D>", Option3dText(option3d));

  std::string out;
  WriteElement(out, "<plotwise name=" + FName + ">", body);
  return out;
}

// Reset, then scan lines at one level. A <plotwise> start tag's body is not consumed: its inner
// elements are read at this same level and its close tag is skipped. Both a bare body and a whole
// element, as AssignFrom passes, therefore load.
void TPlotwiseInfo::LoadFromText(const std::string& text) {
  Reset();
  TBlockReader r(text);
  std::string line;
  while (r.Next(line)) {
    if (TTextLoader::IsTag(line, "<plotwise>")) {
      bool present = false;
      std::string name = NameAttr(line, present);
      // A start tag with no name attribute is ignored and the current name stays.
      if (!present) continue;
      if (name.empty() && list) name = list->NewName();
      SetName(name);
    } else if (TTextLoader::IsTag(line, "<option>")) {
      const std::string b = r.Body(line);
      options.mergeStr(b);
      // Present integer keys that are not numbers give 0; missing keys keep the Reset defaults.
      if (options.exists("charttheme")) charttheme = rtl::StrToIntDef(options.getValueDef("charttheme"), 0);
      if (options.exists("multibarstyle")) multibarstyle = rtl::StrToIntDef(options.getValueDef("multibarstyle"), 0);
      if (options.exists("multipie")) multipie = rtl::StrToIntDef(options.getValueDef("multipie"), 0);
      if (options.exists("color")) color = TextToColor(options.getValueDef("color"), color);
      ownerRpfname = options.getValueDef("ownerRpfname");
      linktocell = options.getValueDef("linktocell");
      serieType = options.getValueDef("serieType");
    } else if (TTextLoader::IsTag(line, "<images>")) {
      ReadImages(r.Body(line), images);
    } else if (TTextLoader::IsTag(line, "<chartseries>")) {
      series.Clear();
      TBlockReader sr(r.Body(line));
      std::string sl;
      while (sr.Next(sl)) {
        if (TTextLoader::IsTag(sl, "<option>")) {
          // An <option> directly under <chartseries> is consumed and dropped.
          sr.Body(sl);
        } else if (TTextLoader::IsTag(sl, "<chartserie>")) {
          const std::string b = sr.Body(sl);
          // A <chartserie> with an empty body adds no series at all.
          if (b.empty()) continue;
          auto s = std::make_unique<TChartserieinfo>();
          // chart is set before the options are read, because EffectiveType and the brush picture
          // lookup need it.
          s->chart = this;
          s->name = NameAttr(sl);
          TBlockReader pr(b);
          std::string pl;
          while (pr.Next(pl)) {
            if (TTextLoader::IsTag(pl, "<option>")) {
              const std::string ob = pr.Body(pl);
              if (!ob.empty()) ReadSerieOption(ob, *s);
            } else if (TTextLoader::IsTag(pl, "<datasource>")) {
              const std::string db = pr.Body(pl);
              if (!db.empty()) ReadDataSource(db, *s);
            }
          }
          series.Add(std::move(s));
        }
      }
    } else if (TTextLoader::IsTag(line, "<axises>")) {
      const std::string behind = TTextLoader::GetAttr(TTextLoader::GetAttrText(line), "behind");
      // A missing behind attribute keeps the Reset value.
      if (!behind.empty()) axes.behind = behind == "true";
      ReadAxes(r.Body(line), axes);
    } else if (TTextLoader::IsTag(line, "<titles>")) {
      ReadTitles(r.Body(line), titles);
    } else if (TTextLoader::IsTag(line, "<legend>")) {
      ReadLegend(r.Body(line), legend);
    } else if (TTextLoader::IsTag(line, "<3D>")) {
      ReadOption3d(r.Body(line), option3d);
    }
  }
}

// Copies by saving and reloading. The name comes along, so SetName checks it against this chart's
// list, and other is changed by SaveToText's brush and options updates.
void TPlotwiseInfo::AssignFrom(TPlotwiseInfo& other) { LoadFromText(other.SaveToText()); }

std::string TPlotwiseInfo::GetTrimmedText() {
  std::string out;
  // Each saved line is trimmed and rejoined with CR LF, and the final empty line is dropped.
  for (const std::string& line : rtl::SplitLines(SaveToText(), rtl::slDropFinalEmpty)) out += rtl::Trim(line) + kCrLf;
  return out;
}

// ===========================================================================

TPlotwiseList::TPlotwiseList() = default;
// Clear destroys every owned chart.
TPlotwiseList::~TPlotwiseList() { Clear(); }

TPlotwiseInfo* TPlotwiseList::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return FItems[static_cast<size_t>(index)].get();
}

int32_t TPlotwiseList::IndexOf(const TPlotwiseInfo* info) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == info) return static_cast<int32_t>(i);
  return -1;
}

int32_t TPlotwiseList::IndexOfName(const std::string& name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (rtl::SameText(FItems[i]->Name(), name)) return static_cast<int32_t>(i);
  return -1;
}

TPlotwiseInfo* TPlotwiseList::FindByName(const std::string& name) const { return GetItem(IndexOfName(name)); }

TPlotwiseInfo* TPlotwiseList::AddToList(std::unique_ptr<TPlotwiseInfo> info) {
  // Names are compared case-insensitively. The list pointer set here is what SetName and
  // LoadFromText use for duplicate checks and new names.
  if (IndexOfName(info->Name()) >= 0) throw rtl::Exception("有相同名字的统计图存在!");
  info->list = this;
  FItems.push_back(std::move(info));
  return FItems.back().get();
}

void TPlotwiseList::Delete(int32_t index) {
  // An index out of range is ignored.
  if (index >= 0 && index < GetCount()) FItems.erase(FItems.begin() + index);
}

void TPlotwiseList::Clear() {
  while (!FItems.empty()) Delete(0);
}

// Same search as NewImageName: "plotwise" plus a number from the count upward, e.g. count 2 with
// "plotwise2" taken gives "plotwise3". Throws once the number passes 1000.
std::string TPlotwiseList::NewName() const {
  int32_t n = GetCount();
  do {
    const std::string name = "plotwise" + IntText(n);
    if (IndexOfName(name) < 0) return name;
    ++n;
  } while (n <= 1000);
  throw rtl::Exception("错误的统计图名字!");
}

std::string TPlotwiseList::SaveToText() const {
  // An empty list gives empty text, not an empty element.
  if (FItems.empty()) return {};
  std::string body;
  for (const auto& info : FItems) body += info->SaveToText();
  std::string out;
  WriteElement(out, "<plotwises>", body);
  return out;
}

// Appends to the list without clearing it. list is set before naming, so SetName and NewName see
// the charts already there. The body handed to LoadFromText lacks the start tag, so the chosen
// name stays. A duplicate name throws from SetName or AddToList.
void LoadPlotwiseList(TPlotwiseList& list, const std::string& text) {
  TBlockReader r(text);
  std::string line;
  while (r.Next(line)) {
    if (!TTextLoader::IsTag(line, "<plotwise>")) continue;
    const std::string body = r.Body(line);
    if (body.empty()) continue;
    auto info = std::make_unique<TPlotwiseInfo>();
    info->list = &list;
    const std::string name = NameAttr(line);
    if (!name.empty()) info->SetName(name);
    if (info->Name().empty()) info->SetName(list.NewName());
    info->LoadFromText(body);
    list.AddToList(std::move(info));
  }
}

}  // namespace folium
