/*
 * Turns a server's EHLO reply into the flags and limit of SmtpExtensions, and builds the base64
 * texts that a login sends. ParseEhloReply cuts the reply into lines and hands each line after the
 * first to ForEachWord, whose callback takes the first word as the keyword and the later ones as
 * its parameters. Both login answers end in Base64, and the CRAM-MD5 one first runs the server's
 * challenge through Base64Decode. The functions keep no state between calls, so nothing here
 * depends on an order of calls.
 */
#include "mail/SmtpExtensions.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstdint>

namespace vellox {

namespace {

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // toupper is undefined for negative values other than EOF, and a plain char may be
        // negative for bytes above 127, hence the casts.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool IsWordBreak(char c) { return c == ' ' || c == '\t'; }

// Calls `take` with each blank-separated word of `text`.
template <typename Take>
void ForEachWord(std::string_view text, Take take) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsWordBreak(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !IsWordBreak(text[i])) ++i;
        // Trailing blanks leave start at the end of the text; without this check they would yield
        // an empty word.
        if (i > start) take(text.substr(start, i - start));
    }
}

}  // namespace

SmtpExtensions ParseEhloReply(std::string_view reply) {
    SmtpExtensions offered;
    bool first = true;
    while (!reply.empty()) {
        std::size_t end = reply.find('\n');
        std::string_view line = reply.substr(0, end);
        // The rest is cut off before the line is looked at, so the continue below can't loop
        // forever. A last line without a line break leaves the reply empty.
        reply = end == reply.npos ? std::string_view{} : reply.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // "250-KEYWORD params" or "250 KEYWORD params": the text from the fifth character.
        std::string_view text = line.size() > 4 ? line.substr(4) : std::string_view{};
        if (first) {
            first = false;
            continue;
        }
        // These start afresh for each line, so the parameters of one keyword are not read as those
        // of the next.
        bool keyword = true;
        bool isAuth = false;
        bool isSize = false;
        ForEachWord(text, [&](std::string_view word) {
            if (keyword) {
                keyword = false;
                if (SameWord(word, "STARTTLS")) offered.startTls = true;
                if (SameWord(word, "8BITMIME")) offered.eightBitMime = true;
                isAuth = SameWord(word, "AUTH");
                isSize = SameWord(word, "SIZE");
                return;
            }
            if (isSize) {
                std::size_t limit = 0;
                for (char c : word) {
                    // Stopping above SIZE_MAX / 10 - 9 keeps limit * 10 plus a digit from wrapping
                    // round. The return leaves only this word, so a value that is too large or
                    // holds a non-digit doesn't touch sizeLimit.
                    if (c < '0' || c > '9' || limit > SIZE_MAX / 10 - 9) return;
                    limit = limit * 10 + static_cast<std::size_t>(c - '0');
                }
                offered.sizeLimit = limit;
                return;
            }
            if (!isAuth) return;
            // Methods from several AUTH lines gather in one text, and one that is already there
            // isn't added again.
            if (offered.authOffered.find(word) == std::string::npos) {
                if (!offered.authOffered.empty()) offered.authOffered += ' ';
                offered.authOffered += word;
            }
            if (SameWord(word, "PLAIN")) offered.authPlain = true;
            if (SameWord(word, "LOGIN")) offered.authLogin = true;
            if (SameWord(word, "CRAM-MD5")) offered.authCramMd5 = true;
        });
    }
    return offered;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each round packs three bytes into 24 bits and writes four groups of six, highest first:
    // "Man" is 0x4D616E, the groups are 19, 22, 5 and 46, and the text is "TWFu". Adding to i, not
    // subtracting from the size, keeps empty input from wrapping.
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 |
                          static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                          static_cast<std::uint8_t>(bytes[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    // One byte left gives two characters and two pads: "M" (77) gives 19 and 16, so "TQ==". Two
    // bytes left give three characters and one pad.
    if (i + 1 == bytes.size()) {
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 |
                          static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += '=';
    }
    return out;
}

std::string AuthPlainResponse(std::string_view userName, std::string_view password) {
    std::string message;
    // Appended as a char, because the string literal "\0" would count as empty and add nothing.
    message += '\0';
    message += userName;
    message += '\0';
    message += password;
    return Base64(message);
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        // Between characters count is 0, 2, 4 or 6, so at most one byte is ready at a time. For
        // "TQ==", 19 and 16 make 1232 with 12 bits; 1232 >> 4 is 77, "M", and the 4 bits left over
        // are dropped.
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string CramMd5Response(std::string_view userName, std::string_view password,
                            std::string_view challengeBase64) {
    const std::string challenge = Base64Decode(challengeBase64);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The password is the key and the decoded challenge is the message, so the password itself
    // doesn't go into the answer.
    HMAC(EVP_md5(), password.data(), static_cast<int>(password.size()),
         reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest,
         &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string answer(userName);
    answer += ' ';
    for (unsigned int i = 0; i < length; ++i) {
        answer += kHex[digest[i] >> 4];
        answer += kHex[digest[i] & 15];
    }
    return Base64(answer);
}

}  // namespace vellox
