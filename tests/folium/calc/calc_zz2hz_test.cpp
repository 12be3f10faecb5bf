// The compiler: postfix forms and types for every operator and priority,
// function argument checks, the SUMIF/COUNTIF special form and each of the
// compiler's error texts.

#include <gtest/gtest.h>

#include <random>

#include "fake_provider.h"
#include "folium/calc/uRpZz2Hz.h"
#include "rtl/exceptions.h"

namespace {

using namespace folium;
using calctest::TFakeChecker;

IntfPtr<TFakeChecker> Checker() {
  auto c = MakeIntf<TFakeChecker>();
  c->Types = {{"A1", 'N'}, {"A2", 'N'}, {"B1", 'N'}, {"C1", 'N'}, {"I1", 'I'}, {"I2", 'I'}, {"L1", 'L'},
              {"L2", 'L'}, {"S1", 'C'}, {"D1", 'D'}, {"X9", '~'}};
  return c;
}

// "" when it compiles, else the message. Literals here are GBK already.
std::string CompileOrError(const std::string& zz, std::string& hz, IntfPtr<Izz2hzCheck> checker = Checker()) {
  // A fresh compiler is used for each text. Only rtl::Exception is turned into its message;
  // anything else propagates.
  TZz2Hz c;
  c.SetChecker(std::move(checker));
  try {
    c.Compile(zz, hz);
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return {};
}

struct THzCase {
  const char* Zz;
  const char* Hz;  // ` for byte 1
};

TEST(Zz2Hz, OperatorsPrioritiesAndTypes) {
  static const THzCase cases[] = {
      {"A1+SUM(B1,2)*3", "N`A1`(`B1`2`0`)`3`*`+"},
      {"2+3", "I`2`3`+"},
      {"2/3", "N`2`3`/"},
      {"2*3", "I`2`3`*"},
      {"I1-2.5", "N`I1`2.5`-"},
      {"-A1", "N`A1`~"},
      {"-I1", "I`I1`~"},
      {"5-3", "I`5`3`-"},
      {"A1-B1-C1", "N`A1`B1`-`C1`-"},
      {"A1/B1*C1", "N`A1`B1`/`C1`*"},
      {"A1+B1*C1", "N`A1`B1`C1`*`+"},
      {"(A1+B1)*C1", "N`A1`B1`+`C1`*"},
      {"-A1*B1", "N`A1`~`B1`*"},
      {"2*-3", "I`2`3`~`*"},
      {"!L1&L2", "L`L1`!`L2`&"},
      {"L1&!L2", "L`L1`L2`!`&"},
      {"L1=L2&L1", "L`L1`L2`L1`&`="},    // & binds tighter than =
      {"L1|L2<>L1", "L`L1`L2`|`L1`<>"},  // | too
      {"A1+1>B1", "L`A1`1`+`B1`>"},
      {"A1<B1", "L`A1`B1`<"},
      {"A1<=B1", "L`A1`B1`<="},
      {"A1>=B1", "L`A1`B1`>="},
      {"I1=A1", "L`I1`A1`="},
      {"NULL=A1", "L`NULL`A1`="},
      {"S1^\"x\"^S1", "C`S1`\"x\"`^`S1`^"},
      {"#2024-01-05#", "D`#2024-01-05#"},
      {"\"税 (a)\"", "C`\"税 (a)\""},
      {"true|False", "L`TRUE`FALSE`|"},
      {"12.", "N`12."},
      {"r1->b2+@-1a1", "N`R1->B2`@-1A1`+"},
      {"sum(a1:a3)", "N`(`A1:A3`0`)"},
      {"TODAY()", "D`(`13`)"},
      {"MID(S1,1,2)", "C`(`S1`1`2`10`)"},
      {"IF(A1>0,1,2)", "I`(`A1`0`>`1`2`15`)"},
      {"IF(L1,S1,\"b\")", "C`(`L1`S1`\"b\"`15`)"},
      {"SUM(1,I1,A1)", "N`(`1`I1`A1`0`)"},
      {"STRCAT(S1,\"a\",S1)", "C`(`S1`\"a\"`S1`66`)"},
      {"ASSTR(D1)", "C`(`D1`127`)"},
      {"SUMIF(\"t1\",A1,A2>0)+1", "N`(SUMIF;`T1`;`N`A1`;`L`A2`0`>%)%`1`+"},
      {"COUNTIF(\"T1\",I1>0)", "N`(COUNTIF;`T1`;`L`I1`0`>%)%"},
      {"SUMIF(\"a\",A1,L1)+COUNTIF(\"b\",S1=\"x)\")",
       "N`(SUMIF;`A`;`N`A1`;`L`L1%)%`(COUNTIF;`B`;`L`S1`\"x)\"`=%)%`+"},
      {"SUMIF(\"a\",SUM(A1,B1),L1)", "N`(SUMIF;`A`;`N`(`A1`B1`0`)`;`L`L1%)%"},
  };
  for (const THzCase& c : cases) {
    SCOPED_TRACE(c.Zz);
    std::string hz;
    EXPECT_EQ(CompileOrError(c.Zz, hz), "");
    EXPECT_EQ(calctest::Visible(hz), c.Hz);
  }
}

struct TErrorCase {
  const char* Zz;
  const char* Error;
};

// The messages are compared exactly, so changing any text in the compiler breaks these cases.
TEST(Zz2Hz, ErrorTexts) {
  static const TErrorCase cases[] = {
      {"(A1+B1", "括号不匹配!"},
      {"A1+B1)", "括号不匹配!"},
      {"SUM(1", "括号不匹配!"},
      {"FOO(1)", "未定义的函数:FOO"},
      {"税额+1", "不知道的类型!：税额"},
      {"A1$B1", "不知道的类型!：$"},
      {".5", "不知道的类型!：."},
      {"X9+1", "未知的标识符：X9"},
      {"SUM(NULL)", "参数类型不匹配!函数：SUM"},
      {"LEFT(2,S1)", "参数类型不匹配!函数：LEFT"},
      {"YEAR(S1)", "参数类型不匹配!函数：YEAR"},
      {"FACT(2.5)", "参数类型不匹配!函数：FACT"},
      {"IF(L1,\"a\",1)", "if函数的后两个参数的类型必须一致"},
      {"IF(A1>0,1,2.5)", "if函数的后两个参数的类型必须一致"},
      {"-S1", "-号后面应该是数字"},
      {"-NULL", "-号后面应该是数字"},
      {"!A1", "!号后面应该是逻辑型"},
      {"S1+1", "加减乘除符号的左右必须为数字"},
      {"D1-1", "加减乘除符号的左右必须为数字"},
      {"S1^1", "^号的左右必须为字符"},
      {"S1^S1+1", "加减乘除符号的左右必须为数字"},  // ^ binds tighter than +
      {"S1=A1", "逻辑型操作符的左右类型必须相同"},
      {"L1&I1>I2", "逻辑型操作符的左右类型必须相同"},
      {"", "缺少操作数!"},
      {"A1+", "缺少操作数!"},
      {"()", "缺少操作数!"},
      {"TXT(S1,S1)", "未知的返回类型!"},
      // Two operands without an operator, and surplus arguments, used to
      // vanish from the compiled form.
      {"A1 B1+C1", "缺少操作符!"},
      {"(A1 B1)+C1", "缺少操作符!"},
      {"SUM(A1 B1,2)", "缺少操作符!"},
      {"1 (+2)", "缺少操作数!"},
      {"(1,2)", "缺少操作符!"},
      {"SUM(1,,2)", "缺少操作数!"},
      {"LEFT(S1,1,2)", "参数个数不匹配!函数：LEFT"},
      {"TODAY(1)", "参数个数不匹配!函数：TODAY"},
      {"LEFT(S1)", "参数类型不匹配!函数：LEFT"},
      {"S1^LEFT(2)", "缺少操作数!"},
      // A SUMIF whose special form cannot be built used to leave its
      // placeholder number in the compiled form.
      {"SUMIF(\"T1\",A1,A2)", "参数类型不匹配!函数：SUMIF"},
      {"COUNTIF(\"T1\",S1)", "参数类型不匹配!函数：COUNTIF"},
      {"SUMIF(\"\",A1,L1)", "缺少操作数!"},
      {"SUMIF(\"T1\",A1)", "缺少操作数!"},
      {"SUMIF(\"T1\",,L1)", "缺少操作数!"},
      {"COUNTIF(\"T1\",L1", "括号不匹配!"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Zz);
    std::string hz = "kept?";
    EXPECT_EQ(CompileOrError(c.Zz, hz), c.Error);
  }
}

// Without a checker every identifier has type '*', which fits any argument. An IF whose branches
// are both '*' gives a '*' result.
TEST(Zz2Hz, WithoutCheckerIdentifiersAreAny) {
  std::string hz;
  EXPECT_EQ(CompileOrError("LEFT(A1,2)", hz, nullptr), "");
  EXPECT_EQ(calctest::Visible(hz), "C`(`A1`2`8`)");
  EXPECT_EQ(CompileOrError("IF(L1,A1,B1)", hz, nullptr), "");
  EXPECT_EQ(hz[0], '*');
}

// After a failed compile, the next compile on the same object must start from empty state and not
// carry over tokens from the failure.
TEST(Zz2Hz, FailedCompilationLeavesNothingBehind) {
  TZz2Hz c;
  c.SetChecker(Checker());
  EXPECT_THROW(c.Compile("A1+(B1"), rtl::Exception);
  EXPECT_EQ(calctest::Visible(c.Compile("C1")), "N`C1");
}

// Twenty levels of COUNTIF must be rejected with some message rather than compiled.
TEST(Zz2Hz, NestedAggregatesHaveALimit) {
  std::string zz = "L1";
  for (int i = 0; i < 20; ++i) zz = "COUNTIF(\"T\"," + zz + ")>0";
  std::string hz;
  EXPECT_NE(CompileOrError(zz, hz), "");
}

// Token soup: every text either compiles to something the evaluator runs, or
// fails with a message; nothing else escapes.
TEST(Zz2Hz, RandomTextsCompileOrFailCleanly) {
  // The pieces include unbalanced brackets, partial calls and unknown bytes, so most of the
  // generated texts are invalid.
  static const char* const pieces[] = {"A1", "I1", "L1", "S1", "D1", "NULL", "1", "2.5", "\"a,(\"", "#2024-01-05#",
                                       "TRUE", "+", "-", "*", "/", "^", "&", "|", "!", "=", "<>", "<=", "(", ")",
                                       ",", ":", "SUM(", "IF(", "LEFT(", "RMBDX(", "SUMIF(\"T\",", "COUNTIF(\"T\",",
                                       " ", "税", "~", "@-1A1", "FORMAT(\"%o\","};
  // The fixed seed makes any failing text repeat on every run.
  std::mt19937 gen(20261213);
  TCalcExp calc;
  calc.SetProvider(MakeIntf<calctest::TFakeProvider>());
  int compiled = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string zz;
    const int len = 1 + static_cast<int>(gen() % 12);
    for (int i = 0; i < len; ++i) zz += pieces[gen() % std::size(pieces)];
    SCOPED_TRACE(zz);
    TZz2Hz c;
    c.SetChecker(Checker());
    std::string hz;
    try {
      c.Compile(zz, hz);
    } catch (const rtl::Exception& e) {
      EXPECT_FALSE(e.Message().empty());
      continue;
    }
    ++compiled;
    // The shortest valid form is a type letter, byte 1 and a one-character operand, such as "I`1".
    ASSERT_GE(hz.size(), 3u);
    // The allowed letters include 'Z', which the checker gives to NULL, and '*' for an untyped
    // result.
    EXPECT_NE(std::string_view("*CDILNZ").find(hz[0]), std::string_view::npos);
    TDataRec r;
    EXPECT_NO_THROW(calc.Calc(hz, &r));
  }
  // At least 500 of the texts must compile, so the evaluator side of the test is actually
  // exercised.
  EXPECT_GT(compiled, 500);
}

// A range such as A1:B9 is a single identifier. "sum" keeps its case and is a function, because a
// "(" follows it. "true" becomes "TRUE". "1.2.3" is still read as a number, and bytes the parser
// does not know become tkUnknown.
TEST(RpParser, TokenKinds) {
  TRpParser p;
  p.SetText("  A1:B9 + sum( \"x\" #d# 12 1.2.3 @-1A1 R->C5 true <> <= >= ~ 税 $");
  struct TTok {
    char Kind;
    const char* Text;
  };
  const TTok expected[] = {{tkIdentifier, "A1:B9"}, {tkOperator, "+"},      {tkFunction, "sum"},   {tkOperator, "("},
                           {tkString, "\"x\""},      {tkDate, "#d#"},        {tkInteger, "12"},     {tkNumber, "1.2.3"},
                           {tkIdentifier, "@-1A1"},  {tkIdentifier, "R->C5"}, {tkLogical, "TRUE"},   {tkOperator, "<>"},
                           {tkOperator, "<="},       {tkOperator, ">="},      {tkOperator, "~"},     {tkUnknown, "税"},
                           {tkUnknown, "$"},         {tkEnd, ""}};
  for (const TTok& t : expected) {
    SCOPED_TRACE(t.Text);
    EXPECT_EQ(p.NextToken(), t.Kind);
    EXPECT_EQ(p.GetTokenText(), t.Text);
  }
  // The operator index is available after NextToken has read the operator.
  p.SetText("<>");
  p.NextToken();
  EXPECT_EQ(p.GetOperatorIndex(), opNe);
  EXPECT_EQ(RpOperator(opConcat).Priority, 6);
}

}  // namespace
