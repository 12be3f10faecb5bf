// The script unit "RpTask": script classes over the task, report, data,
// drawing and cell wrappers. Each callback reads its arguments by name,
// calls one operation of the engine interface and converts the answer.

#include "folium/script/uScriptUnit_rpTask.h"

#include "folium/model/uRpTask.h"
#include "folium/script/uRpCellWraper.h"
#include "folium/script/uRpDataWraper.h"
#include "folium/script/uRpTaskWraper.h"
#include "folium/script/uScriptArgs.h"
#include "rtl/exceptions.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace folium {

namespace {

using scriptargs::Bool;
using scriptargs::Int;
using scriptargs::Self;
using scriptargs::Str;

// A script object over a wrapper the engine keeps (nil for none).
template <class I>
rtl::Variant Wrap(TProgramInfo& info, const IntfPtr<I>& intf, std::string_view className) {
  return WrapScriptObject(info, intf ? dynamic_cast<rtl::TObject*>(intf.get()) : nullptr, className, false);
}

template <class I, class R>
void Get(HostClass& cls, std::string_view decl, R (I::*op)()) {
  AddMethodDecl(cls, decl, [op](TProgramInfo& info, void* obj) {
    if constexpr (std::is_enum_v<R>)
      info.SetResult(rtl::Variant(static_cast<int32_t>((Self<I>(obj).*op)())));
    else
      info.SetResult(rtl::Variant((Self<I>(obj).*op)()));
  });
}

template <class I>
void Do(HostClass& cls, std::string_view decl, void (I::*op)()) {
  AddMethodDecl(cls, decl, [op](TProgramInfo&, void* obj) { (Self<I>(obj).*op)(); });
}

// One argument read by name, of the operation's own type.
template <class T>
T Arg(TProgramInfo& info, std::string_view name) {
  if constexpr (std::is_same_v<T, bool>)
    return Bool(info, name);
  else if constexpr (std::is_same_v<T, double>)
    return info.Value(name).AsDouble();
  else if constexpr (std::is_integral_v<T>)
    return Int(info, name);
  else
    return Str(info, name);
}

template <class I, class R, class A>
void Get1(HostClass& cls, std::string_view decl, std::string_view a, R (I::*op)(A)) {
  using T = std::remove_cvref_t<A>;
  AddMethodDecl(cls, decl, [op, a = std::string(a)](TProgramInfo& info, void* obj) {
    info.SetResult(rtl::Variant((Self<I>(obj).*op)(Arg<T>(info, a))));
  });
}

template <class I, class A>
void Set1(HostClass& cls, std::string_view decl, std::string_view a, void (I::*op)(A)) {
  using T = std::remove_cvref_t<A>;
  AddMethodDecl(cls, decl, [op, a = std::string(a)](TProgramInfo& info, void* obj) {
    (Self<I>(obj).*op)(Arg<T>(info, a));
  });
}

template <class I, class R, class A, class B>
void Get2(HostClass& cls, std::string_view decl, std::string_view a, std::string_view b, R (I::*op)(A, B)) {
  using TA = std::remove_cvref_t<A>;
  using TB = std::remove_cvref_t<B>;
  AddMethodDecl(cls, decl, [op, a = std::string(a), b = std::string(b)](TProgramInfo& info, void* obj) {
    if constexpr (std::is_void_v<R>)
      (Self<I>(obj).*op)(Arg<TA>(info, a), Arg<TB>(info, b));
    else
      info.SetResult(rtl::Variant((Self<I>(obj).*op)(Arg<TA>(info, a), Arg<TB>(info, b))));
  });
}

template <class I, class R, class... A, size_t... K>
IntfPtr<R> CallByNames(I& self, IntfPtr<R> (I::*op)(A...), TProgramInfo& info, const std::vector<std::string>& names,
                       std::index_sequence<K...>) {
  return (self.*op)(Arg<std::remove_cvref_t<A>>(info, names.at(K))...);
}

// A method answering an engine interface as a script object of className.
template <class I, class R, class... A>
void Obj(HostClass& cls, std::string_view decl, std::string_view className, std::vector<std::string> names,
         IntfPtr<R> (I::*op)(A...)) {
  AddMethodDecl(cls, decl, [op, c = std::string(className), names](TProgramInfo& info, void* obj) {
    IntfPtr<R> r = CallByNames(Self<I>(obj), op, info, names, std::index_sequence_for<A...>{});
    info.SetResult(Wrap(info, r, c));
  });
}

class TScriptUnit_rpTask : public TScriptUnit {
 public:
  TScriptUnit_rpTask() : FUnit("RpTask") {
    AddRecordDecl(FUnit, "TDataCellInfo = record id :integer; name :string; type_:string; len :integer; dec :integer; end;");
    AddRecordDecl(FUnit, "TBbh = record bm :integer; id, name, type_, upid :string; end;");
    HostClass& task = FUnit.Class("TTask");
    FUnit.Class("TUserList");
    HostClass& format = FUnit.Class("TUseridFormat");
    HostClass& report = FUnit.Class("TReport");
    HostClass& data = FUnit.Class("TReportData");
    HostClass& data2 = FUnit.Class("TReportData2", "TReportData");
    HostClass& cell = FUnit.Class("TCell");
    HostClass& ccell = FUnit.Class("TContextCell", "TCell");
    HostClass& draw = FUnit.Class("TReportDraw");
    HostClass& draw2 = FUnit.Class("TReportDraw2", "TReportDraw");
    DeclareTask(task);
    DeclareFormat(format);
    DeclareReport(report);
    DeclareData(data, data2);
    DeclareCell(cell, ccell);
    DeclareDraw(draw, draw2);
    AddFunctionDecl(FUnit, "function getCurrentTask:TTask;", [](TProgramInfo& info) {
      auto* task = static_cast<TTask*>(info.UserObject());
      info.SetResult(Wrap(info, task ? task->GetITask() : IntfPtr<ITask>(), "TTask"));
    });
  }
  HostUnit& GetUnit() override { return FUnit; }

 private:
  static void DeclareTask(HostClass& c) {
    using I = ITask;
    Get(c, "function  getGuid:string;", &I::getGuid);
    Get(c, "function  getMajorVersion:string;", &I::getMajorVersion);
    Get(c, "function  getMinorVersion:string;", &I::getMinorVersion);
    Get(c, "function  getCaption:string;", &I::getCaption);
    Get(c, "function  getName :string;", &I::getName);
    Get(c, "function  getTaskdir:string;", &I::getTaskdir);
    Get(c, "function  getBbqtype:integer;", &I::getBbqtype);
    Get(c, "function  getRegUpid:string;", &I::getRegUpid);
    Get(c, "function  getRegId:string;", &I::getRegId);
    Get(c, "function  getRegName:string;", &I::getRegName);
    Get(c, "function  getRegType:integer;", &I::getRegType);
    Get(c, "function  isPasswordProtected:boolean;", &I::isPasswordProtected);
    Get(c, "function  getTaskAdmin:string;", &I::getTaskAdmin);
    Set1(c, "procedure setRegUpid(const value:string);", "value", &I::setRegUpid);
    Set1(c, "procedure setRegId(const value:string);", "value", &I::setRegId);
    Set1(c, "procedure setRegName(const value:string);", "value", &I::setRegName);
    AddMethodDecl(c, "procedure setRegType(value:integer);", [](TProgramInfo& info, void* obj) {
      Self<I>(obj).setRegType(static_cast<TTaskRegType>(Int(info, "value")));
    });
    Set1(c, "procedure setPasswordProtected(isprotected:boolean);", "isprotected", &I::setPasswordProtected);
    Set1(c, "procedure setTaskAdmin(const value:string);", "value", &I::setTaskAdmin);
    Get2(c, "function  isTaskAdmin(const id, pw:string):boolean;", "id", "pw", &I::isTaskAdmin);
    AddMethodDecl(c, "function  getBbh:TBbh;", [](TProgramInfo& info, void* obj) {
      SetBbhVar(info, "Result", Self<I>(obj).getBbh());
    });
    AddMethodDecl(c, "procedure addBbh(const abbq, id, type_, name, aupid:string);", [](TProgramInfo& info, void* obj) {
      Self<I>(obj).addBbh(Str(info, "abbq"), Str(info, "id"), Str(info, "type_"), Str(info, "name"), Str(info, "aupid"));
    });
    AddMethodDecl(c, "function  seekBbh(const abbq, id, type_:string):boolean;", [](TProgramInfo& info, void* obj) {
      info.SetResult(rtl::Variant(Self<I>(obj).seekBbh(Str(info, "abbq"), Str(info, "id"), Str(info, "type_"))));
    });
    Get(c, "function  firstBbh:boolean;", &I::firstBbh);
    Get(c, "function  nextBbh:boolean;", &I::nextBbh);
    Get(c, "function  getCurrentBbq():string;", &I::getCurrentBbq);
    Get(c, "function  getBbqCount:integer;", &I::getBbqCount);
    Get1(c, "function  getBbq(index:integer):string;", "index", &I::getBbq);
    Set1(c, "procedure setCurrentBbq(const bbq:string);", "bbq", &I::setCurrentBbq);
    Get1(c, "function  getBbqDisplayText(const bbq:string):string;", "bbq", &I::getBbqDisplayText);
    Get(c, "function  getReportCount:integer;", &I::getReportCount);
    Get(c, "function  getAnalysisReportCount:integer;", &I::getAnalysisReportCount);
    Obj(c, "function  getXxb:TReport;", "TReport", {}, &I::getXxb);
    Obj(c, "function  getAnalysisReportbyIndex(i:integer):TReport;", "TReport", {"i"}, &I::getAnalysisReportbyIndex);
    Obj(c, "function  getReportbyIndex(i:integer):TReport;", "TReport", {"i"}, &I::getReportbyIndex);
    Obj(c, "function  getReportByName(const nm :string):TReport;", "TReport", {"nm"}, &I::getReportByName);
    AddMethodDecl(c, "function  getUseridFormat:TUseridFormat;", [](TProgramInfo& info, void* obj) {
      // A new object per call, freed with the script's last reference.
      IntfPtr<IUseridFormat> f = Self<I>(obj).getUseridFormat();
      auto* native = dynamic_cast<rtl::TObject*>(f.get());
      info.SetResult(WrapScriptObject(info, native, "TUseridFormat", true));
      f.Detach();
    });
    AddMethodDecl(c, "function  getUserList:TUserList;", [](TProgramInfo& info, void*) {
      info.SetResult(WrapScriptObject(info, nullptr, "TUserList", false));
    });
    Get(c, "function  getReport2UseView:boolean;", &I::getReport2UseView);
    Set1(c, "procedure setReport2UseView(value:boolean);", "value", &I::setReport2UseView);
    Get1(c, "function  getProperty(const nm:string):string;", "nm", &I::getProperty);
    Get1(c, "function  getPropertyint(const nm:string):integer;", "nm", &I::getPropertyint);
    Get1(c, "function  getPropertyBool(const nm:string):boolean;", "nm", &I::getPropertyBool);
    Get1(c, "function  getRptParamValue(const nm:string):string;", "nm", &I::getRptParamValue);
    Get2(c, "procedure setRptParamValue(const nm, value:string);", "nm", "value", &I::setRptParamValue);
    Get(c, "function  HasRelationTasks:boolean;", &I::HasRelationTasks);
    AddMethodDecl(c, "function  GetRelationTaskBbqType(const alias:string; var bbqtype:integer):boolean;",
                  [](TProgramInfo& info, void* obj) {
                    TBBQType type = static_cast<TBBQType>(Int(info, "bbqtype"));
                    const bool found = Self<I>(obj).GetRelationTaskBbqType(Str(info, "alias"), type);
                    if (found) info.SetValue("bbqtype", rtl::Variant(static_cast<int32_t>(type)));
                    info.SetResult(rtl::Variant(found));
                  });
    AddMethodDecl(c, "procedure SetBbhOptionFlag(const bbq, id, type_:string; flag:boolean);",
                  [](TProgramInfo& info, void* obj) {
                    Self<I>(obj).SetBbhOptionFlag(Str(info, "bbq"), Str(info, "id"), Str(info, "type_"),
                                                  Bool(info, "flag"));
                  });
    Get(c, "function  GetUsernameCellName:string;", &I::GetUsernameCellName);
  }

  static void DeclareFormat(HostClass& c) {
    using I = IUseridFormat;
    AddDestroyDecl(c, [](void* obj) {
      if (auto* f = dynamic_cast<I*>(static_cast<rtl::TObject*>(obj))) f->_Release();
    });
    Get(c, "function count:integer;", &I::count);
    Get1(c, "function getLength(i:integer):integer;", "i", &I::getLength);
    Get1(c, "function getCode(i:integer):string;", "i", &I::getCode);
    Get1(c, "function isIDc(i:integer):boolean;", "i", &I::isIDc);
    AddMethodDecl(c, "function GetIdcCode(const btype, upid:string; i:integer):string;",
                  [](TProgramInfo& info, void* obj) {
                    info.SetResult(rtl::Variant(Self<I>(obj).GetIdcCode(Str(info, "btype"), Str(info, "upid"), Int(info, "i"))));
                  });
    auto check = [](bool upid) {
      return [upid](TProgramInfo& info, void* obj) {
        std::string msg = Str(info, "errormsg");
        I& f = Self<I>(obj);
        const std::string id = Str(info, "userid"), bt = Str(info, "btype"), nm = Str(info, "username"),
                          up = Str(info, "upid");
        const bool ok = upid ? f.checkUpidValid(id, bt, nm, up, msg) : f.checkUseridValid(id, bt, nm, up, msg);
        info.SetValue("errormsg", rtl::Variant(msg));
        info.SetResult(rtl::Variant(ok));
      };
    };
    AddMethodDecl(c, "function checkUseridValid(const userid, btype, username, upid:string; var errormsg:string):boolean;",
                  check(false));
    AddMethodDecl(c, "function checkUpidValid(const userid, btype, username, upid:string; var errormsg:string):boolean;",
                  check(true));
    AddMethodDecl(c, "procedure isBaseUser(const userid:string; var b:boolean);", [](TProgramInfo& info, void* obj) {
      bool b = Bool(info, "b");
      Self<I>(obj).isBaseUser(Str(info, "userid"), b);
      info.SetValue("b", rtl::Variant(b));
    });
    Get(c, "function allowEditUpid:boolean;", &I::allowEditUpid);
    Get(c, "function getUseridNote:string;", &I::getUseridNote);
  }

  static void DeclareReport(HostClass& c) {
    using I = IReport;
    Get(c, "function getName:string;", &I::getName);
    Get(c, "function getCaption:string;", &I::getCaption);
    Get(c, "function getAlias:string;", &I::getAlias);
    Get(c, "function getType:string;", &I::getType);
    Get(c, "function GetGroup:string;", &I::GetGroup);
    Get(c, "function isReport2:boolean;", &I::isReport2);
    Get(c, "function isXxb:boolean;", &I::isXxb);
    Get(c, "function isDataReport:boolean;", &I::isDataReport);
    Obj(c, "function getData:TReportData;", "TReportData", {}, &I::getData);
    Obj(c, "function getData2:TReportData2;", "TReportData2", {}, &I::getData2);
    Obj(c, "function getDraw:TReportDraw;", "TReportDraw", {}, &I::getDraw);
    Obj(c, "function getDraw2:TReportDraw2;", "TReportDraw2", {}, &I::getDraw2);
    Get(c, "function getStructureHash:string;", &I::getStructureHash);
    Get(c, "function getDataCellCount:integer;", &I::getDataCellCount);
    AddMethodDecl(c, "function getDataCellInfoByIndex(i:integer):TDataCellInfo;", [](TProgramInfo& info, void* obj) {
      SetDataCellInfoVar(info, "Result", Self<I>(obj).getDataCellInfoByIndex(Int(info, "i")));
    });
    AddMethodDecl(c, "function getDataCellInfoByName(const nm:string; var info:TDataCellInfo):boolean;",
                  [](TProgramInfo& info, void* obj) {
                    TRpDataCellInfo cell;
                    const bool found = Self<I>(obj).getDataCellInfoByName(Str(info, "nm"), cell);
                    if (found) SetDataCellInfoVar(info, "info", cell);
                    info.SetResult(rtl::Variant(found));
                  });
    Get1(c, "function IsMemoDataCell(i:integer):boolean;", "i", &I::IsMemoDataCell);
    Get(c, "function getCellCount:integer;", &I::getCellCount);
    Obj(c, "function getICellByName(const nm:string):TCell;", "TCell", {"nm"}, &I::getICellByName);
    Obj(c, "function getICellByRowCol(row, col:integer):TCell;", "TCell", {"row", "col"}, &I::getICellByRowCol);
    Obj(c, "function getDataICell(i:integer):TCell;", "TCell", {"i"}, &I::getDataICell);
    Get1(c, "function getProperty(const nm:string):string;", "nm", &I::getProperty);
    Get1(c, "function getPropertyInt(const nm:string):integer;", "nm", &I::getPropertyInt);
    Get1(c, "function getPropertyBool(const nm:string):boolean;", "nm", &I::getPropertyBool);
    Get1(c, "function calcHzExp(const hzexp:string):string;", "hzexp", &I::calcHzExp);
    Get1(c, "function ZzToHz(const zz:string):string;", "zz", &I::ZzToHz);
    Obj(c, "function getTask:TTask;", "TTask", {}, &I::getTask);
    Get(c, "function HasHjRow:boolean;", &I::HasHjRow);
    Obj(c, "function GetBasicCopy:TReport;", "TReport", {}, &I::GetBasicCopy);
    Do(c, "procedure HideNoPrintRowCols;", &I::HideNoPrintRowCols);
    Do(c, "procedure RestoreNoPrintRowCols;", &I::RestoreNoPrintRowCols);
    Set1(c, "procedure setPlanarDataDisplayCondition(const zzexp:string);", "zzexp", &I::setPlanarDataDisplayCondition);
    Get(c, "function IsVisible:boolean;", &I::IsVisible);
    Get(c, "function GetDataRowIndex:integer;", &I::GetDataRowIndex);
  }

  static void DeclareData(HostClass& c, HostClass& c2) {
    using I = IReportData;
    Get1(c, "function getStringByName(const cl:string):string;", "cl", &I::getStringByName);
    Get2(c, "procedure setStringByName(const cl, value:string);", "cl", "value", &I::setStringByName);
    Get1(c, "function getStringByIndex(idx:integer):string;", "idx", &I::getStringByIndex);
    Get2(c, "procedure setStringByIndex(idx:integer; const value:string);", "idx", "value", &I::setStringByIndex);
    Get(c, "function getFieldCount:integer;", &I::getFieldCount);
    Get(c, "function getOption:string;", &I::getOption);
    Get(c, "function getShTag:string;", &I::getShTag);
    Set1(c, "procedure setOption(const value:string);", "value", &I::setOption);
    Set1(c, "procedure setShTag(const value:string);", "value", &I::setShTag);
    Set1(c, "procedure setUpid(const aupid:string);", "aupid", &I::setUpid);
    Get(c, "function getUpid:string;", &I::getUpid);
    Set1(c, "procedure setUsername(const aUsername:string);", "aUsername", &I::setUsername);
    Get(c, "function getUsername:string;", &I::getUsername);
    Get(c, "function getAllReportShTag:string;", &I::getAllReportShTag);
    Set1(c, "procedure setUserid(const auserid:string);", "auserid", &I::setUserid);
    Get(c, "function getUserid:string;", &I::getUserid);
    Set1(c, "procedure setBtype(const abtype:string);", "abtype", &I::setBtype);
    Get(c, "function getBtype:string;", &I::getBtype);
    Set1(c, "procedure setBbq(const bbq:string);", "bbq", &I::setBbq);
    Get(c, "function getBbq:string;", &I::getBbq);
    Get(c, "function GetBookMark:integer;", &I::GetBookMark);
    Get1(c, "function gotoBookmark(bm:integer):boolean;", "bm", &I::gotoBookmark);
    AddMethodDecl(c, "function addBbh(const bbq, id, type_, name:string):boolean;", [](TProgramInfo& info, void* obj) {
      info.SetResult(rtl::Variant(
          Self<I>(obj).addBbh(Str(info, "bbq"), Str(info, "id"), Str(info, "type_"), Str(info, "name"))));
    });
    AddMethodDecl(c, "function seekBbh(const bbq, id, type_:string):boolean;", [](TProgramInfo& info, void* obj) {
      info.SetResult(rtl::Variant(Self<I>(obj).seekBbh(Str(info, "bbq"), Str(info, "id"), Str(info, "type_"))));
    });
    Do(c, "procedure post;", &I::post);
    Get1(c, "function firstBbh(const abbq:string):boolean;", "abbq", &I::firstBbh);
    Get1(c, "function nextBbh(const abbq:string):boolean;", "abbq", &I::nextBbh);
    Get1(c, "function Seek(const Key:string):boolean;", "Key", &I::Seek);
    Get1(c, "function SeekNext(const Key:string):boolean;", "Key", &I::SeekNext);
    Get(c, "function rawFirst:boolean;", &I::rawFirst);
    Get(c, "function rawNext:boolean;", &I::rawNext);
    Set1(c, "procedure MoveBy(n:integer);", "n", &I::MoveBy);
    Get(c, "function RecordCount:integer;", &I::RecordCount);
    Get2(c, "function seekChild(const bbq, aupid:string):boolean;", "bbq", "aupid", &I::seekChild);
    Get2(c, "function seekChildNext(const bbq, aupid:string):boolean;", "bbq", "aupid", &I::seekChildNext);
    Get(c, "function useTreeTag:boolean;", &I::useTreeTag);
    Get(c, "function useMainTag:boolean;", &I::useMainTag);

    using I2 = IReportData2;
    Get(c2, "function First:boolean;", &I2::First);
    Get(c2, "function next:boolean;", &I2::next);
    AddMethodDecl(c2, "function seekBbh(const bbq, id, type_:string; includeHj:boolean):boolean;",
                  [](TProgramInfo& info, void* obj) {
                    info.SetResult(rtl::Variant(Self<I2>(obj).seekBbh(Str(info, "bbq"), Str(info, "id"),
                                                                      Str(info, "type_"), Bool(info, "includeHj"))));
                  });
    AddMethodDecl(c2, "function SeekHjBbh(const bbq, id, type_:string; create:boolean):boolean;",
                  [](TProgramInfo& info, void* obj) {
                    info.SetResult(rtl::Variant(Self<I2>(obj).SeekHjBbh(Str(info, "bbq"), Str(info, "id"),
                                                                        Str(info, "type_"), Bool(info, "create"))));
                  });
    Get(c2, "function getHjTag:string;", &I2::getHjTag);
    Set1(c2, "procedure setHjTag(const value:string);", "value", &I2::setHjTag);
    Do(c2, "procedure clear;", &I2::clear);
  }

  static void DeclareCell(HostClass& c, HostClass& cc) {
    using I = ICell;
    Get(c, "function getname:string;", &I::getname);
    Get(c, "function getCaption:string;", &I::getCaption);
    Get(c, "function isHeader:boolean;", &I::isHeader);
    Get(c, "function isVirtual:boolean;", &I::isVirtual);
    Get(c, "function isDataCell:boolean;", &I::isDataCell);
    Get(c, "function isFixCell:boolean;", &I::isFixCell);
    Get(c, "function IsFixTextCell:boolean;", &I::IsFixTextCell);
    Get(c, "function IsImageCell:boolean;", &I::IsImageCell);
    Get(c, "function IsLineCell:boolean;", &I::IsLineCell);
    Get(c, "function isCanNull:boolean;", &I::isCanNull);
    Get(c, "function getDataLen:integer;", &I::getDataLen);
    Get(c, "function getDecLen:integer;", &I::getDecLen);
    Get(c, "function getDataType:string;", &I::getDataType);
    Get(c, "function getUniqueId:integer;", &I::getUniqueId);
    Get(c, "function getFieldName:string;", &I::getFieldName);
    Get1(c, "function getProperty(const nm:string):string;", "nm", &I::getProperty);
    Get2(c, "procedure setProperty(const nm, value:string);", "nm", "value", &I::setProperty);

    using C = IContextCell;
    Get(cc, "function getRow:integer;", &C::getRow);
    Get(cc, "function getCol:integer;", &C::getCol);
    Get(cc, "function GetEndRow:integer;", &C::GetEndRow);
    Get(cc, "function GetEndCol:integer;", &C::GetEndCol);
    Get(cc, "function getRowSpan:integer;", &C::getRowSpan);
    Get(cc, "function getColSpan:integer;", &C::getColSpan);
    Get1(cc, "function FormatDisplayText(const value:string):string;", "value", &C::FormatDisplayText);
    Get(cc, "function  getDisplayText():String;", &C::getDisplayText);
    Get(cc, "function canEdit:boolean;", &C::canEdit);
    Get(cc, "function isRightMost:boolean;", &C::isRightMost);
    Get(cc, "function isLeftMost:boolean;", &C::isLeftMost);
    Get(cc, "function IsFirstRow:boolean;", &C::IsFirstRow);
    Get(cc, "function IsLastRow:boolean;", &C::IsLastRow);
    Get(cc, "function isTopHeader:boolean;", &C::isTopHeader);
    Get(cc, "function isBottomHeader:boolean;", &C::isBottomHeader);
    Get(cc, "function isHjCell:boolean;", &C::isHjCell);
    Obj(cc, "function GetHjDataCell:TContextCell;", "TContextCell", {}, &C::GetHjDataCell);
    Get(cc, "function isCodeInput:boolean;", &C::isCodeInput);
    Get(cc, "function isEnumInput:boolean;", &C::isEnumInput);
    Obj(cc, "function getReport:TReport;", "TReport", {}, &C::getReport);
    Obj(cc, "function getReportDraw:TReportDraw;", "TReportDraw", {}, &C::getReportDraw);
    Get(cc, "function IsBiasCell:boolean;", &C::IsBiasCell);
    Set1(cc, "procedure setDetailName(const nm:string);", "nm", &C::setDetailName);
    Get(cc, "function getDetailName:string;", &C::getDetailName);
  }

  static void DeclareDraw(HostClass& c, HostClass& c2) {
    using I = IReportDraw;
    Get1(c, "function GetColWidth(index:integer):integer;", "index", &I::GetColWidth);
    Get2(c, "procedure SetColWidth(index, value:integer);", "index", "value", &I::SetColWidth);
    Get1(c, "function GetRowHeight(index:integer):integer;", "index", &I::GetRowHeight);
    Get2(c, "procedure SetRowHeight(index, value:integer);", "index", "value", &I::SetRowHeight);
    Set1(c, "procedure setZoomh(value:double);", "value", &I::setZoomh);
    Get(c, "function getZoomh:double;", &I::getZoomh);
    Set1(c, "procedure setZoomv(value:double);", "value", &I::setZoomv);
    Get(c, "function getZoomv:double;", &I::getZoomv);
    Get(c, "function GetColsWidth:integer;", &I::GetColsWidth);
    Get(c, "function GetRowsHeight:integer;", &I::GetRowsHeight);
    Get(c, "function GetWidth:integer;", &I::GetWidth);
    Get(c, "function GetHeight:integer;", &I::GetHeight);
    Get(c, "function getColCount:integer;", &I::getColCount);
    Get(c, "function getRowCount:integer;", &I::getRowCount);
    Get2(c, "procedure SetFixRowCol(arow, acol:integer);", "arow", "acol", &I::SetFixRowCol);
    Get(c, "function GetFixRow:integer;", &I::GetFixRow);
    Get(c, "function GetFixCol:integer;", &I::GetFixCol);
    Obj(c, "function getContextCell(arow, acol:integer):TContextCell;", "TContextCell", {"arow", "acol"},
        &I::getContextCell);
    Obj(c, "function getContextCellByPos(x, y:integer):TContextCell;", "TContextCell", {"x", "y"},
        &I::getContextCellByPos);
    Get(c, "function getHeaderCount:integer;", &I::getHeaderCount);
    Obj(c, "function getContextHeader(index:integer):TContextCell;", "TContextCell", {"index"}, &I::getContextHeader);
    Obj(c, "function getContextCellByName(const clname:string):TContextCell;", "TContextCell", {"clname"},
        &I::getContextCellByName);
    Get1(c, "function GetHeadAlign(index:integer):integer;", "index", &I::GetHeadAlign);
    Get1(c, "function getHeadAlignWithInt(index:integer):integer;", "index", &I::getHeadAlignWithInt);
    Obj(c, "function GetReport:TReport;", "TReport", {}, &I::GetReport);

    using I2 = IReportDraw2;
    Get(c2, "function getDataRow:integer;", &I2::getDataRow);
    Get(c2, "function getDataRowHeight:integer;", &I2::getDataRowHeight);
    Set1(c2, "procedure setdatarowHeight(value:integer);", "value", &I2::setdatarowHeight);
    Get(c2, "function getOneDataRowHeight:integer;", &I2::getOneDataRowHeight);
    Set1(c2, "procedure setOneDataRowHeight(value:integer);", "value", &I2::setOneDataRowHeight);
    Get(c2, "function HasHjRow:boolean;", &I2::HasHjRow);
    Get(c2, "function GetHjRow:integer;", &I2::GetHjRow);
  }

  HostUnit FUnit;
};

}  // namespace

std::unique_ptr<TScriptUnit> CreateRpTaskScriptUnit() { return std::make_unique<TScriptUnit_rpTask>(); }

std::string RpTaskScriptClassOf(rtl::TObject* obj) {
  if (dynamic_cast<TRpTaskWraper*>(obj)) return "TTask";
  if (dynamic_cast<TRpReportWraper*>(obj)) return "TReport";
  if (dynamic_cast<TRpCellWraper*>(obj)) return "TContextCell";
  if (dynamic_cast<TRpReportDrawWraper2*>(obj)) return "TReportDraw2";
  if (dynamic_cast<TRpReportDrawWraper*>(obj)) return "TReportDraw";
  if (dynamic_cast<TRpReportWraperData2*>(obj)) return "TReportData2";
  if (dynamic_cast<TRpReportWraperData*>(obj)) return "TReportData";
  return {};
}

}  // namespace folium
