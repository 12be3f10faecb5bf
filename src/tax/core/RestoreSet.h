#pragma once
// What a restore will take: an extracted backup (a data root's copy) looked
// at the way the start reads it, before it replaces anything.
//
// A set this program can start on holds databases whose schema objects
// (tables, indexes, triggers, views) are exactly the ones this release makes
// in them, nothing more and nothing other: a system database with the
// administrator, every user's password in a form this program writes, a
// version record of this install's editions and at least one taxpayer; each
// listed taxpayer has its folder (a plain name other than the data root's
// own folders, found as the start finds it) with the database of the work
// folder the version record names and a task that opens as the start opens
// it; and every taxpayer database has this release's data version.
// Databases are opened as the start opens them, so a journal or a
// write-ahead log beside one is applied before it is looked at.
//
// The answers are "" when the set may replace the live data, else the
// refusal in the user's words. Paths are stored paths.

#include <string>

namespace tax {

// A whole restore: the set checked, its sealed secrets opened by its own
// key, and then readied: every top-level entry that no backup holds (all
// but "base", "system" and the listed taxpayers' folders) left out.
std::string PrepareWholeRestore(const std::string& set, const std::string& liveRoot);

// The tasks of the taxpayers a readied whole set lists, each opened as the
// start opens it; on the thread of the windows, where the start opens a
// task.
std::string OpenWholeRestoreTasks(const std::string& set);

// A restore of the taxpayer's folder `taxpayerDir` alone: the set's folder
// checked, its registration form naming the taxpayer `taxpayerId` (the live
// list's id of the folder when empty), and then readied: secrets that
// another install sealed are sealed again under the live data root's key.
std::string PrepareTaxpayerRestore(const std::string& set, const std::string& liveRoot,
                                   const std::string& taxpayerDir, const std::string& taxpayerId);

}  // namespace tax
