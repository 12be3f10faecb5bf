#pragma once
// A report's definition read and written inside a task: report classes the
// task adds by type, the print section, and what the report's proxy takes
// after the load (display condition, automatic summation). The analysis
// regions stay a kept section; the proxy reads them when it takes the report.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "folium/model/urpClass_io.h"

namespace folium {

class TTaskReportLoader : public TReportLoader {
 public:
  // A report of a type the task knows (info table, analysis reports), or
  // null to leave the type to the report loader ("basic", "planar", "xxb"
  // as a data report; anything else fails).
  using TReportFactory = std::function<std::unique_ptr<TReport>(const std::string& type)>;

  void SetReportFactory(TReportFactory factory) { FFactory = std::move(factory); }

  // For the proxy, after a load: options "dispcondition.zz"/".hz" (unescaped)
  // and "IsAutoSum" (default true; "0" and "false" switch it off).
  const TExp& DisplayCondition() const { return FDisplayCondition; }
  bool IsAutoSum() const { return FIsAutoSum; }

 protected:
  std::unique_ptr<rtl::TObject> CreateReport(const std::string& type) override;
  // "<print>" becomes the report's print options and is not kept (a report
  // without one gets the print reader's defaults); "<fxqs>" is checked
  // (a rectangle no grid can hold fails the load) and kept like any other
  // section, so it is written back as read.
  void OnUnknownSection(const std::string& startLine, const std::string& content) override;
  void OnEndLoad() override;

 private:
  TReportFactory FFactory;
  TExp FDisplayCondition;
  bool FIsAutoSum = true;
  bool FHadPrint = false;
};

// "IsAutoSum" as the task reads it: "true"/"false" or an integer (0 is off);
// absent or anything else is on.
bool ReadIsAutoSum(const TStringMap& options);

class TTaskReportSaver : public TReportSaver {
 public:
  // The proxy's texts in place of the report's (the hash stays the report's).
  void SetProxyHead(const std::string& type, const std::string& name, const std::string& caption,
                    const std::string& alias, const std::string& grp);
  // The proxy's planar flag for the print section (the report's own when not set).
  void SetPlanar(bool planar) { FPlanar = planar; }

 protected:
  TReportHeadValues GetHeadValues() override;
  // "<print>", the print options, "</print>", then the preserved sections.
  void WriteExtraSections() override;

 private:
  std::optional<TReportHeadValues> FProxyHead;
  std::optional<bool> FPlanar;
};

}  // namespace folium
