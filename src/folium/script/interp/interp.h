#pragma once
// The interpreter of the task scripts' Pascal dialect. compile() turns a
// script text into a Program; the host then runs its main block or calls
// its routines by name. All texts are GBK bytes.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "folium/script/interp/host.h"
#include "folium/script/interp/value.h"
#include "rtl/Variants.h"
#include "rtl/exceptions.h"

namespace folium::script::interp {

struct Message {
  enum Kind { Hint, Warning, Error };
  Kind kind = Error;
  std::string unit;  // the unit or include the position is in
  int line = 0;
  int col = 0;
  std::string text;
  // One line: "Error: text [line: 3, column: 7]", with ", unit: name" for
  // positions inside an include.
  std::string ToString() const;
};

// Gives the text of an include; false when there is none.
using IncludeHandler = std::function<bool(const std::string& name, std::string& text)>;
using OutputHandler = std::function<void(std::string_view)>;

// A failure while a script runs, with the position it happened at.
class EScriptError : public rtl::Exception {
 public:
  EScriptError(std::string message, std::string bare, int line, int col)
      : rtl::Exception(std::move(message)), FBare(std::move(bare)), FLine(line), FCol(col) {}
  ~EScriptError() override;
  const std::string& BareMessage() const { return FBare; }  // without position
  int Line() const { return FLine; }
  int Col() const { return FCol; }

 private:
  std::string FBare;
  int FLine, FCol;
};

struct ProgramData;
class Program;

// One routine of a compiled program, called by the host. Calls may nest: a
// callback the routine reaches may call routines of the same program.
class Method {
 public:
  // Throws EScriptError when the routine has no such parameter or the value
  // does not fit its type.
  void SetParam(std::string_view name, const rtl::Variant& v);
  // A native object as a script object of the named class (not owned by the
  // script); nil for nullptr.
  void SetParamObject(std::string_view name, void* native, std::string_view className);
  rtl::Variant GetParam(std::string_view name) const;
  // Runs the routine; its result, or Unassigned for a procedure. By-reference
  // parameters carry what the routine wrote.
  rtl::Variant Call();
  const std::string& Name() const;

  // The same without variants.
  void SetParamValue(std::string_view name, const Value& v);
  Value GetParamValue(std::string_view name) const;
  Value CallValue();

 private:
  friend class Program;
  Method(Program& p, int routine);
  Program& FProgram;
  int FRoutine;
  std::vector<Value> FArgs;
};

class Program {
 public:
  ~Program();
  bool HasErrors() const;
  const std::vector<Message>& Messages() const;
  void SetOutput(OutputHandler out);
  // The object the host binds the program to; callbacks reach it through
  // CallInfo::UserObject.
  void SetUserObject(void* obj);
  void* UserObject() const;
  // Prepares the global variables (once); keeps them until the program ends.
  void Start();
  // Starts and runs the main block.
  void RunMain();
  // The routine of that name (without regard to case) or nullptr; owned by
  // the program.
  Method* GetMethod(std::string_view name);
  // Asks the running main block or routine to stop: it fails with the script
  // error "Script stopped" at its next loop pass or call, and no
  // try..except of the script holds it. Safe from any thread; a request
  // made while nothing runs is dropped when the next run starts.
  void RequestStop();

  ProgramData& Data() { return *FData; }

 private:
  friend struct Compiler;
  friend class Method;
  Program();
  std::unique_ptr<ProgramData> FData;
  std::vector<std::unique_ptr<Method>> FMethods;
};

struct CompileResult {
  std::unique_ptr<Program> program;  // always set; may hold errors
  bool ok = false;
};

// Host declarations are shared by every program compiled with them.
CompileResult Compile(std::string_view text, std::string_view unitName, IncludeHandler include = {},
                      std::shared_ptr<const HostLibrary> host = nullptr);

// The text of a value as Print shows it.
std::string ValueToText(const Value& v);

}  // namespace folium::script::interp
