#pragma once
// Interfaces of the engine and the objects handed out through them.
//
// An interface is an abstract class deriving virtually from IInterface, so
// that an object implementing several interfaces has one count. Asking an
// object for another interface is a dynamic_cast (Supports / QueryInterface).
// References are held by IntfPtr<I>, which calls _AddRef/_Release.
//
//   class IShape : public virtual IInterface { public: virtual int Area() = 0; };
//   class INamed : public virtual IInterface { public: virtual std::string Name() = 0; };
//
//   class TSquare : public TMyInterfacedObject, public IShape, public INamed {
//    public:
//     using TMyInterfacedObject::TMyInterfacedObject;   // counted by default
//     int Area() override { return 4; }
//     std::string Name() override { return "square"; }
//   };
//
//   IntfPtr<IShape> s = MakeIntf<TSquare>();     // freed with its last reference
//   IntfPtr<INamed> n = Supports<INamed>(s);     // null when not implemented
//
//   // An owner that keeps the object itself switches counting off; the
//   // references it hands out must not outlive it.
//   auto owned = std::make_unique<TSquare>(false);   // or TMyInterfacedObject::CreateUncounted
//   IntfPtr<IShape> view(owned.get());
//
// A counted object starts at count 0: taking and dropping one reference
// destroys it, so do not wrap `this` in an IntfPtr inside a constructor.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "rtl/Classes.h"

namespace folium {

// The results QueryInterface answers with.
inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

class IInterface {
 public:
  virtual int32_t _AddRef() noexcept = 0;
  virtual int32_t _Release() noexcept = 0;

 protected:
  IInterface() = default;
  IInterface(const IInterface&) = default;
  IInterface& operator=(const IInterface&) = default;
  virtual ~IInterface() = default;
};

// Intrusive reference to an interface (or to a class implementing one).
template <class T>
class IntfPtr {
 public:
  IntfPtr() noexcept = default;
  IntfPtr(std::nullptr_t) noexcept {}
  IntfPtr(T* p) noexcept : FPtr(p) {  // NOLINT: takes a reference like an assignment
    if (FPtr) FPtr->_AddRef();
  }
  IntfPtr(const IntfPtr& other) noexcept : IntfPtr(other.FPtr) {}
  IntfPtr(IntfPtr&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  template <class U>
    requires std::convertible_to<U*, T*>
  IntfPtr(const IntfPtr<U>& other) noexcept : IntfPtr(static_cast<T*>(other.get())) {}
  template <class U>
    requires std::convertible_to<U*, T*>
  IntfPtr(IntfPtr<U>&& other) noexcept : FPtr(other.Detach()) {}
  ~IntfPtr() { reset(); }

  IntfPtr& operator=(IntfPtr other) noexcept {
    std::swap(FPtr, other.FPtr);
    return *this;
  }

  void reset() noexcept {
    // Cleared before the release: a destructor that reaches back here sees null.
    if (T* p = std::exchange(FPtr, nullptr)) p->_Release();
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(FPtr, nullptr); }

  T* get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }

  template <class U>
  bool operator==(const IntfPtr<U>& other) const noexcept {
    return SameObject(FPtr, other.get());
  }
  bool operator==(std::nullptr_t) const noexcept { return FPtr == nullptr; }

 private:
  template <class A, class B>
  static bool SameObject(A* a, B* b) noexcept {
    if (!a || !b) return !a && !b;
    return dynamic_cast<const void*>(a) == dynamic_cast<const void*>(b);
  }

  T* FPtr = nullptr;
};

// The interface I of whatever p points at, null when it has none.
template <class I, class U>
IntfPtr<I> Supports(U* p) noexcept {
  return IntfPtr<I>(dynamic_cast<I*>(p));
}
template <class I, class U>
IntfPtr<I> Supports(const IntfPtr<U>& p) noexcept {
  return Supports<I>(p.get());
}
template <class I, class U>
bool Supports(U* p, IntfPtr<I>& out) noexcept {
  out = Supports<I>(p);
  return static_cast<bool>(out);
}

// {A9973028-C982-44E4-916D-1B71F7722024}
inline constexpr std::string_view IID_IObjectRef = "{A9973028-C982-44E4-916D-1B71F7722024}";

// Finds the object behind an interface again.
class IObjectRef : public virtual IInterface {
 public:
  virtual rtl::TObject* GetObject() = 0;
};

class TMyInterfacedObject : public rtl::TObject, public virtual IInterface, public IObjectRef {
 public:
  // refCounted false: the object never frees itself; its owner does.
  explicit TMyInterfacedObject(bool refCounted = true) noexcept : FRefCounted(refCounted) {}
  TMyInterfacedObject(const TMyInterfacedObject&) = delete;
  TMyInterfacedObject& operator=(const TMyInterfacedObject&) = delete;
  ~TMyInterfacedObject() override;

  // An uncounted object of class T, owned by the caller.
  template <class T = TMyInterfacedObject, class... A>
    requires std::derived_from<T, TMyInterfacedObject>
  static std::unique_ptr<T> CreateUncounted(A&&... args) {
    return std::make_unique<T>(false, std::forward<A>(args)...);
  }

  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;

  // S_OK and a reference to I in out, or E_NOINTERFACE and null.
  template <class I>
  int32_t QueryInterface(IntfPtr<I>& out) noexcept {
    out = Supports<I>(this);
    return out ? S_OK : E_NOINTERFACE;
  }

  rtl::TObject* GetObject() override { return this; }

  bool RefCounted() const noexcept { return FRefCounted; }
  int32_t RefCount() const noexcept { return FRefCount.load(std::memory_order_acquire); }

 private:
  const bool FRefCounted;
  std::atomic<int32_t> FRefCount{0};
};

// A new counted object of class T behind a first reference.
template <class T, class... A>
  requires std::derived_from<T, TMyInterfacedObject>
IntfPtr<T> MakeIntf(A&&... args) {
  return IntfPtr<T>(new T(std::forward<A>(args)...));
}

// The object behind an interface, null for no interface or one without IObjectRef.
rtl::TObject* IntfToObject(IInterface* intf);
template <class T>
rtl::TObject* IntfToObject(const IntfPtr<T>& intf) {
  return IntfToObject(static_cast<IInterface*>(intf.get()));
}

}  // namespace folium
