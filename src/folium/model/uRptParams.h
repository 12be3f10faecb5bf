#pragma once
// Report parameters: named values set before reports are calculated and read
// by formulas through PMI, PMN, PMC, PMD and PML. A parameter has a common
// value and optionally one value per report. The task definition keeps them
// in its rptparams section:
//
//   <rptparams>
//   <rptparam>
//   caption=年度
//   defvalue=2013
//   name=p1
//   paramtype=I
//   value=2013
//   </rptparam>
//   </rptparams>
//
// Attributes are written in alphabetical order; unknown ones are kept.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folium/base/strfunc.h"
#include "rtl/Classes.h"

namespace folium {

inline constexpr const char* RptParamTypeCodes[5] = {"I", "N", "C", "D", "L"};
inline constexpr const char* RptParamTypeNames[5] = {"整形", "浮点型", "字符型", "日期型", "逻辑型"};
inline constexpr const char* RptParamInputCodes[3] = {"edit", "enumlist", "codelist"};
inline constexpr const char* RptParamInputNames[3] = {"手工输入", "枚举输入", "代码组输入"};

class TRptParam : public rtl::TObject {
 public:
  TRptParam();
  ~TRptParam() override;

  std::string GetName() const;
  std::string GetCaption() const;
  std::string GetParamType() const;
  std::string GetParamInput() const;
  std::string GetDefValue() const;
  std::string GetValueList() const;

  // The common value, else the default.
  std::string GetValue() const;
  void SetValue(const std::string& value);
  std::string GetValueFor(const std::string& reportName) const;
  void SetValueFor(const std::string& reportName, const std::string& value);

  std::string GetMacroName() const;
  // What a formula evaluates for the parameter: the macro, or for a code-table
  // parameter the code's text.
  std::string GetExpText() const;

  // A <rptparam> block; the per-report values are kept.
  void LoadFromText(const std::string& text);
  std::string ToText();

  TStringMap& Attributes() { return FAttrs; }
  const TStringMap& Attributes() const { return FAttrs; }

 private:
  std::string FValue;
  TStringMap FValues;
  TStringMap FAttrs;
};

class TRptParamList : public rtl::TObject {
 public:
  TRptParamList();
  ~TRptParamList() override;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TRptParam* Items(int32_t index) const;
  void Delete(int32_t index);
  void Clear();
  void Add(std::unique_ptr<TRptParam> param);

  int32_t IndexOf(std::string_view name) const;
  int32_t IndexOfCaption(std::string_view caption) const;
  int32_t IndexOfNameOrCaption(std::string_view text) const;
  // A name with "." is cut to the part after its first ".".
  bool Exists(std::string_view name) const;
  TRptParam* FindParam(std::string_view name) const;
  std::string GetParamType(std::string_view name) const;

  // The content of the section (or the whole section); a block without its
  // closing line fails with "Eof!".
  void LoadFromText(const std::string& text);
  // The whole section; '' for an empty list.
  std::string ToText() const;

  static std::string ParamFunctionText(std::string_view typeCode, std::string_view name);
  // Every "@name" of a known parameter becomes its PM call, with
  // "report.name" as its argument when a report name is given.
  static std::string ExpandParamMacros(std::string_view text, const TRptParamList& list,
                                       std::string_view reportName);

 private:
  std::vector<std::pair<std::string, std::unique_ptr<TRptParam>>> FItems;
};

// The start line of the task definition section the list is read from.
inline constexpr std::string_view RptParamsTag = "<rptparams>";

}  // namespace folium
