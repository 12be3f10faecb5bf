#pragma once
// A restore is settled by a start that works. The restore window swaps the
// restored data in with the replaced data waiting beside it until the
// program has started on it (platform::SwapInStagedFolder keeping the old
// folder). A program killed before that start leaves the decision to its
// next start, which tries the restored data as the restore's restart does
// and keeps it only when the program serves on it; until then, across any
// number of kills, both stay whole.

#include <filesystem>
#include <string>

namespace tax {

// Where the restore window extracts an archive, below the program data
// folder (stored paths).
std::string RestoreExtractDir(const std::string& programDir);

// Whether the global object just started serves: a taxpayer open and the
// administrator's record one the login can check (LoginCheckable), so that
// the next start can log in.
bool GlobalServes();

// The start's part, after EnsureDataRoot and before StartGlobal, with the
// program's parts installed and the single-instance lock held (it removes
// what only a dead program of ours can have left): what a killed restore
// left in the program's temporary folder goes (the extracted set, the
// extraction's working folders); then restored data that waits for a start
// (the data root, or one taxpayer's folder) is started on as the restore's
// restart does (no login, the taxpayer in use); when that serves
// (GlobalServes) the replaced data goes, else it comes back. The object is
// freed either way. What to tell the user; empty when nothing waited.
std::string SettleRestore(const std::filesystem::path& dataRoot);

}  // namespace tax
