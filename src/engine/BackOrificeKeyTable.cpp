// The key search of the Back Orifice rule. Every UDP datagram to or from the
// station goes through it, so instead of trying 65534 seeds it looks the
// eight bytes up in an open-addressing table of all enciphered magics. A slot
// holds a seed and a 16-bit fingerprint of its enciphered magic; the magic
// itself is recomputed only for a slot whose fingerprint matches, which keeps
// the table small.
#include <array>
#include <cstring>
#include <memory>

#include "engine/BackOrifice.h"

namespace vellox {
namespace {

constexpr unsigned kSlotBits = 17;  // twice the seed count, rounded up
constexpr std::size_t kSlotCount = std::size_t{1} << kSlotBits;

std::uint64_t EncipheredMagic(std::uint32_t seed) {
    BoRandom random(seed);
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = kBoMagic[i] ^ random.NextByte();
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::size_t Home(std::uint64_t value) {
    return static_cast<std::size_t>((value * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

std::uint16_t Fingerprint(std::uint64_t value) { return static_cast<std::uint16_t>(value >> 40); }

class KeyTable {
  public:
    KeyTable() {
        slots_.fill(0);
        // Increasing seeds, and an equal magic already present is kept: the
        // first seed that fits wins, as in the loop.
        for (std::uint32_t seed = 0; seed < kBoSeedCount; ++seed) {
            std::uint64_t value = EncipheredMagic(seed);
            std::size_t slot = Probe(value);
            if (slots_[slot] == 0) slots_[slot] = Pack(seed, Fingerprint(value));
        }
    }

    int Find(std::uint64_t value) const {
        std::uint32_t entry = slots_[Probe(value)];
        return entry == 0 ? -1 : static_cast<int>((entry & 0xFFFF) - 1);
    }

  private:
    static std::uint32_t Pack(std::uint32_t seed, std::uint16_t fingerprint) {
        return (std::uint32_t{fingerprint} << 16) | (seed + 1);  // 0 marks a free slot
    }

    // The slot that holds `value`, or the free slot where it would go.
    std::size_t Probe(std::uint64_t value) const {
        const std::uint16_t fingerprint = Fingerprint(value);
        for (std::size_t i = Home(value);; i = (i + 1) & (kSlotCount - 1)) {
            std::uint32_t entry = slots_[i];
            if (entry == 0) return i;
            if ((entry >> 16) == fingerprint && EncipheredMagic((entry & 0xFFFF) - 1) == value) {
                return i;
            }
        }
    }

    std::array<std::uint32_t, kSlotCount> slots_;
};

const KeyTable& Table() {
    static const std::unique_ptr<KeyTable> table = std::make_unique<KeyTable>();
    return *table;
}

}  // namespace

void BoCipher(std::uint8_t* data, int length, std::uint32_t seed) {
    BoRandom random(seed);
    for (int i = 0; i < length; ++i) data[i] ^= random.NextByte();
}

int FindBackOrificeKey(const std::uint8_t* firstEight) {
    std::uint64_t value;
    std::memcpy(&value, firstEight, sizeof value);
    return Table().Find(value);
}

int FindBackOrificeKeyLoop(const std::uint8_t* firstEight) {
    std::uint64_t value;
    std::memcpy(&value, firstEight, sizeof value);
    for (std::uint32_t seed = 0; seed < kBoSeedCount; ++seed) {
        if (EncipheredMagic(seed) == value) return static_cast<int>(seed);
    }
    return -1;
}

std::size_t BackOrificeKeyTableBytes() { return sizeof(KeyTable); }

}  // namespace vellox
