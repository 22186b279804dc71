#include "report/JsonText.h"

#include <cstdint>
#include <cstring>

namespace vellox {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at `at`, or 0 when the byte there does
// not start one (overlong forms, surrogates and values past U+10FFFF count
// as invalid).
std::size_t Utf8SequenceLength(const char* at, const char* end) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(at[k]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (length > static_cast<std::size_t>(end - at)) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    }
    return length;
}

// What each byte asks for. A table, as every byte of every event line asks.
enum ByteKind : std::uint8_t {
    kPlain,    // printable ASCII but the quote and the backslash: copied as it is
    kSpecial,  // a control character, DEL, the quote or the backslash
    kHigh,     // part of a multi-byte sequence, or not valid UTF-8
};
constexpr struct ByteKinds {
    ByteKind kind[256] = {};
    constexpr ByteKinds() {
        for (int c = 0; c < 256; ++c) {
            kind[c] = c >= 0x80 ? kHigh : c < 0x20 || c == 0x7F || c == '"' || c == '\\' ? kSpecial : kPlain;
        }
    }
} kByteKinds;

ByteKind KindOf(char c) { return kByteKinds.kind[static_cast<unsigned char>(c)]; }

// Copies runs of plain bytes and valid sequences at once, puts U+FFFD for
// each invalid byte and leaves each special one to `special(out, byte)`.
template <typename Special>
char* WriteUtf8(char* out, std::string_view text, Special special) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        const char* run = at;
        while (run < end && KindOf(*run) == kPlain) ++run;
        std::memcpy(out, at, static_cast<std::size_t>(run - at));
        out += run - at;
        at = run;
        if (at == end) break;
        if (KindOf(*at) == kSpecial) {
            out = special(out, static_cast<unsigned char>(*at));
            ++at;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(at, end);
        if (length == 0) {
            std::memcpy(out, kReplacement, 3);
            out += 3;
            ++at;
        } else {
            std::memcpy(out, at, length);
            out += length;
            at += length;
        }
    }
    return out;
}

char* WriteJsonEscape(char* out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    *out++ = '\\';
    switch (c) {
        case '"':
        case '\\':
            *out++ = static_cast<char>(c);
            return out;
        case '\n':
            *out++ = 'n';
            return out;
        case '\r':
            *out++ = 'r';
            return out;
        case '\t':
            *out++ = 't';
            return out;
        default:
            break;
    }
    std::memcpy(out, "u00", 3);
    out[3] = kHex[c >> 4];
    out[4] = kHex[c & 0xF];
    return out + 5;
}

}  // namespace

char* WriteJsonString(char* out, std::string_view text) {
    *out++ = '"';
    out = WriteUtf8(out, text, WriteJsonEscape);
    *out++ = '"';
    return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.resize(start + JsonStringBound(text.size()));
    char* const end = WriteJsonString(out.data() + start, text);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string SanitizeUtf8(std::string_view text) {
    std::string out(3 * text.size(), '\0');  // a U+FFFD for each byte at most
    char* const end = WriteUtf8(out.data(), text, [](char* at, unsigned char c) {
        *at = (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
        return at + 1;
    });
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

}  // namespace vellox
