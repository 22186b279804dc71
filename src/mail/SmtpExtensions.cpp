/*
 * Reads what a server announces and encodes what a login sends, as free functions that keep no
 * state. The greeting decides whether EHLO is worth trying, the EHLO reply is turned into flags
 * for STARTTLS and the login methods, and the credentials are packed into base64. Both readers
 * split lines into blank-separated words and compare these without regard to case.
 */
#include "mail/SmtpExtensions.h"

#include <cctype>
#include <cstdint>

namespace vellox {

namespace {

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // toupper is undefined for negative values, which a plain char above 127 can have, hence
        // the casts.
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
        // Trailing blanks leave an empty range, which isn't passed on.
        if (i > start) take(text.substr(start, i - start));
    }
}

}  // namespace

// The codes of the lines aren't checked, so the caller must have matched 250 first. "250-AUTH
// PLAIN LOGIN" sets authPlain and authLogin, while "AUTH=LOGIN" is a single word and sets nothing.
SmtpExtensions ParseEhloReply(std::string_view reply) {
    SmtpExtensions offered;
    bool first = true;
    while (!reply.empty()) {
        std::size_t end = reply.find('\n');
        std::string_view line = reply.substr(0, end);
        // The last line usually has no line break, because ReadReply cuts it off; the empty view
        // then ends the loop.
        reply = end == reply.npos ? std::string_view{} : reply.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // "250-KEYWORD params" or "250 KEYWORD params": the text from the fifth character.
        std::string_view text = line.size() > 4 ? line.substr(4) : std::string_view{};
        if (first) {
            first = false;
            continue;
        }
        // Both flags start afresh on each line, so PLAIN or LOGIN counts only behind AUTH on the
        // same line.
        bool keyword = true;
        bool isAuth = false;
        ForEachWord(text, [&](std::string_view word) {
            if (keyword) {
                keyword = false;
                if (SameWord(word, "STARTTLS")) offered.startTls = true;
                isAuth = SameWord(word, "AUTH");
                return;
            }
            if (!isAuth) return;
            if (SameWord(word, "PLAIN")) offered.authPlain = true;
            if (SameWord(word, "LOGIN")) offered.authLogin = true;
        });
    }
    return offered;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes takes four characters: 4 bytes give 6 / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes above 127 from spreading their sign bit over the others. "Man"
        // becomes 0x4D616E, split into 19, 22, 5 and 46, which gives "TWFu".
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 |
                          static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                          static_cast<std::uint8_t>(bytes[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    // One byte left fills two characters, so "M" gives "TQ==".
    if (i + 1 == bytes.size()) {
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes left fill three characters, so "Ma" gives "TWE=".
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
    // Appended as a character, since a "\0" literal would count as an empty string and add
    // nothing. User "a" with password "b" gives "AGEAYg==".
    message += '\0';
    message += userName;
    message += '\0';
    message += password;
    return Base64(message);
}

bool GreetingAnnouncesEsmtp(std::string_view greeting) {
    bool found = false;
    // Only the first line of a multi-line greeting counts.
    std::size_t end = greeting.find_first_of("\r\n");
    std::string_view firstLine = greeting.substr(0, end);
    if (firstLine.size() > 4) firstLine.remove_prefix(4);
    // The word has to stand alone between blanks: "220 host ESMTP ready" matches, "ESMTP;"
    // doesn't.
    ForEachWord(firstLine,
                [&](std::string_view word) { found = found || SameWord(word, "ESMTP"); });
    return found;
}

}  // namespace vellox
