#pragma once
// A taxpayer work folder in `dir` with the sample task, the shipped CONFIG
// folders and the Vennex library, and the global object opened on it; for
// tests and benchmarks of the declaration layer. False when a step failed.

#include "platform/fs/path.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_RIPool.h"
#include "vennex/VennexLoader.h"

#include <filesystem>
#include <memory>
#include <string>

namespace levyra_test {

// A global object over the taxpayer folder that OpenSampleTaxpayer made.
inline bool ReopenSampleTaxpayer(const std::filesystem::path& dir, const std::string& vennexDir) {
  tax::InstallReportSettingParts();
  tax::InstallPoolPart();
  tax::GlobalParts().ReportTask = [](tax::T_Global&) { return tax::MakePart(std::make_unique<folium::TFoliumTask>()); };
  tax::T_Global& g = tax::CreateGlobal();
  g.FDataPath = platform::FromNativePath(dir) + "\\";
  g.FTaxpayerId = "350100000000001";
  g.FVersion = "1.0";
  if (!g.DB().Open(g.FDataPath, false)) return false;
  if (!tax::G_ReportTask->OpenTask(platform::FromNativePath(dir / "task"), folium::TFoliumTask::omAll, true))
    return false;
  if (!g.QyxxSettings()->Load() || !g.NsbbSettings()->Load()) return false;
  g.SetVennexLib(std::make_unique<vennex::TVennexLib>(vennexDir));
  return true;
}

inline bool OpenSampleTaxpayer(const std::filesystem::path& dir, const std::filesystem::path& sampleTask,
                               const std::filesystem::path& dataTemplate, const std::string& vennexDir) {
  namespace fs = std::filesystem;
  tax::CreateDatabaseFile(dir / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
  fs::copy(sampleTask, dir / "task", fs::copy_options::recursive);
  fs::copy(dataTemplate / "base" / "state" / "CONFIG", dir / "CONFIG", fs::copy_options::recursive);
  return ReopenSampleTaxpayer(dir, vennexDir);
}

}  // namespace levyra_test
