#include "folium/db/fpt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "folium/db/file_io.h"
#include "folium/db/journal.h"
#include "folium/db/xbase_codes.h"
#include "rtl/NewFiles.h"

namespace folium::db {

namespace {

constexpr uint32_t kHeaderSize = 512;

uint32_t LoadBE32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void StoreBE32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

}  // namespace

FptFile::~FptFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<FptFile> FptFile::Create(const std::filesystem::path& path, uint16_t blockSize,
                                         int& error) {
  std::unique_ptr<FptFile> f(new FptFile);
  f->path_ = path;
  if (!CommitFileChanges(path) || platform::PassChange(platform::FileChange::Create)) {
    error = e4create;
    return nullptr;
  }
  f->fd_ = rtl::CreateFileAt(path.native());
  if (f->fd_ < 0) {
    error = e4create;
    return nullptr;
  }
  f->writable_ = true;
  f->blockSize_ = blockSize;
  f->nextFree_ = (kHeaderSize + blockSize - 1) / blockSize;
  unsigned char header[kHeaderSize] = {};
  StoreBE32(header, static_cast<uint32_t>(f->nextFree_));
  header[6] = static_cast<unsigned char>(blockSize >> 8);
  header[7] = static_cast<unsigned char>(blockSize);
  if (!PWrite(f->fd_, header, sizeof header, 0)) {
    error = e4create;
    return nullptr;
  }
  f->size_ = kHeaderSize;
  return f;
}

std::unique_ptr<FptFile> FptFile::Open(const std::filesystem::path& path, bool writable,
                                       int& error) {
  std::unique_ptr<FptFile> f(new FptFile);
  f->path_ = path;
  f->fd_ = OpenTableFile(path, writable);
  if (f->fd_ < 0) {
    error = e4open;
    return nullptr;
  }
  f->writable_ = writable;
  struct stat st{};
  unsigned char header[8];
  if (::fstat(f->fd_, &st) != 0 || st.st_size < 8 || !PRead(f->fd_, header, 8, 0)) {
    error = e4memo;
    return nullptr;
  }
  f->size_ = static_cast<uint64_t>(st.st_size);
  f->blockSize_ = (uint32_t{header[6]} << 8) | header[7];
  if (f->blockSize_ == 0) {
    error = e4memo;
    return nullptr;
  }
  f->nextFree_ = LoadBE32(header);
  return f;
}

int FptFile::Read(uint32_t block, std::string& out) const {
  out.clear();
  if (block == 0) return 0;
  uint64_t at = uint64_t{block} * blockSize_;
  if (at < 8 || at + 8 > size_) return e4memo;
  unsigned char head[8];
  if (!PRead(fd_, head, 8, at)) return e4memo;
  uint32_t len = LoadBE32(head + 4);
  if (len > size_ - at - 8) return e4memo;
  out.resize(len);
  if (len && !PRead(fd_, out.data(), len, at + 8)) {
    out.clear();
    return e4memo;
  }
  return 0;
}

bool FptFile::Put(const void* buf, size_t n, uint64_t at) {
  return journaled_ ? JournaledWrite(path_, fd_, buf, n, at) : PWrite(fd_, buf, n, at);
}

int FptFile::Write(std::string_view data, bool binary, uint32_t& block) {
  block = 0;
  if (!writable_) return e4write;
  if (data.empty()) return 0;
  uint64_t need = (8 + uint64_t{data.size()} + blockSize_ - 1) / blockSize_;
  uint64_t endBlock = (size_ + blockSize_ - 1) / blockSize_;
  uint64_t minBlock = (kHeaderSize + blockSize_ - 1) / blockSize_;
  // From the end of the file: a free pointer read from outside may point
  // anywhere, and one far past the end would leave a huge hole.
  uint64_t target = std::max(endBlock, minBlock);
  if (target + need > 0xFFFFFFFFull) return e4memo;
  std::string buf(static_cast<size_t>(need * blockSize_), '\0');
  auto* head = reinterpret_cast<unsigned char*>(buf.data());
  StoreBE32(head, binary ? 0 : 1);
  StoreBE32(head + 4, static_cast<uint32_t>(data.size()));
  std::memcpy(buf.data() + 8, data.data(), data.size());
  if (!Put(buf.data(), buf.size(), target * blockSize_)) return e4write;
  size_ = std::max<uint64_t>(size_, (target + need) * blockSize_);
  // The header's free pointer moves only after the memo is on disk.
  nextFree_ = target + need;
  unsigned char nf[4];
  StoreBE32(nf, static_cast<uint32_t>(nextFree_));
  if (!Put(nf, 4, 0)) return e4write;
  block = static_cast<uint32_t>(target);
  return 0;
}

}  // namespace folium::db
