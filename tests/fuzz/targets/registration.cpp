// The registration form imported from a file: the form normalised (its
// industry codes completed, as for the authority's registration forms),
// then read through the Vennex library into the taxpayer's registration
// form, whose old data comes back when the import fails.

#include <stdexcept>

#include "fuzz/fuzz.h"
#include "fuzz/taxpayer.h"
#include "platform/fs/path.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/ReportSettings.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_RIPool.h"
#include "tax/declare/U_ImportCall.h"

namespace {

using namespace levyra_fuzz;

// The sample's registration form, with an import template for the
// authority's file layout (the sample ships none).
tax::TRI_QYXX& Form() {
  static tax::TRI_QYXX* form = [] {
    OpenTaxpayer();
    tax::TRS_QYXX* setting = tax::G_Global->QyxxSettings()->FindById("SWDJB");
    tax::TRI_QYXX* found = tax::G_PoolManager->FindCompanyInfo("SWDJB", 1);
    if (!setting || !found) throw std::runtime_error("the sample has no registration form");
    setting->FXmlNode = "dwswdjb";
    WriteScratch("taxpayer/CONFIG/XML_REPORT/" + setting->FXmlFile,
                 "<?xml version=\"1.0\" encoding=\"GBK\"?><taxML><dwswdjb><pyrjbxx><nsrsbh>D1</nsrsbh>"
                 "<nsrmc>B1</nsrmc><hydm>B3</hydm><hyDM>D3</hyDM><zcdz>B4</zcdz></pyrjbxx></dwswdjb></taxML>");
    return found;
  }();
  return *form;
}

bool Run(std::string_view input) {
  tax::TRI_QYXX& form = Form();
  const std::string file = platform::FromNativePath(WriteScratch("registration/reg.xml", input));
  const std::string copy = platform::FromNativePath(ScratchDir() / "registration" / "copy.xml");
  // the normalized copy is the one file the reading writes
  const TOutsideWatch watch(ScratchDir() / "registration" / "copy.xml", ScratchDir() / "registration", input);
  const std::string source = tax::NormalizeRegXmlFile("DWSWDJBY", file, copy) ? copy : file;
  watch.Check();
  bool imported = false;
  return Accepts([&] { imported = form.ReplaceDataFromFile(source); }) && imported;
}

TRegister reg({.Name = "registration",
               .Entry = Run,
               .Seeds = {"tests/data/tax/core"},
               .Words = {"<taxML>", "</taxML>", "<dwswdjb>", "<pyrjbxx>", "</pyrjbxx>", "<nsrsbh>", "<nsrmc>", "<hydm>",
                         "<hyDM>", "<hyDm>", "<zcdz>", "<root>", "name=\"", "<?xml version=\"1.0\" encoding=\"GBK\"?>"}});

}  // namespace
