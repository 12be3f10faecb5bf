#pragma once
// Chart definitions of a report: one TPlotwiseInfo per chart (options,
// series with their data points, axes, titles, legend, 3-D view, images),
// kept in the report's TPlotwiseList and read from and written to the
// <plotwises> section of the report definition:
//
//   <plotwises>
//   <plotwise name=plotwise0>
//   <option>            charttheme, color, linktocell, multibarstyle, multipie,
//   </option>           ownerRpfname, serieType, and any key we do not know
//   <images>            <image name=img0> hex bytes of the picture </image>
//   </images>
//   <chartseries>
//   <chartserie name=s1>
//   <option>            the series' keys (by its type) and any unknown key
//   </option>
//   <datasource>        <point> color/text/value/zb </point>
//   </datasource>       <dynamicpoint> zbs/texts </dynamicpoint>
//   </chartserie>
//   </chartseries>
//   <axises behind=true>  <leftaxis> <rightaxis visible=false> <topaxis> <bottomaxis>
//   </axises>
//   <titles>            <maintitle> <subtitle> <foottitle> <subfoottitle>
//   </titles>
//   <legend> ... </legend>
//   <3D> ... </3D>      only while the 3-D view is on
//   </plotwise>
//   </plotwises>
//
// Every line is written unindented and read trimmed; entries are name=value
// lines, part settings (fonts, pens, brushes, gradients) are name=value pairs
// joined by ";" inside one entry. Unknown entries of the option maps travel
// with the definition. Malformed numbers, flags and colours leave a field as
// it was; only the name rules and a missing end tag fail.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/strfunc.h"
#include "folium/base/wintypes.h"
#include "rtl/Classes.h"

namespace folium {

class TPlotwiseList;
class TPlotwiseInfo;

// Colour texts: "#RRGGBB" (any system colour resolved first).
std::string ColorToText(TColor color);
// "#" and exactly six hex digits, or a decimal colour value whose RGB below
// 28 names the system colour of that index; def for anything else.
TColor TextToColor(const std::string& text, TColor def);

// Series type keywords.
enum class TSerieKind { Line, Bar, Pie, Point, Area, HorzBar, HorzLine, HorzArea, Unknown };
TSerieKind SerieKindOf(const std::string& keyword);

// Display names of the numeric settings, in value order.
extern const std::vector<std::string> kChartThemeNames;
extern const std::vector<std::string> kSerieTypeKeywords;
extern const std::vector<std::string> kSerieTypeNames;
extern const std::vector<std::string> kSortNames;
extern const std::vector<std::string> kMarksStyleNames;
extern const std::vector<std::string> kAxisLabelsStyleNames;
extern const std::vector<std::string> kTitleNames;
extern const std::vector<std::string> kLegendStyleNames;
extern const std::vector<std::string> kLegendButtonStyleNames;
extern const std::vector<std::string> kLegendTextStyleNames;
extern const std::vector<std::string> kPositionStyleNames;
extern const std::vector<std::string> kBarStyleNames;
extern const std::vector<std::string> kGradientDirectionNames;
extern const std::vector<std::string> kPointStyleNames;
extern const std::vector<std::string> kMultiBarStyleNames;
extern const std::vector<std::string> kMultiPieNames;
extern const std::vector<std::string> kPaletteNames;        // 14 display names
extern const std::vector<std::string> kPaletteIdentifiers;  // 11 identifiers

struct TFontinfo {
  std::string fn = "宋体";
  int32_t sz = 9;
  TColor cl = clBlack;
  int32_t stl = 0;  // 1 bold, 2 italic, 4 underline, 8 strike-out
  int32_t charset = 134;
};

struct TPenInfo {
  bool present = true;
  TColor cl = clBlack;
  int32_t w = 1;
  int32_t stl = 0;
};

// A picture is kept as the bytes of its graphic (PNG, BMP, JPEG ...);
// empty means none.
struct TBrushInfo {
  TColor cl = clWhite;
  int32_t stl = 0;
  std::string picture;
  std::string img;
};

struct TGradientinfo {
  bool present = false;
  int32_t balance = 0;
  int32_t direction = 4;
  TColor scl = clWhite, mcl = clWhite, ecl = clWhite;
};

// One item of a series' data source.
class TDataPointBase : public rtl::TObject {};

class TPointInfo : public TDataPointBase {
 public:
  TPointInfo();
  TColor color = clWhite;
  std::string text;   // the label
  std::string value;  // the value as text
  std::string zb;     // the data cell whose value becomes the value
  TStringMap options{CRLF, "="};
  rtl::TObject* owner = nullptr;
};

class TDynamicPointInfo : public TDataPointBase {
 public:
  std::string zbs;    // a range of value cells
  std::string texts;  // a range of label cells
};

using TDataSource = std::vector<std::unique_ptr<TDataPointBase>>;
TPointInfo* GetPointInfo(TDataSource& source, int32_t index);
TDynamicPointInfo* GetDynamicPointInfo(TDataSource& source, int32_t index);
void FreeListItem(TDataSource& source, int32_t index);

class TChartserieinfo : public rtl::TObject {
 public:
  TChartserieinfo();
  TPlotwiseInfo* chart = nullptr;
  TStringMap options{CRLF, "="};
  std::string serieType;  // own type; the chart's applies when empty
  std::string name, title;
  TColor color = clRed;
  int32_t palette = 0, sort = 0;
  bool marksShown = true;
  int32_t marksStyle = 0, marksAngle = 0;
  TFontinfo marksFont;
  int32_t depth = 5;
  bool dark3d = true;
  TDataSource dataSource;
  TGradientinfo gradient;
  TBrushInfo brush;
  TPenInfo pen;
  int32_t barStyle = 0, barWidthPercent = 75;
  int32_t horzRadius = 0, vertRadius = 0, totalAngle = 360, rotation = 0;
  bool usePattern = false;
  int32_t explodeBiggest = 0, explode = 0;
  int32_t height3d = 0;
  bool pointShown = false;
  int32_t pointStyle = 0, pointWidth = 4, pointHeight = 4;
  bool stairs = false;

  // The series' own type, else the chart's.
  std::string EffectiveType() const;
};

class TChartSerieInfos {
 public:
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  TChartserieinfo* GetItem(int32_t index) const;
  void Clear() { FItems.clear(); }
  TChartserieinfo* Add(std::unique_ptr<TChartserieinfo> serie);

 private:
  std::vector<std::unique_ptr<TChartserieinfo>> FItems;
};

struct TAxisInfo {
  int32_t kind = 0;  // 0 left, 1 right, 2 top, 3 bottom
  bool visible = false;
  bool titleShown = true;
  std::string title;
  int32_t titleAngle = 0, titlesize = 0;
  TFontinfo titleFont;
  int32_t titlecharspace = 0;
  int32_t axislablesStyle = 0;
  int32_t lablesAngle = 0, lablesSize = 0;
  TFontinfo lablesFont;
  int32_t lablescharSpace = 0;
  bool lablesShown = false;
  bool lablesMultiline = false;
  int32_t lablesMinSeparation = 0;
};

struct TAxisInfos {
  bool behind = true;
  TAxisInfo axes[4];  // left, right, top, bottom
  void Reset();
  TAxisInfo& Left() { return axes[0]; }
  TAxisInfo& Right() { return axes[1]; }
  TAxisInfo& Top() { return axes[2]; }
  TAxisInfo& Bottom() { return axes[3]; }
};

struct TTitleInfo {
  int32_t kind = 0;  // 0 main, 1 sub, 2 foot, 3 sub-foot
  bool shown = false;
  TFontinfo font;
  std::string text;
};

struct TLengendinfo {
  bool shown = true;
  int32_t legendstyle = 0, legendbuttonstyle = 0, legendtextstyle = 0;
  int32_t positionstyle = 1;  // 0 left, 1 right, 2 top, 3 bottom, 4 none
  std::string legendtitle;
  TFontinfo font;
};

struct TOption3dInfo {
  bool on = false;
  bool isorthogonal = true;
  int32_t orthogonalAngle = 45;
  int32_t view3drate = 0;
  int32_t zoomrate = 100, zoomtextrate = 100;
  bool rotate = false;
};

struct TImageInfo {
  std::string name;
  std::string data;     // the picture's bytes as upper-case hex
  std::string picture;  // the graphic's bytes; empty when none
};

class TImageinfos {
 public:
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  TImageInfo* GetItem(int32_t index) const;
  int32_t IndexOfName(const std::string& name) const;
  TImageInfo* FindByName(const std::string& name) const;
  // "img" + n, n from the count upwards; "图片获得名字错误!" after 1000.
  std::string NewImageName() const;
  void Clear() { FItems.clear(); }
  TImageInfo* Add(std::unique_ptr<TImageInfo> image);

 private:
  std::vector<std::unique_ptr<TImageInfo>> FItems;
};

class TPlotwiseInfo : public rtl::TObject {
 public:
  TPlotwiseInfo();
  ~TPlotwiseInfo() override;

  TPlotwiseList* list = nullptr;
  TStringMap options{CRLF, "="};
  int32_t charttheme = 0;
  std::string ownerRpfname;
  std::string linktocell;
  TColor color = clWhite;
  int32_t multibarstyle = 1;
  int32_t multipie = 0;
  std::string serieType = "bar";
  TChartSerieInfos series;
  TAxisInfos axes;
  TTitleInfo titles[4];
  TLengendinfo legend;
  TOption3dInfo option3d;
  TImageinfos images;

  const std::string& Name() const { return FName; }
  // "统计图名字已经存在" + name when another definition of the list has it.
  void SetName(const std::string& name);
  // Every setting back to its default; the name and the list stay.
  void Reset();
  std::string SaveToText();
  void LoadFromText(const std::string& text);
  void AssignFrom(TPlotwiseInfo& other);
  std::string GetTrimmedText();

 private:
  std::string FName;
};

class TPlotwiseList {
 public:
  TPlotwiseList();
  ~TPlotwiseList();
  TPlotwiseList(const TPlotwiseList&) = delete;
  TPlotwiseList& operator=(const TPlotwiseList&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  TPlotwiseInfo* GetItem(int32_t index) const;
  int32_t IndexOf(const TPlotwiseInfo* info) const;
  int32_t IndexOfName(const std::string& name) const;
  TPlotwiseInfo* FindByName(const std::string& name) const;
  // Takes the definition (or accepts it when already held under its own
  // name); "有相同名字的统计图存在!" when its name is another's.
  TPlotwiseInfo* AddToList(std::unique_ptr<TPlotwiseInfo> info);
  void Delete(int32_t index);
  void Clear();
  // "plotwise" + n, n from the count upwards; "错误的统计图名字!" after 1000.
  std::string NewName() const;
  // The <plotwises> section; '' for an empty list.
  std::string SaveToText() const;

 private:
  std::vector<std::unique_ptr<TPlotwiseInfo>> FItems;
};

// Adds a definition for every <plotwise> element of the text; a definition
// whose name is taken stops the reading with the failure, those before stay.
void LoadPlotwiseList(TPlotwiseList& list, const std::string& text);

}  // namespace folium
