#pragma once
// Small texts and keys a task keeps beside its reports: the free property
// file taskuseinf.ini, the unit-code format and unit audits of the task's
// options, the row, column and cell conditions, the text form of a report's
// print options, the main index key of a data record, the reporting-unit
// record and the display names of report types.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "folium/base/strfunc.h"
#include "folium/model/uRpDef.h"

namespace folium {

// One section of a unit code.
struct TIDSectionFormat {
  bool isidc = false;  // computed section
  std::string code;
  int32_t len = 0;
  std::string defaulthz;
  std::string defaultzz;
  friend bool operator==(const TIDSectionFormat&, const TIDSectionFormat&) = default;
};

// The unit-code format and the unit audits of a task.
struct TIDFormat {
  std::string upidAuditHz;
  std::string upidAuditZz;
  std::string upidAuditNote;
  std::string useridAuditZz;
  std::string useridAuditHz;
  std::string useridAuditNote;
  std::string conditionOfBaseHz;
  std::string conditionOfBaseZz;
  int32_t count = 0;
  std::vector<TIDSectionFormat> sections;
  int32_t basiccount = 0;
  bool basicformatAsuserid = true;
  std::vector<TIDSectionFormat> basicsections;
  bool allowEditUpid = false;
};

struct TTaskVisibleAndEditCondition {
  std::string rowvisibleZz, rowvisibleHz;
  std::string colvisibleZz, colvisibleHz;
  std::string celleditZz, celleditHz;
  std::string cellvisibleZz, cellvisibleHz;
};

// One reporting unit; bm is its record number in the info table (0 when made from texts).
struct TBbh {
  int32_t bm = 0;
  std::string id;
  std::string name;
  std::string type_;
  std::string upid;
  friend bool operator==(const TBbh&, const TBbh&) = default;
};

inline constexpr std::string_view TaskUseInfoFileName = "taskuseinf.ini";

// The map of taskuseinf.ini in the task folder; empty when the file is
// missing or unreadable. The caller owns it.
std::unique_ptr<TStringMap> LoadTaskUseInfo(std::string_view taskDir);
// Writes the whole map anew; failures are swallowed, a null map does nothing.
void SaveTaskUseInfo(std::string_view taskDir, const TStringMap* map);
void SaveAndFreeTaskUseInfo(std::string_view taskDir, std::unique_ptr<TStringMap>& map);

bool LoadIDFormat(std::string_view optionText, TIDFormat& format);
bool LoadVisibleAndEditCondition(std::string_view optionText, TTaskVisibleAndEditCondition& cond);
// Keys absent from the text leave the fields that have no default as given.
void LoadPrintOption(std::string_view text, bool isPlanar, TrpfPrintOption& option);
std::string PrintOptionToText(bool isPlanar, const TrpfPrintOption& option);

// The 27-character MAININDEX key: period (8, "-" filled), unit (18, blank
// filled), kind (1, "0" filled).
std::string MakeMainKey(std::string_view bbq, std::string_view id, std::string_view kind);
TBbh MakeBbh(std::string_view id, std::string_view name, std::string_view type_, std::string_view upid);
// "信息表" for "xxb" ...; '' for an unknown type.
std::string GetReportTypeName(std::string_view typeName);

}  // namespace folium
