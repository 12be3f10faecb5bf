// The script unit "Rpsystem". Each callback reads its arguments by name and
// calls one routine of the engine's foundation or of the platform layers;
// registry values live in the program's own registry store, commands run
// without a shell, and there is no service manager to ask.

#include "folium/script/uScriptUnit_Rpsystem.h"

#include <QFontDatabase>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "folium/base/filefunc.h"
#include "folium/base/regfunc.h"
#include "folium/base/sysfunc.h"
#include "folium/kit/printfunc.h"
#include "folium/script/uScriptArgs.h"
#include "folium/script/uScriptUnit_Classes.h"
#include "folium/script/uScriptUnit_Graphics.h"
#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "platform/http/netfunc.h"
#include "platform/process/process.h"
#include "rtl/StrUtils.h"
#include "rtl/AnsiText.h"
#include "rtl/Streams.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

namespace fs = std::filesystem;
using TStringMapRef = rpsystem::TStringMap;
using scriptargs::Bool;
using scriptargs::Int;
using scriptargs::ObjArg;
using scriptargs::Self;
using scriptargs::Str;
using scriptargs::StreamArg;
using scriptargs::StringsArg;

// Sets the return value the script sees; only callbacks declared as functions call it, and
// procedures leave it alone.
void Result(TProgramInfo& info, rtl::Variant v) { info.SetResult(v); }


// The root key arrives as a script integer and is cast through uint32_t, so a negative int32 gets
// its unsigned bit pattern back: -2147483646 becomes 0x80000002, the value the HKEY_LOCAL_MACHINE
// constant below was stored from.
HKEY RootArg(TProgramInfo& info) { return static_cast<HKEY>(static_cast<uint32_t>(Int(info, "RootKey"))); }

// Turns a script's stored path into a filesystem path; the callbacks below use it for paths that
// must already exist, and use platform::ToNativePath for targets being created or renamed to.
fs::path Native(std::string_view stored) { return platform::ResolveStoredPath(stored); }

// ---- file names as the class library cuts them ("\", "/" and ":" end a folder) --

// LastDelimiter counts from 1 (0: none).
size_t AfterFolder(std::string_view fn) { return static_cast<size_t>(rtl::LastDelimiter("\\/:", fn)); }

// Keeps everything up to and including the last folder delimiter: for "C:\dir\a.txt" LastDelimiter
// gives 7, so the result is "C:\dir\"; with no delimiter it gives 0 and the result is empty.
std::string ExtractFilePath(std::string_view fn) { return std::string(fn.substr(0, AfterFolder(fn))); }
// The part after the last folder delimiter: "C:\dir\a.txt" gives "a.txt", and a name with no
// delimiter comes back whole.
std::string ExtractFileName(std::string_view fn) { return std::string(fn.substr(AfterFolder(fn))); }
// Same as ExtractFilePath but without the trailing delimiter: "C:\dir\a.txt" gives "C:\dir", while
// "C:\a.txt" keeps "C:\" because the character before the slash is ':'.
std::string ExtractFileDir(std::string_view fn) {
  std::string path = ExtractFilePath(fn);
  // "C:\" and "\" keep their delimiter
  if (path.size() > 1 && (path.back() == '\\' || path.back() == '/') && path[path.size() - 2] != ':')
    path.pop_back();
  return path;
}
// Where the extension starts, or npos.
size_t ExtStart(std::string_view fn) {
  // Dots count as delimiters here only so that a folder delimiter after the last dot wins: "a.txt"
  // gives i=2 and fn[1] is '.', so the extension starts at 1; "dir.x/file" gives the slash, so
  // there is no extension.
  const auto i = static_cast<size_t>(rtl::LastDelimiter(".\\/:", fn));
  return i > 0 && fn[i - 1] == '.' ? i - 1 : std::string_view::npos;
}
// Includes the dot, e.g. ".txt"; a name without an extension gives an empty text.
std::string ExtractFileExt(std::string_view fn) {
  const size_t i = ExtStart(fn);
  return i == std::string_view::npos ? std::string() : std::string(fn.substr(i));
}
// std::min turns npos into the full length, so a name without an extension just gets ext appended:
// "a.txt" with ".csv" gives "a.csv", "file" with ".csv" gives "file.csv".
std::string ChangeFileExt(std::string_view fn, std::string_view ext) {
  return std::string(fn.substr(0, std::min(ExtStart(fn), fn.size()))) + std::string(ext);
}

// An empty name gives false without touching the filesystem, and any filesystem error is held in
// ec and also reads as false; directories give false.
bool IsFile(std::string_view fn) {
  std::error_code ec;
  return !fn.empty() && fs::is_regular_file(Native(fn), ec);
}

// ---- the printer ----------------------------------------------------------------

// The program's printer as scripts drive it (named as scripts know it): a job runs between BeginDoc
// and EndDoc, and the canvas draws on it only then.
class TPrinter : public rtl::TObject {
 public:
  // Only one job may run at a time, so a second BeginDoc throws. The painter is stored only after
  // begin succeeds, so a failed start leaves Printing false and the canvas untouched. The document
  // name is taken from Title here and nowhere else.
  void BeginDoc() {
    if (FPainter) throw rtl::Exception("打印任务已经开始");
    kit::Printer().setDocName(platform::toQ(Title));
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&kit::Printer())) throw rtl::Exception("无法开始打印");
    FPainter = std::move(painter);
    Canvas.SetPainter(FPainter.get());
    FAborted = false;
    FPage = 1;
  }
  // Outside a job this does nothing; inside one it advances the page and the count PageNumber
  // reports.
  void NewPage() {
    if (!FPainter) return;
    kit::Printer().newPage();
    ++FPage;
  }
  // Ends the job normally; FAborted keeps whatever the last BeginDoc or Abort set.
  void EndDoc() { Finish(); }
  // Cancels the printer job before detaching and ending the painter; Aborted stays true until the
  // next BeginDoc resets it. Outside a job nothing changes.
  void Abort() {
    if (!FPainter) return;
    kit::Printer().abort();
    FAborted = true;
    Finish();
  }
  // True exactly while a painter exists, from a successful BeginDoc until EndDoc or Abort.
  bool Printing() const { return FPainter != nullptr; }
  bool Aborted() const { return FAborted; }
  int32_t PageNumber() const { return FPage; }
  // The lists are read anew on every request, each into a list of its own:
  // the script's to change and free, and never kept past the script.
  static std::unique_ptr<rtl::TStrings> Printers() {
    auto list = std::make_unique<classes::TStringList>();
    for (const std::string& name : kit::InstalledPrinters()) list->Add(name);
    return list;
  }
  static std::unique_ptr<rtl::TStrings> Fonts() {
    auto list = std::make_unique<classes::TStringList>();
    for (const QString& family : QFontDatabase::families()) list->Add(platform::fromQ(family));
    return list;
  }
  // Matches the current printer's name against the installed list by exact text; -1 means the
  // current printer is not in the list.
  int32_t PrinterIndex() {
    const std::vector<std::string> names = kit::InstalledPrinters();
    const std::string current = kit::GetCurrentPrinterName();
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == current) return static_cast<int32_t>(i);
    return -1;
  }
  // Index counts from 0 into a fresh read of the installed printers; -1 or the list's size throws
  // rather than selecting anything.
  void SetPrinterIndex(int32_t index) {
    const std::vector<std::string> names = kit::InstalledPrinters();
    if (index < 0 || index >= static_cast<int32_t>(names.size())) throw rtl::Exception("打印机序号越界");
    kit::SelectPrinterByName(names[static_cast<size_t>(index)]);
  }
  // The printable area in device pixels at the printer's current resolution; PageWidth and
  // PageHeight report its size, so they change with paper, orientation and resolution.
  QRect PageRect() const { return kit::Printer().pageLayout().paintRectPixels(kit::Printer().resolution()); }

  // Read only by BeginDoc, so a change made during a job names the next document, not the running
  // one.
  std::string Title;
  // Shared with scripts through GetCanvas; it draws only while BeginDoc has given it a painter.
  graphics::TCanvas Canvas;

 private:
  // The canvas is detached before the painter ends and is freed, so it never keeps a pointer to a
  // destroyed painter. With no job running only the detach happens.
  void Finish() {
    Canvas.SetPainter(nullptr);
    if (FPainter) FPainter->end();
    FPainter.reset();
  }
  // Non-null exactly while a job runs; Printing and the NewPage and Abort guards depend on this.
  std::unique_ptr<QPainter> FPainter;
  bool FAborted = false;
  // 0 before the first job; BeginDoc sets 1 and each NewPage adds one.
  int32_t FPage = 0;
};

// Hands a list to the script, which owns it from then on.
void GiveList(TProgramInfo& info, std::unique_ptr<rtl::TStrings> list) {
  // The wrapper is built with ownership while the unique_ptr still holds the list, so if wrapping
  // throws the list is still freed; release only follows success, so it is never deleted twice.
  const rtl::Variant v = WrapScriptObject(info, static_cast<rtl::TObject*>(list.get()), "TStringList", true);
  (void)list.release();
  Result(info, v);
}

// One printer for the whole program, built on first use; every TPrinter the scripts see wraps this
// same object.
TPrinter& ScriptPrinter() {
  static TPrinter printer;
  return printer;
}

class TScriptUnit_SYSTEM : public TScriptUnit {
 public:
  // The unit depends on Classes and Graphics because its declarations use their TStrings, TStream,
  // TStringList and TCanvas types.
  TScriptUnit_SYSTEM() : FUnit("Rpsystem") {
    FUnit.DependsOn("Classes").DependsOn("Graphics");
    AddSynonymDecl(FUnit, "Hkey", "integer");
    AddSynonymDecl(FUnit, "TPrinterCanvas", "TCanvas");
    AddSynonymDecl(FUnit, "DateTime", "TDateTime");
    AddEnumDecl(FUnit, "TPrinterOrientation = (poPortrait, poLandscape);");
    AddEnumDecl(FUnit, "TPrintMode=(pmscale,pmFillScreen,pmAutofit);");
    AddEnumDecl(FUnit, "THjRowOption=(hOnone,hoxj,hohj);");
    // Declared for scripts to fill and pass on; no callback in this unit reads it.
    AddRecordDecl(FUnit,
                  "TPrintOption = record ColorPrint:Boolean; Margin:TRect;"
                  "VCenter,HCenter:boolean;Orientation:TPrinterOrientation;PrintMode:TPrintMode;"
                  "PrintRate:float;ViewRate :float;PrintZero:Boolean;NoPrintData:Boolean;"
                  "PageType:integer;PageSize:TSize;PrinterName:string;PlanarRowcount:integer;"
                  "PrintHeadcellperpage:integer;HjRowOption:THjRowOption;PageOption:String;"
                  "MultiPage:Boolean;FloatRowCount,FloatColCount:Integer;FixRowCount,FixColCount:Integer;"
                  "headerFontSizeRate :float;zoomHeaderFontSizeByViewRate :boolean;cellFontSizeRate :float;"
                  "zoomCellFontSizeByViewRate :boolean;needPageNum:boolean;noPrintRow:string;noPrintCol:string;"
                  "pageheader:string;pagetail:string;end;");
    // The enum TPrinterOrientation is declared above, before the TPrinter class whose Orientation
    // property uses it.
    DeclarePrinter(FUnit.Class("TPrinter"));
    DeclareStringMap(FUnit.Class("TStringMap"));
    DeclareTexts();
    DeclareFiles();
    DeclareRegistry();
    DeclareSystem();
  }
  HostUnit& GetUnit() override { return FUnit; }

 private:
  // Methods reach the object through Self<P>(obj); showPrinterDlg, Orientation and Copies act on
  // kit::Printer() directly, so they change the program-wide printer whatever object they are
  // called on.
  static void DeclarePrinter(HostClass& c) {
    using P = TPrinter;
    // Wraps the argument-free procedures; the lambdas passed in capture nothing, so they convert
    // to the plain function pointer fn.
    auto proc = [&c](std::string_view decl, void (*fn)(P&)) {
      AddMethodDecl(c, decl, [fn](TProgramInfo&, void* obj) { fn(Self<P>(obj)); });
    };
    // Nothing to refresh: Printers and Fonts build their lists at each call.
    proc("procedure Refresh;", [](P&) {});  // the lists are read anew on every request
    proc("procedure NewPage;", [](P& p) { p.NewPage(); });
    proc("procedure EndDoc;", [](P& p) { p.EndDoc(); });
    proc("procedure BeginDoc;", [](P& p) { p.BeginDoc(); });
    proc("procedure Abort;", [](P& p) { p.Abort(); });
    // Runs a modal print dialog on the shared printer; the result is true only when the user
    // accepts, and settings chosen there apply to later jobs.
    AddMethodDecl(c, "function showPrinterDlg:boolean;", [](TProgramInfo& info, void*) {
      QPrintDialog dialog(&kit::Printer());
      Result(info, rtl::Variant(dialog.exec() == QDialog::Accepted));
    });
    // Each property maps onto the Get and Set methods declared below it; read-only properties
    // declare no setter.
    for (const char* prop :
         {"property Title: string read GetTitle write SetTitle;", "property Printers: TStrings read GetPrinters;",
          "property Printing: Boolean read GetPrinting;",
          "property PrinterIndex: Integer read GetPrinterIndex write SetPrinterIndex;",
          "property PageNumber: Integer read GetPageNumber;", "property PageWidth: Integer read GetPageWidth;",
          "property PageHeight: Integer read GetPageHeight;",
          "property Orientation: TPrinterOrientation read GetOrientation write SetOrientation;",
          "property Fonts: TStrings read GetFonts;", "property Copies: Integer read GetNumCopies write SetNumCopies;",
          "property Canvas: TCanvas read GetCanvas;", "property Aborted: Boolean read GetAborted;"})
      AddPropertyDecl(c, prop);
    AddMethodDecl(c, "procedure SetTitle(value :string);",
                  [](TProgramInfo& info, void* obj) { Self<P>(obj).Title = Str(info, "value"); });
    AddMethodDecl(c, "function GetTitle:string;",
                  [](TProgramInfo& info, void* obj) { Result(info, rtl::Variant(Self<P>(obj).Title)); });
    AddMethodDecl(c, "function GetPrinters:TStrings;", [](TProgramInfo& info, void* obj) {
      Self<P>(obj);
      GiveList(info, P::Printers());
    });
    AddMethodDecl(c, "function GetPrinting:Boolean;",
                  [](TProgramInfo& info, void* obj) { Result(info, rtl::Variant(Self<P>(obj).Printing())); });
    AddMethodDecl(c, "procedure SetPrinterIndex(value :Integer);",
                  [](TProgramInfo& info, void* obj) { Self<P>(obj).SetPrinterIndex(Int(info, "value")); });
    AddMethodDecl(c, "function GetPrinterIndex:Integer;",
                  [](TProgramInfo& info, void* obj) { Result(info, rtl::Variant(Self<P>(obj).PrinterIndex())); });
    AddMethodDecl(c, "function GetPageNumber:Integer;",
                  [](TProgramInfo& info, void* obj) { Result(info, rtl::Variant(Self<P>(obj).PageNumber())); });
    AddMethodDecl(c, "function GetPageWidth:Integer;", [](TProgramInfo& info, void* obj) {
      Result(info, rtl::Variant(static_cast<int32_t>(Self<P>(obj).PageRect().width())));
    });
    AddMethodDecl(c, "function GetPageHeight:Integer;", [](TProgramInfo& info, void* obj) {
      Result(info, rtl::Variant(static_cast<int32_t>(Self<P>(obj).PageRect().height())));
    });
    // Only the ordinal 1, poLandscape, gives landscape; 0 and any other value give portrait.
    AddMethodDecl(c, "procedure SetOrientation(value :TPrinterOrientation);", [](TProgramInfo& info, void*) {
      kit::Printer().setPageOrientation(Int(info, "value") == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    });
    // Returns the ordinal: 1 for landscape, 0 for every other layout.
    AddMethodDecl(c, "function GetOrientation:TPrinterOrientation;", [](TProgramInfo& info, void*) {
      Result(info, rtl::Variant(int32_t(kit::Printer().pageLayout().orientation() == QPageLayout::Landscape)));
    });
    AddMethodDecl(c, "function GetFonts:TStrings;", [](TProgramInfo& info, void* obj) {
      Self<P>(obj);
      GiveList(info, P::Fonts());
    });
    // The value goes straight to QPrinter::setCopyCount without range checks here.
    AddMethodDecl(c, "procedure SetNumCopies(value :Integer);",
                  [](TProgramInfo& info, void*) { kit::Printer().setCopyCount(Int(info, "value")); });
    AddMethodDecl(c, "function GetNumCopies:Integer;", [](TProgramInfo& info, void*) {
      Result(info, rtl::Variant(static_cast<int32_t>(kit::Printer().copyCount())));
    });
    // Wrapped without ownership: the canvas belongs to the static printer, so the script must not
    // free it, and it lives as long as the program.
    AddMethodDecl(c, "function GetCanvas:TCanvas;", [](TProgramInfo& info, void* obj) {
      Result(info, WrapScriptObject(info, &Self<P>(obj).Canvas, "TCanvas", false));
    });
    AddMethodDecl(c, "function GetAborted:Boolean;",
                  [](TProgramInfo& info, void* obj) { Result(info, rtl::Variant(Self<P>(obj).Aborted())); });
  }

  static void DeclareStringMap(HostClass& c) {
    // Every method goes through the wrapper's Map() to the folium::TStringMap it holds.
    auto map = [](void* obj) -> folium::TStringMap& { return Self<TStringMapRef>(obj).Map(); };
    AddMethodDecl(c, "procedure saveToStream(stm :TStream);",
                  [map](TProgramInfo& info, void* obj) { map(obj).saveToStream(StreamArg(info, "stm")); });
    AddMethodDecl(c, "procedure loadFromStream(stm :TStream);",
                  [map](TProgramInfo& info, void* obj) { map(obj).loadFromStream(StreamArg(info, "stm")); });
    AddMethodDecl(c, "procedure saveToFile(const fn :string);",
                  [map](TProgramInfo& info, void* obj) { map(obj).saveToFile(Str(info, "fn")); });
    AddMethodDecl(c, "procedure loadFromFile(const fn :string);",
                  [map](TProgramInfo& info, void* obj) { map(obj).loadFromFile(Str(info, "fn")); });
    AddMethodDecl(c, "function count:integer;",
                  [map](TProgramInfo& info, void* obj) { Result(info, rtl::Variant(int32_t(map(obj).count()))); });
    AddMethodDecl(c, "procedure clear;", [map](TProgramInfo&, void* obj) { map(obj).clear(); });
    AddMethodDecl(c, "procedure mergeStr(const s  :string);",
                  [map](TProgramInfo& info, void* obj) { map(obj).mergeStr(Str(info, "s")); });
    AddMethodDecl(c, "procedure merge(map :TStringMap);", [map](TProgramInfo& info, void* obj) {
      // A nil map argument makes merge do nothing.
      if (auto* other = ObjArg<TStringMapRef>(info, "map")) map(obj).merge(other->Map());
    });
    AddMethodDecl(c, "function tostring:String;",
                  [map](TProgramInfo& info, void* obj) { Result(info, rtl::Variant(map(obj).tostring())); });
    AddMethodDecl(c, "function remove(const name :string):string;",
                  [map](TProgramInfo& info, void* obj) { Result(info, rtl::Variant(map(obj).remove(Str(info, "name")))); });
    AddMethodDecl(c, "function setValue(const name :string; const value:string):string;",
                  [map](TProgramInfo& info, void* obj) {
                    Result(info, rtl::Variant(map(obj).setValue(Str(info, "name"), Str(info, "value"))));
                  });
    AddMethodDecl(c, "function getValueDef(const name :string; const def :string='):String;",
                  [map](TProgramInfo& info, void* obj) {
                    Result(info, rtl::Variant(map(obj).getValueDef(Str(info, "name"), Str(info, "def"))));
                  });
    // Entries outside the map give an empty text rather than reading past it.
    AddMethodDecl(c, "function getValue(i :integer):string;", [map](TProgramInfo& info, void* obj) {
      const int32_t i = Int(info, "i");
      folium::TStringMap& m = map(obj);
      Result(info, rtl::Variant(i >= 0 && i < m.count() ? m.getValue(i) : std::string()));
    });
    // Same bounds rule as getValue, here for the entry's name: index -1 or count gives an empty
    // text.
    AddMethodDecl(c, "function getValueName(i :integer):string;", [map](TProgramInfo& info, void* obj) {
      const int32_t i = Int(info, "i");
      folium::TStringMap& m = map(obj);
      Result(info, rtl::Variant(i >= 0 && i < m.count() ? m.getValueName(i) : std::string()));
    });
    AddMethodDecl(c, "function setbool(const name :string; const value :boolean):boolean;",
                  [map](TProgramInfo& info, void* obj) {
                    Result(info, rtl::Variant(map(obj).setbool(Str(info, "name"), Bool(info, "value"))));
                  });
    AddMethodDecl(c, "function getBool(const name :string; const def :boolean=false):boolean;",
                  [map](TProgramInfo& info, void* obj) {
                    Result(info, rtl::Variant(map(obj).getBool(Str(info, "name"), Bool(info, "def"))));
                  });
    AddMethodDecl(c, "function setInt(const name :string; const value :integer):integer;",
                  [map](TProgramInfo& info, void* obj) {
                    Result(info, rtl::Variant(map(obj).setInt(Str(info, "name"), Int(info, "value"))));
                  });
    AddMethodDecl(c, "function getInt(const name :string; const def :integer=0):integer;",
                  [map](TProgramInfo& info, void* obj) {
                    Result(info, rtl::Variant(map(obj).getInt(Str(info, "name"), Int(info, "def"))));
                  });
    // Float arguments have no helper like Str or Int, so they are read with AsDouble and the
    // result is widened to double for the Variant.
    AddMethodDecl(c, "function setFlt(const name :string; const value :float):float;",
                  [map](TProgramInfo& info, void* obj) {
                    Result(info, rtl::Variant(static_cast<double>(
                                     map(obj).setFlt(Str(info, "name"), info.Value("value").AsDouble()))));
                  });
    AddMethodDecl(c, "function getFlt(const name :string; const def :float):float;",
                  [map](TProgramInfo& info, void* obj) {
                    Result(info, rtl::Variant(static_cast<double>(
                                     map(obj).getFlt(Str(info, "name"), info.Value("def").AsDouble()))));
                  });
    AddMethodDecl(c, "function exists(const name: string):boolean;",
                  [map](TProgramInfo& info, void* obj) { Result(info, rtl::Variant(map(obj).exists(Str(info, "name")))); });
    // Deletes through rtl::TObject*, the type the constructor stored the new wrapper as.
    AddDestroyDecl(c, [](void* obj) { delete static_cast<rtl::TObject*>(obj); });
    // The separator, the equals text and the sync flag go to the new map, which the wrapper then
    // owns through the unique_ptr.
    AddConstructorDecl(c, "create(ssep: String; sequal: String; sync: boolean=false)", [](TProgramInfo& info, void*& obj) {
      auto own = std::make_unique<folium::TStringMap>(Str(info, "ssep"), Str(info, "sequal"), Bool(info, "sync"));
      obj = static_cast<rtl::TObject*>(new TStringMapRef(std::move(own)));
    });
  }

  using Fn = void (*)(TProgramInfo&);
  // Registers a unit-level function or procedure in FUnit; the callback gets only the call's
  // TProgramInfo, no object.
  void Fun(std::string_view decl, Fn fn) { AddFunctionDecl(FUnit, decl, fn); }

  void DeclareTexts() {
    // Hands out the one shared printer without ownership, so freeing it in a script is not the
    // script's job.
    Fun("function Printer: TPrinter;",
        [](TProgramInfo& info) { Result(info, WrapScriptObject(info, &ScriptPrinter(), "TPrinter", false)); });
    Fun("function  GetCellNameByRowCol(row,col:integer):String;", [](TProgramInfo& info) {
      Result(info, rtl::Variant(GetCellNameByRowCol(Int(info, "row"), Int(info, "col"))));
    });
    Fun("function  getTempPath():String;", [](TProgramInfo& info) { Result(info, rtl::Variant(getTempPath())); });
    // Each call asks for a new name ending in ".tmp".
    Fun("function  getTempFileName():String;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(getTempFileName(".tmp"))); });
    Fun("procedure str2file(const s, fn :string);", [](TProgramInfo& info) { str2file(Str(info, "s"), Str(info, "fn")); });
    Fun("function  file2str(const fn :string):string;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(file2str(Str(info, "fn")))); });
    // Two booleans become the rtl flag set: ReplaceAll true and IgnoreCase false give rfReplaceAll
    // alone, both false give 0, which replaces only the first match.
    Fun("function StringReplace(const S, OldPattern, NewPattern: string; ReplaceAll, IgnoreCase :boolean): string;",
        [](TProgramInfo& info) {
          const int flags = (Bool(info, "ReplaceAll") ? rtl::rfReplaceAll : 0) | (Bool(info, "IgnoreCase") ? rtl::rfIgnoreCase : 0);
          Result(info, rtl::Variant(rtl::StringReplace(Str(info, "S"), Str(info, "OldPattern"), Str(info, "NewPattern"), flags)));
        });
    Fun("Procedure CutStrToList(Str,SubStr:String;StrList:TStrings);", [](TProgramInfo& info) {
      CutStrToList(Str(info, "Str"), Str(info, "SubStr"), StringsArg(info, "StrList"));
    });
    // s is a var parameter: the head cut off is the result, and what strCut leaves in s is written
    // back to the script's variable.
    Fun("Function strCut(var s:string;const SubStr:String):string;", [](TProgramInfo& info) {
      std::string s = Str(info, "s");
      const std::string head = strCut(s, Str(info, "SubStr"));
      Result(info, rtl::Variant(head));
      info.SetValue("s", rtl::Variant(s));
    });
    // Only the first character of c is used as the fill; an empty c falls back to a space, so
    // c="0ab" pads with '0'.
    Fun("procedure setStrLength(var s :String; l :integer; c :String);", [](TProgramInfo& info) {
      std::string s = Str(info, "s");
      const std::string c = Str(info, "c");
      setStrLength(s, Int(info, "l"), c.empty() ? ' ' : c[0]);
      info.SetValue("s", rtl::Variant(s));
    });
    Fun("function strMatch(regex: String; s:String ):boolean;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(strMatch(Str(info, "regex"), Str(info, "s")))); });
    Fun("function  isIntStr(const Str:String):Boolean;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(isIntStr(Str(info, "Str")))); });
    Fun("function  isFltStr(const Str:String):Boolean;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(isFltStr(Str(info, "Str")))); });
    Fun("function  ensureNotStartWith(const s,bwith:string):string;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(ensureNotStartWith(Str(info, "s"), Str(info, "bwith")))); });
    Fun("function  ensureNotEndWith(const s,ewith:string):string;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(ensureNotEndWith(Str(info, "s"), Str(info, "ewith")))); });
    Fun("function  ensureStartWith(const s,bwith:string):string;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(ensureStartWith(Str(info, "s"), Str(info, "bwith")))); });
    Fun("function  ensureEndWith(const s,ewith:string):string;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(ensureEndWith(Str(info, "s"), Str(info, "ewith")))); });
    Fun("function startWith(const s,swith:String):boolean;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(startWith(Str(info, "s"), Str(info, "swith")))); });
    Fun("function endWith(const s,ewith:String):boolean;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(endWith(Str(info, "s"), Str(info, "ewith")))); });
    // Counts only the first character of cf; an empty cf gives -1 instead of calling CharCount.
    Fun("function CharCount(const s :String; cf: string):Integer;", [](TProgramInfo& info) {
      const std::string cf = Str(info, "cf");
      Result(info, rtl::Variant(int32_t(cf.empty() ? -1 : CharCount(Str(info, "s"), cf[0]))));
    });
    // Works on a copy of s and writes it back, so the script's variable gets the updated text; sep
    // and equal default to CRLF and '='.
    Fun("procedure setValue(var s :String;const vname,v:String;const sep:string=#13#10; const equal :String='=');",
        [](TProgramInfo& info) {
          std::string s = Str(info, "s");
          setValue(s, Str(info, "vname"), Str(info, "v"), Str(info, "sep"), Str(info, "equal"));
          info.SetValue("s", rtl::Variant(s));
        });
    // v is written back only when the name is found, so on false the script's variable keeps its
    // old value.
    Fun("function  loadValue(const s ,vname:String;var v:string; const sep:string=#13#10; const equal :String='='):boolean;",
        [](TProgramInfo& info) {
          std::string v;
          const bool found = loadValue(Str(info, "s"), Str(info, "vname"), v, Str(info, "sep"), Str(info, "equal"));
          if (found) info.SetValue("v", rtl::Variant(v));
          Result(info, rtl::Variant(found));
        });
    Fun("function strToHex(const s :String):String;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(strToHex(Str(info, "s")))); });
    Fun("function hexToStr(const s :String):String;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(hexToStr(Str(info, "s")))); });
    Fun("function UrlParamsEncode(const ASrc: string): string;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(platform::UrlEncodeStr(Str(info, "ASrc")))); });
  }

  void DeclareFiles() {
    // drivers must be a list, while VolNames is taken as an optional object and may be nil.
    Fun("procedure listDriver(drivers ,VolNames:TStrings );", [](TProgramInfo& info) {
      listDriver(StringsArg(info, "drivers"), ObjArg<rtl::TStrings>(info, "VolNames"));
    });
    Fun("function  DirectoryExists(const Name: string): Boolean;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(DirExists(Str(info, "Name")))); });
    // True only for regular files, so a directory of that name gives false.
    Fun("function  FileExists(const FileName: string): Boolean;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(IsFile(Str(info, "FileName")))); });
    Fun("procedure listFiles(const dir :String; strs:TStrings; const filter :String ;includeFile,includeDir:boolean; recur :boolean);",
        [](TProgramInfo& info) {
          listFiles(Str(info, "dir"), StringsArg(info, "strs"), Str(info, "filter"), Bool(info, "includeFile"),
                    Bool(info, "includeDir"), Bool(info, "recur"));
        });
    Fun("function  GetApplicationPath :string;", [](TProgramInfo& info) { Result(info, rtl::Variant(ExePath())); });
    Fun("function ExtractFileExt(const FileName: string): string;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(ExtractFileExt(Str(info, "FileName")))); });
    Fun("function ExtractFileName(const FileName: string): string;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(ExtractFileName(Str(info, "FileName")))); });
    Fun("function ExtractFileDir(const FileName: string): string;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(ExtractFileDir(Str(info, "FileName")))); });
    Fun("function ExtractFilePath(const FileName: string): string;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(ExtractFilePath(Str(info, "FileName")))); });
    Fun("function compareFileExt(const fn,ext :STring):boolean;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(compareFileExt(Str(info, "fn"), Str(info, "ext")))); });
    Fun("function GetFileAccessTime(const fn:String):DateTime;",
        [](TProgramInfo& info) { Result(info, rtl::VarFromDateTime(GetFileAccessTime(Str(info, "fn")))); });
    Fun("function GetFileCreateTime(const fn:String):DateTime;",
        [](TProgramInfo& info) { Result(info, rtl::VarFromDateTime(GetFileCreateTime(Str(info, "fn")))); });
    Fun("function GetFileModifyTime(const fn:String):DateTime;",
        [](TProgramInfo& info) { Result(info, rtl::VarFromDateTime(GetFileModifyTime(Str(info, "fn")))); });
    Fun("function SetFileModifyTime(const fn:String;ATime:DateTime):boolean;", [](TProgramInfo& info) {
      Result(info, rtl::Variant(SetFileModifyTime(Str(info, "fn"), info.Value("ATime").AsDouble())));
    });
    Fun("procedure copyDir(const src,dec :string; overwrite:boolean);",
        [](TProgramInfo& info) { copyDir(Str(info, "src"), Str(info, "dec"), Bool(info, "overwrite")); });
    // Only removes directories; std::filesystem::remove fails on a non-empty directory, so that
    // case returns false as well.
    Fun("function RemoveDir(const Dir: string): Boolean;", [](TProgramInfo& info) {
      std::error_code ec;
      const fs::path p = Native(Str(info, "Dir"));
      Result(info, rtl::Variant(fs::is_directory(p, ec) && fs::remove(p, ec)));
    });
    // Creates one level only; an existing directory or a missing parent gives false, with errors
    // held in ec.
    Fun("function CreateDir(const Dir: string): Boolean;", [](TProgramInfo& info) {
      std::error_code ec;
      Result(info, rtl::Variant(fs::create_directory(platform::ToNativePath(Str(info, "Dir")), ec)));
    });
    // Checks for a regular file first, so directories are never removed here and give false.
    Fun("function DeleteFile(const FileName: string): Boolean;", [](TProgramInfo& info) {
      const std::string fn = Str(info, "FileName");
      std::error_code ec;
      Result(info, rtl::Variant(IsFile(fn) && fs::remove(Native(fn), ec)));
    });
    // If the existence check itself fails, ec is set and exists returns false, so the rename is
    // still tried and its own error decides the result.
    Fun("function RenameFile(const OldName, NewName: string): Boolean;", [](TProgramInfo& info) {
      std::error_code ec;
      const fs::path to = platform::ToNativePath(Str(info, "NewName"));
      if (fs::exists(to, ec)) {
        Result(info, rtl::Variant(false));  // never replaces a file
        return;
      }
      fs::rename(Native(Str(info, "OldName")), to, ec);
      Result(info, rtl::Variant(!ec));
    });
    Fun("function ChangeFileExt(const FileName, Extension: string): string;", [](TProgramInfo& info) {
      Result(info, rtl::Variant(ChangeFileExt(Str(info, "FileName"), Str(info, "Extension"))));
    });
    // failIfExists is inverted into CopyFileAtomic's replace flag; the result is true when the
    // source is a regular file and CopyFileAtomic's return tests false.
    Fun("function copyfile(existingFileName,newFileName:String;failIfExists:boolean):Boolean;", [](TProgramInfo& info) {
      const std::string from = Str(info, "existingFileName");
      const fs::path to = platform::ToNativePath(Str(info, "newFileName"));
      const bool replace = !Bool(info, "failIfExists");
      Result(info, rtl::Variant(IsFile(from) && !platform::CopyFileAtomic(Native(from), to, replace)));
    });
    Fun("function ForceDir(Dir: string): Boolean;", [](TProgramInfo& info) { Result(info, rtl::Variant(ForceDir(Str(info, "Dir")))); });
  }

  void DeclareRegistry() {
    // Same call as RegWriteString below; both names are offered to scripts.
    Fun("procedure WriteStrToRegKey(RootKey:HKey;const Key,Name:String;Value:String);", [](TProgramInfo& info) {
      RegWriteStr(RootArg(info), Str(info, "Key"), Str(info, "Name"), Str(info, "Value"));
    });
    Fun("procedure RegWriteString(RootKey:HKey;const Key,Name:String;Value:String);", [](TProgramInfo& info) {
      RegWriteStr(RootArg(info), Str(info, "Key"), Str(info, "Name"), Str(info, "Value"));
    });
    Fun("procedure RegWriteInteger(RootKey:HKey;const Key,Name:String;Value:integer);", [](TProgramInfo& info) {
      RegWriteInteger(RootArg(info), Str(info, "Key"), Str(info, "Name"), Int(info, "Value"));
    });
    Fun("procedure RegWriteBool(RootKey:HKey;const Key,Name:String;Value:boolean);", [](TProgramInfo& info) {
      RegWriteBool(RootArg(info), Str(info, "Key"), Str(info, "Name"), Bool(info, "Value"));
    });
    // The Default argument is returned when RegReadStr finds no value; ReadStrFromRegKey below is
    // the same call under another name.
    Fun("function  RegReadString(RootKey:HKey;const Key,Name:String;const Default:String='):String;",
        [](TProgramInfo& info) {
          Result(info, rtl::Variant(RegReadStr(RootArg(info), Str(info, "Key"), Str(info, "Name"), Str(info, "Default"))));
        });
    Fun("function  RegReadInteger(RootKey:HKey;const Key:String;Name:String;Default:integer=0):integer;",
        [](TProgramInfo& info) {
          Result(info, rtl::Variant(RegReadInteger(RootArg(info), Str(info, "Key"), Str(info, "Name"), Int(info, "Default"))));
        });
    Fun("function  RegReadBool(RootKey:HKey;const Key:String;Name:String):boolean;", [](TProgramInfo& info) {
      Result(info, rtl::Variant(RegReadBool(RootArg(info), Str(info, "Key"), Str(info, "Name"))));
    });
    // Names are appended to the script's list, which is not cleared first; KeyNames below works
    // the same way.
    Fun("procedure RegGetValueNames(RootKey:HKey;const Key:String;ValueNames:TStrings);", [](TProgramInfo& info) {
      rtl::TStrings& list = StringsArg(info, "ValueNames");
      for (const std::string& n : RegGetValueNames(RootArg(info), Str(info, "Key"))) list.Add(n);
    });
    Fun("procedure RegGetKeyNames(RootKey:HKey;const Key:String;KeyNames:TStrings);", [](TProgramInfo& info) {
      rtl::TStrings& list = StringsArg(info, "KeyNames");
      for (const std::string& n : RegListKeyNames(RootArg(info), Str(info, "Key"))) list.Add(n);
    });
    Fun("function  RegDeleteAKey(RootKey:HKey;const DeleteKey:String):boolean;", [](TProgramInfo& info) {
      Result(info, rtl::Variant(RegDelKey(RootArg(info), Str(info, "DeleteKey"))));
    });
    Fun("function  ReadStrFromRegKey(RootKey:HKey;const Key,Name:String;const Default:String='):String;",
        [](TProgramInfo& info) {
          Result(info, rtl::Variant(RegReadStr(RootArg(info), Str(info, "Key"), Str(info, "Name"), Str(info, "Default"))));
        });
    // Each root becomes an Hkey constant stored as int32, so values above 0x7FFFFFFF become
    // negative and RootArg recovers them by its uint32_t cast.
    auto root = [this](const char* name, uint32_t value) {
      AddConstantDecl(FUnit, name, "Hkey", rtl::Variant(static_cast<int32_t>(value)));
    };
    // The five roots use the Win32 predefined root key values for the names they carry.
    root("HKEY_LOCAL_MACHINE", 0x80000002u);
    root("HKEY_CLASSES_ROOT", 0x80000000u);
    root("HKEY_CURRENT_USER", 0x80000001u);
    root("HKEY_USERS", 0x80000003u);
    root("HKEY_CURRENT_CONFIG", 0x80000005u);
  }

  void DeclareSystem() {
    // lpOperation is never read; pFile and pParameters are all that reach ShellOpen.
    Fun("procedure ShellExecute(lpOperation, pFile, pParameters:string);", [](TProgramInfo& info) {
      // Every operation opens, as the desktop offers no other verbs.
      platform::ShellOpen(Str(info, "pFile"), Str(info, "pParameters"));
    });
    // Returns whatever ExeCmd produces for the command text as the script's string result.
    Fun("function execmd(cmd:string):string;", [](TProgramInfo& info) { Result(info, rtl::Variant(ExeCmd(Str(info, "cmd")))); });
    // Negative durations are clamped to 0, so Sleep(-5) returns at once; any other value blocks
    // the thread running the script.
    Fun("procedure Sleep(dwMilliseconds: integer);", [](TProgramInfo& info) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, Int(info, "dwMilliseconds"))));
    });
    Fun("function startService(const name :String):boolean;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(StartServiceByName(Str(info, "name")))); });
    Fun("function stopService(const name :String):boolean;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(StopServiceByName(Str(info, "name")))); });
    // The script's three arguments are passed on, with an empty text as InstallService's fourth
    // argument.
    Fun("function installService(const name,diaplaytext,cmd :string):boolean;", [](TProgramInfo& info) {
      Result(info, rtl::Variant(InstallService(Str(info, "name"), Str(info, "diaplaytext"), Str(info, "cmd"), "")));
    });
    Fun("function unInstallService(const name :string):boolean;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(UninstallService(Str(info, "name")))); });
    Fun("function getServiceState(const name :String):integer;",
        [](TProgramInfo& info) { Result(info, rtl::Variant(GetServiceState(Str(info, "name")))); });
  }

  // The unit named "Rpsystem"; the constructor and every Declare method add to it, and GetUnit
  // hands it to the engine.
  HostUnit FUnit;
};

}  // namespace

// Each call builds a fresh unit with all its declarations, while the printer behind every TPrinter
// stays the one shared static object.
std::unique_ptr<TScriptUnit> CreateRpsystemScriptUnit() { return std::make_unique<TScriptUnit_SYSTEM>(); }

}  // namespace folium
