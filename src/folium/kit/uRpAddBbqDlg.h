#pragma once
// Dialog 307 "新增报表期": adding a report period. Scripts handed the dialog
// (class TAddBBqDlg) set the period code, which edit 1000 shows as the
// period's display text, and read it back.

#include "folium/kit/uDlgRes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace folium::kit {

class TAddBBqDlg : public TDlgRes {
 public:
  // Builds dialog 307 as a child window of parent (hidden until shown).
  void Create(HWND parent);

  // How a period code reads for a period type: the task's periods fill it
  // in (the kit knows no periods); without it the code shows as it is.
  using TBbqDisplayText = std::function<std::string(const std::string& code, int32_t type)>;
  void SetBbqDisplayText(TBbqDisplayText display) { FDisplay = std::move(display); }
  void SetBbqType(int32_t type) { FBbqType = type; }
  int32_t BbqType() const { return FBbqType; }

  std::string getBBQ() const { return FBBQ; }
  void setBBQ(const std::string& value);

 private:
  std::string FBBQ;
  TBbqDisplayText FDisplay;
  int32_t FBbqType = 0;
};

}  // namespace folium::kit
