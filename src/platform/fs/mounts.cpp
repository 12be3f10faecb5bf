/*
 * Builds a drive-letter table from the kernel's mount table and the udev label links. ParseMounts
 * reads the first three fields of each line. DrivesFromMounts keeps the mount in effect for each
 * mount point, gives C to the root, and gives D onwards to network and media mounts in path order.
 * ListDrives lets a root set by hand for a letter replace the table's entry. Labels are keyed by
 * the canonical device path, so a label reaches a mount only when its source names that same path.
 * IsMountPoint asks the kernel first and falls back to the mount table.
 */
#include "platform/fs/mounts.h"

#include "platform/codec/codec.h"
#include "platform/fs/path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace platform {
namespace fs = std::filesystem;

namespace {

// The kernel writes blank, tab, newline and backslash in names as \ooo.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a backslash followed by three octal digits, the first at most 3, is decoded, so the
    // value fits in a byte: "\040" gives 4*8+0 = 32, a blank. Any other backslash is kept as
    // written.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// udev writes unsafe bytes of a label link as \xHH.
std::string UnescapeHex(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "\x41" becomes the byte 0x41; a backslash not followed by x and two hex digits is kept as
    // written.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 2]) * 16 + hex(s[i + 3])));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsNetworkType(std::string_view t) {
  return t == "nfs" || t == "nfs4" || t == "cifs" || StartsWith(t, "smb") || t == "fuse.sshfs" || t == "sshfs" ||
         t == "9p" || t == "afs" || t == "ncpfs";
}

bool IsCdType(std::string_view t) { return t == "iso9660" || t == "udf"; }

// File systems that hold no medium of their own.
bool IsVirtualType(std::string_view t) {
  static constexpr std::string_view kVirtual[] = {
      "tmpfs", "devtmpfs", "ramfs", "proc", "sysfs", "cgroup", "cgroup2", "devpts", "mqueue", "debugfs",
      "tracefs", "securityfs", "pstore", "bpf", "hugetlbfs", "configfs", "fusectl", "autofs", "binfmt_misc",
      "efivarfs", "overlay", "squashfs", "nsfs", "rpc_pipefs", "fuse.portal", "fuse.gvfsd-fuse"};
  return std::find(std::begin(kVirtual), std::end(kVirtual), t) != std::end(kVirtual);
}

bool IsMediaMount(std::string_view mp) {
  // The length checks reject the bare /media/ and /run/media/ folders themselves; any path below
  // them counts.
  return (StartsWith(mp, "/media/") && mp.size() > 7) || (StartsWith(mp, "/run/media/") && mp.size() > 11);
}

std::string ReadWhole(const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<MountEntry> CurrentMounts() {
  std::string text = ReadWhole("/proc/self/mounts");
  // Falls back to /proc/mounts when the first file is unreadable or empty.
  if (text.empty()) text = ReadWhole("/proc/mounts");
  return ParseMounts(text);
}

// "//server/share" -> "\\server\share"; other sources stay as they are.
std::string RemoteName(const std::string& device) {
  std::string r = device;
  // Only sources starting with "//" get every slash turned into a backslash: "//srv/docs" becomes
  // "\\srv\docs", while "srv:/export" stays as it is.
  if (StartsWith(r, "//")) std::replace(r.begin(), r.end(), '/', '\\');
  return Utf8ToGbk(r);
}

}  // namespace

std::vector<MountEntry> ParseMounts(std::string_view text) {
  std::vector<MountEntry> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is still parsed.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    std::string_view fields[3];
    int n = 0;
    size_t i = 0;
    while (n < 3) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i >= line.size()) break;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      fields[n++] = line.substr(start, i - start);
    }
    // Lines with fewer than three fields, or whose mount point is not absolute, are skipped; the
    // file system type is kept without unescaping.
    if (n < 3 || fields[1].empty() || fields[1][0] != '/') continue;
    out.push_back({Unescape(fields[0]), Unescape(fields[1]), std::string(fields[2])});
  }
  return out;
}

LabelMap ReadDiskLabels() {
  LabelMap labels;
  std::error_code ec;
  for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    fs::path dev = fs::canonical(it->path(), ec2);
    // Links that cannot be resolved are skipped; when two labels lead to the same device, the one
    // iterated later wins.
    if (!ec2) labels[dev.native()] = UnescapeHex(it->path().filename().native());
  }
  return labels;
}

std::vector<DriveInfo> DrivesFromMounts(const std::vector<MountEntry>& mounts, const LabelMap& labels) {
  // The last entry for a mount point is the one in effect.
  std::vector<const MountEntry*> effective;
  for (const MountEntry& m : mounts) {
    auto same = std::find_if(effective.begin(), effective.end(),
                             [&](const MountEntry* e) { return e->mountPoint == m.mountPoint; });
    // A later entry takes the earlier one's slot, so the latest mount wins while the order of
    // first appearance is kept.
    if (same != effective.end()) *same = &m;
    else effective.push_back(&m);
  }

  auto labelOf = [&](const MountEntry& m, bool fallbackToFolder) -> std::string {
    auto it = labels.find(m.device);
    if (it != labels.end()) return Utf8ToGbk(it->second);
    if (!fallbackToFolder) return {};
    return Utf8ToGbk(fs::path(m.mountPoint).filename().native());
  };

  std::vector<DriveInfo> drives;
  DriveInfo c;
  c.letter = 'C';
  c.kind = DriveKind::Fixed;
  c.root = "/";
  // C always comes first, even when no mount of "/" is listed; its label comes only from the label
  // links, never from a folder name.
  for (const MountEntry* m : effective)
    if (m->mountPoint == "/") c.label = labelOf(*m, false);
  drives.push_back(c);

  std::vector<const MountEntry*> others;
  for (const MountEntry* m : effective) {
    // Virtual types are dropped before the network and media tests, so a tmpfs under /media gets
    // no letter; other local mounts outside the media folders get none either.
    if (m->mountPoint == "/" || IsVirtualType(m->fsType)) continue;
    if (IsNetworkType(m->fsType) || IsMediaMount(m->mountPoint)) others.push_back(m);
  }
  std::sort(others.begin(), others.end(),
            [](const MountEntry* a, const MountEntry* b) { return a->mountPoint < b->mountPoint; });

  char letter = 'D';
  for (const MountEntry* m : others) {
    // At most 23 letters, D to Z, are handed out; any further mounts in path order are dropped.
    if (letter > 'Z') break;
    DriveInfo d;
    d.letter = letter++;
    d.root = m->mountPoint;
    if (IsNetworkType(m->fsType)) {
      d.kind = DriveKind::Network;
      d.remoteName = RemoteName(m->device);
    } else {
      // iso9660 and udf mounts become CD-ROM drives; every other non-network mount kept here lies
      // under a media folder and is removable.
      d.kind = IsCdType(m->fsType) ? DriveKind::CdRom : DriveKind::Removable;
    }
    d.label = labelOf(*m, true);
    drives.push_back(std::move(d));
  }
  return drives;
}

std::vector<DriveInfo> ListDrives() {
  std::vector<DriveInfo> table = DrivesFromMounts(CurrentMounts(), ReadDiskLabels());
  // Roots set by hand replace what the mount table says for their letter.
  std::vector<DriveInfo> out;
  for (char l = 'A'; l <= 'Z'; ++l) {
    auto it = std::find_if(table.begin(), table.end(), [&](const DriveInfo& d) { return d.letter == l; });
    fs::path root = ConfiguredDriveRoot(l);
    // With no hand-set root, or one equal to the table's root, the table entry is kept as it is.
    // Otherwise a new entry takes the hand-set root, the table letter's kind or Fixed, and the
    // root's last name as label, with no remote name.
    if (root.empty() || (it != table.end() && root == it->root)) {
      if (it != table.end()) out.push_back(*it);
      continue;
    }
    DriveInfo d;
    d.letter = l;
    d.kind = it != table.end() ? it->kind : DriveKind::Fixed;
    d.root = root;
    d.label = Utf8ToGbk(root.filename().native());
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<fs::path> MountPoints() {
  std::vector<fs::path> out;
  for (const MountEntry& m : CurrentMounts()) out.push_back(m.mountPoint);
  return out;
}

bool IsMountPoint(const fs::path& folder) {
  struct statx st {};
  // AT_NO_AUTOMOUNT keeps the question from triggering an automount. The kernel's answer is used
  // only when it reports that it knows the mount-root attribute.
  if (::statx(AT_FDCWD, folder.c_str(), AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &st) == 0 &&
      (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
    return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  std::error_code ec;
  // The fallback compares the resolved absolute path with each mount point for exact equality.
  const fs::path canonical = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  const std::vector<fs::path> mounts = MountPoints();
  return std::find(mounts.begin(), mounts.end(), canonical) != mounts.end();
}

}  // namespace platform
