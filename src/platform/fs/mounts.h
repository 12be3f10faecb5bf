#pragma once
// Drives in the platform's sense, made from the mount table.
//
// "C:" is always the root file system. Removable media mounted under /media
// or /run/media and network file systems mounted anywhere follow as "D:",
// "E:" ... in the byte order of their mount points, so the same set of media
// gets the same letters from one call to the next. Virtual file systems
// (proc, sysfs, tmpfs ...) never become drives. Letters run out at "Z:";
// later mounts are left out.
//
// Texts (labels, remote names) are GBK; paths are native (UTF-8).

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The platform's drive type numbers, kept so callers can compare with them.
enum class DriveKind { Removable = 2, Fixed = 3, Network = 4, CdRom = 5, RamDisk = 6 };

struct MountEntry {
  std::string device;       // as the kernel gives it, escapes decoded
  std::string mountPoint;   // native path
  std::string fsType;
};

struct DriveInfo {
  char letter = 0;                  // 'C' ... 'Z'
  DriveKind kind = DriveKind::Fixed;
  std::filesystem::path root;       // native mount point
  std::string label;                // volume label (GBK), may be empty
  std::string remoteName;           // network drives: "\\server\share" or "host:/export" (GBK)
};

// Lines of /proc/self/mounts: "device mount-point type options dump pass",
// with the kernel's octal escapes (\040 for a blank). Malformed lines are
// skipped.
std::vector<MountEntry> ParseMounts(std::string_view text);

// Device path (canonical, e.g. "/dev/sdb1") -> volume label (native text).
using LabelMap = std::map<std::string, std::string>;

// The labels under /dev/disk/by-label.
LabelMap ReadDiskLabels();

// The drive table for a mount table. A medium's label comes from `labels`
// when its device is there, else it is the mount folder's last name; the root
// file system's label comes from `labels` only.
std::vector<DriveInfo> DrivesFromMounts(const std::vector<MountEntry>& mounts, const LabelMap& labels);

// The present drives: the mount table of this process with the drive roots
// set through SetDriveRoot or LEVYRA_DRIVE_<letter> applied (path.h).
std::vector<DriveInfo> ListDrives();

// Every mount point of this process (native), for refusing to delete one.
std::vector<std::filesystem::path> MountPoints();

// Whether the folder is the root of a mount (a bind mount of a folder onto
// itself too), which no rename moves: as the kernel says where it can,
// else by the mount table.
bool IsMountPoint(const std::filesystem::path& folder);

}  // namespace platform
