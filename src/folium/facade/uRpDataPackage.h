#pragma once
// The data package sent to the report server: the data of a task's reports
// for the reporting units of its current period. A plain-text head
//
//   <head>
//   ID={8289FDC7-3AA6-4EF6-85FE-5B94A234BA0A}
//   version=3.0
//   format=zip
//   guid=... majorVersion=... userid=... username=... caption=... bbq=...
//   </head>
//
// then one zlib stream of "<structure>" (each report's hash and data cells)
// and "<data>" (one "<user ...>" element a unit, a "<report ...>" element in
// it for each report with data). Lines end with CR LF. The builder works
// only through the engine's interfaces.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/base/uIterator.h"
#include "folium/base/uProgress.h"
#include "folium/model/uRpAbstractTask.h"
#include "rtl/Streams.h"

namespace folium {

inline constexpr const char* kDataPackageId = "{8289FDC7-3AA6-4EF6-85FE-5B94A234BA0A}";
inline constexpr const char* kNothingPacked = "没有数据被打包!";

class TRpMakeDataPackage {
 public:
  using TFilterReport = std::function<void(TRpMakeDataPackage& sender, IReport& report, bool& skip)>;

  TRpMakeDataPackage() = default;
  virtual ~TRpMakeDataPackage() = default;

  IntfPtr<IProgress> Progress;  // may be empty
  IntfPtr<ITask> Task;
  IntfPtr<IIterator> Units;  // of TBbh
  bool Packed = true;        // the body zlib-compressed
  TFilterReport OnFilterReport;

  // An existing file is overwritten; the file is closed in every case.
  void MakeToFile(const std::string& fileName);
  // Raises kNothingPacked when no unit was written.
  void MakeToStream(rtl::TStream& stream);
  // The head's name=value lines.
  virtual std::string GetHeadInfo();

  int32_t UserCount() const { return FUserCount; }
  // The unit being written; null while the structure is written.
  const TBbh* CurrentUnit() const { return FUnit; }

 private:
  struct TCellType {
    char Type = 0;
    int32_t Len = 0;
    std::string Name;
  };

  void Line(const std::string& text);
  bool Skipped(IReport& report);
  void WriteStructure();
  void WriteUnit(const TBbh& unit);
  void WriteFixed(IReport& report, const TBbh& unit);
  void WritePlanar(IReport& report, const TBbh& unit);
  // One field's value as written, checked against its declared length.
  std::string FieldText(IReportData& data, IReport& report, int32_t field, const TBbh& unit);
  void CheckCancel();

  rtl::TStream* FOutput = nullptr;
  std::vector<std::vector<TCellType>> FCellTypes;  // by report index
  int32_t FCurrentReport = 0;
  int32_t FUserCount = 0;
  std::string FBbq;
  const TBbh* FUnit = nullptr;
};

}  // namespace folium
