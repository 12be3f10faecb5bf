#pragma once
// Dialog 306 "任务注册信息": the reporting unit a task is filled for. Scripts
// handed the dialog (class TRegDlg) prepare and read it through these
// operations; the unit code is entered in the sectioned "IPEDIT" 40202.

#include "folium/kit/uDlgRes.h"

#include <cstdint>
#include <string>

namespace folium::kit {

class TRegDlg : public TDlgRes {
 public:
  // Builds dialog 306 as a child window of parent (hidden until shown).
  void Create(HWND parent);

  std::string getUpid();
  void setUpid(const std::string& value);
  // All sections joined; setting spreads the text over the sections.
  std::string getuserid();
  void setuserid(const std::string& value);
  std::string getusername();
  void setusername(const std::string& value);
  // "9" summary unit, "0" base unit, '' when neither is checked.
  std::string getregType();
  // "9" checks the summary unit, any other text the base unit.
  void setregType(const std::string& value);
  bool isCanModifyRegType() const { return FCanModifyRegType; }
  void setCanModifyRegType(bool value);
  bool isCanModifyUpid() const { return FCanModifyUpid; }
  void setCanModifyUpid(bool value);
  // Section i from 0; '' / false beyond the sections.
  std::string getSubUserid(int32_t i);
  void setSubUserid(int32_t i, const std::string& value);
  bool isCanModifySubUserid(int32_t i);
  void setCanModifySubUserid(int32_t i, bool value);
  // "regtype.visible=false;upid.visible=true;..." shows or hides groups.
  void setInitOption(const std::string& option);

  // The "IPEDIT" of the unit code.
  HWND UserIdEdit() const { return FUserIdEdit; }

 private:
  bool FCanModifyUpid = true;
  bool FCanModifyRegType = true;
  HWND FUserIdEdit = 0;
};

}  // namespace folium::kit
