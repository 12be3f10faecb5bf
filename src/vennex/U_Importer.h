#pragma once
// Declaration XML import: walks an import template and a data document side by
// side and hands every value found under a cell id (or a code field key) to
// the host's callback.
//
// The walk collects the values first and calls the host only when it has gone
// through without an error, so that a bad document writes no cell at all.

#include <string>

#include "platform/xml/XmlDocument.h"
#include "vennex/U_XMLImpExpPub.h"

namespace vennex {

// Template from sXmlReportDir + sTamplateFile, data from sImportFile.
bool ImportData(TVennexModule& module, const std::string& sXmlReportDir, const std::string& sImportFile,
                const std::string& sTamplateFile, TSetCellData PSetCell, const std::string& sFileNode);

// The same with the host's data document, which is reordered by SortDataForSXP.
bool ImportData2(TVennexModule& module, const std::string& sXmlReportDir, const std::string& sTamplateFile,
                 platform::XmlDocument& DataXML, TSetCellData PSetCell, const std::string& sFileNode);

// Code-table rows. False, reading nothing, when either file is missing or the
// template node carries no "REPEAT". Library only.
bool ImportCodeXml(TVennexModule& module, const std::string& sXmlReportDir, const std::string& sTamplateFile,
                   const std::string& DataXMLfn, const std::string& codexmlNodePath, TAddCodeData pAddCodeData);

// Orders the "Record" elements carrying "FPZL" by the transport kinds of aryFPZL.
void SortDataForSXP(const platform::XmlNode& dataNode);

}  // namespace vennex
