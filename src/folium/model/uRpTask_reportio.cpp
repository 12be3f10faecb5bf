// Report definitions inside a task: classes by type, print options, checked
// analysis regions, the proxy's display condition and summation flag.

#include "folium/model/uRpTask_reportio.h"

#include "folium/base/stmfunc.h"
#include "folium/base/strfunc.h"
#include "folium/model/uRpAnalysis.h"
#include "folium/model/uRpTaskPub.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"

namespace folium {

namespace {
const std::string kCrLf = "\r\n";
}  // namespace

bool ReadIsAutoSum(const TStringMap& options) {
  const std::string v = rtl::Trim(options.getValueDef("IsAutoSum"));
  if (rtl::SameText(v, "false")) return false;
  int32_t n;
  if (rtl::TryStrToInt(v, n)) return n != 0;
  return true;
}

std::unique_ptr<rtl::TObject> TTaskReportLoader::CreateReport(const std::string& type) {
  FHadPrint = false;
  if (FFactory) {
    if (std::unique_ptr<TReport> report = FFactory(type)) {
      StartLoad();
      report->SetType(type);
      return report;
    }
  }
  return TReportLoader::CreateReport(type);
}

void TTaskReportLoader::OnUnknownSection(const std::string& startLine, const std::string& content) {
  TReport* r = Rpt();
  if (startLine == "<print>") {
    TrpfPrintOption option;
    LoadPrintOption(content, r->IsPlanar(), option);
    r->setPrintOption(option);
    FHadPrint = true;
    return;
  }
  // A damaged region fails here, with the reader's error, rather than when
  // the proxy takes the report.
  if (IsTag(startLine, "<fxqs>")) TFxqs::ReadFromText(content);
  TReportLoader::OnUnknownSection(startLine, content);
}

void TTaskReportLoader::OnEndLoad() {
  TReportLoader::OnEndLoad();
  TReport* r = Rpt();
  if (!FHadPrint) {
    // Without a print section the reader's defaults, not a zeroed record
    // (a print rate of 0 would print nothing and read back as 1).
    TrpfPrintOption option;
    LoadPrintOption("", r->IsPlanar(), option);
    r->setPrintOption(option);
  }
  const TStringMap& o = r->Options();
  FDisplayCondition = TExp{UnescapeStr(o.getValueDef("dispcondition.zz")), UnescapeStr(o.getValueDef("dispcondition.hz"))};
  FIsAutoSum = ReadIsAutoSum(o);
}

void TTaskReportSaver::SetProxyHead(const std::string& type, const std::string& name, const std::string& caption,
                                    const std::string& alias, const std::string& grp) {
  TReportHeadValues h;
  h.type = type;
  h.name = name;
  h.caption = caption;
  h.alias = alias;
  h.grp = grp;
  FProxyHead = h;
}

TReportHeadValues TTaskReportSaver::GetHeadValues() {
  TReportHeadValues h = TReportSaver::GetHeadValues();
  if (FProxyHead) {
    h.type = FProxyHead->type;
    h.name = FProxyHead->name;
    h.caption = FProxyHead->caption;
    h.alias = FProxyHead->alias;
    h.grp = FProxyHead->grp;
  }
  return h;
}

void TTaskReportSaver::WriteExtraSections() {
  const bool planar = FPlanar ? *FPlanar : Rpt()->IsPlanar();
  StreamWriteLine(Stream(), "<print>");
  std::string text = PrintOptionToText(planar, Rpt()->PrintOption());
  // The print text is entries; the close tag needs a line of its own.
  if (!text.empty() && !endWith(text, kCrLf)) text += kCrLf;
  Stream().Write(text.data(), static_cast<int64_t>(text.size()));
  StreamWriteLine(Stream(), "</print>");
  TReportSaver::WriteExtraSections();
}

}  // namespace folium
