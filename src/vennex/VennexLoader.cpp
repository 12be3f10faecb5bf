/*
 * Loads the vennex library, binds its exports and bridges the host's C++ callbacks across the C
 * boundary. TExportContext holds the export callbacks and the text buffers that its static thunks
 * hand to the library, and the context pointer comes back to each thunk. The library keeps that
 * pointer, so the context lives in FExport until the next InitExporter replaces it. Import calls
 * use a TSetContext that lives only for the call. Any negative result from an export becomes an
 * rtl::Exception through Check, and an exception thrown by a host callback becomes the callback's
 * failure result through Shield.
 */
#include "vennex/VennexLoader.h"

#include <dlfcn.h>

#include "platform/codec/codec.h"
#include "rtl/exceptions.h"

namespace vennex {

namespace {

// Keeps an exception of a host callback from crossing the library: it becomes
// the callback's failure result with its text.
template <typename F>
int32_t Shield(std::string& errorText, const char** error, F&& body) {
  try {
    body();
    return 0;
  } catch (const rtl::Exception& e) {
    errorText = e.Message();
  } catch (const std::exception& e) {
    errorText = e.what();
  } catch (...) {
    errorText = "未知错误";
  }
  if (error) *error = errorText.c_str();
  return 1;
}

// Only negative codes raise; 0 and the import results 1 and 0 pass through, so callers can read
// True or False from rc. A NULL error text gives an empty message.
void Check(int32_t rc, const char* error) {
  if (rc < 0) throw rtl::Exception(error ? error : "");
}

// Passes the host document's address as the opaque handle; the library casts it back to the same
// platform::XmlDocument type.
VennexXmlDocument* Handle(platform::XmlDocument& doc) { return reinterpret_cast<VennexXmlDocument*>(&doc); }

}  // namespace

// value and error are shared by every thunk of this context. A pointer handed back stays valid
// until the next thunk call on this context writes the same buffer.
struct TVennexLib::TExportContext {
  TExportCallbacks cb;
  std::string value, error;

  static int32_t CellData(void* ctx, const char* cell, int32_t row, const char** value, const char** error) {
    auto* self = static_cast<TExportContext*>(ctx);
    return Shield(self->error, error, [&] {
      // This thunk is passed only when GetCellData is set (see InitExporter), so the std::function
      // is never empty here.
      self->value = self->cb.GetCellData(cell, row);
      *value = self->value.c_str();
    });
  }
  static int32_t DJCellData(void* ctx, const char* cell, int32_t row, const char** value, const char** error) {
    auto* self = static_cast<TExportContext*>(ctx);
    return Shield(self->error, error, [&] {
      self->value = self->cb.GetDJCellData(cell, row);
      *value = self->value.c_str();
    });
  }
  static int32_t VarRows(void* ctx, int32_t area, int32_t* start, int32_t* init, int32_t* count, const char** error) {
    auto* self = static_cast<TExportContext*>(ctx);
    return Shield(self->error, error, [&] {
      // The out-parameters are written only after the callback returns. When it throws, they stay
      // as they were and the library gets result 1.
      TVarRowInfo info = self->cb.GetVarrowInfo(area);
      *start = info.nStartPos;
      *init = info.nInitCount;
      *count = info.nVarCount;
    });
  }
  static int32_t LinkVarRows(void* ctx, const char* link, int32_t area, int32_t* start, int32_t* init,
                             int32_t* count, const char** error) {
    auto* self = static_cast<TExportContext*>(ctx);
    return Shield(self->error, error, [&] {
      TVarRowInfo info = self->cb.GetLinkVarrowInfo(link, area);
      *start = info.nStartPos;
      *init = info.nInitCount;
      *count = info.nVarCount;
    });
  }
  static int32_t CodeConvert(void* ctx, int32_t type, const char* table, const char* text, const char** result,
                             const char** error) {
    auto* self = static_cast<TExportContext*>(ctx);
    return Shield(self->error, error, [&] {
      self->value = self->cb.CodeKeyNameConvert(type, table, text);
      *result = self->value.c_str();
    });
  }
};

// One Set thunk serves both SetCellData and AddCodeData because the two pointer types share one
// signature.
struct TVennexLib::TSetContext {
  std::function<void(const std::string&, const std::string&, int32_t)> fn;
  std::string error;

  static int32_t Set(void* ctx, const char* key, const char* value, int32_t row, const char** error) {
    auto* self = static_cast<TSetContext*>(ctx);
    return Shield(self->error, error, [&] { self->fn(key, value, row); });
  }
};

TVennexLib::TVennexLib(const std::string& folder) {
  std::string path = folder;
  // Adds '/' unless the folder already ends in '/' or '\'. For example, "/opt/app" gives
  // "/opt/app/libvennex.so". An empty folder leaves the bare name, which dlopen then searches for
  // on its library path.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += C_VennexLibName;
  // The folder is converted from GBK to UTF-8 for the file system. RTLD_NOW resolves every symbol
  // at load, so a missing dependency fails here rather than on the first call.
  FHandle = dlopen(platform::GbkToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) throw rtl::Exception(std::string("无法找到动态链接库") + C_VennexLibName + "，程序将退出！");
  FInitExporter = reinterpret_cast<TVennexInitExporter>(Bind("InitExporter"));
  FBuildXml = reinterpret_cast<TVennexBuildXml>(Bind("BuildXml"));
  // DeleteXmlNullNode is optional: a library without it still loads, and the failure comes only
  // when DeleteXmlNullNode is called.
  FDeleteXmlNullNode = reinterpret_cast<TVennexDeleteXmlNullNode>(Bind("DeleteXmlNullNode"));
  if (!FInitExporter || !FBuildXml) {
    // The destructor does not run when a constructor throws, so the handle is closed here.
    dlclose(FHandle);
    throw rtl::Exception(std::string("非法的动态链接库") + C_VennexLibName + "，程序将退出！");
  }
}

TVennexLib::~TVennexLib() {
  if (FHandle) dlclose(FHandle);
}

void* TVennexLib::Bind(const char* name) const { return dlsym(FHandle, name); }

// Used for the import exports, which are looked up on each call and are not cached.
void* TVennexLib::BindForImport(const char* name) const {
  void* fn = Bind(name);
  if (!fn) throw rtl::Exception("在动态连接库Vennex.dll中无法找到指定的方法！");
  return fn;
}

void TVennexLib::InitExporter(std::optional<std::string> slstParam, TExportCallbacks callbacks) {
  auto ctx = std::make_unique<TExportContext>();
  ctx->cb = std::move(callbacks);
  auto& cb = ctx->cb;
  const char* error = nullptr;
  int32_t rc = FInitExporter(slstParam ? slstParam->c_str() : nullptr, cb.GetCellData ? &TExportContext::CellData : nullptr,
                             cb.GetVarrowInfo ? &TExportContext::VarRows : nullptr,
                             cb.GetDJCellData ? &TExportContext::DJCellData : nullptr,
                             cb.GetLinkVarrowInfo ? &TExportContext::LinkVarRows : nullptr,
                             cb.CodeKeyNameConvert ? &TExportContext::CodeConvert : nullptr, ctx.get(), &error);
  Check(rc, error);
  // Set only after the library accepted the call; the earlier context is freed here. If Check
  // throws, the new context is freed and FExport keeps the earlier one.
  FExport = std::move(ctx);  // the library now points at this context
}

void TVennexLib::BuildXml(platform::XmlDocument& xml, const std::string& nodeNames) {
  const char* error = nullptr;
  int32_t rc = FBuildXml(Handle(xml), nodeNames.c_str(), &error);
  Check(rc, error);
}

void TVennexLib::DeleteXmlNullNode(platform::XmlDocument& xml) {
  if (!FDeleteXmlNullNode) throw rtl::Exception("在动态连接库Vennex.dll中无法找到指定的方法！");
  const char* error = nullptr;
  int32_t rc = FDeleteXmlNullNode(Handle(xml), &error);
  Check(rc, error);
}

bool TVennexLib::ImportData(const std::string& sXmlReportDir, const std::string& sImportFile,
                            const std::string& sTamplateFile, TSetCellData PSetCell, const std::string& sFileNode) {
  auto fn = reinterpret_cast<TVennexImportData>(BindForImport("ImportData"));
  // Lives on the stack for the length of the call. A null PSetCell makes ctx.fn empty, and NULL is
  // passed instead of the thunk.
  TSetContext ctx{std::move(PSetCell), {}};
  const char* error = nullptr;
  int32_t rc = fn(sXmlReportDir.c_str(), sImportFile.c_str(), sTamplateFile.c_str(),
                  ctx.fn ? &TSetContext::Set : nullptr, &ctx, sFileNode.c_str(), &error);
  Check(rc, error);
  // A negative rc has already raised, so only 1 (true) and 0 (false) reach this line.
  return rc == 1;
}

bool TVennexLib::ImportData2(const std::string& sXmlReportDir, const std::string& sTamplateFile,
                             platform::XmlDocument& DataXML, TSetCellData PSetCell, const std::string& sFileNode) {
  auto fn = reinterpret_cast<TVennexImportData2>(BindForImport("ImportData2"));
  TSetContext ctx{std::move(PSetCell), {}};
  const char* error = nullptr;
  int32_t rc = fn(sXmlReportDir.c_str(), sTamplateFile.c_str(), Handle(DataXML), ctx.fn ? &TSetContext::Set : nullptr,
                  &ctx, sFileNode.c_str(), &error);
  Check(rc, error);
  return rc == 1;
}

bool TVennexLib::ImportCodeXml(const std::string& sXmlReportDir, const std::string& sTamplateFile,
                               const std::string& DataXMLfn, const std::string& codexmlNodePath,
                               TAddCodeData pAddCodeData) {
  auto fn = reinterpret_cast<TVennexImportCodeXml>(BindForImport("ImportCodeXml"));
  TSetContext ctx{std::move(pAddCodeData), {}};
  const char* error = nullptr;
  int32_t rc = fn(sXmlReportDir.c_str(), sTamplateFile.c_str(), DataXMLfn.c_str(), codexmlNodePath.c_str(),
                  ctx.fn ? &TSetContext::Set : nullptr, &ctx, &error);
  Check(rc, error);
  return rc == 1;
}

}  // namespace vennex
