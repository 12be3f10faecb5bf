// Registry text of the string helpers, over the registry store.

#include "folium/base/strfunc.h"

#include "platform/registry/registry.h"

namespace folium {

std::string RegReadStrDef(std::uint32_t root, std::string_view key, std::string_view name, std::string_view def) {
  platform::RegistryStore& store = platform::RegistryStore::Default();
  // The key is opened with creation, as every registry reader of the engine.
  if (!store.CreateKey(root, key)) return std::string(def);
  const auto value = store.ReadValue(root, key, name);
  if (!value) return std::string(def);
  const std::string& data = value->data;
  return data.substr(0, data.find('\0'));
}

}  // namespace folium
