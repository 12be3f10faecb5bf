#pragma once
// Zip archives written byte by byte, their entries stored: archives of more
// entries than a zip library writes in good time, and names chosen to
// collide in the table libzip keeps of them ("* 33": "Ez" and "FY" weigh
// alike, so every name of n such pairs falls in one bucket).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace levyra_test {

// The i-th of 2^pairs names that libzip's name table puts in one bucket.
inline std::string CollidingName(uint64_t i, int pairs) {
  std::string name;
  for (int k = pairs - 1; k >= 0; --k) name += (i >> k & 1) ? "FY" : "Ez";
  return name;
}

// The i-th of as many ordinary names of the same length.
inline std::string OrdinaryName(uint64_t i, int pairs) {
  std::string digits = std::to_string(i);
  return std::string(2 * static_cast<size_t>(pairs) - digits.size(), 'n') + digits;
}

// The parts of the smallest workbook the Excel import reads: one sheet of
// that name whose A1 holds that text.
inline std::vector<std::pair<std::string, std::string>> OneCellWorkbook(const std::string& sheet,
                                                                        const std::string& a1) {
  const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  return {{"xl/workbook.xml", "<workbook" + ns + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                              "relationships\"><sheets><sheet name=\"" + sheet + "\" r:id=\"rId1\"/></sheets></workbook>"},
          {"xl/_rels/workbook.xml.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
           "Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
          {"xl/worksheets/sheet1.xml", "<worksheet" + ns + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                                       "<is><t>" + a1 + "</t></is></c></row></sheetData></worksheet>"}};
}

namespace stored_zip_detail {
inline void Put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
inline uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}
}  // namespace stored_zip_detail

namespace stored_zip_detail {
// One stored entry: its local header and bytes onto `out`, its directory
// entry onto `directory`. The name goes in byte for byte.
inline void AddStored(std::string& out, std::string& directory, const std::string& name, const std::string& bytes) {
  const uint32_t crc = Crc32(bytes);
  const uint64_t at = out.size();
  Put(out, 0x04034b50, 4);
  Put(out, 20, 2), Put(out, 0x0800, 2), Put(out, 0, 2), Put(out, 0, 4);  // version, UTF-8 names, stored, time
  Put(out, crc, 4), Put(out, bytes.size(), 4), Put(out, bytes.size(), 4);
  Put(out, name.size(), 2), Put(out, 0, 2);
  out += name;
  out += bytes;
  Put(directory, 0x02014b50, 4);
  Put(directory, 20, 2), Put(directory, 20, 2), Put(directory, 0x0800, 2), Put(directory, 0, 2);
  Put(directory, 0, 4), Put(directory, crc, 4), Put(directory, bytes.size(), 4), Put(directory, bytes.size(), 4);
  Put(directory, name.size(), 2), Put(directory, 0, 2), Put(directory, 0, 2), Put(directory, 0, 2);
  Put(directory, 0, 2), Put(directory, 0, 4), Put(directory, at, 4);
  directory += name;
}
inline uint64_t Get(const std::string& in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(in.at(at + static_cast<size_t>(i)));
  return v;
}
}  // namespace stored_zip_detail

// Writes the entries (name, bytes), stored, to `file`; past 65,535 entries
// with the zip64 end record.
inline void WriteStoredZip(const std::string& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  using stored_zip_detail::Put;
  std::string out, directory;
  for (const auto& [name, bytes] : entries) stored_zip_detail::AddStored(out, directory, name, bytes);
  const uint64_t directoryAt = out.size(), count = entries.size();
  out += directory;
  const bool zip64 = count > 0xFFFF;
  if (zip64) {
    const uint64_t end64At = out.size();
    Put(out, 0x06064b50, 4), Put(out, 44, 8), Put(out, 45, 2), Put(out, 45, 2), Put(out, 0, 4), Put(out, 0, 4);
    Put(out, count, 8), Put(out, count, 8), Put(out, directory.size(), 8), Put(out, directoryAt, 8);
    Put(out, 0x07064b50, 4), Put(out, 0, 4), Put(out, end64At, 8), Put(out, 1, 4);
  }
  Put(out, 0x06054b50, 4), Put(out, 0, 2), Put(out, 0, 2);
  Put(out, zip64 ? 0xFFFF : count, 2), Put(out, zip64 ? 0xFFFF : count, 2);
  Put(out, directory.size(), 4), Put(out, directoryAt, 4), Put(out, 0, 2);
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// The i-th name of `size` bytes above ASCII, none of them a character of
// UTF-8 alone: a name a reader takes in the old DOS code page, where each
// of its bytes is two or three bytes of UTF-8.
inline std::string HighBytesName(uint64_t i, size_t size) {
  std::string name(size, '\0');
  for (size_t k = 0; k < size; ++k) name[k] = static_cast<char>(0x80 + (i + k) % 128);
  return name;
}

// Writes the entries (name, bytes), stored, to `file`, their directory
// followed by `more` entries named `name(i)` as they are (not marked
// UTF-8), each naming the first entry's data: a directory of hundreds of
// megabytes over a few bytes of data, written a piece at a time. At most
// 65,534 entries in all.
inline void WriteStoredZipWithNames(const std::filesystem::path& file,
                                    const std::vector<std::pair<std::string, std::string>>& entries, uint64_t more,
                                    const std::function<std::string(uint64_t)>& name) {
  using stored_zip_detail::Put;
  std::string out, directory;
  for (const auto& [entryName, bytes] : entries) stored_zip_detail::AddStored(out, directory, entryName, bytes);
  const uint64_t directoryAt = out.size(), count = entries.size() + more;
  if (entries.empty() || count >= 0xFFFF) throw std::invalid_argument("entries past the plain end record");
  const std::string& first = entries.front().second;
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f << out << directory;
  uint64_t directorySize = directory.size();
  for (uint64_t i = 0; i < more; ++i) {
    const std::string n = name(i);
    std::string entry;
    Put(entry, 0x02014b50, 4);
    Put(entry, 20, 2), Put(entry, 20, 2), Put(entry, 0, 2), Put(entry, 0, 2);  // versions, no UTF-8 flag, stored
    Put(entry, 0, 4), Put(entry, stored_zip_detail::Crc32(first), 4), Put(entry, first.size(), 4);
    Put(entry, first.size(), 4), Put(entry, n.size(), 2), Put(entry, 0, 2), Put(entry, 0, 2), Put(entry, 0, 2);
    Put(entry, 0, 2), Put(entry, 0, 4), Put(entry, 0, 4);
    f << entry << n;
    directorySize += entry.size() + n.size();
  }
  std::string end;
  Put(end, 0x06054b50, 4), Put(end, 0, 2), Put(end, 0, 2), Put(end, count, 2), Put(end, count, 2);
  Put(end, directorySize, 4), Put(end, directoryAt, 4), Put(end, 0, 2);
  f << end;
}

// Adds the entries (name, bytes), stored, to the archive `file` (one of a
// plain end record and no comment, as a zip library writes a small one):
// names go in byte for byte, as no library lets them, a NUL among them.
// False when the archive is not one of that kind.
inline bool AppendStoredEntries(const std::string& file,
                                const std::vector<std::pair<std::string, std::string>>& entries) {
  using stored_zip_detail::Get;
  using stored_zip_detail::Put;
  std::string in;
  {
    std::ifstream f(file, std::ios::binary);
    in.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (in.size() < 22 || Get(in, in.size() - 22, 4) != 0x06054b50 || Get(in, in.size() - 2, 2) != 0) return false;
  const size_t end = in.size() - 22;
  const uint64_t count = Get(in, end + 10, 2), size = Get(in, end + 12, 4), at = Get(in, end + 16, 4);
  if (at + size != end || count + entries.size() >= 0xFFFF) return false;
  std::string out = in.substr(0, at), directory = in.substr(at, size);
  for (const auto& [name, bytes] : entries) stored_zip_detail::AddStored(out, directory, name, bytes);
  const uint64_t directoryAt = out.size();
  out += directory;
  Put(out, 0x06054b50, 4), Put(out, 0, 2), Put(out, 0, 2);
  Put(out, count + entries.size(), 2), Put(out, count + entries.size(), 2);
  Put(out, directory.size(), 4), Put(out, directoryAt, 4), Put(out, 0, 2);
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(out.data(), static_cast<std::streamsize>(out.size()));
  return true;
}

// Writes to `copy` the archive `file` declaring `size` bytes for the entry
// `name`, in its local header and in the directory, its data as it was.
// False when the archive has no such entry.
inline bool DeclareEntrySize(const std::filesystem::path& file, const std::string& name, uint32_t size,
                             const std::filesystem::path& copy) {
  std::string bytes;
  {
    std::ifstream f(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::string declared;
  stored_zip_detail::Put(declared, size, 4);
  // local header: name at 30, size at 22; directory entry: name at 46, size at 24
  for (const auto& [signature, nameAt, sizeAt] : {std::tuple{std::string("PK\x03\x04"), 30u, 22u},
                                                  std::tuple{std::string("PK\x01\x02"), 46u, 24u}}) {
    size_t at = bytes.find(signature);
    while (at != std::string::npos && bytes.compare(at + nameAt, name.size(), name) != 0)
      at = bytes.find(signature, at + 1);
    if (at == std::string::npos) return false;
    bytes.replace(at + sizeAt, 4, declared);
  }
  std::ofstream(copy, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return true;
}

// Ends `file` with end records that declare a directory of `dirSize` bytes
// from its first byte, counting `count` entries, in the plain end record or
// the zip64 one; the file is made `size` bytes long, what lies before them
// kept and the rest a hole (no disk), so a few kilobytes declare gigabytes.
inline void WriteDeclaredDirectory(const std::filesystem::path& file, uint64_t size, uint64_t count, uint64_t dirSize,
                                   bool zip64) {
  using stored_zip_detail::Put;
  std::string tail;
  if (zip64) {
    const uint64_t end64At = size - 22 - 20 - 56;
    Put(tail, 0x06064b50, 4), Put(tail, 44, 8), Put(tail, 45, 2), Put(tail, 45, 2), Put(tail, 0, 4), Put(tail, 0, 4);
    Put(tail, count, 8), Put(tail, count, 8), Put(tail, dirSize, 8), Put(tail, 0, 8);
    Put(tail, 0x07064b50, 4), Put(tail, 0, 4), Put(tail, end64At, 8), Put(tail, 1, 4);
  }
  Put(tail, 0x06054b50, 4), Put(tail, 0, 2), Put(tail, 0, 2);
  Put(tail, zip64 ? 0xFFFF : count, 2), Put(tail, zip64 ? 0xFFFF : count, 2);
  Put(tail, zip64 ? 0xFFFFFFFF : dirSize, 4), Put(tail, 0, 4), Put(tail, 0, 2);
  std::ofstream(file, std::ios::binary | std::ios::app).close();
  std::filesystem::resize_file(file, size - tail.size());
  std::ofstream(file, std::ios::binary | std::ios::app).write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

// Counts one entry more in the end record of `file` (a plain one without a
// comment) than its directory holds: a reader goes through the whole
// directory before it finds it damaged. False when the file ends otherwise.
inline bool DeclareOneEntryMore(const std::filesystem::path& file) {
  using stored_zip_detail::Get;
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(-22, std::ios::end);
  std::string end(22, '\0');
  if (!f.read(end.data(), 22) || Get(end, 0, 4) != 0x06054b50 || Get(end, 20, 2) != 0) return false;
  const uint64_t count = Get(end, 10, 2) + 1;
  if (count > 0xFFFE) return false;
  std::string counts;
  stored_zip_detail::Put(counts, count, 2), stored_zip_detail::Put(counts, count, 2);
  f.seekp(-22 + 8, std::ios::end);
  return static_cast<bool>(f.write(counts.data(), 4));
}

// Writes to `file` an archive of one stored entry and a directory of
// `count` entries naming its data, each with an extra field and a comment
// of 65,535 zero bytes left as holes (no disk): a directory of `count`
// times 128 KiB over a few megabytes of disk, under a zip64 end record.
inline void WriteHollowDirectory(const std::filesystem::path& file, uint64_t count) {
  using stored_zip_detail::Put;
  std::string out, first;
  stored_zip_detail::AddStored(out, first, "a.txt", "a");
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f << out;
  const uint64_t directoryAt = out.size();
  uint64_t at = directoryAt;
  for (uint64_t i = 0; i < count; ++i) {
    std::string entry = first;
    entry[30] = static_cast<char>(0xFF), entry[31] = static_cast<char>(0xFF);  // extra field
    entry[32] = static_cast<char>(0xFF), entry[33] = static_cast<char>(0xFF);  // comment
    f.seekp(static_cast<std::streamoff>(at));
    f << entry;
    at += entry.size() + 2 * 65535;
  }
  std::string tail;
  Put(tail, 0x06064b50, 4), Put(tail, 44, 8), Put(tail, 45, 2), Put(tail, 45, 2), Put(tail, 0, 4), Put(tail, 0, 4);
  Put(tail, count, 8), Put(tail, count, 8), Put(tail, at - directoryAt, 8), Put(tail, directoryAt, 8);
  Put(tail, 0x07064b50, 4), Put(tail, 0, 4), Put(tail, at, 8), Put(tail, 1, 4);
  Put(tail, 0x06054b50, 4), Put(tail, 0, 2), Put(tail, 0, 2), Put(tail, 0xFFFF, 2), Put(tail, 0xFFFF, 2);
  Put(tail, 0xFFFFFFFF, 4), Put(tail, 0xFFFFFFFF, 4), Put(tail, 0, 2);
  f.seekp(static_cast<std::streamoff>(at));
  f << tail;
}

}  // namespace levyra_test
