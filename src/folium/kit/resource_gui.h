#pragma once
// Shares equal fixed-size records (cell styles): users hold nodes, never
// records of their own, and never change a shared record in place: they
// build the changed record, release their node and acquire the new one.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace folium::kit {

class TResMgr {
 public:
  struct TNode {
    TNode* Next = nullptr;
    int32_t RefCount = 0;
    uint16_t Hash = 0;
    std::unique_ptr<unsigned char[]> Data;
    const void* Record() const { return Data.get(); }
  };

  explicit TResMgr(uint16_t recordSize) : FRecordSize(recordSize) {}
  ~TResMgr();
  TResMgr(const TResMgr&) = delete;
  TResMgr& operator=(const TResMgr&) = delete;

  // Rotate left by 5, XOR each byte into the low 8 bits.
  uint16_t RecordHash(const void* record) const;
  // The node of an equal record (newest first), or a new one; count + 1.
  TNode* Acquire(const void* record);
  // Count - 1; freed at 0. Nothing for null.
  void Release(TNode* node);
  uint16_t RecordSize() const { return FRecordSize; }
  size_t NodeCount() const;

 private:
  TNode* FNodes = nullptr;
  uint16_t FRecordSize;
};

}  // namespace folium::kit
