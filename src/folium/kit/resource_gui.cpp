/*
 * Shares fixed-size byte records through a singly linked list of reference-counted nodes. Acquire
 * finds an equal record by hash and byte comparison, or copies a new one to the head. Release
 * drops a count and unlinks the node at zero, and the destructor frees whatever remains regardless
 * of counts.
 */
#include "folium/kit/resource_gui.h"

#include <cstring>
#include <utility>

namespace folium::kit {

TResMgr::~TResMgr() {
  while (FNodes) delete std::exchange(FNodes, FNodes->Next);
}

uint16_t TResMgr::RecordHash(const void* record) const {
  const auto* p = static_cast<const unsigned char*>(record);
  uint16_t h = 0;
  for (uint16_t i = 0; i < FRecordSize; ++i) {
    // One rotate-and-XOR step per byte: bytes 1, 2, 3 give 0x0001, then 0x0022, then 0x0443.
    h = static_cast<uint16_t>((h << 5) | (h >> 11));
    h ^= p[i];
  }
  return h;
}

TResMgr::TNode* TResMgr::Acquire(const void* record) {
  const uint16_t hash = RecordHash(record);
  for (TNode* n = FNodes; n; n = n->Next) {
    // The hash only filters; memcmp over all FRecordSize bytes decides equality, so colliding
    // hashes never merge different records.
    if (n->Hash == hash && std::memcmp(n->Data.get(), record, FRecordSize) == 0) {
      ++n->RefCount;
      return n;
    }
  }
  auto* n = new TNode;
  n->Hash = hash;
  n->Data = std::make_unique<unsigned char[]>(FRecordSize);
  std::memcpy(n->Data.get(), record, FRecordSize);
  n->Next = FNodes;
  n->RefCount = 1;
  FNodes = n;
  return n;
}

void TResMgr::Release(TNode* node) {
  if (!node || --node->RefCount > 0) return;
  // Walks the links themselves so that the head and inner nodes are unlinked the same way.
  for (TNode** link = &FNodes; *link; link = &(*link)->Next) {
    if (*link == node) {
      *link = node->Next;
      delete node;
      return;
    }
  }
}

size_t TResMgr::NodeCount() const {
  size_t n = 0;
  for (TNode* p = FNodes; p; p = p->Next) ++n;
  return n;
}

}  // namespace folium::kit
