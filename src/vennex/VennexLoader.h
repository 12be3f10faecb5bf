#pragma once
// Host side of libvennex.so: loads the library from a folder, binds the
// exports by name and offers them as C++ calls over the units' callback types.
// Failures of the library come back as rtl::Exception with its text.

#include <memory>
#include <optional>
#include <string>

#include "platform/xml/XmlDocument.h"
#include "vennex/U_XMLImpExpPub.h"
#include "vennex/VennexApi.h"

namespace vennex {

inline constexpr const char* C_VennexLibName = "libvennex.so";

class TVennexLib {
 public:
  // Loads folder + C_VennexLibName (folder given in GBK, with or without a
  // trailing separator) and binds InitExporter, BuildXml and
  // DeleteXmlNullNode. Raises "无法找到动态链接库%s，程序将退出！" when the
  // library cannot be loaded and "非法的动态链接库%s，程序将退出！" when
  // InitExporter or BuildXml is missing.
  explicit TVennexLib(const std::string& folder);
  ~TVennexLib();
  TVennexLib(const TVennexLib&) = delete;
  TVennexLib& operator=(const TVennexLib&) = delete;

  // The list text (name=value lines) is copied; the callbacks are kept here
  // until the next InitExporter.
  void InitExporter(std::optional<std::string> slstParam, TExportCallbacks callbacks);
  void BuildXml(platform::XmlDocument& xml, const std::string& nodeNames);
  void DeleteXmlNullNode(platform::XmlDocument& xml);

  // Looked up at each call; a missing export raises
  // "在动态连接库Vennex.dll中无法找到指定的方法！".
  bool ImportData(const std::string& sXmlReportDir, const std::string& sImportFile, const std::string& sTamplateFile,
                  TSetCellData PSetCell, const std::string& sFileNode);
  bool ImportData2(const std::string& sXmlReportDir, const std::string& sTamplateFile, platform::XmlDocument& DataXML,
                   TSetCellData PSetCell, const std::string& sFileNode);
  bool ImportCodeXml(const std::string& sXmlReportDir, const std::string& sTamplateFile, const std::string& DataXMLfn,
                     const std::string& codexmlNodePath, TAddCodeData pAddCodeData);

 private:
  struct TExportContext;
  struct TSetContext;
  void* Bind(const char* name) const;
  void* BindForImport(const char* name) const;

  void* FHandle = nullptr;
  TVennexInitExporter FInitExporter = nullptr;
  TVennexBuildXml FBuildXml = nullptr;
  TVennexDeleteXmlNullNode FDeleteXmlNullNode = nullptr;
  std::unique_ptr<TExportContext> FExport;
};

}  // namespace vennex
