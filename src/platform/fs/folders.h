#pragma once
// The folders the system finds its files in. All native paths.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace platform {

// The running executable (/proc/self/exe) and its folder.
std::filesystem::path ProgramFile();
std::filesystem::path ProgramFolder();

// $HOME, else the password database's entry for this user.
std::filesystem::path HomeFolder();

// The password database's name for the user `uid`, "" where it has none.
std::string UserName(uid_t uid);

// $LEVYRA_DATA, else $XDG_DATA_HOME/TaxReport, else ~/.local/share/TaxReport.
// A relative XDG variable is ignored, as the XDG rules ask. Not created here.
// Once FollowDataRoot has run, the folder it found.
std::filesystem::path DataRoot();

// A program's start takes its data root once: the folder the setting names,
// followed through the links on the way (the user's own link to the data
// root among them), kept as DataRoot() for the rest of the process and
// returned. Every lock, restore and start works on that folder, so that a
// whole restore swaps the folder and never the link, and a program started
// through the link is the one started through the folder. Call it before
// any thread asks for the data root.
std::filesystem::path FollowDataRoot();

// `path` made absolute with every symbolic link on the way followed, the
// last one too, also where what a link names does not exist yet (up to 40
// links; past that, or at a link that cannot be read, the rest stays as
// it is). "." and ".." are taken as the kernel takes them: ".." after a
// link leaves the folder the link leads to.
std::filesystem::path FollowLinks(const std::filesystem::path& path);

// What the program writes at run time beside its data (temporary folders,
// backups, declaration files, the settings it writes, the engine log):
// "program" under the data root, never the program folder, which an
// installed copy cannot write. Not created here.
std::filesystem::path ProgramDataFolder();
// Its name under the data root; what replaces the data root keeps it.
inline constexpr const char* kProgramDataName = "program";

// $LEVYRA_CONFIG, else $XDG_CONFIG_HOME/levyra, else ~/.config/levyra. Holds
// the registry hives and the certificate folder. Not created here.
std::filesystem::path ConfigFolder();

// Where a program of this user keeps its locks and sockets:
// $XDG_RUNTIME_DIR/levyra, else $XDG_CACHE_HOME/levyra/run, else
// ~/.cache/levyra/run. Never the shared temporary folder. Not created here.
std::filesystem::path RuntimeFolder();

// $TMPDIR, else /tmp.
std::filesystem::path TempFolder();

}  // namespace platform
