#pragma once
// ZIP archives over libzip. Paths are native; names inside an archive use
// "/" and are stored as they are on disk (UTF-8).

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Adds every file below `folder` to `archive` under its name relative to the
// folder (sub-folders included, deflated, modification times kept, empty
// folders left out). An existing archive is added to; an entry of the same
// name is replaced. False with `reason` on failure; a new archive that
// failed is not left behind.
bool ZipFolder(const std::filesystem::path& archive, const std::filesystem::path& folder,
               std::string* reason = nullptr);

// The entry names in archive order. Raises nothing; empty on failure.
std::vector<std::string> ZipEntryNames(const std::filesystem::path& archive, std::string* reason = nullptr);

// Extracts every entry below `target`. An entry whose name is absolute or
// climbs out with ".." is refused and nothing is extracted.
bool UnzipTo(const std::filesystem::path& archive, const std::filesystem::path& target,
             std::string* reason = nullptr);

}  // namespace platform
