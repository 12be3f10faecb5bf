#pragma once
// The per-user data root: created from the program's "base" template on
// first start, and its databases from the schemas compiled into the program.

#include <filesystem>
#include <string>

namespace tax {

enum class TDatabaseKind { System, Taxpayer };

// The schema and first rows of a database kind (UTF-8 SQL).
std::string SchemaScript(TDatabaseKind kind);

// The one table a taxpayer database is given on use, beyond its schema: the
// invoice details of the special declarations.
inline constexpr const char* kFpmxDataTableSql =
    "create table if not exists B_ZZSFPMXDATA (REPORTCODE text collate nocase not null, "
    "SSQYEAR text collate nocase not null, SSQMONTH text collate nocase not null, SETNO integer not null, "
    "SETNAME text collate nocase not null default '', RECNO integer not null, FIELDNO integer not null, "
    "VALUE text not null default '', primary key (REPORTCODE, SSQYEAR, SSQMONTH, SETNO, RECNO, FIELDNO))";

// Creates a new database file with its schema and first rows. The file
// appears complete or not at all, made under a name of this process's
// alone; a file there already stays. Raises rtl::Exception.
void CreateDatabaseFile(const std::filesystem::path& file, TDatabaseKind kind);

// Makes a data root usable: first a restore of the data root or of a
// taxpayer's folder that a crash interrupted is settled (`notice` then tells
// the user which data is in use), but for one whose restored data waits for
// a start to decide (SettleRestore); what an earlier copy of the template
// left without the user's rights gets them back (through descriptors, never
// a link followed, only what is the user's own: a copy of another user's is
// named, with what to do); when its system database is missing, the
// template folder (when there is one) is copied in without replacing
// anything, the user's alone whatever bits the template has (an installed
// copy's are read-only); then the system database "system/DB/Tax.db" and
// the template taxpayer database "base/state/DB/Tax.db" are created when
// missing, and the data root's key (DataRootKey). The data root is the
// user's alone: a new one is made with folders 0700 and files 0600, an
// older one loses the access of others at its top folder. Last, the temporary folders that
// killed programs of this user left under "program" and $TMPDIR go
// (RemoveDeadTempFolders). False with `reason` when something could not be
// made. A program's start calls it only with the data root's lock held
// alone (TaxStartOn, ManagerStartOn), so that one program at a time changes
// the layout.
bool EnsureDataRoot(const std::filesystem::path& templateFolder, const std::filesystem::path& dataRoot,
                    std::string* reason = nullptr, std::string* notice = nullptr);

// Why a start by root must leave the data root alone, or '' (not root, or
// root's own): it is an ordinary user's, or would be made inside a folder
// of one (a `sudo` that keeps the user's HOME, LEVYRA_DATA naming a user's
// data root), and what root made or changed there the user could not
// change back. Asked before the start takes any lock, which would make the
// program folder.
std::string RootStartRefusal(const std::filesystem::path& dataRoot);

// Whether the data root holds its system database, the template
// taxpayer's database and its key.
bool DataRootWhole(const std::filesystem::path& dataRoot);

// Whether a start has anything of the data root's layout to make or settle
// (EnsureDataRoot's part before CheckDataRoot): it is not whole, what it
// holds of the template `templateFolder` lacks the user's rights, or a swap
// left something beside it or in it to recover (platform::SwapToRecover;
// restored data waiting for a start to decide it is SettleRestore's).
// Asked without changing anything.
bool DataRootToPrepare(const std::filesystem::path& dataRoot, const std::filesystem::path& templateFolder = {});

// EnsureDataRoot's last part, which changes no layout, for a start that
// finds nothing to prepare: the key read, the top folder and the key closed
// to others, the temporary folders of killed programs removed. False with
// `reason` when the key cannot be read.
bool CheckDataRoot(const std::filesystem::path& dataRoot, std::string* reason = nullptr);

// The top folder 0700 and the key file 0600 again, after a restore put
// the files of an archive in their place.
void ProtectDataRoot(const std::filesystem::path& dataRoot);

// Secrets the program must send again (the declaration password) are kept
// under a key that is not in the program: 32 random bytes made with the data
// root and kept in it ("system/Secret.key", mode 0600), so that a backup
// carries it. Made when missing; raises rtl::Exception when it cannot be
// read or made.
std::string DataRootKey(const std::filesystem::path& dataRoot);

// "AESGCM:" and hexadecimal text (nonce, cipher text, tag) under the data
// root's key. UnsealSecret raises for a text that key did not seal.
std::string SealSecret(const std::string& clear, const std::filesystem::path& dataRoot);
std::string UnsealSecret(const std::string& sealed, const std::filesystem::path& dataRoot);
bool IsSealedSecret(const std::string& stored);

}  // namespace tax
