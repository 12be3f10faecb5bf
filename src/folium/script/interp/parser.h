#pragma once
// The parser's output: the top level and each routine's declarations in
// source order, with type names still unresolved.

#include "folium/script/interp/ast.h"

namespace folium::script::interp {

struct TypeExpr {
  enum K { Named, Enum, Record, Array, DynArray } k = Named;
  Pos pos;
  std::string name;                    // Named
  std::vector<std::string> elements;   // Enum
  struct Member {
    std::string name;
    Pos pos;
    TypeExpr* type;
  };
  std::vector<Member> members;         // Record
  Node* low = nullptr;                 // Array
  Node* high = nullptr;
  TypeExpr* elem = nullptr;            // Array, DynArray
};

struct ParsedDecl {
  enum K { Const, TypeDef, Var, Proc, Stmt } k = Stmt;
  Pos pos;
  std::string name;
  std::vector<std::pair<std::string, Pos>> names;  // Var
  TypeExpr* type = nullptr;
  Node* expr = nullptr;                // Const value, Var initialiser, Stmt
  Routine* routine = nullptr;          // Proc
  std::vector<TypeExpr*> paramTypes;   // Proc: one per parameter
  std::vector<ParsedDecl> locals;      // Proc
};

struct ParsedProgram {
  std::vector<ParsedDecl> top;
  std::deque<TypeExpr> typeExprs;
};

// Parses one routine header such as "function Copy(const S: string; I, N: Integer): string;"
// for the library; nullptr on a syntax error.
std::unique_ptr<ParsedProgram> ParseHeader(const std::string& decl, ProgramData& pd);

}  // namespace folium::script::interp
