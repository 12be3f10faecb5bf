// The formula compiler: tokenizer, operator-precedence conversion to postfix
// with type checks, and the special form of SUMIF and COUNTIF.

#include "folium/calc/uRpZz2Hz.h"

#include "folium/calc/uRpCalcExp.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Compiles a formula text into postfix text: a result type letter followed by parts joined with
// kSep. TRpParser cuts the text into tokens. CompilePlain pushes values on FValues and operators,
// brackets and calls on FOperators; Reduce, CloseBracket and ReduceFunction pop them, check
// operand types and push the postfix text of the result. FFrames records, for each open bracket,
// the size of FValues and its comma count, against which arguments are counted. Calls of SUMIF and
// COUNTIF are cut out and a placeholder number compiles in their place; each call is compiled by a
// nested TZz2Hz and spliced back.
constexpr TRpOperator kOperators[RpOperatorCount] = {
    {"+", 'N', 4}, {"-", 'N', 4},  {"*", 'N', 5},  {"/", 'N', 5},  {"(", 0, 1},   {")", 0, 1},   {"=", 'L', 2},
    {">", 'L', 2}, {"<", 'L', 2},  {"<=", 'L', 2}, {">=", 'L', 2}, {"<>", 'L', 2}, {"&", 'L', 3}, {"|", 'L', 3},
    {"^", 'C', 6}, {"!", 'L', 3},  {"~", 'N', 6},  {",", 0, 1},    {":", 0, 1},
};

// Joins the parts of the postfix text; CompileAggregates splits the compiled text on it to find
// the placeholders.
constexpr char kSep = '\x01';
// Stands in for a SUMIF or COUNTIF call while the rest is compiled.
constexpr std::string_view kPlaceholder = "4294967041.00001";
// SUMIF inside the expression of a SUMIF inside ...
constexpr int32_t kMaxNesting = 8;

// These tests are ASCII only; the tokenizer handles bytes from 128 on separately.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

[[noreturn]] void Fail(std::string message) { throw rtl::Exception(std::move(message)); }

bool IsNumeric(char t) { return t == 'I' || t == 'N'; }

// A value of type `type` passed where the argument code has `letter`.
bool Fits(char letter, char type) {
  if (type == letter || type == '*') return true;
  if (letter == '*') return std::string_view("CDILN").find(type) != std::string_view::npos;
  return letter == 'N' && type == 'I';
}

// Position after the ")" that closes the "(" at `open`; brackets inside
// double-quoted texts do not count. npos when it is never closed.
size_t MatchingClose(const std::string& s, size_t open) {
  // s[open] must be the opening bracket, since depth starts at zero: for f(a(b)) with open 1 the
  // result is 7, the position after the last bracket.
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '(') {
      ++depth;
    } else if (!quoted && c == ')') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string::npos;
}

// First comma outside brackets and double-quoted texts.
size_t TopLevelComma(std::string_view s) {
  // Returns npos when there is no such comma; it splits the expression of SUMIF from its
  // condition.
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && c == '(')
      ++depth;
    else if (!quoted && c == ')')
      --depth;
    else if (!quoted && depth == 0 && c == ',')
      return i;
  }
  return std::string_view::npos;
}

}  // namespace

const TRpOperator& RpOperator(int32_t index) {
  static constexpr TRpOperator none{"", 0, 0};
  // An index outside the table yields an empty entry with priority 0 instead of reading past
  // kOperators.
  return index >= 0 && index < RpOperatorCount ? kOperators[index] : none;
}

// ---------------------------------------------------------------------------
// TRpParser

void TRpParser::SetText(std::string text) {
  // Resets the scan to the start; FKind stays tkEnd until NextToken is called.
  FText = std::move(text);
  FStart = FPos = 0;
  FOperator = -1;
  FKind = tkEnd;
  FToken.clear();
  FNormalized.clear();
}

// TRUE and FALSE come back upper-cased; other tokens come back as written.
std::string TRpParser::GetTokenText() const { return FNormalized.empty() ? FToken : FNormalized; }

char TRpParser::NextToken() {
  const std::string& s = FText;
  const size_t n = s.size();
  // Blanks are skipped only when FSkipBlanks is set; otherwise a blank yields tkUnknown.
  if (FSkipBlanks)
    while (FPos < n && (s[FPos] == ' ' || s[FPos] == '\t' || s[FPos] == '\n' || s[FPos] == '\r')) ++FPos;
  FStart = FPos;
  FNormalized.clear();
  FOperator = -1;
  if (FPos >= n) {
    FToken.clear();
    return FKind = tkEnd;
  }
  const char c = s[FPos];
  // A string or date token runs to the next identical delimiter and keeps both delimiters; without
  // a closing one it runs to the end of the text.
  if (c == '"' || c == '#') {
    const size_t close = s.find(c, FPos + 1);
    FPos = close == std::string::npos ? n : close + 1;
    FKind = c == '"' ? tkString : tkDate;
  } else if (IsDigit(c)) {
    while (FPos < n && IsDigit(s[FPos])) ++FPos;
    FKind = tkInteger;
    // A point makes the token tkNumber and takes every further point and digit, so 1.2.3 is read
    // as one token.
    if (FPos < n && s[FPos] == '.') {
      while (FPos < n && (s[FPos] == '.' || IsDigit(s[FPos]))) ++FPos;
      FKind = tkNumber;
    }
  } else if (c == '@' || c == '_' || IsLetter(c)) {
    ++FPos;
    // After @-, the character that follows is taken whatever it is. Then letters, digits, _, : and
    // -> all stay in the name, so A1:B2 and a->b are single tokens.
    if (c == '@' && FPos < n && s[FPos] == '-') FPos = std::min(n, FPos + 2);
    while (FPos < n) {
      const char d = s[FPos];
      if (IsNameChar(d) || d == ':')
        ++FPos;
      else if (d == '-' && FPos + 1 < n && s[FPos + 1] == '>')
        FPos += 2;
      else
        break;
    }
    FToken = s.substr(FStart, FPos - FStart);
    const std::string upper = rtl::UpperCase(FToken);
    if (upper == "TRUE" || upper == "FALSE") {
      FNormalized = upper;
      return FKind = tkLogical;
    }
    // Only a bracket directly after the name, with no blank between, makes it a function call.
    return FKind = FPos < n && s[FPos] == '(' ? tkFunction : tkIdentifier;
  } else if (static_cast<unsigned char>(c) >= 128) {
    while (FPos < n && static_cast<unsigned char>(s[FPos]) >= 128) ++FPos;
    FKind = tkUnknown;
  } else {
    ++FPos;
    const char next = FPos < n ? s[FPos] : '\0';
    // Two-character operators are tried first; the single-character lookup would otherwise read <=
    // as < followed by a separate =.
    if (c == '<' && next == '=') {
      FOperator = opLe;
    } else if (c == '<' && next == '>') {
      FOperator = opNe;
    } else if (c == '>' && next == '=') {
      FOperator = opGe;
    } else {
      for (int32_t i = 0; i < RpOperatorCount; ++i)
        if (kOperators[i].Text.size() == 1 && kOperators[i].Text[0] == c) FOperator = i;
    }
    if (FOperator == opLe || FOperator == opNe || FOperator == opGe) ++FPos;
    FKind = FOperator < 0 ? tkUnknown : tkOperator;
  }
  FToken = s.substr(FStart, FPos - FStart);
  return FKind;
}

// ---------------------------------------------------------------------------
// TZz2Hz

void TZz2Hz::Compile(const std::string& zz, std::string& hz) {
  const std::string upper = rtl::UpperCase(zz);
  // The aggregate path is taken only when SUMIF or COUNTIF is followed directly by a bracket and a
  // quote; other spellings of these calls are compiled as ordinary function names.
  if (upper.find("SUMIF(\"") != std::string::npos || upper.find("COUNTIF(\"") != std::string::npos)
    CompileAggregates(zz, hz);
  else
    CompilePlain(zz, hz);
}

TExpValue TZz2Hz::PopValue(size_t base) {
  // Never below the bracket being reduced: a value outside it belongs to
  // another operator.
  if (FValues.size() <= base) Fail("缺少操作数!");
  TExpValue v = std::move(FValues.back());
  FValues.pop_back();
  return v;
}

void TZz2Hz::PushOperator(int32_t op) {
  // op indexes kOperators directly, so it must be a valid operator number.
  const TRpOperator& def = kOperators[op];
  // A prefix operator has no left operand: what waits on the stack still
  // waits for its right one.
  if (op != opNot && op != opNeg) {
    // Stacked operators of equal or higher priority are reduced first, which makes a run of equal
    // priority left-associative: in 1-2+3 the - is reduced before + is pushed, giving 1 2 - 3 +.
    // Reduction stops at an open bracket or a comma, so it stays inside the current argument.
    while (!FOperators.empty()) {
      const TExpOpt& top = FOperators.back();
      if (top.Priority < def.Priority) break;
      if (!top.IsFunction && (top.Number == opOpen || top.Number == opComma)) break;
      Reduce();
    }
  }
  FOperators.push_back({false, std::string(def.Text), op, def.Type, {}, def.Priority});
}

// Pops one operator and applies it to the values of the innermost bracket, pushing one result
// value.
void TZz2Hz::Reduce() {
  if (FOperators.empty()) Fail("空栈!");
  const TExpOpt op = std::move(FOperators.back());
  FOperators.pop_back();
  if (op.IsFunction) {
    // Only reached for a function whose bracket was never closed.
    Fail("括号不匹配!");
  }
  const size_t base = Base();
  switch (op.Number) {
    case opOpen:
    case opClose:
    case opColon: return;
    // Commas stay on the stack until the closing bracket reduces them, each one adding to the
    // argument count of the innermost frame.
    case opComma:
      if (!FFrames.empty()) ++FFrames.back().Commas;
      return;
    case opNot: {
      TExpValue v = PopValue(base);
      if (v.Type != 'L') Fail("!号后面应该是逻辑型");
      // A prefix operator is written after its operand, as in A1, then kSep, then !.
      v.Text += kSep;
      v.Text += '!';
      FValues.push_back(std::move(v));
      return;
    }
    case opNeg: {
      TExpValue v = PopValue(base);
      if (!IsNumeric(v.Type)) Fail("-号后面应该是数字");
      v.Text += kSep;
      v.Text += '~';
      v.Type = v.Type == 'I' ? 'I' : 'N';
      FValues.push_back(std::move(v));
      return;
    }
    default: break;
  }
  // The right operand was pushed last, so it is popped first.
  TExpValue right = PopValue(base);
  TExpValue left = PopValue(base);
  const char lt = left.Type, rt = right.Type;
  char type = 'L';
  switch (op.Number) {
    case opAdd:
    case opSub:
    case opMul:
    case opDiv: {
      // 'Z' values pass every type check in this switch.
      const auto arith = [](char t) { return t == 'I' || t == 'N' || t == 'Z'; };
      if (!arith(lt) || !arith(rt)) Fail("加减乘除符号的左右必须为数字");
      type = lt == 'I' && rt == 'I' && op.Number != opDiv ? 'I' : 'N';
      break;
    }
    case opConcat:
      if ((lt != 'C' && lt != 'Z') || (rt != 'C' && rt != 'Z')) Fail("^号的左右必须为字符");
      type = 'C';
      break;
    default:
      // Comparisons and the logical operators & and | take operands of equal type, two numeric
      // operands, or a Z on either side, and give L.
      if (!(lt == rt || (IsNumeric(lt) && IsNumeric(rt)) || lt == 'Z' || rt == 'Z'))
        Fail("逻辑型操作符的左右类型必须相同");
      type = 'L';
      break;
  }
  // The postfix text is left, right, operator, joined by kSep: A1+2 becomes A1, 2 and + with kSep
  // between.
  left.Text += kSep;
  left.Text += right.Text;
  left.Text += kSep;
  left.Text += op.Text;
  left.Type = type;
  FValues.push_back(std::move(left));
}

void TZz2Hz::CloseBracket() {
  // FDepth counts the open plain brackets, and a ) with none open fails here.
  if (FDepth == 0) Fail("括号不匹配!");
  while (!FOperators.empty() && (FOperators.back().IsFunction || FOperators.back().Number != opOpen)) Reduce();
  if (FOperators.empty()) Fail("括号不匹配!");
  FOperators.pop_back();
  const TFrame frame = FFrames.back();
  FFrames.pop_back();
  --FDepth;

  // For MAX(A1,B1) the frame has one comma and two values above its base, so two are expected and
  // two are found.
  const size_t inside = FValues.size() - frame.Base;
  const size_t expected = static_cast<size_t>(frame.Commas) + 1;
  // The bracket belongs to a call when a function entry sits right beneath it, since CompilePlain
  // pushes the function before its bracket.
  const bool isCall = !FOperators.empty() && FOperators.back().IsFunction;
  if (isCall && inside == 0 && frame.Commas == 0) {
    // An empty argument list.
  } else if (inside < expected) {
    Fail("缺少操作数!");
  } else if (inside > expected || (!isCall && frame.Commas > 0)) {
    // Two operands side by side ("A1 B1"), or a list in plain brackets.
    Fail("缺少操作符!");
  }
  if (isCall) {
    const TExpOpt fn = std::move(FOperators.back());
    FOperators.pop_back();
    ReduceFunction(fn, frame.Base, inside);
  }
}

void TZz2Hz::ReduceFunction(const TExpOpt& fn, size_t base, size_t supplied) {
  const std::string_view code = fn.ArgCode;
  size_t letters = 0;
  bool variadic = false;
  // In the argument code each letter stands for one argument, a '.' repeats the letter before it
  // for any extra arguments, and '@' is ignored. Without '.', more arguments than letters fail
  // here, while too few fail in PopValue once the frame's base is reached.
  for (char c : code) {
    if (c == '.')
      variadic = true;
    else if (c != '@')
      ++letters;
  }
  if (!variadic && supplied > letters) Fail("参数个数不匹配!函数：" + fn.Text);

  // The code lists the arguments from the last one: pop in that order.
  std::vector<TExpValue> args;
  char previous = '*';
  for (char c : code) {
    if (c == '@') continue;
    size_t count = 1;
    char letter = c;
    // With code N. and three arguments, N pops the last argument and the dot pops the two left,
    // each checked as N.
    if (c == '.') {
      count = supplied > letters ? supplied - letters : 0;
      letter = previous;
    }
    for (size_t i = 0; i < count; ++i) {
      TExpValue v = PopValue(base);
      if (!Fits(letter, v.Type)) Fail("参数类型不匹配!函数：" + fn.Text);
      args.push_back(std::move(v));
    }
    previous = c;
  }

  TExpValue result;
  result.Text = "(";
  result.Text += kSep;
  // args was filled from the last argument, so it is walked backwards to write the arguments in
  // source order, followed by the function number: (, a, b, number, ) with kSep between.
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    result.Text += it->Text;
    result.Text += kSep;
  }
  result.Text += std::to_string(fn.Number);
  result.Text += kSep;
  result.Text += ')';
  result.Type = fn.Type;
  if (fn.Number == cfIF) {
    // args holds c, b, a from the last: a and b must agree.
    if (args.size() != 3 || args[0].Type != args[1].Type) Fail("if函数的后两个参数的类型必须一致");
    // The result takes the type of the branches instead of the declared result letter.
    result.Type = args[0].Type;
  }
  FValues.push_back(std::move(result));
}

void TZz2Hz::CompilePlain(const std::string& zz, std::string& hz) {
  // All stacks are cleared, so one object can compile several texts in turn.
  FValues.clear();
  FOperators.clear();
  FFrames.clear();
  FDepth = 0;
  FParser.SetText(zz);
  char previous = tkEnd;
  int32_t previousOp = -1;
  for (;;) {
    const char kind = FParser.NextToken();
    if (kind == tkEnd) break;
    switch (kind) {
      case tkOperator: {
        int32_t op = FParser.GetOperatorIndex();
        if (op == opOpen) {
          FOperators.push_back({false, "(", opOpen, 0, {}, 1});
          FFrames.push_back({FValues.size(), 0});
          ++FDepth;
        } else if (op == opClose) {
          CloseBracket();
        } else {
          // A minus is negation unless it follows a name, a number or a closing bracket: -A1, 2*-3
          // and (-1) negate, while A1-1 and (2)-1 subtract.
          if (op == opSub &&
              !(previous == tkIdentifier || previous == tkInteger || previous == tkNumber ||
                (previous == tkOperator && previousOp == opClose)))
            op = opNeg;
          PushOperator(op);
        }
        // The parser's own index is recorded, so a minus turned into negation is still remembered
        // as a minus; only opClose is tested.
        previousOp = FParser.GetOperatorIndex();
        break;
      }
      case tkFunction: {
        const std::string name = FParser.GetTokenText();
        // Function names are looked up upper-cased, and an unknown name fails at once.
        const int32_t number = FindCalcFunc(rtl::UpperCase(name));
        if (number < 0) Fail("未定义的函数:" + name);
        const TCalcFuncDef& def = CalcFuncDef(number);
        // The entry keeps the first letter of the result code as its type and the argument code
        // for ReduceFunction; its priority 1 is below every arithmetic, comparison and logical
        // operator.
        FOperators.push_back({true, std::string(def.Name), number, def.ResultCode[0], def.ArgCode, 1});
        break;
      }
      case tkIdentifier: {
        std::string name = rtl::UpperCase(FParser.GetTokenText());
        // Without a checker every name has type '*', which fits any argument; a checker answers
        // '~' for a name it does not know.
        const char type = FChecker ? FChecker->GetCellDataType(name) : '*';
        if (type == '~') Fail("未知的标识符：" + name);
        FValues.push_back({std::move(name), type});
        break;
      }
      case tkString:
      case tkDate:
      case tkInteger:
      case tkNumber:
      case tkLogical:
        // A literal's token kind doubles as its type letter.
        FValues.push_back({FParser.GetTokenText(), kind});
        break;
      default:
        Fail("不知道的类型!：" + FParser.GetTokenText());
    }
    previous = kind;
  }
  // A bracket left open fails; the remaining operators are then reduced, and exactly one value
  // must remain.
  if (FDepth != 0) Fail("括号不匹配!");
  while (!FOperators.empty()) Reduce();
  if (FValues.empty()) Fail("缺少操作数!");
  if (FValues.size() > 1) Fail("缺少操作符!");
  TExpValue top = std::move(FValues.back());
  FValues.clear();
  if (std::string_view("*CDILNZ").find(top.Type) == std::string_view::npos || top.Type == 0)
    Fail("未知的返回类型!");
  // The output is the type letter, kSep, then the postfix text; SpecialForm reads that first
  // letter to check a condition.
  hz.assign(1, top.Type);
  hz += kSep;
  hz += top.Text;
}

// "SUMIF("T1", A1, A2>0)" -> (SUMIF; 01 T1 01 ; 01 <hz> 01 ; 01 <hz> %)%
std::string TZz2Hz::SpecialForm(const std::string& call) {
  // call is a cut-out text NAME(...) ending in its own closing bracket; inner is what lies between
  // the brackets.
  const size_t open = call.find('(');
  const std::string name = rtl::UpperCase(rtl::Trim(call.substr(0, open)));
  const bool sumIf = name == "SUMIF";
  const std::string inner = call.substr(open + 1, call.size() - open - 2);
  // The table name runs to the first comma and is stripped of its quotes and upper-cased; a
  // missing comma or an empty name fails.
  const size_t comma = inner.find(',');
  if (comma == std::string::npos) Fail("缺少操作数!");
  std::string table = rtl::Trim(inner.substr(0, comma));
  if (table.size() >= 2 && table.front() == '"' && table.back() == '"') table = table.substr(1, table.size() - 2);
  table = rtl::UpperCase(table);
  if (table.empty()) Fail("缺少操作数!");
  std::string rest = inner.substr(comma + 1), expr;
  if (sumIf) {
    // SUMIF has an expression before its condition, split at the first comma outside brackets and
    // quotes, so SUMIF("T", MAX(A,B), C>0) keeps MAX(A,B) whole; COUNTIF has the condition only.
    const size_t split = TopLevelComma(rest);
    if (split == std::string::npos) Fail("缺少操作数!");
    expr = rtl::Trim(rest.substr(0, split));
    rest = rest.substr(split + 1);
  }
  const std::string cond = rtl::Trim(rest);

  // The nested compiler shares the checker and counts one more level, so an aggregate inside the
  // expression or condition recurses through Compile until kMaxNesting is reached.
  TZz2Hz inner2;
  inner2.FChecker = FChecker;
  inner2.FNesting = FNesting + 1;
  std::string exprHz, condHz;
  if (sumIf) inner2.Compile(expr, exprHz);
  inner2.Compile(cond, condHz);
  // The condition must compile to L, read from the type letter that begins its output.
  if (condHz.empty() || condHz[0] != 'L') Fail("参数类型不匹配!函数：" + name);

  std::string form = sumIf ? "(SUMIF;" : "(COUNTIF;";
  form += kSep;
  form += table;
  form += kSep;
  form += ';';
  form += kSep;
  if (sumIf) {
    form += exprHz;
    form += kSep;
    form += ';';
    form += kSep;
  }
  form += condHz;
  // Both compiled parts keep their leading type letter and kSep.
  form += "%)%";
  return form;
}

void TZz2Hz::CompileAggregates(const std::string& zz, std::string& hz) {
  // Each nested SpecialForm raises FNesting by one, so recursion stops at kMaxNesting.
  if (FNesting >= kMaxNesting) Fail("条件汇总函数嵌套太深!");
  // Cut every SUMIF( and COUNTIF( call out, outside quoted texts.
  const std::string upper = rtl::UpperCase(zz);
  std::string rest;
  std::vector<std::string> calls;
  bool quoted = false;
  size_t i = 0;
  while (i < zz.size()) {
    const char c = zz[i];
    if (c == '"') quoted = !quoted;
    // A name must start here, so MYSUMIF( is left alone. upper serves the match, while zz supplies
    // the saved text, so its case is kept.
    if (!quoted && (i == 0 || !IsNameChar(zz[i - 1]))) {
      size_t len = 0;
      if (upper.compare(i, 6, "SUMIF(") == 0)
        len = 5;
      else if (upper.compare(i, 8, "COUNTIF(") == 0)
        len = 7;
      if (len > 0) {
        // len is the offset of the call's bracket, which is where MatchingClose must start.
        const size_t end = MatchingClose(zz, i + len);
        if (end == std::string::npos) Fail("括号不匹配!");
        calls.push_back(zz.substr(i, end - i));
        // The placeholder reads as a number literal, so the surrounding formula type-checks as if
        // the call were a number.
        rest += kPlaceholder;
        i = end;
        continue;
      }
    }
    rest += c;
    ++i;
  }

  std::string plain;
  // The rest is compiled first, so errors in it surface before those of the calls.
  CompilePlain(rest, plain);
  std::vector<std::string> forms;
  forms.reserve(calls.size());
  for (const std::string& call : calls) forms.push_back(SpecialForm(call));

  // Put the special forms in place of the placeholder tokens, in order.
  hz.clear();
  // The compiled text is split on kSep. A literal token keeps its written text, so each
  // placeholder appears verbatim and takes the next special form in order of appearance.
  size_t next = 0, pos = 0;
  while (pos <= plain.size()) {
    size_t end = plain.find(kSep, pos);
    if (end == std::string::npos) end = plain.size();
    const std::string_view token = std::string_view(plain).substr(pos, end - pos);
    if (token == kPlaceholder && next < forms.size())
      hz += forms[next++];
    else
      hz += token;
    // The separator is put back between tokens only, not after the last one.
    if (end < plain.size()) hz += kSep;
    pos = end + 1;
  }
  // Fails when fewer placeholders came through than calls were cut out.
  if (next != forms.size()) Fail("缺少操作数!");
}

}  // namespace folium
