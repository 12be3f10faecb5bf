#pragma once
// What the parts of the script unit "RpTask" share: the small binders that
// read a callback's arguments by name, call one operation of the object
// behind Self and hand the answer back, and the declaring routines of each
// family of classes (kept in files of their own).

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/script/uScriptArgs.h"
#include "folium/script/uScriptUnit.h"

namespace folium::rptask {

using scriptargs::Bool;
using scriptargs::Int;
using scriptargs::ObjArg;
using scriptargs::Self;
using scriptargs::Str;

// A script object over a wrapper the model keeps (nil for none).
template <class I>
rtl::Variant Wrap(TProgramInfo& info, const IntfPtr<I>& intf, std::string_view className) {
  return WrapScriptObject(info, intf ? dynamic_cast<rtl::TObject*>(intf.get()) : nullptr, className, false);
}

// One argument read by name, of the operation's own type (a text view is
// read into a text that lives through the call).
template <class T>
using ArgType = std::conditional_t<std::is_same_v<T, std::string_view>, std::string, T>;

template <class T>
ArgType<T> Arg(TProgramInfo& info, std::string_view name) {
  if constexpr (std::is_same_v<T, bool>)
    return Bool(info, name);
  else if constexpr (std::is_same_v<T, double>)
    return info.Value(name).AsDouble();
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
    return static_cast<T>(Int(info, name));
  else
    return Str(info, name);
}

template <class R>
rtl::Variant Answer(R r) {
  if constexpr (std::is_enum_v<R>)
    return rtl::Variant(static_cast<int32_t>(r));
  else
    return rtl::Variant(std::move(r));
}

// A method of any arity whose arguments are read by the given names.
template <class Op, class I, class... A, size_t... K>
decltype(auto) CallByNames(I& self, Op op, TProgramInfo& info, const std::vector<std::string>& names,
                           std::index_sequence<K...>) {
  return (self.*op)(Arg<std::remove_cvref_t<A>>(info, names.at(K))...);
}

template <class I, class R, class... A, class Op>
void BindOp(HostClass& cls, std::string_view decl, std::vector<std::string> names, Op op) {
  AddMethodDecl(cls, decl, [op, names = std::move(names)](TProgramInfo& info, void* obj) {
    if constexpr (std::is_void_v<R>)
      CallByNames<Op, I, A...>(Self<I>(obj), op, info, names, std::index_sequence_for<A...>{});
    else
      info.SetResult(Answer(CallByNames<Op, I, A...>(Self<I>(obj), op, info, names, std::index_sequence_for<A...>{})));
  });
}

template <class I, class R, class... A>
void Bind(HostClass& cls, std::string_view decl, std::vector<std::string> names, R (I::*op)(A...)) {
  BindOp<I, R, A...>(cls, decl, std::move(names), op);
}
template <class I, class R, class... A>
void Bind(HostClass& cls, std::string_view decl, std::vector<std::string> names, R (I::*op)(A...) const) {
  BindOp<I, R, A...>(cls, decl, std::move(names), op);
}

// A method answering an engine interface as a script object of className.
template <class I, class R, class... A>
void Obj(HostClass& cls, std::string_view decl, std::string_view className, std::vector<std::string> names,
         IntfPtr<R> (I::*op)(A...)) {
  AddMethodDecl(cls, decl, [op, c = std::string(className), names = std::move(names)](TProgramInfo& info, void* obj) {
    IntfPtr<R> r = CallByNames<decltype(op), I, A...>(Self<I>(obj), op, info, names, std::index_sequence_for<A...>{});
    info.SetResult(Wrap(info, r, c));
  });
}

// A declaration scripts compile against whose callback does nothing: the
// result stays the type's default.
inline void Empty(HostClass& cls, std::string_view decl) {
  AddMethodDecl(cls, decl, [](TProgramInfo&, void*) {});
}

void DeclareCodes(HostClass& code, HostClass& dictionary);
void DeclareWorkSpace(HostClass& workSpace, HostClass& sheet);
void DeclareTaskRegMgr(HostClass& cls);
void DeclareServerCtrl(HostClass& cls);
void DeclareReportBuilder(HostClass& cls);

}  // namespace folium::rptask
