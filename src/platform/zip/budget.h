#pragma once
// What readings of archive directories may cost together, however many
// archives they look at: the bytes the directories take once read, and
// time. A listing of a folder of archives shares one, so a folder of any
// number of large or damaged archives costs about what one of them does.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// What a listing of an archive's entries may hold in memory: a backup's
// most entries, each with a name as long as a path of the system's (260
// bytes) and its directory entry, and room to spare.
inline constexpr std::uint64_t kMaxListingBytes = std::uint64_t{128} << 20;

// What a listing may take in time: far more than the directory of any
// backup needs, even on a slow disk.
inline constexpr std::chrono::seconds kListingTime{5};

class ZipBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ZipBudget(std::uint64_t bytes = kMaxListingBytes, Clock::duration time = kListingTime)
      : FBytes(bytes), FLeft(bytes), FDeadline(Clock::now() + time) {}
  ZipBudget(const ZipBudget&) = delete;
  ZipBudget& operator=(const ZipBudget&) = delete;

  // All the bytes it had, and those not yet spent.
  std::uint64_t Bytes() const { return FBytes; }
  std::uint64_t Left() const { return FLeft; }
  void Charge(std::uint64_t bytes) { FLeft -= std::min(bytes, FLeft); }

  // Its time is up, or it was stopped.
  bool OutOfTime() const { return FStopped.load(std::memory_order_relaxed) || Clock::now() >= FDeadline; }
  // Ends it at once, from any thread: a reading under it stops at its next
  // entry.
  void Stop() { FStopped.store(true, std::memory_order_relaxed); }

 private:
  std::uint64_t FBytes, FLeft;
  Clock::time_point FDeadline;
  std::atomic<bool> FStopped{false};
};

}  // namespace platform
