#pragma once
// What every script unit's callbacks do first: read an argument by name and
// find the native object behind Self.

#include <cstdint>
#include <string>
#include <string_view>

#include "folium/script/uScriptUnit.h"
#include "rtl/Classes.h"
#include "rtl/Streams.h"
#include "rtl/exceptions.h"

namespace folium::scriptargs {

inline std::string Str(TProgramInfo& info, std::string_view name) { return rtl::VarToStr(info.Value(name)); }
inline int32_t Int(TProgramInfo& info, std::string_view name) { return info.Value(name).AsInteger(); }
inline bool Bool(TProgramInfo& info, std::string_view name) { return info.Value(name).AsBoolean(); }

// The native object behind Self, as the class the callback expects.
template <class I>
I& Self(void* obj) {
  auto* intf = dynamic_cast<I*>(static_cast<rtl::TObject*>(obj));
  if (!intf) throw rtl::Exception("脚本对象已失效");
  return *intf;
}

// The native object behind an object argument as T; nullptr for nil or for
// an object of another kind.
template <class T>
T* ObjArg(TProgramInfo& info, std::string_view name) {
  return dynamic_cast<T*>(static_cast<rtl::TObject*>(info.GetExternalObjForVar(name)));
}

// The stream or string list behind an object argument; raises for nil.
inline rtl::TStream& StreamArg(TProgramInfo& info, std::string_view name) {
  auto* s = ObjArg<rtl::TStream>(info, name);
  if (!s) throw rtl::Exception("Stream is nil");
  return *s;
}
inline rtl::TStrings& StringsArg(TProgramInfo& info, std::string_view name) {
  auto* s = ObjArg<rtl::TStrings>(info, name);
  if (!s) throw rtl::Exception("Strings is nil");
  return *s;
}

}  // namespace folium::scriptargs
