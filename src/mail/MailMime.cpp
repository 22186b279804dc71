/*
 * Turns text into forms that 7-bit mail can carry: encoded words for header values and
 * quoted-printable for bodies, plus message ids and encoding names. The functions share no state
 * and need no order of calls. EncodedWords leaves a value alone when IsAsciiText accepts it, while
 * QuotedPrintable walks the bytes once and tracks the length of the output line.
 */
#include "mail/MailMime.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "mail/SmtpExtensions.h"

namespace vellox {

namespace {

// Bytes of text in one encoded word: base64 of 45 bytes is 60 characters,
// within 75 with "=?UTF-8?B?" and "?=".
constexpr std::size_t kWordBytes = 45;
constexpr std::size_t kQuotedLineLimit = 76;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool IsAsciiText(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

std::string EncodedWords(std::string_view text) {
    if (IsAsciiText(text)) return std::string(text);
    // Text that gets here holds a byte outside ASCII, so both searches find something and the
    // subtractions below can't wrap.
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    std::string out(first, ' ');
    std::string_view core = text.substr(first, last - first + 1);
    while (!core.empty()) {
        // With 30 two-byte characters (60 bytes) the cut at 45 falls inside one and moves back to
        // 44, giving words of 44 and 16 bytes.
        std::size_t take = std::min(core.size(), kWordBytes);
        // Never split one character's bytes between two words.
        while (take < core.size() && take > 0 &&
               IsContinuation(static_cast<unsigned char>(core[take]))) {
            --take;
        }
        // A long run of continuation bytes walks the cut back to 0; taking the full length instead
        // keeps the loop moving forward.
        if (take == 0) take = std::min(core.size(), kWordBytes);
        if (out.size() > first) out += ' ';
        out += "=?UTF-8?B?" + Base64(core.substr(0, take)) + "?=";
        core.remove_prefix(take);
    }
    out.append(text.size() - last - 1, ' ');
    return out;
}

std::string QuotedPrintable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t lineLength = 0;
    auto put = [&](const std::string& piece, bool lastOfLine) {
        // A soft break keeps every line within 76 characters, its "=" counted.
        const std::size_t room = lastOfLine ? kQuotedLineLimit : kQuotedLineLimit - 1;
        // A piece goes in whole, so an escape is never cut. 76 letters before a hard break fit on
        // one line; of 77, the first 75 are followed by a soft break and two go below.
        if (lineLength + piece.size() > room) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            lineLength = 0;
            ++i;
            continue;
        }
        const bool atLineEnd = i + 1 == text.size() ||
                               (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n');
        const bool blank = c == ' ' || c == '\t';
        // A lone CR or LF isn't plain either and goes out as =0D or =0A.
        const bool plain = (c >= 33 && c <= 126 && c != '=') || (blank && !atLineEnd);
        std::string piece = plain ? std::string(1, static_cast<char>(c))
                                  : std::string{'=', kHex[c >> 4], kHex[c & 15]};
        put(piece, atLineEnd);
    }
    return out;
}

std::string NewMessageId(std::string_view host) {
    std::random_device random;
    char id[33] = {};
    for (int i = 0; i < 4; ++i) {
        // Each call's terminator is overwritten by the next; the fourth lands in id[32], the last
        // byte.
        std::snprintf(id + 8 * i, 9, "%08x", static_cast<unsigned>(random()));
    }
    return "<" + std::string(id) + "@" + std::string(host) + ">";
}

const char* TransferEncodingName(MailBodyEncoding encoding) {
    switch (encoding) {
        case MailBodyEncoding::EightBit:
            return "8bit";
        case MailBodyEncoding::QuotedPrintable:
            return "quoted-printable";
        case MailBodyEncoding::SevenBit:
            break;
    }
    return "7bit";
}

}  // namespace vellox
