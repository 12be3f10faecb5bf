#pragma once
// The formula compiler: infix text as the designer writes it (zz) to the
// postfix text the evaluator runs (hz, see uRpCalcExp.h), with the types of
// operands, operators and function arguments checked on the way.
//
//   TZz2Hz c;  c.SetChecker(checker);
//   std::string hz;  c.Compile("A1+SUM(B1,2)*3", hz);   // N 01 A1 01 ( 01 B1 ...
//
// Failures raise rtl::Exception with the compiler's texts ("括号不匹配!",
// "未定义的函数:FOO", "参数类型不匹配!函数：SUM" ...); nothing of a failed
// compilation is kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "folium/base/uInterface.h"
#include "rtl/Classes.h"

namespace folium {

// The type of a cell reference: C, D, I, L, N, Z (fits every operator, as
// NULL does), or ~ for a name that is no cell.
class Izz2hzCheck : public virtual IInterface {
 public:
  virtual char GetCellDataType(const std::string& name) = 0;
};

// Token kinds of TRpParser::NextToken.
enum TRpTokenKind : char {
  tkEnd = 0,
  tkOperator = 2,
  tkIdentifier = 3,
  tkFunction = 4,  // an identifier right before "("
  tkString = 'C',
  tkDate = 'D',
  tkInteger = 'I',
  tkNumber = 'N',
  tkLogical = 'L',  // TRUE or FALSE
  tkUnknown = '~',
};

// Operator numbers of the operator table.
enum TRpOperatorIndex : int32_t {
  opAdd = 0, opSub, opMul, opDiv, opOpen, opClose, opEq, opGt, opLt, opLe, opGe, opNe,
  opAnd, opOr, opConcat, opNot, opNeg, opComma, opColon,
  RpOperatorCount
};

struct TRpOperator {
  std::string_view Text;
  char Type;  // result type; 0 for the brackets, "," and ":"
  int32_t Priority;
};
const TRpOperator& RpOperator(int32_t index);

// Tokenizer of formula texts; the calculation order also uses it alone to
// list a formula's references.
class TRpParser : public rtl::TObject {
 public:
  void SetText(std::string text);
  char NextToken();
  // The normalized text (logical words in upper case), else the text as written.
  std::string GetTokenText() const;
  int32_t GetOperatorIndex() const { return FOperator; }
  size_t TokenStart() const { return FStart; }
  // On from construction: blanks, tabs and line breaks before a token are skipped.
  bool SkipBlanks() const { return FSkipBlanks; }
  void SetSkipBlanks(bool value) { FSkipBlanks = value; }

 private:
  std::string FText;
  size_t FStart = 0;
  size_t FPos = 0;
  int32_t FOperator = -1;
  char FKind = tkEnd;
  std::string FToken;
  std::string FNormalized;
  bool FSkipBlanks = true;
};

struct TExpValue {
  std::string Text;  // postfix tokens, byte 1 between them
  char Type = 0;
};

struct TExpOpt {
  bool IsFunction = false;
  std::string Text;  // the operator, or the function's name
  int32_t Number = 0;  // operator or function number
  char Type = 0;
  std::string_view ArgCode;
  int32_t Priority = 0;
};

class TZz2Hz : public rtl::TObject {
 public:
  // hz: the result type letter, byte 1, the postfix tokens.
  void Compile(const std::string& zz, std::string& hz);
  std::string Compile(const std::string& zz) {
    std::string hz;
    Compile(zz, hz);
    return hz;
  }

  const IntfPtr<Izz2hzCheck>& Checker() const { return FChecker; }
  void SetChecker(IntfPtr<Izz2hzCheck> checker) { FChecker = std::move(checker); }

 private:
  // Values and commas that belong to one pair of brackets.
  struct TFrame {
    size_t Base = 0;
    int32_t Commas = 0;
  };

  void CompilePlain(const std::string& zz, std::string& hz);
  void CompileAggregates(const std::string& zz, std::string& hz);
  std::string SpecialForm(const std::string& call);
  TExpValue PopValue(size_t base);
  size_t Base() const { return FFrames.empty() ? 0 : FFrames.back().Base; }
  void PushOperator(int32_t op);
  void Reduce();
  void CloseBracket();
  void ReduceFunction(const TExpOpt& fn, size_t base, size_t supplied);

  std::vector<TExpValue> FValues;
  std::vector<TExpOpt> FOperators;
  std::vector<TFrame> FFrames;
  TRpParser FParser;
  int32_t FDepth = 0;
  int32_t FNesting = 0;  // conditional aggregates inside one another
  IntfPtr<Izz2hzCheck> FChecker;
};

}  // namespace folium
