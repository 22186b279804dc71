#pragma once
// The ordered list of remote endpoints whose connection request the station
// has not answered yet. Entries are appended at the end, may repeat, and are
// removed as the first equal entry from the front; when the list is full the
// oldest entry is dropped. Every operation costs the same however long the
// list is: the entries form one chain in list order, and a hash index keeps,
// for each endpoint, the chain of its own entries from the oldest on. All
// memory is taken when the list is made. Most segments are of no pending
// endpoint: a small table of counts by hash, which stays in the cache,
// answers for them before the index (which does not) is looked at.
#include <cstddef>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/Endpoint.h"

namespace vellox {

inline constexpr std::size_t kPendingSynBound = 65536;

class PendingSynList {
  public:
    explicit PendingSynList(std::size_t bound = kPendingSynBound);

    void Append(const EndpointKey& key);
    // Removes the first entry equal to `key`; false when there is none.
    bool RemoveFirst(const EndpointKey& key);
    void Clear();

    std::size_t Size() const { return size_; }
    std::size_t Bound() const { return nodes_.size(); }
    // The entries from the front (for inspection; allocates).
    std::vector<EndpointKey> Entries() const;

  private:
    static constexpr std::uint32_t kNil = UINT32_MAX;

    struct Node {
        EndpointKey key;
        std::uint32_t previous;  // list order
        std::uint32_t next;
        std::uint32_t nextSame;  // next entry with the same key
    };
    struct Slot {
        EndpointKey key;
        std::uint32_t oldest = kNil;  // that key's first and last entries; kNil: empty slot
        std::uint32_t newest = kNil;
        bool Empty() const { return oldest == kNil; }
    };

    // Entries whose key hashes to each bucket; 0: no entry has that key.
    static constexpr std::size_t kFilterBuckets = 4096;

    static std::size_t Bucket(std::size_t hash) { return hash & (kFilterBuckets - 1); }
    std::size_t Home(std::size_t hash) const;
    // Slot index, or slots_.size().
    std::size_t FindSlot(const EndpointKey& key, std::size_t hash) const;
    void EraseSlot(std::size_t index);
    void Unlink(std::uint32_t node);

    std::vector<Node> nodes_;
    std::vector<Slot> slots_;
    std::array<std::uint32_t, kFilterBuckets> filter_{};
    unsigned shift_ = 0;
    std::uint32_t front_ = kNil;
    std::uint32_t back_ = kNil;
    std::uint32_t free_ = kNil;
    std::size_t size_ = 0;
};

}  // namespace vellox
