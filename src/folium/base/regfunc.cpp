/*
 * These are the registry calls, each handed to the default registry store. The integer reader and
 * the two name listers first open the key through OpenKey, which creates it, and give back the
 * default or an empty list when that fails. Writers and RegDelKey call the store directly.
 */
#include "folium/base/regfunc.h"

#include <cstring>

namespace folium {

namespace {

platform::RegistryStore& Store() { return platform::RegistryStore::Default(); }

// Readers create the key as the writers do.
bool OpenKey(HKEY root, std::string_view key) { return Store().CreateKey(root, key); }

}  // namespace

bool RegWriteStr(HKEY root, std::string_view key, std::string_view name, std::string_view text) {
  return Store().WriteString(root, key, name, text);
}

std::string RegReadStr(HKEY root, std::string_view key, std::string_view name, std::string_view def) {
  return RegReadStrDef(root, key, name, def);
}

bool RegWriteInteger(HKEY root, std::string_view key, std::string_view name, int32_t value) {
  return Store().WriteInteger(root, key, name, value);
}

int32_t RegReadInteger(HKEY root, std::string_view key, std::string_view name, int32_t def) {
  if (!OpenKey(root, key)) return def;
  const auto value = Store().ReadValue(root, key, name);
  if (!value || value->data.size() < 4) return def;
  const auto* b = reinterpret_cast<const unsigned char*>(value->data.data());
  // The bytes are taken least significant first, whatever the host's order: 01 00 00 00 gives 1,
  // FF FF FF FF gives -1. Bytes after the fourth are ignored.
  const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return static_cast<int32_t>(u);
}

bool RegWriteBool(HKEY root, std::string_view key, std::string_view name, bool value) {
  return RegWriteInteger(root, key, name, value ? 1 : 0);
}

bool RegReadBool(HKEY root, std::string_view key, std::string_view name) {
  // Any non-zero four-byte value reads as true; a missing or shorter value reads as false.
  return RegReadInteger(root, key, name, 0) != 0;
}

TStringArray RegListKeyNames(HKEY root, std::string_view key) {
  if (!OpenKey(root, key)) return {};
  return Store().SubKeyNames(root, key);
}

TStringArray RegGetValueNames(HKEY root, std::string_view key) {
  if (!OpenKey(root, key)) return {};
  return Store().ValueNames(root, key);
}

bool RegDelKey(HKEY root, std::string_view key) { return Store().DeleteKey(root, key); }

}  // namespace folium
