// The evaluator beyond single formulas: lazy IF against eager IF, nesting
// through the provider, collected references, hostile texts.

#include <gtest/gtest.h>

#include <random>

#include "fake_provider.h"

namespace {

using namespace folium;
using calctest::TFakeProvider;

std::string Hz(std::string s) {
  for (char& c : s)
    if (c == '`') c = '\x01';
  return s;
}

struct TEval {
  IntfPtr<TFakeProvider> Provider = MakeIntf<TFakeProvider>();
  TCalcExp Calc;
  explicit TEval(const std::string& cells = {}) {
    Provider->Load(cells);
    Calc.SetProvider(Provider);
    Calc.SetReportName("R");
  }
  TDataRec Run(const std::string& hz) {
    TDataRec r;
    Calc.Calc(Hz(hz), &r);
    return r;
  }
};

// A COUNTIF anywhere in the text switches IF to the plain function; the
// value it leaves below the formula's own is ignored. Both ways must agree
// wherever the argument not selected evaluates cleanly.
TEST(LazyIf, SameResultsAsTheFunction) {
  const char* formulas[] = {
      "N`(`A1`0`>`A1`B1`15`)",
      "N`(`A1`B1`15`)",                     // logical, null or text condition
      "C`(`A1`0`>`\"a(b\"`\"c)\"`15`)",     // brackets inside texts
      "N`(`A1`0`>`0.000001`0.0000001`15`)`1000`*",
      "L`(`A1`0`>`B1`0`15`)`0`=",          // an empty cell stays an empty cell
      "L`(`A1`0`>`NULL`0`15`)`0`=",        // the written NULL loses its flag in IF
      "N`(`A1`0`>`(`B1`0`<`1`2`15`)`(`T`3`4`15`)`15`)",
      "N`(`(`A1`0`>`A1`B1`15`)`(`F`1`B1`15`)`2`0`)",
      "D`(`A1`0`>`#2024-01-05#`#20240106#`15`)",
      "L`(`A1`0`>`T`F`15`)`!",
      "N`(`A1`0`>`A1`B1`15`)`~`(`T`1`2`15`)`*",
      "C`(`A1`0`>`\"x\"`A1`15`)",
  };
  const char* cellSets[] = {"", "A1=5;B1=2", "A1=-1.5;B1=7", "A1=T;B1=-3", "A1='s';B1=1", "A1=0;B1=0"};
  for (const char* f : formulas) {
    for (const char* cells : cellSets) {
      SCOPED_TRACE(std::string(f) + " with " + cells);
      TEval lazy(cells), eager(cells);
      const TDataRec a = lazy.Run(f);
      std::string eagerText = f;
      eagerText.insert(2, "(COUNTIF;`T1`;`L`T%)%`");
      const TDataRec b = eager.Run(eagerText);
      EXPECT_EQ(a.Kind, b.Kind);
      EXPECT_EQ(DataRecToText(&a), DataRecToText(&b));
    }
  }
}

TEST(LazyIf, EvaluatesOnlyTheSelectedArgument) {
  TEval e("A1=0");
  const TDataRec r = e.Run("N`(`A1`0`>`(`\"R\"`\"A1\"`80`)`1`A1`/`15`)");
  EXPECT_EQ(r.Kind, dkError);  // 1/0 selected
  EXPECT_EQ(e.Provider->LogText(), "v:A1 v:A1");  // PCELL never asked
}

TEST(LazyIf, DeepNestingGivesErrorNotACrash) {
  std::string hz = "N";
  const int depth = 5000;
  for (int i = 0; i < depth; ++i) hz += "`(`T";
  hz += "`1";
  for (int i = 0; i < depth; ++i) hz += "`2`15`)";
  TEval e;
  EXPECT_EQ(e.Run(hz).Kind, dkError);

  std::string shallow = "N";
  for (int i = 0; i < 50; ++i) shallow += "`(`T";
  shallow += "`1";
  for (int i = 0; i < 50; ++i) shallow += "`2`15`)";
  EXPECT_EQ(DataRecToText(&static_cast<const TDataRec&>(e.Run(shallow))), "1");
}

// A provider that computes cells by evaluating their formulas with the same
// evaluator, as a report does.
class TFormulaProvider : public TFakeProvider {
 public:
  TCalcExp* Calc = nullptr;
  std::map<std::string, std::string> Formulas;
  void GetValue(const std::string& name, TDataRec* result) override {
    auto it = Formulas.find(name);
    if (it == Formulas.end()) return TFakeProvider::GetValue(name, result);
    Calc->Calc(Hz(it->second), result);
  }
};

TEST(Evaluator, NestedEvaluationKeepsTheOuterStack) {
  auto p = MakeIntf<TFormulaProvider>();
  TCalcExp calc;
  p->Calc = &calc;
  p->Load("A1=2;B1=3");
  p->Formulas["X"] = "N`(`A1`B1`1`0`)`10`*";  // SUM(A1,B1,1)*10 = 60
  p->Formulas["Y"] = "I`(`T`X`0`15`)`7`/";     // nested lazy IF: 60/7 -> 9
  calc.SetProvider(p);
  TDataRec r;
  calc.Calc(Hz("N`(`A1`X`Y`B1`0`)`(`Y`X`>`1`2`15`)`+"), &r);
  EXPECT_EQ(DataRecToText(&r), "76");  // 2 + 60 + 9 + 3 + 2
}

TEST(Evaluator, RunawayNestingThroughTheProviderEnds) {
  auto p = MakeIntf<TFormulaProvider>();
  TCalcExp calc;
  p->Calc = &calc;
  p->Formulas["X"] = "N`X`1`+";  // a cell computed from itself
  calc.SetProvider(p);
  TDataRec r;
  EXPECT_NO_THROW(calc.Calc(Hz("N`X"), &r));
  EXPECT_EQ(r.Kind, dkError);
  // The evaluator is usable afterwards.
  EXPECT_EQ(calc.EvalToStr(Hz("N`1`2`+")), "3");
}

TEST(Evaluator, CachedTokensNotValues) {
  TEval e("A1=1");
  EXPECT_EQ(DataRecToText(&static_cast<const TDataRec&>(e.Run("N`A1`1`+"))), "2");
  e.Provider->Cells["A1"] = calctest::ParseValue("41");
  EXPECT_EQ(DataRecToText(&static_cast<const TDataRec&>(e.Run("N`A1`1`+"))), "42");
  // Many distinct texts: the cache is bounded and results stay right.
  for (int i = 0; i < 10000; ++i) {
    const TDataRec r = e.Run("N`A1`" + std::to_string(i) + "`+");
    ASSERT_EQ(r.IntValue, 0);
    ASSERT_EQ(DataRecToText(&r), std::to_string(41 + i));
  }
}

TEST(Evaluator, CollectsReferencesOfTC) {
  TEval e;
  const std::string tc = "N`(`\"{}\"`\"b\"`\"c\"`108`)";
  auto run = [&](const std::string& arg) {
    std::string f = tc;
    f.replace(f.find("{}"), 2, arg);
    e.Run(f);
  };
  run(":A1@r1");
  EXPECT_EQ(e.Calc.Refs().Count(), 0);  // flag off
  e.Calc.SetCollectRefs(true);
  run(":A1@r1");
  run(" :A1@r1:x");
  run(":B2@r2");
  run("T:A1@r3");  // names another task
  run(":A1");      // no report
  ASSERT_EQ(e.Calc.Refs().Count(), 2);
  EXPECT_EQ(e.Calc.Refs()[0], "R1->A1");
  EXPECT_EQ(e.Calc.Refs()[1], "R2->B2");
}

TEST(Evaluator, NeverRaises) {
  {
    TEval e("A1=1");
    e.Provider->ThrowOnGet = true;
    EXPECT_EQ(e.Run("N`A1`1`+").Kind, dkError);
  }
  {
    TCalcExp calc;  // no provider
    TDataRec r;
    calc.Calc(Hz("N`A1"), &r);
    EXPECT_EQ(r.Kind, dkError);
    EXPECT_EQ(calc.EvalToStr(Hz("N`1`2`+")), "3");
    calc.Calc(Hz("N`1"), nullptr);
  }
  // Every prefix of real formulas, and random bytes.
  const char* real[] = {
      "N`(SUMIF;`T1`;`N`A1`;`L`A2`0`>%)%`1`+",
      "C`(`A1`0`>`\"a(b\"`(`\"x\"`1`\"y\"`108`)`15`)",
      "N`(`(`A1:A3`0`)`@-1A1`2`35`)`~",
  };
  TEval e("A1=1;A2=2;A3=3");
  for (const char* f : real) {
    const std::string hz = Hz(f);
    for (size_t n = 0; n <= hz.size(); ++n) {
      TDataRec r;
      ASSERT_NO_THROW(e.Calc.Calc(hz.substr(0, n), &r)) << n;
    }
  }
  std::mt19937 gen(12345);
  const std::string alphabet = "NI`()+-*/^&|!~=<>\"#@:;%.0123456789eAT15\x01\x03 \xb0\xa1";
  for (int i = 0; i < 20000; ++i) {
    std::string hz(1 + gen() % 40, ' ');
    for (char& c : hz) c = alphabet[gen() % alphabet.size()];
    TDataRec r;
    ASSERT_NO_THROW(e.Calc.Calc(hz, &r)) << hz;
  }
}

}  // namespace
