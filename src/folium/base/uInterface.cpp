// Reference counting of the engine's interfaced objects.

#include "folium/base/uInterface.h"

namespace folium {

TMyInterfacedObject::~TMyInterfacedObject() = default;

int32_t TMyInterfacedObject::_AddRef() noexcept {
  return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t TMyInterfacedObject::_Release() noexcept {
  const int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0 && FRefCounted) delete this;
  return n;
}

rtl::TObject* IntfToObject(IInterface* intf) {
  // No reference is taken: a counted object nobody holds yet must survive the question.
  auto* ref = dynamic_cast<IObjectRef*>(intf);
  return ref ? ref->GetObject() : nullptr;
}

}  // namespace folium
