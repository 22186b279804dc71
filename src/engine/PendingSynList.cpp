#include "engine/PendingSynList.h"

#include <bit>

namespace vellox {

PendingSynList::PendingSynList(std::size_t bound) {
    if (bound == 0) bound = 1;
    nodes_.resize(bound);
    // At most `bound` distinct keys, so the index is never more than half full.
    std::size_t slotCount = std::bit_ceil(bound * 2);
    slots_.resize(slotCount);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slotCount));
    Clear();
}

void PendingSynList::Clear() {
    for (Slot& slot : slots_) slot.oldest = kNil;
    filter_.fill(0);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        nodes_[i].next = i + 1 < nodes_.size() ? static_cast<std::uint32_t>(i + 1) : kNil;
    }
    free_ = 0;
    front_ = back_ = kNil;
    size_ = 0;
}

// The index uses the hash's top bits (by a multiplication), the filter its low ones.
std::size_t PendingSynList::Home(std::size_t hash) const {
    return static_cast<std::size_t>((std::uint64_t{hash} * 0x9E3779B97F4A7C15ull) >> shift_);
}

std::size_t PendingSynList::FindSlot(const EndpointKey& key, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Home(hash);; i = (i + 1) & mask) {
        if (slots_[i].Empty()) return slots_.size();
        if (slots_[i].key == key) return i;
    }
}

// Backward-shift deletion keeps every key reachable from its home slot
// without tombstones.
void PendingSynList::EraseSlot(std::size_t index) {
    const std::size_t mask = slots_.size() - 1;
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
}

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
    if (size_ == nodes_.size()) RemoveFirst(EndpointKey(nodes_[front_].key));  // the oldest goes

    std::uint32_t node = free_;
    free_ = nodes_[node].next;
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
    std::size_t slot = FindSlot(key, hash);
    if (slot != slots_.size()) {
        nodes_[slots_[slot].newest].nextSame = node;
        slots_[slot].newest = node;
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    slot = Home(hash);
    while (!slots_[slot].Empty()) slot = (slot + 1) & mask;
    slots_[slot] = Slot{key, node, node};
}

bool PendingSynList::RemoveFirst(const EndpointKey& key) {
    if (size_ == 0) return false;
    const std::size_t hash = key.Hash();
    std::uint32_t& count = filter_[Bucket(hash)];
    if (count == 0) return false;
    std::size_t slot = FindSlot(key, hash);
    if (slot == slots_.size()) return false;
    --count;
    std::uint32_t node = slots_[slot].oldest;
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
