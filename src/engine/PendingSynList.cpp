#include "engine/PendingSynList.h"

#include <algorithm>
#include <bit>
#include <new>

namespace vellox {
namespace {

template <class T>
T* Zeroed(std::size_t count) {
    void* memory = std::calloc(count, sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
}

}  // namespace

PendingSynList::PendingSynList(std::size_t bound) : bound_(bound == 0 ? 1 : bound) {
    nodes_.reset(Zeroed<Node>(bound_));
    // At most `bound` distinct keys, so the index is never more than half full.
    slotCapacity_ = std::max(kFewestSlots, std::bit_ceil(bound_ * 2));
    slots_.reset(Zeroed<Slot>(slotCapacity_));
    moved_.reset(Zeroed<Slot>(slotCapacity_ / 2));
    Clear();
}

void PendingSynList::Clear() {
    slotCount_ = 0;
    Resize(kFewestSlots);
    filter_.fill(0);
    fresh_ = 0;
    free_ = kNil;
    front_ = back_ = kNil;
    size_ = 0;
}

// The index uses the hash's top bits (by a multiplication), the filter its low ones.
std::size_t PendingSynList::Home(std::size_t hash) const {
    return static_cast<std::size_t>((std::uint64_t{hash} * 0x9E3779B97F4A7C15ull) >> shift_);
}

std::size_t PendingSynList::FindSlot(const EndpointKey& key, std::size_t hash) const {
    const std::size_t mask = slotCount_ - 1;
    for (std::size_t i = Home(hash);; i = (i + 1) & mask) {
        if (slots_[i].Empty()) return kNil;
        if (slots_[i].key == key) return i;
    }
}

void PendingSynList::PlaceSlot(const Slot& slot, std::size_t hash) {
    const std::size_t mask = slotCount_ - 1;
    std::size_t at = Home(hash);
    while (!slots_[at].Empty()) at = (at + 1) & mask;
    slots_[at] = slot;
}

void PendingSynList::Resize(std::size_t slots) {
    // The keys of now, out of the way (there are fewer than half the old slots).
    std::size_t kept = 0;
    for (std::size_t i = 0; i < slotCount_; ++i) {
        if (!slots_[i].Empty()) moved_[kept++] = slots_[i];
    }
    slotCount_ = slots;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
    for (std::size_t i = 0; i < slotCount_; ++i) slots_[i].oldest = kNil;
    for (std::size_t i = 0; i < kept; ++i) PlaceSlot(moved_[i], moved_[i].key.Hash());
    keys_ = kept;
}

// Backward-shift deletion keeps every key reachable from its home slot
// without tombstones.
void PendingSynList::EraseSlot(std::size_t index) {
    const std::size_t mask = slotCount_ - 1;
    std::size_t hole = index;
    for (std::size_t j = (hole + 1) & mask; !slots_[j].Empty(); j = (j + 1) & mask) {
        std::size_t home = Home(slots_[j].key.Hash());
        // The entry may move into the hole unless its home lies cyclically in (hole, j].
        bool staysPut = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!staysPut) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole].oldest = kNil;
    // A quarter of the way to the next shrink and growth each: every
    // resize is paid for by as many key changes as it moves keys.
    if (--keys_ < slotCount_ / 8 && slotCount_ > kFewestSlots) Resize(slotCount_ / 2);
}

// Mends only the list order and frees the node; RemoveFirst has already taken it out of the chain
// of its key.
void PendingSynList::Unlink(std::uint32_t node) {
    Node& n = nodes_[node];
    if (n.previous != kNil) {
        nodes_[n.previous].next = n.next;
    } else {
        front_ = n.next;
    }
    if (n.next != kNil) {
        nodes_[n.next].previous = n.previous;
    } else {
        back_ = n.previous;
    }
    n.next = free_;
    free_ = node;
    --size_;
}

void PendingSynList::Append(const EndpointKey& key) {
    if (size_ == bound_) RemoveFirst(EndpointKey(nodes_[front_].key));  // the oldest goes

    std::uint32_t node;
    if (free_ != kNil) {
        node = free_;
        free_ = nodes_[node].next;
    } else {
        node = fresh_++;
    }
    nodes_[node] = Node{key, back_, kNil, kNil};
    if (back_ != kNil) {
        nodes_[back_].next = node;
    } else {
        front_ = node;
    }
    back_ = node;
    ++size_;

    const std::size_t hash = key.Hash();
    ++filter_[Bucket(hash)];
    const std::size_t slot = FindSlot(key, hash);
    if (slot != kNil) {
        nodes_[slots_[slot].newest].nextSame = node;
        slots_[slot].newest = node;
        return;
    }
    if (keys_ + 1 > slotCount_ / 2) Resize(slotCount_ * 2);
    ++keys_;
    PlaceSlot(Slot{key, node, node}, hash);
}

bool PendingSynList::RemoveFirst(const EndpointKey& key) {
    if (size_ == 0) return false;
    const std::size_t hash = key.Hash();
    std::uint32_t& count = filter_[Bucket(hash)];
    if (count == 0) return false;
    const std::size_t slot = FindSlot(key, hash);
    if (slot == kNil) return false;
    --count;
    const std::uint32_t node = slots_[slot].oldest;
    slots_[slot].oldest = nodes_[node].nextSame;
    if (slots_[slot].oldest == kNil) EraseSlot(slot);
    Unlink(node);
    return true;
}

std::vector<EndpointKey> PendingSynList::Entries() const {
    std::vector<EndpointKey> entries;
    for (std::uint32_t n = front_; n != kNil; n = nodes_[n].next) entries.push_back(nodes_[n].key);
    return entries;
}

}  // namespace vellox
