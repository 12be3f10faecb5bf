#pragma once
// Registry values and keys over the registry store (platform/registry):
// ini files per hive under the config folder.
//
// Every operation opens its key and creates it when missing, readers
// included, as the system's callers expect to find the key afterwards.
// Texts are GBK.

#include <cstdint>
#include <string>
#include <string_view>

#include "folium/base/strfunc.h"
#include "platform/registry/registry.h"

namespace folium {

using platform::HKEY;
using platform::HKEY_CLASSES_ROOT;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::HKEY_USERS;

// False when the hive is not kept or the store cannot be written.
bool RegWriteStr(HKEY root, std::string_view key, std::string_view name, std::string_view text);
// The value's bytes up to the first NUL, whatever its type; `def` when the
// key or the value cannot be read. The same as RegReadStrDef.
std::string RegReadStr(HKEY root, std::string_view key, std::string_view name, std::string_view def = {});
bool RegWriteInteger(HKEY root, std::string_view key, std::string_view name, int32_t value);
// The value's first four bytes (least significant first), whatever its
// type; `def` when it is missing or shorter.
int32_t RegReadInteger(HKEY root, std::string_view key, std::string_view name, int32_t def);
// Stored as the number 1 or 0.
bool RegWriteBool(HKEY root, std::string_view key, std::string_view name, bool value);
bool RegReadBool(HKEY root, std::string_view key, std::string_view name);
// In creation order.
TStringArray RegListKeyNames(HKEY root, std::string_view key);
TStringArray RegGetValueNames(HKEY root, std::string_view key);
// False for a key that still has sub-keys.
bool RegDelKey(HKEY root, std::string_view key);

}  // namespace folium
