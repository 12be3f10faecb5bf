// The table of formulas in tests/data/formula/cases.tsv, run against a fake
// provider. The file is UTF-8; every field is turned into GBK first.
//
// Columns: name, cells, postfix, kind, text, provider log, infix. A row with
// an infix text is also compiled (cell types taken from the cells' values)
// and the compiled form must give the same value; a postfix of "=" means
// the row is only checked through its infix text.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_provider.h"
#include "platform/codec/codec.h"
#include "rtl/exceptions.h"

namespace {

using namespace folium;
using calctest::TFakeChecker;
using calctest::TFakeProvider;

struct TCase {
  int Line = 0;
  std::string Name, Cells, Hz, Kind, Text, Log, Zz;
};

std::string Replace(std::string s, std::string_view from, std::string_view to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

std::vector<TCase> LoadCases() {
  std::ifstream in(std::string(LEVYRA_TEST_DATA) + "/formula/cases.tsv", std::ios::binary);
  std::vector<TCase> cases;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '\t');) f.push_back(platform::Utf8ToGbk(field));
    f.resize(7);
    TCase c{n,    f[0], f[1] == "-" ? "" : f[1], Replace(f[2], "`", "\x01"), f[3], Replace(f[4], "\\3", "\x03"),
            f[5], f[6]};
    cases.push_back(std::move(c));
  }
  return cases;
}

const char* KindName(int32_t kind) {
  switch (kind) {
    case dkInt: return "int";
    case dkBool: return "bool";
    case dkStr: return "str";
    case dkFloat: return "float";
    case dkDate: return "date";
    case dkNull: return "null";
    case dkError: return "error";
    default: return "other";
  }
}

// The type a designer's cell of that value would have; cells without a value
// are number cells, an explicit null fits anything.
IntfPtr<TFakeChecker> CheckerFor(const TFakeProvider& provider) {
  auto checker = MakeIntf<TFakeChecker>();
  for (const auto& [name, value] : provider.Cells) {
    char type = 'N';
    switch (value.Kind) {
      case dkInt: type = 'I'; break;
      case dkStr: type = 'C'; break;
      case dkDate: type = 'D'; break;
      case dkBool: type = 'L'; break;
      case dkNull: type = '*'; break;
      default: break;
    }
    checker->Types[name] = type;
  }
  return checker;
}

TEST(FormulaCases, TableOfFormulas) {
  const std::vector<TCase> cases = LoadCases();
  ASSERT_GT(cases.size(), 150u);
  for (const TCase& c : cases) {
    SCOPED_TRACE("cases.tsv line " + std::to_string(c.Line) + ": " + c.Name);
    if (c.Hz == "=") continue;
    auto provider = MakeIntf<TFakeProvider>();
    provider->Load(c.Cells);
    TCalcExp calc;
    calc.SetProvider(provider);
    calc.SetReportName("R");

    TDataRec r;
    ASSERT_NO_THROW(calc.Calc(c.Hz, &r));
    EXPECT_STREQ(KindName(r.Kind), c.Kind.c_str());
    EXPECT_EQ(DataRecToText(&r), c.Text);
    if (c.Log != "*") {
      EXPECT_EQ(provider->LogText(), c.Log);
    }

    // Again from the cached token list, and as the text the report stores.
    TDataRec again;
    calc.Calc(c.Hz, &again);
    EXPECT_EQ(again.Kind, r.Kind);
    EXPECT_EQ(calc.EvalToStr(c.Hz), c.Text);
  }
}

TEST(FormulaCases, CompiledInfixGivesTheSameValue) {
  int compiled = 0;
  for (const TCase& c : LoadCases()) {
    if (c.Zz.empty()) continue;
    SCOPED_TRACE("cases.tsv line " + std::to_string(c.Line) + ": " + c.Name + "  " + c.Zz);
    auto provider = MakeIntf<TFakeProvider>();
    provider->Load(c.Cells);
    TZz2Hz compiler;
    compiler.SetChecker(CheckerFor(*provider));
    std::string hz;
    try {
      compiler.Compile(c.Zz, hz);
    } catch (const rtl::Exception& e) {
      ADD_FAILURE() << "compile error: " << platform::GbkToUtf8(e.Message());
      continue;
    }
    ++compiled;
    TCalcExp calc;
    calc.SetProvider(provider);
    calc.SetReportName("R");
    TDataRec r;
    calc.Calc(hz, &r);
    EXPECT_STREQ(KindName(r.Kind), c.Kind.c_str()) << calctest::Visible(hz);
    EXPECT_EQ(platform::GbkToUtf8(DataRecToText(&r)), platform::GbkToUtf8(c.Text)) << calctest::Visible(hz);
  }
  EXPECT_GT(compiled, 100);
}

}  // namespace
