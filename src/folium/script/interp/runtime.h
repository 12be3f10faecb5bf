#pragma once
// Runtime: executes the resolved tree. Frames live on the native stack; var
// parameters hold a pointer to the caller's storage. A call whose frame
// would reach into the thread's stack reserve fails with "Stack overflow",
// so neither many locals nor deep recursion can overflow the native stack.

#include <atomic>
#include <cstdint>

#include "folium/script/interp/ast.h"

namespace folium::script::interp {

// A script-level exception in flight: an Exception object and where it was raised.
struct ScriptThrow {
  Value obj;
  Pos pos;
};

struct Machine {
  explicit Machine(ProgramData& pd) : pd(pd) {}
  ProgramData& pd;
  Value* frame = nullptr;
  int depth = 0;
  std::vector<Value> handling;  // exceptions being handled, for "raise;"
  int runs = 0;                 // host entries on the stack (callbacks nest them)
  uintptr_t stackFloor = 0;     // lowest address a frame may reach; 0: unchecked

  void Start();
  Value Invoke(Routine* r, Value* args);  // args: one per parameter (Ref for var)
  void RunMain();

  // used by the library
  [[noreturn]] void Fail(Pos p, const std::string& msg);
  [[noreturn]] void Stopped(Pos p);
  void Write(std::string_view s);
  Pos curPos;
};

Value DefaultValue(const Type* t);
std::string ToText(const Value& v);
int32_t ToInt(const Value& v, Machine* m, Pos p);
long double ToFloat(const Value& v, Machine* m, Pos p);
bool ToBool(const Value& v, Machine* m, Pos p);
Value Arith(int op, const Value& a, const Value& b, Machine* m, Pos p);
Value Convert(TK to, const Value& v, Machine* m, Pos p);

// How a statement ends.
enum Flow : int { FNormal, FBreak, FContinue, FExit };

// At every loop pass and call: ends the run when the host asked it to stop.
// One relaxed load, so the check costs next to nothing.
inline void CheckStop(Machine& m, Pos p) {
  if (m.pd.stop.load(std::memory_order_relaxed)) [[unlikely]]
    m.Stopped(p);
}

// The general tree walk, for the specialised entry points to fall back on.
// None of them takes a node's own specialised entry point, so a fallback
// never comes back to where it started.
int32_t EvalIntTree(Machine& m, Node* n);
bool EvalCondTree(Machine& m, Node* n);
Flow RunTree(Machine& m, Node* n);
Value* RefTo(Machine& m, Node* n);        // the storage of a variable, field or element
Value CallScript(Machine& m, Node* n);    // a call of a script routine
int32_t CallScriptInt(Machine& m, Node* n);  // the same for an Integer function

// Evaluates a constant subtree at compile time; throws EScriptError.
Value EvalConstant(ProgramData& pd, Node* n);
// A running failure as the host sees it.
EScriptError ToHostError(ProgramData& pd, const ScriptThrow& t);

}  // namespace folium::script::interp
