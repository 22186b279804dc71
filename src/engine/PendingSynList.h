#pragma once
// The ordered list of remote endpoints whose connection request the station
// has not answered yet. Entries are appended at the end, may repeat, and are
// removed as the first equal entry from the front; when the list is full the
// oldest entry is dropped. Every operation costs the same however long the
// list is: the entries form one chain in list order, and a hash index keeps,
// for each endpoint, the chain of its own entries from the oldest on. All
// memory is taken when the list is made, and only what is used is touched:
// the index uses the front of its table, twice as many slots as the keys it
// holds or more (grown and shrunk as they come and go, 64 at the least), so
// that a short list stays in the cache. Most segments are of no pending
// endpoint: a small table of counts by hash answers for them first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
    std::size_t Bound() const { return bound_; }
    // The entries from the front (for inspection; allocates).
    std::vector<EndpointKey> Entries() const;

  private:
    static constexpr std::uint32_t kNil = UINT32_MAX;
    static constexpr std::size_t kFewestSlots = 64;

    struct Node {
        EndpointKey key;
        std::uint32_t previous;  // list order
        std::uint32_t next;
        std::uint32_t nextSame;  // next entry with the same key
    };
    struct Slot {
        EndpointKey key;
        std::uint32_t oldest;  // that key's first and last entries; kNil: empty slot
        std::uint32_t newest;
        bool Empty() const { return oldest == kNil; }
    };
    // Memory from calloc: large blocks come straight from the kernel and
    // cost nothing until they are touched.
    struct Free {
        void operator()(void* memory) const { std::free(memory); }
    };
    template <class T>
    using Block = std::unique_ptr<T[], Free>;

    // Entries whose key hashes to each bucket; 0: no entry has that key.
    static constexpr std::size_t kFilterBuckets = 4096;

    static std::size_t Bucket(std::size_t hash) { return hash & (kFilterBuckets - 1); }
    std::size_t Home(std::size_t hash) const;
    // Slot index, or kNil.
    std::size_t FindSlot(const EndpointKey& key, std::size_t hash) const;
    void PlaceSlot(const Slot& slot, std::size_t hash);
    void EraseSlot(std::size_t index);
    // The index over the first `slots` slots, with every key of now.
    void Resize(std::size_t slots);
    void Unlink(std::uint32_t node);

    std::size_t bound_;
    Block<Node> nodes_;
    std::uint32_t fresh_ = 0;  // nodes from here on were never used
    Block<Slot> slots_;        // the index: its first `slotCount_` slots
    Block<Slot> moved_;        // where the keys wait while the index is resized
    std::size_t slotCapacity_ = 0;
    std::size_t slotCount_ = 0;
    std::size_t keys_ = 0;  // slots in use
    std::array<std::uint32_t, kFilterBuckets> filter_{};
    unsigned shift_ = 0;
    std::uint32_t front_ = kNil;
    std::uint32_t back_ = kNil;
    std::uint32_t free_ = kNil;
    std::size_t size_ = 0;
};

}  // namespace vellox
