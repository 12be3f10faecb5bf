#pragma once
// Dialog 300 "添加单位": adding a reporting unit. Scripts handed the dialog
// (class TAddUserDlg) set and read its four texts and the sections of the
// unit-code "IPEDIT" 100.

#include "folium/kit/uDlgRes.h"

#include <cstdint>
#include <string>

namespace folium::kit {

class TAddUserDlg : public TDlgRes {
 public:
  // Builds dialog 300 as a child window of parent (hidden until shown).
  void Create(HWND parent);

  std::string getUpid() const { return FUpid; }
  void setUpid(const std::string& value) { FUpid = value; }
  std::string getUserId() const { return FUserId; }
  void setUserId(const std::string& value) { FUserId = value; }
  std::string getUserName() const { return FUserName; }
  void setUserName(const std::string& value) { FUserName = value; }
  std::string getUserType() const { return FUserType; }
  void setUserType(const std::string& value) { FUserType = value; }

  // Section i from 0; '' / false beyond the sections.
  std::string getSubUserid(int32_t i);
  void setSubUserid(int32_t i, const std::string& value);
  bool isCanModifySubUserid(int32_t i);
  void setCanModifySubUserid(int32_t i, bool value);

  HWND UserIdEdit() const { return FUserIdEdit; }

 private:
  HWND FUserIdEdit = 0;
  std::string FUserId;
  std::string FUserType;
  std::string FUserName;
  std::string FUpid;
};

}  // namespace folium::kit
