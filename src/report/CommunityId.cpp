#include "report/CommunityId.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <memory>

namespace vellox {
namespace {

using Digest = std::array<unsigned char, SHA_DIGEST_LENGTH>;

// Seed, two addresses, protocol, pad and two ports.
constexpr std::size_t kFlowInputBytes = 2 + 16 + 16 + 2 + 4;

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
    // A report asks for the flow id and the Community ID of one flow: the
    // digest of the last input is kept per thread. The digest is fetched
    // once; a one-shot SHA1() would look it up, under a lock, every time.
    struct Kept {
        bool valid = false;
        std::size_t length = 0;
        unsigned char bytes[kFlowInputBytes];
        Digest digest;
    };
    thread_local Kept kept;
    if (kept.valid && kept.length == n && std::memcmp(kept.bytes, input, n) == 0) {
        digest = kept.digest;
        return true;
    }
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    thread_local std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(),
                                                                            EVP_MD_CTX_free);
    unsigned int length = 0;
    if (sha1 == nullptr || context == nullptr || EVP_DigestInit_ex2(context.get(), sha1, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), input, n) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
        SHA1(input, n, digest.data());
    }
    kept.valid = true;
    kept.length = n;
    std::memcpy(kept.bytes, input, n);
    kept.digest = digest;
    return true;
}

}  // namespace

std::string CommunityIdV1(const FlowTuple& flow, std::uint16_t seed) {
    Digest digest;
    if (!FlowDigest(flow, seed, digest)) return "";
    unsigned char text[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(text, digest.data(), static_cast<int>(digest.size()));
    return "1:" + std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

std::uint64_t FlowIdOf(const FlowTuple& flow) {
    Digest digest;
    if (!FlowDigest(flow, 0, digest)) return 1;
    std::uint64_t id = 0;
    for (int i = 0; i < 8; ++i) id = id << 8 | digest[static_cast<std::size_t>(i)];
    id >>= 13;  // 51 bits
    return id != 0 ? id : 1;
}

}  // namespace vellox
