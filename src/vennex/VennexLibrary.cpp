// Entry points of libvennex.so. Each turns the C boundary into the units'
// C++ calls on the library's own module-level references and catches every
// exception, so that none reaches the host.

#include <string>
#include <type_traits>

#include "platform/xml/XmlDocument.h"
#include "rtl/exceptions.h"
#include "vennex/U_Importer.h"
#include "vennex/U_XmlWriter.h"
#include "vennex/VennexApi.h"

// Default visibility and C linkage let the host's dlsym find each export under its plain name.
#define VENNEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace vennex;

// A function-local static gives one module per loaded library, built on first use. It carries what
// InitExporter stored into later BuildXml calls.
TVennexModule& Module() {
  static TVennexModule module;
  return module;
}

// *error points into this string, so the text stays valid until a later failure overwrites it.
std::string& LastError() {
  static std::string text;
  return text;
}

// NULL becomes an empty string. For BuildXml, a NULL NodeNames therefore fills the whole document.
std::string Str(const char* s) { return s ? std::string(s) : std::string(); }

[[noreturn]] void CallbackFailed(const char* name, const char* error) {
  // The callback's own text wins when it is non-empty. Otherwise CallbackFailed("GetVarrowInfo",
  // nullptr) raises "回调函数GetVarrowInfo执行失败".
  throw rtl::Exception(error && *error ? std::string(error) : std::string("回调函数") + name + "执行失败");
}

// The body's result passes through unchanged: 0, or 1 and 0 for the imports. Any exception is
// caught here, its text goes into LastError, *error is set when given, and the export returns -1.
template <typename F>
int32_t Guard(const char** error, F&& body) {
  try {
    return body();
  } catch (const rtl::Exception& e) {
    LastError() = e.Message();
  } catch (const std::exception& e) {
    LastError() = e.what();
  } catch (...) {
    LastError() = "未知错误";
  }
  if (error) *error = LastError().c_str();
  return -1;
}

TSetCellData WrapSetCell(TVennexSetCellData fn, void* context, const char* name) {
  // A null pointer gives an empty std::function, so the unit sees no callback at all.
  if (!fn) return {};
  return [=](const std::string& key, const std::string& value, int32_t row) {
    const char* err = nullptr;
    // A non-zero result throws out through the unit and is turned into -1 by Guard.
    if (fn(context, key.c_str(), value.c_str(), row, &err) != 0) CallbackFailed(name, err);
  };
}

platform::XmlDocument& Doc(VennexXmlDocument* xml) {
  // A null handle raises; otherwise the opaque pointer is read as the host's document of the same
  // build.
  if (!xml) throw rtl::Exception("XML文档不存在");
  return *reinterpret_cast<platform::XmlDocument*>(xml);
}

}  // namespace

VENNEX_EXPORT int32_t InitExporter(const char* slstParam, TVennexGetCellData AGetCellData,
                                   TVennexGetVarRows AGetVarrowInfo, TVennexGetCellData AGetDJCellData,
                                   TVennexGetLinkVarRows AGetLinkVarrowInfo,
                                   TVennexCodeKeyNameConvert ACodeKeyNameConvert, void* context,
                                   const char** error) {
  return Guard(error, [&] {
    TExportCallbacks cb;
    // One factory serves both cell callbacks; the name only changes the fallback error text.
    auto cellData = [context](TVennexGetCellData fn, const char* name) -> TGetCellData {
      if (!fn) return {};
      return [=](const std::string& cell, int32_t row) {
        const char* value = nullptr;
        const char* err = nullptr;
        if (fn(context, cell.c_str(), row, &value, &err) != 0) CallbackFailed(name, err);
        // The value is copied at once because the host's text is valid only until that callback is
        // called again. A NULL value becomes "".
        return Str(value);
      };
    };
    cb.GetCellData = cellData(AGetCellData, "GetCellData");
    cb.GetDJCellData = cellData(AGetDJCellData, "GetDJCellData");
    // An absent callback leaves its TExportCallbacks member empty.
    if (AGetVarrowInfo)
      cb.GetVarrowInfo = [=](int32_t area) {
        TVarRowInfo info;
        const char* err = nullptr;
        if (AGetVarrowInfo(context, area, &info.nStartPos, &info.nInitCount, &info.nVarCount, &err) != 0)
          CallbackFailed("GetVarrowInfo", err);
        return info;
      };
    if (AGetLinkVarrowInfo)
      cb.GetLinkVarrowInfo = [=](const std::string& link, int32_t area) {
        TVarRowInfo info;
        const char* err = nullptr;
        if (AGetLinkVarrowInfo(context, link.c_str(), area, &info.nStartPos, &info.nInitCount, &info.nVarCount,
                               &err) != 0)
          CallbackFailed("GetLinkVarrowInfo", err);
        return info;
      };
    if (ACodeKeyNameConvert)
      cb.CodeKeyNameConvert = [=](int32_t type, const std::string& table, const std::string& text) {
        const char* result = nullptr;
        const char* err = nullptr;
        if (ACodeKeyNameConvert(context, type, table.c_str(), text.c_str(), &result, &err) != 0)
          CallbackFailed("CodeKeyNameConvert", err);
        return Str(result);
      };
    std::optional<std::string> params;
    // A NULL list stays std::nullopt, which is not the same as an empty list text.
    if (slstParam) params = slstParam;
    vennex::InitExporter(Module(), std::move(params), std::move(cb));
    return 0;
  });
}

VENNEX_EXPORT int32_t BuildXml(VennexXmlDocument* Xml, const char* NodeNames, const char** error) {
  return Guard(error, [&] {
    vennex::BuildXml(Module(), Doc(Xml), Str(NodeNames));
    return 0;
  });
}

VENNEX_EXPORT int32_t DeleteXmlNullNode(VennexXmlDocument* Xml, const char** error) {
  return Guard(error, [&] {
    vennex::DeleteXmlNullNode(Doc(Xml));
    return 0;
  });
}

VENNEX_EXPORT int32_t ImportData(const char* sXmlReportDir, const char* sImportFile, const char* sTamplateFile,
                                 TVennexSetCellData PSetCell, void* context, const char* sFileNode,
                                 const char** error) {
  return Guard(error, [&] {
    // The unit's bool becomes 1 or 0; failures never get here, because Guard turns them into -1.
    return vennex::ImportData(Module(), Str(sXmlReportDir), Str(sImportFile), Str(sTamplateFile),
                              WrapSetCell(PSetCell, context, "SetCell"), Str(sFileNode))
               ? 1
               : 0;
  });
}

VENNEX_EXPORT int32_t ImportData2(const char* sXmlReportDir, const char* sTamplateFile, VennexXmlDocument* DataXML,
                                  TVennexSetCellData PSetCell, void* context, const char* sFileNode,
                                  const char** error) {
  return Guard(error, [&] {
    return vennex::ImportData2(Module(), Str(sXmlReportDir), Str(sTamplateFile), Doc(DataXML),
                               WrapSetCell(PSetCell, context, "SetCell"), Str(sFileNode))
               ? 1
               : 0;
  });
}

VENNEX_EXPORT int32_t ImportCodeXml(const char* sXmlReportDir, const char* sTamplateFile, const char* DataXMLfn,
                                    const char* codexmlNodePath, TVennexAddCodeData pAddCodeData, void* context,
                                    const char** error) {
  return Guard(error, [&] {
    // The code-data pointer has the SetCellData signature, so WrapSetCell serves here too.
    // "setCodeValue" names it in the fallback error text.
    return vennex::ImportCodeXml(Module(), Str(sXmlReportDir), Str(sTamplateFile), Str(DataXMLfn),
                                 Str(codexmlNodePath), WrapSetCell(pAddCodeData, context, "setCodeValue"))
               ? 1
               : 0;
  });
}

// The host binds these by name to the pointer types of VennexApi.h.
static_assert(std::is_same_v<decltype(&::InitExporter), TVennexInitExporter>);
// A signature change that no longer matches the pointer type the host binds fails to compile.
static_assert(std::is_same_v<decltype(&::BuildXml), TVennexBuildXml>);
static_assert(std::is_same_v<decltype(&::DeleteXmlNullNode), TVennexDeleteXmlNullNode>);
static_assert(std::is_same_v<decltype(&::ImportData), TVennexImportData>);
static_assert(std::is_same_v<decltype(&::ImportData2), TVennexImportData2>);
static_assert(std::is_same_v<decltype(&::ImportCodeXml), TVennexImportCodeXml>);
