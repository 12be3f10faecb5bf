#pragma once
// Dialog 307 "新增报表期": adding a report period. Scripts handed the dialog
// (class TAddBBqDlg) set the period code, which edit 1000 shows as the
// period's display text, and read it back.

#include "folium/kit/uDlgRes.h"

#include <cstdint>
#include <string>

namespace folium {
class TRpBbq;
}

namespace folium::kit {

class TAddBBqDlg : public TDlgRes {
 public:
  // Builds dialog 307 as a child window of parent (hidden until shown).
  void Create(HWND parent);

  // The task's period object (not owned; may be none) and the period type
  // the display uses.
  void SetBbqObject(TRpBbq* bbq) { FBbq = bbq; }
  void SetBbqType(int32_t type) { FBbqType = type; }
  int32_t BbqType() const { return FBbqType; }

  std::string getBBQ() const { return FBBQ; }
  void setBBQ(const std::string& value);

 private:
  std::string FBBQ;
  TRpBbq* FBbq = nullptr;
  int32_t FBbqType = 0;
};

}  // namespace folium::kit
