/*
 * Loads and saves a TRpTaskRegInfo as two name=value files, one holding the register type and the
 * registering user, the other the upper unit, unit code and unit name. The register type is stored
 * as a code through RegTypeFromCode and RegTypeCode. Only "0" maps to rtBase; any other code,
 * including a missing one, reads as stHz and is written back as "9". The Load methods leave every
 * field unchanged when the file is missing. The Save methods rewrite the whole file with only
 * their own fields.
 */
#include "folium/model/uRpTaskReg.h"

#include <filesystem>

#include "folium/base/filefunc.h"
#include "folium/base/strfunc.h"
#include "platform/fs/path.h"

namespace folium {

namespace {

bool FileThere(const std::string& fileName) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::ResolveStoredPath(fileName), ec);
}

std::string Entry(std::string_view text, std::string_view name) {
  std::string v;
  loadValue(text, name, v);
  return v;
}

}  // namespace

TTaskRegType RegTypeFromCode(std::string_view code) { return code == "0" ? rtBase : stHz; }

const char* RegTypeCode(TTaskRegType type) { return type == rtBase ? "0" : "9"; }

TRpTaskRegInfo::~TRpTaskRegInfo() = default;

void TRpTaskRegInfo::LoadRegInfo(const std::string& fileName) {
  if (FileThere(fileName)) SetRegText(file2str(fileName));
}

void TRpTaskRegInfo::SaveRegInfo(const std::string& fileName) { str2file(GetRegText(), fileName); }

void TRpTaskRegInfo::SetRegText(std::string_view text) {
  SetRegType(Entry(text, "registerType"));
  regUser = Entry(text, "regUser");
}

std::string TRpTaskRegInfo::GetRegText() const {
  std::string t;
  setValue(t, "registerType", GetRegType());
  setValue(t, "regUser", regUser);
  return t;
}

void TRpTaskRegInfo::LoadUserInfo(const std::string& fileName) {
  if (!FileThere(fileName)) return;
  const std::string text = file2str(fileName);
  upId = Entry(text, "upId");
  userId = Entry(text, "userId");
  userName = Entry(text, "userName");
}

void TRpTaskRegInfo::SaveUserInfo(const std::string& fileName) {
  std::string t;
  setValue(t, "upId", upId);
  setValue(t, "userId", userId);
  setValue(t, "userName", userName);
  str2file(t, fileName);
}

// Assign also copies the three protection fields, which neither file stores, so a copy keeps them.
void TRpTaskRegInfo::Assign(const TRpTaskRegInfo& o) {
  upId = o.upId;
  userId = o.userId;
  userName = o.userName;
  registerType = o.registerType;
  regUser = o.regUser;
  passwordProtected = o.passwordProtected;
  taskAdmin = o.taskAdmin;
  protectValue = o.protectValue;
}

}  // namespace folium
