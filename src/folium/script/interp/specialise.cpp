// Specialiser: runs after the resolver and gives the hot node shapes their
// own small entry points (Integer arithmetic and comparisons on variables and
// constants, Integer assignments, blocks, ifs, loops over an Integer counter,
// calls of script functions). Walking the general tree costs a large switch
// and a heavy call per node; these entry points are tiny functions with their
// operands at hand, and they fall back on the general walk for anything
// unusual, so what a script does stays exactly the same.

#include "folium/script/interp/runtime.h"

namespace folium::script::interp {

namespace {

inline int32_t I(Node* n, Machine& m) { return n->ifn ? n->ifn(n, m) : EvalIntTree(m, n); }
inline bool C(Node* n, Machine& m) { return n->cfn ? n->cfn(n, m) : EvalCondTree(m, n); }
inline Flow S(Node* n, Machine& m) { return n->sfn ? Flow(n->sfn(n, m)) : RunTree(m, n); }

// ---- Integer expressions ---------------------------------------------------

int32_t IConst(Node* n, Machine&) { return n->imm; }

// Variables hold Integers in every ordinary case; anything else goes the
// general way, which converts as it always did.
int32_t ILocal(Node* n, Machine& m) {
  const Value& v = m.frame[n->slot];
  return v.tag == Tag::Int ? v.i : EvalIntTree(m, n);
}
int32_t ILocalRef(Node* n, Machine& m) {
  const Value& v = *m.frame[n->slot].ref;
  return v.tag == Tag::Int ? v.i : EvalIntTree(m, n);
}
int32_t IGlobal(Node* n, Machine& m) {
  const Value& v = m.pd.globals[size_t(n->slot)];
  return v.tag == Tag::Int ? v.i : EvalIntTree(m, n);
}

// 32-bit wrap-around, as the language's Integer has it.
inline int32_t Wrap(uint32_t x) { return int32_t(x); }

int32_t IAdd(Node* n, Machine& m) { int32_t a = I(n->a, m); return Wrap(uint32_t(a) + uint32_t(I(n->b, m))); }
int32_t ISub(Node* n, Machine& m) { int32_t a = I(n->a, m); return Wrap(uint32_t(a) - uint32_t(I(n->b, m))); }
int32_t IMul(Node* n, Machine& m) { int32_t a = I(n->a, m); return Wrap(uint32_t(a) * uint32_t(I(n->b, m))); }
int32_t IAnd(Node* n, Machine& m) { int32_t a = I(n->a, m); return a & I(n->b, m); }
int32_t IOr(Node* n, Machine& m) { int32_t a = I(n->a, m); return a | I(n->b, m); }
int32_t IXor(Node* n, Machine& m) { int32_t a = I(n->a, m); return a ^ I(n->b, m); }
int32_t IAddK(Node* n, Machine& m) { return Wrap(uint32_t(I(n->a, m)) + uint32_t(n->imm)); }
int32_t ISubK(Node* n, Machine& m) { return Wrap(uint32_t(I(n->a, m)) - uint32_t(n->imm)); }
int32_t IMulK(Node* n, Machine& m) { return Wrap(uint32_t(I(n->a, m)) * uint32_t(n->imm)); }
// By a positive constant: no division by zero, no INT32_MIN / -1.
int32_t IModK(Node* n, Machine& m) { return I(n->a, m) % n->imm; }
int32_t IDivK(Node* n, Machine& m) { return I(n->a, m) / n->imm; }
int32_t IModDiv(Node* n, Machine& m) {
  int32_t a = I(n->a, m), b = I(n->b, m);
  if (b > 0) return n->op == OpMod ? a % b : a / b;
  return Arith(n->op, Value::Int(a), Value::Int(b), &m, n->pos).i;  // its errors and edge cases
}

int32_t ICall(Node* n, Machine& m) { return CallScriptInt(m, n); }

// ---- Integer comparisons ---------------------------------------------------

bool CEq(Node* n, Machine& m) { int32_t a = I(n->a, m); return a == I(n->b, m); }
bool CNe(Node* n, Machine& m) { int32_t a = I(n->a, m); return a != I(n->b, m); }
bool CLt(Node* n, Machine& m) { int32_t a = I(n->a, m); return a < I(n->b, m); }
bool CLe(Node* n, Machine& m) { int32_t a = I(n->a, m); return a <= I(n->b, m); }
bool CGt(Node* n, Machine& m) { int32_t a = I(n->a, m); return a > I(n->b, m); }
bool CGe(Node* n, Machine& m) { int32_t a = I(n->a, m); return a >= I(n->b, m); }
bool CEqK(Node* n, Machine& m) { return I(n->a, m) == n->imm; }
bool CNeK(Node* n, Machine& m) { return I(n->a, m) != n->imm; }
bool CLtK(Node* n, Machine& m) { return I(n->a, m) < n->imm; }
bool CLeK(Node* n, Machine& m) { return I(n->a, m) <= n->imm; }
bool CGtK(Node* n, Machine& m) { return I(n->a, m) > n->imm; }
bool CGeK(Node* n, Machine& m) { return I(n->a, m) >= n->imm; }

// ---- statements ------------------------------------------------------------

inline void StoreInt(Value* v, int32_t x) {
  if (v->tag == Tag::Int) v->i = x;
  else *v = Value::Int(x);
}

int SBlock(Node* n, Machine& m) {
  for (Node* k : n->kids) {
    Flow f = S(k, m);
    if (f != FNormal) return f;
  }
  return FNormal;
}

// The right side first, then the place, as the general walk does.
int SAssignLocal(Node* n, Machine& m) {
  int32_t x = I(n->b, m);
  StoreInt(&m.frame[n->a->slot], x);
  return FNormal;
}
int SAssignGlobal(Node* n, Machine& m) {
  int32_t x = I(n->b, m);
  StoreInt(&m.pd.globals[size_t(n->a->slot)], x);
  return FNormal;
}
int SAssignInt(Node* n, Machine& m) {
  int32_t x = I(n->b, m);
  StoreInt(RefTo(m, n->a), x);
  return FNormal;
}

int SIf(Node* n, Machine& m) {
  if (C(n->a, m)) return S(n->b, m);
  if (n->kids.size() > 2) return S(n->kids[2], m);
  return FNormal;
}

int SWhile(Node* n, Machine& m) {
  while (C(n->a, m)) {
    Flow f = S(n->b, m);
    if (f == FBreak) break;
    if (f == FExit) return f;
    CheckStop(m, n->pos);
  }
  return FNormal;
}

// A for loop over a plain Integer variable: the bounds once, then the counter
// set before each pass (the body may have changed it; the loop goes on from
// its own count, as the general walk does).
int SForInt(Node* n, Machine& m) {
  Node* var = n->a;
  int64_t from = I(n->b, m);
  int64_t to = I(n->kids[2], m);
  Node* body = n->kids[3];
  bool local = var->k == NK::Local;
  if (n->op) {
    for (int64_t i = from; i >= to; --i) {
      StoreInt(local ? &m.frame[var->slot] : &m.pd.globals[size_t(var->slot)], int32_t(i));
      Flow f = S(body, m);
      if (f == FBreak) break;
      if (f == FExit) return f;
      CheckStop(m, n->pos);
    }
  } else {
    for (int64_t i = from; i <= to; ++i) {
      StoreInt(local ? &m.frame[var->slot] : &m.pd.globals[size_t(var->slot)], int32_t(i));
      Flow f = S(body, m);
      if (f == FBreak) break;
      if (f == FExit) return f;
      CheckStop(m, n->pos);
    }
  }
  return FNormal;
}

bool IsInt(const Node* n) { return n && n->type && n->type->k == TK::Integer; }
bool IsIntConst(const Node* n) { return n->k == NK::Const && n->val.tag == Tag::Int && IsInt(n); }

void SpecialiseInt(Node* n) {
  switch (n->k) {
    case NK::Const:
      if (n->val.tag == Tag::Int) {
        n->imm = n->val.i;
        n->ifn = IConst;
      }
      return;
    case NK::Local: n->ifn = (n->op & 1) ? ILocalRef : ILocal; return;
    case NK::Global: n->ifn = IGlobal; return;
    case NK::CallRoutine:
      if (n->routine && n->routine->result) n->ifn = ICall;
      return;
    case NK::Binary: {
      if (n->kids.size() != 2 || !IsInt(n->kids[0]) || !IsInt(n->kids[1])) return;
      Node* b = n->kids[1];
      bool k = IsIntConst(b);
      switch (n->op) {
        case OpAdd: n->ifn = k ? IAddK : IAdd; break;
        case OpSub: n->ifn = k ? ISubK : ISub; break;
        case OpMul: n->ifn = k ? IMulK : IMul; break;
        case OpAnd: n->ifn = IAnd; break;
        case OpOr: n->ifn = IOr; break;
        case OpXor: n->ifn = IXor; break;
        case OpMod: case OpIDiv:
          n->ifn = k && b->val.i > 0 ? (n->op == OpMod ? IModK : IDivK) : IModDiv;
          break;
        default: return;
      }
      if (k) n->imm = b->val.i;
      return;
    }
    default: return;
  }
}

void SpecialiseCond(Node* n) {
  if (n->k != NK::Binary || n->kids.size() != 2 || !IsInt(n->kids[0]) || !IsInt(n->kids[1])) return;
  bool k = IsIntConst(n->kids[1]);
  switch (n->op) {
    case OpEq: n->cfn = k ? CEqK : CEq; break;
    case OpNe: n->cfn = k ? CNeK : CNe; break;
    case OpLt: n->cfn = k ? CLtK : CLt; break;
    case OpLe: n->cfn = k ? CLeK : CLe; break;
    case OpGt: n->cfn = k ? CGtK : CGt; break;
    case OpGe: n->cfn = k ? CGeK : CGe; break;
    default: return;
  }
  if (k) n->imm = n->kids[1]->val.i;
}

void SpecialiseStmt(Node* n) {
  switch (n->k) {
    case NK::Block: n->sfn = SBlock; return;
    case NK::Assign: {
      Node* lhs = n->kids[0];
      if (!IsInt(lhs) || !IsInt(n->kids[1]) || lhs->k == NK::StrIndex) return;
      if (lhs->k == NK::Local && !(lhs->op & 1)) n->sfn = SAssignLocal;
      else if (lhs->k == NK::Global) n->sfn = SAssignGlobal;
      else n->sfn = SAssignInt;
      return;
    }
    case NK::If: n->sfn = SIf; return;
    case NK::While: n->sfn = SWhile; return;
    case NK::For: {
      Node* var = n->kids[0];
      if (IsInt(var) && IsInt(n->kids[1]) && IsInt(n->kids[2]) &&
          (var->k == NK::Global || (var->k == NK::Local && !(var->op & 1))))
        n->sfn = SForInt;
      return;
    }
    default: return;
  }
}

}  // namespace

void Specialise(ProgramData& pd) {
  for (Node& n : pd.nodes) {
    if (n.kids.size() > 0) n.a = n.kids[0];
    if (n.kids.size() > 1) n.b = n.kids[1];
    if (IsInt(&n)) SpecialiseInt(&n);
    else if (n.type && n.type->k == TK::Boolean) SpecialiseCond(&n);
    SpecialiseStmt(&n);
  }
}

}  // namespace folium::script::interp
