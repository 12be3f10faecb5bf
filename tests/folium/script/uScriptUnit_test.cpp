// Declaration texts as the reader takes them apart, and a script unit built
// from such texts as scripts see it: classes with ancestors, constructors,
// properties and indexes, constants, enumerations, synonyms, var parameters,
// wrapped objects and the engine's records.

#include <gtest/gtest.h>

#include <functional>

#include "folium/script/uScriptEngine.h"
#include "folium/script/uScriptUnit.h"
#include "script_test_unit.h"
#include "support/ErrorOf.h"

using namespace folium;

namespace {

// Renders a parameter list as "name:type" items joined by ";", with "var " before by-reference
// parameters and "=[value]" after those with a default. The brackets make an empty default visible
// as "=[]". For example, a var Index of Integer followed by fix with default -1 gives "var
// Index:Integer;fix:integer=[-1]".
std::string Params(const TScriptParamDecls& ps) {
  std::string t;
  for (const TScriptParamDecl& p : ps) {
    // The separator is added only before the second and later items, so an empty list gives "" and
    // a single item has no ";".
    if (!t.empty()) t += ";";
    t += (p.IsVarParam ? "var " : "") + p.Name + ":" + p.DataType;
    if (p.HasDefaultValue) t += "=[" + p.DefaultValue.AsString() + "]";
  }
  return t;
}

// Flattens a routine declaration into "name|result|kind|attributes|params". Kind and attributes
// are printed as numbers, so each expected string pins their exact values. Every case passes true
// as the second argument of ParseRoutineDecl.
std::string Routine(std::string_view text) {
  TScriptFunctionDecl d = ParseRoutineDecl(text, true);
  return d.Name + "|" + d.ResultType + "|" + std::to_string(d.Kind) + "|" + std::to_string(d.Attributes) + "|" + Params(d.Parameters);
}
// An empty field stands for a missing accessor, so a read-only property reads like
// "Count|Integer|GetCount||".
std::string Property(std::string_view text) {
  TScriptPropertyDecl p = ParsePropertyDecl(text);
  return p.Name + "|" + p.DataType + "|" + p.ReadAccess + "|" + p.WriteAccess + "|" + Params(p.Parameters);
}
// Members come back through Params, so a group sharing one type, such as "Left, Top, Right, Bottom
// :integer", shows as one item per name.
std::string Record(std::string_view text) {
  TScriptRecordDecl r = ParseRecordDecl(text);
  return r.Name + "|" + Params(r.Members);
}
// Each element is followed by ",", so every expected enumeration ends in a trailing comma.
std::string Enum(std::string_view text) {
  TScriptEnumDecl e = ParseEnumDecl(text);
  std::string t = e.Name + "|";
  for (const std::string& el : e.Elements) t += el + ",";
  return t;
}
// Only the parameter list is kept, so a bare "create" gives "".
std::string Ctor(std::string_view text) { return Params(ParseConstructorDecl(text)); }
// Each cut line is wrapped in angle brackets so a blank result stays distinguishable: an all-space
// text gives "" rather than "<>".
std::string Lines(std::string_view text) {
  std::string t;
  for (const std::string& l : CutParamLines(text)) t += "<" + l + ">";
  return t;
}
// Reads the list in the event mode, where the text is parameters alone with no routine head around
// them.
std::string EventParams(std::string_view text) { return Params(ReadParamList(text, TParamRead::Event)); }

// Each row names a reader, a text, and either the flattened result or, after "!", a fragment that
// the refusal's message must contain.
TEST(ScriptDeclTextTest, ReadsEveryKindOfText) {
  struct Case {
    std::function<std::string(std::string_view)> read;
    const char* text;
    const char* want;  // "!" + part of the error for a refused text
  };
  // The rows also fix several edge cases. A group like "a, b: integer" becomes one parameter per
  // name. "const" is dropped while "var" is kept. #13#10 becomes a carriage return and line feed.
  // A boolean default other than True, such as "yes", reads as False.
  const Case cases[] = {
      {Routine, "procedure Insert(Index: Integer; const S: string); virtual; abstract;", "Insert||0|9|Index:Integer;S:string"},
      {Routine, "function Find(S: string; var Index: Integer): Boolean; virtual;", "Find|Boolean|1|1|S:string;var Index:Integer"},
      {Routine, "function writeFix(const s :string; fix :integer=-1):integer;", "writeFix|integer|1|0|s:string;fix:integer=[-1]"},
      {Routine, "function high(v :variant) :integer;", "high|integer|1|0|v:variant"},
      {Routine, "destructor Destroy; override;", "Destroy||3|2|"},
      {Routine, "function Pi: Extended;", "Pi|Extended|1|0|"},
      {Routine, "procedure Clear; reintroduce; override; virtual;", "Clear||0|6|"},
      {Routine, "procedure R(a, b: integer; var c, d: string);", "R||0|0|a:integer;b:integer;var c:string;var d:string"},
      {Routine, "function getValueDef(name :string; def :string='):string;", "getValueDef|string|1|0|name:string;def:string=[]"},
      {Routine, "procedure P(s :string=''; t :string=#13#10; b :boolean=True; c :boolean=yes);",
       "P||0|0|s:string=[];t:string=[\r\n];b:boolean=[True];c:boolean=[False]"},
      {Routine, "procedure Bad(c :TColor=1);", "!Unsupported default value for parameter \"c\" of type \"TColor\""},
      {Routine, "procedure Bad(n :integer=abc);", "!'abc' is not a valid integer value"},
      {Routine, "function NoResult;", "!Function without a result type"},
      {Routine, "procedure ;", "!Declaration without a name"},
      {Property, "property Count: Integer read GetCount;", "Count|Integer|GetCount||"},
      {Property, "property Items[x :Integer] :TObject read GetItems write SetItems", "Items|TObject|GetItems|SetItems|x:Integer"},
      {Property, "property Values[const Name: string]: string read GetValue write SetValue;", "Values|string|GetValue|SetValue|Name:string"},
      {Property, "property ReadOnly: Boolean read GetReadOnly write SetReadOnly;", "ReadOnly|Boolean|GetReadOnly|SetReadOnly|"},
      {Property, "property Pixels[X, Y: Integer]: TColor write SetPixel;", "Pixels|TColor||SetPixel|X:Integer;Y:Integer"},
      {Ctor, "create", ""},
      {Ctor, "create(FileName :string; mode :integer)", "FileName:string;mode:integer"},
      {Record, "TRect  = record Left, Top, Right, Bottom :integer; end;", "TRect|Left:integer;Top:integer;Right:integer;Bottom:integer"},
      {Record, "TRect record x: integer; end;", "!Record without a name"},
      {Enum, "TPrintMode=(pmscale,pmFillScreen,pmAutofit);", "TPrintMode|pmscale,pmFillScreen,pmAutofit,"},
      {Enum, "TNone = ();", "!Enumeration without elements"},
      {Lines, "fix :integer=-1", "<fix integer -1>"},
      {Lines, "var Index: Integer", "<var Index Integer>"},
      {Lines, "  ", ""},
      {EventParams, "var canedit :boolean; cl :TContextCell; v :variant", "var canedit:boolean;cl:TContextCell;v:variant"},
  };
  for (const Case& c : cases) {
    // Puts the case's text into any failure message, so a failing row can be found in the table.
    SCOPED_TRACE(c.text);
    std::string want = c.want;
    // A leading "!" marks a refused text. Only a substring match is required, so the error may
    // carry more wording around the fragment.
    if (!want.empty() && want[0] == '!') {
      // The text ErrorOf returns must contain the fragment after "!". The same call is made a
      // second time only to print that text when the check fails.
      EXPECT_NE(levyra_test::ErrorOf([&] { c.read(c.text); }).find(want.substr(1)), std::string::npos)
          << levyra_test::ErrorOf([&] { c.read(c.text); });
    } else {
      EXPECT_EQ(c.read(c.text), want);
    }
  }
}

// Runs "function Run: string" with that body (locals, begin ... end).
std::string RunScript(const std::string& body) {
  // Compiles the body as a routine named Run with a string result and calls it. A compile failure
  // comes back as text prefixed "compile: " and a runtime exception as text prefixed "error: ", so
  // the tests compare only strings.
  TScriptEngine e;
  // The routine head and the closing ";" are added here, so each body holds just the local
  // declarations and the begin ... end block.
  std::string src = "function Run: string;\n" + body + ";\n";
  if (!e.Compile(src)) return "compile: " + e.ErrorText();
  try {
    return e.GetMethod("Run")->Call().AsString();
  } catch (const rtl::Exception& ex) {
    return "error: " + ex.Message();
  }
}

// Each row runs one script and compares its Result. For example, TBox.Create(3, 4) gives Area 3*4
// = 12 followed by the inherited Kind "shape". In the property row, b[3] is set to Cells[2] + 1 =
// 10 and b[2] reads back the 9 written through Cells[2], so the default property and Cells reach
// the same values.
TEST(ScriptUnitTest, ScriptsReachTheUnitsDeclarations) {
  struct Case {
    const char* body;
    const char* want;
  };
  // In the var-parameter row, Swap leaves a = 2 and b = 1. The two Grow calls then change a
  // through its var parameter, and the expected "121;12" leaves a and Width both at 12. The Joined
  // row shows the defaults: one argument gives "ab\r\nab", and passing False as the third argument
  // gives plain "ab". WidthOf(nil) gives -1. Wrapping under an unknown class name and under the
  // simple-type synonym TSize2 both fail as class not found.
  const Case cases[] = {
      // constructor, override of an abstract method, inherited method
      {"var b: TBox; begin b := TBox.Create(3, 4); Result := IntToStr(b.Area) + b.Kind; b.Free; end", "12shape"},
      // property with accessors, index property, default property
      {"var b: TBox; begin b := TBox.Create(3, 4); b.Width := 5; b.Cells[2] := 9; b[3] := b.Cells[2] + 1;"
       " Result := IntToStr(b.Width) + ',' + IntToStr(b[2]) + ',' + IntToStr(b.Cells[3]); b.Free; end",
       "5,9,10"},
      // constants, enumerations, synonyms of simple types
      {"var n: TSize2; begin n := MaxBox + Ord(skLine); Result := IntToStr(n); end", "102"},
      // a result written through the variable named "Result"
      {"begin Result := IntToStr(Tripled(4)); end", "12"},
      // var parameters of functions and methods, defaults
      {"var a, b: Integer; x: TBox; begin a := 1; b := 2; Swap(a, b); x := TBox.Create(1, 1); x.Grow(a); x.Grow(a, 10);"
       " Result := IntToStr(a) + IntToStr(b) + ';' + IntToStr(x.Width); x.Free; end",
       "121;12"},
      {"begin Result := Joined('ab') + '|' + Joined('ab', '-') + '|' + Joined('ab', '-', False); end", "ab\r\nab|ab-ab|ab"},
      // wrapped objects, a class reached through a synonym, native objects of arguments
      {"begin Result := IntToStr(SharedBox.Width) + IntToStr(WidthOf(MakeBox(4))) + IntToStr(MakeBox(2).Area) +"
       " IntToStr(WidthOf(nil)); if NoBox = nil then Result := Result + 'nil'; end",
       "746-1nil"},
      {"begin WrapAs('TNoSuchClass'); end",
       "error: Unable to register external object of type \"TNoSuchClass\". Class not found"},
      {"begin WrapAs('TSize2'); end",
       "error: Unable to register external object of type \"TSize2\". Class not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string got = RunScript(c.body);
    // For an "error: " expectation, the got text must begin with the fixed first line the engine
    // puts before a runtime error, and the rest of the expectation must appear somewhere after it.
    if (std::string(c.want).rfind("error: ", 0) == 0) {
      const std::string head = "error: 运行脚本事件(Run)出现异常：\r\n";
      EXPECT_EQ(got.substr(0, head.size()), head) << got;
      // substr(7) drops the expectation's own "error: " prefix, because the head check has already
      // covered it.
      EXPECT_NE(got.find(std::string(c.want).substr(7)), std::string::npos) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(ScriptUnitTest, OwnedWrapsAreFreedOnceAndSharedOnesNever) {
  test::UnitProbe& probe = test::Probe();
  // destroyed maps a box's width to the number of times that box was destroyed. It is cleared
  // first so counts from earlier tests do not leak in, since the probe is shared.
  probe.destroyed.clear();
  // The width-2 box is dropped by assigning nil, the width-5 box is freed explicitly, and
  // SharedBox is only read. The script never sets Result, so it returns "".
  EXPECT_EQ(RunScript("var b: TBox; begin b := MakeBox(2); b := nil; MakeBox(5).Free; SharedBox.Width; end"), "");
  // the two owned boxes (widths 2 and 5) destroyed once each; the shared one never
  EXPECT_EQ(probe.destroyed, (std::map<int32_t, int>{{2, 1}, {5, 1}}));
}

TEST(ScriptUnitTest, RecordCopiersRoundTrip) {
  test::UnitProbe& probe = test::Probe();
  // The values sit at awkward spots on purpose: negative and five-digit numbers, non-ASCII text,
  // and fractional long doubles.
  probe.rect = TRect{-1, 2, 300, 40000};
  probe.bbh = TBbh{17, "3201", "某单位", "0", "32"};
  TrpfPrintOption o;
  // The comma operator sets several members per statement.
  o.MarginLeft = 11, o.MarginTop = 12, o.MarginRight = 13, o.MarginBottom = 14;
  o.VCenter = true, o.Orient = 1, o.PrintMode = 2, o.PrintRate = 0.75L, o.PreViewRate = 1.25L, o.PrintZero = true;
  o.PageType = 9, o.PageSizeWidth = 2100, o.PageSizeHeight = 2970, o.RowsPerPage = 20, o.AlwaysHead = 1, o.MultiPage = 1;
  o.FloatRowCount = 3, o.FloatColCount = 4, o.FixRowCount = 5, o.FixColCount = 6, o.HeaderFontSizeRate = 1.5L;
  o.ZoomCellFontSizeByViewRate = true, o.CellFontSizeRate = 0.5L, o.NeedPageNum = true;
  o.NoPrintRow = "1,2", o.NoPrintCol = "C", o.PageHeader = "表头", o.PageTail = "tail";
  o.ColorPrint = true, o.PrinterName = "PDF", o.SumOnPerPage = 2, o.Reserved = "keep";
  probe.option = o;

  // Each ...Out result is passed straight to the matching ...In routine. Equality afterwards shows
  // that the pair carries every member of each record across and back.
  EXPECT_EQ(RunScript("begin RectIn(RectOut); BbhIn(BbhOut); OptionIn(OptionOut); end"), "");
  EXPECT_EQ(probe.rect, (TRect{-1, 2, 300, 40000}));
  EXPECT_EQ(probe.bbh, (TBbh{17, "3201", "某单位", "0", "32"}));
  EXPECT_EQ(probe.option, o);

  // the four members no copier touches keep the engine's values
  probe.option = TrpfPrintOption{};
  // Non-default values are set in the four members no copier touches. The script then writes other
  // values into them, and into fields only the script record has, so only PageSizeWidth may
  // change.
  probe.option.ColorPrint = true, probe.option.PrinterName = "P", probe.option.SumOnPerPage = 1, probe.option.Reserved = "r";
  EXPECT_EQ(RunScript("var o: TPrintOption; begin o.ColorPrint := False; o.PrinterName := 'x'; o.HjRowOption := hjLastPage;"
                " o.PageOption := 'y'; o.PageSize.cx := 5; OptionIn(o); end"),
            "");
  EXPECT_TRUE(probe.option.ColorPrint);
  EXPECT_EQ(probe.option.PrinterName, "P");
  EXPECT_EQ(probe.option.SumOnPerPage, 1);
  EXPECT_EQ(probe.option.Reserved, "r");
  // The script's PageSize.cx arrives in the engine's PageSizeWidth, as the 5 shows.
  EXPECT_EQ(probe.option.PageSizeWidth, 5);

  // CellInto fills the script record from probe.cell. The Result concatenates id 42, name A1, type
  // N, length 16 and decimals 2 into "42A1N162".
  probe.cell = TRpDataCellInfo{42, "A1", 'N', 16, 2};
  EXPECT_EQ(RunScript("var c: TDataCellInfo; begin CellInto(c); Result := IntToStr(c.id) + c.name + c.type_ + IntToStr(c.len) +"
                " IntToStr(c.dec); end"),
            "42A1N162");
}

}  // namespace
