#pragma once
// Callback and export types shared by the export and the import, and the
// module-level references they read while they run.
//
// All texts are GBK. Row index convention of every callback that takes one:
// -1 outside any variable-row area, 0, 1, 2 ... inside one (the import passes
// 0 outside repeated data).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vennex {

inline constexpr int32_t C_nCodeConvertType_GetName = 1;  // text is a code key, the name is wanted
inline constexpr int32_t C_nCodeConvertType_GetKey = 2;   // text is a name, the code key is wanted

inline constexpr const char* gC_Repeat = "REPEAT";
inline constexpr const char* gC_Count = "COUNT";
inline constexpr const char* gC_RecordCount = "RECORDCOUNT";
inline constexpr const char* gC_Record = "Record";
inline constexpr const char* gC_FPZL = "FPZL";

// Transport kinds; "Record" elements carrying "FPZL" are read in this order.
inline constexpr int gC_RecordTypeCount = 7;
inline constexpr const char* aryFPZL[gC_RecordTypeCount] = {
    "铁路运输", "航空运输", "管道运输", "海洋运输", "公路运输", "内河运输", "联运"};

struct TVarRowInfo {
  int32_t nStartPos = 0;
  int32_t nInitCount = 0;
  int32_t nVarCount = 0;  // the only count the filling uses
};

// A callback reports failure by throwing; the failure ends the running call.
using TGetCellData = std::function<std::string(const std::string& cellId, int32_t row)>;
using TGetVarRows = std::function<TVarRowInfo(int32_t area)>;
using TGetLinkVarrows = std::function<TVarRowInfo(const std::string& linkCell, int32_t area)>;
using TCodeKeyNameConvert =
    std::function<std::string(int32_t convertType, const std::string& codeTable, const std::string& text)>;
using TSetCellData = std::function<void(const std::string& cellId, const std::string& value, int32_t row)>;
// Code field key ("ID", "TEXT", "TEXT1" ... "TEXT10"), value, row.
using TAddCodeData = std::function<void(const std::string& key, const std::string& value, int32_t row)>;

struct TExportCallbacks {
  TGetCellData GetCellData;
  TGetVarRows GetVarrowInfo;
  TGetCellData GetDJCellData;
  TGetLinkVarrows GetLinkVarrowInfo;
  TCodeKeyNameConvert CodeKeyNameConvert;
};

// The host's name=value list, in its order.
using TParamList = std::vector<std::pair<std::string, std::string>>;
// Reads name=value lines (CR LF, LF or CR); the name ends at the first "=".
TParamList ParseParamList(const std::string& text);

// One set of module-level references. The library keeps one; Tax's compiled-in
// copy keeps another (TaxModule), which differs only by InTax: there an error
// of the cell-setting callback for a text value skips that value. Tax's copy
// has no code-table import and no null-node removal; only the library offers
// those.
struct TVennexModule {
  bool InTax = false;
  std::optional<TParamList> slstParam;
  TExportCallbacks Exporter;
  bool ExporterSet = false;
  TSetCellData SetCell;
  TAddCodeData setCodeValue;
};

TVennexModule& TaxModule();

}  // namespace vennex
