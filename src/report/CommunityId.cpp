#include "report/CommunityId.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>

namespace vellox {
namespace {

using Digest = std::array<unsigned char, SHA_DIGEST_LENGTH>;

// Seed, two addresses, protocol, pad and two ports.
constexpr std::size_t kFlowInputBytes = 2 + 16 + 16 + 2 + 4;

// SHA-1 of one short input on the stack. The EVP interface allocates a
// context for each digest (its init frees and makes one again), and the
// one-shot SHA1() fetches the algorithm, under a lock, every time; an event
// hashes its flow once, for every report.
void Sha1(const unsigned char* input, std::size_t size, Digest& digest) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    SHA_CTX context;
    SHA1_Init(&context);
    SHA1_Update(&context, input, size);
    SHA1_Final(digest.data(), &context);
#pragma GCC diagnostic pop
}

bool FlowDigest(const FlowTuple& flow, std::uint16_t seed, Digest& digest) {
    if (flow.source.family() != flow.destination.family()) return false;
    const std::size_t size = flow.source.size();
    // The smaller address (then port) comes first, so both directions agree.
    const int order = std::memcmp(flow.source.bytes(), flow.destination.bytes(), size);
    const bool swap = order > 0 || (order == 0 && flow.sourcePort > flow.destinationPort);
    const IpAddress& first = swap ? flow.destination : flow.source;
    const IpAddress& second = swap ? flow.source : flow.destination;
    const std::uint16_t firstPort = swap ? flow.destinationPort : flow.sourcePort;
    const std::uint16_t secondPort = swap ? flow.sourcePort : flow.destinationPort;

    unsigned char input[kFlowInputBytes];
    std::size_t n = 0;
    input[n++] = static_cast<unsigned char>(seed >> 8);
    input[n++] = static_cast<unsigned char>(seed);
    std::memcpy(input + n, first.bytes(), size);
    n += size;
    std::memcpy(input + n, second.bytes(), size);
    n += size;
    input[n++] = flow.protocol;
    input[n++] = 0;
    for (std::uint16_t port : {firstPort, secondPort}) {
        input[n++] = static_cast<unsigned char>(port >> 8);
        input[n++] = static_cast<unsigned char>(port);
    }
    Sha1(input, n, digest);
    return true;
}

std::uint64_t FlowIdOfDigest(const Digest& digest) {
    std::uint64_t id = 0;
    for (int i = 0; i < 8; ++i) id = id << 8 | digest[static_cast<std::size_t>(i)];
    id >>= 13;  // 51 bits
    return id != 0 ? id : 1;
}

// "1:" and the base64 digits at `out` (room for 31 bytes); returns the length.
std::size_t WriteCommunityId(const Digest& digest, char* out) {
    unsigned char text[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(text, digest.data(), static_cast<int>(digest.size()));
    out[0] = '1';
    out[1] = ':';
    std::memcpy(out + 2, text, static_cast<std::size_t>(length));
    return 2 + static_cast<std::size_t>(length);
}

}  // namespace

std::string CommunityIdV1(const FlowTuple& flow, std::uint16_t seed) {
    Digest digest;
    if (!FlowDigest(flow, seed, digest)) return "";
    char text[32];
    return std::string(text, WriteCommunityId(digest, text));
}

std::uint64_t FlowIdOf(const FlowTuple& flow) {
    Digest digest;
    if (!FlowDigest(flow, 0, digest)) return 1;
    return FlowIdOfDigest(digest);
}

FlowIds FlowIdsOf(const FlowTuple& flow) {
    FlowIds ids;
    Digest digest;
    if (!FlowDigest(flow, 0, digest)) return ids;
    ids.flowId = FlowIdOfDigest(digest);
    ids.communityIdLength = WriteCommunityId(digest, ids.communityId);
    return ids;
}

}  // namespace vellox
