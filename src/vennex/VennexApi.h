#pragma once
/* The binary boundary of libvennex.so: six exports by name, C linkage.
 *
 * Texts: NUL-terminated GBK bytes. A text the library hands out (an error)
 * stays valid until the next call into the library; a text a callback hands
 * back (value, error) must stay valid until that callback is called again.
 *
 * Documents: a VennexXmlDocument is the host's platform::XmlDocument of the
 * same build, passed by address; the library changes it in place and never
 * frees it.
 *
 * Callbacks receive the context pointer given with them and return 0 on
 * success. Any other result is a failure: the running export stops and
 * reports the callback's error text (or a text of its own when none was set).
 *
 * Exports return -1 on failure and set *error (when error is not NULL) to the
 * reason; no exception leaves the library. The import exports return 1 for
 * True and 0 for False; the others return 0 on success.
 *
 * Parameter list: name=value lines separated by CR LF (the host's list text);
 * NULL when there is none. The library keeps a copy until the next
 * InitExporter, together with the callbacks and their context.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VennexXmlDocument VennexXmlDocument;

typedef int32_t (*TVennexGetCellData)(void* context, const char* cellId, int32_t row, const char** value,
                                      const char** error);
typedef int32_t (*TVennexGetVarRows)(void* context, int32_t area, int32_t* nStartPos, int32_t* nInitCount,
                                     int32_t* nVarCount, const char** error);
typedef int32_t (*TVennexGetLinkVarRows)(void* context, const char* linkCell, int32_t area, int32_t* nStartPos,
                                         int32_t* nInitCount, int32_t* nVarCount, const char** error);
typedef int32_t (*TVennexCodeKeyNameConvert)(void* context, int32_t convertType, const char* codeTable,
                                             const char* text, const char** result, const char** error);
typedef int32_t (*TVennexSetCellData)(void* context, const char* cellId, const char* value, int32_t row,
                                      const char** error);
typedef int32_t (*TVennexAddCodeData)(void* context, const char* codeKey, const char* value, int32_t row,
                                      const char** error);

typedef int32_t (*TVennexInitExporter)(const char* slstParam, TVennexGetCellData AGetCellData,
                                       TVennexGetVarRows AGetVarrowInfo, TVennexGetCellData AGetDJCellData,
                                       TVennexGetLinkVarRows AGetLinkVarrowInfo,
                                       TVennexCodeKeyNameConvert ACodeKeyNameConvert, void* context,
                                       const char** error);
typedef int32_t (*TVennexBuildXml)(VennexXmlDocument* Xml, const char* NodeNames, const char** error);
typedef int32_t (*TVennexDeleteXmlNullNode)(VennexXmlDocument* Xml, const char** error);
typedef int32_t (*TVennexImportData)(const char* sXmlReportDir, const char* sImportFile, const char* sTamplateFile,
                                     TVennexSetCellData PSetCell, void* context, const char* sFileNode,
                                     const char** error);
typedef int32_t (*TVennexImportData2)(const char* sXmlReportDir, const char* sTamplateFile,
                                      VennexXmlDocument* DataXML, TVennexSetCellData PSetCell, void* context,
                                      const char* sFileNode, const char** error);
typedef int32_t (*TVennexImportCodeXml)(const char* sXmlReportDir, const char* sTamplateFile, const char* DataXMLfn,
                                        const char* codexmlNodePath, TVennexAddCodeData pAddCodeData,
                                        void* context, const char** error);

#ifdef __cplusplus
}
#endif
