// Parser: tokens to declarations and statement trees. Stops at the first
// syntax error; the resolver does not run on a program that has one.

#include <set>

#include "folium/script/interp/parser.h"

namespace folium::script::interp {
namespace {

// Empty marker thrown by Error once the message is recorded; Parse and ParseHeader catch it, so
// parsing unwinds at the first syntax error and reports only that one.
struct SyntaxError {};

// Words that ExpectIdent refuses as identifiers and ParseFactor refuses as names. Words such as
// "on", "out", "forward", "break", "continue" and "exit" are not in the set, so the code
// recognises them by context and lookahead, and they can still be used as identifiers elsewhere.
const std::set<std::string> kReserved = {
    "and", "array", "begin", "case", "const", "div", "do", "downto", "else", "end", "except", "finally", "for",
    "function", "if", "in", "mod", "nil", "not", "of", "or", "procedure", "program", "raise", "record", "repeat",
    "shl", "shr", "then", "to", "try", "type", "until", "uses", "var", "while", "xor", "set", "class", "with"};

// Recursive-descent parser over one token vector, walked by the index FI. Routines and statement
// nodes are created through FPd. Declarations and type expressions are stored in FPp.
class Parser {
 public:
  // Only references are held, so the token vector, ProgramData and ParsedProgram must outlive the
  // parser. It relies on the list being non-empty and ending in an Eof token, because Next stops
  // at Eof and Peek clamps to the last token.
  Parser(const std::vector<Token>& toks, ProgramData& pd, ParsedProgram& pp) : FT(toks), FPd(pd), FPp(pp) {}

  // The program header and the uses clause are optional, and their names are read but discarded.
  // After them, declaration sections and statements may appear in any order. Each top-level
  // statement becomes a Stmt entry in FPp.top, in source order.
  void ParseProgram() {
    if (IsKw("program")) {
      Next();
      ExpectIdent();
      Expect(";");
    }
    if (IsKw("uses")) {
      Next();
      do ExpectIdent();
      while (Accept(","));
      Expect(";");
    }
    while (!AtEof()) {
      if (IsKw("const")) ParseConsts(FPp.top);
      else if (IsKw("type")) ParseTypes(FPp.top);
      else if (IsKw("var")) ParseVars(FPp.top);
      else if (IsKw("procedure") || IsKw("function")) ParseRoutine();
      else if (IsKw("begin")) {
        ParsedDecl d;
        d.k = ParsedDecl::Stmt;
        d.pos = Cur().pos;
        d.expr = ParseStatement();
        FPp.top.push_back(std::move(d));
        // A "." directly after a top-level begin block ends the program, and any further token is
        // an error. Otherwise a ";" is needed unless the input has already ended.
        if (Accept(".")) {
          if (!AtEof()) Error(Cur().pos, "Text after the end of the program");
          break;
        }
        if (!AtEof()) Expect(";");
      } else {
        // A statement without an enclosing begin is accepted at top level, so a script can be a
        // bare list of statements separated by ";".
        ParsedDecl d;
        d.k = ParsedDecl::Stmt;
        d.pos = Cur().pos;
        d.expr = ParseStatement();
        FPp.top.push_back(std::move(d));
        if (!AtEof()) Expect(";");
      }
    }
  }

  // Passing nullptr makes ParseRoutineHeader leave the parameter and result types in FHeaderTypes,
  // where ParseHeader reads them.
  Routine* ParseHeaderOnly() {
    Routine* r = ParseRoutineHeader(nullptr);
    return r;
  }

  ParsedDecl* lastProc = nullptr;

 private:
  // ---- tokens
  const Token& Cur() const { return FT[FI]; }
  // Lookahead past the end yields the last token, which is expected to be Eof, so callers never
  // index out of range.
  const Token& Peek(int k = 1) const { return FT[std::min(FI + k, FT.size() - 1)]; }
  bool AtEof() const { return Cur().kind == T::Eof; }
  // Next does not advance past Eof, so loops that call it at the end stall on Eof and must test
  // AtEof or hit an Expect error.
  void Next() {
    if (!AtEof()) ++FI;
  }
  bool IsSym(const char* s) const { return Cur().kind == T::Sym && Cur().text == s; }
  // Keywords arrive as Ident tokens and are compared by their lower-case form, so "BEGIN" and
  // "begin" match alike.
  bool IsKw(const char* s) const { return Cur().kind == T::Ident && Cur().lower == s; }
  bool Accept(const char* s) {
    if (IsSym(s)) { Next(); return true; }
    return false;
  }
  bool AcceptKw(const char* s) {
    if (IsKw(s)) { Next(); return true; }
    return false;
  }
  // Records the error message in ProgramData before throwing, so the message survives the
  // unwinding.
  [[noreturn]] void Error(Pos p, const std::string& text) {
    FPd.AddMessage(Message::Error, p, text);
    throw SyntaxError{};
  }
  // Describes a token for error messages: literals by their kind, and anything else by its quoted
  // text.
  std::string Shown(const Token& t) const {
    switch (t.kind) {
      case T::Eof: return "end of file";
      case T::Str: return "string constant";
      case T::Int: case T::Float: return "number";
      default: return "\"" + t.text + "\"";
    }
  }
  void Expect(const char* s) {
    if (!Accept(s)) Error(Cur().pos, std::string("\"") + s + "\" expected but " + Shown(Cur()) + " found");
  }
  void ExpectKw(const char* s) {
    if (!AcceptKw(s)) Error(Cur().pos, std::string("\"") + s + "\" expected but " + Shown(Cur()) + " found");
  }
  // Returns the identifier in its original spelling, not the lower-cased form.
  std::string ExpectIdent() {
    if (Cur().kind != T::Ident || kReserved.count(Cur().lower))
      Error(Cur().pos, "Identifier expected but " + Shown(Cur()) + " found");
    std::string s = Cur().text;
    Next();
    return s;
  }

  // RAII guard shared by ParseType, ParseStatement, ParseExpr and ParseFactor. It counts the
  // current nesting in FDepth and raises "Nesting too deep" beyond kMaxNesting, which stops deeply
  // nested input from exhausting the stack. The destructor undoes the count as the scope unwinds.
  struct Depth {
    Parser& p;
    Depth(Parser& pr, Pos pos) : p(pr) {
      if (++p.FDepth > kMaxNesting) p.Error(pos, "Nesting too deep");
    }
    ~Depth() { --p.FDepth; }
  };

  // ---- declarations
  // A section ends where a statement starts, as scripts mix the two.
  bool DeclStarts(std::initializer_list<const char*> next) const {
    // True when the current token is a non-reserved identifier and the next token is one of the
    // given symbols. In a var section, "x : Integer" continues the section, but "x := 1" ends it,
    // because ":=" differs from ":" and ",".
    if (Cur().kind != T::Ident || kReserved.count(Cur().lower) || Peek().kind != T::Sym) return false;
    for (const char* n : next)
      if (Peek().text == n) return true;
    return false;
  }
  // Next skips the word "const". A typed constant has the form "name : type = expr", and each
  // constant ends with ";".
  void ParseConsts(std::vector<ParsedDecl>& out) {
    Next();
    while (DeclStarts({"=", ":"})) {
      ParsedDecl d;
      d.k = ParsedDecl::Const;
      d.pos = Cur().pos;
      d.name = ExpectIdent();
      if (Accept(":")) d.type = ParseType();
      Expect("=");
      d.expr = ParseExpr();
      Expect(";");
      out.push_back(std::move(d));
    }
  }
  void ParseTypes(std::vector<ParsedDecl>& out) {
    Next();
    while (DeclStarts({"="})) {
      ParsedDecl d;
      d.k = ParsedDecl::TypeDef;
      d.pos = Cur().pos;
      d.name = ExpectIdent();
      Expect("=");
      d.type = ParseType();
      Expect(";");
      out.push_back(std::move(d));
    }
  }
  // "a, b: Integer" yields one Var decl that holds both names with their positions and shares a
  // single type. An "= expr" initializer is allowed only when one name is declared.
  void ParseVars(std::vector<ParsedDecl>& out) {
    Next();
    while (DeclStarts({":", ","})) {
      ParsedDecl d;
      d.k = ParsedDecl::Var;
      d.pos = Cur().pos;
      do {
        Pos p = Cur().pos;
        d.names.emplace_back(ExpectIdent(), p);
      } while (Accept(","));
      Expect(":");
      d.type = ParseType();
      if (Accept("=")) {
        if (d.names.size() > 1) Error(Cur().pos, "Only one variable can be initialized");
        d.expr = ParseExpr();
      }
      Expect(";");
      out.push_back(std::move(d));
    }
  }
  // Type expressions are stored in FPp.typeExprs, and the returned pointer refers to the newly
  // appended element.
  TypeExpr* NewType(TypeExpr::K k, Pos p) {
    FPp.typeExprs.emplace_back();
    TypeExpr* t = &FPp.typeExprs.back();
    t->k = k;
    t->pos = p;
    return t;
  }
  // Forms handled: "(a, b)" is an enumeration, "record ... end" a record, "array[lo..hi, ...] of
  // T" a static array, "array of T" a dynamic array, and anything else a named type.
  TypeExpr* ParseType() {
    Depth dg(*this, Cur().pos);
    Pos p = Cur().pos;
    if (Accept("(")) {
      TypeExpr* t = NewType(TypeExpr::Enum, p);
      do t->elements.push_back(ExpectIdent());
      while (Accept(","));
      Expect(")");
      return t;
    }
    if (AcceptKw("record")) {
      TypeExpr* t = NewType(TypeExpr::Record, p);
      // Fields are separated by ";". A ";" before "end" is allowed because the loop checks for
      // "end" first, and a missing ";" ends the field list. Every name in a group such as "x, y:
      // Integer" points to the same TypeExpr ft.
      while (!IsKw("end")) {
        std::vector<std::pair<std::string, Pos>> names;
        do {
          Pos np = Cur().pos;
          names.emplace_back(ExpectIdent(), np);
        } while (Accept(","));
        Expect(":");
        TypeExpr* ft = ParseType();
        for (auto& n : names) t->members.push_back({n.first, n.second, ft});
        if (!Accept(";")) break;
      }
      ExpectKw("end");
      return t;
    }
    if (AcceptKw("array")) {
      if (Accept("[")) {
        std::vector<std::pair<Node*, Node*>> dims;
        do {
          Node* lo = ParseExpr();
          Expect("..");
          Node* hi = ParseExpr();
          dims.emplace_back(lo, hi);
        } while (Accept(","));
        Expect("]");
        ExpectKw("of");
        TypeExpr* elem = ParseType();
        // Dimensions are wrapped from last to first, so the first dimension ends up outermost. For
        // "array[1..2, 3..4] of T", step i=1 builds Array(3..4) of T, and step i=0 builds
        // Array(1..2) of that.
        for (size_t i = dims.size(); i-- > 0;) {
          TypeExpr* t = NewType(TypeExpr::Array, p);
          t->low = dims[i].first;
          t->high = dims[i].second;
          t->elem = elem;
          elem = t;
        }
        return elem;
      }
      ExpectKw("of");
      TypeExpr* t = NewType(TypeExpr::DynArray, p);
      // "array of const" is given a synthesized Named element type "Variant".
      if (IsKw("const")) {
        Next();
        t->elem = NewType(TypeExpr::Named, p);
        t->elem->name = "Variant";
      } else {
        t->elem = ParseType();
      }
      return t;
    }
    TypeExpr* t = NewType(TypeExpr::Named, p);
    if (IsKw("string")) {  // a reserved word in Pascal, a type name here
      t->name = Cur().text;
      Next();
      return t;
    }
    t->name = ExpectIdent();
    return t;
  }

  // Consumes "procedure" or "function" and appends a new Routine to FPd.routines. The types vector
  // gets one entry per parameter name, in parameter order, and a function also appends its result
  // type last. For "function F(a, b: Integer): Real" that gives [Integer, Integer, Real], with the
  // same Integer TypeExpr used twice.
  Routine* ParseRoutineHeader(std::vector<TypeExpr*>* paramTypes) {
    bool isFunc = IsKw("function");
    Next();
    FPd.routines.emplace_back();
    Routine* r = &FPd.routines.back();
    r->pos = Cur().pos;
    r->name = ExpectIdent();
    std::vector<TypeExpr*> types;
    if (Accept("(")) {
      if (!IsSym(")")) {
        do {
          bool byRef = false, isConst = false;
          if (AcceptKw("var")) byRef = true;
          else if (AcceptKw("const")) isConst = true;
          else if (Cur().kind == T::Ident && Cur().lower == "out" && Peek().kind == T::Ident) { Next(); byRef = true; }
          std::vector<std::string> names;
          do names.push_back(ExpectIdent());
          while (Accept(","));
          Expect(":");
          TypeExpr* t = ParseType();
          Node* def = nullptr;
          // A default value is parsed once and its node is shared by every name in the group.
          if (Accept("=")) def = ParseExpr();
          for (auto& n : names) {
            Param pa;
            pa.name = n;
            pa.byRef = byRef;
            pa.isConst = isConst;
            pa.defExpr = def;
            pa.hasDefault = def != nullptr;
            r->params.push_back(std::move(pa));
            types.push_back(t);
          }
        } while (Accept(";"));
      }
      Expect(")");
    }
    if (isFunc) {
      Expect(":");
      TypeExpr* rt = ParseType();
      types.push_back(rt);
      r->resultName = "?";
    }
    // The trailing ";" is optional, so a header string given to ParseHeader may omit it.
    Accept(";");
    if (paramTypes) *paramTypes = std::move(types);
    else FHeaderTypes = std::move(types);
    return r;
  }

  // FInRoutine is set while a body is parsed, so a "procedure" or "function" inside a body is
  // rejected as nested.
  void ParseRoutine() {
    if (FInRoutine) Error(Cur().pos, "Nested routines are not supported");
    ParsedDecl d;
    d.k = ParsedDecl::Proc;
    d.pos = Cur().pos;
    d.routine = ParseRoutineHeader(&d.paramTypes);
    d.name = d.routine->name;
    // A forward declaration is stored without locals or a body, and hasBody is left unset.
    if (IsKw("forward")) {
      Next();
      Expect(";");
      d.routine->isForward = true;
      FPp.top.push_back(std::move(d));
      return;
    }
    FInRoutine = true;
    while (true) {
      if (IsKw("const")) ParseConsts(d.locals);
      else if (IsKw("type")) ParseTypes(d.locals);
      else if (IsKw("var")) ParseVars(d.locals);
      else if (IsKw("procedure") || IsKw("function")) Error(Cur().pos, "Nested routines are not supported");
      else break;
    }
    // The body must start with "begin". ParseStatement then reads the whole begin ... end block,
    // and the ";" after it is required.
    if (!IsKw("begin")) Error(Cur().pos, "\"begin\" expected but " + Shown(Cur()) + " found");
    d.routine->body = ParseStatement();
    d.routine->hasBody = true;
    FInRoutine = false;
    Expect(";");
    FPp.top.push_back(std::move(d));
  }

  // ---- statements
  Node* NewNode(NK k, Pos p) { return FPd.NewNode(k, p); }

  // Reads statements separated by ";" until one of the end words or Eof, without consuming that
  // end word. A missing ";" stops the list early, and the caller's ExpectKw then reports the stray
  // token. "begin end" yields no kids, and "begin x; end" yields one kid, because the loop
  // rechecks the end words after each ";".
  void ParseStatementList(Node* block, std::initializer_list<const char*> enders) {
    auto atEnd = [&] {
      for (const char* e : enders)
        if (IsKw(e)) return true;
      return AtEof();
    };
    while (!atEnd()) {
      block->kids.push_back(ParseStatement());
      if (!Accept(";")) break;
    }
  }

  Node* ParseStatement() {
    Depth dg(*this, Cur().pos);
    Pos p = Cur().pos;
    const Token& t = Cur();
    // The ";" is not consumed here. ParseStatementList or the caller accepts it, which is how
    // "begin ; end" yields one Empty node.
    if (t.kind == T::Sym && t.text == ";") return NewNode(NK::Empty, p);
    if (t.kind == T::Ident) {
      const std::string& w = t.lower;
      if (w == "begin") {
        Next();
        Node* b = NewNode(NK::Block, p);
        ParseStatementList(b, {"end"});
        ExpectKw("end");
        return b;
      }
      // These words close an enclosing construct, so an empty statement is returned without
      // consuming them. In "if c then else y", the then-branch is therefore Empty.
      if (w == "end" || w == "until" || w == "except" || w == "finally" || w == "else") return NewNode(NK::Empty, p);
      if (w == "if") {
        Next();
        Node* n = NewNode(NK::If, p);
        n->kids.push_back(ParseExpr());
        ExpectKw("then");
        n->kids.push_back(ParseStatement());
        // An else binds to the innermost if, because the nested ParseStatement accepts it first.
        if (AcceptKw("else")) n->kids.push_back(ParseStatement());
        return n;
      }
      if (w == "while") {
        Next();
        Node* n = NewNode(NK::While, p);
        n->kids.push_back(ParseExpr());
        ExpectKw("do");
        n->kids.push_back(ParseStatement());
        return n;
      }
      if (w == "repeat") {
        Next();
        Node* n = NewNode(NK::Repeat, p);
        Node* b = NewNode(NK::Block, p);
        ParseStatementList(b, {"until"});
        ExpectKw("until");
        n->kids.push_back(b);
        n->kids.push_back(ParseExpr());
        return n;
      }
      if (w == "for") {
        Next();
        // Kids are the loop variable as a Name node, the start value, the end value and the body.
        // op is set to 1 for downto.
        Node* n = NewNode(NK::For, p);
        Node* v = NewNode(NK::Name, Cur().pos);
        v->name = ExpectIdent();
        Expect(":=");
        n->kids.push_back(v);
        n->kids.push_back(ParseExpr());
        if (AcceptKw("downto")) n->op = 1;
        else ExpectKw("to");
        n->kids.push_back(ParseExpr());
        ExpectKw("do");
        n->kids.push_back(ParseStatement());
        return n;
      }
      if (w == "case") return ParseCase();
      if (w == "try") return ParseTry();
      if (w == "raise") {
        Next();
        Node* n = NewNode(NK::Raise, p);
        // With nothing expression-like after it, "raise" has no kid, which is the form that
        // re-raises.
        if (!IsSym(";") && !IsKw("end") && !IsKw("else") && !IsKw("until") && !IsKw("except") && !IsKw("finally") && !AtEof())
          n->kids.push_back(ParseExpr());
        return n;
      }
      // "break", "continue" and "exit" are not reserved. They become statements unless followed by
      // ":=" (or "(" for break and continue), so "Break := 1" still parses as an assignment.
      // "Exit(x)" keeps x as its only kid.
      if (w == "break" && !(Peek().kind == T::Sym && (Peek().text == ":=" || Peek().text == "("))) {
        Next();
        return NewNode(NK::Break, p);
      }
      if (w == "continue" && !(Peek().kind == T::Sym && (Peek().text == ":=" || Peek().text == "("))) {
        Next();
        return NewNode(NK::Continue, p);
      }
      if (w == "exit" && !(Peek().kind == T::Sym && Peek().text == ":=")) {
        Next();
        Node* n = NewNode(NK::Exit, p);
        if (Accept("(")) {
          if (!IsSym(")")) n->kids.push_back(ParseExpr());
          Expect(")");
        }
        return n;
      }
      if (w == "with") Error(p, "\"with\" is not supported");
    }
    // Anything else is an expression. With ":=" it becomes an Assign of target and value, and
    // without it an ExprStmt. Whether the target can be assigned is not checked here.
    Node* lhs = ParseExpr();
    if (Accept(":=")) {
      Node* n = NewNode(NK::Assign, p);
      n->kids.push_back(lhs);
      n->kids.push_back(ParseExpr());
      return n;
    }
    Node* n = NewNode(NK::ExprStmt, p);
    n->kids.push_back(lhs);
    return n;
  }

  // Kids are the selector, one label group per branch, and then the else block when op is 1. For
  // "1, 3..5: s", the group's kids are SetLit(1), SetLit(3, 5) and then s.
  Node* ParseCase() {
    Pos p = Cur().pos;
    Next();
    Node* n = NewNode(NK::Case, p);
    n->kids.push_back(ParseExpr());
    ExpectKw("of");
    // kids: selector, then one label group node per branch (kids = labels), its statement; else block last.
    while (!IsKw("end") && !IsKw("else") && !AtEof()) {
      Node* labels = NewNode(NK::SetLit, Cur().pos);
      do {
        Node* lo = ParseExpr();
        Node* hi = nullptr;
        if (Accept("..")) hi = ParseExpr();
        Node* r = NewNode(NK::SetLit, lo->pos);
        r->kids.push_back(lo);
        if (hi) r->kids.push_back(hi);
        labels->kids.push_back(r);
      } while (Accept(","));
      Expect(":");
      labels->kids.push_back(ParseStatement());  // last kid: the branch statement
      n->kids.push_back(labels);
      // A missing ";" ends the branch list, so the last branch before "else" or "end" needs no
      // separator.
      if (!Accept(";")) break;
    }
    Node* elseBlock = nullptr;
    if (AcceptKw("else")) {
      elseBlock = NewNode(NK::Block, Cur().pos);
      ParseStatementList(elseBlock, {"end"});
    }
    ExpectKw("end");
    n->op = elseBlock ? 1 : 0;
    if (elseBlock) n->kids.push_back(elseBlock);
    return n;
  }

  // The body runs until "except" or "finally". A finally form has exactly the kids {body, finally
  // block}. An except form has the body first, then either "on" handlers (optionally followed by
  // an else block) or one plain block.
  Node* ParseTry() {
    Pos p = Cur().pos;
    Next();
    Node* body = NewNode(NK::Block, p);
    ParseStatementList(body, {"except", "finally"});
    if (AcceptKw("finally")) {
      Node* n = NewNode(NK::TryFinally, p);
      Node* fin = NewNode(NK::Block, Cur().pos);
      ParseStatementList(fin, {"end"});
      ExpectKw("end");
      n->kids = {body, fin};
      return n;
    }
    ExpectKw("except");
    Node* n = NewNode(NK::TryExcept, p);
    n->kids.push_back(body);
    // kids after the body: handlers (Name node: name = variable, val = class name in its own child), or a plain block
    if (IsKw("on")) {
      // "on E: Exception do s" gives h.name "E", kids[0] a Name "Exception" and kids[1] s. "on
      // Exception do s" leaves h.name empty.
      while (IsKw("on")) {
        Pos hp = Cur().pos;
        Next();
        Node* h = NewNode(NK::Name, hp);  // name: variable or empty; kids[0]: class name; kids[1]: statement
        std::string first = ExpectIdent();
        Node* cls = NewNode(NK::Name, hp);
        if (Accept(":")) {
          h->name = first;
          cls->pos = Cur().pos;
          cls->name = ExpectIdent();
        } else {
          cls->name = first;
        }
        ExpectKw("do");
        h->kids.push_back(cls);
        h->kids.push_back(ParseStatement());
        n->kids.push_back(h);
        if (!Accept(";")) break;
      }
      if (AcceptKw("else")) {
        Node* els = NewNode(NK::Block, Cur().pos);
        ParseStatementList(els, {"end"});
        n->kids.push_back(els);
      }
    } else {
      Node* all = NewNode(NK::Block, Cur().pos);
      ParseStatementList(all, {"end"});
      n->kids.push_back(all);
    }
    ExpectKw("end");
    return n;
  }

  // ---- expressions
  int RelOp() const {
    if (Cur().kind == T::Sym) {
      const std::string& s = Cur().text;
      if (s == "=") return OpEq;
      if (s == "<>") return OpNe;
      if (s == "<") return OpLt;
      if (s == "<=") return OpLe;
      if (s == ">") return OpGt;
      if (s == ">=") return OpGe;
    }
    if (IsKw("in")) return 100;
    return -1;
  }
  int AddOp() const {
    if (IsSym("+")) return OpAdd;
    if (IsSym("-")) return OpSub;
    if (IsKw("or")) return OpOr;
    if (IsKw("xor")) return OpXor;
    return -1;
  }
  int MulOp() const {
    if (IsSym("*")) return OpMul;
    if (IsSym("/")) return OpDiv;
    if (IsKw("div")) return OpIDiv;
    if (IsKw("mod")) return OpMod;
    if (IsKw("and")) return OpAnd;
    if (IsKw("shl")) return OpShl;
    if (IsKw("shr")) return OpShr;
    return -1;
  }
  Node* Binary(int op, Node* a, Node* b, Pos p) {
    Node* n = NewNode(NK::Binary, p);
    n->op = op;
    n->kids = {a, b};
    return n;
  }

 public:
  // Relational operators bind loosest, then the additive ones (+ - or xor), then the
  // multiplicative ones (* / div mod and shl shr). So "a = b or c" parses as a = (b or c).
  // Operators of one level associate left, so "a < b < c" parses as (a < b) < c.
  Node* ParseExpr() {
    Depth dg(*this, Cur().pos);
    Node* a = ParseSimple();
    int op;
    while ((op = RelOp()) >= 0) {
      Pos p = Cur().pos;
      Next();
      Node* b = ParseSimple();
      if (op == 100) {
        Node* n = NewNode(NK::In, p);
        n->kids = {a, b};
        a = n;
      } else {
        a = Binary(op, a, b, p);
      }
    }
    return a;
  }

 private:
  Node* ParseSimple() {
    Node* a = ParseTerm();
    int op;
    while ((op = AddOp()) >= 0) {
      Pos p = Cur().pos;
      Next();
      a = Binary(op, a, ParseTerm(), p);
    }
    return a;
  }
  Node* ParseTerm() {
    Node* a = ParseFactor();
    int op;
    while ((op = MulOp()) >= 0) {
      Pos p = Cur().pos;
      Next();
      a = Binary(op, a, ParseFactor(), p);
    }
    return a;
  }
  Node* ParseFactor() {
    Depth dg(*this, Cur().pos);
    Pos p = Cur().pos;
    const Token& t = Cur();
    if (t.kind == T::Int) {
      Node* n = NewNode(NK::Const, p);
      n->val = Value::Int(int32_t(t.ival));
      Next();
      return n;
    }
    if (t.kind == T::Float) {
      Node* n = NewNode(NK::Const, p);
      n->val = Value::Float(t.fval);
      Next();
      return n;
    }
    if (t.kind == T::Str) {
      Node* n = NewNode(NK::Const, p);
      n->val = Value::Str(t.text);
      n->op = t.text.size() == 1 ? 1 : 0;  // a one-byte literal may be a Char
      Next();
      // String literals and parenthesized expressions may take postfix operations, as in 'abc'[1].
      // Number literals may not.
      return ParsePostfix(n);
    }
    if (IsSym("(")) {
      Next();
      Node* e = ParseExpr();
      Expect(")");
      return ParsePostfix(e);
    }
    // Each element is a SetLit with one kid, or two kids for a "lo..hi" range. "[]" yields a
    // SetLit with no kids.
    if (IsSym("[")) {
      Next();
      Node* n = NewNode(NK::SetLit, p);
      if (!IsSym("]")) {
        do {
          Node* lo = ParseExpr();
          Node* r = NewNode(NK::SetLit, lo->pos);
          r->kids.push_back(lo);
          if (Accept("..")) r->kids.push_back(ParseExpr());
          n->kids.push_back(r);
        } while (Accept(","));
      }
      Expect("]");
      return n;
    }
    // A unary operator applies to a single factor, so "-a * b" is (-a) * b and "not a = b" is (not
    // a) = b.
    if (IsSym("-") || IsSym("+") || IsKw("not")) {
      int op = IsKw("not") ? OpNot : IsSym("-") ? OpNeg : OpPlus;
      Next();
      Node* n = NewNode(NK::Unary, p);
      n->op = op;
      n->kids.push_back(ParseFactor());
      return n;
    }
    if (IsKw("nil")) {
      Next();
      Node* n = NewNode(NK::Const, p);
      n->op = 2;  // nil
      return n;
    }
    // A non-reserved identifier becomes a Name node, and any postfix operations after it are
    // parsed.
    if (t.kind == T::Ident && (!kReserved.count(t.lower) || t.lower == "string")) {
      Node* n = NewNode(NK::Name, p);
      n->name = t.text;
      Next();
      return ParsePostfix(n);
    }
    Error(p, "Expression expected but " + Shown(t) + " found");
  }
  // Chains member access, indexing and calls from left to right until none follows. "a[i, j]"
  // becomes Index(Index(a, i), j). A call's kids are the callee followed by its arguments, so
  // "f()" has only the callee.
  Node* ParsePostfix(Node* n) {
    while (true) {
      Pos p = Cur().pos;
      if (Accept(".")) {
        Node* m = NewNode(NK::Member, p);
        m->name = ExpectIdent();
        m->kids.push_back(n);
        n = m;
      } else if (Accept("[")) {
        do {
          Node* ix = NewNode(NK::Index, p);
          ix->kids = {n, ParseExpr()};
          n = ix;
        } while (Accept(","));
        Expect("]");
      } else if (IsSym("(")) {
        Next();
        Node* c = NewNode(NK::Call, p);
        c->kids.push_back(n);
        if (!IsSym(")")) {
          do c->kids.push_back(ParseExpr());
          while (Accept(","));
        }
        Expect(")");
        n = c;
      } else {
        return n;
      }
    }
  }

 public:
  // Filled when ParseRoutineHeader is called with nullptr. ParseHeader copies it into its
  // declaration.
  std::vector<TypeExpr*> FHeaderTypes;

 private:
  const std::vector<Token>& FT;
  size_t FI = 0;
  ProgramData& FPd;
  ParsedProgram& FPp;
  // Current nesting count, maintained only by Depth.
  int FDepth = 0;
  // True only while a routine's locals and body are parsed. On an error it stays set, but the
  // parse is abandoned at that point anyway.
  bool FInRoutine = false;
};

}  // namespace

// The returned program is never null, and after a syntax error it holds only what was built before
// the error. Callers must check the messages in pd to know whether parsing succeeded.
std::unique_ptr<ParsedProgram> Parse(const std::vector<Token>& toks, ProgramData& pd) {
  auto pp = std::make_unique<ParsedProgram>();
  Parser p(toks, pd, *pp);
  try {
    p.ParseProgram();
  } catch (const SyntaxError&) {
  }
  return pp;
}

// Tokenizes and parses a single routine header, such as "function F(a: Integer): Integer". The
// result is one Proc entry in top, holding the routine and its parameter types (result type last).
// It returns nullptr on a syntax error, unlike Parse.
std::unique_ptr<ParsedProgram> ParseHeader(const std::string& decl, ProgramData& pd) {
  auto toks = Tokenize(decl, pd, {});
  auto pp = std::make_unique<ParsedProgram>();
  Parser p(toks, pd, *pp);
  try {
    ParsedDecl d;
    d.k = ParsedDecl::Proc;
    d.routine = p.ParseHeaderOnly();
    d.paramTypes = p.FHeaderTypes;
    d.name = d.routine->name;
    pp->top.push_back(std::move(d));
  } catch (const SyntaxError&) {
    return nullptr;
  }
  return pp;
}

}  // namespace folium::script::interp
