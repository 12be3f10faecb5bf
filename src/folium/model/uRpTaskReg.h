#pragma once
// The reporting unit a task is set up for, kept in the task folder's
// task.reginfo (register type, registering user) and task.userinfo (upper
// unit, unit code, unit name): name=value lines, no line break after the last.

#include <string>
#include <string_view>

#include "rtl/Classes.h"

namespace folium {

// Code texts "9" and "0"; any other code counts as stHz.
enum TTaskRegType : int32_t { stHz = 0, rtBase = 1 };

struct TUserInfo {
  std::string upId;
  std::string userId;
  std::string userName;
};

TTaskRegType RegTypeFromCode(std::string_view code);
const char* RegTypeCode(TTaskRegType type);

class TRpTaskRegInfo : public rtl::TObject {
 public:
  TRpTaskRegInfo() = default;
  ~TRpTaskRegInfo() override;

  // Nothing happens for a missing file.
  virtual void LoadRegInfo(const std::string& fileName);
  virtual void SaveRegInfo(const std::string& fileName);
  virtual void SetRegText(std::string_view text);
  virtual std::string GetRegText() const;
  virtual void LoadUserInfo(const std::string& fileName);
  virtual void SaveUserInfo(const std::string& fileName);

  void Assign(const TRpTaskRegInfo& other);
  void SetRegType(std::string_view code) { registerType = RegTypeFromCode(code); }
  std::string GetRegType() const { return RegTypeCode(registerType); }

  std::string upId;
  std::string userId;
  std::string userName;
  TTaskRegType registerType = stHz;
  std::string regUser;
  // From the task's protection record; neither file holds them.
  bool passwordProtected = false;
  std::string taskAdmin;
  std::string protectValue;
};

}  // namespace folium
