#include "tax/core/RestoreSettle.h"

#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "platform/zip/archive.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_User.h"

#include <system_error>
#include <utility>
#include <vector>

namespace tax {

namespace fs = std::filesystem;

namespace {

// The folder whose restored data waits for a start: the data root itself or
// one of its folders; empty when none.
fs::path WaitingFolder(const fs::path& dataRoot) {
  if (platform::OldFolderWaits(dataRoot)) return dataRoot;
  std::error_code ec;
  for (fs::directory_iterator it(dataRoot, ec), end; !ec && it != end; it.increment(ec))
    if (platform::OldFolderWaits(it->path())) return it->path();
  return {};
}

// The start of the restore's restart, on what is in place now.
bool StartsAndServes() {
  TStartupHooks& hooks = StartupHooks();
  // the notice says what became of the restore; the failed start's own
  // error would only stand in its way
  const auto shown = std::exchange(hooks.ShowError, [](const std::string&) {});
  bool serves = false;
  try {
    serves = RebuildGlobal() && GlobalServes();
  } catch (...) {
    serves = false;
  }
  hooks.ShowError = shown;
  FreeGlobal();
  return serves;
}

}  // namespace

std::string RestoreExtractDir(const std::string& programDir) { return JoinPath(JoinPath(programDir, "temp"), "backup"); }

bool GlobalServes() {
  return G_Global && !G_Global->FTaxpayerDir.empty() && LoginCheckable(G_Global->SysDB(), "admin");
}

std::string SettleRestore(const fs::path& dataRoot) {
  // the extracted set holds the data root's key
  const fs::path extracted =
      platform::ResolveStoredPath(RestoreExtractDir(platform::FromNativePath(dataRoot / platform::kProgramDataName)));
  platform::DeleteTree(extracted);
  platform::SettleStaleExtractions(extracted);

  const fs::path waiting = WaitingFolder(dataRoot);
  if (waiting.empty()) return {};
  if (StartsAndServes()) {
    // a failure leaves the decision to the next start
    platform::DropSwappedOutFolder(waiting);
    return "上次的数据恢复已经完成，系统使用恢复后的数据。";
  }
  const std::vector<std::string> carried = {platform::kProgramDataName};
  if (platform::SwapBackOldFolder(waiting, waiting == dataRoot ? carried : std::vector<std::string>{}))
    return "上次的数据恢复没有完成，无法清理恢复时留下的目录。";
  ProtectDataRoot(dataRoot);
  return "上次的数据恢复没有完成，系统使用恢复前的数据，请重新恢复。";
}

}  // namespace tax
